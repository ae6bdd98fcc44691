// PC-TERM: the PC personality of the Wyse 60 family. The host speaks Wyse; the
// keyboard sends PC scan codes (no key strings). The parser is driven by row tables,
// one per table state; a few multi-character states are handled directly.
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

enum : int32_t {
  kGround = 0,
  kEsc = 1,
  kAttr = 2,
  kPersonality = 3,
  kShape = 4,
  kAddrRow = 10,
  kAddrCol = 11,
  kAddrPage = 12,
  kToCr = 13,
  kToCr2 = 14,
  kPrtTerm = 15,
  kMonitorEsc = 16,
  kColourH = 17,
  kColour = 18,
};

uint16_t PCGetCharSet(te* t, uint16_t ch) { return static_cast<uint16_t>((ch & 0xFF) + 256 * (t->attrx ? 1 : 0)); }

uint16_t PCGetTCSChar(te* t, uint16_t glyph) {
  if (glyph & kCellTranslated) return glyph & 0xFFF & ~kCellTranslated;
  int c = glyph & 0xFF;
  if ((glyph & 0x700) == 0) return t->incp ? t->incp[c] : static_cast<uint16_t>(c + 512);
  int upper = (c & 0x7F) + 0x80;
  return t->incp ? t->incp[upper] : static_cast<uint16_t>(upper + 512);
}


// Character write.
void pcout(te* t, int ch) {
  clampCursor(t);
  if (t->protect && cellProtected(t, t->row, t->col)) {
    vbell(t);
    nextUnprotected(t);
    return;
  }
  cellsChange(t);
  uint16_t glyph = glyphOf(t, ch);
  if (t->insert) {
    vinsert(t, glyph, 0);
  } else {
    EmPutCursorCell(t, (t->attr & ~kCellLowMask) | t->fillattr | glyph);
  }
  advance(t, nullptr);
  nextUnprotected(t);
}

// ---------------------------------------------------------------------------
// Handlers of the table rows (argument in arg)

void hState(te* t, int arg) { t->escstate = arg; }

// The handlers that only move the cursor say so first (motionByte).
void hCr(te* t, int) {
  if (!t->lnm || lineFeedOnlyMoves(t)) motionByte(t);
  carriageReturn(t);
  if (t->lnm) lineFeed(t);
}
void hLf(te* t, int) {
  if (lineFeedOnlyMoves(t)) motionByte(t);
  lineFeed(t);
}
void hLeft(te* t, int) {
  motionByte(t);
  cursorLeft(t, true);
}
void hUp(te* t, int) {
  motionByte(t);
  cursorUp(t);
}
void hDown(te* t, int) {
  motionByte(t);
  cursorDown(t);
}
void hRight(te* t, int) {
  motionByte(t);
  cursorRight(t, true);
}
void hHome(te* t, int) {
  motionByte(t);
  cursorHome(t, true);
}
void hUs(te* t, int) {
  if (lineFeedOnlyMoves(t)) motionByte(t);
  moveTo(t, t->row, 0);
  lineFeed(t);
}
void hBell(te* t, int) { vbell(t); }

void hTab(te* t, int) {
  motionByte(t);
  if (t->protect) return protectedTab(t);
  int cols = screenCols(t);
  int c = nextTabStop(t);
  if (c < 0) {
    // None follows: the first stop of the row counted from column 1.
    c = 1;
    while (c < cols && !t->tabs[c]) ++c;
    if (c >= cols) c = t->col;  // a row without stops keeps the cursor
  }
  moveTo(t, t->row, c);
}

void hBackTab(te* t, int) {
  if (!t->protect) return;
  cursorLeft(t, false);
  prevUnprotected(t);
}

void hSub(te* t, int) {
  if (t->protect) {
    clearUnprotectedFill(t, (t->attr & ~kCellLowMask & ~kCellProtected) | (t->wyfill & kCellLowMask));
  } else {
    clearAll(t, true);
  }
}

