// Host bytes through one parser of the Wyse family (the variants of BV_FUZZ_IDS), with
// key presses, block sends and resets between chunks. After every step the cursor and
// the row pointers must be inside the buffer and the parser state one of its own (the
// sanitizers catch the rest).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/te/te/apphooks.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/scrollback.h"
#include "lib/te/vid/vid.h"

namespace {

using namespace bv;

constexpr int kIds[] = {BV_FUZZ_IDS};
constexpr size_t kIdCount = sizeof kIds / sizeof kIds[0];

size_t g_sent = 0;
int countByte(te*, int) { return ++g_sent, 1; }
int countBytes(te*, const char*, int n) { return g_sent += static_cast<size_t>(n), n; }

void check(te* t) {
  if (t->row < 0 || t->row >= t->bufrows || t->col < 0 || t->col >= t->bufcols) abort();
  if (t->rows < 1 || t->rows > t->bufrows) abort();
  for (int r = 0; r < t->bufrows; ++r)
    if (!t->rowptr[r]) abort();
  if (t->escstate < 0 || t->escstate > 64) abort();
  if (t->parmp < 0 || t->parmp >= static_cast<int>(sizeof t->params)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  te t;
  TeAppHooks hooks;
  hooks.comout = countByte;
  hooks.bcomout = countBytes;
  te_set_app_hooks(&t, &hooks);
  TEInit(&t, nullptr);
  sbrelease(&t);
  sbinit(&t, 32);
  t.sblinesset = 32;
  t.npages = 3;
  VidInit(&t, nullptr);
  t.emulation_id = kIds[*p++ % kIdCount];
  if (!TeNew(&t)) abort();
  while (p < end) {
    uint8_t op = *p++;
    if (op < 0xF0) {
      // Most of the input is host bytes: op itself and a run after it.
      ttyout(&t, op);
      size_t n = op & 0x1F;
      for (size_t i = 0; i < n && p < end; ++i) ttyout(&t, *p++);
    } else if (op < 0xF8) {  // a key code
      int hi = p < end ? *p++ : 0;
      int lo = p < end ? *p++ : 0;
      int key = ((hi << 8) | lo) % 1200;
      const char* s = TEemkey(&t, key);
      if (s && strlen(s) > 255) abort();
      fnkey(&t, key);
    } else if (op < 0xFC) {  // the block-send entry: a send type, a character or a key
      int code = p < end ? *p++ : 13;
      t.proc->emblk(&t, (op & 1) ? 300 + code : code);
    } else if (op == 0xFC) {  // a key code given to the output
      int key = 256 + (p < end ? *p++ : 0);
      TEemout(&t, key);
    } else {  // a reset
      EmReset(&t, t.emulation_id);
    }
    check(&t);
  }
  return 0;
}
