// The IBM 3101 and 3151 ASCII display stations (the 3151 with 24 or 25 lines).
//
// Besides character mode the 3151 keeps a formatted screen: field attributes start
// protected or unprotected fields, a write position (the buffer address) separate from
// the display cursor, a message marker, and sends of the line or screen to the host.
// Its sequences are ESC and one letter with a fixed number of bytes after it, not the
// ECMA-48 grammar of the ANSI/VT parser; it keeps its state in the same record fields.
#include <cstring>

#include "lib/te/em/protected_cells.h"
#include "lib/te/em/variant_table.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/printer.h"
#include "lib/te/te/screen.h"
#include "lib/te/vid/vid.h"

namespace bv {
namespace {

using cells::clampCursor;
using cells::lastRow;
using cells::moveTo;
using cells::screenCols;

constexpr uint32_t k3101 = 1, k3151 = 2, k315125 = 4;
constexpr uint32_t kIs3151 = k3151 | k315125;
constexpr uint32_t kFieldAttr = kCellEmbedded;      // the position where a field starts
constexpr uint32_t kUseField = 0x40000;             // sgrattr: characters take their field's attributes
constexpr uint32_t kShown = kCellInvisible | kCellClassMask | kCellColorMask;

const variants::Variant emlist[] = {{"ibm3101", "ibm3101", k3101, 0xA},
                        {"ibm3151", "ibm3151", k3151, 0xA},
                        {"ibm3151-25", "ibm3151-25", k315125, 0x9}};

enum : int32_t {
  kGround = 0,
  kEsc = 1,
  kDle = 2,
  kTransparent = 3,
  kTransparentDle = 4,
  kBang = 11,
  kAddress = 12,
  kAttribute = 13,
  kCharset = 14,
  kSpace = 15,
  kConfig = 18,
};

bool is(const te* t, uint32_t bits) { return (t->variant & bits) != 0; }
bool formatted(const te* t) { return t->protect || t->fieldmode; }
tecell& at(te* t, int r, int c) { return t->rowptr[r][c]; }
int cellsOnScreen(const te* t) { return (lastRow(t) + 1) * screenCols(t); }
tecell& atIndex(te* t, int i) {
  int cols = screenCols(t);
  return at(t, i / cols, i % cols);
}
int cursorIndex(const te* t) { return t->row * screenCols(t) + t->col; }

// ---------------------------------------------------------------------------
// Glyphs

uint16_t IbmGetCharSet(te* t, uint16_t ch) { return static_cast<uint16_t>((ch & 0xFF) + 256 * (t->gl ? 1 : 0)); }

uint16_t IbmGetTCSChar(te* t, uint16_t glyph) {
  if (glyph & kCellTranslated) return glyph & 0xFFF & ~kCellTranslated;
  int c = glyph & 0xFF;
  int set = (glyph >> 8) & 7;
  if (is(t, k3101)) c &= 0x7F;
  if (set == 0 || is(t, k3101)) return t->incp ? t->incp[c] : static_cast<uint16_t>(c + 512);
  static const uint8_t kLines[21] = {0xD9, 0xBF, 0xDA, 0xC0, 0xC5, 0xFE, 0xFE, 0xC4, 0x16, 0x16, 0xC3,
                                     0xB4, 0xC1, 0xC2, 0xB3, 0x20, 0xBF, 0xD9, 0xC0, 0xDA, 0xFE};
  int b = c & 0x7F;
  if (b >= 0x6A && b <= 0x7E) return static_cast<uint16_t>(0x200 + kLines[b - 0x6A]);
  if (b >= 0x60 && b <= 0x69) return static_cast<uint16_t>(0x200 + '0' + b - 0x60);
  if (b >= 0x3C && b <= 0x3F) {
    static const uint8_t kTriangles[4] = {0x10, 0x11, 0x1E, 0x1F};
    return static_cast<uint16_t>(0x200 + kTriangles[b - 0x3C]);
  }
  if (b >= '0' && b <= '9') return static_cast<uint16_t>(0x200 + b);
  return 0x220;
}

// ---------------------------------------------------------------------------
// Buffer address and cursor moves

void endBufferMode(te* t) {
  if (!t->escarg) return;
  t->escarg = 0;
  t->row = t->disprow;
  t->col = t->dispcol;
  clampCursor(t);
  t->finalstate = 1;  // the cursor stays where the operation leaves it
}

void curmove(te* t, int dir) {
  endBufferMode(t);
  clampCursor(t);
  int last = lastRow(t), cols = screenCols(t);
  int r = t->row, c = t->col;
  if (onStatusLine(t)) {
    // Only the column moves, and only inside the status line.
    if (dir == 'C') c = std::min(c + 1, cols - 1);
    if (dir == 'D') c = std::max(c - 1, 0);
    if (dir == 'H') c = 0;
    return moveTo(t, r, c);
  }
  switch (dir) {
    case 'A': r = r == 0 ? last : r - 1; break;
    case 'B': r = r >= last ? 0 : r + 1; break;
    case 'C':
      if (++c >= cols) c = 0, r = r >= last ? 0 : r + 1;
      break;
    case 'D':
      if (--c < 0) c = cols - 1, r = r == 0 ? last : r - 1;
      break;
    case 'H': r = c = 0; break;
    default: break;
  }
  moveTo(t, r, c);
}

// Field moves: 1 stay on an unprotected cell, else the next one; 3 the start of the next
// unprotected field; 0 the start of the previous unprotected field. No stop: stay.
void protmove(te* t, int mode) {
  clampCursor(t);
  int n = cellsOnScreen(t);
  int i = cursorIndex(t);
  auto prot = [&](int k) { return (atIndex(t, ((k % n) + n) % n) & kCellProtected) != 0; };
  if (mode == 1) {
    cells::findProtection(t, 1, false);
    return;
  }
  if (mode == 3) {
    int k = 0;
    while (k < n && !prot(i + k)) ++k;  // the rest of the current field
    while (k < n && prot(i + k)) ++k;   // the protected cells after it
    if (k >= n) return;
    int j = (i + k) % n;
    return cells::moveTo(t, j / screenCols(t), j % screenCols(t));
  }
  // Backwards: over the start of this field and the protected run before it, then to
  // the first cell of that field.
  int k = 1;
  while (k < n && !prot(i - k)) ++k;  // inside the current field
  while (k < n && prot(i - k)) ++k;   // the protected run before it
  if (k >= n) return;
  while (k < n && !prot(i - k - 1)) ++k;
  int j = (((i - k) % n) + n) % n;
  cells::moveTo(t, j / screenCols(t), j % screenCols(t));
}

void dotabs(te* t, bool forward) {
  clampCursor(t);
  int cols = screenCols(t);
  int c = t->col;
  for (int step = 1; step <= cols; ++step) {
    int raw = forward ? c + step : c - step;
    int col = ((raw % cols) + cols) % cols;
    if (!t->tabs[col] || col == c) continue;
    bool wrapped = raw < 0 || raw >= cols;
    if (!wrapped) return moveTo(t, t->row, col);
    if (t->autowrap) {
      if (forward) {
        moveTo(t, t->row, 0);
        newline(t);
      } else if (t->row == 0) {
        viline(t, 0);
      } else {
        moveTo(t, t->row - 1, 0);
      }
      return moveTo(t, t->row, col);
    }
    return moveTo(t, t->row, c == cols - 1 ? 0 : cols - 1);
  }
  if (t->autowrap) return moveTo(t, 0, 0);
  if (forward) return moveTo(t, t->row, c == cols - 1 ? 0 : cols - 1);
  moveTo(t, t->row, c == 0 ? cols - 1 : 0);
}

// ---------------------------------------------------------------------------
// Attributes and characters

uint32_t attrBits3151(int a) {
  uint32_t attr = 0;
  if (a & 1) attr |= kCellReverse;
  if (a & 2) attr |= kCellUnderline;
  if (a & 4) attr |= kCellBlink;
  if (a & 8) attr |= kCellBold;
  if (a & 16) attr |= kCellInvisible;
  return attr;
}

uint32_t attrBits3101(int a) {
  static const uint32_t kSel[4] = {0, kCellReverse, kCellBlink, kCellInvisible};
  return kSel[(a >> 2) & 3];
}

uint32_t combine(uint32_t cellAttrs, uint32_t attr, int op) {
  if (op == 'a') return cellAttrs | attr;
  if (op == 'b') return cellAttrs & attr;
  return attr;
}

// From the cell after (row, col), every cell up to the next field attribute (wrapping
// over the screen) takes the attributes and protection; the span is redrawn.
void updateattr(te* t, int row, int col, uint32_t attrs, bool prot) {
  int n = cellsOnScreen(t);
  int start = row * screenCols(t) + col;
  for (int k = 1; k < n; ++k) {
    tecell& c = atIndex(t, (start + k) % n);
    if (c & kFieldAttr) break;
    c = (c & kCellLowMask) | (attrs & kShown) | (prot ? kCellProtected : 0);
  }
  _vredraw(t, 0, 0, lastRow(t) + 1, screenCols(t), 0);
  cgoto(t);
}

void advance(te* t) {
  if (t->col + 1 < screenCols(t)) {
    ++t->col;
    cgoto(t);
  } else if (t->autowrap) {
    dowrap(t, 0);
  } else {
    cgoto(t);
  }
}

void ibmoutp(te* t, int ch) {
  clampCursor(t);
  if (t->protect && (at(t, t->row, t->col) & kCellProtected)) {
    protmove(t, 1);
    if (at(t, t->row, t->col) & kCellProtected) {
      vbell(t);
      return;
    }
  }
  uint16_t glyph = t->outmap ? t->outmap(t, static_cast<uint16_t>(ch)) : static_cast<uint16_t>(ch & 0xFF);
  int r = t->row, c = t->col;
  tecell old = at(t, r, c);
  if (old & kFieldAttr) {
    // The field attribute goes: the position takes the attributes before it.
    tecell before = c > 0 ? at(t, r, c - 1) : (r > 0 ? at(t, r - 1, screenCols(t) - 1) : EmGetDefaultAttr(t));
    old = (before & (kShown | kCellProtected)) | kCellBlank;
    at(t, r, c) = old;
    updateattr(t, r, c, before & kShown, (before & kCellProtected) != 0);
    bool any = false;
    for (int i = 0; i < cellsOnScreen(t) && !any; ++i) any = (atIndex(t, i) & kFieldAttr) != 0;
    if (!any) t->fieldmode = 0;
  }
  uint32_t attrs = (t->sgrattr & kUseField) ? (old & kShown) : (t->sgrattr & kShown);
  if (!(attrs & kCellColorMask)) attrs |= EmGetDefaultAttr(t) & kCellColorMask;
  EmPutCursorCell(t, (old & kCellProtected) | attrs | glyph);
  advance(t);
}

// ESC 3 and ESC 4 once their bytes are in.
void charattr(te* t, bool field, uint32_t attr, bool prot, int op) {
  clampCursor(t);
  int r = t->row, c = t->col;
  tecell cell = at(t, r, c);
  uint32_t attrs = combine(cell & (kCellInvisible | kCellClassMask), attr, op);
  attrs |= (cell & kCellColorMask) ? (cell & kCellColorMask) : (EmGetDefaultAttr(t) & kCellColorMask);
  if (!field) {
    t->sgrattr = attrs;
    EmPutCursorCell(t, (cell & (kCellLowMask | kCellProtected | kFieldAttr)) | attrs);
    cgoto(t);
    return;
  }
  t->sgrattr = kUseField;
  t->fieldmode = 1;
  t->wraptop = 1;
  at(t, r, c) = kFieldAttr | kCellProtected | kCellBlank | attrs;
  if (c + 1 < screenCols(t)) ++t->col;
  updateattr(t, r, c, attrs, prot);
  moveTo(t, t->row, t->col);
}

// Attribute bytes: returns true when the sequence is complete.
bool attributeByte(te* t, int b) {
  bool field = t->seqcmd == '3';
  int i = t->seqcount++;
  if (i < 4) t->seqbytes[i] = b;
  if (is(t, k3101)) {
    charattr(t, true, attrBits3101(b), (b & 2) != 0, 0);
    return true;
  }
  int a = t->seqbytes[0];
  if (i == 0) {
    if (b & 0x40 || !(b & 0x20)) {
      charattr(t, field, attrBits3151(b), false, 0);
      return true;
    }
    return false;
  }
  if (!field) {
    charattr(t, false, attrBits3151(a), false, b);
    return true;
  }
  if (i == 1) return false;
  charattr(t, true, attrBits3151(a), (t->seqbytes[1] & 2) != 0, b);
  return true;
}

// ---------------------------------------------------------------------------
// Formatted erase and edit

// Formatted erase (mode 4 the line, 2 to the end of the screen, 1 the screen from home):
// a run of unprotected cells that a protected cell ends is overwritten with the fill
// character through the character path; a run that reaches the row end is blanked in
// the attributes of its first cell, so the field keeps its look for what is typed next.
void ibmclear(te* t, int mode) {
  clampCursor(t);
  int r0 = mode == 1 ? 0 : t->row, c0 = mode == 1 ? 0 : t->col;
  int lastR = mode == 4 ? r0 : lastRow(t);
  int cols = screenCols(t);
  int fill = (t->wyfill & 0xFF) ? static_cast<int>(t->wyfill & 0xFF) : ' ';
  for (int r = r0; r <= lastR; ++r) {
    int c = r == r0 ? c0 : 0;
    while (c < cols) {
      tecell cell = at(t, r, c);
      if (cell & kCellProtected) {
        if (mode == 4 && (cell & kFieldAttr)) {
          r = lastR + 1;
          break;
        }
        ++c;
        continue;
      }
      int end = c;
      while (end < cols && !(at(t, r, end) & kCellProtected)) ++end;
      if (end < cols) {
        moveTo(t, r, c);
        for (int k = c; k < end; ++k) ibmoutp(t, fill);
      } else {
        tecell blank = (at(t, r, c) & ~kCellLowMask) | kCellBlank;
        for (int k = c; k < end; ++k) at(t, r, k) = blank;
        _vredraw(t, r, c, r + 1, end, 0);
      }
      c = end;
    }
  }
  moveTo(t, r0, c0);
}

// The column of a row's first field attribute; -1 when it has none.
int firstFieldAttr(te* t, int r) {
  for (int c = 0; c < screenCols(t); ++c)
    if (at(t, r, c) & kFieldAttr) return c;
  return -1;
}

// Every field attribute gives its attributes and its field's protection to the cells up
// to the next one again; the screen is redrawn once.
void spreadFields(te* t) {
  int n = cellsOnScreen(t);
  for (int i = 0; i < n; ++i) {
    tecell fa = atIndex(t, i);
    if (!(fa & kFieldAttr)) continue;
    tecell first = atIndex(t, (i + 1) % n);
    bool prot = !(first & kFieldAttr) && (first & kCellProtected);
    for (int k = 1; k < n; ++k) {
      tecell& c = atIndex(t, (i + k) % n);
      if (c & kFieldAttr) break;
      c = (c & kCellLowMask) | (fa & kShown) | (prot ? kCellProtected : 0);
    }
  }
  _vredraw(t, 0, 0, lastRow(t) + 1, screenCols(t), 0);
}

// Formatted line delete (2) and insert (8): the rows between the cursor row and the
// first following row that holds a field attribute (wrapping at the bottom) move up or
// down one row; of that row only the cells left of its field attribute take part, so
// the fields themselves stay where they are.
void editLines(te* t, int mode) {
  int r = t->row, rows = lastRow(t) + 1, cols = screenCols(t);
  auto down = [&](int k) { return (r + k) % rows; };
  int f = 1;  // distance of the first following row with a field attribute
  while (f < rows && firstFieldAttr(t, down(f)) < 0) ++f;
  int fa = f < rows ? firstFieldAttr(t, down(f)) : 0;
  tecell blank = (at(t, r, 0) & ~kCellLowMask & ~kCellProtected & ~kFieldAttr) | kCellBlank;
  auto copyCells = [&](int to, int from, int count) {
    for (int c = 0; c < count; ++c) at(t, to, c) = at(t, from, c);
  };
  auto blankCells = [&](int row, int from, int to) {
    for (int c = from; c < to; ++c) at(t, row, c) = blank;
  };
  if (mode == 2) {
    for (int k = 1; k < f; ++k) copyCells(down(k - 1), down(k), cols);
    if (f < rows) {
      copyCells(down(f - 1), down(f), fa);
      blankCells(down(f - 1), fa, cols);
      blankCells(down(f), 0, fa);
    } else {
      blankCells(down(f - 1), 0, cols);
    }
  } else {
    if (f < rows) copyCells(down(f), down(f - 1), fa);
    for (int k = f - 1; k > 0; --k) copyCells(down(k), down(k - 1), cols);
    blankCells(r, 0, cols);
  }
  spreadFields(t);
  moveTo(t, r, 0);
}

void ibmedit(te* t, int mode) {
  clampCursor(t);
  int r = t->row, cols = screenCols(t);
  if (mode == 2 || mode == 8) {
    for (int c = 0; c < cols; ++c)
      if (at(t, r, c) & kCellProtected) return vbell(t);
    return editLines(t, mode);
  }
  if (at(t, r, t->col) & kCellProtected) return vbell(t);
  int end = t->col;
  while (end < cols && !(at(t, r, end) & kFieldAttr)) ++end;
  tecell blank = (at(t, r, t->col) & ~kCellLowMask) | kCellBlank;
  tecell* cells = t->rowptr[r];
  if (mode == 1) {
    for (int c = t->col; c + 1 < end; ++c) cells[c] = cells[c + 1];
    cells[end - 1] = blank;
  } else {
    for (int c = end - 1; c > t->col; --c) cells[c] = cells[c - 1];
    cells[t->col] = blank;
  }
  _vredraw(t, r, t->col, r + 1, end, 0);
  cgoto(t);
}

void clearAll(te* t) {
  memset(t->tabs, 0, sizeof t->tabs);
  t->markrow = t->markcol = 99;
  int protect = t->protect;
  t->protect = 0;
  vclear(t);
  t->protect = protect;
  if (!t->blockmode) {
    t->wraptop = 0;
    t->fieldmode = 0;
  }
  t->sgrattr = 0;
  moveTo(t, 0, 0);
}

// ---------------------------------------------------------------------------
// Reports and sends

void send(te* t, int b) { dcomout(t, b & 0xFF); }
void sendterm(te* t) { send(t, t->sendterm); }

void report(te* t) {
  clampCursor(t);
  if (is(t, kIs3151) && t->mode132) {
    send(t, 27), send(t, 'y'), send(t, ' ');
    send(t, t->row + 32), send(t, t->col / 32 + 32), send(t, t->col % 32 + 32);
  } else {
    send(t, 27), send(t, 'Y'), send(t, t->row + 32), send(t, t->col + 32);
  }
  sendterm(t);
}

int statusByte(te* t) {
  int b = t->blockmode ? 0x28 : 0x48;
  if (t->halfdup) b += 0x10;
  if (t->sendterm == 19) b += 3;
  if (t->sendterm == 13) b += 1;
  if (t->sendterm == 4) b += 2;
  return b;
}

void read3101(te* t, int which) {
  int s = statusByte(t);
  send(t, 27);
  if (which == '7') {
    send(t, '7'), send(t, s), send(t, t->wraptop ? '+' : '*');
  } else {
    send(t, '6'), send(t, 0x80), send(t, s & 0xF0);
  }
  sendterm(t);
}

// The attribute sequence of a field start: ESC 3, 0x20 + the attribute bits, 0x40.
void sendattr(te* t, tecell cell) {
  int a = 0x20;
  if (cell & kCellReverse) a += 1;
  if (cell & kCellUnderline) a += 2;
  if (cell & kCellBlink) a += 4;
  if (cell & kCellBold) a += 8;
  if (cell & kCellInvisible) a += 16;
  send(t, 27), send(t, '3'), send(t, a), send(t, 0x40);
}

void sendLE(te* t) {
  if (t->sendterm == 13) {
    send(t, 0x1E);
  } else {
    send(t, 13);
    if (!t->crlf) send(t, 10);
  }
}

void ibmsend(te* t, int mode) {
  if (is(t, k3101) && !t->blockmode) return;
  endBufferMode(t);
  clampCursor(t);
  int cols = screenCols(t);
  if (mode == 4) {
    int r = t->row;
    bool any = false;
    for (int c = 0; c < cols; ++c) any = any || (at(t, r, c) & 0xFF) != ' ';
    if (!any) return;
    if (!t->fieldmode) {
      for (int c = 0; c < cols; ++c)
        send(t, r == t->markrow && c == t->markcol ? ' ' : static_cast<int>(at(t, r, c) & 0xFF));
      return;
    }
    for (int c = 0; c < cols; ++c) {
      tecell cell = at(t, r, c);
      if (cell & kFieldAttr) continue;
      if (cell & kCellProtected) continue;
      bool start = c == 0 || (at(t, r, c - 1) & (kCellProtected | kFieldAttr));
      if (start) sendattr(t, cell);
      send(t, static_cast<int>(cell & 0xFF));
    }
    sendterm(t);
    return;
  }
  bool haveMark = t->markrow != 99;
  if (!t->fieldmode) {
    if (mode == 1) {
      for (int r = 0; r <= lastRow(t); ++r) sendLE(t);
    } else {
      if (haveMark && t->row == t->markrow && t->col == t->markcol) return;
      int first = haveMark && t->markrow <= t->row ? t->markrow + 1 : 0;
      for (int r = first; r <= t->row; ++r) sendLE(t);
    }
    sendterm(t);
    return;
  }
  if (mode == 2 && haveMark && t->row == t->markrow && t->col == t->markcol) return;
  int saverow = t->row, savecol = t->col;
  int first = mode == 1 || !haveMark ? 0 : (t->markrow + 1 > lastRow(t) ? 0 : t->markrow + 1);
  moveTo(t, first, 0);
  protmove(t, 3);
  tecell cell = at(t, t->row, t->col);
  bool inRange = mode == 1 || !haveMark ||
                 (t->row * cols + t->col > t->markrow * cols + t->markcol && t->row * cols + t->col <= saverow * cols + savecol);
  if (!(cell & kCellProtected) && inRange) sendattr(t, cell);
  sendterm(t);
  moveTo(t, saverow, savecol);
}

// ---------------------------------------------------------------------------
// Parser

void statusLine(te* t) {
  if (!t->statline3151) {
    vidstatline(t, 0, 0);
    vidstatline(t, 1, 0);
    clampCursor(t);
    tecell* cells = t->rowptr[t->row];
    for (int c = 0; c < screenCols(t); ++c) cells[c] = (cells[c] & ~kCellLowMask) | kCellBlank;
    _vredraw(t, t->row, 0, t->row + 1, screenCols(t), 0);
    t->statline3151 = 1;
  } else {
    vidstatline(t, 2, 0);
    t->statline3151 = 0;
  }
  clampCursor(t);
  cgoto(t);
}

void marker(te* t) {
  clampCursor(t);
  int r = t->row, c = t->col;
  if (t->markrow != 99) {
    moveTo(t, t->markrow, t->markcol);
    ibmoutp(t, ' ');
    moveTo(t, r, c);
  }
  t->markrow = r;
  t->markcol = c;
  ibmoutp(t, '>');
}

void resetScreen(te* t) {
  clearAll(t);
  endBufferMode(t);
  t->escarg = 0;
  moveTo(t, 0, 0);
  t->gsets[0] = 0;
  t->gsets[1] = 1;
  t->gl = 0;
}

void startSequence(te* t, int state, int cmd) {
  t->escstate = state;
  t->seqcmd = cmd;
  t->seqcount = 0;
}

void address(te* t, int b) {
  int i = t->seqcount++;
  if (i < 4) t->seqbytes[i] = b;
  bool four = t->seqcmd == 'x' || t->seqcmd == 'y';
  if (i + 1 < (four ? 4 : 2)) return;
  t->escstate = kGround;
  int row, col;
  if (four) {
    int a = t->seqbytes[0], rb = t->seqbytes[1], cb = t->seqbytes[2], d = t->seqbytes[3];
    if (a > 32 + 32 || a < 32 || cb > 36 || cb < 32 || rb < 32 || d > 96 || d < 64) return;
    row = (a - 32) * 32 + (rb - 32);
    col = (cb - 32) * 32 + (d - 64);
  } else {
    row = t->seqbytes[0] - 32;
    col = t->seqbytes[1] - 32;
  }
  if (row < 0) row = 0;
  if (col < 0) col = 0;
  bool buffer = t->seqcmd == 'X' || t->seqcmd == 'x';
  if (buffer) {
    t->disprow = t->escarg ? t->disprow : t->row;
    t->dispcol = t->escarg ? t->dispcol : t->col;
    if (t->escarg) t->row = t->disprow, t->col = t->dispcol;
    // The buffer address is a screen position, as a cursor address is.
    t->bufrow = cells::screenRow(t, row);
    t->bufcol = std::min(col, screenCols(t) - 1);
    t->escarg = 1;
    clampCursor(t);
    cgoto(t);
    t->finalstate = 1;
    return;
  }
  endBufferMode(t);
  cells::addressTo(t, row, col);
  t->finalstate = 1;
}

void escape(te* t, int b) {
  t->escstate = kGround;
  bool ibm51 = is(t, kIs3151);
  switch (b) {
    case 'A': case 'B': case 'C': case 'D': case 'H': curmove(t, b); return;
    case '0':
      clampCursor(t);
      t->tabs[t->col] = 1;
      return;
    case '1':
      clampCursor(t);
      t->tabs[t->col] = 0;
      return;
    case '2':
      if (formatted(t)) {
        protmove(t, 0);
      } else {
        dotabs(t, false);
      }
      return;
    case 'I':
      if (formatted(t)) {
        ibmclear(t, 4);
      } else {
        vclreol(t, t->row, t->col);
      }
      return;
    case 'J':
      if (formatted(t)) {
        ibmclear(t, 2);
      } else {
        int r = t->row, c = t->col;
        vclreos(t, r, c);
        moveTo(t, r, c);
      }
      return;
    case 'K':
      if (formatted(t)) {
        ibmclear(t, 1);
        protmove(t, 1);
      } else {
        vclreos(t, 0, 0);
      }
      return;
    case 'L': clearAll(t); return;
    case 'N': case 'O': case 'P': case 'Q': {
      if (formatted(t)) {
        static const int kModes[4] = {8, 2, 4, 1};
        ibmedit(t, kModes[b - 'N']);
        return;
      }
      int r = t->row, c = t->col;
      if (b == 'N') viline(t, r);
      if (b == 'O') vdline(t, r);
      if (b == 'P') vinsert(t, kCellBlank, 0);
      if (b == 'Q') vdelete(t, 1);
      moveTo(t, r, b == 'N' || b == 'O' ? 0 : c);
      return;
    }
    case '3': startSequence(t, kAttribute, '3'); return;
    case '4':
      if (ibm51) startSequence(t, kAttribute, '4');
      return;
    case '5': report(t); return;
    case '6':
    case '7':
      if (is(t, k3101)) read3101(t, b);
      return;
    case '8':
      if (ibm51) ibmsend(t, 1);
      return;
    case '!':
      if (ibm51) t->escstate = kBang;
      return;
    case ':': t->kam = 1; return;
    case ';': t->kam = 0; return;
    case '<':
    case '>': startSequence(t, kCharset, b); return;
    case '=': statusLine(t); return;
    case 'E': marker(t); return;
    case 'M':
      if (!ibm51) return;
      if (t->escarg) {
        t->bufrow = t->bufrow >= lastRow(t) ? 0 : t->bufrow + 1;
        t->bufcol = 0;
        t->row = t->disprow, t->col = t->dispcol;
        clampCursor(t);
        cgoto(t);
        t->finalstate = 1;
        return;
      }
      moveTo(t, t->row, 0);
      moveTo(t, t->row >= lastRow(t) ? 0 : t->row + 1, 0);
      return;
    case 'X': case 'Y': startSequence(t, kAddress, b); return;
    case 'x': case 'y':
      if (ibm51) startSequence(t, kAddress, b);
      return;
    case 'Z':
      if (t->escarg) {
        t->escarg = 0;
        moveTo(t, t->bufrow, t->bufcol);
        t->finalstate = 1;
      }
      return;
    case ' ':
      if (ibm51) t->escstate = kSpace;
      return;
    default: return;
  }
}

void spaceCommand(te* t, int b) {
  t->escstate = kGround;
  switch (b) {
    case '1': memset(t->tabs, 0, sizeof t->tabs); return;
    case '8': ibmsend(t, 2); return;
    case 'M': moveTo(t, t->row >= lastRow(t) ? 0 : t->row + 1, t->col); return;
    case 'S': resetScreen(t); return;
    case 'W': prscreen(t); return;
    case 'Z': escape(t, 'Z'); return;
    case 'r': startSequence(t, kConfig, 'r'); return;
    default: return;
  }
}

// ESC SP r, "!"..., SP, model, then " P (80 columns) or $ D (132 columns).
void config(te* t, int b) {
  int i = t->seqcount;
  auto done = [t]() { t->escstate = kGround; };
  if (i == 0) {
    if (b != '!') return done();
    t->seqcount = 1;
    return;
  }
  if (i == 1) {
    if (b == '!') return;
    if (b != ' ') return done();
    t->seqcount = 2;
    return;
  }
  if (i == 2) {
    bool ok = is(t, k3101) || (is(t, k3151) && b == '8') || (is(t, k315125) && b == '9');
    if (!ok) return done();
    t->seqcount = 3;
    return;
  }
  if (i == 3) {
    t->seqbytes[0] = b;
    t->seqcount = 4;
    return;
  }
  done();
  int a = t->seqbytes[0];
  if (a == '"' && b == 'P') {
    set132col(t, 256);
  } else if (a == '$' && b == 'D') {
    set132col(t, 256 | 1);  // 132 columns, the screen kept
  } else {
    return;
  }
  vredraw(t);
}

void ground(te* t, int b) {
  if ((b >= 0x20 && b <= 0x7E) || b >= 0x80) return ibmoutp(t, b);
  switch (b) {
    case 7: vbell(t); return;
    case 8: curmove(t, 'D'); return;
    case 9:
      if (formatted(t)) {
        protmove(t, 3);
      } else {
        dotabs(t, true);
      }
      return;
    case 10:
    case 11:
    case 12:
      clampCursor(t);
      newline(t);
      if (t->protect) protmove(t, 1);
      return;
    case 13:
      moveTo(t, t->row, 0);
      if (t->crlf) newline(t);
      VidOutChar(t, 13);
      if (t->protect) protmove(t, 1);
      return;
    case 14:
      if (t->maskparcopy) t->gl = t->gsets[0];
      return;
    case 15:
      if (t->maskparcopy) t->gl = t->gsets[1];
      return;
    case 16: t->escstate = kDle; return;
    case 26: ibmoutp(t, '?'); return;
    case 27: t->escstate = kEsc; return;
    default: return;
  }
}

void ib31out(te* t, int ch) {
  int b = ch & 0xFF;
  if (!t->blockmode) {
    if (!t->maskparcopy) {
      t->gl = (b & 0x80) ? t->gsets[1] : t->gsets[0];
    } else {
      b &= 0x7F;
    }
  }
  const teprn& slot = t->prn[t->prnsel < 0 || t->prnsel >= kTePrnSlots ? 0 : t->prnsel];
  if (is(t, kIs3151) && slot.state == kPrnPrinting) {
    if (b == 16) {
      t->pcstate = 1;
    } else if (b == 20) {
      if (t->pcstate) {
        t->escstate = t->escstate == kTransparentDle ? kTransparent : kGround;
        t->pcstate = 0;
        setprint(t, kPrnStop);
      }
    } else if (b != 17 && b != 19) {
      t->pcstate = 0;
      tprint(t, b);
    }
    return;
  }
  if (t->escarg) {
    t->disprow = t->row;
    t->dispcol = t->col;
    t->row = t->bufrow;
    t->col = t->bufcol;
    clampCursor(t);
    cgoto(t);
  }
  switch (t->escstate) {
    case kGround: ground(t, b); break;
    case kEsc: escape(t, b); break;
    case kDle:
      t->escstate = kGround;
      if (b == 18 && is(t, kIs3151)) setprint(t, kPrnPrinting);
      if (b == 2) t->escstate = kTransparent;
      break;
    case kTransparent:
      if (b == 16) {
        t->escstate = kTransparentDle;
      } else {
        ibmoutp(t, b);
      }
      break;
    case kTransparentDle:
      t->escstate = kTransparent;
      if (b == 3) t->escstate = kGround;
      if (b == 18) setprint(t, kPrnPrinting);
      if (b == 16) ibmoutp(t, 16);
      break;
    case kBang:
      t->escstate = kGround;
      if (b == 'M') moveTo(t, t->row == 0 ? lastRow(t) : t->row - 1, t->col);
      if (b == '8') ibmsend(t, 4);
      break;
    case kAddress: address(t, b); break;
    case kAttribute:
      if (attributeByte(t, b)) t->escstate = kGround;
      break;
    case kCharset:
      t->escstate = kGround;
      if (b == 0x40 || b == 'A' || b == 'B') t->gsets[t->seqcmd == '<' ? 0 : 1] = b == 'A' ? 1 : 0;
      break;
    case kSpace: spaceCommand(t, b); break;
    case kConfig: config(t, b); break;
    default: t->escstate = kGround; break;
  }
  if (t->finalstate) {
    t->finalstate = 0;
  } else if (t->escarg) {
    clampCursor(t);
    t->bufrow = t->row;
    t->bufcol = t->col;
    t->row = t->disprow;
    t->col = t->dispcol;
    clampCursor(t);
    cgoto(t);
  }
}

void ib31emout(te* t, int ch) { ib31out(t, ch); }

// ---------------------------------------------------------------------------
// Keys

// A key string with the terminator, in the parameter scratch (this parser does not
// use it); valid until the next key.
const char* keyString(te* t, const char* body, bool term) {
  size_t n = strnlen(body, 8);
  char* out = t->params;
  memcpy(out, body, n);
  if (term) out[n++] = static_cast<char>(t->sendterm);
  out[n] = 0;
  return out;
}

const char* ib31emkey(te* t, int key) {
  bool ibm51 = is(t, kIs3151);
  if (key >= 256 && key <= 267) {
    char s[3] = {27, static_cast<char>('a' + key - 256), 0};
    return keyString(t, s, true);
  }
  if (key >= 329 && key <= 340) {
    char s[4] = {27, '!', static_cast<char>('a' + key - 329), 0};
    return keyString(t, s, true);
  }
  if (key >= 389 && key <= 400) {
    char s[4] = {27, '"', static_cast<char>('a' + key - 389), 0};
    return keyString(t, s, true);
  }
  switch (key) {
    case 276: return "\x1b" "A";
    case 277: return "\x1b" "B";
    case 278: return "\x1b" "C";
    case 279: return "\x1b" "D";
    case 280: return "\x1b" "H";
    case 295: return "\x1b" "I";
    case 296: return keyString(t, "\x1bL", true);
    case 297: return "\x1b" "L";
    case 300: return "\x1b" "P";
    case 301: return "\x1b" "Q";
    case 322: return "\x1b" "N";
    case 303: return "\x1b" "O";
    case 305: return "\x1b" "2";
    case 306: return "\x1b" "K";
    case 307: return "\x1b" "J";
    case 291: return "-";
    case 292: return ",";
    case 293: return ".";
    case 294:
    case 315: return "\r";
    case 316:
      if (ibm51) return keyString(t, "\x1b" "8", true);
      break;
    case 314:
      if (ibm51) return keyString(t, "\x1b!8", true);
      break;
    case 313:
    case 304:
      if (ibm51) return keyString(t, "\x1b 8", true);
      break;
    case 319: return "\b";
    case 308:
    case 323: return "\x7f";
    case 309: return "\n";
    case 13:
      if (!t->blockmode && t->fieldmode) return "\x1b" "M";
      break;
    default: break;
  }
  return defkey(t, key);
}

// The block-mode key path: the send keys start a send, other characters are shown
// locally, function keys take their own road.
int ib31emblk(te* t, int code) {
  static const struct {
    int key, mode;
  } kSendKeys[] = {{316, 1}, {313, 2}, {314, 4}};  // keypad slash, control keypad star, keypad star
  for (const auto& k : kSendKeys) {
    if (k.key == code) {
      ibmsend(t, k.mode);
      return 0;
    }
  }
  if (code >= 0 && code < 256) {
    ttyout(t, code);
  } else if (code >= 256) {
    fnkey(t, code);
  }
  return 0;
}

int ib31eminit(te* t, const char* name) {
  if (name) {
    int bound = variants::bindVariant(t, name, emlist);
    if (bound <= 0) return bound;
  }
  t->prff = 0;
  t->escarg = 0;
  t->finalstate = 0;
  t->fieldmode = 0;
  t->escstate = kGround;
  t->outmap = IbmGetCharSet;
  t->outhook = IbmGetTCSChar;
  t->gsets[0] = 0;
  t->gsets[1] = 1;
  t->gl = 0;
  t->sgrattr = 0;
  t->markrow = t->markcol = 99;
  t->statline3151 = 0;
  t->pcstate = 0;
  t->kam = 0;
  t->wyfill = kCellBlank;
  t->row = t->col = 0;
  return 0;
}

}  // namespace

const emproc_s ib31proc = {ib31emout, ib31emkey, ib31emblk, ib31eminit};

}  // namespace bv
