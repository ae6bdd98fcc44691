// Painting the cells, the special glyphs (field marks, shift-out/shift-in, double-byte,
// APL and line drawing), the caret, the status line, cell/pixel conversions and the
// scrolling of the buffer.
#include <cstdio>
#include <cstring>

#include "lib/ite/fws/fws_internal.h"

namespace bv {
namespace {

// Line-drawing programs by a cell's low byte (see lineDrawCharacter).
struct LineProgram {
  uint8_t code;
  uint8_t ops[16];
  uint16_t unicode;  // the box character the program draws, for copying and searching
};
constexpr LineProgram kPrograms[] = {
    {0x81, {34, 1, 7, 32, 3, 9, 18, 33, 1, 7, 32, 3, 9}, 0x2551},
    {0x82, {34, 1, 3, 16, 33, 1, 3}, 0x2594},
    {0x83, {34, 1, 7, 18, 33, 1, 7}, 0x258F},
    {0x84, {34, 3, 9, 18, 33, 3, 9}, 0x2595},
    {0x85, {34, 2, 8, 18, 33, 2, 8}, 0x2502},
    {0xA2, {34, 4, 6, 16, 33, 4, 6}, 0x2500},
    {0xC4, {33, 20, 2, 5, 6, 23, 34, 2, 5, 6}, 0x2514},
    {0xC5, {34, 5, 8, 32, 5, 6, 20, 33, 5, 8, 32, 5, 6}, 0x250C},
    {0xC6, {20, 33, 2, 8, 32, 5, 6, 23, 34, 2, 8, 32, 5, 6}, 0x251C},
    {0xD4, {34, 4, 5, 32, 2, 5, 20, 33, 4, 5, 32, 2, 5}, 0x2518},
    {0xD5, {34, 4, 5, 8, 20, 33, 4, 5, 8}, 0x2510},
    {0xD6, {34, 2, 8, 32, 4, 5, 20, 33, 2, 8, 32, 4, 5}, 0x2524},
};

const LineProgram* programOf(int low) {
  for (const LineProgram& p : kPrograms)
    if (p.code == low) return &p;
  return nullptr;
}

// APL glyphs by a cell's low byte (0: none). The APL face has no circled letters for
// the underscored alphabet, nor the tilde operator, the divides bar or the "because"
// dots: those draw as the letters, "~", "|" and the vertical ellipsis it has.
struct AplTable {
  uint16_t u[256] = {};
  constexpr AplTable() {
    u[0x40] = 0x0020;
    for (int i = 0; i < 9; ++i) u[0x41 + i] = static_cast<uint16_t>('A' + i);
    for (int i = 0; i < 9; ++i) u[0x51 + i] = static_cast<uint16_t>('J' + i);
    for (int i = 0; i < 8; ++i) u[0x62 + i] = static_cast<uint16_t>('S' + i);
    const uint16_t pairs[][2] = {
        {0x70, 0x22C4}, {0x71, 0x2227}, {0x72, 0x00A8}, {0x73, 0x233C}, {0x74, 0x2378}, {0x75, 0x2377},
        {0x76, 0x22A2}, {0x77, 0x22A3}, {0x78, 0x2228}, {0x80, 0x007E}, {0x8A, 0x2191}, {0x8B, 0x2193},
        {0x8C, 0x2264}, {0x8D, 0x2308}, {0x8E, 0x230A}, {0x8F, 0x2192}, {0x9A, 0x2283}, {0x9B, 0x2282},
        {0x9C, 0x00A4}, {0x9D, 0x25CB}, {0x9E, 0x00B1}, {0x9F, 0x2190}, {0xA1, 0x00B0}, {0xAA, 0x2229},
        {0xAB, 0x222A}, {0xAC, 0x22A5}, {0xAD, 0x005B}, {0xAE, 0x2265}, {0xAF, 0x2218}, {0xB0, 0x237A},
        {0xB1, 0x220A}, {0xB2, 0x2373}, {0xB3, 0x2374}, {0xB4, 0x2375}, {0xB6, 0x00D7}, {0xB7, 0x005C},
        {0xB8, 0x00F7}, {0xBA, 0x2207}, {0xBB, 0x2206}, {0xBC, 0x22A4}, {0xBD, 0x005D}, {0xBE, 0x2260},
        {0xBF, 0x007C}, {0xC0, 0x007B}, {0xC1, 0x0028}, {0xC2, 0x002B}, {0xC8, 0x00A7}, {0xCA, 0x2372},
        {0xCB, 0x2371}, {0xCC, 0x2337}, {0xCD, 0x233D}, {0xCE, 0x2342}, {0xCF, 0x2349}, {0xD0, 0x007D},
        {0xD1, 0x0029}, {0xD2, 0x002D}, {0xD8, 0x00B6}, {0xDA, 0x2336}, {0xDB, 0x0021}, {0xDC, 0x2352},
        {0xDD, 0x234B}, {0xDE, 0x235E}, {0xDF, 0x235D}, {0xE0, 0x2261}, {0xEA, 0x233F}, {0xEB, 0x2340},
        {0xEC, 0x22EE}, {0xED, 0x2296}, {0xEE, 0x2339}, {0xEF, 0x2355}, {0xFB, 0x236B}, {0xFC, 0x2359},
        {0xFE, 0x234E}};
    for (const auto& p : pairs) u[p[0]] = p[1];
  }
};
constexpr AplTable kApl;

// How one cell is drawn.
enum class Glyph { Text, Marked, LineDraw, Apl, Nothing, Wide };
struct CellGlyph {
  Glyph kind;
  uint16_t unit;
  int program;  // low byte of a line-drawing cell
};

// Double-byte state of a row up to a column: 0 normal, 1 after shift-out (first byte
// next), 2 after a first byte.
int dbcsState(const IbmScreen* r, int row, int column) {
  int s = 0;
  for (int c = 0; c < column; ++c) {
    uint16_t code = r->cells[cellIndex(row, c)];
    if (s == 0) {
      if (code == 0x0E) s = 1;
    } else if (code == 0x0F) {
      s = 0;
    } else {
      s = s == 1 ? 2 : 1;
    }
  }
  return s;
}

// The glyph of a cell of code and attribute a, s the double-byte state before it.
[[gnu::always_inline]] inline CellGlyph glyphOf(const IbmScreen* r, uint16_t code, uint8_t a, int& s) {
  if (s != 0) {
    if (code == 0x0F) {
      s = 0;
      return {Glyph::Text, r->shiftInGlyph ? r->shiftInGlyph : uint16_t{' '}, 0};
    }
    if (s == 1) {
      s = 2;
      return {Glyph::Nothing, 0, 0};
    }
    s = 1;
    return {Glyph::Wide, code, 0};
  }
  if (code == 0x1E) return {Glyph::Marked, ';', 0};
  if (code == 0x1C) return {Glyph::Marked, '*', 0};
  if (code == 0x0E) {
    s = 1;
    return {Glyph::Text, r->shiftOutGlyph ? r->shiftOutGlyph : uint16_t{' '}, 0};
  }
  if (a & kFwsApl) {
    int low = code & 0xFF;
    if (const LineProgram* p = programOf(low)) return {Glyph::LineDraw, p->unicode, low};
    if (kApl.u[low]) return {Glyph::Apl, kApl.u[low], 0};
    return {Glyph::Text, static_cast<uint16_t>(low), 0};
  }
  if (code == '|') return {Glyph::LineDraw, 0x2502, 0x85};
  return {Glyph::Text, code, 0};
}

// A printable character one cell wide (the common case answered without the tables).
bool singleWidth(uint16_t u) { return (u >= 0x20 && u < 0x7F) || (u >= 0xA0 && mk_wcwidth(u) == 1); }

}  // namespace

uint16_t fws_graphicchar(uint8_t code) {
  if (const LineProgram* p = programOf(code)) return p->unicode;
  return kApl.u[code] ? kApl.u[code] : code;
}

uint16_t fws_shown(IbmScreen* r, int row, int column) {
  if (!inBuffer(r, row, column) || column > r->maxCol) return ' ';
  int s = dbcsState(r, row, column);
  CellGlyph g = glyphOf(r, r->cells[cellIndex(row, column)], r->attrs[cellIndex(row, column)], s);
  if (g.kind == Glyph::Nothing) return 0;
  if (g.kind == Glyph::Wide && g.unit < 256) return g.unit;
  return g.unit ? g.unit : ' ';
}

// Coordinates.

int cp_to_x(const IbmScreen* r, int column) { return r->originX + r->cellWidth * (column - r->viewLeft); }
int cp_to_y(const IbmScreen* r, int row) {
  return r->originY + (r->viewTop - row) * r->cellHeight + r->topInset - r->yOffset;
}
int fws_cp_to_x_np(IbmScreen* r, int column) {
  return column < r->viewLeft || column > r->viewRight ? kFwsOutside : cp_to_x(r, column);
}
int fws_cp_to_y_np(IbmScreen* r, int row) {
  return row < r->viewBottom || row > r->viewTop ? kFwsOutside : cp_to_y(r, row);
}
int fws_x_to_cp(IbmScreen* r, int x) {
  if (r->cellWidth <= 0) return kFwsOutside;
  unsigned offset = static_cast<unsigned>(static_cast<long long>(x) - r->originX) / static_cast<unsigned>(r->cellWidth);
  long long c = r->viewLeft + static_cast<long long>(offset);
  if (c < r->viewLeft) return -kFwsOutside;
  if (c > r->viewRight) return kFwsOutside;
  return static_cast<int>(c);
}
int fws_y_to_cp(IbmScreen* r, int y) {
  if (r->cellHeight <= 0) return kFwsOutside;
  unsigned offset = static_cast<unsigned>(static_cast<long long>(y) + r->yOffset - r->topInset - r->originY) /
                    static_cast<unsigned>(r->cellHeight);
  long long row = r->viewTop - static_cast<long long>(offset);
  if (row > r->viewTop) return kFwsOutside;
  if (row < r->viewBottom) return -kFwsOutside;
  return static_cast<int>(row);
}

pgltagRECT GetTextRect(IbmScreen* r) {
  pgltagRECT t;
  t.top = r->originY + r->topInset - r->yOffset;
  t.left = r->originX;
  t.bottom = t.top + r->cellHeight * (r->visibleRows + 1);
  t.right = t.left + r->cellWidth * (r->visibleCols + 1);
  return t;
}

pgltagRECT fws_statusrect(IbmScreen* r) {
  pgltagRECT full{}, ex{};
  PGL_GetClientRect(r->hwnd, &full);
  GetClientRectEx(r, r->hwnd, &ex);
  return {ex.bottom, full.left, full.bottom, full.right};
}

// Line drawing: programs on a 3 x 3 grid of the cell. The right and bottom points are
// the cell's last pixel column and row, so no line leaves the cell. Every program draws
// across and down the grid only, so each line is a one-pixel-wide rectangle filled in
// the text colour (both ends included, the pixels a one-pixel pen draws).
static void lineDrawCharacter(IbmScreen* r, int x, int y, int w, int h, int code) {
  const LineProgram* p = programOf(code);
  HDC dc = r->dc;
  pgltagRECT cell{y, x, y + h, x + w};
  if (!p) {
    PGL_FastFillRect(dc, &cell, r->dcTextColor);
    return;
  }
  PGL_FastFillRect(dc, &cell, r->dcBackColor);
  auto line = [&](int x1, int y1, int x2, int y2) {
    if (x1 == x2 || y1 == y2) {
      pgltagRECT band{std::min(y1, y2), std::min(x1, x2), std::max(y1, y2) + 1, std::max(x1, x2) + 1};
      PGL_FastFillRect(dc, &band, r->dcTextColor);
      return;
    }
    HGDIOBJ pen = PGL_CreatePen(0, 0, r->dcTextColor);
    HGDIOBJ previous = PGL_SelectObject(dc, pen);
    PGL_MoveToEx(dc, x1, y1, nullptr);
    PGL_LineTo(dc, x2, y2);
    PGL_SelectObject(dc, previous);
    fwsDeleteObject(r->hwnd, pen);
  };
  int cx = x + w / 2, cy = y + h / 2;
  int left = x, right = x + w - 1, top = y, bottom = y + h - 1;
  bool down = false;
  int penX = 0, penY = 0;
  for (uint8_t op : p->ops) {
    if (op == 0) break;
    if (op >= 1 && op <= 9) {
      int px = (op - 1) % 3 == 0 ? left : (op - 1) % 3 == 1 ? cx : right;
      int py = (op - 1) / 3 == 0 ? top : (op - 1) / 3 == 1 ? cy : bottom;
      if (down) line(penX, penY, px, py);
      penX = px, penY = py;
      down = true;
      continue;
    }
    switch (op) {
      case 17: --cy; break;
      case 18: ++cy; break;
      case 19: --cx; break;
      case 20: ++cx; break;
      case 21: --cx, --cy; break;
      case 22: ++cx, --cy; break;
      case 23: --cx, ++cy; break;
      case 24: ++cx, ++cy; break;
      case 25: ++left; break;
      case 26: --right; break;
      case 27: ++top; break;
      case 28: --bottom; break;
      case 32:
      case 33:
      case 34: down = false; break;  // the pen lifts (33 and 34 chose between two pens of one colour)
      default: break;
    }
  }
}

static HGDIOBJ asianFont(IbmScreen* r) {
  if (!r->asianFontHandle) {
    pgltagLOGFONT lf = r->asianFont;
    if (!lf.lfFaceName[0]) snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "DroidSansFallback");
    lf.lfHeight = r->cellHeight;
    lf.lfWidth = 0;
    r->asianFontHandle = PGL_CreateFontIndirectIn(r->hwnd, &lf);
  }
  return r->asianFontHandle;
}

