#include "lib/te/em/wyse_parser.h"

#include <cstring>

#include "lib/te/em/wyse_common.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/printer.h"
#include "lib/te/te/screen.h"
#include "lib/te/vid/vid.h"

namespace bv::wyse {

void resetParser(te* t) {
  t->prff = 0;  // no form feed after a print screen
  t->escstate = kGround;
  t->attrx = 0;
  t->pcstate = 0;
  t->prtkind = 0;
  t->prtterm = 256;
  t->blockmode = 0;
  t->wyfill = kCellBlank;
  t->kam = 0;
  t->wystatus = 0;
  t->emswitch = 0;
  t->row = t->col = 0;  // a reset terminal starts at home
}

void addressChar(te* t, int ch, int colState) {
  int value = ch - 32 < 0 ? 0 : ch - 32;
  if (t->escstate != colState) {
    t->escarg = value;
    t->escstate = colState;
    return;
  }
  t->escstate = kGround;
  addressTo(t, t->escarg, value);
}

void clearChoice(te* t) {
  if (t->protect) {
    clearUnprotected(t);
  } else {
    clearAll(t, false);
  }
}

void pageSelect(te* t, int ch) {
  int page = ch & 7;
  if (page == 7) page = 1;
  if (page < t->npages) selpage(t, page, 1);
}

void groundCommon(te* t, int ch, Writer write) {
  // Motions that change no cell, and characters, which say so themselves when they are
  // written.
  if (ch == 8 || ch == 11 || ch == 13 || ch == 22 || ch == 30 || ((ch == 10 || ch == 31) && lineFeedOnlyMoves(t)) ||
      (ch >= 32 && ch < 256 && ch != 127))
    motionByte(t);
  switch (ch) {
    case 7: vbell(t); return;
    case 8: cursorLeft(t, true); return;
    case 10: lineFeed(t); return;
    case 11: cursorUp(t); return;
    case 13: carriageReturn(t); return;
    case 22: cursorDown(t); return;
    case 27: t->escstate = kEsc; return;
    case 30: cursorHome(t, true); return;
    case 31:
      moveTo(t, t->row, 0);
      lineFeed(t);
      return;
    case 276: cursorUp(t); return;
    case 277: cursorDown(t); return;
    case 278: cursorRight(t, true); return;
    case 279: cursorLeft(t, true); return;
    case 280: cursorHome(t, true); return;
    default: break;
  }
  if (ch >= 256) {
    fnkey(t, ch);
  } else if (ch >= 32 && ch != 127) {
    write(t, ch);
  }
}

void escapeCommon(te* t, int ch, int once, Writer write) {
  switch (ch) {
    case '"': t->kam = 0; return;  // keyboard capture is the window layer's
    case '#': return;
    case '%': t->attrx = 0; return;
    case '&':
      t->protect = 1;
      nextUnprotected(t);
      return;
    case '\'': t->protect = 0; return;
    case '*':
    case 0xAA: clearAll(t, true); return;
    case '/': replyCursor(t, true); return;
    case '?': replyCursor(t, false); return;
    case '1':
    case '2':
      clampCursor(t);
      t->tabs[t->col] = ch == '1';
      return;
    case '3': memset(t->tabs, 0, sizeof t->tabs); return;
    case '4': tvsend(t, 1, kCellProtected); return;
    case '5': tvsend(t, 0, kCellProtected); return;
    case '6': tvsend(t, 1, 0); return;
    case '7': tvsend(t, 0, 0); return;
    case ';': clearChoice(t); return;
    case '=': t->escstate = kAddrRow; return;
    case 'C': t->blockmode = 0; return;
    case 'E':
      if (!onStatus(t)) viline(t, t->row);
      return;
    case 'G': t->escstate = kAttr; return;
    case 'M':
      clampCursor(t);
      dcomout(t, static_cast<int>(t->rowptr[t->row][t->col] & 0xFF));
      return;
    case 'Q': vinsert(t, kCellBlank, 0); return;
    case 'R':
      if (!onStatus(t)) vdline(t, t->row);
      return;
    case 'S': tvsend(t, 2, kCellProtected); return;
    case 's': tvsend(t, 2, 0); return;
    case 'U': t->escstate = kMonitor; return;
    case 'W': vdelete(t, 1); return;
    case '[':
    case '\\':
    case 'y': clearToEos(t); return;
    case 'x': t->escstate = kIgnore1; return;
    default: break;
  }
  if (ch < 32) {
    t->attrx = once;
    write(t, ch);
  }
}

namespace {

// Long cursor address: decimal row digits (blanks allowed) ended by "R", then decimal
// column digits ended by "C"; anything else ends the sequence.
void longAddress(te* t, int ch) {
  int32_t& n = t->escstate == kLongRow ? t->escarg : t->keyindex;
  if (ch >= '0' && ch <= '9') {
    if (n < 10000) n = n * 10 + (ch - '0');
    return;
  }
  if (ch == ' ') return;
  if (t->escstate == kLongRow && ch == 'R') {
    int row = n < 1 ? 1 : (n > t->rows ? t->rows : n);
    moveTo(t, row - 1, t->col);
    t->escstate = kLongCol;
    t->keyindex = 0;
    return;
  }
  if (t->escstate == kLongCol && ch == 'C') moveTo(t, t->row, (n < 1 ? 1 : n) - 1);
  t->escstate = kGround;
}

// ESC `: cursor shapes, the protected-character attribute, 80 and 132 columns.
void graveCommand(te* t, int ch) {
  static const int kShapes[5] = {0, 5, 2, 3, 4};
  if (ch >= '0' && ch <= '4') vidcurtype(t, kShapes[ch - '0']);
  if (ch == '5') vidcurtype(t, 1);
  if (ch == '6') t->protattr = kCellReverse;
  if (ch == '7') t->protattr = kCellBold;
  if (ch == 'A') t->protattr = 0;
  if (ch == ':' || ch == ';') {
    set132col(t, ch == ';' ? 1 : 0);
    vredraw(t);
  }
}

}  // namespace

bool sequenceCommon(te* t, int ch, int once, Writer write) {
  switch (t->escstate) {
    case kAddrRow:
    case kAddrCol: addressChar(t, ch, kAddrCol); return true;
    case kGrave:
      t->escstate = kGround;
      graveCommand(t, ch);
      return true;
    case kAttrN:
      t->escarg = ch;
      t->escstate = kAttrA;
      return true;
    case kToCr:
      if (ch == 13) t->escstate = kGround;
      if (ch == 27) t->escstate = kEsc;
      return true;
    case kIgnore1: t->escstate = kGround; return true;
    case kLongRow:
    case kLongCol: longAddress(t, ch); return true;
    case kPrtTerm:
      t->prtterm = ch;
      t->escstate = kGround;
      return true;
    // ESC H: STX graphics on, ETX off, any other character written once as graphics.
    case kGraph:
      t->escstate = kGround;
      if (ch == 2 || ch == 3) {
        t->attrx = ch == 2;
      } else {
        t->attrx = once;
        write(t, ch);
      }
      return true;
    // Monitor mode: every character is written until ESC X or ESC u; ESC with anything
    // else writes both.
    case kMonitor:
      if (ch == 27) {
        t->escstate = kMonitorEsc;
      } else {
        write(t, ch);
      }
      return true;
    case kMonitorEsc:
      if (ch == 'X' || ch == 'u') {
        t->escstate = kGround;
        return true;
      }
      t->escstate = kMonitor;
      write(t, 27);
      write(t, ch);
      return true;
    default: return false;
  }
}

void keyTextChar(te* t, int ch, bool endAtLimit) {
  if (ch != 127) {
    if (t->parmp < 63) t->params[t->parmp++] = static_cast<char>(ch);
    if (!endAtLimit || t->parmp < 63) return;
  }
  t->params[t->parmp] = 0;
  setprgkey(t, t->keyindex, t->params);
  t->escstate = kGround;
}

bool auxCommand(te* t, int ch) {
  switch (ch) {
    case ' ': setaux(t, 2); return true;
    case '!': setaux(t, 1); return true;
    case '$': setaux(t, 10); return true;
    case '%': setaux(t, 5); return true;
    case '#':
      if (t->auxon) {
        setaux(t, 4);
      } else {
        startPrint(t, 1, false);
      }
      return true;
    default: return false;
  }
}

bool pageCommand(te* t, int ch) {
  if (ch == '@') return false;
  if (ch == 'B') {
    selprev(t);
  } else if (ch == 'C') {
    selnext(t);
  } else {
    pageSelect(t, ch);
  }
  return true;
}

}  // namespace bv::wyse
