// The ANSI/VT family's parser on arbitrary host bytes: a variant and a screen size chosen
// by the input, UTF-8 on or off, and pieces of real control sequences mixed into the
// bytes so the deep states (parameters, designations, device-control strings, SCO key
// definitions, the printer controller) are reached; runs go byte by byte or as whole
// reads. Keys are asked for between pieces.
// After every piece the cursor, the margins and the parser's positions must be inside
// their bounds (the sanitizers catch the rest).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lib/tcs/tcs.h"
#include "lib/te/em/ansi.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/screen.h"
#include "lib/te/te/scrollback.h"
#include "lib/te/vid/vid.h"

namespace {

using namespace bv;

const int kIds[] = {kIdVT320, kIdVT320_7, kIdVT220, kIdVT220_7, kIdVT100, kIdVT52,
                    kIdANSI,  kIdAT386,   kIdSCOANSI, kIdVT420, kIdLINUX};

// Fragments that lead into the parser's states.
const char* const kPieces[] = {
    "\x1b[",   "\x9b",      "\x1b[?",  "\x1b]0;",  "\x1bP",    "\x90",    "\x1bP0;1|", "\x1b\\", "\x9c",
    "\x1b(",   "\x1b)%",    "\x1b#",   "\x1b ",    "\x1bQ",    "\x1bY",   "\x1b[5i",   "\x1b[4i", "\x1b[?2l",
    "\x1b<",   "\x1b[?6h",  "\x1b[5;20r", "\x1b[?69h", "\x1b[2;70s", "\x1b[?3h", "\x1b[?3l", "\x1b#6",
    "\x1b[1;1;99;999$x", "\x1b[1;1;99;99;1;5;5;2$v", "\x1b[=", "\x1b[11m", "\x1b[62;1\"p", "\xe2\x94",
    "\xf0\x9f\x98\x80", ";",   "65535",   "\x1b[?1;7;25;42;66h", "\x1b[2$w", "\x1b[1$w", "\x1b\x63", "\x18",
};

const uint16_t* unicodeTable() {
  static uint16_t* table = static_cast<uint16_t*>(TCSLoadTbl(kTblUnicode, BV_BUNDLE_DIR "/codepage.dat", "Unicode2TCS"));
  return table;
}

void check(te* t) {
  if (t->row < 0 || t->row >= t->bufrows || t->col < 0 || t->col >= t->bufcols) abort();
  if (t->parmp < 0 || t->parmp > static_cast<int>(sizeof(t->params))) abort();
  if (t->regionset && (t->top < 0 || t->bottom >= t->bufrows || t->top > t->bottom)) abort();
  if (t->gl < 0 || t->gl > 5 || t->escstate < 0 || t->escstate > 23) abort();
  for (int r = 0; r < t->bufrows; ++r)
    if (!t->rowptr[r]) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  te t;
  TEInit(&t, nullptr);
  sbrelease(&t);
  sbinit(&t, 32);
  t.sblinesset = 32;
  VidInit(&t, nullptr);
  uint8_t setup = *p++;
  t.emulation_id = kIds[setup % (sizeof kIds / sizeof kIds[0])];
  t.charset = (setup >> 4) % 14;
  if (setup & 0x80) {
    t.unitcs = const_cast<uint16_t*>(unicodeTable());
    t.mbmode = 1;
  }
  if (!TeNew(&t)) abort();
  uint8_t size8 = *p++;
  int rows = 2 + size8 % 60, cols = 2 + (size8 * 7) % 131;
  vsetsize(&t, rows, cols, 1);
  while (p < end) {
    uint8_t op = *p++;
    if (op < 0xE0) {
      // A run of host bytes, byte by byte or as one read (then with drawing on or off,
      // as the receive loop switches it).
      size_t n = static_cast<size_t>(op % 48) + 1;
      if (n > static_cast<size_t>(end - p)) n = static_cast<size_t>(end - p);
      if (op & 1) {
        t.vidon = (op & 2) ? 0 : 1;
        ttyoutbuf(&t, p, static_cast<int>(n));
        if (!t.vidon) {
          // The next tick: drawing on and the screen repainted.
          t.vidon = 1;
          vredraw(&t);
          vidsync(&t);
        }
      } else {
        for (size_t i = 0; i < n; ++i) ttyout(&t, p[i]);
      }
      p += n;
    } else if (op < 0xF8) {
      const char* piece = kPieces[(op - 0xE0 + (p < end ? *p : 0)) % (sizeof kPieces / sizeof kPieces[0])];
      for (const char* c = piece; *c; ++c) ttyout(&t, static_cast<unsigned char>(*c));
    } else if (p < end) {
      uint8_t k = *p++;
      (void)TEemkey(&t, 256 + k);
      (void)VTxxxNRCFromTCS(&t, 0x200 + k);
    }
    check(&t);
  }
  t.unitcs = nullptr;  // shared by all runs
  return 0;
}
