// ANSI/VT family: graphic rendition and ISO colours, selective-erase protection, saved
// cursor state, ANSI and DEC private modes, reports and their 7- or 8-bit framing, the
// compatibility level, device-control strings (user-defined keys), line sizes and the
// status-line selection.
//
// Every reply is built from the engine's own state; nothing the host sent is echoed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "lib/te/em/ansi.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/printer.h"
#include "lib/te/te/screen.h"
#include "lib/te/vid/vid.h"

namespace bv {
namespace {

constexpr int kReplyMax = 127;
// ISO colour order (black, red, green, yellow, blue, magenta, cyan, white) to the
// engine's colour indexes.
constexpr int ISOmap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// User-defined key numbers; position i selects programmable key 5 + i (F6 to F20).
constexpr int kUdkNumbers[15] = {17, 18, 19, 20, 21, 23, 24, 25, 26, 28, 29, 31, 32, 33, 34};

void sendBytes(te* t, const char* s, int n) {
  for (int i = 0; i < n && i < kReplyMax; ++i) dcomout(t, static_cast<unsigned char>(s[i]));
}

void sendText(te* t, const char* s) { sendBytes(t, s, static_cast<int>(strlen(s))); }

// Number of parameters in the text (at least 1).
int paramCount(const te* t) {
  if (t->pcount > 0) return t->pcount;  // read once already
  int n = 1;
  for (const char* p = t->params; *p && p < t->params + sizeof(t->params); ++p) n += *p == ';';
  return n;
}

constexpr bool isBoldClass(int cls) { return (cls & 1) != 0; }
constexpr bool isBoldOnlyMix(int cls) { return (cls & 1) && !(cls & 8); }  // bold without reverse

uint32_t classColour(te* t, int cls) { return (EmGetInuseColor(t, static_cast<uint32_t>(cls) << 20) >> 24) & 0xFF; }

// The classes that take the bright foreground, one bit per class: every bold class, or
// the bold classes without reverse.
constexpr uint16_t classMask(bool (*bright)(int)) {
  uint16_t mask = 0;
  for (int cls = 0; cls < 16; ++cls)
    if (bright(cls)) mask = static_cast<uint16_t>(mask | (1u << cls));
  return mask;
}

constexpr uint16_t kBoldClasses = classMask(isBoldClass);
constexpr uint16_t kBoldWithoutReverse = classMask(isBoldOnlyMix);

// Maps every class to a colour byte (the classes of BrightMask get bit 3 added): the
// effect of one EmMapColor per class, with the current attribute set again once after.
// The mask is a constant, so each class's store is decided when compiling.
template <uint16_t BrightMask>
void mapClasses(te* t, uint32_t byte, int dflt, AttrSteps& steps) {
  const uint32_t normal = (byte & 0xFF) << 24, bright = ((byte | 0x08) & 0xFF) << 24;
  [&]<int... Cls>(std::integer_sequence<int, Cls...>) {
    ((t->cat[Cls].colour = (BrightMask >> Cls) & 1 ? bright : normal), ...);
  }(std::make_integer_sequence<int, 16>{});
  if (dflt)
    for (int cls = 0; cls < 16; ++cls) t->defcat[cls].colour = t->cat[cls].colour;
  steps.set(EmGetColorBits(t, t->attr));
}

void foreground(te* t, int n, int dflt, AttrSteps& steps) {
  if (n == 9) n = 7;
  if (n < 0 || n > 7) return;
  if (t->nocolormap) return;
  uint32_t byte = (classColour(t, 0) & 0xF8) | static_cast<uint32_t>(ISOmap[n]);
  mapClasses<kBoldClasses>(t, byte, dflt, steps);
}

void background(te* t, int n, int dflt, AttrSteps& steps) {
  if (n == 9) n = 0;
  if (n < 0 || n > 7) return;
  if (t->nocolormap) return;
  uint32_t byte = (classColour(t, 0) & 0x87) | (static_cast<uint32_t>(ISOmap[n]) << 4);
  mapClasses<kBoldWithoutReverse>(t, byte, dflt, steps);
}

// SGR 30 to 39 and 40 to 49; anything else is not a colour.
void isoColour(te* t, int n, AttrSteps& steps) {
  if (t->nocolormap || n < 30) return;
  if (n <= 39) {
    foreground(t, n - 30, 0, steps);
  } else if (n <= 49) {
    background(t, n - 40, 0, steps);
  }
}

// ---------------------------------------------------------------------------
// Graphic rendition

void sgrApply(te* t, AttrSteps& steps) {
  if (t->sgrattr == t->attr) {
    steps.finish();
    return;
  }
  uint32_t attr = EmGetColorBits(t, t->sgrattr);
  if (t->features & kFeatKeepEraseProtect) attr = (attr & ~kCellEraseProtect) | (t->attr & kCellEraseProtect);
  steps.finish(attr);
}

void setDefaultAttr(te* t) { EmSetAttr(t, EmGetDefaultAttr(t)); }

// DEC and ANSI variants.
void sgrDec(te* t) {
  const char* p = t->params;
  if (*p == 0 || *p == ';') {
    EmResetColorMap(t);
    setDefaultAttr(t);
  }
  if (*p == '<' || *p == '=' || *p == '>') {
    int n = 0;
    for (const char* q = p + 1; *q >= '0' && *q <= '9'; ++q) n = std::min(n * 10 + (*q - '0'), 9999);
    if (n >= 40) {
      n -= 40;
    } else if (n >= 30) {
      n -= 30;
    }
    if (n <= 9) {
      if (*p == '<') {
        isofg(t, n, 1);
      } else {
        isobg(t, n, 1);
      }
    }
    return;
  }
  // Each parameter is a whole number, in every variant: a terminal ignores the ones it
  // does not know, so 42 is a background colour and never underline and 2. The
  // attribute reaches the video layer once, at the end.
  AttrSteps steps(t);
  t->sgrattr = t->attr;
  const int count = paramCount(t);
  const bool cached = t->pcount > 0;  // then all of them are in te.pvals
  for (int i = 1; i <= count; ++i) {
    int n = cached ? t->pvals[i - 1] : vtparam(t, i);
    switch (n) {
      case 0:
        EmResetColorMap(t);
        steps.set(EmGetDefaultAttr(t));
        t->sgrattr = 0;
        break;
      case 1: t->sgrattr |= kCellBold; break;
      case 4: t->sgrattr |= kCellUnderline; break;
      case 5: t->sgrattr |= kCellBlink; break;
      case 7: t->sgrattr |= kCellReverse; break;
      case 22: t->sgrattr &= ~kCellBold; break;
      case 24: t->sgrattr &= ~kCellUnderline; break;
      case 25: t->sgrattr &= ~kCellBlink; break;
      case 27: t->sgrattr &= ~kCellReverse; break;
      default: isoColour(t, n, steps); break;
    }
  }
  sgrApply(t, steps);
}

// Every class gets the colour byte; the bold classes with the bright foreground.
void mapAllClasses(te* t, uint32_t byte) {
  for (int cls = 0; cls < 16; ++cls) {
    uint32_t b = isBoldClass(cls) ? (byte | 0x08) : byte;
    EmMapColor(t, static_cast<uint32_t>(cls) << 20, static_cast<int>(b & 0xFF), 0);
  }
}

// The SCO consoles: numeric parameters in order.
void sgrSco(te* t) {
  int count = paramCount(t);
  t->sgrattr = 0;
  for (int i = 1; i <= count; ++i) {
    int p = vtparam(t, i);
    switch (p) {
      case 0:
        setDefaultAttr(t);
        break;
      case 1:
        t->sgrattr |= kCellBold;
        break;
      case 2:
        if (!vtIn(t, kVtSCOANSI)) break;
        setDefaultAttr(t);
        mapAllClasses(t, ((static_cast<uint32_t>(vtparam(t, i + 2)) << 4) & 0xF0) | (vtparam(t, i + 1) & 0xF));
        setDefaultAttr(t);
        return;
      case 3:
        vblink(t, vtparam(t, i + 1) ? 1 : 0);
        return;
      case 4:
        t->sgrattr |= kCellUnderline;
        break;
      case 5:
        vblink(t, 1);
        t->sgrattr |= kCellBlink;
        break;
      case 7:
        if (vtIn(t, kVtAT386)) {
          t->sgrattr |= kCellReverse;
          break;
        }
        EmSetAttr(t, EmGetDefDefaultAttr(t));
        if (i != 1) {
          t->sgrattr |= kCellReverse;
          setDefaultAttr(t);
        } else if (count >= 3) {
          uint32_t b = ((static_cast<uint32_t>(vtparam(t, 3)) << 4) & 0xF0) | (vtparam(t, 2) & 0xF);
          EmMapColor(t, kCellReverse, static_cast<int>(b), 0);
          setDefaultAttr(t);
          return;
        } else if (count == 2) {
          uint32_t b = (classColour(t, 0) & 0xF0) | (vtparam(t, 2) & 0xF);
          EmMapColor(t, kCellReverse, static_cast<int>(b), 0);
          setDefaultAttr(t);
          return;
        } else {
          t->sgrattr |= kCellReverse;
          setDefaultAttr(t);
        }
        break;
      case 8:
        t->sgrattr |= kCellInvisible;
        break;
      case 10:
        t->gl = 0;
        break;
      case 11:
        t->gl = 4;
        break;
      case 12:
        t->gl = 5;
        break;
      default:
        ansicolor(t, p);
        break;
    }
  }
  if (t->sgrattr) EmSetAttr(t, EmGetColorBits(t, t->sgrattr | t->attr));
}

// ---------------------------------------------------------------------------
// Modes

// Calls f(mode) for each parameter until one is 0.
template <typename F>
void eachMode(te* t, F f) {
  int count = paramCount(t);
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
      t->autowrap = set;
      if (!set) t->wrappending = 0;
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

namespace {

// The "?" of a DEC private sequence becomes "0", so that the first parameter reads normally.
void skipPrivateMarker(te* t) {
  vtparamtext(t);
  t->params[0] = '0';
}

}  // namespace

void vt_decmode(te* t, int set) {
  skipPrivateMarker(t);
  eachMode(t, [t, set](int mode) { decMode(t, mode, set); });
}

void vt_decsed(te* t) {
  skipPrivateMarker(t);
  erasedisplay(t, 1);
}

void vt_decsel(te* t) {
  skipPrivateMarker(t);
  eraseline(t, 1);
}

void vt_decmc(te* t) {
  skipPrivateMarker(t);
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

void vt_decdsr(te* t) {
  skipPrivateMarker(t);
  switch (vtparam(t, 1)) {
    case 15: sndcsi(t, "?10n"); break;
    case 25: sndcsi(t, t->udklock ? "?21n" : "?20n"); break;
    case 26: sndcsi(t, "?27;1n"); break;
    default: break;
  }
}

void vtsgr(te* t) {
  if (vtIn(t, kVtGroupSCO)) {
    sgrSco(t);
  } else {
    sgrDec(t);
  }
}

void vtmodes(te* t, int set) {
  eachMode(t, [t, set](int mode) { ansiMode(t, mode, set); });
}

void vt_decrqm(te* t) {
  skipPrivateMarker(t);
  vtrequestmode(t, 1);
}

void vt_da(te* t) {
  if (vtIn(t, kVtGroupSCO)) return;
  // Secondary when ">" stands right before the final (CSI > c); CSI > 0 c is primary.
  vt_ident(t, vtintermediate(t) == '>');
}

void vt_dsr(te* t) {
  switch (vtparam(t, 1)) {
    case 5:
      sndcsi(t, "0n");
      return;
    case 6: {
      char text[32];
      snprintf(text, sizeof text, "%d;%dR", t->row + 1, t->col + 1);
      sndcsi(t, text);
      return;
    }
    default:
      return;
  }
}

void vtrequestmode(te* t, int dec) {
  int mode = vtparam(t, 1);
  auto report = [t, mode, dec](int on) { sndrep(t, mode, on ? 1 : 2, dec); };
  if (!dec) {
    switch (mode) {
      case 2: report(t->kam); return;
      case 4: report(t->insert); return;
      case 12: report(!t->halfdup); return;
      case 20: report(t->lnm); return;
      case 3:
      case 10: sndrep(t, mode, 0, 0); return;
      default: return;
    }
  }
  // Every answer is the state in force: ?2 (DECANM) is set in ANSI mode, the only mode
  // in which a request can arrive; ?5 is reverse video and ?6 origin mode as they stand.
  switch (mode) {
    case 1: report(t->cursorapp); return;
    case 2: report(!vtIsVT52(t)); return;
    case 3: report(t->mode132req); return;
    case 5: report(t->swapfgbg); return;
    case 6: report(t->originmode); return;
    case 7: report(t->autowrap); return;
    case 18: report(t->prff); return;
    case 19: report(t->prfull); return;
    case 25: report(t->cursorvis); return;
    case 42: report(t->nrcmode); return;
    case 66: report(t->keypadapp); return;
    case 4:
    case 8:
    case 67:
    case 68: sndrep(t, mode, 0, 1); return;
    default: return;
  }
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
// ISO colours

void ansicolor(te* t, int n) {
  AttrSteps steps(t);
  isoColour(t, n, steps);
  steps.finish();
}

void isofg(te* t, int n, int dflt) {
  AttrSteps steps(t);
  foreground(t, n, dflt, steps);
  steps.finish();
}

void isobg(te* t, int n, int dflt) {
  AttrSteps steps(t);
  background(t, n, dflt, steps);
  steps.finish();
}

// ---------------------------------------------------------------------------
// Line sizes

void dolattr(te* t, int row) {
  if (row < 0 || row >= t->bufrows || !t->rowptr[row]) return;
  int size = t->lineattr[row] & kLineSizeMask;
  int saverow = t->row, savecol = t->col;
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
void vt_decaln(te* t) { testdisp(t, 'E'); }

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

// ---------------------------------------------------------------------------
// Reports

void vt_ident(te* t, int secondary) {
  if (vtIsVT52(t)) {
    sendText(t, "\x1b/Z");
    return;
  }
  if (secondary) {
    if (vtIn(t, kVtGroupVT300)) {
      sndcsi(t, ">24;14;0c");
      return;
    }
    if (vtIn(t, kVtGroupVT220Pair)) {
      sndcsi(t, ">1;10;0c");
      return;
    }
  }
  if (vtIn(t, kVtGroupVT300)) {
    sndcsi(t, "?63;1;2;6;8;9;11;14;17c");
  } else if (vtIn(t, kVtGroupVT220Pair)) {
    sndcsi(t, "?62;1;2;6;8;9c");
  } else if (!vtIn(t, kVtGroupSCO)) {
    sendText(t, "\x1b[?1;2c");
  }
}

void sndcsi(te* t, const char* text) {
  char buf[kReplyMax + 1];
  int n = snprintf(buf, sizeof buf, "%s%s", t->send8bit ? "\x9b" : "\x1b[", text);
  sendBytes(t, buf, std::min(n, kReplyMax));
}

void snddcs(te* t, const char* text) {
  char buf[kReplyMax + 1];
  int n = snprintf(buf, sizeof buf, "%s%s%s", t->send8bit ? "\x90" : "\x1bP", text, t->send8bit ? "\x9c" : "\x1b\\");
  sendBytes(t, buf, std::min(n, kReplyMax));
}

void sndrep(te* t, int mode, int value, int dec) {
  char text[32];
  snprintf(text, sizeof text, "%s%d;%d$y", dec ? "?" : "", mode, value);
  sndcsi(t, text);
}

namespace {

const char* designation(int set) {
  static const char* const kFinals[16] = {"B", "A", "4", "C", "R", "9", "K", "Y", "E", "%6", "Z", "7", "=", "B", "%5", "0"};
  return set >= 0 && set < 16 ? kFinals[set] : "B";
}

}  // namespace

void vt3curinforep(te* t) {
  char text[kReplyMax + 1];
  int n = snprintf(text, sizeof text, "1$u%d;%d;1;", t->row + 1, t->col + 1);
  int rendition = 0x40 | ((t->attr & kCellBold) ? 1 : 0) | ((t->attr & kCellUnderline) ? 2 : 0) |
                  ((t->attr & kCellBlink) ? 4 : 0) | ((t->attr & kCellReverse) ? 8 : 0);
  int protection = 0x40 | ((t->attr & kCellEraseProtect) ? 1 : 0);
  int flags = 0x40 | (t->orgrow ? 1 : 0) | (t->ss == 3 ? 2 : 0) | (t->ss == 4 ? 4 : 0) | (t->autowrap ? 8 : 0);
  char gl = t->gl >= 1 && t->gl <= 3 ? static_cast<char>('0' + t->gl) : '0';
  char gr = t->gr == 0 ? '0' : (t->gr == 2 || t->gr == 3 ? static_cast<char>('0' + t->gr) : '1');
  n += snprintf(text + n, sizeof text - n, "%c;%c;", rendition, protection);
  n += snprintf(text + n, sizeof text - n, "%c;", flags);
  n += snprintf(text + n, sizeof text - n, "%c;%c;", gl, gr);
  n += snprintf(text + n, sizeof text - n, "%c;", 0x40);
  for (int g = 0; g < 4; ++g) n += snprintf(text + n, sizeof text - n, "%s", designation(t->gsets[g]));
  snddcs(t, text);
}

void vt3tabinforep(te* t) {
  char text[kReplyMax * 4] = "2$u";
  int n = 3;
  for (int c = 0; c < t->bufcols && c < kTeMaxCols; ++c)
    if (t->tabs[c] && n < static_cast<int>(sizeof text) - 8) n += snprintf(text + n, sizeof text - n, "%d;", c + 1);
  text[--n] = 0;  // the last ";" (or the "u" when there is no stop)
  snddcs(t, text);
}

void vt3termstaterep(te* t) {
  int r = 0x20 | ((t->attr & kCellBold) ? 1 : 0) | ((t->attr & kCellUnderline) ? 2 : 0) | ((t->attr & kCellBlink) ? 4 : 0);
  int s = 0x20 + (t->ss == 3 ? 1 : (t->ss == 4 ? 2 : 0)) + (t->autowrap ? 4 : 0);
  int m = 0x20 + (t->orgrow ? 1 : 0) + (t->insert ? 2 : 0);
  int a = 0x20 + ((t->attr & kCellEraseProtect) ? 2 : 0) + ((t->attr & kCellReverse) ? 4 : 0);
  uint16_t check = static_cast<uint16_t>(-(r + s + m + a));
  char text[32];
  snprintf(text, sizeof text, "1$s%c;%c;%c;%c%c%c", r, s, m, a, (check >> 8) & 0xFF, check & 0xFF);
  snddcs(t, text);
}

}  // namespace bv
