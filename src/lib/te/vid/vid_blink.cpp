// Blinking of cells whose attribute class blinks: the runtime's blink tick advances the
// phase; odd phases draw those cells blanked (or with the class bits of the blink mask
// toggled), even phases draw them as they are.
#include <algorithm>

#include "lib/te/te/screen.h"
#include "lib/te/vid/vid.h"
#include "lib/te/vid/vid_internal.h"

namespace bv {
namespace {

bool classBlinks(te* t, tecell cell) {
  int cls = static_cast<int>((cell >> 20) & 0xF);
  uint32_t flags = t->cat[cls].flags;
  if (flags >= kPhysUseDefault) flags = t->defcat[cls].flags;
  return (flags & kPhysBlink) != 0;
}

}  // namespace

void vblink(te* t, int on) {
  VID_BRIDGE_CALL(t, vblink, t, on);
  t->blinkon = on;
  if (on)
    EmStartBlink(t);
  else
    EmStopBlink(t);
}

void EmStartBlink(te* t) {
  VID_BRIDGE_CALL(t, EmStartBlink, t);
  if (t->blinktimer) return;
  WinStartTimedCallbackProc(nullptr);
  t->blinktimer = 1;
  t->blinkphase = 0;
}

void EmStopBlink(te* t) {
  VID_BRIDGE_CALL(t, EmStopBlink, t);
  if (!t->blinktimer) return;
  // The normal look comes back even when blinking was switched off just before.
  t->blinkphase = 0;
  EmDrawBlink(t, 0, 0, t->rows + t->statline, t->cols, 0);
  t->blinktimer = 0;
  WinStopTimedCallbackProc(nullptr);
}

int TimerCB(te* t) {
  VID_BRIDGE_CALL(t, TimerCB, t);
  EmBlink(t);
  return 0;
}

void EmBlink(te* t) {
  VID_BRIDGE_CALL(t, EmBlink, t);
  if (!t->blinkon || !t->blinktimer) return;
  t->blinkphase = t->blinkphase + 1 < 0 ? 0 : t->blinkphase + 1;
  EmDrawBlink(t, 0, 0, t->rows + t->statline, t->cols, t->blinkphase);
}

void EmDrawBlink(te* t, int firstrow, int firstcol, int endrow, int endcol, int phase) {
  if (!t->vidon || !t->cellbuf) return;
  firstrow = std::clamp(firstrow, 0, t->bufrows);
  endrow = std::clamp(endrow, 0, t->bufrows);
  firstcol = std::clamp(firstcol, 0, t->bufcols);
  endcol = std::clamp(endcol, 0, t->bufcols);
  // Nothing to do unless some class blinks.
  bool any = false;
  for (int c = 0; c < 16 && !any; ++c) any = classBlinks(t, static_cast<tecell>(c) << 20);
  if (!any) return;
  teattrsave saved;
  attroff(t, &saved);
  int regionset = t->regionset;
  t->regionset = 0;
  int saverow = t->row, savecol = t->col;
  // The video cursor goes back exactly, pending wrap included: the emulation's next
  // character must land where it would have without the tick.
  int vrow = t->vrow, vcol = t->vcol;
  uint8_t vwrap = t->vwrap;
  for (int r = firstrow; r < endrow; ++r) {
    const tecell* cells = t->rowptr[r];
    if (!cells) continue;
    int end = endcol;
    if (r == t->bufrows - 1 && !t->brcell && t->edgecursor) end = std::min(end, t->bufcols - 1);
    if (vidLineSize(t->lineattr[r])) end = std::min(end, t->cols / 2);
    bool placed = false;
    for (int c = r == firstrow ? firstcol : 0; c < end; ++c) {
      tecell cell = cells[c];
      if (!cell || (cell & kCellEmbedded) || !classBlinks(t, cell)) {
        placed = false;
        continue;
      }
      tecell drawn = cell;
      if (phase & 1) {
        drawn ^= t->blinkmask & (kCellReverse | kCellUnderline | kCellBold);
        if (t->blinkmask & kCellBlink) drawn = (drawn & ~(kCellLowMask | kCellInvisible)) | kCellBlank;
      }
      if (!placed) {
        VidPos(t, r, c);
        placed = true;
      }
      EmSetColorAndAttr(t, drawn & ~kCellLowMask);
      EmOutChar(t, drawn);
    }
  }
  t->row = saverow;
  t->col = savecol;
  t->regionset = regionset;
  attron(t, &saved);
  ttflush(t);
  VidLineAttr(t, vidRowAttr(t, vrow));
  t->vrow = vrow;
  t->vcol = vcol;
  t->vwrap = vwrap;
  t->vposdirty = 1;
}

}  // namespace bv
