// A desktop mail program that takes its time, and a watch of how long the window's event
// loop went without answering while it ran.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/scoped_env.h"

namespace bv::test {

// A stand-in xdg-email first on the PATH (in folder/bin) that sleeps, then appends its
// arguments as one line to the log and ends with the exit code given.
class SlowMailProgram {
 public:
  explicit SlowMailProgram(const std::string& folder, int seconds = 3, int exitCode = 0)
      : log_(folder + "/xdg-email.log"), path_("PATH", install(folder, seconds, exitCode, log_)) {}
  std::string runs() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  static std::string install(const std::string& folder, int seconds, int exitCode, const std::string& log) {
    const std::string bin = folder + "/bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin + "/xdg-email") << "#!/bin/sh\nsleep " << seconds << "\necho \"$*\" >> '" << log << "'\nexit " << exitCode << "\n";
    std::filesystem::permissions(bin + "/xdg-email", std::filesystem::perms::owner_all);
    const char* path = getenv("PATH");
    return bin + ":" + (path ? path : "/usr/bin:/bin");
  }
  std::string log_;
  ScopedEnv path_;
};

// The longest the window may answer nothing while the slow mail program runs: well under
// its run (3 s), so a wait for the program still fails, and past the pause a busy machine
// and a sanitizer build can put into one pass of the event loop.
inline constexpr qint64 kWindowAnswersWithinMs = 1000;

// Ticks on the event loop from its making: the longest time between two ticks, or since
// the last one, is how long the window answered nothing.
class EventLoopWatch {
 public:
  EventLoopWatch() {
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      longest_ = std::max(longest_, clock_.elapsed() - last_);
      last_ = clock_.elapsed();
    });
    tick_.start(20);
    clock_.start();
  }
  qint64 longestSilenceMs() const { return std::max(longest_, clock_.elapsed() - last_); }
  qint64 elapsedMs() const { return clock_.elapsed(); }

 private:
  QTimer tick_;
  QElapsedTimer clock_;
  qint64 last_ = 0, longest_ = 0;
};

}  // namespace bv::test