// Draws units in one font from pixel x, each in its own cell, clipped to clip.
static void drawUnits(IbmScreen* r, HGDIOBJ font, int x, int y, const pgltagRECT& clip, const uint16_t* units, int n) {
  if (n <= 0 || !font) return;
  HGDIOBJ previous = PGL_SelectObject(r->dc, font);
  PGL_SetBkColor(r->dc, r->dcBackColor);
  PGL_SetTextColor(r->dc, r->dcTextColor);
  PGL_ExtTextOutW(r->dc, x, y, PGL_ETO_CLIPPED, &clip, units, n);
  if (previous) PGL_SelectObject(r->dc, previous);
}

void lineout(IbmScreen* r, int row, int column, int length, int hideCaret) {
  if (!r->paintValid || !drawingOn(r) || length <= 0 || !r->hwnd) return;
  if (row < r->viewBottom || row > r->viewTop || row >= r->bufferRows || row < 0) return;
  if (column > r->viewRight || length > r->maxCol + 1) {
    if (length > r->maxCol + 1) PGL_MessageBeepIn(r->hwnd);
    return;
  }
  int first = std::max(column, r->viewLeft);
  int last = std::min(column + length - 1, r->viewRight);
  if (last < first || !r->baseRun.font) return;
  // A double-byte character is painted whole.
  int s = dbcsState(r, row, first);
  if (s == 2 && first > 0) {
    --first;
    s = dbcsState(r, row, first);
  }
  if (last < r->maxCol && last < r->viewRight && dbcsState(r, row, last + 1) == 2) ++last;
  (void)hideCaret;
  bool caretWasDrawn = r->caretDrawn;
  caret_hide(r);
  FwsContext hold(r);
  // The colour run of each cell, from one walk over the row's runs.
  const FwsRun* colourOf[kFwsStride] = {};
  for (const FwsRun& run : r->runLines[static_cast<size_t>(row)])
    if (run.flags & kFwsRunColour)
      for (int c = std::max(run.column, 0); c < std::min(run.column + run.colorLength, kFwsStride); ++c)
        if (!colourOf[c]) colourOf[c] = &run;
  const FwsRun* fontRun = get_posattr(r, row, first);
  const uint16_t* rowCells = &r->cells[cellIndex(row, 0)];
  const uint8_t* rowAttrs = &r->attrs[cellIndex(row, 0)];
  int ch = r->cellHeight, cw = r->cellWidth;
  int y = cp_to_y(r, row);
  uint16_t units[kFwsStride];
  for (int c = first; c <= last;) {
    // One piece: equal attribute, colour run and font run.
    uint8_t a = rowAttrs[c] & 0x7F;
    const FwsRun* colour = colourOf[c];
    int end = c;
    while (end + 1 <= last) {
      int next = end + 1;
      if ((rowAttrs[next] & 0x7F) != a || colourOf[next] != colour) break;
      if (rowAttrs[next] & kFwsRunStart) {
        const FwsRun* at = get_posattr(r, row, next);
        if (at && at->font != fontRun->font) break;
      }
      ++end;
    }
    selectattr(r, row, a, fontRun, colour);
    int x0 = cp_to_x(r, c);
    int textY = y + ((a & kFwsBold) ? 0 : r->gapHeight);
    pgltagRECT piece{y, x0, y + ch, x0 + cw * (end - c + 1)};
    HGDIOBJ plain = r->currentFont;
    // Text output fills its cells' background itself when the font's cell is the
    // screen's (and the text is not offset); other cells are filled here.
    bool textFills = plain && plain->cellwidth == cw && plain->cellheight == ch && textY == y;
    // Plain text in runs; every other glyph on its own.
    int runStart = -1, n = 0;
    auto flush = [&]() {
      if (n > 0) {
        pgltagRECT clip{y, cp_to_x(r, runStart), y + ch, cp_to_x(r, runStart) + cw * n};
        if (!textFills) PGL_FastFillRect(r->dc, &clip, r->dcBackColor);
        drawUnits(r, plain, clip.left, textY, clip, units, n);
      }
      n = 0;
      runStart = -1;
    };
    for (int cc = c; cc <= end; ++cc) {
      CellGlyph g = glyphOf(r, rowCells[cc], rowAttrs[cc], s);
      if (g.kind == Glyph::Text && singleWidth(g.unit)) {
        if (runStart < 0) runStart = cc;
        units[n++] = g.unit;
        continue;
      }
      flush();
      int x = cp_to_x(r, cc);
      pgltagRECT cell{y, x, y + ch, x + cw};
      if (g.kind != Glyph::LineDraw) PGL_FastFillRect(r->dc, &cell, r->dcBackColor);
      switch (g.kind) {
        case Glyph::Text:
          if (g.unit >= 0x20 && mk_wcwidth(g.unit) >= 0) drawUnits(r, plain, x, textY, cell, &g.unit, 1);
          break;
        case Glyph::Marked: {
          drawUnits(r, plain, x, textY, cell, &g.unit, 1);
          pgltagRECT mark{y, x, y + 1, x + cw};  // the line over the cell
          PGL_FastFillRect(r->dc, &mark, r->dcTextColor);
          break;
        }
        case Glyph::LineDraw: lineDrawCharacter(r, x, y, cw, ch, g.program); break;
        case Glyph::Apl: drawUnits(r, GetAPLFont(r), x, y, cell, &g.unit, 1); break;
        case Glyph::Wide: {
          // Completes the pair begun in the cell before.
          pgltagRECT pair{y, x - cw, y + ch, x + cw};
          if (g.unit > 255) {
            drawUnits(r, asianFont(r), x - cw, y, pair, &g.unit, 1);
          } else if (g.unit >= 0x20) {
            drawUnits(r, plain, x - cw, textY, pair, &g.unit, 1);
          }
          break;
        }
        case Glyph::Nothing: break;
      }
    }
    flush();
    if (a & kFwsUnderline) {
      // The bottom pixel row in the text colour: the line the text pen would draw.
      pgltagRECT line{y + ch - 1, piece.left, y + ch, piece.right};
      PGL_FastFillRect(r->dc, &line, r->dcTextColor);
    }
    // The next piece's font run.
    c = end + 1;
    if (c <= last && (rowAttrs[c] & kFwsRunStart)) fontRun = get_posattr(r, row, c);
  }
  // Highlights over the painted cells come back.
  pgltagRECT painted{y, cp_to_x(r, first), y + ch, cp_to_x(r, last + 1)};
  paintHil(r, painted);
  if (caretWasDrawn) caret_show(r);
}

