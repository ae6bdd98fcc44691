#include "session/runtime/clock.h"

#include <chrono>

namespace bv {

namespace {
class SteadyClock : public Clock {
 public:
  int64_t nowMilliseconds() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};
}  // namespace

Clock& systemClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace bv
