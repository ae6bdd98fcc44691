// Helpers shared by the screen library's files; the engines see only fws.h.
#pragma once

#include <algorithm>

#include "lib/ite/fws/fws.h"

namespace bv {

inline size_t cellIndex(int row, int column) { return static_cast<size_t>(row) * kFwsStride + column; }
inline bool inBuffer(const te3270* r, int row, int column) {
  return row >= 0 && row < r->bufferRows && column >= 0 && column < kFwsStride;
}
inline bool drawingOn(const te3270* r) { return (r->state & 0x02) && !r->redrawSuppressed; }

// Drawing context (nested).
void setuphdc(te3270* r);
void releasehdc(te3270* r);
// Scoped form.
struct FwsContext {
  explicit FwsContext(te3270* r) : r_(r) { setuphdc(r_); }
  ~FwsContext() { releasehdc(r_); }
  FwsContext(const FwsContext&) = delete;
  FwsContext& operator=(const FwsContext&) = delete;
  te3270* r_;
};

// Set-up (fws_setup.cpp).
// Deletes a drawing object of the record, first taking it out of the window.
void fwsDeleteObject(HWND window, HGDIOBJ object);
void recomputeVisibleLimits(te3270* r);
void showScrollBars(te3270* r);

// Fonts and colours (fws_fonts.cpp).
FwsFontRef newfont(te3270* r, const char* face, int height, int width);
int do_newfont(te3270* r, const FwsFontRef& set, int flags, int redraw);
void do_newcolor(te3270* r);
int variantOf(int attr);
void selectattr(te3270* r, int row, int attr, const FwsRun* fontRun, const FwsRun* colourRun);
void setup_attr(te3270* r);
void add_extattr(te3270* r, int row, FwsRun run);
void attachBaseRun(te3270* r, int row);
HGDIOBJ GetAPLFont(te3270* r);
void selectFont(te3270* r, HGDIOBJ font);

// Painting (fws_paint.cpp).
void caret_show(te3270* r);
void caret_hide(te3270* r);
void caretset(te3270* r, int column, int row, int keepVisible);
int cp_to_x(const te3270* r, int column);
int cp_to_y(const te3270* r, int row);
void clearStatus(te3270* r);
// Paints the status line when what it shows has changed.
void updateStatus(te3270* r);
// A cell coordinate from the pixel conversions, within [lo, hi]: "far away" values
// fall back to the nearer edge.
inline int clampCell(int v, int lo, int hi) {
  return v == kFwsOutside ? hi : v == -kFwsOutside ? lo : std::clamp(v, lo, hi);
}
void scrollcheck(te3270* r);
void scrollwindow(te3270* r, int n);
void invalidateCells(te3270* r);
void paintNow(te3270* r);

// Selection (fws_select.cpp).
void clear_tracking(te3270* r);
void clearHil(te3270* r);
void paintHil(te3270* r, const pgltagRECT& paint);

}  // namespace bv
