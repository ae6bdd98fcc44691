// The crash collector: a child program fails in each of the five ways; its report names
// the signal, the fault address, the version and the functions of its stack (found on
// the next start), carries no secret of the program, and is gone once purged. A clean
// run leaves no report.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/crash/crash_collector.h"
#include "support/tempdir.h"

extern char** environ;

namespace bv {
namespace {

// Starts the crashing child (with a gate it fails once the gate is there); its pid.
pid_t startChild(const std::string& how, const std::string& dir, const std::string& gate = "") {
  std::string program = BV_CRASH_CHILD;
  std::vector<std::string> args{program, how, dir};
  if (!gate.empty()) args.push_back(gate);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

int waitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Runs the crashing child; its wait status.
int runChild(const std::string& how, const std::string& dir) { return waitForChild(startChild(how, dir)); }

TEST(CrashCollector, EachFatalSignalLeavesAReportForTheNextStart) {
  struct Case {
    const char* how;
    int signal;
  } const cases[] = {{"SIGSEGV", SIGSEGV}, {"SIGBUS", SIGBUS}, {"SIGILL", SIGILL}, {"SIGFPE", SIGFPE}, {"SIGABRT", SIGABRT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    test::TempDir home;
    const std::string dir = home.path() + "/crashes";
    int status = runChild(c.how, dir);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the signal still ends the program";
    EXPECT_EQ(WTERMSIG(status), c.signal);
    ASSERT_TRUE(MorCrashCollector::hasPendingReport(dir));
    struct stat st {};
    ASSERT_EQ(stat(MorCrashCollector::pendingPath(dir).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string error;
    std::optional<std::string> report = MorCrashCollector::pendingReport(dir, &error);
    ASSERT_TRUE(report) << error;
    EXPECT_NE(report->find(std::string("signal ") + c.how + "\n"), std::string::npos) << *report;
    EXPECT_NE(report->find("version 9.9.9-test\n"), std::string::npos);
    EXPECT_NE(report->find("address 0x"), std::string::npos);
    EXPECT_NE(report->find("frame 0x"), std::string::npos);
    // Symbols from the program's own file: the function that failed is named.
    EXPECT_NE(report->find("crashInTheNamedWay"), std::string::npos) << *report;
    EXPECT_NE(report->find("crash_child.cpp"), std::string::npos) << *report;
    EXPECT_EQ(report->find("hunter2"), std::string::npos) << "no memory contents or environment";
    if (c.signal == SIGSEGV) { EXPECT_NE(report->find("address 0x10\n"), std::string::npos) << *report; }
    MorCrashCollector::purgePendingReport(dir);
    EXPECT_FALSE(MorCrashCollector::hasPendingReport(dir));
  }
}

// A fault while the program ends (a leak check that aborts once the exit handlers have
// run) still finds the handler's own stack: it is reported like any other.
TEST(CrashCollector, AFaultAfterTheExitHandlersStillLeavesAReport) {
  test::TempDir home;
  const std::string dir = home.path() + "/crashes";
  int status = runChild("exit-SIGABRT", dir);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  ASSERT_TRUE(MorCrashCollector::hasPendingReport(dir)) << "the handler did not finish its report";
  std::string error;
  std::optional<std::string> report = MorCrashCollector::pendingReport(dir, &error);
  ASSERT_TRUE(report) << error;
  EXPECT_NE(report->find("signal SIGABRT\n"), std::string::npos) << *report;
}

// Programs on one documents folder run at once, each with the collector enabled, and two
// of them fail at the same moment while a third runs on and ends cleanly: each report is
// whole, the first waits for the next start and the other after it, and nothing else is
// left in the folder. (Before, every program prepared the one file "writing.crash",
// emptied by each start: the two reports were written into one file, the later over the
// earlier, and the first was lost.)
TEST(CrashCollector, ProgramsFailingAtOnceEachLeaveTheirOwnReport) {
  test::TempDir home;
  const std::string dir = home.path() + "/crashes";
  const std::string gate = home.path() + "/gate";
  const pid_t clean = startChild("none", dir, gate);
  const pid_t segv = startChild("SIGSEGV", dir, gate);
  const pid_t abrt = startChild("SIGABRT", dir, gate);
  const auto ready = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(home.path())) n += e.path().filename().string().starts_with("gate.ready.");
    return n;
  };
  for (int waited = 0; ready() < 3 && waited < 60000; waited += 10) usleep(10000);
  ASSERT_EQ(ready(), 3);
  std::ofstream(gate) << "";
  EXPECT_TRUE(WIFSIGNALED(waitForChild(segv)));
  EXPECT_TRUE(WIFSIGNALED(waitForChild(abrt)));
  EXPECT_EQ(waitForChild(clean), 0);
  std::vector<std::string> signals;
  for (int start = 0; start < 2; ++start) {
    // The next start: it enables the collector, and the report that waits is told.
    ASSERT_EQ(runChild("none", dir), 0);
    ASSERT_TRUE(MorCrashCollector::hasPendingReport(dir)) << "start " << start;
    std::string error;
    const std::optional<std::string> report = MorCrashCollector::pendingReport(dir, &error);
    ASSERT_TRUE(report) << error;
    EXPECT_EQ(report->find("Brisvale crash report\n"), 0u) << *report;
    EXPECT_EQ(report->find("Brisvale crash report\n", 1), std::string::npos) << "two reports in one\n" << *report;
    EXPECT_NE(report->find("\nend\n"), std::string::npos) << *report;
    const size_t at = report->find("signal ");
    ASSERT_NE(at, std::string::npos);
    signals.push_back(report->substr(at + 7, report->find('\n', at) - at - 7));
    MorCrashCollector::purgePendingReport(dir);
  }
  std::sort(signals.begin(), signals.end());
  EXPECT_EQ(signals, (std::vector<std::string>{"SIGABRT", "SIGSEGV"}));
  ASSERT_EQ(runChild("none", dir), 0);
  EXPECT_FALSE(MorCrashCollector::hasPendingReport(dir));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir)) left.push_back(e.path().filename().string());
  EXPECT_LE(left.size(), 1u) << "only the last start's own file: " << testing::PrintToString(left);
}

TEST(CrashCollector, ACleanRunLeavesNoReport) {
  test::TempDir home;
  const std::string dir = home.path() + "/crashes";
  int status = runChild("none", dir);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(MorCrashCollector::hasPendingReport(dir));
  std::string error;
  EXPECT_FALSE(MorCrashCollector::pendingReport(dir, &error));
  EXPECT_FALSE(error.empty());
}

// A leftover report that is damaged (or not one the handler wrote) is refused with a
// reason, never thrown out of the reader; a sound one with the most frames the handler
// writes still reads.
TEST(CrashCollector, DamagedReportsAreRefusedWithAReason) {
  const std::string head = "Brisvale crash report\nsignal SIGSEGV\naddress 0x10\nversion 1\nexecutable /nonexistent/bv\n";
  std::string frames70000, frames64, frames65;
  for (int i = 0; i < 70000; ++i) frames70000 += "frame 0x" + std::to_string(1000 + i) + "\n";
  for (int i = 0; i < 64; ++i) frames64 += "frame 0x4010" + std::to_string(i) + "\n";
  frames65 = frames64 + "frame 0x401099\n";
  struct Case {
    const char* what;
    std::string text;
    const char* reason;  // empty: read
  } const cases[] = {
      {"a base that is no number", head + "base zz\nframe 0x401000\nend\n", "load address"},
      {"an empty base", head + "base \nframe 0x401000\nend\n", "load address"},
      {"a base past 64 bits", head + "base 0x1ffffffffffffffff\nframe 0x401000\nend\n", "load address"},
      {"a negative base", head + "base -0x10\nframe 0x401000\nend\n", "load address"},
      {"a frame that is no number", head + "base 0x400000\nframe 0x401000\nframe nope\nend\n", "frame 1"},
      {"a frame past 64 bits", head + "base 0x400000\nframe 0x99999999999999999999\nend\n", "frame 0"},
      {"a frame with more after it", head + "base 0x400000\nframe 0x4010 x\nend\n", "frame 0"},
      {"a frame without 0x", head + "base 0x400000\nframe 401000\nend\n", "frame 0"},
      {"70,000 frames", head + "base 0x400000\n" + frames70000 + "end\n", "more than 64 frames"},
      {"65 frames", head + "base 0x400000\n" + frames65 + "end\n", "more than 64 frames"},
      {"64 frames", head + "base 0x400000\n" + frames64 + "end\n", ""},
      {"no frames", head + "base 0x400000\nend\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir home;
    const std::string dir = home.path();
    {
      std::ofstream out(MorCrashCollector::pendingPath(dir), std::ios::binary);
      out << c.text;
    }
    std::string error;
    std::optional<std::string> report;
    ASSERT_NO_THROW(report = MorCrashCollector::pendingReport(dir, &error));
    if (*c.reason) {
      EXPECT_FALSE(report);
      EXPECT_NE(error.find("damaged"), std::string::npos) << error;
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    } else {
      ASSERT_TRUE(report) << error;
      EXPECT_EQ(report->rfind(c.text, 0), 0u) << "the report as written comes first";
    }
  }
}

}  // namespace
}  // namespace bv
