#include "platform/qt/run_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <string>

namespace bv {
namespace {

class RunLoop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_qt_runloop";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0); }
  void TearDown() override {
    close(fds[0]);
    close(fds[1]);
  }
  static bool open(int fd) { return fcntl(fd, F_GETFD) != -1; }
  int fds[2] = {-1, -1};
};

TEST_F(RunLoop, ReadSourceFiresWhileDataWaitsAndNeverClosesTheDescriptor) {
  std::string got;
  {
    SocketSource source(SocketSource::Kind::Read);
    source.watch(fds[0], [&] {
      char buf[16];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n > 0) got.append(buf, n);
    });
    EXPECT_EQ(source.descriptor(), fds[0]);
    ASSERT_EQ(write(fds[1], "abc", 3), 3);
    EXPECT_TRUE(runEventsUntil([&] { return got == "abc"; }, 2000));
    source.stop();
    EXPECT_EQ(source.descriptor(), 0);
    ASSERT_EQ(write(fds[1], "d", 1), 1);
    runEventsUntil([] { return false; }, 50);
    EXPECT_EQ(got, "abc") << "a stopped source still fired";
  }
  EXPECT_TRUE(open(fds[0]));
  char c;
  EXPECT_EQ(read(fds[0], &c, 1), 1);
}

// The runtime stops or moves the watch from inside its own callback (a disconnect found
// by a read, the output queue drained).
TEST_F(RunLoop, SourcesStopAndMoveFromInsideTheirCallback) {
  int other[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, other), 0);
  int firstCalls = 0, secondCalls = 0;
  SocketSource source(SocketSource::Kind::Read);
  source.watch(fds[0], [&] {
    ++firstCalls;
    char buf[8];
    (void)!read(fds[0], buf, sizeof buf);
    source.watch(other[0], [&] {
      ++secondCalls;
      char b[8];
      (void)!read(other[0], b, sizeof b);
      source.stop();
    });
  });
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  ASSERT_EQ(write(other[1], "y", 1), 1);
  EXPECT_TRUE(runEventsUntil([&] { return secondCalls == 1; }, 2000));
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  ASSERT_EQ(write(other[1], "y", 1), 1);
  runEventsUntil([] { return false; }, 50);
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(secondCalls, 1);
  EXPECT_TRUE(open(fds[0]) && open(other[0]));
  close(other[0]);
  close(other[1]);
}

TEST_F(RunLoop, WriteSourceFiresWhileThereIsRoom) {
  int calls = 0;
  SocketSource source(SocketSource::Kind::Write);
  source.watch(fds[0], [&] {
    if (++calls == 3) source.stop();
  });
  EXPECT_TRUE(runEventsUntil([&] { return calls == 3; }, 2000));
  // Full: no call until the other end reads.
  char block[4096] = {};
  while (write(fds[0], block, sizeof block) > 0) {
  }
  calls = 0;
  source.watch(fds[0], [&] { ++calls; });
  runEventsUntil([] { return false; }, 50);
  EXPECT_EQ(calls, 0);
  while (read(fds[1], block, sizeof block) > 0) {
  }
  EXPECT_TRUE(runEventsUntil([&] { return calls > 0; }, 2000));
}

TEST_F(RunLoop, OneShotReplacesCancelsAndMayRescheduleItself) {
  OneShotTimer timer;
  std::string fired;
  timer.schedule(20, [&] { fired += "a"; });
  timer.schedule(20, [&] { fired += "b"; });  // replaces a
  EXPECT_TRUE(timer.pending());
  EXPECT_TRUE(runEventsUntil([&] { return !fired.empty(); }, 2000));
  EXPECT_EQ(fired, "b");
  timer.schedule(10, [&] { fired += "c"; });
  timer.schedule(0, [&] { fired += "d"; });  // only cancels
  EXPECT_FALSE(timer.pending());
  runEventsUntil([] { return false; }, 50);
  EXPECT_EQ(fired, "b");
  timer.schedule(5, [&] {
    fired += "e";
    timer.schedule(5, [&] { fired += "f"; });
  });
  EXPECT_TRUE(runEventsUntil([&] { return fired == "bef"; }, 2000));
}

TEST_F(RunLoop, RepeatingTicksUntilStoppedAndDelayedCallsRunOnce) {
  int ticks = 0, delayed = 0;
  RepeatingTimer timer(5, [&] { ++ticks; });
  EXPECT_FALSE(timer.active());
  timer.start();
  EXPECT_TRUE(runEventsUntil([&] { return ticks >= 3; }, 2000));
  timer.stop();
  int now = ticks;
  callAfter(0, [&] { ++delayed; });
  callAfter(10, [&] { ++delayed; });
  EXPECT_TRUE(runEventsUntil([&] { return delayed == 2; }, 2000));
  runEventsUntil([] { return false; }, 30);
  EXPECT_EQ(ticks, now);
  EXPECT_EQ(delayed, 2);
}

TEST_F(RunLoop, DurationScalesByTheGlobalFactor) {
  EXPECT_EQ(animationDuration(300), 300);
  setAnimationDurationFactor(0);
  EXPECT_EQ(animationDuration(300), 0);
  setAnimationDurationFactor(0.5);
  EXPECT_EQ(animationDuration(300), 150);
  setAnimationDurationFactor(-1);
  EXPECT_EQ(animationDurationFactor(), 0);
  setAnimationDurationFactor(1);
}

}  // namespace
}  // namespace bv
