// Rubber-band selection, cell highlights, copying what the cells show and searching
// the screen.
#include <cstring>

#include "lib/ite/fws/fws_internal.h"
#include "lib/tedebug/trace.h"
#include "lib/util/strings.h"

namespace bv {
namespace {

void invertPixels(IbmScreen* r, int top, int left, int bottom, int right) {
  if (bottom > top && right > left) PGL_PatBlt(r->hwnd, left, top, right - left, bottom - top, 0);
}

void invertSelection(IbmScreen* r) { invertPixels(r, r->selTop, r->selLeft, r->selBottom, r->selRight); }

// Snaps a pixel point to its cell's top-left pixel; false when it is outside the view.
bool ptnorm(IbmScreen* r, int& x, int& y) {
  int c = fws_x_to_cp(r, x), row = fws_y_to_cp(r, y);
  if (c == kFwsOutside || c == -kFwsOutside || row == kFwsOutside || row == -kFwsOutside) {
    // Points outside the view snap to its nearest cell.
    c = c == kFwsOutside ? r->viewRight : c == -kFwsOutside ? r->viewLeft : c;
    row = row == kFwsOutside ? r->viewTop : row == -kFwsOutside ? r->viewBottom : row;
  }
  x = cp_to_x(r, c);
  y = cp_to_y(r, row);
  return true;
}

// The pixel rectangle of a cell rectangle clipped to the view; false when none of it shows.
bool cp_to_scrn_rect(IbmScreen* r, pgltagRECT& out, const FwsCellRect& cells) {
  int top = std::min(cells.top, r->viewTop), bottom = std::max(cells.bottom, r->viewBottom);
  int left = std::max(cells.left, r->viewLeft), right = std::min(cells.right, r->viewRight);
  if (top < bottom || left > right) return false;
  out.top = cp_to_y(r, top);
  out.bottom = cp_to_y(r, bottom) + r->cellHeight;
  out.left = cp_to_x(r, left);
  out.right = cp_to_x(r, right) + r->cellWidth;
  return true;
}

void InvertCPRect(IbmScreen* r, const FwsCellRect& cells) {
  pgltagRECT px;
  if (cp_to_scrn_rect(r, px, cells)) invertPixels(r, px.top, px.left, px.bottom, px.right);
}

void hilight(IbmScreen* r) {
  r->highlightActive = 0;
  for (int i = 0; i < r->highlight.count; ++i) InvertCPRect(r, r->highlight.rects[i]);
}

void setHighlight(IbmScreen* r, const FwsCellRect* rects, int count) {
  clearHil(r);
  r->highlightActive = 1;
  r->highlight.count = count;
  FwsCellRect bounds = rects[0];
  for (int i = 0; i < count; ++i) {
    r->highlight.rects[i] = rects[i];
    bounds.top = std::max(bounds.top, rects[i].top);
    bounds.bottom = std::min(bounds.bottom, rects[i].bottom);
    bounds.left = std::min(bounds.left, rects[i].left);
    bounds.right = std::max(bounds.right, rects[i].right);
  }
  r->highlight.bounds = bounds;
  hilight(r);
  r->highlightActive = 1;
}

// UTF-8 text to UTF-16 units (characters beyond the basic plane and broken sequences
// become U+FFFD, which no cell shows).
std::vector<uint16_t> unitsOf(const char* text) {
  std::vector<uint16_t> units;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  while (*p) {
    uint32_t u = *p;
    int more = u < 0x80 ? 0 : (u & 0xE0) == 0xC0 ? 1 : (u & 0xF0) == 0xE0 ? 2 : (u & 0xF8) == 0xF0 ? 3 : -1;
    ++p;
    if (more < 0) {
      units.push_back(0xFFFD);
      continue;
    }
    if (more > 0) u &= 0x7Fu >> (more + 1);  // the lead byte's payload bits
    bool broken = false;
    for (int i = 0; i < more; ++i) {
      if ((*p & 0xC0) != 0x80) {
        broken = true;
        break;
      }
      u = u << 6 | (*p++ & 0x3F);
    }
    units.push_back(broken || u > 0xFFFF ? 0xFFFD : static_cast<uint16_t>(u));
  }
  return units;
}

}  // namespace

void fws_startselection(IbmScreen* r, int x, int y, int clear) {
  r->tracking = 1;
  if (r->selectionShown) {
    invertSelection(r);
    r->selectionShown = 0;
  }
  ptnorm(r, x, y);
  r->selAnchorX = r->selCurrentX = r->selRight = x;
  r->selAnchorY = r->selCurrentY = r->selBottom = y;
  if (clear) {
    r->selTop = r->selBottom;
    r->selLeft = r->selRight;
  } else {
    r->selTop = y;
    r->selLeft = x;
  }
  PGL_SetCapture(r->hwnd);
  TE_Trace(kTraceSelection, "%s: top: %d left: %d bottom: %d right: %d\n", "TN3270_StartSelection", r->selTop, r->selLeft,
           r->selBottom, r->selRight);
}

int fws_updateselection(IbmScreen* r, int x, int y) {
  if (!r->tracking) return 0;
  ptnorm(r, x, y);
  r->selCurrentX = x;
  r->selCurrentY = y;
  int left = std::min(r->selAnchorX, x), right = std::max(r->selAnchorX, x) + r->cellWidth;
  int top = std::min(r->selAnchorY, y), bottom = std::max(r->selAnchorY, y) + r->cellHeight;
  if (left == r->selLeft && right == r->selRight && top == r->selTop && bottom == r->selBottom) return 1;
  invertSelection(r);
  r->selLeft = left, r->selRight = right, r->selTop = top, r->selBottom = bottom;
  invertSelection(r);
  return 1;
}

void fws_endselection(IbmScreen* r, int, int) {
  if (!r->tracking) return;
  PGL_ReleaseCapture();
  r->selectionShown = 1;
  r->tracking = 0;
  TE_Trace(kTraceSelection, "%s: top: %d left: %d bottom: %d right: %d\n", "TN3270_EndSelection", r->selTop, r->selLeft,
           r->selBottom, r->selRight);
}

int fws_selected(IbmScreen* r) { return r->selectionShown; }

int TN3270_ClearSelection(IbmScreen* r) {
  if (r->selectionShown) {
    invertSelection(r);
    r->selectionShown = 0;
  }
  return 0;
}

void clear_tracking(IbmScreen* r) {
  if (!r->tracking) return;
  PGL_ReleaseCapture();
  r->tracking = 0;
}

void clearHil(IbmScreen* r) {
  if (r->highlight.count > 0 && r->hwnd) hilight(r);
  r->highlight.count = 0;
  r->highlightActive = 0;
}

void paintHil(IbmScreen* r, const pgltagRECT& paint) {
  for (int i = 0; i < r->highlight.count; ++i) {
    pgltagRECT px;
    if (!cp_to_scrn_rect(r, px, r->highlight.rects[i])) continue;
    pgltagRECT meet{std::max(px.top, paint.top), std::max(px.left, paint.left), std::min(px.bottom, paint.bottom),
                    std::min(px.right, paint.right)};
    invertPixels(r, meet.top, meet.left, meet.bottom, meet.right);
  }
  // The rubber band over repainted pixels comes back too.
  if (r->selectionShown || r->tracking) {
    pgltagRECT meet{std::max(r->selTop, paint.top), std::max(r->selLeft, paint.left),
                    std::min(r->selBottom, paint.bottom), std::min(r->selRight, paint.right)};
    invertPixels(r, meet.top, meet.left, meet.bottom, meet.right);
  }
}

void fws_select(IbmScreen* r, int kind) {
  switch (kind) {
    case 1:
    case 2: {
      FwsCellRect all{kind == 1 ? r->topBufferRow : r->maxRow, 0, 0, r->maxCol};
      setHighlight(r, &all, 1);
      break;
    }
    case 3:
      TN3270_ClearSelection(r);
      clearHil(r);
      break;
    default: break;
  }
}

int fws_hilight_cells(IbmScreen* r, int row, int column, int count) {
  if (row < 0 || row > r->maxRow || column < 0 || column > r->maxCol || count <= 0) return 0;
  FwsCellRect cells{row, column, row, std::min(column + count - 1, r->maxCol)};
  setHighlight(r, &cells, 1);
  return 1;
}

std::string fws_selectiontext(IbmScreen* r) {
  std::string out;
  if (!r->selectionShown || r->cellWidth <= 0 || r->cellHeight <= 0) return out;
  int first = fws_x_to_cp(r, r->selLeft), last = fws_x_to_cp(r, r->selRight - 1);
  int top = fws_y_to_cp(r, r->selTop), bottom = fws_y_to_cp(r, r->selBottom - 1);
  // Edges outside the view fall back to the view's edges; nothing leaves the screen.
  first = clampCell(first, r->viewLeft, std::min(r->viewRight, r->maxCol));
  last = clampCell(last, r->viewLeft, std::min(r->viewRight, r->maxCol));
  top = clampCell(top, r->viewBottom, r->viewTop);
  bottom = clampCell(bottom, r->viewBottom, r->viewTop);
  if (last < first || top < bottom) return out;
  bool rows = top > bottom;
  for (int row = top; row >= bottom; --row) {
    for (int c = first; c <= last; ++c) {
      uint16_t u = fws_shown(r, row, c);
      if (u) appendUtf8(out, u < 0x20 ? ' ' : u);
    }
    if (rows) out += "\r\n";
  }
  return out;
}

int IBM_MatchString(int rows, int columns, const uint16_t* cells, int row, int column, const char* text) {
  if (!cells || !text || rows <= 0 || columns <= 0 || columns > kFwsStride) return 0;
  int n = static_cast<int>(strnlen(text, kFwsStride + 1));
  if (n == 0 || n > columns) return 0;
  auto matchAt = [&](int top, int col) {
    const uint16_t* cell = cells + cellIndex(rows - top, col);
    for (int i = 0; i < n; ++i)
      if ((cell[i] & 0xFF) != static_cast<uint8_t>(text[i])) return false;
    return true;
  };
  if (row != 0 || column != 0) {
    // Row and column are 1-based from the top; the text must fit the row there.
    if (row < 1 || row > rows || column < 1 || column - 1 + n > columns) return 0;
    return matchAt(row, column - 1) ? 1 : 0;
  }
  for (int top = 1; top <= rows; ++top)
    for (int c = 0; c + n <= columns; ++c)
      if (matchAt(top, c)) return 1;
  return 0;
}

int fws_search(IbmScreen* r, const char* text, int row, int column, int backwards, int* foundRow, int* foundCol) {
  if (!r || !text || r->cells.empty()) return 0;
  std::vector<uint16_t> units = unitsOf(text);
  int n = static_cast<int>(units.size()), cols = r->maxCol + 1, rows = r->maxRow + 1;
  if (n == 0 || n > cols) return 0;
  // Positions in reading order: 0 is the top-left cell.
  int total = rows * cols;
  int start = (r->maxRow - std::clamp(row, 0, r->maxRow)) * cols + std::clamp(column, 0, r->maxCol);
  for (int step = 0; step < total; ++step) {
    int pos = backwards ? ((start - step) % total + total) % total : (start + step) % total;
    int cellRow = r->maxRow - pos / cols, c = pos % cols;
    if (c + n > cols) continue;
    bool match = true;
    for (int i = 0; i < n && match; ++i) match = fws_shown(r, cellRow, c + i) == units[static_cast<size_t>(i)];
    if (!match) continue;
    if (foundRow) *foundRow = cellRow;
    if (foundCol) *foundCol = c;
    fws_hilight_cells(r, cellRow, c, n);
    return 1;
  }
  return 0;
}

}  // namespace bv