void hProtectBit(te* t, int on) {
  EmSetAttr(t, on ? (t->attr | kCellProtected) : (t->attr & ~kCellProtected));
}
void hInsert(te* t, int on) { t->insert = on; }
void hProtect(te* t, int on) {
  t->protect = on;
  if (on) nextUnprotected(t);
}
void hKeyboard(te* t, int locked) {
  if (!locked) t->kam = 0;  // keyboard capture is the window layer's
}
void hRevLf(te* t, int) { reverseLineFeed(t); }
void hInsChar(te* t, int) { vinsert(t, kCellBlank, 0); }
void hInsLine(te* t, int) { viline(t, t->row); }
void hDelChar(te* t, int) { vdelete(t, 1); }
void hDelLine(te* t, int) { vdline(t, t->row); }
void hWrap(te* t, int on) { t->autowrap = on; }
void hLnm(te* t, int on) { t->lnm = on; }
void hGraphics(te* t, int on) { t->attrx = on; }
void hSetTab(te* t, int) {
  clampCursor(t);
  t->tabs[t->col] = 1;
}
void hClearTab(te* t, int) {
  clampCursor(t);
  t->tabs[t->col] = 0;
}
void hClearTabs(te* t, int) { memset(t->tabs, 0, sizeof t->tabs); }
void hPrint(te* t, int display) { startPrint(t, 1, display != 0); }
void hNothing(te*, int) {}
void hPrintScreen(te* t, int) { printScreen(t); }
void hMonitor(te* t, int) { t->monitor = 1; }
void hReport(te* t, int page) { replyCursor(t, page != 0); }
void hIdent(te* t, int) { reply(t, "\0a", 2); }
void hClearAll(te* t, int protectOff) { clearAll(t, protectOff != 0); }
void hProtBlanks(te* t, int) {
  clearProtectedBlanks(t);
  t->protect = 0;
}
void hEos(te* t, int) { clearToEos(t); }
void hEol(te* t, int) {
  clampCursor(t);
  int row = t->row, col = t->col;
  vclreol(t, row, col);
  moveTo(t, row, col);
}
void hTest(te* t, int) { testdisp(t, 'H'); }
void hBlock(te* t, int on) { t->blockmode = on; }
void hSend(te* t, int which) {
  static const struct {
    int type;
    uint32_t mask;
  } kSends[6] = {{1, kCellProtected}, {0, kCellProtected}, {1, 0}, {0, 0}, {2, kCellProtected}, {2, 0}};
  if (which >= 0 && which < 6) tvsend(t, kSends[which].type, kSends[which].mask);
}
void hClearRow25(te* t, int) {
  if (t->rows < 25 && t->bufrows < 25) return;
  int row = t->row, col = t->col;
  vclreol(t, 24, 0);
  moveTo(t, row, col);
}
void hControlGlyph(te* t, int ch) {
  pcout(t, ch);
}
void hAttr(te* t, int ch) {
  uint32_t attr = 0;
  if (ch != ' ') {
    int code = ch == 127 ? 0x7F : ch;
    if (code & 1) attr |= kCellInvisible;
    if (code & 2) attr |= kCellBlink;
    if (code & 4) attr |= kCellReverse;
    if (code & 8) attr |= kCellUnderline;
    if (code >= 'p') attr |= kCellBold;
  }
  EmSetAttr(t, (t->attr & ~kDisplayBits) | attr);
}
void hEmulation(te* t, int id) {
  t->emulation_id = id;
  t->emswitch = 1;
}
void hShape(te* t, int shape) { vidcurtype(t, shape); }

struct emstate {
  int ch;
  void (*handler)(te*, int);
  int arg;
};

const emstate kState0[] = {
    {13, hCr, 0},   {10, hLf, 0},    {8, hLeft, 0},    {9, hTab, 0},   {11, hUp, 0},
    {12, hRight, 0}, {22, hDown, 0}, {30, hHome, 0},   {31, hUs, 0},   {7, hBell, 0},
    {27, hState, kEsc}, {26, hSub, 0}, {0, nullptr, 0}};

