#include "lib/os/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace bv {
namespace {

bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + strerror(errno);
}

// The checks every private file passes once open.
bool privateFileChecks(int fd, const std::string& path, std::string* error) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(error, systemError("cannot examine", path));
  if (!S_ISREG(st.st_mode)) return fail(error, path + " is " + describe_non_file(st.st_mode) + ", not a file");
  if (st.st_uid != geteuid()) return fail(error, path + " belongs to another user");
  if (st.st_nlink != 1) return fail(error, path + " has another name (a hard link); it is not written");
  if ((st.st_mode & 07077) != 0 && fchmod(fd, 0600) != 0)
    return fail(error, systemError("cannot make private", path));
  return true;
}

}  // namespace

std::string describe_non_file(unsigned mode) {
  static const struct {
    unsigned type;
    const char* words;
  } kKinds[] = {
      {S_IFDIR, "a folder"},  {S_IFIFO, "a FIFO"},           {S_IFCHR, "a character device"},
      {S_IFBLK, "a device"},  {S_IFSOCK, "a socket"},        {S_IFLNK, "a symbolic link"},
  };
  if ((mode & S_IFMT) == S_IFREG) return {};
  for (const auto& kind : kKinds)
    if ((mode & S_IFMT) == kind.type) return kind.words;
  return "not a regular file";
}