void stdiopaint(IbmScreen* r, const pgltagRECT* rect) {
  if (!r || !r->hwnd || !r->baseRun.font) return;
  caret_hide(r);
  pgltagPAINTSTRUCT ps;
  PGL_BeginPaint(r->hwnd, &ps);
  pgltagRECT R = rect ? *rect : ps.rcPaint;
  if (!rect && r->statusUsesRgbMap) {
    uint32_t back = r->bgColors[0] < 19 ? r->rgbMap[r->bgColors[0]] : 0;
    PGL_FastFillRect(r->hwnd, &R, back);
  }
  if (R.bottom > R.top && R.right > R.left && drawingOn(r)) {
    FwsContext hold(r);
    setup_attr(r);
    pgltagRECT text = GetTextRect(r);
    // The workspace outside the cells.
    pgltagRECT client{};
    GetClientRectEx(r, r->hwnd, &client);
    if (R.right > text.right) {
      pgltagRECT ws{std::max(R.top, client.top), std::max(R.left, text.right), std::min(R.bottom, client.bottom), R.right};
      if (ws.bottom > ws.top && ws.right > ws.left) PGL_FastFillRect(r->dc, &ws, r->workspaceColor);
    }
    if (R.bottom > text.bottom && text.bottom < client.bottom) {
      pgltagRECT ws{std::max(R.top, text.bottom), R.left, std::min(R.bottom, client.bottom), std::min(R.right, text.right)};
      if (ws.bottom > ws.top && ws.right > ws.left) PGL_FastFillRect(r->dc, &ws, r->workspaceColor);
    }
    int top = fws_y_to_cp(r, std::max(R.top, text.top));
    int bottom = fws_y_to_cp(r, std::min(R.bottom, text.bottom) - 1);
    int left = fws_x_to_cp(r, std::max(R.left, text.left));
    int right = fws_x_to_cp(r, std::min(R.right, text.right) - 1);
    top = clampCell(top, r->viewBottom, r->viewTop);
    bottom = clampCell(bottom, r->viewBottom, r->viewTop);
    left = clampCell(left, r->viewLeft, r->viewRight);
    right = clampCell(right, r->viewLeft, r->viewRight);
    r->paintValid = 1;
    // The count includes the last column, so the screen's last position is painted too.
    if (R.top < text.bottom && R.left < text.right)
      for (int row = top; row >= bottom; --row) lineout(r, row, left, right - left + 1, 0);
  }
  paintStatus(r);
  PGL_EndPaint(r->hwnd, &ps);
  caret_show(r);
}

