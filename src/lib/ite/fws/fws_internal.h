// Helpers shared by the screen library's files; the engines see only fws.h.
#pragma once

#include <algorithm>

#include "lib/ite/fws/fws.h"

namespace bv {

inline size_t cellIndex(int row, int column) { return static_cast<size_t>(row) * kFwsStride + column; }
inline bool inBuffer(const IbmScreen* r, int row, int column) {
  return row >= 0 && row < r->bufferRows && column >= 0 && column < kFwsStride;
}
inline bool drawingOn(const IbmScreen* r) { return (r->state & 0x02) && !r->redrawSuppressed; }

// Drawing context (nested).
void setuphdc(IbmScreen* r);
void releasehdc(IbmScreen* r);
// Scoped form.
struct FwsContext {
  explicit FwsContext(IbmScreen* r) : r_(r) { setuphdc(r_); }
  ~FwsContext() { releasehdc(r_); }
  FwsContext(const FwsContext&) = delete;
  FwsContext& operator=(const FwsContext&) = delete;
  IbmScreen* r_;
};

// Set-up (fws_setup.cpp).
// Deletes a drawing object of the record, first taking it out of the window.
void fwsDeleteObject(HWND window, HGDIOBJ object);
void recomputeVisibleLimits(IbmScreen* r);
void showScrollBars(IbmScreen* r);

// Fonts and colours (fws_fonts.cpp).
FwsFontRef newfont(IbmScreen* r, const char* face, int height, int width);
int do_newfont(IbmScreen* r, const FwsFontRef& set, int flags, int redraw);
void do_newcolor(IbmScreen* r);
int variantOf(int attr);
void selectattr(IbmScreen* r, int row, int attr, const FwsRun* fontRun, const FwsRun* colourRun);
void setup_attr(IbmScreen* r);
void add_extattr(IbmScreen* r, int row, FwsRun run);
void attachBaseRun(IbmScreen* r, int row);
HGDIOBJ GetAPLFont(IbmScreen* r);
void selectFont(IbmScreen* r, HGDIOBJ font);

// Painting (fws_paint.cpp).
void caret_show(IbmScreen* r);
void caret_hide(IbmScreen* r);
void caretset(IbmScreen* r, int column, int row, int keepVisible);
int cp_to_x(const IbmScreen* r, int column);
int cp_to_y(const IbmScreen* r, int row);
void clearStatus(IbmScreen* r);
// Paints the status line when what it shows has changed.
void updateStatus(IbmScreen* r);
// A cell coordinate from the pixel conversions, within [lo, hi]: "far away" values
// fall back to the nearer edge.
inline int clampCell(int v, int lo, int hi) {
  return v == kFwsOutside ? hi : v == -kFwsOutside ? lo : std::clamp(v, lo, hi);
}
void scrollcheck(IbmScreen* r);
void scrollwindow(IbmScreen* r, int n);
void invalidateCells(IbmScreen* r);
void paintNow(IbmScreen* r);

// Selection (fws_select.cpp).
void clear_tracking(IbmScreen* r);
void clearHil(IbmScreen* r);
void paintHil(IbmScreen* r, const pgltagRECT& paint);

}  // namespace bv