FileRead read_regular_file(const std::string& path, size_t limit, std::string& content, std::string* error,
                           bool followLinks) {
  content.clear();
  auto refuse = [&](const std::string& text) {
    fail(error, text);
    return FileRead::Refused;
  };
  struct stat st {};
  if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) {
    if (errno == ENOENT) return FileRead::Missing;
    return refuse(systemError("cannot read", path));
  }
  // Decided before opening: opening a FIFO waits for a writer, opening a device may act.
  if (!S_ISREG(st.st_mode)) return refuse(path + " is " + describe_non_file(st.st_mode) + ", not a file");
  const std::string tooLarge = path + " is larger than the limit of " + std::to_string(limit) + " bytes";
  if (static_cast<uint64_t>(st.st_size) > limit) return refuse(tooLarge);
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    if (errno == ENOENT) return FileRead::Missing;
    if (errno == ELOOP) return refuse(path + " is a symbolic link; it is not followed");
    return refuse(systemError("cannot open", path));
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  // What was opened may have replaced what was examined.
  if (fstat(fd, &st) != 0) return refuse(systemError("cannot examine", path));
  if (!S_ISREG(st.st_mode)) return refuse(path + " is " + describe_non_file(st.st_mode) + ", not a file");
  // Read in place: a file of secrets leaves no copy in a buffer of its own.
  size_t expected = static_cast<size_t>(st.st_size) < limit ? static_cast<size_t>(st.st_size) : limit;
  content.reserve(expected + 1);
  size_t used = 0;
  for (;;) {
    if (used == content.size()) {
      if (used > limit) {
        explicit_bzero(content.data(), content.size());
        content.clear();
        return refuse(tooLarge);  // it grew while being read
      }
      size_t more = used < expected + 1 ? expected + 1 - used : 65536;
      content.resize(used + more);
    }
    ssize_t n = read(fd, content.data() + used, content.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      explicit_bzero(content.data(), content.size());
      content.clear();
      return refuse(systemError("cannot read", path));
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  if (used > limit) {
    explicit_bzero(content.data(), content.size());
    content.clear();
    return refuse(tooLarge);
  }
  content.resize(used);
  return FileRead::Ok;
}

bool FileDescriptor::close() noexcept {
  const int fd = release();
  return fd < 0 || ::close(fd) == 0;
}

bool write_whole(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool write_private_file(const std::string& path, const std::string& data, std::string* error) {
  FileDescriptor fd(open_private_file(path, O_WRONLY | O_CREAT | O_TRUNC, error));
  if (!fd.valid()) return false;
  if (write_whole(fd.get(), data) && fd.close()) return true;
  return fail(error, path + ": " + strerror(errno));
}

namespace {

// The lock files a waiter still waits for after its caller gave up (see
// lock_private_file). Never destroyed: a waiter may outlive the program's statics.
struct LockWaits {
  std::mutex mutex;
  std::unordered_set<std::string> paths;
};
LockWaits& lockWaits() {
  static auto* waits = new LockWaits;
  return *waits;
}

// The wait for a lock whose holder kept it past the limit before and keeps it still.
constexpr int kLockBriefWaitMilliseconds = 50;

// One wait for a lock, shared by its caller and the thread that waits.
struct LockWait {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool abandoned = false;  // the caller gave up: the waiter closes the descriptor
  int result = 0;          // 0, or the errno of a failed flock
};

}  // namespace

FileDescriptor lock_private_file(const std::string& path, std::string* error, bool* busy) {
  if (busy) *busy = false;
  FileDescriptor fd(open_private_file(path, O_RDWR | O_CREAT, error));
  if (!fd.valid()) return fd;
  const auto refuseHeld = [&](int waitedMs) {
    if (busy) *busy = true;
    fail(error, path + " is held by another program; its lock was waited for " + std::to_string(waitedMs) + " ms");
    return FileDescriptor();
  };
  int tried;
  while ((tried = flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (tried == 0) return fd;
  if (errno != EWOULDBLOCK) {
    fail(error, systemError("cannot lock", path));
    return FileDescriptor();
  }
  LockWaits& waits = lockWaits();
  const auto lingering = [&] {
    const std::lock_guard<std::mutex> guard(waits.mutex);
    return waits.paths.contains(path);
  };
  // A holder that kept it past the limit and keeps it still is waited for only as long as
  // its lingering waiter may take to let go of a lock the holder just handed over.
  if (lingering()) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockBriefWaitMilliseconds);
    while (lingering()) {
      if (std::chrono::steady_clock::now() >= until) return refuseHeld(kLockBriefWaitMilliseconds);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    while ((tried = flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (tried == 0) return fd;
  }
  // flock has no time limit: a thread of its own waits, as the kernel hands the lock
  // over in turn, while the caller waits at most the limit. One the caller gave up on
  // waits on, lets the lock go as soon as it has it, and no other waiter is started for
  // that file meanwhile.
  auto wait = std::make_shared<LockWait>();
  std::thread([wait, path, descriptor = fd.get()] {
    int result;
    while ((result = flock(descriptor, LOCK_EX)) != 0 && errno == EINTR) {
    }
    result = result == 0 ? 0 : errno;
    std::unique_lock<std::mutex> lock(wait->mutex);
    wait->finished = true;
    wait->result = result;
    if (!wait->abandoned) {
      wait->done.notify_one();
      return;
    }
    lock.unlock();
    {
      LockWaits& all = lockWaits();
      const std::lock_guard<std::mutex> guard(all.mutex);
      all.paths.erase(path);
    }
    ::close(descriptor);
  }).detach();
  std::unique_lock<std::mutex> lock(wait->mutex);
  if (!wait->done.wait_for(lock, std::chrono::milliseconds(kLockWaitMilliseconds), [&] { return wait->finished; })) {
    wait->abandoned = true;
    fd.release();  // the waiter's now
    {
      const std::lock_guard<std::mutex> guard(waits.mutex);
      waits.paths.insert(path);
    }
    return refuseHeld(kLockWaitMilliseconds);
  }
  if (wait->result != 0) {
    errno = wait->result;
    fail(error, systemError("cannot lock", path));
    return FileDescriptor();
  }
  return fd;
}

int open_private_file(const std::string& path, int flags, std::string* error) {
  // Not blocking: a FIFO planted at the path fails at once instead of waiting for a reader.
  int fd = open(path.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    if (errno == ELOOP) fail(error, path + " is a symbolic link; it is not followed");
    else if (errno == ENXIO) fail(error, path + " is a FIFO, not a file");
    else fail(error, systemError("cannot open", path));
    return -1;
  }
  bool ok = privateFileChecks(fd, path, error);
  if (ok && (flags & O_TRUNC) && ftruncate(fd, 0) != 0) ok = fail(error, systemError("cannot empty", path));
  if (ok) {
    int status = fcntl(fd, F_GETFL);
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) ok = fail(error, systemError("cannot use", path));
  }
  if (!ok) {
    close(fd);
    return -1;
  }
  return fd;
}

bool ensure_private_dir(const std::string& path, std::string* error) {
  if (path.empty()) return fail(error, "no folder given");
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return fail(error, systemError("cannot create", part));
    }
  }
  return check_private_path(path, true, true, error);
}

bool check_private_path(const std::string& path, bool directory, bool repair, std::string* error, bool* repaired) {
  if (repaired) *repaired = false;
  struct stat st {};
  // A folder may be reached through a link (a documents folder kept elsewhere); a file
  // of secrets may not.
  if ((directory ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) {
    if (errno == ENOENT) return true;
    return fail(error, systemError("cannot examine", path));
  }
  const bool rightKind = directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
  if (!rightKind)
    return fail(error, path + " is " + (directory && S_ISREG(st.st_mode) ? std::string("a file")
                                                                          : describe_non_file(st.st_mode)) +
                           (directory ? ", not a folder" : ", not a file"));
  if (st.st_uid != geteuid()) return fail(error, path + " belongs to another user");
  if ((st.st_mode & 077) == 0) return true;
  if (!repair) return fail(error, path + " can be read or changed by other users");
  const mode_t wanted = directory ? 0700 : 0600;
  if (directory) {
    if (chmod(path.c_str(), wanted) != 0) return fail(error, systemError("cannot make private", path));
  } else {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(error, systemError("cannot make private", path));
    bool ok = fchmod(fd, wanted) == 0 || fail(error, systemError("cannot make private", path));
    close(fd);
    if (!ok) return false;
  }
  if (repaired) *repaired = true;
  return true;
}

}  // namespace bv
