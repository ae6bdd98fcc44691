// Another process that holds a lock file (flock, as the programs on one documents folder
// take it) until the object goes: how a test shows what this program does while someone
// else keeps a lock for long. The holder is a child process; the constructor returns
// once it holds the lock.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bv::test {

class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Only calls a forked child of a threaded program may make. The descriptors it was
      // handed are closed first: one of them may hold the lock (a lock of the parent's
      // goes with every copy of its descriptor).
      const int tell = ready[1] == 3 ? 3 : dup2(ready[1], 3);
      close_range(4, ~0U, 0);
      const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      const char held = tell == 3 && fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      if (write(tell, &held, 1) != 1) _exit(1);
      for (;;) pause();  // until the parent ends it
    }
    close(ready[1]);
    char held = 'n';
    while (pid_ > 0 && read(ready[0], &held, 1) < 0) {
    }
    close(ready[0]);
    held_ = held == 'y';
  }
  ~LockHolder() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // The child holds the lock.
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// Another program run under flock(1): "flock -x PATH sh -c SCRIPT ARGS..." (the script's
// $0, $1, ... are ARGS), started at once; it takes the lock in its turn, behind any
// holder or waiter before it, keeps it while the script runs and lets go when it ends.
class LockCommand {
 public:
  LockCommand(const std::string& path, const std::string& script, std::vector<std::string> args = {}) {
    std::vector<std::string> argv{"flock", "-x", path, "sh", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      close_range(3, ~0U, 0);  // a descriptor of the parent may hold a lock
      execvp(raw[0], raw.data());
      _exit(127);
    }
  }
  ~LockCommand() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  LockCommand(const LockCommand&) = delete;
  LockCommand& operator=(const LockCommand&) = delete;

  // Waits for it to end; its exit status, or -1.
  int wait() {
    int status = 0;
    const bool ended = pid_ > 0 && waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

// Whether a process holds the lock file (another open of it cannot lock it), without
// keeping it.
inline bool lockIsHeld(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}

// Waits (at most ten seconds) until another process holds the lock file.
inline bool waitUntilLockIsHeld(const std::string& path) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!lockIsHeld(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Runs action aside while the holder keeps its lock: true when it ends by itself within a
// bound far past any wait of the program (it ended without the lock). Otherwise the holder
// is ended, so that the action ends too, and false: it waited as long as the lock was kept.
template <class Action>
bool endsWhileHeld(std::unique_ptr<LockHolder>& holder, Action&& action) {
  auto running = std::async(std::launch::async, std::forward<Action>(action));
  if (running.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return true;
  holder.reset();
  running.wait();
  return false;
}

}  // namespace bv::test