const emstate kState1[] = {
    {'G', hState, kAttr},        {'=', hState, kAddrRow},   {'-', hState, kAddrPage},
    {' ', hState, kColourH},     {'(', hProtectBit, 0},     {')', hProtectBit, 1},
    {'Z', hInsert, 1},           {'r', hInsert, 0},         {'&', hProtect, 1},
    {'\'', hProtect, 0},         {'"', hKeyboard, 0},       {'#', hKeyboard, 1},
    {'j', hRevLf, 0},            {'I', hBackTab, 0},        {'i', hTab, 0},
    {'Q', hInsChar, 0},          {'E', hInsLine, 0},        {'W', hDelChar, 0},
    {'R', hDelLine, 0},          {'0', hWrap, 0},           {'~', hWrap, 1},
    {'9', hLnm, 0},              {'8', hLnm, 1},            {'$', hGraphics, 1},
    {'%', hGraphics, 0},         {'1', hSetTab, 0},         {'2', hClearTab, 0},
    {'3', hClearTabs, 0},        {'@', hPrint, 1},          {'`', hPrint, 0},
    {'A', hNothing, 0},          {'a', hNothing, 0},        {'P', hPrintScreen, 0},
    {'L', hPrintScreen, 0},      {'p', hState, kPrtTerm},   {'U', hMonitor, 0},
    {'?', hReport, 0},           {'/', hReport, 1},         {'[', hIdent, 0},
    {'D', hIdent, 0},            {'*', hClearAll, 1},       {'+', hClearAll, 0},
    {':', hSub, 0},              {';', hSub, 0},            {',', hProtBlanks, 0},
    {'Y', hEos, 0},              {'y', hEos, 0},            {'T', hEol, 0},
    {'t', hEol, 0},              {'v', hState, kPersonality}, {'.', hState, kShape},
    {'F', hTest, 0},             {'B', hBlock, 1},          {'C', hBlock, 0},
    {'4', hSend, 0},             {'5', hSend, 1},           {'6', hSend, 2},
    {'7', hSend, 3},             {'S', hSend, 4},           {'s', hSend, 5},
    {']', hState, kToCr},        {'f', hState, kToCr2},     {'e', hClearRow25, 0},
    {1, hControlGlyph, 1},   {2, hControlGlyph, 2},   {3, hControlGlyph, 3},   {4, hControlGlyph, 4},
    {5, hControlGlyph, 5},   {6, hControlGlyph, 6},   {7, hControlGlyph, 7},   {8, hControlGlyph, 8},
    {9, hControlGlyph, 9},   {10, hControlGlyph, 10}, {11, hControlGlyph, 11}, {12, hControlGlyph, 12},
    {13, hControlGlyph, 13}, {14, hControlGlyph, 14}, {15, hControlGlyph, 15}, {16, hControlGlyph, 16},
    {17, hControlGlyph, 17}, {18, hControlGlyph, 18}, {19, hControlGlyph, 19}, {20, hControlGlyph, 20},
    {21, hControlGlyph, 21}, {22, hControlGlyph, 22}, {23, hControlGlyph, 23}, {24, hControlGlyph, 24},
    {25, hControlGlyph, 25}, {26, hControlGlyph, 26}, {27, hControlGlyph, 27}, {28, hControlGlyph, 28},
    {29, hControlGlyph, 29}, {30, hControlGlyph, 30}, {31, hControlGlyph, 31}, {0, nullptr, 0}};

// ESC G: "0" and blank normal; "0" to "?" and "p" to DEL combine blank, blink, reverse,
// underline, the latter with dim.
constexpr emstate attrRow(int ch) { return {ch, hAttr, ch}; }
const emstate kState2[] = {
    attrRow(' '), attrRow('0'), attrRow('1'), attrRow('2'), attrRow('3'), attrRow('4'), attrRow('5'),
    attrRow('6'), attrRow('7'), attrRow('8'), attrRow('9'), attrRow(':'), attrRow(';'), attrRow('<'),
    attrRow('='), attrRow('>'), attrRow('?'), attrRow('p'), attrRow('q'), attrRow('r'), attrRow('s'),
    attrRow('t'), attrRow('u'), attrRow('v'), attrRow('w'), attrRow('x'), attrRow('y'), attrRow('z'),
    attrRow('{'), attrRow('|'), attrRow('}'), attrRow('~'), attrRow(127), {0, nullptr, 0}};

