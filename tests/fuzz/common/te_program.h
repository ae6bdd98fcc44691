// The run of a character engine's step program: twice, the second time on the screen the
// first left, so that each two of its steps meet in both orders (setting the engine up
// costs far more than the steps). After each step the engine's invariants are checked,
// and only a status-line request takes the cursor onto the status line: a step that
// starts on the screen rows in the ground state and is not one (step returns true) must
// leave the cursor there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../common/fuzz_reader.h"
#include "../common/step_mutator.h"
#include "lib/te/te/screen.h"

namespace bv::fuzz {

template <class Step, class Check>
void runProgramTwice(te* t, const uint8_t* data, size_t size, size_t header, StepLength length, Step step, Check check) {
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t pos = header; pos < size;) {
      const size_t n = length(data + pos, size - pos);
      Reader operands(data + pos + 1, n - 1);
      const bool fromScreen = !onStatusLine(t) && t->escstate == 0;
      if (step(t, data[pos], operands) && fromScreen && onStatusLine(t)) abort();
      check(t);
      pos += n;
    }
  }
}

}  // namespace bv::fuzz
