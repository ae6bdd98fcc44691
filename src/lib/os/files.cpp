#include "lib/os/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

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

// What this program knows of the lock files it waits for (see lock_private_file). Never
// destroyed: a waiter may outlive the program's statics.
struct LockWaits {
  std::mutex mutex;
  // The waiters that still wait for each file after their caller gave up.
  std::unordered_map<std::string, int> lingering;
  // The process that kept each file past a whole wait.
  std::unordered_map<std::string, pid_t> keeper;
};
LockWaits& lockWaits() {
  static auto* waits = new LockWaits;
  return *waits;
}

// The wait for this program's own waiter that gave up and has just been handed the lock:
// it lets go at once.
constexpr int kLockBriefWaitMilliseconds = 50;

// The process whose flock holds the file open at fd (the kernel's table of locks, which
// names the process that took each one); 0 when none is found.
pid_t flockHolder(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return 0;
  FILE* table = fopen("/proc/locks", "re");
  if (!table) return 0;
  char line[256];
  pid_t holder = 0;
  while (holder == 0 && fgets(line, sizeof line, table)) {
    char kind[16], arrow[4];
    long pid;
    unsigned devMajor, devMinor;
    unsigned long long inode;
    // A waiter's line has "->" before its kind and is not the holder.
    if (sscanf(line, "%*d: %3s", arrow) == 1 && strcmp(arrow, "->") == 0) continue;
    if (sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%llu", kind, &pid, &devMajor, &devMinor, &inode) == 5 &&
        strcmp(kind, "FLOCK") == 0 && devMajor == major(st.st_dev) && devMinor == minor(st.st_dev) &&
        inode == st.st_ino && pid > 0)
      holder = static_cast<pid_t>(pid);
  }
  fclose(table);
  return holder;
}

// One wait for a lock, shared by its caller and the thread that waits.
struct LockWait {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool abandoned = false;  // the caller gave up: the waiter closes the descriptor
  int result = 0;          // 0, or the errno of a failed flock
};

// 0 when the lock is had now, else the errno of the refusal.
int tryFlock(int fd) {
  int tried;
  while ((tried = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return tried == 0 ? 0 : errno;
}

}  // namespace

FileDescriptor lock_private_file(const std::string& path, std::string* error, bool* busy, int waitMilliseconds,
                                 bool* kept) {
  using Clock = std::chrono::steady_clock;
  if (busy) *busy = false;
  if (kept) *kept = false;
  FileDescriptor fd(open_private_file(path, O_RDWR | O_CREAT, error));
  if (!fd.valid()) return fd;
  const auto start = Clock::now();
  const auto waitedMs = [&] {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  };
  const auto refuseHeld = [&](bool keeps) {
    if (busy) *busy = true;
    if (kept) *kept = keeps;
    fail(error, path + " is held by another program; its lock was waited for " + std::to_string(waitedMs()) + " ms");
    return FileDescriptor();
  };
  const auto refuseFailed = [&](int err) {
    errno = err;
    fail(error, systemError("cannot lock", path));
    return FileDescriptor();
  };
  int tried = tryFlock(fd.get());
  if (tried == 0) return fd;
  if (tried != EWOULDBLOCK) return refuseFailed(tried);
  LockWaits& waits = lockWaits();
  // A process that kept the lock past a whole wait and keeps it still is not waited for
  // again. This program's own waiter that gave up is waited for briefly, as it lets go of
  // the lock it was just handed; any other holder, the whole wait.
  for (;;) {
    const pid_t holder = flockHolder(fd.get());
    bool keeps, lingering;
    {
      const std::lock_guard<std::mutex> guard(waits.mutex);
      const auto keeper = waits.keeper.find(path);
      keeps = holder != 0 && keeper != waits.keeper.end() && keeper->second == holder;
      const auto waiter = waits.lingering.find(path);
      lingering = holder == getpid() && waiter != waits.lingering.end() && waiter->second > 0;
    }
    if (keeps) return refuseHeld(true);
    if (!lingering) break;
    if (waitedMs() >= std::min(waitMilliseconds, kLockBriefWaitMilliseconds)) return refuseHeld(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    tried = tryFlock(fd.get());
    if (tried == 0) return fd;
    if (tried != EWOULDBLOCK) return refuseFailed(tried);
  }
  const int remaining = waitMilliseconds - waitedMs();
  if (remaining <= 0) return refuseHeld(false);
  // flock has no time limit: a thread of its own waits, as the kernel hands the lock
  // over in turn, while the caller waits at most the limit. One the caller gave up on
  // waits on and lets the lock go as soon as it has it.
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
      // Handed the lock: whoever kept it past the wait has let go.
      LockWaits& all = lockWaits();
      const std::lock_guard<std::mutex> guard(all.mutex);
      if (--all.lingering[path] <= 0) all.lingering.erase(path);
      all.keeper.erase(path);
    }
    ::close(descriptor);
  }).detach();
  std::unique_lock<std::mutex> lock(wait->mutex);
  if (!wait->done.wait_for(lock, std::chrono::milliseconds(remaining), [&] { return wait->finished; })) {
    wait->abandoned = true;
    const pid_t holder = flockHolder(fd.get());
    fd.release();  // the waiter's now
    {
      const std::lock_guard<std::mutex> guard(waits.mutex);
      ++waits.lingering[path];
      if (waitMilliseconds >= kLockWaitMilliseconds && holder != 0 && holder != getpid()) waits.keeper[path] = holder;
    }
    return refuseHeld(waitMilliseconds >= kLockWaitMilliseconds);
  }
  if (wait->result != 0) return refuseFailed(wait->result);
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
