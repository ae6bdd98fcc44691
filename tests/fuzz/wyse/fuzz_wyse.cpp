// Host bytes through one parser of the Wyse family, PC-TERM or the IBM 3101/3151 (the
// variants of BV_FUZZ_IDS), as a program of steps: raw host bytes, an escape command,
// the cursor addressed at the screen's edges (the last row and column, one past them, the
// status row, the largest code) in the family's own address forms, the status line and
// function-key labels filled to their last column and past it, characters written at an
// edge, key presses, block sends, resets and resizes. The mutations work on whole steps
// too (step_mutator.h). After every step the cursor and the row pointers must be inside
// the buffer and the parser state one of its own, and only a step that can open the
// status line (or a label) may take the cursor onto it (the sanitizers catch the rest).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../common/fuzz_reader.h"
#include "../common/step_mutator.h"
#include "../common/te_program.h"
#include "lib/te/te/apphooks.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/screen.h"
#include "lib/te/te/scrollback.h"
#include "lib/te/vid/vid.h"

namespace {

using namespace bv;

constexpr int kIds[] = {BV_FUZZ_IDS};
constexpr size_t kIdCount = sizeof kIds / sizeof kIds[0];

template <typename T, size_t N>
const T& pick(const T (&table)[N], uint8_t b) { return table[b % N]; }

size_t g_sent = 0;
int countByte(te*, int) { return ++g_sent, 1; }
int countBytes(te*, const char*, int n) { return g_sent += static_cast<size_t>(n), n; }

enum class Family { kWyse, kPcTerm, kIbm };

Family familyOf(int id) {
  if (id == kIdPCTERM) return Family::kPcTerm;
  if (id == kIdIBM3101 || id == kIdIBM3151 || id == kIdIBM3151_25) return Family::kIbm;
  return Family::kWyse;
}

// The sequences that open the status line or a function-key label, and what ends their
// text: ESC f and ESC F (the status and message lines), ESC z (labels, ended by DEL), ESC
// A (a line's attribute); PC-TERM's ESC ] and ESC f, and ESC e (clearing row 25); the
// IBM 3151's ESC = (the status line on and off).
struct Opener {
  const char* open;
  const char* end;
};
const Opener kWyseStatus[] = {{"\x1b" "f", "\r"}, {"\x1b" "F", "\r"}, {"\x1bz0", "\x7f"}, {"\x1bz@", "\x7f"},
                              {"\x1bzP", "\x7f"}, {"\x1bz(", "\r"},   {"\x1bz)", "\r"},   {"\x1b" "A11", ""}};
const Opener kPcTermStatus[] = {{"\x1b]", "\r"}, {"\x1b" "f", "\r"}, {"\x1b" "e", ""}};
const Opener kIbmStatus[] = {{"\x1b=", ""}, {"\x1b=", "\x1b="}, {"\x1b!", ""}};

// A row or column number: small ones, the screen's edges and one past them, the status
// row, the usual sizes, and the largest the address forms can carry.
int edge(const te& t, uint8_t b) {
  const int values[] = {0, 1, t.rows - 1, t.rows, t.rows + 1, t.cols - 1, t.cols, t.cols + 1,
                        23, 24, 25, 79, 80, 131, 132, 95, 223, 255, b};
  return pick(values, b);
}

// The cursor addressed at (row, col), 0-based, in one of the family's forms: the one-byte
// codes (offset by a space), the Wyse long form with decimal numbers, the page form.
std::string address(Family family, uint8_t form, int row, int col) {
  auto code = [](int v) { return static_cast<char>((v + 32) & 0xFF); };
  switch (family) {
    case Family::kIbm:
      return std::string("\x1b") + ((form & 1) ? "Y" : "X") + code(row) + code(col);
    case Family::kPcTerm:
      if (form & 1) return std::string("\x1b-") + code(form >> 1 & 3) + code(row) + code(col);
      return std::string("\x1b=") + code(row) + code(col);
    default:
      switch (form & 3) {
        case 0: return std::string("\x1b=") + code(row) + code(col);
        case 1: return "\x1b" "a" + std::to_string(row + 1) + "R" + std::to_string(col + 1) + "C";
        case 2: return std::string("\x1b-") + code(form >> 2 & 3) + code(row) + code(col);
        default: return std::string("\x1b") + "Y" + code(row) + code(col);
      }
  }
}

// Characters to write at an edge: a letter, the families' graphics and 8-bit codes, and
// the controls that move the cursor.
const char kEdgeChars[] = {'W', '\x7f', '\xa0', '\xff', '\xe9', '\b', '\t', '\n', '\r', '\x0b', '\x0c', '\x1b'};

void send(te* t, const std::string& bytes) {
  for (unsigned char c : bytes) ttyout(t, c);
}

void check(te* t) {
  if (t->row < 0 || t->row >= t->bufrows || t->col < 0 || t->col >= t->bufcols) abort();
  if (t->rows < 1 || t->rows > t->bufrows) abort();
  for (int r = 0; r < t->bufrows; ++r)
    if (!t->rowptr[r]) abort();
  if (t->escstate < 0 || t->escstate > 64) abort();
  if (t->parmp < 0 || t->parmp >= static_cast<int>(sizeof t->params)) abort();
}

// The operand bytes each kind of step (op >> 4) reads after its op; a raw run reads a
// length and that many bytes.
size_t operandBytes(uint8_t op) {
  switch (op >> 4) {
    case 3: case 9: case 10: case 12: return 1;
    case 4: return 2;                 // row, column
    case 5: return 1;                 // which opener
    case 6: return 1;                 // the character
    case 7: return 3;                 // row, column, character
    case 8: return 2;                 // a key code
    default: return 0;
  }
}

size_t stepLength(const uint8_t* s, size_t left) {
  size_t n = s[0] < 0x30 || s[0] >= 0xD0 ? 2 + (left > 1 ? s[1] % 200 : 0) : 1 + operandBytes(s[0]);
  return n < left ? n : left;
}

constexpr size_t kHeader = 1;  // the variant

// One step of the program; op chose it. True when it was a piece that cannot open the
// status line or a label (raw bytes, escape commands and keys can).
bool step(te* t, uint8_t op, fuzz::Reader& in) {
  Family family = familyOf(t->emulation_id);
  switch (op >> 4) {
    case 3:  // an escape command
      send(t, std::string("\x1b") + static_cast<char>(0x20 + in.byte() % 95));
      return false;
    case 4: {  // the cursor addressed at an edge
      int row = edge(*t, in.byte());
      send(t, address(family, op, row, edge(*t, in.byte())));
      return true;
    }
    case 5: {  // the status line or a label, its text one short of, at or past the last column
      const Opener& o = family == Family::kIbm      ? pick(kIbmStatus, in.byte())
                        : family == Family::kPcTerm ? pick(kPcTermStatus, in.byte())
                                                    : pick(kWyseStatus, in.byte());
      send(t, o.open);
      for (int i = 0; i < t->cols - 2 + (op & 3) && i < 300; ++i) ttyout(t, 'a' + i % 26);
      send(t, o.end);
      return false;
    }
    case 6: {  // text up to the last column, then characters there
      for (int i = t->col; i < t->cols - 1 && i < 300; ++i) ttyout(t, 'a' + i % 26);
      char c = pick(kEdgeChars, in.byte());
      for (int i = 0; i <= (op & 3); ++i) ttyout(t, static_cast<unsigned char>(c));
      return true;
    }
    case 7: {  // the cursor addressed at an edge and a character written there
      int row = edge(*t, in.byte());
      send(t, address(family, op, row, edge(*t, in.byte())));
      ttyout(t, static_cast<unsigned char>(pick(kEdgeChars, in.byte())));
      return true;
    }
    case 8: {  // a key code
      int hi = in.byte();
      int key = ((hi << 8) | in.byte()) % 1200;
      const char* s = TEemkey(t, key);
      if (s && strlen(s) > 255) abort();
      fnkey(t, key);
      return false;
    }
    case 9: {  // the block-send entry: a send type, a character or a key
      int code = in.byte();
      t->proc->emblk(t, (op & 1) ? 300 + code : code);
      return false;
    }
    case 10:  // a key code given to the output
      TEemout(t, 256 + in.byte());
      return false;
    case 11:  // a reset
      EmReset(t, t->emulation_id);
      return true;
    case 12: {  // the window resized
      static const int kSizes[][2] = {{24, 80}, {25, 80}, {24, 132}, {25, 132}, {1, 1}, {2, 3}, {42, 80}};
      const int* size = pick(kSizes, in.byte());
      vsetsize(t, size[0], size[1], 1);
      return true;
    }
    default:  // a run of raw host bytes
      send(t, in.text());
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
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
  t.emulation_id = kIds[data[0] % kIdCount];
  if (!TeNew(&t)) abort();
  fuzz::runProgramTwice(&t, data, size, kHeader, stepLength, step, check);
  return 0;
}

BV_FUZZ_STEP_MUTATOR(kHeader, stepLength)
