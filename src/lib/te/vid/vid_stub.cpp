// Stand-in video bridge: keeps the record fields the engine reads back and records
// the calls. No pixels are drawn. A record uses it once vidstub_use installs it.
//
// vid.h is not included: its functions would clash with the bridge's own by argument
// lookup.
#include "lib/te/vid/vid_stub.h"

#include "lib/te/te/te.h"
#include "lib/te/vid/vid_bridge.h"
#include "lib/te/vid/vid_record.h"

namespace bv {
namespace {

void note(const char* name, int a = 0, int b = 0, int c = 0, int d = 0) { vidstub_note(name, a, b, c, d); }

void VidOutChar(te* t, int code);
void VidScrollComplexRegion(te* t, int first, int last, int left, int right);
void EmBlink(te* t);

void EmOutChar(te* t, uint32_t cell) {
  note("EmOutChar", static_cast<int>(cell));
  VidOutChar(t, EmCellCode(t, cell));
}

// Recorded as the cells' EmOutChar calls, one by one.
void EmOutCells(te* t, const uint32_t* cells, int count) {
  for (int i = 0; i < count; ++i) EmOutChar(t, cells[i]);
}

void VidOutChar(te* t, int code) {
  if (code == 0 || !t->vidon) return;
  note("VidOutChar", code);
  // Follow the video cursor for the controls the emulations rely on.
  switch (code & 0x7FF) {
    case 8:
      if (t->vcol > 0) --t->vcol;
      break;
    case 13:
      t->vcol = 0;
      break;
    case 10:
      if (t->vrow < t->bufrows - 1) ++t->vrow;
      break;
    case 7:
    case 9:
    case 127:
      break;
    default:
      if (code >= 32) {
        if (t->vcol < t->bufcols - 1) ++t->vcol;
      }
  }
}

void ttflush(te* t) { (void)t; note("ttflush"); }
void VidBell(te* t) { (void)t; note("VidBell"); }
void vidsync(te* t) { (void)t; note("vidsync"); }
void vidcurtype(te* t, int type) {
  note("vidcurtype", type);
  if (type >= 0) t->curtype = static_cast<int16_t>(type);
}
void cursoroff(te* t) { (void)t; note("cursoroff"); }
void VidSetAttr(te* t, uint32_t physical) {
  if (!t->vidon || physical == t->lastvattr) return;
  note("VidSetAttr", static_cast<int>(physical));
  t->physattr = physical & ~kCellLowMask;
  t->lastvattr = physical;
}
void PhysSetColor(te* t, uint32_t colour) {
  note("PhysSetColor", static_cast<int>(colour));
  t->physcolor = colour;
  t->fgrgb = t->rgbmap[(colour >> 24) & 0xF];
  t->bgrgb = t->rgbmap[(colour >> 28) & 0xF];
}
void VidLineAttr(te* t, int lineattr) {
  note("VidLineAttr", lineattr);
  t->curlattr = lineattr;
}
void VidLoadFont(te* t, const char* face, const char* file, const char* table, int slot, int style,
                 int keepwidth) {
  (void)t, (void)face, (void)file, (void)table, (void)keepwidth;
  note("VidLoadFont", slot, style);
}
void vidResizeFonts(te* t, int width, int height) {
  note("vidResizeFonts", width, height);
  t->cellw = width;
  t->cellh = height;
}
void vidSetClassBrush(te* t, uint32_t rgb) { (void)t; note("vidSetClassBrush", static_cast<int>(rgb)); }

void VidPos(te* t, int row, int col) {
  if (!t->vidon) return;
  note("VidPos", row, col);
  t->vwrap = 0;
  t->vrow = row;
  t->vcol = col;
}
void VidClear(te* t) {
  if (!t->vidon) return;
  note("VidClear");
  t->vrow = t->vcol = 0;
}
void VidClearEx(te* t) {
  if (!t->vidon) return;
  note("VidClearEx");
  t->vrow = t->vcol = 0;
}
void VidClearEol(te* t, int row, int col) { (void)t; note("VidClearEol", row, col); }
void VidClearEos(te* t, int row, int col) { (void)t; note("VidClearEos", row, col); }
void VidInsLine(te* t, int row) { (void)t; note("VidInsLine", row); }
void VidDelLine(te* t, int row) { (void)t; note("VidDelLine", row); }
void VidScrollRegion(te* t, int first, int last) {
  VidScrollComplexRegion(t, first, last, 0, t->cols - 1);
}
void VidScrollComplexRegion(te* t, int first, int last, int left, int right) {
  (void)t;
  note("VidScrollComplexRegion", first, last, left, right);
}

void VidInit(te* t, void* hwnd) {
  note("VidInit");
  VidInitRecord(t, hwnd);
  t->vidon = 1;
}
void vidsetlog(te* t, int rows, int cols, int statline) {
  note("vidsetlog", rows, cols, statline);
  t->statline = statline;
  t->bufrows = rows < kTeMaxRows ? rows : kTeMaxRows;
  t->bufcols = cols < kTeMaxCols ? cols : kTeMaxCols;
}
int WMSize(te* t, int height, int width) {
  (void)t;
  note("WMSize", height, width);
  return 0;
}
int vidcalc(te* t, uint32_t winsize) {
  (void)t;
  note("vidcalc", static_cast<int>(winsize));
  return 0;
}
int vidget_cols(te* t, int* out) {
  (void)t;
  if (out) *out = kTeMaxCols;
  return kTeMaxCols;
}
int vidstatline(te* t, int request, int col) {
  note("vidstatline", request, col);
  t->stattype = request;
  return 0;
}

void vblink(te* t, int on) {
  note("vblink", on);
  t->blinkon = on;
}
void EmStartBlink(te* t) { (void)t; note("EmStartBlink"); }
void EmStopBlink(te* t) { (void)t; note("EmStopBlink"); }
int TimerCB(te* t) {
  EmBlink(t);
  return 0;
}
void EmBlink(te* t) { (void)t; note("EmBlink"); }
int ClearSelection(te* t) { (void)t; return 0; }
int vidIsDBCS(te*, int, int) { return 0; }
void vidRelease(te* t) { t->hwnd = nullptr; }

const VidBridge kVidRecorder = {
    EmOutChar,    EmOutCells,   VidOutChar,   ttflush,     VidBell,    vidsync,          vidcurtype,
    cursoroff,    VidSetAttr,   PhysSetColor, VidLineAttr, VidLoadFont,    vidResizeFonts,
    vidSetClassBrush, VidPos,   VidClear,    VidClearEx, VidClearEol,      VidClearEos,
    VidInsLine,   VidDelLine,   VidScrollRegion, VidScrollComplexRegion, VidInit, vidsetlog,
    WMSize,       vidcalc,      vidget_cols, vidstatline, vblink,          EmStartBlink,
    EmStopBlink,  TimerCB,      EmBlink,     ClearSelection, vidIsDBCS,    vidRelease,
};

}  // namespace

void vidstub_use(te* t) { t->vidbridge = &kVidRecorder; }

}  // namespace bv
