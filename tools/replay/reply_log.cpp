#include "tools/replay/reply_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/os/files.h"

namespace bv::replay {

namespace {

// An unnamed file in the temporary folder: no other process can open it by a name, and
// it is gone when its descriptor is closed. Where the file system has no unnamed files, a
// unique name is made and removed at once.
int unnamedTemporaryFile(std::string& error) {
  const char* dir = getenv("TMPDIR");
  std::string folder = dir && *dir ? dir : "/tmp";
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = folder + "/brisvale-replies-XXXXXX";
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "no temporary file for the replies in " + folder + ": " + strerror(errno);
    return -1;
  }
  unlink(path.data());
  return fd;
}

}  // namespace

ReplyLog::~ReplyLog() {
  if (fd_ >= 0) close(fd_);
}

bool ReplyLog::spill() {
  if (fd_ < 0 && (fd_ = unnamedTemporaryFile(error_)) < 0) return false;
  if (!write_whole(fd_, memory_)) {
    error_ = std::string("the replies could not be kept in a temporary file: ") + strerror(errno);
    return false;
  }
  memory_.clear();
  return true;
}

bool ReplyLog::append(std::string_view text) {
  if (!keep_ || failed()) return !failed();
  if (kept_ + text.size() > max_) {
    error_ = "the replies pass " + std::to_string(max_) + " bytes; leave out --replies to replay this stream";
    return false;
  }
  kept_ += text.size();
  memory_.append(text);
  return memory_.size() < kReplyMemory || spill();
}

bool ReplyLog::writeTo(std::ostream& out) {
  if (fd_ >= 0) {
    if (lseek(fd_, 0, SEEK_SET) < 0) return false;
    std::vector<char> block(size_t{1} << 16);
    for (;;) {
      const ssize_t n = read(fd_, block.data(), block.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      out.write(block.data(), n);
    }
  }
  out << memory_;
  return static_cast<bool>(out);
}

}  // namespace bv::replay