void fws_paintwindow(IbmScreen* r) {
  if (!r || !r->hwnd) return;
  pgltagRECT all;
  PGL_GetClientRect(r->hwnd, &all);
  stdiopaint(r, &all);
}

void invalidateCells(IbmScreen* r) {
  pgltagRECT area;
  GetClientRectEx(r, r->hwnd, &area);
  area.top += r->topInset;
  area.right -= r->rightInset;
  PGL_InvalidateRect(r->hwnd, &area, 0);
}

// The layer sends no paint messages: the record repaints what it invalidated at once.
void paintNow(IbmScreen* r) {
  if (!drawingOn(r) || !r->hwnd) return;
  pgltagRECT area;
  PGL_GetClientRect(r->hwnd, &area);
  PGL_InvalidateRect(r->hwnd, &area, 0);
  stdiopaint(r, &area);
}

void update_screen_now(IbmScreen* r) {
  if (!drawingOn(r)) return;
  r->paintValid = 0;
  invalidateCells(r);
  paintNow(r);
}

int fws_setredraw(IbmScreen* r, int on) {
  int previous = r->state & 0x02;
  if (on) {
    r->state |= 0x02;
    if (!previous) {
      paintNow(r);
      fws_showcaret(r, r->caretWanted);
    }
  } else {
    caret_hide(r);
    r->state &= static_cast<uint8_t>(~0x02);
  }
  return previous;
}

