// Window operations of the painting pipeline: geometry and borders, the video cursor,
// clears, scrolling by copying pixels, fitting the fonts to the window, the status line
// and the first set-up of the video state.
#include <algorithm>

#include "lib/te/te/screen.h"
#include "lib/te/te/scrollback.h"
#include "lib/te/vid/vid.h"
#include "lib/te/vid/vid_internal.h"
#include "lib/te/vid/vid_record.h"

namespace bv {
namespace {

int windowWidth(te* t) { return static_cast<int>(t->winsize & 0xFFFF); }
int windowHeight(te* t) { return static_cast<int>(t->winsize >> 16); }

// The engine moves its rows' line sizes before it scrolls the window: the video row takes
// the size of the row that is there now.
void followRowSize(te* t) {
  VidLineAttr(t, vidRowAttr(t, t->vrow));
  t->vposdirty = 1;
}

// Rows 'first' to 'last' (inclusive) of the text area, the full client width.
void clearRows(te* t, int first, int last) {
  if (last < first) return;
  pgltagRECT r{first * t->cellh, 0, (last + 1) * t->cellh, t->clientw};
  vidClrRect(t, &r);
}

}  // namespace

void vidAttrColours(te* t, uint32_t attr, uint32_t* fg, uint32_t* bg) {
  uint32_t phys = EmPhysAttr(t, attr);
  uint32_t f = (phys >> 24) & 0xF, b = (phys >> 28) & 0xF;
  if (t->swapfgbg) std::swap(f, b);
  *fg = t->rgbmap[f];
  *bg = t->rgbmap[b];
}

void vidFill(te* t, const pgltagRECT* rect, uint32_t rgb) {
  if (!t->dc) return;
  HGDIOBJ brush = PGL_CreateSolidBrush(rgb);
  PGL_FillRect(vidDC(t), rect, brush);
  PGL_DeleteObject(brush);
}

void vidAdjustRect(te* t, pgltagRECT* r, int extendright, int extendbottom) {
  bool leftzero = r->left == 0, topzero = r->top == 0;
  r->left += t->offleft;
  r->right += t->offleft;
  r->top += t->offtop;
  r->bottom += t->offtop;
  if (extendright) {
    if (leftzero) r->left = 0;
    if (r->right >= t->clientw + t->offleft) r->right = std::max(windowWidth(t), r->right);
  }
  if (extendbottom) {
    if (topzero) r->top = 0;
    if (r->bottom >= t->clienth + t->offtop) r->bottom = std::max(windowHeight(t), r->bottom);
  }
}

int vidAdjustY(te* t, int y) { return y + t->offtop; }

void vidClrRect(te* t, const pgltagRECT* rect) {
  if (!t->dc) return;
  pgltagRECT r = *rect;
  vidAdjustRect(t, &r, 1, 1);
  // The cleared cells are blanks of the attribute in force, so the clear paints the
  // background that drawing them would give, in colour and in monochrome mode alike (the
  // class brush follows the colours of the attribute before the last change).
  uint32_t fg, bg;
  vidAttrColours(t, t->attr, &fg, &bg);
  vidFill(t, &r, bg);
}

void VidPos(te* t, int row, int col) {
  VID_BRIDGE_CALL(t, VidPos, t, row, col);
  if (!t->vidon) return;
  const int lineattr = vidRowAttr(t, row);
  // The pen already stands where the run of text goes on: the run goes on.
  if (row == t->vrow && col == t->vcol && !t->vwrap && !t->vposdirty && !t->runlf && !t->runctl &&
      lineattr == t->curlattr)
    return;
  t->vwrap = 0;
  vidFlush(t);
  t->vrow = row;
  t->vcol = col;
  if (lineattr != t->curlattr) VidLineAttr(t, lineattr);
  t->vposdirty = 1;
}

void VidClear(te* t) {
  VID_BRIDGE_CALL(t, VidClear, t);
  if (!t->vidon) return;
  t->vrow = t->vcol = 0;
  ttflush(t);
  cursoroff(t);
  pgltagRECT r{0, 0, t->clienth, t->clientw};
  vidClrRect(t, &r);
  t->vrow = t->vcol = 0;
  t->vposdirty = 1;
}

void VidClearEx(te* t) {
  VID_BRIDGE_CALL(t, VidClearEx, t);
  if (!t->vidon) return;
  // The background of the last cell decides; the whole window is filled with that very
  // colour, which the full repaint then leaves out for blank cells of it.
  uint32_t cell = 0xFF000000u;
  int row = t->rows - 1, col = t->cols - 1;
  if (row >= 0 && col >= 0 && row < t->bufrows && t->rowptr[row]) cell = t->rowptr[row][col];
  uint32_t fg, bg;
  vidAttrColours(t, cell & ~kCellLowMask, &fg, &bg);
  t->clearbg = bg;
  t->vrow = t->vcol = 0;
  ttflush(t);
  cursoroff(t);
  pgltagRECT r{0, 0, t->clienth, t->clientw};
  vidAdjustRect(t, &r, 1, 1);
  vidFill(t, &r, bg);
  t->vrow = t->vcol = 0;
  t->vposdirty = 1;
}

void VidClearEol(te* t, int row, int col) {
  VID_BRIDGE_CALL(t, VidClearEol, t, row, col);
  if (!t->vidon) return;
  ttflush(t);
  int cw = vidRowCellW(t, vidRowAttr(t, row));
  pgltagRECT r{row * t->cellh, col * cw, row * t->cellh + t->cellh, t->clientw};
  vidClrRect(t, &r);
}

void VidClearEos(te* t, int row, int col) {
  VID_BRIDGE_CALL(t, VidClearEos, t, row, col);
  if (!t->vidon) return;
  VidClearEol(t, row, col);
  if (row + 1 < t->rows + t->statline) {
    pgltagRECT r{(row + 1) * t->cellh, 0, t->clienth, t->clientw};
    vidClrRect(t, &r);
  }
  cgoto(t);
}

void _scroll(te* t, int count, int from, int to) {
  if (!t->vidon || count <= 0) return;
  int h = t->cellh;
  HDC dc = vidDC(t);
  if (to < from) {
    // Rows move down (inserts).
    int span = from - to + 1;
    if (count < span) {
      pgltagRECT r{to * h, 0, (from + 1) * h, t->clientw};
      vidAdjustRect(t, &r, 1, 0);
      if (dc) PGL_ScrollDC(dc, 0, count * h, &r);
      clearRows(t, to, to + count - 1);
    } else {
      clearRows(t, to, from);
    }
    return;
  }
  // Rows move up (deletes and line feeds).
  int span = to - from + 1;
  if (count < span) {
    pgltagRECT r{from * h, 0, (to + 1) * h, t->clientw};
    vidAdjustRect(t, &r, 1, 0);
    if (dc) PGL_ScrollDC(dc, 0, -count * h, &r);
    if ((to + 1) * h > t->clienth) {
      pgltagRECT band{t->clienth - count * h, 0, t->clienth, t->clientw};
      vidClrRect(t, &band);
      PGL_InvalidateRect(vidWnd(t), nullptr, 0);
    } else {
      clearRows(t, to - count + 1, to);
    }
  } else {
    clearRows(t, from, to);
  }
}

void VidInsLine(te* t, int row) {
  VID_BRIDGE_CALL(t, VidInsLine, t, row);
  if (!t->vidon) return;
  ttflush(t);
  cursoroff(t);
  _scroll(t, 1, t->rows - 1, row);
  followRowSize(t);
}

void VidDelLine(te* t, int row) {
  VID_BRIDGE_CALL(t, VidDelLine, t, row);
  if (!t->vidon) return;
  ttflush(t);
  cursoroff(t);
  _scroll(t, 1, row, t->rows - 1);
  followRowSize(t);
}

void VidScrollRegion(te* t, int first, int last) {
  VID_BRIDGE_CALL(t, VidScrollRegion, t, first, last);
  VidScrollComplexRegion(t, first, last, 0, t->cols - 1);
}

void VidScrollComplexRegion(te* t, int first, int last, int left, int right) {
  VID_BRIDGE_CALL(t, VidScrollComplexRegion, t, first, last, left, right);
  if (!t->vidon) return;
  ttflush(t);
  cursoroff(t);
  if (first == last) {
    VidClearEol(t, first, 0);
    return;
  }
  int w = t->basecellw, h = t->cellh;
  int x0 = left * w;
  // A block that reaches the last column takes the rest of the client width with it.
  int x1 = right >= t->cols - 1 ? t->clientw : (right + 1) * w;
  HDC dc = vidDC(t);
  int top = std::min(first, last), bottom = std::max(first, last);
  pgltagRECT block{top * h, x0, (bottom + 1) * h, x1};
  vidAdjustRect(t, &block, 0, 0);
  if (dc) PGL_ScrollDC(dc, 0, first < last ? -h : h, &block);
  pgltagRECT band{last * h, x0, last * h + h, x1};
  vidClrRect(t, &band);
  if (t->textheight != (t->bufrows - t->statline) * h) PGL_InvalidateRect(vidWnd(t), nullptr, 0);
  followRowSize(t);
}

void vidsetlog(te* t, int rows, int cols, int statline) {
  VID_BRIDGE_CALL(t, vidsetlog, t, rows, cols, statline);
  t->statline = statline;
  t->bufrows = std::clamp(rows, 1, kTeMaxRows);
  t->bufcols = std::clamp(cols, 1, kTeMaxCols);
  WMSize(t, windowHeight(t), windowWidth(t));
}

int WMSize(te* t, int height, int width) {
  VID_BRIDGE_CALL(t, WMSize, t, height, width);
  if (!t || !t->hwnd) return 0;
  int rows = std::max(t->bufrows, 1);  // the text rows and the status line
  int cols = std::max(t->bufcols, 1);
  int clientw = std::max(width - t->offleft - t->offright, 0);
  int clienth = std::max(height - t->offtop - t->offbottom, 0);
  if (t->fontfollows) {
    int w = clientw / cols;
    int h = clienth / rows;
    if (cols > 100) h -= h / 7;
    vidResizeFonts(t, std::max(w, 1), std::max(h, 1));
  }
  int cw = std::max(t->basecellw, 1), ch = std::max(t->cellh, 1);
  VidLineAttr(t, vidRowAttr(t, t->vrow));
  t->hidcols = std::max(0, (cols * cw - clientw + cw - 1) / cw);
  t->hidrows = std::max(0, (rows * ch - clienth + ch - 1) / ch);
  t->clientw = clientw;
  t->clienth = clienth;
  int textrows = rows - t->statline;
  t->textheight = std::min(textrows, std::max(clienth / ch - t->statline, 0)) * ch;
  if (t->maxlf && rows < t->maxlf) t->maxlf = rows / 2;
  return 0;
}

int vidcalc(te* t, uint32_t winsize) {
  VID_BRIDGE_CALL(t, vidcalc, t, winsize);
  if (!winsize) winsize = t->winsize;
  int saved = t->vidon;
  t->vidon = 1;
  int result = WMSize(t, static_cast<int>(winsize >> 16), static_cast<int>(winsize & 0xFFFF));
  t->vidon = saved;
  return result;
}

int vidget_cols(te* t, int* out) {
  VID_BRIDGE_CALL(t, vidget_cols, t, out);
  if (out) *out = kTeMaxCols;
  return kTeMaxCols;
}

int vidstatline(te* t, int request, int col) {
  VID_BRIDGE_CALL(t, vidstatline, t, request, col);
  t->stattype = request;
  auto create = [&] {
    if (t->statline) return;
    int rows = t->rows, cols = t->cols;
    t->statline = 1;
    vsetsize(t, rows + 1, cols, 1);
  };
  switch (request) {
    case 0: {
      create();
      int srow = t->rows;
      if (srow < t->bufrows && t->rowptr[srow])
        for (int c = 0; c < t->bufcols; ++c) t->rowptr[srow][c] = t->attr | kCellBlank;
      VidClearEol(t, srow, 0);
      cgoto(t);
      break;
    }
    case 1:
      create();
      t->statrow = t->row;
      t->statcol = t->col;
      t->row = t->rows;
      t->col = std::clamp(col, 0, t->cols - 1);
      cgoto(t);
      break;
    case 2:
      if (t->row >= t->rows) {
        t->row = std::clamp(t->statrow, 0, t->rows - 1);
        t->col = std::clamp(t->statcol, 0, t->cols - 1);
      }
      cgoto(t);
      break;
    case 3:
      if (t->statline) {
        int rows = t->rows, cols = t->cols;
        if (t->row >= rows) t->row = std::clamp(t->statrow, 0, rows - 1), t->col = std::clamp(t->statcol, 0, cols - 1);
        t->statline = 0;
        vsetsize(t, rows, cols, 1);
      }
      break;
    default:
      break;
  }
  return 0;
}

void VidInit(te* t, void* hwnd) {
  VID_BRIDGE_CALL(t, VidInit, t, hwnd);
  VidInitRecord(t, hwnd);
  t->caretblink = static_cast<int16_t>(PGL_GetCaretBlinkTime());
  auto* window = static_cast<HWND>(hwnd);
  t->dc = window ? PGL_GetDC(window) : nullptr;
  if (window) {
    g_current_te = window;  // the focus window, and the context fonts are made on
    t->pgl = window->wnd;
    if (!t->brush) t->brush = PGL_CreateSolidBrush(t->bgrgb);
    if (!t->pen) {
      t->pen = PGL_CreatePen(0, 1, t->fgrgb);
      vidSelect(t, static_cast<HGDIOBJ>(t->pen));
    }
    int x = 0, y = 0, w = 0, h = 0;
    wingetclientrect(window->wnd, &x, &y, &w, &h);
    if (!t->winsize) t->winsize = static_cast<uint32_t>(h) << 16 | static_cast<uint32_t>(w & 0xFFFF);
    t->clientw = w - t->offleft - t->offright;
    t->clienth = h - t->offtop - t->offbottom;
  }
  VidLineAttr(t, 0);
  t->vidon = 1;
}

void vidRelease(te* t) {
  VID_BRIDGE_CALL(t, vidRelease, t);
  HDC dc = vidDC(t);
  if (dc) {
    // Drop the device context's hold on our objects first; then each goes with its owner.
    for (pglobj_s** held : {&dc->font, &dc->pen, &dc->brush}) {
      pglobj_s* object = *held;
      *held = nullptr;
      if (object) PGL_DeleteObject(object);
    }
  }
  for (int i = 0; i < kVidSlots; ++i) vidDeleteFont(t, i);
  if (t->pen) PGL_DeleteObject(static_cast<HGDIOBJ>(t->pen));
  if (t->brush) PGL_DeleteObject(static_cast<HGDIOBJ>(t->brush));
  t->pen = t->brush = t->curfont = nullptr;
  if (g_current_te == dc && dc) g_current_te = nullptr;
  t->dc = nullptr;
  t->hwnd = nullptr;
  t->vidon = 0;
}

int ClearSelection(te* t) {
  VID_BRIDGE_CALL(t, ClearSelection, t);
  return 0;
}

}  // namespace bv
