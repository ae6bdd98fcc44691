// Limits of this process that stand for a machine short of room.
//
// Files this process writes grow no larger than a limit while the object lives: a write
// past it fails (EFBIG), as a write on a full disk does (ENOSPC), and the signal the
// system sends with it is ignored. A test of what a disk that takes no more does.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <vector>

namespace bv::test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before_);
    signal_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit now{bytes, before_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &now);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_{};
  void (*signal_)(int) = nullptr;
};

// While the object lives this process has no descriptor left: every one below its limit
// is taken (the ones it held before, and /dev/null for the rest of a small limit), so an
// open fails (EMFILE), as it does once a program has used up its descriptors.
class NoDescriptorLeft {
 public:
  NoDescriptorLeft() {
    getrlimit(RLIMIT_NOFILE, &before_);
    int highest = 0;
    for (int fd = 0; fd < 4096; ++fd)
      if (fcntl(fd, F_GETFD) != -1) highest = fd;
    const rlimit now{static_cast<rlim_t>(highest + 17), before_.rlim_max};
    setrlimit(RLIMIT_NOFILE, &now);
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers_.push_back(fd);
  }
  ~NoDescriptorLeft() {
    for (int fd : fillers_) close(fd);
    setrlimit(RLIMIT_NOFILE, &before_);
  }
  NoDescriptorLeft(const NoDescriptorLeft&) = delete;
  NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;

 private:
  rlimit before_{};
  std::vector<int> fillers_;
};

}  // namespace bv::test
