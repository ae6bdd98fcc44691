#include "lib/os/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "lib/util/strings.h"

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

NewFile take_free_name(const std::string& folder, const std::function<std::string(int)>& nameAt,
                       const std::function<int(const std::string& path)>& make, std::string* why, int first,
                       int tries) {
  NewFile file;
  std::string firstTaken, lastTaken;
  int taken = 0;
  for (int index = first; taken < tries; ++index) {
    const std::string name = nameAt(index);
    if (name.empty()) break;
    file.path = folder + "/" + name;
    file.name = name;
    int error;
    do error = make(file.path);
    while (error == EINTR);
    if (error == 0) {
      file.index = index;
      return file;
    }
    // Something stands there (a file, a folder, a link, dangling or not): the next name.
    if (error != EEXIST) {
      errno = error;
      fail(why, systemError("cannot create", file.path));
      return file;
    }
    if (taken++ == 0) firstTaken = name;
    lastTaken = name;
  }
  file.path.clear();
  file.name.clear();
  if (taken == 0)
    fail(why, "no file name is left to make in " + folder);
  else
    fail(why, "no free file name in " + folder + ": " + (taken == 1 ? "\"" + firstTaken + "\" is taken" :
              "the " + groupedCount(static_cast<uint64_t>(taken)) + " names from \"" + firstTaken + "\" to \"" + lastTaken + "\" are taken"));
  return file;
}

NewFile make_new_file(const std::string& folder, const std::function<std::string(int)>& nameAt, std::string* why,
                      int first, int tries) {
  FileDescriptor fd;
  NewFile file = take_free_name(
      folder, nameAt,
      [&](const std::string& path) {
        fd = FileDescriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        return fd.valid() ? 0 : errno;
      },
      why, first, tries);
  file.fd = std::move(fd);
  return file;
}

int place_new_file(const char* from, const char* to) noexcept {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (link(from, to) != 0) return errno;
  unlink(from);
  return 0;
}

namespace {

// The files made for a writer that comes later, by their paths (HeldFileName).
struct HeldFiles {
  std::mutex mutex;
  std::unordered_map<std::string, FileDescriptor> files;
};
// Never destroyed: a name may be let go while the program's statics go.
HeldFiles& heldFiles() {
  static auto* held = new HeldFiles;
  return *held;
}

}  // namespace

HeldFileName::HeldFileName(NewFile file) {
  struct stat st {};
  if (!file.made() || fstat(file.fd.get(), &st) != 0) return;
  path_ = file.path;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  const std::lock_guard<std::mutex> guard(heldFiles().mutex);
  heldFiles().files[path_] = std::move(file.fd);
}

HeldFileName::HeldFileName(HeldFileName&& other) noexcept
    : path_(std::exchange(other.path_, {})), device_(other.device_), inode_(other.inode_) {}

HeldFileName& HeldFileName::operator=(HeldFileName&& other) noexcept {
  if (this != &other) {
    letGo();
    path_ = std::exchange(other.path_, {});
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

HeldFileName::~HeldFileName() { letGo(); }

bool HeldFileName::taken() const {
  if (path_.empty()) return false;
  const std::lock_guard<std::mutex> guard(heldFiles().mutex);
  return !heldFiles().files.contains(path_);
}

void HeldFileName::letGo() noexcept {
  if (path_.empty()) return;
  {
    const std::lock_guard<std::mutex> guard(heldFiles().mutex);
    heldFiles().files.erase(path_);
  }
  // The file this program made, still empty: no writer filled it. No other program makes a
  // file under the name while this one stands there.
  struct stat st {};
  if (lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_ && st.st_size == 0)
    unlink(path_.c_str());
  path_.clear();
}

FileDescriptor take_held_file(const std::string& path) {
  const std::lock_guard<std::mutex> guard(heldFiles().mutex);
  const auto held = heldFiles().files.find(path);
  if (held == heldFiles().files.end()) return FileDescriptor();
  FileDescriptor fd = std::move(held->second);
  heldFiles().files.erase(held);
  return fd;
}

namespace {

// A holder that kept a lock file past a whole wait: the process the kernel's table of
// locks names (0 when it names none: a holder in another pid namespace, or a table this
// program may not read), and the file it kept.
struct LockKeeper {
  pid_t pid = 0;
  dev_t device = 0;
  ino_t inode = 0;
};

// The holder that kept each lock file past a whole wait (see lock_private_file). Never
// destroyed: a caller may still wait as the program's statics go.
struct LockWaits {
  std::mutex mutex;
  std::unordered_map<std::string, LockKeeper> keeper;
};
LockWaits& lockWaits() {
  static auto* waits = new LockWaits;
  return *waits;
}

// The pauses between tries while a lock is waited for: short at first, so that a holder
// that lets go at once is hardly waited for, then at most kLockRetryLongestMs.
constexpr int kLockRetryFirstMs = 1;
constexpr int kLockRetryLongestMs = 10;

// The process whose flock holds the file (the kernel's table of locks names the process
// that took each one); 0 when none is named.
pid_t flockHolder(const struct stat& st) {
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
  LockWaits& waits = lockWaits();
  const auto had = [&] {
    const std::lock_guard<std::mutex> guard(waits.mutex);
    waits.keeper.erase(path);  // whoever kept it has let go
    return std::move(fd);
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
  if (tried == 0) return had();
  if (tried != EWOULDBLOCK) return refuseFailed(tried);
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return refuseFailed(errno);
  // A holder that kept the lock past a whole wait and keeps it still is not waited for
  // again; any other holder, the whole wait. One the kernel's table does not name is taken
  // to keep it for as long as the lock is found held at every try since.
  const auto keeps = [&](pid_t holder) {
    const std::lock_guard<std::mutex> guard(waits.mutex);
    const auto keeper = waits.keeper.find(path);
    return keeper != waits.keeper.end() && keeper->second.pid == holder && keeper->second.device == st.st_dev &&
           keeper->second.inode == st.st_ino;
  };
  if (keeps(flockHolder(st))) {
    // (It may have let go as its table was read.)
    tried = tryFlock(fd.get());
    if (tried == 0) return had();
    return tried == EWOULDBLOCK ? refuseHeld(true) : refuseFailed(tried);
  }
  // flock has no time limit of its own: the lock is tried again at short pauses until it
  // is had or the limit is reached. The wait holds no thread and no descriptor past its
  // end, whoever keeps the lock and however often it is waited for.
  int pauseMs = kLockRetryFirstMs;
  for (int remaining; (remaining = waitMilliseconds - waitedMs()) > 0;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(pauseMs, remaining)));
    pauseMs = std::min(2 * pauseMs, kLockRetryLongestMs);
    tried = tryFlock(fd.get());
    if (tried == 0) return had();
    if (tried != EWOULDBLOCK) return refuseFailed(tried);
  }
  if (waitMilliseconds < kLockWaitMilliseconds) return refuseHeld(false);
  // Held past a whole wait. This program's own other holder (another thread) is never
  // taken for a keeper: it lets go soon.
  const pid_t holder = flockHolder(st);
  if (holder != getpid()) {
    const std::lock_guard<std::mutex> guard(waits.mutex);
    waits.keeper[path] = {holder, st.st_dev, st.st_ino};
  }
  return refuseHeld(true);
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
