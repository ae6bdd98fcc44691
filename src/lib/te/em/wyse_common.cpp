#include "lib/te/em/wyse_common.h"

#include <algorithm>
#include <cstring>

#include "lib/te/te/apphooks.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/printer.h"
#include "lib/te/te/screen.h"
#include "lib/te/vid/vid.h"

namespace bv::wyse {

namespace {

constexpr int kStartMarker = 303;
constexpr int kEndMarker = 304;

int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool rowOk(const te* t, int row) { return row >= 0 && row < t->bufrows && t->rowptr[row]; }

// A run of tasks with insert mode, the character-set selector and autowrap set aside.
struct SetAside {
  explicit SetAside(te* t) : t(t), insert(t->insert), attrx(t->attrx), autowrap(t->autowrap) {
    t->insert = 0;
    t->attrx = 0;
    t->autowrap = 0;
  }
  ~SetAside() {
    t->insert = insert;
    t->attrx = attrx;
    t->autowrap = autowrap;
  }
  te* t;
  int32_t insert, attrx, autowrap;
};

}  // namespace

const uint16_t kGraphicsA[16] = {16,        512 + 0xC0, 512 + 0xDA, 512 + 0xBF, 512 + 0xD9, 512 + 0xC0,
                                 512 + 0xDA, 512 + 0xBF, 512 + 0xD9, 512 + 0xC5, 512 + 0xB3, 512 + 0xC4,
                                 512 + 0xB4, 512 + 0xC3, 512 + 0xC2, 512 + 0xC1};
const uint16_t kGraphicsB[16] = {512 + 0xC2, 512 + 0xC0, 512 + 0xDA, 512 + 0xBF, 512 + 0xC3, 512 + 0xD9,
                                 512 + 0xB3, 512 + 0xDB, 512 + 0xC5, 512 + 0xB4, 512 + 0xC4, 512 + 0xB0,
                                 512 + 0xCD, 512 + 0xC1, 512 + 0xBA, 512 + 0xB0};

uint32_t attrOfCode(int code) {
  if (code & 1) return kCellInvisible;
  uint32_t attr = 0;
  if (code & 2) attr |= kCellBlink;
  if (code & 4) attr |= kCellReverse;
  if (code & 8) attr |= kCellUnderline;
  if (code & 0x40) attr |= kCellBold;  // the dim class
  return attr;
}

int codeOfAttr(uint32_t cell) {
  int code = '0';
  if (cell & kCellInvisible) code += 1;
  if (cell & kCellBlink) code += 2;
  if (cell & kCellReverse) code += 4;
  if (cell & kCellUnderline) code += 8;
  return code;
}

// ---------------------------------------------------------------------------
// Cursor motions

namespace {

// From the cursor's own cell, forward (step 1) or backward (-1) over the screen, wrapping,
// to the first cell whose protection is 'wanted'; home when there is none.
void seekProtection(te* t, int step, bool wanted) {
  if (!findProtection(t, step, wanted)) moveTo(t, 0, 0);
}

}  // namespace

void nextUnprotected(te* t) {
  if (t->protect && !onStatus(t)) seekProtection(t, 1, false);
}

void prevUnprotected(te* t) {
  if (t->protect && !onStatus(t)) seekProtection(t, -1, false);
}

void nextProtected(te* t) {
  if (!onStatus(t)) seekProtection(t, 1, true);
}

void cursorUp(te* t) {
  if (onStatus(t)) return;
  moveTo(t, t->row <= 0 ? lastRow(t) : t->row - 1, t->col);
}

void cursorDown(te* t) {
  if (onStatus(t)) return;
  moveTo(t, t->row >= lastRow(t) ? 0 : t->row + 1, t->col);
}

void cursorRight(te* t, bool protect) {
  clampCursor(t);
  int row = t->row, col = t->col + 1;
  if (col >= screenCols(t)) {
    if (onStatus(t)) return;
    col = 0;
    row = row >= lastRow(t) ? 0 : row + 1;
  }
  moveTo(t, row, col);
  if (protect) nextUnprotected(t);
}

void cursorLeft(te* t, bool protect) {
  clampCursor(t);
  int row = t->row, col = t->col - 1;
  if (col < 0) {
    if (onStatus(t)) return;
    col = screenCols(t) - 1;
    row = row <= 0 ? lastRow(t) : row - 1;
  }
  moveTo(t, row, col);
  if (protect) prevUnprotected(t);
}

void cursorHome(te* t, bool protect) {
  moveTo(t, 0, 0);
  if (protect) nextUnprotected(t);
}

void lineFeed(te* t) {
  if (onStatus(t)) return;
  clampCursor(t);
  newline(t);
  nextUnprotected(t);
}

void carriageReturn(te* t) {
  moveTo(t, t->row, 0);
  nextUnprotected(t);
}

void reverseLineFeed(te* t) {
  if (onStatus(t)) return;
  clampCursor(t);
  if (t->row > 0) {
    moveTo(t, t->row - 1, t->col);
    return;
  }
  int col = t->col;
  vdscroll(t, 0);
  moveTo(t, 0, col);
}

// ---------------------------------------------------------------------------
// Clears

void clearAll(te* t, bool protectOff) {
  SetAside aside(t);
  t->fillattr = 0;
  if (protectOff) t->protect = 0;
  int protect = t->protect;
  t->protect = 0;  // a full clear takes protected cells too
  vclear(t);
  t->protect = protect;
  if ((t->wyfill & kCellLowMask) != kCellBlank) {
    tecell fill = t->attr | (t->wyfill & kCellLowMask);
    for (int r = 0; r <= lastRow(t); ++r)
      if (rowOk(t, r)) std::fill(t->rowptr[r], t->rowptr[r] + t->bufcols, fill);
    vredraw(t);
  }
  moveTo(t, 0, 0);
}

void clearUnprotectedFill(te* t, tecell fill) {
  SetAside aside(t);
  int cols = screenCols(t);
  for (int r = 0; r <= lastRow(t); ++r) {
    if (!rowOk(t, r)) continue;
    tecell* cells = t->rowptr[r];
    for (int c = 0; c < cols; ++c)
      if (!(cells[c] & kCellProtected)) cells[c] = fill;
  }
  vredraw(t);
  moveTo(t, 0, 0);
  nextUnprotected(t);
}

void clearUnprotected(te* t) {
  if ((t->wyfill & kCellLowMask) != kCellBlank) {
    clearUnprotectedFill(t, EmGetDefaultAttr(t) | (t->wyfill & kCellLowMask));
    return;
  }
  SetAside aside(t);
  int cols = screenCols(t);
  for (int r = 0; r <= lastRow(t); ++r) {
    if (!rowOk(t, r)) continue;
    tecell* cells = t->rowptr[r];
    for (int c = 0; c < cols;) {
      if (cells[c] & kCellProtected) {
        ++c;
        continue;
      }
      int end = c;
      while (end < cols && !(cells[end] & kCellProtected)) ++end;
      if (end == cols) {
        // A run to the end of the row takes the attribute of its first cell.
        tecell blank = (cells[c] & ~kCellLowMask) | kCellBlank;
        std::fill(cells + c, cells + cols, blank);
      } else {
        for (int k = c; k < end; ++k) cells[k] = (cells[k] & ~kCellLowMask) | kCellBlank;
      }
      c = end;
    }
  }
  vredraw(t);
  moveTo(t, 0, 0);
  nextUnprotected(t);
}

namespace {

// Blanks from the cursor to the end of the row or the first protected position: in the
// cells' own display attributes (attribute positions go), or all in attr.
void eraseToProtected(te* t, bool ownAttrs, uint32_t attr) {
  clampCursor(t);
  if (!rowOk(t, t->row)) return;
  tecell* cells = t->rowptr[t->row];
  int cols = screenCols(t);
  int end = t->col;
  while (end < cols && !(cells[end] & kCellProtected)) ++end;
  for (int c = t->col; c < end; ++c)
    cells[c] = (ownAttrs ? cells[c] & ~(kCellLowMask | kCellEmbedded) : attr & ~kCellLowMask) | kCellBlank;
  if (end > t->col) _vredraw(t, t->row, t->col, t->row + 1, end, 0);
  cgoto(t);
}

}  // namespace

void eraseUnprotectedEolWith(te* t, uint32_t attr) { eraseToProtected(t, false, attr); }

void eraseUnprotectedEol(te* t) { eraseToProtected(t, true, 0); }

void clearToEos(te* t) {
  clampCursor(t);
  SetAside aside(t);
  int row = t->row, col = t->col;
  vclreos(t, row, col);
  moveTo(t, row, col);
}

void clearProtectedBlanks(te* t) {
  {
    SetAside aside(t);
    int protect = t->protect;
    t->protect = 0;
    t->fillattr = kCellProtected;
    vclear(t);
    t->fillattr = 0;
    t->protect = protect;
  }
  vredraw(t);
  moveTo(t, 0, 0);
}

// ---------------------------------------------------------------------------
// Printer controller

namespace {

teprn& slotOf(te* t) { return t->prn[clampInt(t->prnsel, 0, kTePrnSlots - 1)]; }
bool printing(te* t) {
  int s = slotOf(t).state;
  return s == kPrnPrinting || s == kPrnHeld;
}
constexpr int32_t kPrintDisplay = 0x100;

void endPrint(te* t) {
  t->escstate = 0;
  t->pcstate = 0;
  t->prtkind = 0;
  setprint(t, kPrnStop);
}

}  // namespace

void startPrint(te* t, int kind, bool display) {
  // Print-and-display and print-only both start the printer; display is this side's.
  if (setprint(t, kPrnPrinting) != 0) return;
  if (!printing(t)) return;
  t->prtkind = kind | (display ? kPrintDisplay : 0);
  t->pcstate = 0;
}

bool printerTakes(te* t, int ch, bool escBEnds) {
  if (!printing(t)) return false;
  int kind = t->prtkind & 0xFF;
  if (t->pcstate) {
    t->pcstate = 0;
    if ((ch == 'A' && kind == 3) || (ch == 'a' && kind == 2) || (ch == 'B' && escBEnds)) {
      endPrint(t);
      return true;
    }
    tprint(t, 27);
    tprint(t, ch & 0xFF);
  } else if (ch == 27) {
    t->pcstate = 1;
  } else if (ch == 20) {
    if (kind == 1) {
      endPrint(t);
      return true;
    }
    tprint(t, ch);
  } else {
    tprint(t, ch & 0xFF);
  }
  return !(t->prtkind & kPrintDisplay);
}

void printScreen(te* t) {
  prscreen(t);
  if (t->prtterm >= 0 && t->prtterm <= 255) dcomout(t, t->prtterm);
}

// ---------------------------------------------------------------------------
// Status line

bool statusOpen(te* t, bool clear, int col, int count, uint32_t clearAttr) {
  int vidon = t->vidon;
  t->vidon = 1;  // drawing forced on for the moment
  if (!onStatus(t)) {
    clampCursor(t);
    t->wystatrow = t->row;
    t->wystatcol = t->col;
  }
  if (clear || !t->statline) vidstatline(t, 0, 0);
  vidstatline(t, 1, col);
  t->escarg = count;
  if (!t->statline || t->rows >= t->bufrows || !rowOk(t, t->rows)) {
    // No status line could be made: the entry's text is dropped.
    t->vidon = vidon;
    t->wystatus = 2;
    return false;
  }
  int srow = t->rows;
  if (clear) {
    std::fill(t->rowptr[srow], t->rowptr[srow] + t->bufcols, clearAttr | kCellBlank);
    _vredraw(t, srow, 0, srow + 1, screenCols(t), 0);
  }
  t->row = srow;
  t->col = clampInt(col, 0, screenCols(t) - 1);
  cgoto(t);
  t->vidon = vidon;
  t->wystatus = 1;
  return true;
}

void protectedTab(te* t) {
  nextProtected(t);
  nextUnprotected(t);
}

int nextTabStop(te* t) {
  clampCursor(t);
  int cols = screenCols(t);
  for (int c = t->col + 1; c < cols; ++c)
    if (t->tabs[c]) return c;
  return -1;
}

bool writablePosition(te* t) {
  clampCursor(t);
  bool writable = !t->protect || onStatus(t) || !cellProtected(t, t->row, t->col);
  if (!writable) {
    nextUnprotected(t);
    writable = !cellProtected(t, t->row, t->col);
  }
  if (writable) {
    cellsChange(t);
    return true;
  }
  vbell(t);
  return false;
}

uint16_t glyphOf(te* t, int ch) {
  return t->outmap ? t->outmap(t, static_cast<uint16_t>(ch)) : static_cast<uint16_t>(ch & 0xFF);
}

void insertGlyph(te* t, uint16_t glyph) {
  if (t->wrappending) EmWrapForCharacter(t);
  bool atEnd = t->col >= screenCols(t) - 1;
  vinsert(t, glyph, 1);
  if (atEnd) t->wrappending = kWrapWaits;
}

void drawCursorCell(te* t) { _vredraw(t, t->row, t->col, t->row + 1, t->col + 1, 0); }

bool statusPut(te* t, tecell cell, void (*statusDone)(te*)) {
  EmPutCursorCell(t, cell);
  if (t->col + 1 >= screenCols(t)) {
    statusDone(t);
    return false;
  }
  ++t->col;
  cgoto(t);
  return true;
}

void advance(te* t, void (*statusDone)(te*)) {
  if (t->col + 1 < screenCols(t)) {
    ++t->col;
    // The cell was drawn through a redraw that put the window back on it.
    cgoto(t);
  } else if (onStatus(t) && statusDone) {
    statusDone(t);
  } else if (t->autowrap) {
    dowrap(t, 0);
  } else {
    cgoto(t);
  }
}

void statusEnd(te* t) {
  int vidon = t->vidon;
  t->vidon = 1;
  if (t->wystatus == 1 || onStatus(t)) {
    vidstatline(t, 2, 0);
    t->row = t->wystatrow;
    t->col = t->wystatcol;
    clampCursor(t);
    if (onStatus(t)) t->row = lastRow(t);
    cgoto(t);
  }
  t->vidon = vidon;
  t->wystatus = 0;
  t->escarg = 0;
}

void statusRemove(te* t) {
  if (onStatus(t) || t->wystatus) statusEnd(t);
  if (t->statline) vidstatline(t, 3, 0);
  clampCursor(t);
}

// ---------------------------------------------------------------------------
// Replies and block sends

void reply(te* t, const char* bytes, int length) {
  for (int i = 0; i < length; ++i) dcomout(t, static_cast<unsigned char>(bytes[i]));
}

void replyCursor(te* t, bool withPage) {
  clampCursor(t);
  if (withPage) dcomout(t, '0' + clampInt(t->page, 0, kTeMaxPages - 1));
  dcomout(t, (t->row + 32) & 0xFF);
  dcomout(t, (t->col + 32) & 0xFF);
  dcomout(t, 13);
}

int sendattr(te* t, tecell cell) {
  if (cell & kCellEmbedded) {
    dcomout(t, 27);
    dcomout(t, 'G');
    dcomout(t, codeOfAttr(cell));
  } else {
    dcomout(t, static_cast<int>(cell & 0xFF));
  }
  return 0;
}

int sendl(te* t, int row, int first, int last, uint32_t mask, tecell* previous, bool stopAtEnd) {
  if (!rowOk(t, row)) return 0;
  int cols = screenCols(t);
  first = clampInt(first, 0, cols - 1);
  last = clampInt(last, -1, cols - 1);
  const tecell* cells = t->rowptr[row];
  tecell prev = previous ? *previous : kCellBlank;
  for (int c = first; c <= last; ++c) {
    tecell cell = cells[c];
    int glyph = static_cast<int>(cell & kCellLowMask);
    if (stopAtEnd && glyph == kEndMarker) {
      moveTo(t, row, c);
      if (previous) *previous = prev;
      return -1;
    }
    if (glyph == kStartMarker) {
      dcomout(t, 2);
      prev = cell;
      continue;
    }
    if (t->protect) {
      bool now = (cell & kCellProtected) != 0;
      bool before = (prev & kCellProtected) != 0;
      if (mask == kCellProtected) {
        if (now) {
          if (!before) dcomout(t, 28);
          prev = c == cols - 1 ? kCellBlank : cell;
          continue;
        }
      } else if (now != before) {
        dcomout(t, 27);
        dcomout(t, now ? ')' : '(');
      }
    }
    sendattr(t, cell);
    prev = c == cols - 1 && mask == kCellProtected ? kCellBlank : cell;
  }
  if (previous) *previous = prev;
  return 0;
}

void sendblock(te* t, uint32_t mask, bool fromMarker) {
  clampCursor(t);
  int cols = screenCols(t);
  int startRow = 0, startCol = 1;
  if (fromMarker && (t->row != 0 || t->col != 0) && !onStatus(t)) {
    bool found = false;
    for (int r = t->row; r >= 0 && !found; --r) {
      if (!rowOk(t, r)) continue;
      for (int c = r == t->row ? t->col - 1 : cols - 1; c >= 0; --c) {
        if ((t->rowptr[r][c] & kCellLowMask) == static_cast<tecell>(kStartMarker)) {
          startRow = r;
          startCol = c + 1;
          if (startCol >= cols) startRow = r + 1, startCol = 0;
          found = true;
          break;
        }
      }
    }
  }
  int endRow = fromMarker || onStatus(t) ? lastRow(t) : t->row;
  int endCol = fromMarker || onStatus(t) ? cols - 1 : t->col;
  tecell prev = kCellBlank;
  bool stopped = false;
  for (int r = startRow; r <= endRow && r <= lastRow(t); ++r) {
    int first = r == startRow ? startCol : 0;
    int last = r == endRow ? endCol : cols - 1;
    if (first <= last && sendl(t, r, first, last, mask, &prev, fromMarker) < 0) {
      stopped = true;
      break;
    }
    if (last == cols - 1) dcomout(t, 31);
  }
  if (fromMarker && !stopped) moveTo(t, 0, 0);
  dcomout(t, t->sendterm & 0xFF);
}

void tvsend(te* t, int type, uint32_t mask) {
  if (type == 2) {
    sendblock(t, mask, true);
    return;
  }
  if (type == 1) {
    clampCursor(t);
    tecell prev = kCellBlank;
    sendl(t, t->row, 0, t->col, mask, &prev, false);
    dcomout(t, 13);
  } else {
    sendblock(t, mask, false);
  }
  cgoto(t);
  if (!t->protect && !onStatus(t)) {
    moveTo(t, t->row, 0);
    newline(t);
  }
}

int blockEntry(te* t, int type, void (*out)(te*, int)) {
  switch (type) {
    case 13:
      tvsend(t, t->blockmode ? 0 : 1, kCellProtected);
      break;
    case 15:
      tvsend(t, 1, kCellProtected);
      break;
    case 16:
      tvsend(t, 2, 0);
      break;
    default:
      if (out) out(t, type);
      break;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The Wyse 50 family keyboard


const char* escKey(te* t, char c) {
  t->keyesc[0] = 27;
  t->keyesc[1] = c;
  t->keyesc[2] = 0;
  return t->keyesc;
}

const char* oneKey(te* t, char c) {
  t->keyesc[0] = c;
  t->keyesc[1] = 0;
  return t->keyesc;
}

const char* programmed(te* t, int slot) {
  if (slot < 0 || slot >= kTePrgKeys) return nullptr;
  const char* s = t->prgkeys[slot];
  return s && *s ? s : nullptr;
}

void prepareKeys(te* t, bool adds) {
  static const char kWyse[5] = {11, 10, 12, 8, 30};
  static const char kAdds[5] = {26, 10, 6, 21, 1};
  std::copy(adds ? kAdds : kWyse, (adds ? kAdds : kWyse) + 5, t->curskeys);
  t->curskeys[5] = 0;
  wykey(t, 0);
}

const char* wykey(te* t, int keybyte) {
  bool adds = (t->variant & kADDSVP) != 0;
  // defkey shares this scratch, so every call writes all four bytes.
  t->keystr[0] = adds ? 2 : 1;
  t->keystr[1] = static_cast<char>(keybyte);
  t->keystr[2] = adds ? 0 : 13;
  t->keystr[3] = 0;
  return t->keystr;
}

const char* wy50emkey(te* t, int key) {
  uint32_t v = t->variant;
  if (key >= 256 && key <= 271) {
    int n = key - 256;
    if (const char* s = programmed(t, n)) return s;
    if (v & kADDSVP) {
      static const char kAddsF[5] = {'1', '2', '!', '"', '#'};
      if (n < 5) {
        t->keystr[0] = 2, t->keystr[1] = kAddsF[n], t->keystr[2] = 0;
        return t->keystr;
      }
      return defkey(t, key);
    }
    if (v & kWYCOL) {
      static const char kColF[10] = {'1', '2', '3', '4', '5', '6', '"', '8', '9', 'A'};
      if (n < 10) return escKey(t, kColF[n]);
      if (n < 12) {
        t->keyesc[0] = 7, t->keyesc[1] = n == 10 ? ';' : '"', t->keyesc[2] = 0;
        return t->keyesc;
      }
      return wykey(t, n);
    }
    return wykey(t, '@' + n);
  }
  // SF1 to SF16, CF1 to CF6, CSF1 to CSF6: programmed, else the key byte from its lead.
  struct Group {
    int first, count, slot;
    char lead;
  };
  static const Group kGroups[] = {{329, 16, 20, '`'}, {349, 6, 10, 'J'}, {389, 6, 30, 'j'}};
  for (const Group& g : kGroups) {
    if (key < g.first || key >= g.first + g.count) continue;
    int n = key - g.first;
    if (const char* s = programmed(t, g.slot + n)) return s;
    return wykey(t, g.lead + n);
  }
  if (key >= 276 && key <= 280) {
    int i = key - 276;
    if (const char* s = programmed(t, 41 + i)) return s;
    char b = t->curskeys[i];
    if (i == 1 && (v & kWyGroup925)) b = 22;
    return oneKey(t, b);
  }
  if (key >= 409 && key <= 434) return (v & kWYCOL) ? wykey(t, 'a' + key - 409) : nullptr;
  if (key >= 435 && key <= 444) return (v & kWYCOL) ? wykey(t, key == 444 ? '0' : '1' + key - 435) : nullptr;
  bool col = (v & kWYCOL) != 0;
  switch (key) {
    case 295: return col ? oneKey(t, 20) : escKey(t, (v & kADDSVP) ? '|' : 'K');
    case 296: return col ? oneKey(t, 18) : escKey(t, 'J');
    case 297: return escKey(t, col ? 'r' : '{');
    case 298: return col ? oneKey(t, 5) : escKey(t, 'r');
    case 300: return escKey(t, 'q');
    case 301: return "\x7f";
    case 302: return escKey(t, 'E');
    case 303: return escKey(t, 'R');
    case 304: return escKey(t, 'P');
    case 305: return escKey(t, 'I');
    case 306: return escKey(t, col ? 'E' : 'W');
    case 307: return escKey(t, col ? 'R' : 'Q');
    case 308: return "\x7f";
    case 309: return escKey(t, '7');
    case 316: return "/";
    case 319: return "\b";
    default: return defkey(t, key);
  }
}

}  // namespace bv::wyse