// Caret.

void caret_show(IbmScreen* r) {
  if (!r->caretEnabled || r->caretDrawn || !r->hwnd || !drawingOn(r) || r->cellHeight <= 0) return;
  int x = fws_cp_to_x_np(r, r->caretCol), y = fws_cp_to_y_np(r, r->caretRow);
  if (x == kFwsOutside || y == kFwsOutside) return;
  r->caretLeft = x;
  r->caretRight = x + r->cellWidth;
  r->caretStartY = y + r->cellHeight;
  r->caretEndY = r->blockCaret ? y : y + r->cellHeight - r->cellHeight / 4;
  PGL_PatBlt(r->hwnd, r->caretLeft, r->caretStartY, r->caretRight - r->caretLeft, r->caretEndY - r->caretStartY, 0);
  r->caretDrawn = 1;
}

void caret_hide(IbmScreen* r) {
  if (!r->caretDrawn) return;
  PGL_PatBlt(r->hwnd, r->caretLeft, r->caretStartY, r->caretRight - r->caretLeft, r->caretEndY - r->caretStartY, 0);
  r->caretDrawn = 0;
}

static void caret_visible(IbmScreen* r, int on) {
  r->caretEnabled = static_cast<uint8_t>(on ? 1 : 0);
  if (on)
    caret_show(r);
  else
    caret_hide(r);
}

