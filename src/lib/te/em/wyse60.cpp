// The Wyse 60 (24 and 25 lines). Its commands follow the Wyse 50, but display
// attributes belong to each character (te.attr goes into every written cell), and it
// adds character banks, line-graphics boxes and rectangle fills, screen line counts,
// personality switches, a page-aware cursor address and an 8-bit keyboard.
#include <cstring>

#include "lib/te/em/wyse_common.h"
#include "lib/te/em/wyse_parser.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/printer.h"
#include "lib/te/te/screen.h"
#include "lib/te/vid/vid.h"
#include "lib/tedebug/trace.h"

namespace bv {
namespace {

using namespace wyse;

constexpr uint32_t kWY60 = 0x01, kWY6025 = 0x02;

const Variant emlist[] = {{"wyse60", "wyse60", kWY60, 0x06}, {"wyse60-25", "wyse60-25", kWY6025, 0x05}};

// Parser states of this engine besides the shared ones.
enum : int32_t {
  kStatusArg = 10,  // the character after ESC f
  kBankCmd = 23,
  kToEm = 24,
  kPersonality = 25,
  kLines = 26,
  kAux = 27,
  kBankArg = 30,
  kDefIgnore = 32,
  kDefId = 33,
  kBoxArg = 34,
  kIgnoreN = 37,
  kPageAddr = 38,
};

constexpr uint32_t kCharAttrs = kDisplayBits;

bool is(const te* t, uint32_t bits) { return (t->variant & bits) != 0; }

uint16_t Wyse60GetCharSet(te* t, uint16_t ch) {
  int set = t->attrx;
  if (set == 3) {
    t->attrx = 0;
    set = 1;
  }
  return static_cast<uint16_t>((ch & 0xFF) + 256 * (set & 7));
}

// The native line-graphics bank (bank 1 from reset, selected by ESC c E after the
// usual ESC c B 0 ESC c C 1): characters to code-page 437 values; 0 shows the text.
constexpr uint8_t nativeGraphics(int c) {
  switch (c) {
    case 'Y': return 0xD9;  // lower right
    case '?': return 0xBF;  // upper right
    case 'Z': return 0xDA;  // upper left
    case '@': return 0xC0;  // lower left
    case 'E': return 0xC5;  // cross
    case 'D': return 0xC4;  // horizontal
    case 'C': return 0xC3;  // left tee
    case '4': return 0xB4;  // right tee
    case 'A': return 0xC1;  // bottom tee
    case 'B': return 0xC2;  // top tee
    case '3': return 0xB3;  // vertical
    case '2': return 0xB1;  // checker board
    case '[': return 0xDB;  // block
    case '1': return 0xB0;  // light shade
    case 'x': return 0xF8;  // degree
    case 'q': return 0xF1;  // plus-minus
    case 's': return 0xF3;  // less or equal
    case 'r': return 0xF2;  // greater or equal
    case 'c': return 0xE3;  // pi
    case '~': return 0xF9;  // bullet
    default: return 0;
  }
}
constexpr int kNativeGraphicsBank = 2;

uint16_t Wyse60GetTCSChar(te* t, uint16_t glyph) {
  if (glyph & kCellTranslated) return glyph & 0xFFF & ~kCellTranslated;
  int c = glyph & 0xFF;
  int set = (glyph >> 8) & 7;
  if (set == 0 || (c & 0x80)) return t->incp ? t->incp[c] : static_cast<uint16_t>(c + 512);
  if (set == 4) return static_cast<uint16_t>(0x280 + (c & 0x7F));
  if (set == kNativeGraphicsBank) {
    uint8_t g = nativeGraphics(c);
    if (g) return static_cast<uint16_t>(512 + g);
    return t->incp ? t->incp[c] : static_cast<uint16_t>(c + 512);
  }
  if (c & 0x10) return kGraphicsB[c & 15];
  return kTranslatedBlank;
}

void setAttr(te* t, uint32_t attr) { EmSetAttr(t, attr & ~kCellLowMask); }

// ---------------------------------------------------------------------------
// Status line

void statusFinish(te* t) {
  statusEnd(t);
  uint32_t saved = t->statattr;
  if (saved & 1) {
    setAttr(t, t->attr & ~saved);
  } else {
    setAttr(t, saved);
  }
  t->labelskip = 0;
}

// Opens the label line at col with count characters, creating it blank in the current
// attribute (but its last cell) when absent; then te.attr is the label attribute.
void labelOpen(te* t, int col, int count, bool labelAttr) {
  t->statattr = t->attr;
  bool created = !t->statline;
  if (!statusOpen(t, false, col, count, 0)) return;
  int srow = t->rows;
  if (created) {
    int cols = screenCols(t);
    for (int c = 0; c < cols - 1; ++c) t->rowptr[srow][c] = (t->attr & ~kCellLowMask) | kCellBlank;
    _vredraw(t, srow, 0, srow + 1, cols, 0);
    cgoto(t);
    t->labelattr = t->attr;
  } else if (labelAttr) {
    setAttr(t, (t->labelattr & 1) ? 0 : t->labelattr);
  }
}

void statusEntry(te* t) {
  if (is(t, kWY6025)) {
    t->labelskip = 1;
    t->escarg = 1 << 20;
    return;
  }
  labelOpen(t, 0, t->mode132 ? 132 : 80, true);
}

void label(te* t, int k) {
  if (is(t, kWY6025)) {
    t->labelskip = 1;
    t->escarg = 1 << 20;
    return;
  }
  labelOpen(t, 10 * k, t->mode132 ? 7 : 9, true);
}

// ESC A 1: the whole label line takes the attribute, its characters kept.
void labelLineAttr(te* t, uint32_t attr) {
  uint32_t saved = t->attr;
  setAttr(t, (t->attr & ~kCharAttrs) | attr);
  bool created = !t->statline;
  int row = t->row, col = t->col;
  bool ok = statusOpen(t, false, 0, 0, 0);
  if (ok) {
    int srow = t->rows, cols = screenCols(t);
    tecell* cells = t->rowptr[srow];
    for (int c = 0; c < cols; ++c)
      cells[c] = (created ? kCellBlank : (cells[c] & kCellLowMask)) | (t->attr & ~kCellLowMask);
    _vredraw(t, srow, 0, srow + 1, cols, 0);
    t->labelattr = t->attr;
  }
  statusEnd(t);
  moveTo(t, row, col);
  setAttr(t, saved);
}

void statusChar(te* t, int ch) {
  if (ch == 13) {
    if (!t->labelskip && t->wystatus == 1) {
      int cols = screenCols(t);
      for (int n = 0; n < t->escarg && t->col < cols; ++n) {
        EmPutCursorCell(t, (t->attr & ~kCellLowMask) | kCellBlank);
        if (t->col + 1 >= cols) break;
        ++t->col;
      }
    }
    statusFinish(t);
    return;
  }
  if (!t->labelskip && t->wystatus == 1) {
    uint16_t glyph = ch < 32 ? kCellBlank : glyphOf(t, ch);
    if (!statusPut(t, (t->attr & ~kCellLowMask) | glyph, statusFinish)) return;
  }
  if (--t->escarg <= 0) statusFinish(t);
}

// ---------------------------------------------------------------------------
// Writing and motions

void tvout(te* t, int ch) {
  if (!writablePosition(t)) return;
  uint16_t glyph = glyphOf(t, ch);
  if (t->insert && !t->statline) {
    insertGlyph(t, glyph);
  } else {
    tecell* cells = t->rowptr[t->row];
    cells[t->col] = (t->attr & ~kCellLowMask) | t->fillattr | glyph;
    // A character above 160 may reach into its neighbour's cell: beside one, a blank or
    // another such character redraws the whole row.
    int cols = screenCols(t);
    int beside = t->col > 0 ? t->col - 1 : t->col + 1;
    if (beside < cols && (cells[beside] & 0xFF) > 160 && (ch == ' ' || (ch & 0xFF) > 160)) {
      _vredraw(t, t->row, 0, t->row + 1, cols, 0);
      cgoto(t);
    } else {
      drawCursorCell(t);
    }
    advance(t, statusFinish);
  }
  nextUnprotected(t);
}

void tab(te* t) {
  clampCursor(t);
  int cols = screenCols(t);
  if (!t->protect) {
    int c = nextTabStop(t);
    if (c >= 0) {
      moveTo(t, t->row, c);
    } else {
      moveTo(t, t->row, 0);
      newline(t);
    }
    return;
  }
  // The first position of the next unprotected field; the search stops at home, where
  // a screen without an unprotected position leaves the cursor at once.
  if (!anyUnprotected(t)) return moveTo(t, 0, 0);
  int n = (lastRow(t) + 1) * cols;
  int start = t->row * cols + t->col;
  for (int k = 1; k <= n; ++k) {
    int i = start + k;
    if (i >= n) {
      if (!cellProtected(t, 0, 0)) {
        moveTo(t, 0, 0);
        return;
      }
      i -= n;
    }
    bool here = cellProtected(t, i / cols, i % cols);
    bool before = i == 0 || cellProtected(t, (i - 1) / cols, (i - 1) % cols);
    if (!here && before) {
      moveTo(t, i / cols, i % cols);
      return;
    }
  }
  nextUnprotected(t);
}

void backTab(te* t) {
  clampCursor(t);
  int cols = screenCols(t);
  if (!t->protect) {
    if (t->col == 0) {
      moveTo(t, t->row <= 0 ? lastRow(t) : t->row - 1, cols - 1);
      return;
    }
    int c = t->col - 1;
    while (c > 0 && !t->tabs[c]) --c;
    moveTo(t, t->row, c);
    return;
  }
  int n = (lastRow(t) + 1) * cols;
  auto prot = [&](int i) {
    i = ((i % n) + n) % n;
    return cellProtected(t, i / cols, i % cols);
  };
  int i = t->row * cols + t->col;
  bool inField = !prot(i) && i > 0 && !prot(i - 1);
  if (!inField) {
    // Back over the cursor's field start and the protected run before it.
    int k = 0;
    --i;
    while (k < n && prot(i)) --i, ++k;
    if (k >= n) {
      moveTo(t, 0, 0);
      return;
    }
  }
  int k = 0;
  while (k < n && i > 0 && !prot(i - 1)) --i, ++k;
  i = ((i % n) + n) % n;
  moveTo(t, i / cols, i % cols);
}

// ---------------------------------------------------------------------------
// Boxes and rectangle fills

enum BoxKind { kBoxFill = 'F', kBoxFillAll = 'H', kBoxOutline = 'G', kBoxSized = 'N' };

void putCell(te* t, int row, int col, tecell cell, bool skipProtected) {
  if (row < 0 || row > lastRow(t) || col < 0 || col >= screenCols(t) || !t->rowptr[row]) return;
  if (skipProtected && (t->rowptr[row][col] & kCellProtected)) return;
  t->rowptr[row][col] = cell;
}

void tvbox(te* t, int kind, int a, int b, int x) {
  clampCursor(t);
  if (onStatus(t)) return;
  int r0 = t->row, c0 = t->col, r1, c1;
  int last = lastRow(t), cols = screenCols(t);
  if (kind == kBoxSized) {
    r1 = r0 + (b - 32);
    c1 = c0 + (a - 32);
  } else {
    r1 = a - 32;
    c1 = b - 32;
  }
  r1 = r1 < 0 ? 0 : (r1 > last ? last : r1);
  c1 = c1 < 0 ? 0 : (c1 > cols - 1 ? cols - 1 : c1);
  int top = r0 < r1 ? r0 : r1, bottom = r0 < r1 ? r1 : r0;
  int left = c0 < c1 ? c0 : c1, right = c0 < c1 ? c1 : c0;
  int saveProtect = t->protect, saverow = t->row, savecol = t->col;
  int insert = t->insert, attrx = t->attrx, autowrap = t->autowrap;
  t->insert = t->attrx = t->autowrap = 0;
  uint32_t attr = t->attr & ~kCellLowMask;
  if (kind == kBoxFill || kind == kBoxFillAll) {
    tecell cell = attr | static_cast<tecell>(x ? (x & 0xFF) : kCellBlank);
    bool skip = kind == kBoxFill && t->protect;
    for (int r = top; r <= bottom; ++r)
      for (int c = left; c <= right; ++c) putCell(t, r, c, cell, skip);
  } else {
    auto code = [attr](int v) { return attr | kCellTranslated | static_cast<tecell>(512 + v); };
    bool horizontal = top == bottom || right - left > 1;
    bool vertical = bottom > top;
    if (horizontal)
      for (int c = left; c <= right; ++c) {
        putCell(t, top, c, code(0xC4), false);
        putCell(t, bottom, c, code(0xC4), false);
      }
    if (vertical)
      for (int r = top; r <= bottom; ++r) {
        putCell(t, r, left, code(0xB3), false);
        putCell(t, r, right, code(0xB3), false);
      }
    if (horizontal && vertical) {
      putCell(t, top, left, code(0xDA), false);
      putCell(t, bottom, left, code(0xC0), false);
      putCell(t, top, right, code(0xBF), false);
      putCell(t, bottom, right, code(0xD9), false);
    }
  }
  _vredraw(t, top, 0, bottom + 1, cols, 0);
  t->insert = insert, t->attrx = attrx, t->autowrap = autowrap;
  t->protect = saveProtect;
  moveTo(t, saverow, savecol);
}

// ---------------------------------------------------------------------------
// Parser

void ground(te* t, int ch) {
  if (ch < 256 && vidIsDBCS(t, ch, 1)) return tvout(t, ch);
  if (ch == 12 || (ch == 9 && t->protect)) motionByte(t);  // a tab without protect mode may scroll
  switch (ch) {
    case 9: tab(t); return;
    case 12: cursorRight(t, true); return;
    case 18: startPrint(t, 1, true); return;
    case 24:
      if (!t->nocan) startPrint(t, 1, false);
      return;
    case 26: clearChoice(t); return;
    default: groundCommon(t, ch, tvout); return;
  }
}

void keyDefinition(te* t, int index) {
  t->keyindex = index;
  t->parmp = 0;
  t->escstate = kKeyText;
}

int keyIndex(int ch, bool extras) {
  if (ch >= '@' && ch <= 'O') return ch - 64;
  if (ch >= '`' && ch <= 'o') return ch - 76;
  if (!extras) return -1;
  switch (ch) {
    case '"': return 40;
    case '+': return 41;
    case ',': return 42;
    case '.': return 43;
    case '-': return 44;
    case '*': return 45;
    default: return -1;
  }
}

void escape(te* t, int ch) {
  t->escstate = kGround;
  switch (ch) {
    case 13: return;
    case ' ': reply(t, "60\r", 3); return;
    case '(':
      setAttr(t, t->attr & ~t->protattr);
      t->fillattr = 0;
      return;
    case ')':
      setAttr(t, t->attr | t->protattr);
      t->fillattr = kCellProtected;
      return;
    case '+': clearAll(t, false); return;
    case ',':
      clearProtectedBlanks(t);
      t->protect = 0;
      return;
    case '-':
      t->seqbuf[0] = 0;
      t->escstate = kPageAddr;
      return;
    case '.': t->escstate = kFill; return;
    case '8':
    case '9':
      t->attrx = 3;
      tvout(t, ch == '8' ? 0x22 : 0x23);
      return;
    case '0': memset(t->tabs, 0, sizeof t->tabs); return;
    case ':': clearChoice(t); return;
    case 'A': t->escstate = kAttrN; return;
    case 'B': t->blockmode = 1; return;
    case 'F': t->escstate = kToCr; return;
    case 'f': t->escstate = kStatusArg; return;
    case 'H': t->escstate = kGraph; return;
    case 'I': backTab(t); return;
    case 'i': tab(t); return;
    case 'J': selprev(t); return;
    case 'K': selnext(t); return;
    case 'L':
    case 'P':
    case 'p': printScreen(t); return;
    case 'N': t->wraptop = 1; return;
    case 'O': t->wraptop = 0; return;
    case 'T':
    case 't': {
      uint32_t display = t->attr & kCharAttrs;
      eraseUnprotectedEolWith(t, EmGetDefaultAttr(t));
      setAttr(t, EmGetDefaultAttr(t) | display);
      return;
    }
    case 'Y': clearToEos(t); return;
    case 'Z': t->escstate = kDefIgnore; return;
    case '`': t->escstate = kGrave; return;
    case 'a':
      t->escarg = t->keyindex = 0;
      t->escstate = kLongRow;
      return;
    case 'c': t->escstate = kBankCmd; return;
    case 'd':
      TE_Trace(kTraceDriverDebug, "wy60: ESC-d seen\n");
      t->escstate = kAux;
      return;
    case 'e': t->escstate = kLines; return;
    case 'h':
      if (is(t, kWY60)) statusRemove(t);
      return;
    case 'j': reverseLineFeed(t); return;
    case 'q': t->insert = 1; return;
    case 'r': t->insert = 0; return;
    case 'w': t->escstate = kPage; return;
    case 'z': t->escstate = kKeyId; return;
    case '{': cursorHome(t, true); return;
    case '~': t->escstate = kPersonality; return;
    default: escapeCommon(t, ch, 3, tvout); return;
  }
}

void bankCommand(te* t, int ch) {
  t->escstate = kGround;
  t->keyindex = ch;
  t->seqbuf[0] = 0;
  switch (ch) {
    case '1': case '2': case '3': case '4': case '5': case '6': case '7':
      t->escstate = kIgnore1;
      return;
    case '8':
      t->seqbuf[0] = 4;
      t->escstate = kIgnoreN;
      return;
    case '?': case '@': case 'B': case 'C':
      t->escstate = kBankArg;
      return;
    case 'A': t->escstate = kToEm; return;
    case 'D': t->attrx = t->banks[t->primary & 3]; return;
    case 'E': t->attrx = t->banks[t->secondary & 3]; return;
    case 'F': case 'H': case 'G': case 'N':
      t->escstate = kBoxArg;
      return;
    case 'L': case 'O': case 'R': case 'S':
      clampCursor(t);
      vclreol(t, t->row, t->col);
      return;
    case 'U': clrprgkeys(t); return;
    default: return;
  }
}

int bankNumber(int ch) { return ch & 3; }  // "@" to "C" and "0" to "3"

void bankArg(te* t, int ch) {
  int cmd = t->keyindex;
  if (cmd == '@' && t->seqbuf[0] == 0) {
    t->seqbuf[0] = 1;
    t->seqbuf[1] = ch;
    return;  // one more: the set
  }
  t->escstate = kGround;
  switch (cmd) {
    case '?': t->banks[bankNumber(ch)] = 0; return;
    case '@': t->banks[bankNumber(t->seqbuf[1])] = ch == 'A' ? 4 : 0; return;
    case 'B': t->primary = bankNumber(ch); return;
    case 'C': t->secondary = bankNumber(ch); return;
    default: return;
  }
}

void boxArg(te* t, int ch) {
  int cmd = t->keyindex;
  int need = cmd == 'G' || cmd == 'N' ? 2 : 3;
  int i = ++t->seqbuf[0];
  // A parameter below 32 cancels the command (the fill character may be NUL).
  if (ch < 32 && !(i == 3 && ch == 0)) {
    t->escstate = kGround;
    return;
  }
  if (i <= 3) t->seqbuf[i] = ch;
  if (i < need) return;
  t->escstate = kGround;
  tvbox(t, cmd, t->seqbuf[1], t->seqbuf[2], need == 3 ? t->seqbuf[3] : 0);
}

void pageAddress(te* t, int ch) {
  int i = t->seqbuf[0]++;
  if (i == 0) {
    pageSelect(t, ch);
    return;
  }
  if (i == 1) {
    t->seqbuf[1] = ch;
    return;
  }
  t->escstate = kGround;
  int row = t->seqbuf[1] - 32;
  while (row >= t->rows && row >= 32) row -= 32;
  clampCursor(t);
  if (row >= 0 && row < t->rows) t->row = row;
  if (ch > 31) t->col = ch - 32 > screenCols(t) - 1 ? screenCols(t) - 1 : ch - 32;
  moveTo(t, t->row, t->col);
}

void setLines(te* t, int lines, uint32_t bits) {
  t->features = (t->features & ~0x303u) | bits;
  setvlines(t, lines);
}

void sequence(te* t, int ch) {
  switch (t->escstate) {
    case kEsc: escape(t, ch); return;
    case kAttr:
      t->escstate = kGround;
      if (ch == '0') {
        setAttr(t, t->attr & ~kCharAttrs);
      } else if (ch < '0' || (ch >= '@' && ch <= '_')) {
        return;
      } else {
        setAttr(t, (t->attr & ~kCharAttrs) | attrOfCode(ch));
      }
      return;
    case kFill:
      t->escstate = kGround;
      if (ch >= 32 && ch <= 126) t->wyfill = static_cast<uint32_t>(ch);
      clearChoice(t);
      t->wyfill = kCellBlank;
      t->protect = 0;
      return;
    case kAttrA:
      t->escstate = kGround;
      if (t->escarg == '0') {
        if (ch == '0') {
          setAttr(t, t->attr & ~kCharAttrs);
        } else {
          setAttr(t, (t->attr & ~kCharAttrs) | attrOfCode(ch));
        }
      } else if (t->escarg == '1' && is(t, kWY60)) {
        labelLineAttr(t, ch == '0' ? 0 : attrOfCode(ch));
      }
      return;
    case kStatusArg:
      t->escstate = kGround;
      statusEntry(t);
      return;
    case kToCrDel:
      if (ch == 13 || ch == 127) {
        t->escstate = kGround;
        setAttr(t, t->statattr);
      }
      if (ch == 27) t->escstate = kEsc;
      return;
    case kIgnoreN:
      if (--t->seqbuf[0] <= 0) t->escstate = kGround;
      return;
    case kKeyId: {
      t->escstate = kGround;
      int index = keyIndex(ch, false);
      if (index >= 0) {
        keyDefinition(t, index);
      } else if (ch == '(') {
        statusEntry(t);
      } else if (ch >= '0' && ch <= '?') {
        label(t, ch <= '7' ? ch - '0' : ch - '8');
      } else if (ch != 127) {
        t->statattr = t->attr;
        t->escstate = kToCrDel;
      }
      return;
    }
    case kDefIgnore: t->escstate = kDefId; return;
    case kDefId: {
      t->escstate = kGround;
      int index = keyIndex(ch, true);
      if (index >= 0) keyDefinition(t, index);
      return;
    }
    case kKeyText: keyTextChar(t, ch, true); return;
    case kBankCmd: bankCommand(t, ch); return;
    case kBankArg: bankArg(t, ch); return;
    case kBoxArg: boxArg(t, ch); return;
    case kToEm:
      if (ch == 25) t->escstate = kGround;
      return;
    case kPersonality:
      t->escstate = kGround;
      switch (ch) {
        case ' ': t->nocan = 0; break;
        case '!': t->nocan = 1; break;
        case '2': t->keypadapp = 0; break;
        case '3': t->keypadapp = 1; break;
        case '"': t->emulation_id = kIdWYSE50, t->emswitch = 1; break;
        case '4': t->emulation_id = t->rows == 25 ? kIdWYSE60_25 : kIdWYSE60, t->emswitch = 1; break;
        case '5': t->emulation_id = kIdPCTERM, t->emswitch = 1; break;
        default: break;
      }
      return;
    case kLines:
      t->escstate = kGround;
      switch (ch) {
        case '&': t->capslock = 1; break;
        case '\'': t->capslock = 0; break;
        case '(': setLines(t, 24, 2); break;
        case ')': setLines(t, 25, 1); break;
        case '*': setLines(t, 42, 0x100); break;
        case '+': setLines(t, 43, 0x200); break;
        default: break;
      }
      return;
    case kAux:
      t->escstate = kGround;
      if (auxCommand(t, ch)) return;
      if (ch == '.' || ch == '/') t->autowrap = ch == '/';
      if (ch >= '0' && ch <= '2') t->prnsel = ch - '0';
      return;
    case kPage:
      t->escstate = kGround;
      if (!pageCommand(t, ch)) {
        t->seqbuf[0] = 0;
        t->escstate = kPageAddr;
      }
      return;
    case kPageAddr: pageAddress(t, ch); return;
    default:
      if (!sequenceCommon(t, ch, 3, tvout)) t->escstate = kGround;
      return;
  }
}

void wy60emout(te* t, int ch);
void wy60emoutbuf(te* t, const uint8_t* bytes, int count) { feedRead(t, bytes, count, wy60emout); }

void wy60emout(te* t, int ch) {
  bool statusText = t->escstate == kGround && ch != 27 && (t->wystatus || onStatus(t));
  if (t->labelskip || statusText) {
    if (ch < 256) {
      if (!t->labelskip && !t->wystatus) t->wystatus = 1;
      statusChar(t, ch);
      return;
    }
  }
  if (t->blockmode == 0 && ch < 256) ch &= t->maskparcopy ? 0x7F : 0xFF;
  if (ch < 256 && printerTakes(t, ch, false)) return;
  if (t->escstate == kGround) {
    ground(t, ch);
  } else {
    sequence(t, ch & 0xFF);
  }
}

// ---------------------------------------------------------------------------
// Keyboard

const char* wy60emkey(te* t, int key) {
  struct Group {
    int first, count, slot, appbase;
    char lead;
  };
  static const Group kFkeys[4] = {
      {256, 16, 0, 0x80, '@'}, {329, 16, 20, 0x90, '`'}, {349, 6, 10, 0x8A, 'J'}, {389, 6, 30, 0x9A, 'j'}};
  for (const Group& g : kFkeys) {
    if (key >= g.first && key < g.first + g.count) {
      int n = key - g.first;
      if (const char* s = programmed(t, g.slot + n)) return s;
      if (t->keypadapp) return oneKey(t, g.appbase + n);
      return wykey(t, g.lead + n);
    }
  }
  if (t->keypadapp) {
    static const struct {
      int key, byte;
    } kApp[] = {{276, 0xD3}, {277, 0xD2}, {278, 0xD1}, {279, 0xD0}, {280, 0xD4}, {291, 0xCD},
                {293, 0xCE}, {294, 0xBA}, {315, 0xBA}, {295, 0xB3}, {296, 0xB9}, {298, 0xB1},
                {300, 0xF5}, {301, 0xDD}};
    if (key >= 281 && key <= 290) return oneKey(t, 0xB0 + key - 281);
    for (const auto& k : kApp)
      if (k.key == key) return oneKey(t, k.byte);
  }
  if (key >= 276 && key <= 280) {
    if (const char* s = programmed(t, 41 + key - 276)) return s;
    static const char kCursor[5] = {11, 10, 12, 8, 30};
    return oneKey(t, kCursor[key - 276]);
  }
  if (key >= 609 && key <= 634 && t->capslock) return oneKey(t, 'A' + key - 609);
  switch (key) {
    case 295: return escKey(t, 'K');
    case 296: return escKey(t, 'J');
    case 297: return escKey(t, '{');
    case 298: return escKey(t, 'T');
    case 300: return escKey(t, 'q');
    case 301:
    case 306: return escKey(t, 'W');
    case 302: return escKey(t, 'E');
    case 303: return escKey(t, 'R');
    case 304: return escKey(t, 'P');
    case 305: return escKey(t, 'I');
    case 307: return escKey(t, 'Q');
    case 309: return escKey(t, '7');
    case 308: return "\x7f";
    case 319: {
      const char* s = programmed(t, 40);
      return s ? s : "\b";
    }
    case 316: return "/";
    default: return defkey(t, key);
  }
}

int wy60emblk(te* t, int type) { return blockEntry(t, type, wy60emout); }

int wy60eminit(te* t, const char* name) {
  if (name) {
    int bound = bindVariant(t, name, emlist);
    if (bound <= 0) return bound;
  }
  t->outmap = Wyse60GetCharSet;
  t->outhook = Wyse60GetTCSChar;
  resetParser(t);
  t->maskparcopy = 0;  // host data keeps bit 7 in this emulation
  t->labelskip = 0;
  t->nocan = 0;
  t->capslock = 0;
  t->keypadapp = 0;
  memset(t->banks, 0, sizeof t->banks);
  t->banks[1] = kNativeGraphicsBank;  // the terminal's own line graphics
  t->primary = 0;
  t->secondary = 1;
  prepareKeys(t, false);
  return 0;
}

}  // namespace

const emproc_s wy60proc = {wy60emout, wy60emkey, wy60emblk, wy60eminit, wy60emoutbuf};

}  // namespace bv
