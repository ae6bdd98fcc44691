// The run loop over Qt's event loop: descriptor watches, timers, delayed calls, waiting
// inside the loop, and the one factor every animation's duration is multiplied by.
//
// Everything runs on the thread of the QCoreApplication (or QApplication), which must
// exist before any of these is started.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace bv {

// Watches one descriptor for reading or for writing and calls back whenever it is ready.
// It never owns or closes the descriptor. Watching another descriptor, stopping or
// destroying the source is safe from inside its own callback.
class SocketSource {
 public:
  enum class Kind { Read, Write };
  explicit SocketSource(Kind kind);
  ~SocketSource();
  SocketSource(const SocketSource&) = delete;
  SocketSource& operator=(const SocketSource&) = delete;

  // descriptor > 0 starts watching it in place of any earlier one; otherwise stops.
  void watch(int descriptor, std::function<void()> ready);
  void stop();
  int descriptor() const { return descriptor_; }  // 0 while stopped

 private:
  Kind kind_;
  int descriptor_ = 0;
  QSocketNotifier* notifier_ = nullptr;  // deleted later: it may be inside its own signal
  std::shared_ptr<std::function<void()>> ready_;
};

// A repeating timer that calls back on every tick.
class RepeatingTimer {
 public:
  RepeatingTimer(int intervalMilliseconds, std::function<void()> tick);
  ~RepeatingTimer();
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

  void start();  // restarts the interval when running
  void stop();
  bool active() const;

 private:
  std::unique_ptr<QTimer> timer_;
  std::function<void()> tick_;
};

// One pending call at a time: a new schedule replaces the pending one. The call runs
// once, after the delay, unless cancelled first.
class OneShotTimer {
 public:
  OneShotTimer();
  ~OneShotTimer();
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  // milliseconds <= 0 only cancels the pending call.
  void schedule(int milliseconds, std::function<void()> fired);
  void cancel();
  bool pending() const;

 private:
  std::unique_ptr<QTimer> timer_;
  std::function<void()> fired_;
};

// Calls once after the delay on the event loop (0: as soon as the loop runs again).
void callAfter(int milliseconds, std::function<void()> call);

// Runs the event loop until done() is true or the time is up; true when done. Timers,
// descriptor watches and delayed calls keep running while it waits.
bool runEventsUntil(const std::function<bool()>& done, int timeoutMilliseconds);

// Every animation's duration is multiplied by this factor (1 normally, 0 in tests, so
// an animation ends at once).
double animationDurationFactor();
void setAnimationDurationFactor(double factor);
int animationDuration(int milliseconds);

}  // namespace bv
