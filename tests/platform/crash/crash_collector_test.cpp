// The crash collector: a child program fails in each of the five ways; its report names
// the signal, the fault address, the version and the functions of its stack (found on
// the next start), carries no secret of the program, and is gone once purged. A clean
// run leaves no report.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <string>

#include "platform/crash/crash_collector.h"
#include "support/tempdir.h"

extern char** environ;

namespace bv {
namespace {

// Runs the crashing child; its wait status.
int runChild(const std::string& how, const std::string& dir) {
  std::string program = BV_CRASH_CHILD;
  std::vector<std::string> args{program, how, dir};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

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

}  // namespace
}  // namespace bv
