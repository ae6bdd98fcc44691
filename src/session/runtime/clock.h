// The runtime's clock: the connect time limit, the keep-alive and the print time-out
// read it, so tests can run them in milliseconds.
#pragma once

#include <cstdint>

namespace bv {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a monotonic scale.
  virtual int64_t nowMilliseconds() = 0;
};

// The steady clock of the machine.
Clock& systemClock();

// A clock that moves only when told (tests).
class ManualClock : public Clock {
 public:
  int64_t nowMilliseconds() override { return now; }
  void advance(int64_t milliseconds) { now += milliseconds; }
  int64_t now = 1000000;
};

}  // namespace bv
