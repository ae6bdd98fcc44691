// Arbitrary host bytes through ttyout for every bound emulation (UTF-8 on or off), with
// resizes, scroll-back views, page changes, the status line made, selected and removed,
// and print-screens between the chunks. The mutations work on whole steps too
// (step_mutator.h). After every step the cursor and the row pointers must still be inside
// the buffer (the sanitizers catch the rest).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../common/step_mutator.h"
#include "lib/tcs/tcs.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/printer.h"
#include "lib/te/te/screen.h"
#include "lib/te/te/scrollback.h"
#include "lib/te/vid/vid.h"

namespace {

using namespace bv;

std::vector<int> boundIds() {
  std::vector<int> ids;
  for (const telist_s* e = telist; e->id; ++e)
    if (te_proc_for_id(e->id)) ids.push_back(e->id);
  return ids;
}

void check(te* t) {
  if (t->row < 0 || t->row >= t->bufrows || t->col < 0 || t->col >= t->bufcols) abort();
  for (int r = 0; r < t->bufrows; ++r)
    if (!t->rowptr[r]) abort();
}

const uint16_t* unicodeTable() {
  static uint16_t* table = static_cast<uint16_t*>(TCSLoadTbl(kTblUnicode, BV_BUNDLE_DIR "/codepage.dat", "Unicode2TCS"));
  return table;
}

// The bytes of the step at s: its op and what that op reads.
size_t stepLength(const uint8_t* s, size_t left) {
  uint8_t op = s[0];
  size_t n = 1;
  switch (op >> 5) {
    case 0: case 1: case 2: case 3: n += static_cast<size_t>(op & 0x7F) + 1; break;
    case 4: n += 2; break;
    case 6: n += (op & 3) == 2 ? 1 : 0; break;
    case 7: {
      static const uint8_t kOperands[] = {2, 1, 1, 4, 2, 0, 1, 1};
      n += kOperands[op & 7];
      break;
    }
    default: break;
  }
  return n < left ? n : left;
}

constexpr size_t kHeader = 1;  // the emulation, UTF-8 on or off

class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ >= end_; }
  uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  size_t take(size_t n, const uint8_t** out) {
    size_t left = static_cast<size_t>(end_ - p_);
    if (n > left) n = left;
    *out = p_;
    p_ += n;
    return n;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<int> ids = boundIds();
  if (ids.empty() || size == 0) return 0;
  Input in(data, size);
  te t;
  TEInit(&t, nullptr);
  // A smaller ring runs the same code faster; its wrap-around is reached sooner too.
  sbrelease(&t);
  sbinit(&t, 64);
  t.sblinesset = 64;
  VidInit(&t, nullptr);
  uint8_t setup = in.byte();
  t.emulation_id = ids[(setup & 0x7F) % ids.size()];
  if (setup & 0x80) {
    t.unitcs = const_cast<uint16_t*>(unicodeTable());
    t.mbmode = 1;
  }
  if (!TeNew(&t)) abort();
  t.sbview = 0;
  while (!in.empty()) {
    uint8_t op = in.byte();
    switch (op >> 5) {
      case 0:
      case 1:
      case 2:
      case 3: {  // a chunk of host bytes
        const uint8_t* chunk;
        size_t n = in.take(static_cast<size_t>(op & 0x7F) + 1, &chunk);
        for (size_t i = 0; i < n; ++i) ttyout(&t, chunk[i]);
        break;
      }
      case 4: {  // resize, sizes taken as given (out-of-range ones included)
        int rows = static_cast<int8_t>(in.byte());
        int cols = static_cast<int8_t>(in.byte()) * 2;
        vsetsize(&t, rows, cols, op & 1);
        break;
      }
      case 5:  // view the history
        sbdisplay(&t, (op & 0x1F) * 37 - 40);
        break;
      case 6:  // pages, the 80/132 switch, the status line (made, selected at a column, left, removed)
        switch (op & 3) {
          case 0: set132col(&t, (op >> 2) & 1); break;
          case 1: selpage(&t, (op >> 2) & 7, 1); break;
          case 2: vidstatline(&t, (op >> 2) & 3, static_cast<int8_t>(in.byte())); break;
          default: set132col(&t, (op >> 2) & 1); break;
        }
        break;
      default:  // line operations a host may ask for
        switch (op & 7) {
          case 0: vclreos(&t, in.byte() - 20, in.byte() - 20); break;
          case 1: vinsert(&t, in.byte(), 1); break;
          case 2: vdelete(&t, in.byte()); break;
          case 3: vsline(&t, in.byte() - 5, in.byte() - 5, in.byte() - 5, in.byte()); break;
          case 4: cpos(&t, in.byte() - 10, in.byte() - 10); break;
          case 5: prscreen(&t); break;
          case 6: viline(&t, in.byte()); break;
          default: testdisp(&t, in.byte()); break;
        }
        break;
    }
    check(&t);
  }
  sbreset(&t);
  check(&t);
  t.unitcs = nullptr;  // shared by all runs
  return 0;
}

BV_FUZZ_STEP_MUTATOR(kHeader, stepLength)
