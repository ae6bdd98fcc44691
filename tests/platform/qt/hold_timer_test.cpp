// The timer of the person's timing under the offscreen platform. Input the program has
// not read yet when the timer's time comes is played by an event posted by a timer due
// just before (both due while the test keeps the loop busy, as a busy machine does): the
// hold timer reads it before it acts, and what it did decides whether the call is made.
#include "platform/qt/hold_timer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/qt/run_loop.h"

namespace bv {
namespace {

// Runs what it is given when the event posted to it is delivered.
class Deliverer : public QObject {
 public:
  std::function<void()> action;
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    if (action) action();
    return true;
  }
};

class HoldTimerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_qt_hold_timer";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QApplication(argc, argv);
  }
  // The hold timer of 100 ms scheduled; an event that does `unread` is posted 40 ms
  // before its time and not delivered until the loop runs again, 250 ms later, with both
  // timers due. How many times the hold timer called back once all is done.
  int firedWith(const std::function<void()>& unread) {
    int fired = 0;
    Deliverer input;
    input.action = unread;
    QTimer before;
    before.setSingleShot(true);
    before.setTimerType(Qt::PreciseTimer);
    QObject::connect(&before, &QTimer::timeout, [&] { QCoreApplication::postEvent(&input, new QEvent(QEvent::User)); });
    before.start(60);
    timer->schedule(100, [&] { ++fired; });
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    runEventsUntil([] { return false; }, 600);
    return fired;
  }
  std::unique_ptr<HoldTimer> timer = std::make_unique<HoldTimer>();
};

TEST_F(HoldTimerTest, WhatTheInputReadAtItsTimeDidDecidesTheCall) {
  struct Case {
    const char* input;
    std::function<void(int& again)> does;
    int fired, again;
  };
  const Case cases[] = {
      {"nothing", [](int&) {}, 1, 0},
      {"a release", [this](int&) { timer->cancel(); }, 0, 0},
      // A new press: its own hold is timed afresh, and it alone calls.
      {"a new press", [this](int& again) { timer->schedule(50, [&again] { ++again; }); }, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    int again = 0;
    EXPECT_EQ(firedWith([&] { c.does(again); }), c.fired);
    EXPECT_EQ(again, c.again);
    EXPECT_FALSE(timer->pending());
  }
}

// A window closed by the input read takes the timer with it: nothing is called and
// nothing freed is touched (the sanitizers' build sees to that).
TEST_F(HoldTimerTest, AnOwnerGoneWithTheInputReadIsNotCalled) {
  EXPECT_EQ(firedWith([this] { timer.reset(); }), 0);
}

// Its call may schedule the next (a key's repeat), and pending and interval say what waits.
TEST_F(HoldTimerTest, ACallMayScheduleTheNext) {
  int calls = 0;
  std::function<void()> repeat = [&] {
    if (++calls < 3) timer->schedule(20, repeat);
  };
  timer->schedule(30, repeat);
  EXPECT_TRUE(timer->pending());
  EXPECT_EQ(timer->interval(), 30);
  EXPECT_TRUE(runEventsUntil([&] { return calls == 3; }, 5000));
  EXPECT_FALSE(timer->pending());
  EXPECT_EQ(timer->interval(), 0);
  timer->schedule(0, repeat);  // only cancels
  EXPECT_FALSE(timer->pending());
}

}  // namespace
}  // namespace bv