const emstate kState3[] = {{'"', hEmulation, kIdWYSE50}, {'4', hEmulation, kIdWYSE60}, {'5', hEmulation, kIdPCTERM}, {0, nullptr, 0}};

const emstate kState4[] = {{'0', hShape, 0}, {'1', hShape, 1}, {'2', hShape, 2}, {'3', hShape, 3},
                           {'4', hShape, 4}, {'5', hShape, 5}, {0, nullptr, 0}};

const emstate* const emstates[5] = {kState0, kState1, kState2, kState3, kState4};

void direct(te* t, int ch) {
  switch (t->escstate) {
    case kAddrRow:
    case kAddrCol: addressChar(t, ch, kAddrCol); return;
    case kAddrPage: t->escstate = kAddrRow; return;
    case kToCr:
    case kToCr2:
      if (ch == 13) t->escstate = kGround;
      return;
    case kPrtTerm:
      t->prtterm = ch;
      t->escstate = kGround;
      return;
    case kMonitorEsc:
      t->escstate = kGround;
      if (ch == 'X' || ch == 'u') return;
      t->monitor = 1;
      pcout(t, 27);
      pcout(t, ch);
      return;
    case kColourH:
      t->escstate = ch == 'h' ? kColour : kGround;
      return;
    case kColour: {
      t->escstate = kGround;
      int colour = ch == 30 ? 14 : ch == 26 ? 2 : ch == 28 ? 4 : 7;
      EmSetAttr(t, (t->attr & ~0x0F000000u) | (static_cast<uint32_t>(colour) << 24));
      return;
    }
    default: t->escstate = kGround; return;
  }
}

void pcemout2(te* t, int ch) {
  if (t->blockmode == 0 && ch < 256) ch &= 0xFF;
  if (ch < 256 && printerTakes(t, ch, false)) return;
  if (t->escstate == kGround && ch >= 32 && ch < 256) {
    motionByte(t);  // until the character is written
    pcout(t, ch);
    return;
  }
  if (t->monitor && t->escstate == kGround && ch < 32) {
    if (ch == 27) {
      t->monitor = 0;
      t->escstate = kMonitorEsc;
    } else {
      pcout(t, ch);
    }
    return;
  }
  if (t->escstate >= kGround && t->escstate <= kShape) {
    const emstate* row = emstates[t->escstate];
    t->escstate = kGround;
    for (; row->ch; ++row) {
      if (row->ch == ch) {
        row->handler(t, row->arg);
        return;
      }
    }
    return;
  }
  direct(t, ch & 0xFF);
}

void pcemout(te* t, int ch) { pcemout2(t, ch); }

const char* pcemkey(te* t, int key) {
  (void)t, (void)key;
  return nullptr;  // scan-code keyboard
}

int pcemblk(te* t, int type) { return blockEntry(t, type, pcemout); }
void pcemoutbuf(te* t, const uint8_t* bytes, int count) { feedRead(t, bytes, count, pcemout); }

const Variant kVariants[] = {{"pcterm", "wyse60", 1, 0x4C5}};

int pceminit(te* t, const char* name) {
  if (name) {
    int bound = bindVariant(t, name, kVariants);
    if (bound <= 0) return bound;
  }
  t->outmap = PCGetCharSet;
  t->outhook = PCGetTCSChar;
  resetParser(t);
  t->maskparcopy = 0;
  t->lnm = 0;
  t->monitor = 0;
  setscan(t, 1);
  return 0;
}

}  // namespace

const emproc_s pcproc = {pcemout, pcemkey, pcemblk, pceminit, pcemoutbuf};

}  // namespace bv
