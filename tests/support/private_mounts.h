// A forked child of the test in mount and user namespaces of its own: what it mounts (a
// ramfs, a cover over /proc/locks) is gone when it ends, and the test's own process sees
// none of it. How a test shows what this program does on a file system it cannot mount
// for itself, or as a program in a sandbox of its own sees the machine.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace bv::test {

// Writes text into a file of /proc; false when it cannot.
inline bool writeProcFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// Runs inside() in the child, as root of its own user namespace with the test's user and
// group mapped to it (the test's files are its own there); what it returns comes back,
// or "skip: WHY" when the namespaces cannot be made on this machine. inside() gives its
// findings as text: a check of the test framework made there would not reach the test.
inline std::string inPrivateMounts(const std::function<std::string()>& inside) {
  int out[2];
  if (pipe(out) != 0) return "skip: no pipe";
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  const pid_t pid = fork();
  if (pid < 0) return "skip: no child process";
  if (pid == 0) {
    close(out[0]);
    std::string said;
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      said = std::string("skip: no private mount namespace here: ") + strerror(errno);
    else if (!writeProcFile("/proc/self/setgroups", "deny") ||
             !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
             !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
      said = std::string("skip: the user namespace takes no map: ") + strerror(errno);
    else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      said = std::string("skip: the mounts cannot be made private: ") + strerror(errno);
    else
      said = inside();
    for (size_t done = 0; done < said.size();) {
      const ssize_t n = write(out[1], said.data() + done, said.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(out[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    said.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    said += "\nthe child ended with status " + std::to_string(status);
  return said;
}

// Whether what inside() said is a skip.
inline bool skipped(const std::string& said) { return said.rfind("skip: ", 0) == 0; }

}  // namespace bv::test