void caret_blink(IbmScreen* r, void*) {
  if (!r) return;
  if (!r->caretDrawn || r->steadyCaret)
    caret_show(r);
  else
    caret_hide(r);
}

int fws_showcaret(IbmScreen* r, int on) {
  int previous = r->caretEnabled;
  r->caretWanted = static_cast<uint8_t>(on ? 1 : 0);
  caret_visible(r, on);
  return previous;
}

// The view that shows the caret, moved in steps of 8 columns (4 on narrow views).
static void dispcalc(IbmScreen* r, int& top, int& left, int& bottom, int& right) {
  int V = r->visibleCols, W = r->visibleRows, step = V < 11 ? 4 : 8;
  top = r->viewTop, left = r->viewLeft, bottom = r->viewBottom, right = r->viewRight;
  if (r->caretCol < left) {
    left = std::max(0, r->caretCol - step);
    right = left + V;
  } else if (r->caretCol > right) {
    right = std::clamp(r->caretCol + step, V, std::max(V, r->maxCol));
    left = right - V;
  }
  if (r->caretRow < bottom) {
    bottom = r->caretRow;
    top = bottom + W;
  } else if (r->caretRow > top) {
    top = r->caretRow;
    bottom = top - W;
  }
  if (top > r->topBufferRow || right > r->maxCol || bottom < 0 || left < 0) {
    for (int i = 0; i < 4; ++i) PGL_MessageBeepIn(r->hwnd);
    top = 1, left = 0, bottom = 0, right = 1;
    r->caretCol = r->caretRow = 0;
  }
}

