// The end signals in a process of their own (a forked child with its own event loop and
// the handler installed), sent real signals: the first ends the event loop and, after the
// end's work, the process by that signal; the signals one end sends together (a closed
// terminal's two SIGHUPs, a logout's SIGTERM then SIGHUP) are one end and let that work
// finish; a person's signal that comes later ends the process at once.
#include "platform/qt/end_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/qt/run_loop.h"
#include "support/signal_taken.h"

namespace bv {
namespace {

using Clock = std::chrono::steady_clock;

void say(int fd, const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] ssize_t n = write(fd, text.data(), text.size());
}

// The child: its event loop runs until an end signal comes, or until 'q' arrives on go
// (the program's own end). Then the end's work: it waits for a byte on go. Then it ends as
// the programs do, by the signal received, else with status 0. It says where it is on
// report: "ready", "ending SIGNAL" (the handler's call on the event loop), "working",
// "done".
[[noreturn]] void runChild(int report, int go) {
  int argc = 1;
  char name[] = "end_signals_child";
  char* argv[] = {name, nullptr};
  {
    QCoreApplication application(argc, argv);
    EndSignals endSignals([report](int signal) {
      say(report, std::string("ending ") + EndSignals::name(signal));
      QCoreApplication::exit(0);
    });
    SocketSource quit(SocketSource::Kind::Read);
    quit.watch(go, [go] {
      char c = 0;
      if (read(go, &c, 1) == 1 && c == 'q') QCoreApplication::exit(0);
    });
    say(report, "ready");
    QCoreApplication::exec();
    quit.stop();
  }
  say(report, "working");
  char c = 0;
  while (read(go, &c, 1) < 0 && errno == EINTR) {
  }
  say(report, "done");
  EndSignals::endAsSignalled();
  _exit(0);
}

class Child {
 public:
  Child() {
    // go is a socket: a byte sent after the child has ended fails instead of raising SIGPIPE.
    int r[2], g[2];
    if (pipe(r) != 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, g) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(r[0]);
      close(g[1]);
      runChild(r[1], g[0]);
    }
    close(r[1]);
    close(g[0]);
    report_ = r[0];
    go_ = g[1];
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(report_);
    close(go_);
  }
  pid_t pid() const { return pid_; }
  // Until the child has said the line (what it said is kept); false past a minute.
  bool said(const std::string& line) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (said_.find(line + "\n") == std::string::npos) {
      pollfd p{report_, POLLIN, 0};
      const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0 || poll(&p, 1, left) != 1) return false;
      char buffer[256];
      const ssize_t n = read(report_, buffer, sizeof buffer);
      if (n <= 0) return false;
      said_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  const std::string& saidSoFar() const { return said_; }
  void write(char c) { [[maybe_unused]] ssize_t n = ::send(go_, &c, 1, MSG_NOSIGNAL); }
  // Sends the signal, and waits until the child has taken it.
  bool send(int signal) { return test::sendTaken(pid_, signal); }
  // The signal that ended the child (0: it exited), once it has ended; nullopt when it
  // has not ended within ms.
  std::optional<int> endedBy(int ms = 60000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    status_ = status;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

 private:
  pid_t pid_ = -1;
  int report_ = -1, go_ = -1;
  std::string said_;
  std::optional<int> status_;
};

// The signals one end sends together, and a person's later one, each against an end by a
// signal and against the program's own end (the event loop over, its work under way). The
// end's work waits for the test: a signal that ended the process at once leaves it undone.
// Before, any second signal ended the process at once: a closed terminal's second SIGHUP
// or a logout's SIGHUP after its SIGTERM cut the end's work short.
TEST(EndSignals, TheSignalsOfOneEndLetItsWorkFinishAndOnlyALaterOneEndsAtOnce) {
  const struct Case {
    const char* what;
    bool ownEnd;   // the program's own end is under way before the first signal
    int first, second;
    bool later;    // the second comes past kSameEndMs: a person's
    int endedBy;   // the signal that ends the process
    bool workDone;
  } cases[] = {
      {"a closed terminal: SIGHUP twice", false, SIGHUP, SIGHUP, false, SIGHUP, true},
      {"a logout: SIGTERM then SIGHUP", false, SIGTERM, SIGHUP, false, SIGTERM, true},
      {"Ctrl+C reaching the program twice", false, SIGINT, SIGINT, false, SIGINT, true},
      {"a person insists: SIGINT after SIGTERM", false, SIGTERM, SIGINT, true, SIGINT, false},
      {"a person insists: SIGTERM twice", false, SIGTERM, SIGTERM, true, SIGTERM, false},
      {"the program's own end, then a closed terminal", true, SIGHUP, SIGHUP, false, SIGHUP, true},
      {"the program's own end, then a logout", true, SIGTERM, SIGHUP, false, SIGTERM, true},
      {"the program's own end, then a person's two signals", true, SIGINT, SIGINT, true, SIGINT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Child child;
    ASSERT_GT(child.pid(), 0);
    ASSERT_TRUE(child.said("ready"));
    if (c.ownEnd) {
      child.write('q');
      ASSERT_TRUE(child.said("working")) << child.saidSoFar();
    }
    const auto firstAt = Clock::now();
    ASSERT_TRUE(child.send(c.first));
    if (!c.ownEnd) {
      ASSERT_TRUE(child.said(std::string("ending ") + EndSignals::name(c.first))) << child.saidSoFar();
      ASSERT_TRUE(child.said("working")) << child.saidSoFar();
    }
    if (c.later) {
      // Time itself is what is tried here: the second comes once kSameEndMs have passed
      // since the first was taken.
      std::this_thread::sleep_until(Clock::now() + std::chrono::milliseconds(kSameEndMs + 200));
    } else if (Clock::now() - firstAt > std::chrono::milliseconds(kSameEndMs / 2)) {
      ADD_FAILURE() << "the test took too long to send the second signal of the same end";
    }
    ASSERT_TRUE(child.send(c.second));
    // The end's work is let finish once the second signal has been taken.
    child.write('g');
    const std::optional<int> ended = child.endedBy();
    ASSERT_TRUE(ended.has_value()) << child.saidSoFar();
    EXPECT_EQ(*ended, c.endedBy) << child.saidSoFar();
    EXPECT_EQ(child.said("done"), c.workDone) << child.saidSoFar();
  }
}

}  // namespace
}  // namespace bv
