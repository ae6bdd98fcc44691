// The Wyse 50 family: ADM1, TVI912, TVI925, TVI950, WYSE50, ADDS Viewpoint and WYCOL.
// Display attributes are embedded: an attribute takes a screen position of its own (a
// protected blank) and colours every following position up to the next one.
#include <cstring>

#include "lib/te/em/wyse_common.h"
#include "lib/te/em/wyse_parser.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/printer.h"
#include "lib/te/te/screen.h"
#include "lib/te/vid/vid.h"

namespace bv {
namespace {

using namespace wyse;

constexpr uint8_t kLineLocked = 0x80;
// Display attributes and colour: what an attribute position hands on.
constexpr uint32_t kCarried = kDisplayBits | kCellColorMask;

const Variant emlist[] = {
    {"adm1", "adm1", kADM1, 0x0a},       {"tvi912", "tvi912", kTVI912, 0x0a},
    {"tvi925", "tvi925", kTVI925, 0x0a}, {"tvi950", "tvi950", kTVI950, 0x0a},
    {"wyse50", "wyse50", kWYSE50, 0x0a}, {"addsvp", "addsvp", kADDSVP, 0x0a},
    {"wycol", "wycol", kWYCOL, 0x140a},
};

// Parser states of this engine besides the shared ones.
enum : int32_t {
  kBang = 10,
  kAux = 20,
  kColumn = 23,
  kIgnore1b = 29,
  kColPrivate = 31,
  kPersonality = 32,
  kPageAddr = 36,  // ESC -: page, row, column
  kPageRow = 37,
  kPageCol = 38,
};

bool is(const te* t, uint32_t bits) { return (t->variant & bits) != 0; }

// Colours of the WYCOL attribute codes "0" to "?".
constexpr uint8_t kWycolColours[16] = {10, 11, 14, 15, 10, 11, 14, 15, 0, 9, 12, 13, 0, 9, 12, 13};

uint32_t wycolAttr(int code) {
  if (code < '0' || code > '?') return 0;
  uint32_t attr = static_cast<uint32_t>(kWycolColours[code & 15]) << 24;
  if (code & 4) attr |= kCellReverse;
  return attr;
}

uint16_t Wyse50GetCharSet(te* t, uint16_t ch) {
  int set = t->attrx;
  if (set == 2) {
    t->attrx = 0;
    set = 1;
  }
  return static_cast<uint16_t>((ch & 0xFF) + 256 * set);
}

uint16_t Wyse50GetTCSChar(te* t, uint16_t glyph) {
  if (glyph & kCellTranslated) return glyph & 0xFFF & ~kCellTranslated;
  int c = glyph & 0xFF;
  if ((glyph & 0x700) == 0) return t->incp ? t->incp[c] : static_cast<uint16_t>(c + 512);
  if (is(t, kWyGroup925)) {
    // A space stays a space in graphics mode (index 0 of the table is no glyph).
    if (c == ' ') return kTranslatedBlank;
    return kGraphicsA[c & 15];
  }
  if (is(t, kADM1)) return t->incp ? t->incp[(c & 0x7F) + 0x80] : static_cast<uint16_t>((c & 0x7F) + 0x80 + 512);
  if (c & 0x10) return kGraphicsB[c & 15];
  return kTranslatedBlank;
}

// Display attributes in force before (row, col): those of the previous position; at
// home the default colour.
uint32_t carriedBefore(te* t, int row, int col) {
  int cols = screenCols(t);
  if (col > 0) return t->rowptr[row][col - 1] & kCarried;
  if (row > 0 && !onStatus(t) && t->rowptr[row - 1]) return t->rowptr[row - 1][cols - 1] & kCarried;
  return EmGetDefaultAttr(t) & kCellColorMask;
}

// From (row, col) onward every cell up to the next attribute position takes the
// display attributes, keeping its character and protect flag; on the cursor row only
// unless allRows.
void propagate(te* t, int row, int col, uint32_t carried, bool allRows) {
  int cols = screenCols(t);
  int endRow = allRows ? lastRow(t) : row;
  int lastChanged = -1, lastChangedRow = row;
  for (int r = row; r <= endRow; ++r) {
    if (r >= t->bufrows || !t->rowptr[r]) break;
    tecell* cells = t->rowptr[r];
    for (int c = r == row ? col : 0; c < cols; ++c) {
      if (cells[c] & kCellEmbedded) {
        r = endRow + 1;
        break;
      }
      cells[c] = (cells[c] & ~kCarried) | carried;
      lastChanged = c;
      lastChangedRow = r;
    }
  }
  if (lastChanged < 0 && lastChangedRow == row) return;
  int saverow = t->row, savecol = t->col;
  if (lastChangedRow == row) {
    _vredraw(t, row, col, row + 1, lastChanged + 1, 0);
  } else {
    _vredraw(t, row, col, lastChangedRow + 1, cols, 0);
  }
  t->row = saverow, t->col = savecol;
  cgoto(t);
}

bool allRowsFor(const te* t) {
  return (is(t, kWYSE50) && !t->statline) || (is(t, kWYCOL) && !onStatus(t));
}


// Attribute write: the cursor position becomes an attribute position.
void vset925(te* t, uint32_t attr, bool removal, uint32_t removeMask) {
  clampCursor(t);
  int row = t->row, col = t->col;
  tecell* cells = t->rowptr[row];
  if (!cells) return;
  tecell cell = cells[col];
  uint32_t before = cell & kCarried;
  uint32_t next;
  if (removal) {
    next = cell & (kCarried | kCellProtected) & ~removeMask;
  } else {
    uint32_t kept = cell & (kCellColorMask | kCellProtected);
    if (attr & kCellColorMask) kept &= ~kCellColorMask;
    if (is(t, kTVI912) && (cell & kCellEmbedded)) kept |= cell & kDisplayBits;
    next = kept | attr;
    if (!(next & kCellColorMask)) next |= EmGetDefaultAttr(t) & kCellColorMask;
  }
  EmPutCursorCell(t, next | kCellEmbedded | kCellProtected | kCellBlank);
  bool all = allRowsFor(t);
  if ((next & kCarried) != before) propagate(t, row, col + 1, next & kCarried, all);
  advance(t, statusEnd);
}

// Character write.
void tvout(te* t, int ch) {
  clampCursor(t);
  if (t->lineattr[t->row] & kLineLocked) return;
  if (!writablePosition(t)) return;
  uint16_t glyph = glyphOf(t, ch);
  if (t->insert && !t->statline) {
    insertGlyph(t, glyph);
  } else {
    int row = t->row, col = t->col;
    tecell* cells = t->rowptr[row];
    tecell old = cells[col];
    bool wasAttr = (old & kCellEmbedded) != 0;
    uint32_t carried = wasAttr ? carriedBefore(t, row, col) : old & kCarried;
    tecell cell = carried | t->fillattr | glyph;
    if (is(t, kWYCOL) && (glyph & 0x700)) cell |= kCellProtected;
    EmPutCursorCell(t, cell);
    if (wasAttr) propagate(t, row, col + 1, carried, allRowsFor(t));
    advance(t, statusEnd);
  }
  nextUnprotected(t);
}

// A character of a status-line entry (text of ESC f, labels).
void statusChar(te* t, int ch) {
  if (ch == 13) {
    if (t->wystatus == 1) {
      tecell* cells = t->rowptr[t->row];
      int cols = screenCols(t);
      for (int c = t->col; c < cols; ++c) cells[c] = (cells[c] & kCarried) | kCellBlank;
      _vredraw(t, t->row, t->col, t->row + 1, cols, 0);
    }
    statusEnd(t);
    return;
  }
  if (ch == 0 && is(t, kWYCOL)) return;
  if (t->wystatus == 1) {
    clampCursor(t);
    uint16_t glyph = ch < 32 ? kCellBlank : glyphOf(t, ch);
    if (!statusPut(t, (t->rowptr[t->row][t->col] & kCarried) | glyph, statusEnd)) return;
  }
  if (--t->escarg <= 0) statusEnd(t);
}

int statusCount(const te* t, int normal, int wide) { return t->mode132 ? wide : normal; }

// ESC f (and ESC F of ADDSVP): clear the status line and write into it.
void statusEntry(te* t) {
  bool created = !t->statline;
  uint32_t clearAttr = EmGetDefaultAttr(t) | (is(t, kWYCOL) ? kCellReverse : 0);
  int col = is(t, kWYCOL) ? 0 : 1;
  if (!statusOpen(t, true, col, statusCount(t, 79, 131), clearAttr)) return;
  if (created && !is(t, kWYCOL)) {
    tecell* cells = t->rowptr[t->row];
    cells[0] = (EmGetDefaultAttr(t) & kCellColorMask) | kCellEmbedded | kCellProtected | kCellBlank;
    _vredraw(t, t->row, 0, t->row + 1, 1, 0);
    cgoto(t);
  }
}

void writeProtected(te* t) {
  if (is(t, kWYCOL)) t->protattr = kCellBold;
  t->attr |= t->protattr;
  t->fillattr = kCellProtected;
}

void writeUnprotected(te* t) {
  t->attr &= ~t->protattr;
  t->fillattr = 0;
}

void tab(te* t) {
  if (t->protect) return protectedTab(t);
  int c = nextTabStop(t);
  moveTo(t, t->row, c >= 0 ? c : screenCols(t) - 1);
}

void lockLine(te* t) {
  if (onStatus(t)) return;
  if (is(t, kWYCOL) && t->row >= lastRow(t)) return;
  t->lineattr[t->row] |= kLineLocked;
  int r = t->row;
  while (r < lastRow(t) && (t->lineattr[r] & kLineLocked)) ++r;
  moveTo(t, r, t->col);
}

void unlockLine(te* t) {
  if (is(t, kWYCOL)) {
    for (int r = 0; r < kTeMaxRows; ++r) t->lineattr[r] &= static_cast<uint8_t>(~kLineLocked);
  } else if (!onStatus(t)) {
    t->lineattr[t->row] &= static_cast<uint8_t>(~kLineLocked);
  }
}

void wy50out(te* t, int ch);

// Ground state: controls and key codes.
void ground(te* t, int ch) {
  if (ch == 9 || (ch == 12 && !is(t, kADDSVP)) || (ch == 6 && is(t, kADDSVP))) motionByte(t);
  switch (ch) {
    case 6:
      if (is(t, kADDSVP)) cursorRight(t, true);
      return;
    case 9:
      if (is(t, kADM1)) {
        cursorHome(t, true);
      } else {
        tab(t);
      }
      return;
    case 12:
      if (is(t, kADDSVP)) {
        clearAll(t, false);
      } else {
        cursorRight(t, true);
      }
      return;
    case 14:
      if (is(t, kTVI925)) t->protect = 0;
      if (is(t, kADM1)) t->attrx = 1;
      if (is(t, kADDSVP)) writeProtected(t);
      return;
    case 15:
      if (is(t, kTVI925)) {
        t->protect = 1;
        nextUnprotected(t);
      }
      if (is(t, kADM1)) t->attrx = 0;
      if (is(t, kADDSVP)) writeUnprotected(t);
      return;
    case 18:
      if (is(t, kWyGroupDC2Print)) startPrint(t, 1, true);
      return;
    case 24:
      if (is(t, kWYSE50)) startPrint(t, 1, false);
      return;
    case 26:
      if (is(t, kADM1)) {
        tvout(t, '.');
      } else if (is(t, kADDSVP)) {
        // On the Viewpoint SUB is cursor up: the terminal's own up-arrow key sends it,
        // so a host echoing that key must not clear the screen.
        cursorUp(t);
      } else {
        clearChoice(t);
      }
      return;
    default: groundCommon(t, ch, tvout); return;
  }
}

// The character after ESC.
void escape(te* t, int ch) {
  t->escstate = kGround;
  switch (ch) {
    case 27:
      if (is(t, kWYCOL)) {
        t->escsub = 0;
        t->escstate = kColPrivate;
      } else {
        t->escstate = kAddrRow;
      }
      return;
    case ' ':
      if (is(t, kWYSE50)) reply(t, "50\r", 3);
      return;
    case '!':
      if (is(t, kWyGroupBang)) t->escstate = kBang;
      return;
    case '$':
      if (is(t, kWyGroup925)) t->attrx = 1;
      return;
    case '(': writeUnprotected(t); return;
    case ')': writeProtected(t); return;
    case '+':
      if (is(t, kWyGroupProtectClear) && t->protect) {
        clearUnprotected(t);
      } else {
        clearAll(t, is(t, kWyGroupClearProtectOff));
      }
      return;
    case ',':
      clearProtectedBlanks(t);
      if (is(t, kWYSE50)) t->protect = 0;
      return;
    case '-': t->escstate = kPageAddr; return;
    case '.': t->escstate = is(t, kWYSE50) ? kFill : kShape; return;
    case '0':
      if (is(t, kWYSE50)) memset(t->tabs, 0, sizeof t->tabs);
      if (is(t, kADDSVP)) t->escstate = kIgnore1;
      return;
    case '8':
    case '9':
      if (!is(t, kWyGroup950)) {
        t->attrx = 2;
        tvout(t, ch == '8' ? 0x22 : 0x23);
      }
      return;
    case ':':
      if (is(t, kADM1)) {
        clearAll(t, true);
      } else {
        clearChoice(t);
      }
      return;
    case '@':
      if (is(t, kWyGroupTeleVideo)) startPrint(t, 3, true);
      return;
    case 'A':
      if (is(t, kWYSE50)) t->escstate = kAttrN;
      if (is(t, kADM1)) startPrint(t, 0, false);
      return;
    case 'B':
      if (!is(t, kADM1)) t->blockmode = 1;
      return;
    case 'D':
      if (!is(t, kWYSE50)) t->blockmode = 2;
      return;
    case 'F':
      if (is(t, kADDSVP)) {
        statusEntry(t);
      } else {
        t->escstate = kToCr;
      }
      return;
    case 'f': statusEntry(t); return;
    case 'H':
      if (is(t, kWyGroupWyse50Set)) t->escstate = kGraph;
      return;
    case 'J':
      if (is(t, kWyGroupPrevPage)) selprev(t);
      return;
    case 'K':
      if (is(t, kWyGroup925)) selnext(t);
      if (is(t, kWyGroupWyse50Set)) eraseUnprotectedEol(t);
      return;
    case 'L':
    case 'P': printScreen(t); return;
    case 'p':
      if (is(t, kWyGroupTVI912_925)) {
        t->escstate = kPrtTerm;
      } else {
        printScreen(t);
      }
      return;
    case 'N':
      if (is(t, kWYSE50)) t->wraptop = 1;
      return;
    case 'O':
      if (is(t, kWYSE50)) t->wraptop = 0;
      return;
    case 'T':
    case 't': eraseUnprotectedEol(t); return;
    case 'Y':
      if (is(t, kADDSVP)) {
        t->escstate = kAddrRow;
      } else {
        clearToEos(t);
      }
      return;
    case ']':
      if (!is(t, kWYSE50)) t->escstate = kColumn;
      return;
    case '^':
      if (is(t, kTVI912)) vset925(t, kCellBlink, false, 0);
      return;
    case '_':
      if (is(t, kTVI912)) vset925(t, kCellInvisible, false, 0);
      return;
    case 'j':
      if (is(t, kTVI912)) {
        vset925(t, kCellReverse, false, 0);
      } else {
        reverseLineFeed(t);
      }
      return;
    case 'k':
      if (is(t, kADDSVP)) clearToEos(t);
      if (is(t, kTVI912)) vset925(t, 0, true, kCellReverse);
      return;
    case 'l':
      if (is(t, kTVI912)) vset925(t, kCellUnderline, false, 0);
      return;
    case 'm':
      if (is(t, kTVI912)) vset925(t, 0, true, kCellUnderline);
      return;
    case 'n':
      if (is(t, kWyGroup950)) {
        t->vidon = 1;
        vredraw(t);
      }
      return;
    case 'o':
      if (is(t, kWyGroup950)) t->vidon = 0;
      return;
    case 'q':
      if (is(t, kTVI912)) vset925(t, 0, true, kCellBlink | kCellInvisible);
      if (is(t, kWyGroupInsertOn)) t->insert = 1;
      return;
    case 'r':
      if (is(t, kWyGroupInsertOff)) t->insert = 0;
      return;
    case '`':
      if (is(t, kWyGroup925)) startPrint(t, 2, false);
      if (is(t, kWyGroupWyse50Set)) t->escstate = kGrave;
      return;
    case 'a':
      if (is(t, kWYSE50)) {
        t->escarg = t->keyindex = 0;
        t->escstate = kLongRow;
      }
      return;
    case 'd':
      if (is(t, kWYSE50)) t->escstate = kAux;
      return;
    case 'h':
      if (!is(t, kWYSE50)) statusRemove(t);
      return;
    case 'w':
      if (is(t, kWYSE50)) t->escstate = kPage;
      return;
    case 'z':
      if (is(t, kWyGroupWyse50Set)) t->escstate = kKeyId;
      return;
    case '{':
      if (is(t, kWYSE50)) cursorHome(t, true);
      return;
    case '~': t->escstate = kPersonality; return;
    default: escapeCommon(t, ch, 2, tvout); return;
  }
}

void keyId(te* t, int ch) {
  t->escstate = kGround;
  if ((ch >= '@' && ch <= 'O') || (ch >= '`' && ch <= 'o')) {
    t->keyindex = ch <= 'O' ? ch - 64 : ch - 76;
    t->parmp = 0;
    t->escstate = kKeyText;
  } else if (ch == '(') {
    statusOpen(t, false, 1, statusCount(t, 79, 131), 0);
    writeUnprotected(t);
  } else if (ch >= '0' && ch <= '?') {
    int k = ch <= '7' ? ch - '0' : ch - '8';
    statusOpen(t, false, 10 * k + 1, statusCount(t, 8, 7), 0);
  } else if (ch != 127) {
    t->escstate = kToCrDel;
  }
}

void sequence(te* t, int ch) {
  switch (t->escstate) {
    case kEsc: escape(t, ch); return;
    case kPageAddr:
      t->escstate = kPageRow;
      pageSelect(t, ch);
      return;
    case kPageRow:
    case kPageCol: addressChar(t, ch, kPageCol); return;
    case kAttr:
      t->escstate = kGround;
      if (is(t, kWYCOL)) {
        vset925(t, wycolAttr(ch), false, 0);
      } else if (ch == '0') {
        vset925(t, 0, true, kDisplayBits);
      } else {
        vset925(t, attrOfCode(ch), false, 0);
      }
      return;
    case kFill:
      t->escstate = kGround;
      if (ch >= 32 && ch <= 126) t->wyfill = static_cast<uint32_t>(ch);
      if (t->protect) {
        clearUnprotected(t);
      } else {
        clearAll(t, false);
      }
      t->wyfill = kCellBlank;
      t->protect = 0;
      return;
    case kShape:
      t->escstate = kGround;
      if (ch >= '0' && ch <= '5') vidcurtype(t, ch - '0');
      return;
    case kAttrA: {
      t->escstate = kGround;
      uint32_t attr = attrOfCode(ch);
      if (t->escarg == '0') {
        if (ch == '0') {
          vset925(t, 0, true, kDisplayBits);
        } else {
          vset925(t, attr, false, 0);
        }
      } else if (t->escarg == '1') {
        if (statusOpen(t, !t->statline, 0, 1, EmGetDefaultAttr(t))) {
          if (ch == '0') {
            vset925(t, 0, true, kDisplayBits);
          } else {
            vset925(t, attr, false, 0);
          }
        }
        statusEnd(t);
      }
      return;
    }
    case kBang:
      t->escstate = kGround;
      if (is(t, kWYSE50)) {
        if (ch == ' ' || ch == '0') clearChoice(t);
      } else if (is(t, kADDSVP)) {
        uint32_t attr = ch == '0' ? 0 : attrOfCode(ch);
        clearUnprotectedFill(t, (EmGetDefaultAttr(t) & kCellColorMask) | attr | kCellBlank);
      } else if (is(t, kWyGroup925)) {
        if (ch == '1') lockLine(t);
        if (ch == '2') unlockLine(t);
      }
      return;
    case kToCrDel:
      if (ch == 13 || ch == 127) t->escstate = kGround;
      if (ch == 27) t->escstate = kEsc;
      return;
    case kIgnore1b: t->escstate = kGround; return;
    case kKeyId: keyId(t, ch); return;
    case kKeyText: keyTextChar(t, ch, false); return;
    case kAux:
      t->escstate = kGround;
      auxCommand(t, ch);
      return;
    case kColumn:
      t->escstate = kGround;
      moveTo(t, t->row, ch - 32);
      return;
    case kPage:
      t->escstate = kGround;
      if (!pageCommand(t, ch)) t->escstate = kIgnore1b;
      return;
    case kColPrivate:
      if (t->escsub < 3) {
        if (ch == "~+o"[t->escsub]) {
          ++t->escsub;
        } else {
          t->escstate = kGround;
        }
      } else if (ch == 31) {
        if (t->escsub == 4) t->escstate = kGround;
        t->escsub = 4;
      } else {
        t->escsub = 3;
      }
      return;
    case kPersonality:
      t->escstate = kGround;
      if (ch == '%') t->variant = kADDSVP;
      if (ch == '(') t->variant = kTVI950;
      if (ch == '@') t->variant = kWYSE50;
      if (ch == 'A') t->variant = kWYCOL;
      return;
    default:
      if (!sequenceCommon(t, ch, 2, tvout)) t->escstate = kGround;
      return;
  }
}

void wy50out(te* t, int ch) {
  if (is(t, kWYCOL) && ch < 256) ch &= 0x7F;
  if (t->blockmode == 0 && ch < 256) ch &= t->maskparcopy ? 0x7F : 0xFF;
  if (t->escstate == kGround && ch < 256 && ch != 27 && (t->wystatus || onStatus(t))) {
    if (!t->wystatus) t->wystatus = 1;
    statusChar(t, ch);
    return;
  }
  if (ch < 256 && printerTakes(t, ch, is(t, kADM1))) return;
  if (t->escstate == kGround) {
    ground(t, ch);
  } else {
    sequence(t, ch & 0xFF);
  }
}

void wy50emout(te* t, int ch) { wy50out(t, ch); }
void wy50emoutbuf(te* t, const uint8_t* bytes, int count) { feedRead(t, bytes, count, wy50emout); }

int wy50emblk(te* t, int type) { return blockEntry(t, type, wy50emout); }

int wy50eminit(te* t, const char* name) {
  if (name) {
    int bound = bindVariant(t, name, emlist);
    if (bound <= 0) return bound;
  }
  t->outmap = Wyse50GetCharSet;
  t->outhook = Wyse50GetTCSChar;
  resetParser(t);
  t->escsub = 0;
  prepareKeys(t, is(t, kADDSVP));
  return 0;
}

}  // namespace

const emproc_s wy50proc = {wy50emout, wy50emkey, wy50emblk, wy50eminit, wy50emoutbuf};

}  // namespace bv
