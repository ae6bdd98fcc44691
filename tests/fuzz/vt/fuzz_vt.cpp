// The ANSI/VT family's parser on host bytes built from the pieces the engine acts on. The
// input chooses a variant (with one page or six), UTF-8 on or off, a character set and a
// screen size, then a program of steps. A step is a run of raw host bytes (byte by byte
// or as one read) or a piece: a control sequence whose parameters sit at the screen's
// edges (the last row and column, one past them, 0, 25, 999, an overflowing number), a
// status-line request, wide, combining and broken UTF-8 characters, characters written
// at an edge, a line size, margins, a mode, a resize, a key. Pieces with edge parameters
// reach in a few steps the corners where a cell is written one place too far; raw runs
// keep every byte possible. The mutations work on whole steps too (step_mutator.h).
// After every step the cursor, the margins and the parser's positions must be inside
// their bounds, and only a status-line request may take the cursor onto the status line
// (the sanitizers catch the rest).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../common/fuzz_reader.h"
#include "../common/step_mutator.h"
#include "../common/te_program.h"
#include "lib/tcs/tcs.h"
#include "lib/te/em/ansi.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/screen.h"
#include "lib/te/te/scrollback.h"
#include "lib/te/vid/vid.h"

namespace {

using namespace bv;

template <typename T, size_t N>
const T& pick(const T (&table)[N], uint8_t b) { return table[b % N]; }

const int kIds[] = {kIdVT320, kIdVT320_7, kIdVT220,   kIdVT220_7, kIdVT100, kIdVT52,
                    kIdANSI,  kIdAT386,   kIdSCOANSI, kIdVT420,   kIdLINUX};

// Screen sizes (rows, columns): the usual ones, the smallest, and one at the limits.
const int kSizes[][2] = {{24, 80}, {25, 80}, {24, 132}, {1, 1}, {2, 2}, {3, 5}, {48, 160}, {255, 255}};

// The control sequences after CSI: private marker, intermediate and final as the engine's
// table keys them (REP and a few unknown ones included, as hosts send them).
const char* const kCsiKeys[] = {
    "@",  "A",  "B",  "C",  "D",   "E",   "F",   "G",   "H",   "f",   "I",   "J",   "K",   "L",
    "M",  "P",  "S",  "T",  "X",   "Z",   "`",   "a",   "b",   "c",   ">c",  "=c",  "d",   "e",
    "g",  "i",  "?i", "m",  "<m",  "n",   "?n",  "r",   "s",   "u",   "$u",  "&u",  "$v",  "$w",
    "'w", "$x", "$z", "${", "$p",  "?$p", "\"p", "!p",  "\"q", "$}",  "$~",  "&~",  "?J",  "?K",
    "=C", "=E", "=F", "=G", "=H",  "=I",  "=s",  " q",  "t",   "*x",  "#p",  "'}",  "'~",  "q",
};

// The cursor movements and editing functions alone, so that one at an edge is a short step.
const char* const kMoves[] = {"A", "B", "C", "D", "E", "F", "G", "H", "f", "`", "a", "d", "e",
                              "@", "P", "X", "L", "M", "I", "Z", "S", "T", "b", "K", "J"};

// ANSI modes and DEC private modes (with "?").
const char* const kModes[] = {"2",  "4",  "12", "20", "?1",  "?2",  "?3",  "?5",  "?6",   "?7",   "?8",
                              "?18", "?19", "?25", "?40", "?42", "?45", "?47", "?66", "?67", "?69",
                              "?95", "?1047", "?1048", "?1049", "?2004"};

// Status-line requests: the type (none, indicator, host-writable) or the active display
// (main, status), with the parameter left out, 0, 1 or 2.
std::string statusRequest(uint8_t op) {
  static const char* const kParams[] = {"", "0", "1", "2"};
  return std::string((op & 8) ? "\x9b" : "\x1b[") + kParams[(op >> 1) & 3] + ((op & 1) ? "$}" : "$~");
}

// Characters as UTF-8 (wide, combining, joining, narrow, broken) and in the 8-bit sets.
const char* const kChars[] = {
    "\xe4\xb8\xad",           // a wide ideograph
    "\xf0\x9f\x98\x80",       // a wide emoji, four bytes
    "\xef\xbc\xa1",           // a fullwidth letter
    "\xea\xb0\x80",           // a Hangul syllable (wide)
    "\xcc\x81",               // combining acute
    "e\xcc\x81",              // a letter and its combining mark
    "\xe2\x83\x9d",           // combining enclosing circle
    "\xe2\x80\x8d",           // zero-width joiner
    "\xef\xb8\x8f",           // variation selector
    "\xc3\xa9",               // a narrow accented letter
    "\xe2\x94\x80",           // a box-drawing line
    "\xe4\xb8",               // a wide character cut short
    "\x80",                   // a lone continuation byte
    "\xc0\x80",               // an overlong NUL
    "\xed\xa0\x80",           // a surrogate
    "\xf4\x90\x80\x80",       // beyond U+10FFFF
    "\xa9",                   // an 8-bit graphic
    "W",
};

// Line sizes: double height top and bottom, single width, double width, the alignment test.
const char* const kLineSizes[] = {"\x1b#3", "\x1b#4", "\x1b#5", "\x1b#6", "\x1b#8"};

// Single controls and short escape sequences.
const char* const kControls[] = {
    "\b", "\t", "\n", "\v", "\f", "\r", "\x0e", "\x0f", "\x18", "\x1a", "\x05", "\x07", "\x7f",
    "\x1b" "D", "\x1b" "E", "\x1b" "M", "\x1b" "7", "\x1b" "8", "\x1b" "H", "\x1b" "c", "\x1b=", "\x1b>",
    "\x84", "\x85", "\x88", "\x8d", "\x8e", "\x8f", "\x1b" "N", "\x1b" "O", "\x1b" "Z", "\x1b" "R",
};

// Designations, locking shifts and the strings: device control (keys, requests), operating
// system commands, SCO key definitions, the printer controller.
const char* const kStrings[] = {
    "\x1b(0", "\x1b(B", "\x1b)A", "\x1b*<", "\x1b+%5", "\x1b(%6", "\x1b-A", "\x1b.A", "\x1bn", "\x1bo",
    "\x1b~",  "\x1b}",  "\x1b|",  "\x1b F", "\x1b G",  "\x1b<",   "\x1bY",  "\x1bP0;1|17/4142;18/43\x1b\\",
    "\x1bP$qm\x1b\\", "\x1bP$q\"p\x1b\\", "\2201$r0;1m\234", "\x1b]0;title\x07", "\x1b]2;t\x1b\\",
    "\x1bQ0'ab^c'", "\x1b[5i", "\x1b[4i", "\x1b[?5i", "\x1b[?4i", "\x1b\\", "\x9c", "\x1bP", "\x1b]",
};

// A number for a parameter: none, small ones, the screen's edges and one past them, the
// usual sizes, large and overflowing ones.
std::string param(const te& t, uint8_t b) {
  switch (b % 20) {
    case 0: return "";
    case 1: return "0";
    case 2: return "1";
    case 3: return "2";
    case 4: return std::to_string(t.rows);
    case 5: return std::to_string(t.cols);
    case 6: return std::to_string(t.rows + 1);
    case 7: return std::to_string(t.cols + 1);
    case 8: return std::to_string(t.rows - 1);
    case 9: return std::to_string(t.cols - 1);
    case 10: return "24";
    case 11: return "25";
    case 12: return "26";
    case 13: return "80";
    case 14: return "81";
    case 15: return "132";
    case 16: return "999";
    case 17: return "65535";
    case 18: return "4294967297";
    default: return std::to_string(b);
  }
}

// CSI, count parameters from the input, then the key (marker first when it has one).
std::string csi(const te& t, fuzz::Reader& in, const char* key, int count, bool eightBit = false) {
  std::string s = eightBit ? "\x9b" : "\x1b[";
  const char* rest = key;
  if (*key == '?' || *key == '=' || *key == '>' || *key == '<') s += *key, ++rest;
  for (int i = 0; i < count; ++i) {
    if (i) s += ';';
    s += param(t, in.byte());
  }
  return s + rest;
}

// A usual size, the smallest, one at the limits, or any size up to 61 rows and 140 columns.
void resize(te* t, uint8_t b) {
  if (b < 0x80) {
    const int* size = pick(kSizes, b);
    vsetsize(t, size[0], size[1], 1);
  } else {
    vsetsize(t, 1 + b % 61, 1 + (b * 7) % 140, 1);
  }
}

void send(te* t, const std::string& bytes) {
  for (unsigned char c : bytes) ttyout(t, c);
}

const uint16_t* unicodeTable() {
  static uint16_t* table = static_cast<uint16_t*>(TCSLoadTbl(kTblUnicode, BV_BUNDLE_DIR "/codepage.dat", "Unicode2TCS"));
  return table;
}

void check(te* t) {
  if (t->row < 0 || t->row >= t->bufrows || t->col < 0 || t->col >= t->bufcols) abort();
  if (t->rows < 1 || t->rows + t->statline > t->bufrows) abort();
  if (t->parmp < 0 || t->parmp > static_cast<int>(sizeof(t->params))) abort();
  if (t->regionset && (t->top < 0 || t->bottom >= t->bufrows || t->top > t->bottom)) abort();
  if (t->gl < 0 || t->gl > 5 || t->escstate < 0 || t->escstate > 23) abort();
  for (int r = 0; r < t->bufrows; ++r)
    if (!t->rowptr[r]) abort();
}

// The operand bytes each kind of step (op >> 4) reads after its op; a raw run reads a
// length and that many bytes.
size_t operandBytes(uint8_t op) {
  switch (op >> 4) {
    case 3: return 2 + (op & 1);                // key, one or two parameters
    case 4:
    case 5: return 1 + (op & 7);                // key, parameters
    case 6: return 1 + (op & 1);                // one or two modes
    case 8: case 11: case 13: case 15: return 1;
    case 10: return (op >> 2) & 3;              // margins
    case 12: return 1 + ((op & 3) == 1 ? 2 : (op & 3) == 2 ? 0 : 1);  // where to, the character
    case 14: return (op & 1) ? 0 : 1;
    default: return 0;                          // status requests, line sizes
  }
}

size_t stepLength(const uint8_t* s, size_t left) {
  size_t n = s[0] < 0x30 ? 2 + (left > 1 ? s[1] % 200 : 0) : 1 + operandBytes(s[0]);
  return std::min(n, left);
}

constexpr size_t kHeader = 3;  // variant and pages, UTF-8 and character set, screen size

// One step of the program; op chose it. True when it was a piece that cannot make the
// status line the active display.
bool step(te* t, uint8_t op, fuzz::Reader& in) {
  switch (op >> 4) {
    case 0:
    case 1:
    case 2: {
      // A run of raw host bytes, byte by byte or as one read (then with drawing on or off,
      // as the receive loop switches it).
      std::string run = in.text();
      if (run.empty()) run = static_cast<char>(op);
      if (op & 1) {
        t->vidon = (op & 2) ? 0 : 1;
        ttyoutbuf(t, reinterpret_cast<const uint8_t*>(run.data()), static_cast<int>(run.size()));
        if (!t->vidon) {
          // The next tick: drawing on and the screen repainted.
          t->vidon = 1;
          vredraw(t);
          vidsync(t);
        }
      } else {
        send(t, run);
      }
      return false;
    }
    case 3:  // a movement or an edit with one or two edge parameters
      send(t, csi(*t, in, pick(kMoves, in.byte()), 1 + (op & 1), op & 2));
      return true;
    case 4:
    case 5:  // any control sequence with up to seven parameters
      send(t, csi(*t, in, pick(kCsiKeys, in.byte()), op & 7, op & 8));
      return false;
    case 6: {  // modes set or reset, one or two at a time
      std::string s = std::string("\x1b[") + pick(kModes, in.byte());
      if (op & 1) {
        const char* second = pick(kModes, in.byte());
        s += ';';
        s += second[0] == '?' ? second + 1 : second;
      }
      send(t, s + ((op & 2) ? 'h' : 'l'));
      return true;
    }
    case 7:
      send(t, statusRequest(op));
      return false;
    case 8: {  // characters, once or a few times
      const char* c = pick(kChars, in.byte());
      for (int i = 0; i <= (op & 3); ++i) send(t, c);
      return true;
    }
    case 9:
      send(t, pick(kLineSizes, op & 0x0F));
      return true;
    case 10:  // margins, top and bottom or left and right (with the mode that allows them)
      if (op & 1) send(t, "\x1b[?69h");
      send(t, csi(*t, in, (op & 2) ? "s" : "r", (op >> 2) & 3));
      return true;
    case 11:
      send(t, pick(kControls, in.byte()));
      return true;
    case 12: {  // the cursor sent to an edge (the last column, the corner, text up to the
                // last column, far forward), then characters written there
      switch (op & 3) {
        case 0: send(t, csi(*t, in, "G", 1)); break;
        case 1: send(t, csi(*t, in, "H", 2)); break;
        case 2:
          for (int i = t->col; i < t->cols - 1; ++i) ttyout(t, 'a' + i % 26);
          break;
        default: send(t, csi(*t, in, "C", 1)); break;
      }
      const char* c = pick(kChars, in.byte());
      for (int i = 0; i <= ((op >> 2) & 3); ++i) send(t, c);
      return true;
    }
    case 13:
      send(t, pick(kStrings, in.byte()));
      return false;
    case 14:  // the window resized, or the 80/132 switch
      if (op & 1) set132col(t, (op >> 1) & 1);
      else resize(t, in.byte());
      return true;
    default: {  // a key
      uint8_t k = in.byte();
      (void)TEemkey(t, 256 + k);
      (void)VTxxxNRCFromTCS(t, 0x200 + k);
      return false;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  fuzz::Reader in(data, size);
  te t;
  TEInit(&t, nullptr);
  sbrelease(&t);
  sbinit(&t, 32);
  t.sblinesset = 32;
  VidInit(&t, nullptr);
  uint8_t variant = in.byte();
  t.emulation_id = pick(kIds, variant & 0x7F);
  // The six pages a session has, or one: building them is most of the setting up.
  if (!(variant & 0x80)) t.npages = 1;
  uint8_t setup = in.byte();
  t.charset = (setup >> 2) % 14;
  if (setup & 3) {  // UTF-8 on, as most hosts have it, three times in four
    t.unitcs = const_cast<uint16_t*>(unicodeTable());
    t.mbmode = 1;
  }
  if (!TeNew(&t)) abort();
  resize(&t, in.byte());
  fuzz::runProgramTwice(&t, data, size, kHeader, stepLength, step, check);
  t.unitcs = nullptr;  // shared by all runs
  return 0;
}

BV_FUZZ_STEP_MUTATOR(kHeader, stepLength)
