// The screen record's set-up and tear-down, the nested drawing context, screen and
// scroll-back size changes and the visible window of cells.
#include <cstring>

#include "lib/ite/fws/fws_internal.h"
#include "lib/tedebug/trace.h"

namespace bv {

FwsFontSet::~FwsFontSet() {
  HGDIOBJ deleted[8] = {};
  int n = 0;
  for (auto& v : variants) {
    if (!v.font || std::find(deleted, deleted + n, v.font) != deleted + n) continue;
    fwsDeleteObject(window, v.font);
    deleted[n++] = v.font;
  }
}

IbmScreen::~IbmScreen() { freestdio(this); }

void fwsDeleteObject(HWND window, HGDIOBJ object) {
  if (!object) return;
  // An object still selected into the window loses that hold first, so that deleting it
  // frees it and the window never keeps a deleted object.
  if (window)
    for (pglobj_s** held : {&window->font, &window->pen, &window->brush})
      if (*held == object) {
        *held = nullptr;
        --object->references;
      }
  PGL_DeleteObject(object);
}

void recomputeVisibleLimits(IbmScreen* r) {
  int cw = r->cellWidth > 0 ? r->cellWidth : 10, ch = r->cellHeight > 0 ? r->cellHeight : 10;
  r->maxVisibleCols = std::min(r->maxCol, (PGL_GetSystemMetrics(0) + cw - 1) / cw - 1);
  r->maxVisibleRows = std::min(r->maxRow, (PGL_GetSystemMetrics(1) + ch - 1) / ch - 1);
}

namespace {

// Allocates the grid for rows x 132 cells (spaces, attribute 0) and empty run lines.
void allocGrid(IbmScreen* r, int rows) {
  r->cells.assign(static_cast<size_t>(rows) * kFwsStride, ' ');
  r->attrs.assign(static_cast<size_t>(rows) * kFwsStride, 0);
  r->runLines.assign(static_cast<size_t>(rows), {});
}

bool clientHolds(IbmScreen* r, int cells, bool horizontal) {
  pgltagRECT rc;
  GetClientRectEx(r, r->hwnd, &rc);
  int span = horizontal ? rc.right - rc.left : rc.bottom - rc.top;
  int cell = horizontal ? r->cellWidth : r->cellHeight;
  return cell > 0 && span / cell >= cells;
}

}  // namespace

void showScrollBars(IbmScreen* r) {
  if (r->scrollBarMode == 0) {
    r->hScrollShown = r->vScrollShown = 0;
    PGL_ShowScrollBar(r->hwnd, 0, 0);
    PGL_ShowScrollBar(r->hwnd, 1, 0);
    return;
  }
  if (r->scrollBarMode < 0) return;
  r->hScrollShown = !clientHolds(r, r->columns, true);
  r->vScrollShown = r->scrollbackLines > 0 || !clientHolds(r, r->rows, false);
  PGL_ShowScrollBar(r->hwnd, 0, r->hScrollShown);
  PGL_ShowScrollBar(r->hwnd, 1, r->vScrollShown);
}

IbmScreen* StdInit(IbmScreen* r, HWND window) {
  if (!r) return nullptr;
  r->hwnd = window;
  // Screen of 24 x 80 without scroll-back.
  r->autosizeColumns = 80;
  r->caretCol = r->caretRow = 0;
  r->caretDrawn = r->caretEnabled = 0;
  r->caretWanted = 1;
  r->columns = 80;
  r->rows = 24;
  r->rowStride = kFwsStride;
  r->bufferRows = r->rows;
  r->lastStrideCol = kFwsStride - 1;
  r->topBufferRow = r->bufferRows - 1;
  allocGrid(r, r->bufferRows);
  r->scrollbackLines = 0;
  int32_t region[4] = {r->rows - 1, 0, 0, r->columns - 1};
  memcpy(r->scrollRegion, region, sizeof region);
  memcpy(r->defaultScrollRegion, region, sizeof region);
  r->vScrollShown = 1;
  r->wrap = 1;
  r->scrollBatch = 1;
  r->maxVisibleCols = 131;
  r->maxVisibleRows = r->bufferRows - 1;
  r->maxCol = 79;
  r->maxRow = 23;
  // Colours.
  r->gapPenIsBack = 1;
  r->textColor = r->dcTextColor = 0xFF000000u;
  r->backColor = r->dcBackColor = r->workspaceColor = r->workspacePatternColor = 0xFFFFFFFFu;
  r->workspacePattern = 103;
  r->controlsActive = 1;
  r->initialising = 1;
  if (!(r->state & 0x01)) {
    r->stockFont = PGL_GetStockObject(16);
    r->systemFaceName = r->systemFaceName.empty() ? "lucon" : r->systemFaceName;
    FwsFontRef set = newfont(r, "lucon", 10, 0);
    r->fontHeight = 10;
    snprintf(r->previousFace, sizeof r->previousFace, "%s", "lucon");
    r->screenFont = pgltagLOGFONT{};
    r->screenFont.lfHeight = 10;
    r->screenFont.lfWeight = 400;
    snprintf(r->screenFont.lfFaceName, sizeof r->screenFont.lfFaceName, "%s", "lucon");
    r->backColor = r->workspaceColor = PGL_GetSysColor(5);
    r->textColor = r->workspacePatternColor = PGL_GetSysColor(8);
    r->workspacePattern = 103;
    r->baseRun = FwsRun{};
    r->baseRun.flags = kFwsRunFont;
    r->baseRun.font = set;
    if (set) {
      r->cellWidth = r->glyphWidth = set->variants[0].width;
      r->cellHeight = r->glyphHeight = set->variants[0].height;
      r->systemFont = set->variants[0].font;
    }
    attachBaseRun(r, r->topBufferRow);
    r->gapHeight = 0;  // fitted fonts fill the cell: no strip above the glyphs
    do_newcolor(r);
    r->currentFont = set ? set->variants[0].font : nullptr;
    r->dcAttr = 0;
  }
  recomputeVisibleLimits(r);
  std::fill(r->cells.begin(), r->cells.end(), uint16_t{' '});
  r->caretCol = r->caretRow = 0;
  r->state = 3;
  r->scrollCallback = nullptr;
  r->vScrollWidth = PGL_GetSystemMetrics(2);
  r->hScrollHeight = PGL_GetSystemMetrics(3);
  if (r->scrollBarMode) {
    for (int bar = 0; bar < 2; ++bar) {
      PGL_SetScrollRange(window, bar, 0, 0, 0);
      PGL_SetScrollPos(window, bar, 0, 0);
    }
    r->hScrollShown = r->vScrollShown = 1;
  } else {
    r->hScrollShown = r->vScrollShown = 0;
    PGL_ShowScrollBar(window, 0, 0);
    PGL_ShowScrollBar(window, 1, 0);
  }
  sizewnd(r);
  r->initialising = 0;
  return nullptr;
}

void freestdio(IbmScreen* r) {
  if (!r) return;
  caret_hide(r);
  if (HDC dc = r->hwnd) {
    // The window has no stock objects to select: it lets go of ours, and each goes
    // with its owner below.
    for (pglobj_s** held : {&dc->font, &dc->pen, &dc->brush}) {
      if (*held) --(*held)->references;
      *held = nullptr;
    }
  }
  for (HGDIOBJ* o : {&r->gapPenText, &r->gapPenBack, &r->aplFontHandle, &r->asianFontHandle}) {
    fwsDeleteObject(r->hwnd, *o);
    *o = nullptr;
  }
  r->runLines.clear();
  r->baseRun = FwsRun{};
  r->fontList.clear();
  r->cells.clear();
  r->attrs.clear();
  r->systemFont = r->currentFont = nullptr;
  r->state = 0;
}

void setuphdc(IbmScreen* r) {
  if (!r->dc && r->hwnd) {
    r->dc = PGL_GetDC(r->hwnd);
    PGL_SetViewportOrgEx(r->dc, 0, 0, nullptr);
    PGL_SetMapMode(r->dc, 1);
    PGL_SetBkMode(r->dc, 2);
    if (r->currentFont) PGL_SelectObject(r->dc, r->currentFont);
    PGL_SetTextColor(r->dc, r->dcTextColor);
    PGL_SetBkColor(r->dc, r->dcBackColor);
  } else {
    ++r->dcNesting;
  }
}

void releasehdc(IbmScreen* r) {
  if (r->dcNesting > 0) {
    --r->dcNesting;
    return;
  }
  if (r->dc) PGL_ReleaseDC(r->hwnd, r->dc);
  r->dc = nullptr;
}

void fws_prime(IbmScreen* r) { setuphdc(r); }
void fws_release(IbmScreen* r) { releasehdc(r); }

int GetClientRectEx(IbmScreen* r, HWND window, pgltagRECT* rect) {
  int ok = PGL_GetClientRect(window, rect);
  if (ok && rect) rect->bottom -= (rect->bottom - rect->top) / (r->rows + 2) * 2;
  return ok;
}

int GetWindowRectEx(IbmScreen* r, HWND window, pgltagRECT* rect) {
  int ok = PGL_GetWindowRect(window, rect);
  if (ok && rect) rect->bottom -= (rect->bottom - rect->top) / (r->rows + 2) * 2;
  return ok;
}

int stdio_maxwidth(IbmScreen* r) {
  if (r->redrawSuppressed) return r->windowWidth;
  return r->originX + (r->maxVisibleCols + 1) * r->cellWidth + r->rightInset;
}

int stdio_maxheight(IbmScreen* r) {
  if (r->redrawSuppressed) return r->windowHeight;
  // The cells, then the status strip of two rows below them.
  return r->originY + r->topInset + (r->maxVisibleRows + 1 + 2) * r->cellHeight;
}

namespace {

// With autosize on, the font set of the screen font fitted to the window's client area
// for the screen's rows and columns; 1 when the cell size changed.
int fitFont(IbmScreen* r, int redraw) {
  if (!r->autosize) return 0;
  return change_to_newfont(r, &r->screenFont, 0, redraw, 1, r->sizeTable, r->sizeTableRows, r->autosizeColumns,
                           r->runCallback, r->sizeCallback);
}

}  // namespace

int fws_scrsize(IbmScreen* r, int size[2]) {
  if (!r->hwnd) return 0;
  caret_hide(r);
  FwsContext hold(r);
  int c = std::clamp(size[0], 1, kFwsStride), rows = std::clamp(size[1], 1, r->bufferRows);
  size[0] = c;
  size[1] = rows;
  r->columns = c;
  r->rows = rows;
  r->maxCol = c - 1;
  r->maxRow = rows - 1;
  r->scrollbackLines = r->bufferRows - rows;
  if (r->cellWidth == 0) r->cellWidth = 10;
  if (r->cellHeight == 0) r->cellHeight = 10;
  recomputeVisibleLimits(r);
  int32_t region[4] = {rows - 1, 0, 0, c - 1};
  memcpy(r->scrollRegion, region, sizeof region);
  memcpy(r->defaultScrollRegion, region, sizeof region);
  r->caretCol = std::min(r->caretCol, r->maxCol);
  r->caretRow = std::min(r->caretRow, r->maxRow);
  r->autosizeColumns = c;
  snprintf(r->previousFace, sizeof r->previousFace, "%s", r->screenFont.lfFaceName);
  fitFont(r, 1);
  showScrollBars(r);
  sizewnd(r);
  return fws_showcaret(r, r->caretWanted), 1;
}

int fws_set_scrollbacklines(IbmScreen* r, int n) {
  if (n < 0) return 0;
  int N = n + r->rows;
  if (N == r->bufferRows) return 1;
  int keep = std::min(N, r->bufferRows);
  std::vector<uint16_t> cells(static_cast<size_t>(N) * kFwsStride, ' ');
  std::vector<uint8_t> attrs(static_cast<size_t>(N) * kFwsStride, 0);
  std::copy_n(r->cells.begin(), static_cast<size_t>(keep) * kFwsStride, cells.begin());
  std::copy_n(r->attrs.begin(), static_cast<size_t>(keep) * kFwsStride, attrs.begin());
  r->cells.swap(cells);
  r->attrs.swap(attrs);
  bool grew = N > r->bufferRows;
  r->runLines.resize(static_cast<size_t>(N));
  r->bufferRows = N;
  r->lastStrideCol = kFwsStride - 1;
  r->topBufferRow = N - 1;
  r->scrollbackLines = N - r->rows;
  if (grew || !(r->attrs[cellIndex(N - 1, 0)] & kFwsRunStart)) attachBaseRun(r, N - 1);
  showScrollBars(r);
  sizewnd(r);
  if (!r->autosize && drawingOn(r)) {
    PGL_InvalidateRect(r->hwnd, nullptr, 0);
    paintNow(r);
  }
  return 1;
}

int fws_fitwindow(IbmScreen* r) {
  if (!r->hwnd) return 0;
  r->redrawSuppressed = 1;
  const int changed = fitFont(r, 0);
  r->redrawSuppressed = 0;
  sizewnd(r);
  return changed;
}

int sizewnd(IbmScreen* r) {
  if (!r->hwnd) return 0;
  caret_hide(r);
  pgltagRECT client;
  GetClientRectEx(r, r->hwnd, &client);
  int cw = std::max(r->cellWidth, 1), ch = std::max(r->cellHeight, 1);
  // The text rectangle: the client area less the origin, no wider than the columns to
  // fit and no taller than the rows.
  int w = std::min(client.right - client.left - r->originX, std::max(r->autosizeColumns, 1) * cw);
  if (w <= 0) w = 1;
  r->visibleCols = std::min({r->maxVisibleCols, (w + cw - 1) / cw - 1, r->maxCol});
  r->xOffset = w - cw * (r->visibleCols + 1);
  int h = std::min(client.bottom - client.top - r->originY, ch * r->rows);
  if (h <= 0) h = 1;
  r->visibleRows = std::min({r->maxVisibleRows, (h + ch - 1) / ch - 1, r->maxRow});
  r->yOffset = ch * (r->visibleRows + 1) - h;
  int top, left, bottom, right;
  if (r->scrollBarMode) {
    if (r->hScrollShown) {
      r->hScrollMax = r->maxCol - r->visibleCols;
      r->hScrollPos = std::clamp(r->hScrollPos, 0, r->hScrollMax);
      left = r->hScrollPos;
    } else {
      left = 0;
    }
    right = left + r->visibleCols;
    int oldMax = r->vScrollMax, oldPos = r->vScrollPos;
    if (r->vScrollShown) {
      r->vScrollMax = r->topBufferRow - r->visibleRows;
      bottom = std::clamp(std::min(oldMax - oldPos, r->vScrollMax), 0, std::max(r->vScrollMax, 0));
      r->vScrollPos = r->vScrollMax - bottom;
    } else {
      bottom = 0;
    }
    top = bottom + r->visibleRows;
    // The bars' ranges are bookkeeping only: the layer has no scroll bars.
    PGL_SetScrollRange(r->hwnd, 0, 0, r->hScrollMax, 0);
    PGL_SetScrollPos(r->hwnd, 0, r->hScrollPos, 1);
    PGL_SetScrollRange(r->hwnd, 1, 0, r->vScrollMax, 0);
    PGL_SetScrollPos(r->hwnd, 1, r->vScrollPos, 1);
  } else {
    right = r->caretCol + (r->visibleCols > 8 ? 4 : (r->visibleCols - 1) / 2);
    right = std::clamp(right, r->visibleCols, r->maxCol);
    left = right - r->visibleCols;
    top = r->caretRow + (r->visibleRows > 4 ? 2 : (r->visibleRows - 1) / 2);
    top = std::clamp(top, r->visibleRows, r->maxRow);
    bottom = top - r->visibleRows;
  }
  r->viewTop = top;
  r->viewLeft = left;
  r->viewBottom = bottom;
  r->viewRight = right;
  fws_showcaret(r, r->caretWanted);
  pgltagRECT full;
  PGL_GetClientRect(r->hwnd, &full);
  r->windowWidth = full.right - full.left;
  r->windowHeight = full.bottom - full.top;
  return r->windowHeight;
}

}  // namespace bv