void caretset(IbmScreen* r, int column, int row, int keepVisible) {
  caret_hide(r);
  r->caretCol = std::clamp(column, 0, r->maxCol);
  r->caretRow = std::clamp(row, 0, r->maxRow);
  if (r->scrollBarMode < 1 && keepVisible) {
    int top, left, bottom, right;
    dispcalc(r, top, left, bottom, right);
    if (top != r->viewTop || left != r->viewLeft || bottom != r->viewBottom || right != r->viewRight) {
      r->hScrollPos = left;
      r->vScrollPos = r->vScrollMax - bottom;
      r->viewTop = top, r->viewLeft = left, r->viewBottom = bottom, r->viewRight = right;
      if (drawingOn(r)) paintNow(r);
    }
  }
  r->viewMoved = keepVisible ? 0 : 1;
  caret_show(r);
}

void fws_caretpos(IbmScreen* r, int column, int row, int keepVisible) {
  FwsContext hold(r);
  caretset(r, column == -1 ? r->caretCol : column, row == -1 ? r->caretRow : row, keepVisible);
  r->caretMoved = 1;
  updateStatus(r);
}

void fws_blockcaret(IbmScreen* r, int block, int steady) {
  if (r->blockCaret == (block ? 1 : 0) && r->steadyCaret == (steady ? 1 : 0)) return;
  caret_hide(r);
  r->blockCaret = static_cast<uint8_t>(block ? 1 : 0);
  r->steadyCaret = static_cast<uint8_t>(steady ? 1 : 0);
  caret_show(r);
}

int fws_cbaselock(IbmScreen* r, int) { return r->scrollBarMode; }
int fws_getx(IbmScreen* r) { return r->caretCol; }
int fws_gety(IbmScreen* r) { return r->caretRow; }
void fws_do_focus(IbmScreen* r) {
  r->hasFocus = 1;
  caret_visible(r, 1);
}
void fws_undo_focus(IbmScreen* r) {
  r->hasFocus = 0;
  caret_visible(r, 0);
}

// Status line.

void clearStatus(IbmScreen* r) {
  if (!r->hwnd || r->cellHeight <= 0) return;
  pgltagRECT strip = fws_statusrect(r);
  if (strip.bottom > strip.top) PGL_FastFillRect(r->hwnd, &strip, r->bgColors[0]);
  r->statusShown.clear();
}

namespace {

struct StatusLook {
  pgltagRECT strip;
  uint32_t back, text;
  char counter[16];
  char line[64];
  bool hasLine;
  std::string key() const {
    char buf[200];
    snprintf(buf, sizeof buf, "%d,%d,%d,%d|%x|%x|%s|%s", strip.top, strip.left, strip.bottom, strip.right, back, text,
             counter, hasLine ? line : "");
    return buf;
  }
};

StatusLook statusLook(IbmScreen* r) {
  StatusLook s{};
  if (r->statusUsesRgbMap) {
    // Colour roles are indexes into the map; anything outside it counts as none.
    s.back = r->bgColors[0] < 19 ? r->rgbMap[r->bgColors[0]] : 0x000000;
    s.text = r->fgColors[0] < 19 ? r->rgbMap[r->fgColors[0]] : 0x00FF00;
  } else {
    s.back = r->bgColors[4];
    s.text = r->fgColors[2];
  }
  s.strip = fws_statusrect(r);
  snprintf(s.counter, sizeof s.counter, "%03d/%03d", std::clamp(r->rows - r->caretRow, 0, 999),
           std::clamp(r->caretCol + 1, 0, 999));
  s.hasLine = r->statusText[0] || r->statusText2;
  if (s.hasLine) {
    char status[sizeof r->statusText + 1] = {};
    memcpy(status, r->statusText, sizeof r->statusText);
    const char* second = r->statusText2 && *r->statusText2 ? r->statusText2 : " ";
    snprintf(s.line, sizeof s.line, "%-35.35s %-20.20s", status[0] ? status : " ", second);
  }
  return s;
}

}  // namespace

