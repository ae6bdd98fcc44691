// ANSI/VT family: selective-erase protection, saved cursor state, ANSI and DEC private
// modes, the compatibility level, device-control strings (user-defined keys), line sizes
// and the status-line selection.
#include <algorithm>

#include "lib/te/em/ansi.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/printer.h"
#include "lib/te/te/screen.h"
#include "lib/te/vid/vid.h"

namespace bv {
namespace {

// User-defined key numbers; position i selects programmable key 5 + i (F6 to F20).
constexpr int kUdkNumbers[15] = {17, 18, 19, 20, 21, 23, 24, 25, 26, 28, 29, 31, 32, 33, 34};

// ---------------------------------------------------------------------------
// Modes

// Calls f(mode) for each parameter until one is 0.
template <typename F>
void eachMode(te* t, F f) {
  int count = vtparamcount(t);
  for (int i = 1; i <= count; ++i) {
    int mode = vtparam(t, i);
    if (mode == 0) return;
    f(mode);
  }
}

void decMode(te* t, int mode, int set) {
  switch (mode) {
    case 1:
      t->cursorapp = set;
      return;
    case 2:
      if (!set) {
        t->variant = kVtVT52;
        t->c1mode = 0;
        t->send8bit = 0;
      }
      return;
    case 3:
      set132col(t, set ? 1 : 0);
      t->regionset = 0;
      t->top = 0;
      t->bottom = t->rows - 1;
      t->left = 0;
      t->right = t->cols - 1;
      t->orgrow = t->orgcol = 0;
      return;
    case 5:
      t->swapfgbg = set ? 1 : 0;
      vredraw(t);
      return;
    case 6:
      t->originmode = set;
      if (set && t->regionset) {
        t->orgrow = t->top;
        t->orgcol = t->lrmm ? t->left : 0;
      } else {
        t->orgrow = t->orgcol = 0;
      }
      return;
    case 7:
      // A waiting wrap stays: the next character decides by the mode it finds (EmWrapForCharacter).
      t->autowrap = set;
      return;
    case 18:
      t->prff = set;
      return;
    case 19:
      t->prfull = set;
      return;
    case 25:
      // Hiding remembers the shape; showing brings the remembered shape back.
      t->cursorvis = set;
      vidcurtype(t, set ? 5 : 0);
      return;
    case 42:
      t->nrcmode = t->vt4207mode ? 1 : set;
      t->gsets[0] = set ? std::clamp(t->charset, 0, 13) : 0;
      return;
    case 66:
      t->keypadapp = set;
      return;
    case 69:
      if (!vtIn(t, kVtVT420)) return;
      t->lrmm = set;
      if (!set) {
        t->left = 0;
        t->right = t->cols - 1;
      } else {
        for (int r = 0; r < t->rows && r < t->bufrows; ++r) {
          if (t->lineattr[r] & kLineSizeMask) {
            t->lineattr[r] &= static_cast<uint8_t>(~kLineSizeMask);
            dolattr(t, r);
          }
        }
      }
      return;
    default:
      return;
  }
}

void ansiMode(te* t, int mode, int set) {
  switch (mode) {
    case 2: t->kam = set; return;
    case 4: t->insert = set; return;
    case 12: t->halfdup = !set; return;
    case 20: t->lnm = set; return;
    default: return;
  }
}

// ---------------------------------------------------------------------------
// Device-control strings

void dcsAppend(te* t, int ch) {
  vtparamtext(t);
  if (t->parmp < 0) t->parmp = 0;
  if (t->parmp >= static_cast<int>(sizeof(t->params)) - 1) return;
  t->params[t->parmp++] = static_cast<char>(ch);
  t->params[t->parmp] = 0;
}

void dcsEmpty(te* t) {
  vtparamtext(t);
  t->parmp = 0;
  t->params[0] = 0;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// The hex text collected so far becomes the string of the selected key.
void defineKey(te* t) {
  char bytes[sizeof(t->params) / 2 + 2] = {};
  int n = 0;
  for (int i = 0; i < t->parmp && t->params[i]; i += 2) {
    int v = hexValue(t->params[i]);
    if (t->params[i + 1]) v = v * 16 + hexValue(t->params[i + 1]);
    bytes[n++] = static_cast<char>(v);
    if (!t->params[i + 1]) break;
  }
  bytes[n] = 0;
  if (t->keyindex > 0 && t->keyindex < kTePrgKeys) setprgkey(t, t->keyindex, bytes);
  t->keyindex = -1;
  dcsEmpty(t);
}

void selectKey(te* t) {
  int number = 0;
  for (int i = 0; i < t->parmp && t->params[i] >= '0' && t->params[i] <= '9'; ++i) number = std::min(number * 10 + (t->params[i] - '0'), 9999);
  t->keyindex = -1;
  for (int i = 0; i < 15; ++i)
    if (kUdkNumbers[i] == number) t->keyindex = 5 + i;
  dcsEmpty(t);
}

void endString(te* t, bool complete) {
  if (complete && t->dcsfinal == '|' && (t->parmp > 0 || t->keyindex > 0)) defineKey(t);
  t->dcsstate = 0;
  t->escstate = 0;
  dcsEmpty(t);
}

}  // namespace

// ---------------------------------------------------------------------------
// Control functions this file owns (the dispatch table in ansi_dispatch.cpp names them)

void vt_decmode(te* t, int set) {
  vtskipprivate(t);
  eachMode(t, [t, set](int mode) { decMode(t, mode, set); });
}

void vt_decsed(te* t) {
  vtskipprivate(t);
  erasedisplay(t, 1);
}

void vt_decsel(te* t) {
  vtskipprivate(t);
  eraseline(t, 1);
}

void vt_decmc(te* t) {
  vtskipprivate(t);
  switch (vtparam(t, 1)) {
    case 5: t->autoprint = 1; break;
    case 4: t->autoprint = 0; break;
    case 1:
      setprint(t, kPrnPrinting);
      prcurlin(t, t->row);
      setprint(t, kPrnStop);
      break;
    default: break;
  }
}

void vtmodes(te* t, int set) {
  eachMode(t, [t, set](int mode) { ansiMode(t, mode, set); });
}

void vtscl(te* t) {
  if (!vtIn(t, kVtGroupVT200)) return;
  int level = vtparam(t, 1);
  if (level == 61) {
    t->c1mode = 0;
    t->send8bit = 0;
    return;
  }
  if (level != 62 && level != 63) return;
  int controls = vtparam(t, 2);
  if (controls > 2) return;
  t->send8bit = controls != 1;
  t->c1mode = vtIn(t, kVtVT320_7 | kVtVT220_7) ? 1 : 2;
}

void vtsca(te* t) {
  switch (vtparam(t, 1)) {
    case 1: EmSetAttr(t, t->attr | kCellEraseProtect); return;
    case 0:
    case 2: EmSetAttr(t, t->attr & ~kCellEraseProtect); return;
    default: return;
  }
}

void vtstatusdisplay(te* t, int select) {
  // Selecting the display that is already active changes nothing: the maps and
  // attributes kept for the other display, and the main cursor, stay as they are.
  if ((select != 0) == onStatusLine(t)) return;
  if (select == 0) {
    EmCopyColorMap(t->statcat, t->cat);
    EmCopyColorMap(t->cat, t->maincat);
    t->statdispattr = static_cast<int32_t>(t->attr);
    EmSetAttr(t, static_cast<uint32_t>(t->maindispattr));
    vidstatline(t, 2, 0);
    return;
  }
  if (!t->statline) EmCopyColorMap(t->statcat, t->defcat);
  EmCopyColorMap(t->maincat, t->cat);
  EmCopyColorMap(t->cat, t->statcat);
  t->maindispattr = static_cast<int32_t>(t->attr);
  EmSetAttr(t, static_cast<uint32_t>(t->statdispattr ? t->statdispattr : static_cast<int32_t>(EmGetDefaultAttr(t))));
  vidstatline(t, 1, 0);
}

// ---------------------------------------------------------------------------
// Saved cursor state

void savestat(te* t) {
  t->savecol = t->col;
  t->saverow = t->row;
  t->attr0 = t->attr;
  t->saveorgrow = t->orgrow;
  t->savegl = t->gl;
  t->savess = t->ss;
}

void restorestat(te* t) {
  // The saved position is absolute: the offsets in force are taken off before cpos adds
  // them back.
  cpos(t, t->saverow - t->orgrow, t->savecol - t->orgcol);
  // Nothing saved yet: the reset's attribute has no colours of its own, and text written
  // with it would change colour with every later colour-map change, so it takes the
  // colours in force.
  uint32_t attr = t->attr0;
  if ((attr & kCellColorMask) == 0xFF000000u) attr = EmGetColorBits(t, attr);
  EmSetAttr(t, attr);
  t->orgrow = t->saveorgrow;
  t->gl = std::clamp(t->savegl, 0, 5);
  t->ss = t->savess;
}

// ---------------------------------------------------------------------------
// Line sizes

void dolattr(te* t, int row) {
  if (row < 0 || row >= t->bufrows || !t->rowptr[row]) return;
  int size = t->lineattr[row] & kLineSizeMask;
  int saverow = t->row, savecol = t->col;
  // A row's size moves no cursor of its own: a wrap waiting after the row's last column
  // still waits (on a double-width row the cursor stands on its new last column), so the
  // next character goes on to the next row.
  const uint8_t wrap = t->wrappending;
  int cols = std::min(t->cols, t->bufcols);
  int half = std::max(1, cols / 2);
  t->row = row;
  t->col = 0;
  cgoto(t);
  VidLineAttr(t, size);
  if (size != 0) {
    tecell blank = EmGetDefaultAttr(t) | kCellBlank;
    for (int c = half; c < cols; ++c) t->rowptr[row][c] = blank;
    if (saverow == row && savecol > half - 1) savecol = half - 1;
  }
  _vredraw(t, row, 0, row + 1, size != 0 ? half : cols, 0);
  t->row = saverow;
  t->col = savecol;
  cgoto(t);
  t->wrappending = wrap;
}

namespace {

void setLineSize(te* t, int size) {
  int row = std::clamp(t->row, 0, t->bufrows - 1);
  t->lineattr[row] = static_cast<uint8_t>((t->lineattr[row] & ~kLineSizeMask) | size);
  dolattr(t, row);
}

}  // namespace

void vt_decdhltop(te* t) { setLineSize(t, kLineDoubleTop); }
void vt_decdhlbottom(te* t) { setLineSize(t, kLineDoubleBottom); }
void vt_decswl(te* t) { setLineSize(t, 0); }
void vt_decdwl(te* t) { setLineSize(t, kLineDoubleWidth); }
void vt_decaln(te* t) {
  // The screen is filled anew around the cursor, which stays: a waiting wrap ends.
  EmCursorPlaced(t);
  testdisp(t, 'E');
}

// ---------------------------------------------------------------------------
// Device-control strings

void dcstring(te* t, int ch) {
  switch (t->dcsstate) {
    case 1: {
      t->dcsfinal = 0;
      int p1 = vtparam(t, 1), p2 = vtparam(t, 2);
      if ((ch == 'p' && t->params[0] == '1') || ch == 'q' || ch == 't') {
        t->dcsfinal = ch;
      } else if (ch == '|' && t->udklock) {
        // Locked keys stay as they are until a reset: the string is collected and dropped.
      } else if (ch == '|') {
        if (p1 == 0)
          for (int k = 0; k < kTePrgKeys; ++k) setprgkey(t, k, "");
        if (p2 == 0) t->udklock = 1;
        t->dcsfinal = '|';
      }
      t->keyindex = -1;
      dcsEmpty(t);
      t->dcsstate = 2;
      return;
    }
    case 2:
      if (ch == 0x1B) {
        t->dcsstate = 3;
      } else if (ch == 0x9C && t->c1mode == 2) {
        endString(t, true);
      } else if (ch == 0x18 || ch == 0x1A) {
        endString(t, false);  // cancelled
      } else if (t->dcsfinal == '|' && ch == ';') {
        defineKey(t);
      } else if (t->dcsfinal == '|' && ch == '/') {
        selectKey(t);
      } else if (t->dcsfinal) {
        dcsAppend(t, ch);
      }
      return;
    case 3:
      if (ch == '\\') {
        endString(t, true);
      } else if (ch == '/') {
        endString(t, false);
      } else {
        t->dcsstate = 2;
      }
      return;
    default:
      t->dcsstate = 0;
      return;
  }
}

}  // namespace bv
