// Programs acting at the same moment: forked children of the test, each a process of its
// own as another program on the documents folder is, started together once all are made
// (each waits on a pipe the test closes), so that what they do meets.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

namespace bv::test {

// Runs act(i) in n children started together, each ending with what act answers as its
// exit status; their wait statuses, in order, once all have ended. What a child finds is
// its status, or what it writes where the test reads it (a pipe, a file).
inline std::vector<int> runAtOnce(int n, const std::function<int(int)>& act) {
  int gate[2];
  if (pipe(gate) != 0) return {};
  std::vector<pid_t> children;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char go;
      (void)!read(gate[0], &go, 1);  // the test closes the pipe: all go
      _exit(act(i));
    }
    if (pid > 0) children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  std::vector<int> statuses;
  for (const pid_t pid : children) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    statuses.push_back(status);
  }
  return statuses;
}

// Whether every status is a clean exit.
inline bool allExitedCleanly(const std::vector<int>& statuses) {
  for (const int status : statuses)
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  return !statuses.empty();
}

}  // namespace bv::test
