// A one-shot timer for the person's timing: a key held until it repeats, a press held
// until it is a long press, a pause that ends a tap sequence.
//
// The time is the person's, not the program's. On a busy machine the program may read a
// release (or the next tap) late, after the timer's time has passed although the person
// let go in time: so when the timer fires it first reads every input event the window
// system has already sent, and calls back only if nothing during that reading cancelled
// it or scheduled it anew. The reading delivers those events at once (a nested event
// loop run): whatever they do, destroying the timer's owner too, the call is then left out.
#pragma once

#include <functional>
#include <memory>

class QTimer;

namespace bv {

// Reads and delivers every input event the window system has sent so far: on an X
// display, until a message the program sent itself through the server has come back
// (waited for a second at most); elsewhere after a round trip to the server. Nothing
// without a display.
void readInputSentSoFar();

class HoldTimer {
 public:
  HoldTimer();
  ~HoldTimer();
  HoldTimer(const HoldTimer&) = delete;
  HoldTimer& operator=(const HoldTimer&) = delete;

  // A new schedule replaces the pending one; milliseconds <= 0 only cancels.
  void schedule(int milliseconds, std::function<void()> fired);
  void cancel();
  // Waiting for its time (false while it reads the input sent at its time, and after).
  bool pending() const;
  int interval() const;  // of the pending call; 0 when none

 private:
  void timedOut();
  std::unique_ptr<QTimer> timer_;
  std::function<void()> fired_;
  // Counts schedules and cancels; shared, so that a reading the timer did not outlive
  // sees it gone.
  std::shared_ptr<unsigned long long> changes_ = std::make_shared<unsigned long long>(0);
};

}  // namespace bv