void paintStatus(IbmScreen* r) {
  if (!r->hwnd || r->cellHeight <= 0 || r->cellWidth <= 0 || !drawingOn(r) || !r->baseRun.font) return;
  FwsContext hold(r);
  StatusLook look = statusLook(r);
  const pgltagRECT& strip = look.strip;
  if (strip.bottom <= strip.top) return;
  bool caretWasDrawn = r->caretDrawn;
  caret_hide(r);
  PGL_FastFillRect(r->dc, &strip, look.back);
  HGDIOBJ pen = PGL_CreatePen(0, 1, look.text);
  HGDIOBJ previousPen = PGL_SelectObject(r->dc, pen);
  int lineY = strip.top + r->cellHeight / 2;
  PGL_MoveToEx(r->dc, strip.left, lineY, nullptr);
  PGL_LineTo(r->dc, strip.right - 1, lineY);
  if (previousPen) PGL_SelectObject(r->dc, previousPen);
  fwsDeleteObject(r->hwnd, pen);
  HGDIOBJ font = r->systemFont ? r->systemFont : r->baseRun.font->variants[0].font;
  HGDIOBJ previousFont = PGL_SelectObject(r->dc, font);
  uint32_t oldText = PGL_SetTextColor(r->dc, look.text), oldBack = PGL_SetBkColor(r->dc, look.back);
  int y = strip.bottom - r->cellHeight - 1;
  PGL_ExtTextOutA(r->dc, strip.right - 9 * r->cellWidth, y, PGL_ETO_CLIPPED, &strip, look.counter, 7);
  if (look.hasLine)
    PGL_ExtTextOutA(r->dc, strip.left + 8 * r->cellWidth, y, PGL_ETO_CLIPPED, &strip, look.line,
                    static_cast<int>(strlen(look.line)));
  PGL_SetTextColor(r->dc, oldText);
  PGL_SetBkColor(r->dc, oldBack);
  if (previousFont) PGL_SelectObject(r->dc, previousFont);
  r->statusShown = look.key();
  if (caretWasDrawn) caret_show(r);
}

void updateStatus(IbmScreen* r) {
  if (!r->hwnd || r->cellHeight <= 0 || r->cellWidth <= 0 || !drawingOn(r)) return;
  if (r->statusShown.empty() || statusLook(r).key() != r->statusShown) paintStatus(r);
}

// Scrolling.

void scrollcheck(IbmScreen* r) {
  int top = r->scrollRegion[0], bottom = r->scrollRegion[2];
  if (r->caretRow != bottom) return;
  auto moveRow = [&](int from, int to) {
    std::copy_n(r->cells.begin() + static_cast<long>(cellIndex(from, 0)), kFwsStride,
                r->cells.begin() + static_cast<long>(cellIndex(to, 0)));
    std::copy_n(r->attrs.begin() + static_cast<long>(cellIndex(from, 0)), kFwsStride,
                r->attrs.begin() + static_cast<long>(cellIndex(to, 0)));
    r->runLines[static_cast<size_t>(to)] = std::move(r->runLines[static_cast<size_t>(from)]);
    r->runLines[static_cast<size_t>(from)].clear();
  };
  int highest = r->scrollbackLines > 0 && top == r->maxRow && bottom == 0 ? r->topBufferRow : top;
  for (int row = highest; row > bottom; --row) moveRow(row - 1, row);
  // The new bottom row of the region.
  std::fill_n(r->cells.begin() + static_cast<long>(cellIndex(bottom, 0)), kFwsStride, uint16_t{' '});
  std::fill_n(r->attrs.begin() + static_cast<long>(cellIndex(bottom, 0)), kFwsStride, r->clearAttr);
  r->runLines[static_cast<size_t>(bottom)].clear();
  attachBaseRun(r, bottom);
  if (!(r->attrs[cellIndex(r->topBufferRow, 0)] & kFwsRunStart)) attachBaseRun(r, r->topBufferRow);
  if (drawingOn(r) && r->paintValid) scrollwindow(r, 1);
}

void scrollwindow(IbmScreen* r, int n) {
  if (n > 0 && r->caretRow == r->scrollRegion[2] && drawingOn(r)) {
    // Window scrolling moves no pixels here: the region's rows are painted again.
    if (r->viewBottom > 0) {
      paintNow(r);
    } else {
      for (int row = std::min(r->scrollRegion[0], r->viewTop); row >= std::max(r->scrollRegion[2], r->viewBottom); --row)
        lineout(r, row, r->viewLeft, r->viewRight - r->viewLeft + 1, 1);
    }
  }
  if (r->scrollCallback) r->scrollCallback(r);
}

}  // namespace bv
