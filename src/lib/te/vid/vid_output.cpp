// The output side of the painting pipeline: characters collected into runs that share
// one font, attribute and row, line feeds on the last row collected so that a burst
// scrolls the window once, the drawing of a run (text or line graphics), attributes and
// colours, and the caret.
#include <algorithm>

#include "lib/tcs/tcs.h"
#include "lib/te/vid/vid.h"
#include "lib/te/vid/vid_internal.h"
#include "lib/te/vid/vid_record.h"

namespace bv {
namespace {

constexpr int kRunSize = static_cast<int>(sizeof(te::run));

bool runEmpty(te* t) { return t->runp == nullptr || t->runp == t->run; }
int runLength(te* t) { return t->runp ? static_cast<int>(t->runp - t->run) : 0; }
bool collecting(te* t) { return t->maxlf != 0 && t->vrow == t->rows - 1; }

void append(te* t, uint8_t byte) {
  if (!t->runp) t->runp = t->run;
  if (runEmpty(t) && t->vposdirty) vidPixPos(t);
  *t->runp++ = byte;
}

// A control kept in the run (never its first byte): the replay finds it by its place.
void appendControl(te* t, uint8_t byte) {
  t->runctlat[t->runctls++] = static_cast<uint16_t>(runLength(t));
  append(t, byte);
}

int nextTab(int col) { return (col / 8 + 1) * 8; }

}  // namespace

void vidSelect(te* t, HGDIOBJ object) {
  HGDIOBJ replaced = PGL_SelectObject(vidDC(t), object);
  if (replaced && replaced->references <= 0) PGL_DeleteObject(replaced);
}

void vidPixPos(te* t) {
  t->runrow = t->vrow;
  t->runcol = t->vcol;
  t->vposdirty = 0;
}

namespace {

// What VidOutChar does for nearly every printed character, when that is all it needs: a
// character of the font in use whose font byte looks like no control, before the last
// column (of the row, or of the margins), and the run's start placed when it has
// characters. False, with nothing done, for every other case.
inline bool appendPrinted(te* t, int code) {
  if ((code & 0x7FF) < kTcsFirst || t->fontpickfor != t->vecgraph) return false;
  const uint16_t pick = t->fontpick[vidPickIndex(code)];
  const int byte = vidPickByte(pick);
  const int bold = (t->physattr & kPhysBold) ? 1 : 0;
  if (vidPickSlot(pick) != t->curslot || byte == 9 || byte == 10 || byte == 13 || t->vwrap ||
      bold != t->fontbold || t->curlattr != t->fontlattr || t->fontdirty)
    return false;
  const int col = t->vcol;
  if (col >= vidLastCol(t, col)) return false;
  uint8_t* at = t->runp;
  if (!at) return false;
  if (at != t->run) {
    if (t->vposdirty) return false;  // the pen moved: the run ends first
  } else if (t->vposdirty) {
    vidPixPos(t);
  }
  *at++ = static_cast<uint8_t>(byte);
  t->runp = at;
  t->vcol = col + 1;
  if (at - t->run >= kRunSize) ttflush(t);
  return true;
}

// The same for the cells of a run of text, the conditions that hold for the whole run
// checked once: as many cells as take nothing else, appended; answers how many.
int appendRun(te* t, const uint32_t* cells, int count) {
  const int bold = (t->physattr & kPhysBold) ? 1 : 0;
  uint8_t* const at = t->runp;
  if (t->vwrap || bold != t->fontbold || t->curlattr != t->fontlattr || t->fontdirty ||
      t->fontpickfor != t->vecgraph || !at || (at != t->run && t->vposdirty))
    return 0;
  const int stop = vidLastCol(t, t->vcol);
  const int room = std::min({count, stop - t->vcol, kRunSize - static_cast<int>(at - t->run)});
  const int slot = t->curslot;
  int k = 0;
  for (; k < room; ++k) {
    const int code = EmCellCode(t, cells[k]);
    if ((code & 0x7FF) < kTcsFirst) break;
    const uint16_t pick = t->fontpick[vidPickIndex(code)];
    const int byte = vidPickByte(pick);
    if (vidPickSlot(pick) != slot || byte == 9 || byte == 10 || byte == 13) break;
    at[k] = static_cast<uint8_t>(byte);
  }
  if (k <= 0) return 0;
  if (at == t->run && t->vposdirty) vidPixPos(t);
  t->runp = at + k;
  t->vcol += k;
  if (t->runp - t->run >= kRunSize) ttflush(t);
  return k;
}

// Several cells: the run's way first, then a character at a time what it could not take.
[[gnu::noinline]] void outCells(te* t, const uint32_t* cells, int count) {
  for (int i = appendRun(t, cells, count); i < count; ++i) {
    const int code = EmCellCode(t, cells[i]);
    if (!appendPrinted(t, code)) VidOutChar(t, code);
  }
}

}  // namespace

void EmOutChar(te* t, uint32_t cell) {
  VID_BRIDGE_CALL(t, EmOutChar, t, cell);
  if (!t->vidon) return;  // nothing is drawn: the cell's code is not needed
  const int code = EmCellCode(t, cell);
  if (cell & kCellWideRight) [[unlikely]] {
    vidOutWideRight(t, code);
    return;
  }
  if (!t->vidon || !appendPrinted(t, code)) VidOutChar(t, code);
}

void vidOutWideRight(te* t, int code) {
  if (!t->vidon) return;
  // The cell is drawn as a blank, as any character moves the pen; then the character
  // over both halves, the first drawn just before (a whole repaint draws it the same).
  ttflush(t);
  VidOutChar(t, 544);
  const int row = t->runrow, col = t->runcol;
  ttflush(t);
  if (col < 1 || code == 544 || !t->dc) return;
  const uint8_t byte = static_cast<uint8_t>(vidSetInuseFont(t, code));
  vidDrawRun(t, row, col - 1, &byte, 1, 2);
}

void EmOutCells(te* t, const uint32_t* cells, int count) {
  VID_BRIDGE_CALL(t, EmOutCells, t, cells, count);
  if (!t->vidon || count <= 0) return;
  if (count > 1) {
    outCells(t, cells, count);
    return;
  }
  const int code = EmCellCode(t, cells[0]);  // one character between two sequences: the usual case
  if (!appendPrinted(t, code)) VidOutChar(t, code);
}

namespace {

// An emulation whose wrap is immediate has moved its cursor to the next row already when
// the character after the last column is a control: the window follows it there first.
void completeImmediateWrap(te* t) {
  if (!t->vwrap || (t->features & kFeatDeferredWrap) || !t->autowrap) return;
  ttflush(t);
  t->vwrap = 0;
  t->vcol = 0;
  vidNewLine(t);
}

}  // namespace

void VidOutChar(te* t, int code) {
  VID_BRIDGE_CALL(t, VidOutChar, t, code);
  if (code == 0 || !t->vidon) return;
  int b = code & 0x7FF;
  if (b == 8 || b == 10 || b == 13) completeImmediateWrap(t);
  if (b < 512) {
    switch (b) {
      case 7:
        VidBell(t);
        return;
      case 8:
        t->vwrap = 0;
        ttflush(t);
        if (t->vcol > 0) --t->vcol;
        t->vposdirty = 1;
        return;
      case 9:
        if (collecting(t) && !runEmpty(t) && runLength(t) < kRunSize) {
          appendControl(t, 9);
          t->vcol = std::min(nextTab(t->vcol), t->bufcols - 1);
          t->runctl = 1;
        } else {
          ttflush(t);
          t->vcol = nextTab(t->vcol);
          t->vposdirty = 1;
        }
        return;
      case 10:
        t->vwrap = 0;
        if (collecting(t) && t->runlf < t->maxlf && runLength(t) < kRunSize) {
          appendControl(t, 10);
          ++t->runlf;
        } else {
          ttflush(t);
          vidNewLine(t);
        }
        return;
      case 13:
        t->vwrap = 0;
        if (collecting(t) && !runEmpty(t) && runLength(t) < kRunSize) {
          appendControl(t, 13);
          t->vcol = 0;
          t->runctl = 1;
        } else {
          ttflush(t);
          t->vcol = 0;
          t->vposdirty = 1;
        }
        return;
      case 127:
        return;
      case 32:
        code = 544;
        break;
      default:
        break;
    }
  }
  int byte = vidSetInuseFont(t, code);
  if (t->vposdirty && !runEmpty(t)) ttflush(t);
  if (t->vwrap && t->autowrap) {
    ttflush(t);
    t->vwrap = 0;
    t->vcol = 0;
    vidNewLine(t);
  } else if (t->vwrap) {
    // Without automatic wrap the last column is written again.
    ttflush(t);
    t->vposdirty = 1;
  }
  // A font byte that looks like a control of the run goes alone, so that a replay never
  // takes it for one.
  bool likeControl = byte == 9 || byte == 10 || byte == 13;
  if (likeControl && (t->runlf || t->runctl)) ttflush(t);
  append(t, static_cast<uint8_t>(byte));
  if (likeControl) ttflush(t);
  int written = t->vcol;
  if (written >= vidLastCol(t, written))
    t->vwrap = 1;
  else
    ++t->vcol;
  if (runLength(t) >= kRunSize) ttflush(t);
}

namespace {

// Draws a run that holds controls: the line feeds' scroll first, then the pieces of text
// between the controls, each where the controls before it leave the pen.
[[gnu::noinline]] void replayRun(te* t) {
  const int n = runLength(t);
  int row = t->runrow, col = t->runcol;
  if (t->runlf) {
    _scroll(t, t->runlf, 0, t->rows - 1);
    row -= t->runlf;
  }
  int start = 0;
  for (int k = 0; k <= t->runctls; ++k) {
    const int end = k < t->runctls ? t->runctlat[k] : n;
    if (end > start) ttflush2(t, row, col, t->run + start, end - start);
    col += end - start;
    if (end < n) {
      const uint8_t c = t->run[end];
      if (c == 9) col = std::min(nextTab(col), t->bufcols - 1);
      if (c == 10) ++row;
      if (c == 13) col = 0;
    }
    start = end + 1;
  }
  t->vrow = row;
}

}  // namespace

void ttflush(te* t) {
  VID_BRIDGE_CALL(t, ttflush, t);
  vidFlush(t);
}

void vidFlush(te* t) {
  if (runEmpty(t)) return;
  if (t->caretshown) cursoroff(t);  // (a hidden caret stays as it is)
  if (t->runlf || t->runctl) {
    replayRun(t);
  } else if (t->dc) {
    // A run of text alone: painted where it started, when there is something to paint on.
    ttflush2(t, t->runrow, t->runcol, t->run, runLength(t));
  }
  t->runlf = 0;
  t->runctl = 0;
  t->runctls = 0;
  t->runp = t->run;
  t->vposdirty = 1;
}

void ttflush2(te* t, int row, int col, const uint8_t* bytes, int count) { vidDrawRun(t, row, col, bytes, count, 1); }

void vidDrawRun(te* t, int row, int col, const uint8_t* bytes, int count, int span) {
  if (count <= 0 || !t->dc) return;  // nothing to paint on (a session without a window)
  // The size the run's font was chosen for: the buffer's row may have moved on already
  // (the engine scrolls its rows before the window's scroll comes).
  int size = vidLineSize(t->curlattr);
  count *= span;  // cells from here on
  pgltagRECT r{row * t->cellh, col * t->cellw, row * t->cellh + t->cellh, col * t->cellw + count * t->cellw};
  vidAdjustRect(t, &r, 0, 0);
  int y = r.top;
  if (size == kLineDoubleBottom) y -= t->cellh;  // the lower half of a twice-as-tall font
  vidTextOut(t, r.left, y, &r, bytes, count / span, 2, span);
  if (t->physattr & kPhysOverstrike) vidTextOut(t, r.left + 1, y, &r, bytes, count / span, 1, span);
  int half = std::max(1, t->cols / 2);
  if (size != 0 && (t->cols & 1) && col + count >= half) {
    // With an odd number of columns half a double-width cell is left over at the end of
    // the row: it takes the background of the last cell.
    pgltagRECT strip{r.top, 2 * half * t->basecellw, r.bottom, t->cols * t->basecellw};
    strip.left += t->offleft;
    strip.right += t->offleft;
    vidFill(t, &strip, t->swapfgbg ? t->fgrgb : t->bgrgb);
  }
  if (size == kLineDoubleTop || !t->dc) return;
  int twice = size == kLineDoubleBottom ? 2 : 1;
  int right = r.left + count * t->cellw - 1;  // the line ends inside the run
  HDC dc = vidDC(t);
  if (t->physattr & kPhysUnderline) {
    PGL_MoveToEx(dc, r.left, y + twice * t->cellh - 1, nullptr);
    PGL_LineTo(dc, right, y + twice * t->cellh - 1);
  }
  if (t->physattr & kPhysLineThrough) {
    PGL_MoveToEx(dc, r.left, y + twice * (t->cellh / 2), nullptr);
    PGL_LineTo(dc, right, y + twice * (t->cellh / 2));
  }
}

void vidTextOut(te* t, int x, int y, const pgltagRECT* rect, const uint8_t* bytes, int count, int mode, int span) {
  if (!t->dc) return;
  // A glyph over span cells stands in their middle.
  const int step = span * t->cellw;
  x += (span - 1) * t->cellw / 2;
  HDC dc = vidDC(t);
  uint32_t fg = t->swapfgbg ? t->bgrgb : t->fgrgb;
  uint32_t bg = t->swapfgbg ? t->fgrgb : t->bgrgb;
  int size = vidLineSize(t->curlattr);
  if (t->curslot == kVidVectorSlot) {
    if (mode == 2) vidFill(t, rect, bg);
    int h = size >= kLineDoubleTop ? 2 * t->cellh : t->cellh;
    for (int i = 0; i < count; ++i, x += step) vidDrawGraphic(t, bytes[i], x, y, h, rect, fg);
    return;
  }
  auto* font = static_cast<HGDIOBJ>(t->curfont);
  if (!font) {
    if (mode == 2) vidFill(t, rect, bg);
    return;
  }
  if (dc->font != font) vidSelect(t, font);
  PGL_SetTextColor(dc, fg);
  if (mode == 2) {
    PGL_SetBkColor(dc, bg);
    // The text call fills the font's own cell, and nothing when that starts above the
    // window (the lower half of a double-height top row); a font that cannot grow to the
    // cell (the smallest font of a narrow cell) leaves a band. The run's background
    // covers both.
    if (y < 0 || y > rect->top || y + font->cellheight < rect->bottom || font->cellwidth < t->cellw || span > 1)
      vidFill(t, rect, bg);
    for (int i = 0; i < count; ++i, x += step) {
      pgltagRECT cell{rect->top, rect->left + i * step, rect->bottom, rect->left + (i + 1) * step};
      uint16_t unit = vidGlyphOf(t, t->curslot, bytes[i]);
      PGL_ExtTextOutW(dc, x, y, PGL_ETO_OPAQUE | PGL_ETO_CLIPPED, &cell, &unit, 1, t->colw);
    }
    return;
  }
  // Transparent: glyphs only, over what is there (the device-context text call always
  // fills its background, so this goes to the drawing tier).
  pgl_s* c = dc->dc;
  raster::Font* kit = font->kitfont();
  if (!c || !kit) return;
  raster::Font* previous = winsetfont(c, kit);
  winsetfgcolor(c, dc->textcolor);
  for (int i = 0; i < count; ++i, x += step) {
    uint16_t unit = vidGlyphOf(t, t->curslot, bytes[i]);
    // Each glyph stays inside its own cells, however far it is moved.
    winsetcliprect(c, rect->top, rect->left + i * step, rect->bottom, rect->left + (i + 1) * step);
    windrawtext(c, x, y + font->ascent, &unit, 1, kPglText16 | kPglTextBaseline);
    winclearcliprect(c);
  }
  winsetfont(c, previous);
}

void vidNewLine(te* t) {
  int last = t->rows - 1;
  if (t->vrow < last) {
    ++t->vrow;
    VidLineAttr(t, vidRowAttr(t, t->vrow));
  } else {
    t->vrow = last;
    VidDelLine(t, 0);
  }
  vidPixPos(t);
}

void VidBell(te* t) {
  VID_BRIDGE_CALL(t, VidBell, t);
  ttflush(t);
  PGL_MessageBeep(0);
}

void vidsync(te* t) {
  VID_BRIDGE_CALL(t, vidsync, t);
  ttflush(t);
  if (!t->vidon) return;
  // An immediate wrap the emulation has made (its cursor at column 0 already) is shown
  // now, not only when the next character comes.
  if (t->vwrap && t->col == 0 && !t->wrappending) completeImmediateWrap(t);
  int x = t->vcol * t->cellw + t->offleft;
  int top = t->vrow * t->cellh;
  int y = (t->careth == 2 ? top + t->cellh - 2 : top) + t->offtop;
  if (t->caretshown && !t->vposdirty && t->caretpos[0] == y && t->caretpos[1] == x) return;
  vidPixPos(t);
  PGL_SetCaretPosEx(vidWnd(t), x, y);
  t->caretpos[0] = y;
  t->caretpos[1] = x;
  t->caretpos[2] = y + t->careth;
  t->caretpos[3] = x + t->caretw;
  if (!t->caretshown && t->caretvis && t->hwnd) {
    PGL_ShowCaret(vidWnd(t));
    t->caretshown = 1;
  }
}

void vidcurtype(te* t, int type) {
  VID_BRIDGE_CALL(t, vidcurtype, t, type);
  if (!t->vidon) return;
  cursoroff(t);
  bool focus = vidHasFocus(t);
  auto shape = [&](int kind) {
    bool block = kind == 1 || kind == 2;
    t->caretw = static_cast<int16_t>(t->cellw);
    t->careth = static_cast<int16_t>(block ? t->cellh : 2);
    t->caretblink = static_cast<int16_t>(kind == 1 || kind == 3 ? 530 : -1);  // -1: 0xFFFF, steady
    if (focus) PGL_SetCaretBlinkTime(static_cast<uint16_t>(t->caretblink));
  };
  switch (type) {
    case 0: {
      bool block = t->careth != 2;
      bool blinks = static_cast<uint16_t>(t->caretblink) != 0xFFFF && t->caretblink != 0;
      t->savecurtype = block ? (blinks ? 1 : 2) : (blinks ? 3 : 4);
      t->curtype = 0;
      t->caretvis = 0;
      break;
    }
    case 1:
    case 2:
    case 3:
    case 4:
      t->curtype = static_cast<int16_t>(type);
      shape(type);
      t->savecurtype = type;
      t->caretvis = 1;
      break;
    case 5:
    case -1: {
      int kind = t->savecurtype >= 1 && t->savecurtype <= 4 ? t->savecurtype : 3;
      if (!t->caretvis || type == -1) shape(kind);
      t->curtype = static_cast<int16_t>(kind);
      t->caretvis = 1;
      break;
    }
    default:
      break;
  }
  if (focus && t->curtype != 0) PGL_CreateCaret(vidWnd(t), nullptr, t->caretw, t->careth);
  t->vposdirty = 1;
  t->caretpos[0] = t->caretpos[1] = -1;
}

void cursoroff(te* t) {
  VID_BRIDGE_CALL(t, cursoroff, t);
  if (t->caretshown && t->caretvis && t->hwnd) PGL_HideCaret(vidWnd(t));
  t->caretshown = 0;
}

void VidSetAttr(te* t, uint32_t physical) {
  VID_BRIDGE_CALL(t, VidSetAttr, t, physical);
  if (!t->vidon || physical == t->lastvattr) return;
  vidFlush(t);
  if ((physical & kCellColorMask) != t->lastvcolor) {
    t->lastvcolor = physical & kCellColorMask;
    PhysSetColor(t, physical & kCellColorMask);
  }
  t->physattr = physical & ~kCellLowMask;
  t->lastvattr = physical;
}

void PhysSetColor(te* t, uint32_t colour) {
  VID_BRIDGE_CALL(t, PhysSetColor, t, colour);
  t->physcolor = colour;
  t->fgrgb = t->rgbmap[(colour >> 24) & 0xF];
  t->bgrgb = t->rgbmap[(colour >> 28) & 0xF];
  if (!t->dc) return;
  // The pen in use, held by this record and the device context alone, takes the new
  // colour itself: a rendition changes the colour about every character, and a pen made
  // and deleted each time is dear.
  if (auto* inUse = static_cast<HGDIOBJ>(t->pen);
      inUse && vidDC(t)->pen == inUse && inUse->references == 2 && inUse->pen()) {
    inUse->pen()->colour = t->fgrgb | 0xFF000000u;
    return;
  }
  HGDIOBJ pen = PGL_CreatePen(0, 1, t->fgrgb);
  auto* old = static_cast<HGDIOBJ>(t->pen);
  t->pen = pen;
  vidSelect(t, pen);
  if (old) PGL_DeleteObject(old);
}

void vidset_blink() {}
int vidIsDBCS(te* t, int byte, int use) {
  VID_BRIDGE_CALL(t, vidIsDBCS, t, byte, use);
  return 0;
}

void vidSetClassBrush(te* t, uint32_t rgb) {
  VID_BRIDGE_CALL(t, vidSetClassBrush, t, rgb);
  if (!t->dc) return;
  auto* old = static_cast<HGDIOBJ>(t->brush);
  if (old && old->brushcolor == (rgb | 0xFF000000u)) return;
  if (old && old->references == 1) {
    // Held by this record alone: it takes the new colour rather than a brush made anew.
    old->brushcolor = rgb | 0xFF000000u;
    PGL_SetClassBrush(t->hwnd, t->brush);
    return;
  }
  t->brush = PGL_CreateSolidBrush(rgb);
  PGL_SetClassBrush(t->hwnd, t->brush);
  if (old) PGL_DeleteObject(old);
}

}  // namespace bv
