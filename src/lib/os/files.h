// Files and folders the program keeps for itself.
//
// Reading: a file is read whole only when it is a regular file, and only up to a size
// cap; anything else at the path (a FIFO, a device, a folder, a socket) is refused at
// once, without waiting for it (a FIFO never blocks the open).
//
// Private files (the debug log, print files, key files, macros): created 0600, opened
// without following a symbolic link, and an existing one only when it is a regular
// file of this user with no second name (a hard link). Private folders: 0700 and this
// user's; a folder of this user that others may read or write is repaired to 0700, one
// of another user is refused.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace bv {

// A file descriptor that is closed when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = other.release();
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { close(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // The descriptor, no longer closed by this object.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes it now: false when the close failed (a write the system had put off failed).
  bool close() noexcept;

 private:
  int fd_;
};

// Writes all of data to fd, again after an interrupted or short write; false (errno set)
// when the file takes no more.
bool write_whole(int fd, std::string_view data);

enum class FileRead {
  Ok,       // the content was read
  Missing,  // nothing at the path
  Refused,  // not a regular file, too large, a link where none may be, or unreadable
};

// Reads the regular file at path whole, at most limit bytes. error (when given) says why
// a file was refused, naming the path: "PATH is a FIFO, not a file". followLinks false
// refuses a symbolic link at path itself.
FileRead read_regular_file(const std::string& path, size_t limit, std::string& content, std::string* error = nullptr,
                           bool followLinks = true);

// What stands at a path in words ("a FIFO", "a device", "a folder", ...), for messages;
// empty for a regular file or nothing.
std::string describe_non_file(unsigned mode);

// Opens a private file: flags are the access and O_APPEND / O_TRUNC / O_CREAT / O_EXCL
// as for open(2); O_NOFOLLOW and O_CLOEXEC are always added, and a file created is
// 0600. An existing file is taken only when it is a regular file of this user with one
// name; its group and other permissions are removed. O_TRUNC is applied after those
// checks, so a file that is refused is never emptied. A descriptor, or -1 (error set).
int open_private_file(const std::string& path, int flags, std::string* error = nullptr);

// The longest wait for a lock file that another program holds. A holder that keeps it
// longer never freezes this program: the caller goes on without the lock or refuses its
// one action and tells why.
inline constexpr int kLockWaitMilliseconds = 1000;

// Opens (creating) the private file at path and holds an exclusive lock (flock) on it for
// as long as the descriptor lives: how the programs on one documents folder take turns at
// a record they share. Another holder is waited for at most waitMilliseconds (0: not at
// all); a process that kept it past a whole wait (kLockWaitMilliseconds) is not waited for
// again while it keeps it, and any other holder that follows is waited for as the first
// (a holder the kernel's table of locks does not name, in another pid namespace, is taken
// to keep it while this program finds the lock held at every try). The wait holds no
// thread and no descriptor once it ends, however long the holder keeps the lock. Not valid (error set) when the file cannot be opened or locked; a lock held elsewhere
// is refused with the time really waited for it. busy (when given) tells that another
// holder kept it, kept that it is one that kept it past a whole wait.
FileDescriptor lock_private_file(const std::string& path, std::string* error = nullptr, bool* busy = nullptr,
                                 int waitMilliseconds = kLockWaitMilliseconds, bool* kept = nullptr);

// Writes data whole into a private file (created or emptied as open_private_file does);
// false (error set) when it cannot.
bool write_private_file(const std::string& path, const std::string& data, std::string* error = nullptr);

// A file made new by take_free_name under a name no file had (make_new_file: open for
// writing).
struct NewFile {
  FileDescriptor fd;
  std::string path;  // not made: the name that failed, if one did
  std::string name;  // the bare name in its folder
  int index = -1;    // which name of the series it took
  bool made() const { return index >= 0; }
};

// The most names make_new_file looks at for one file, unless its caller says otherwise.
inline constexpr int kNewFileTries = 10000;

// Makes a private file (0600, never through a link) in a folder that other programs may
// use as well, under the first name of a series that no file has: nameAt(first),
// nameAt(first + 1), ..., at most tries of them. A name is taken by making its file
// (O_CREAT | O_EXCL), never by looking first: a name another program made before, or makes
// at the same moment, is stepped over, so no two programs ever share one file, and none
// empties or extends a file that appeared after it chose. Not made (why set) at the first
// failure other than a name taken (a full disk, a folder gone or not writable, a name too
// long for the file system: the next name would fail alike), when nameAt gives an empty
// name, or once every name looked at was taken.
NewFile make_new_file(const std::string& folder, const std::function<std::string(int)>& nameAt, std::string* why,
                      int first = 0, int tries = kNewFileTries);
// The same rule for another way of making a name's file: make(path) makes it where
// nothing stands (0), or answers EEXIST when something does, or the error that stops the
// look (placing a file written whole beside it under its name: link(2)).
NewFile take_free_name(const std::string& folder, const std::function<std::string(int)>& nameAt,
                       const std::function<int(const std::string& path)>& make, std::string* why, int first = 0,
                       int tries = kNewFileTries);

// Gives the file at from the name to, only while nothing stands there (0), else EEXIST or
// the error: renamed without replacing, or where the file system cannot (NFS), linked
// under the name and its first name removed. Safe in a signal handler.
int place_new_file(const char* from, const char* to) noexcept;

// A name taken by make_new_file for a writer that comes later (its file empty until then):
// while it is held, take_held_file gives that writer the file this program made, and no
// file another program made under the name. When it goes, a file no writer filled is
// removed (the name is free again); a filled one stays.
class HeldFileName {
 public:
  HeldFileName() = default;
  explicit HeldFileName(NewFile file);
  HeldFileName(HeldFileName&& other) noexcept;
  HeldFileName& operator=(HeldFileName&& other) noexcept;
  HeldFileName(const HeldFileName&) = delete;
  HeldFileName& operator=(const HeldFileName&) = delete;
  ~HeldFileName();
  // The file's path; empty when none is held.
  const std::string& path() const { return path_; }
  // A writer took the file (take_held_file).
  bool taken() const;

 private:
  void letGo() noexcept;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// The file this program made at path and holds for its writer (HeldFileName), given once;
// not valid when none is held there (a name the person chose, a name let go).
FileDescriptor take_held_file(const std::string& path);

// Makes the folder (and missing parents) 0700, or checks the one there: it must be a
// folder of this user; group and other permissions are removed from it. False (error
// set) when it belongs to another user, is not a folder or cannot be made.
bool ensure_private_dir(const std::string& path, std::string* error = nullptr);

// Checks what exists at path without creating anything. A folder (directory true) or a
// file of secrets (directory false) of another user, or one that is not a folder / a
// regular file, is refused (false, error set). One of this user that others may read
// or write has those permissions removed when repair is set, else is refused. Nothing
// at the path is fine.
// repaired (when given) tells whether permissions were removed.
bool check_private_path(const std::string& path, bool directory, bool repair, std::string* error = nullptr,
                        bool* repaired = nullptr);

}  // namespace bv
