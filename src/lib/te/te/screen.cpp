#include "lib/te/te/screen.h"

#include <algorithm>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/te/te/page_layout.h"
#include "lib/te/te/printer.h"
#include "lib/te/te/scrollback.h"
#include "lib/te/vid/vid.h"

namespace bv {
namespace {

bool colorMode(const te* t) { return EmColorMode(t); }
int classOf(uint32_t attr) { return static_cast<int>((attr >> 20) & 0xF); }
// A row of any double size, continued or not.
bool isDoubleWidth(uint8_t lineattr) { return (lineattr & kLineSizeMask) != 0; }

int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
int lastRow(const te* t) { return std::max(0, t->rows - 1); }
int clampRow(const te* t, int row) { return clampInt(row, 0, std::max(0, t->bufrows - 1)); }
int clampCol(const te* t, int col) { return clampInt(col, 0, std::max(0, std::min(t->cols, t->bufcols) - 1)); }
int screenCols(const te* t) { return std::max(1, std::min(t->cols, t->bufcols)); }

// Moves the cursor to (row, col) when it is elsewhere.
void moveTo(te* t, int row, int col) {
  if (t->row == row && t->col == col) return;
  t->row = row;
  t->col = col;
  cgoto(t);
}

void fillCells(tecell* cells, int count, tecell value) {
  int i = 0;
#if defined(__SSE2__)
  // Four cells a store, four stores a turn: every scroll fills a whole row of the buffer.
  const __m128i four = _mm_set1_epi32(static_cast<int>(value));
  for (; i + 16 <= count; i += 16) {
    auto* out = reinterpret_cast<__m128i*>(cells + i);
    _mm_storeu_si128(out, four);
    _mm_storeu_si128(out + 1, four);
    _mm_storeu_si128(out + 2, four);
    _mm_storeu_si128(out + 3, four);
  }
  for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i), four);
#endif
  for (; i < count; ++i) cells[i] = value;
}

// A cell's blank: its attribute, no character.
tecell blankOf(tecell cell) { return (cell & ~kCellLowMask) | kCellBlank; }

bool haveRow(const te* t, int row) { return row >= 0 && row < t->bufrows && t->rowptr[row]; }

// Clears columns from..to-1 of a row as a clear does: selective erase blanks only the
// character of cells that are not erase-protected; otherwise cells get the default
// attribute, except protected cells while protect mode was on.
void clearCells(te* t, int row, int from, int to, bool protectMode) {
  tecell* cells = t->rowptr[row];
  EmMendWide(t, row, cells, from, to);
  tecell blank = t->attr | kCellBlank;
  for (int c = from; c < to; ++c) {
    if (t->selerase) {
      if (!(cells[c] & kCellEraseProtect)) cells[c] = blankOf(cells[c]);
    } else if (!(protectMode && (cells[c] & kCellProtected))) {
      cells[c] = blank;
    }
  }
}

// End column of an insert or delete: the first protected column at or after the cursor
// in protect mode. -1 when the cursor cell itself is protected (the bell rang).
int editEnd(te* t) {
  int end = usableCols(t, t->row);
  if (t->protect) {
    tecell* cells = t->rowptr[t->row];
    for (int c = t->col; c < end; ++c) {
      if (cells[c] & kCellProtected) {
        if (c == t->col) {
          vbell(t);
          return -1;
        }
        end = c;
        break;
      }
    }
  }
  return end;
}

// Puts the new cells of an insert or delete over columns first..end-1 of the cursor row:
// a wide character the edit cut in two goes whole, inside the edit (a half whose other
// half it moved away or off its end) and at both of its edges.
void rewriteEdited(te* t, std::vector<tecell>& image, int first, int end) {
  EmMendWide(t, t->row, t->rowptr[t->row], first, end);
  EmMendWideCells(image.data(), static_cast<int>(image.size()));
  _vreline(t, image.data(), first, end - 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Wide characters

void EmSplitWide(te* t, int row, int first, int end) {
  if (!haveRow(t, row) || first < 0 || end > t->bufcols || first >= end) return;
  tecell* cells = t->rowptr[row];
  auto blankAt = [&](int col) {
    cells[col] = blankOf(cells[col]);
    _vredraw(t, row, col, row + 1, col + 1, 0);
  };
  if (first > 0 && (cells[first] & kCellWideRight) && (cells[first - 1] & kCellWide)) blankAt(first - 1);
  if (end < t->bufcols && (cells[end - 1] & kCellWide) && (cells[end] & kCellWideRight)) blankAt(end);
}

bool EmMendWideCells(tecell* cells, int cols) {
  bool mended = false;
  for (int c = 0; c < cols; ++c) {
    const tecell cell = cells[c];
    if (!(cell & kCellWideBits)) continue;
    bool whole = (cell & kCellWide) ? c + 1 < cols && (cells[c + 1] & kCellWideRight)
                                    : c > 0 && (cells[c - 1] & kCellWide);
    if (!whole) {
      cells[c] = blankOf(cell);
      mended = true;
    }
  }
  return mended;
}

// ---------------------------------------------------------------------------
// Cursor and wrap

void cgoto(te* t) {
  EmCursorPlaced(t);
  VidPos(t, t->row, t->col);
}

void cposBounded(te* t, int row, int col) {
  EmCursorPlaced(t);
  row += t->orgrow;
  col += t->orgcol;
  if (t->orgrow || t->orgcol) {
    row = clampInt(row, t->top, t->bottom);
    col = clampInt(col, t->left, t->right);
  }
  // Whatever the margins say, the cursor stays on the rows shown; a cursor on the status
  // line keeps to it.
  row = onStatusLine(t) ? t->row : clampInt(row, 0, lastRow(t));
  row = clampRow(t, row);
  col = clampCol(t, col);
  if (isDoubleWidth(t->lineattr[row]) && col >= std::max(1, screenCols(t) / 2)) col /= 2;
  t->row = row;
  t->col = col;
  VidPos(t, row, col);
  t->pixx = col * t->cellw;
}

namespace {

// Auto print mode prints the row a line feed leaves (callers ask for te.autoprint).
[[gnu::noinline]] void autoPrintRow(te* t) {
  setprint(t, kPrnPrinting);
  prcurlin(t, t->row);
  setprint(t, kPrnStop);
}

// A line feed's step while margins are in force, from column from, the cursor's column
// kept: on the region's bottom row the region scrolls when from lies between the left and
// right margins (outside them nothing moves); elsewhere the row advances unless it is
// the screen's last, so that below the region nothing scrolls.
[[gnu::always_inline]] inline void regionLineStep(te* t, int from) {
  if (t->row == t->bottom) {
    if (from >= t->left && from <= t->right) {
      int col = t->col;
      vsline(t, t->top, t->bottom, t->left, t->right);
      t->col = clampCol(t, col);
    }
  } else if (t->row < lastRow(t)) {
    ++t->row;
  }
  cgoto(t);
}

}  // namespace

void dowrap(te* t, int linefeed) {
  t->row = clampRow(t, t->row);
  t->col = clampCol(t, t->col);
  if (onStatusLine(t)) {
    // Text beyond the end of the status line overwrites its last column.
    if (!linefeed) t->col = std::max(0, usableCols(t, t->row) - 1);
    cgoto(t);
    return;
  }
  const int from = t->col;
  if (!linefeed) {
    t->col = clampCol(t, lineStartCol(t));
    t->lineattr[t->row] |= kLineContinued;
  }
  if (t->regionset) {
    // Within margins a wrap moves on as a line feed from the column it leaves does (the
    // row it leaves printed in auto print mode at the region's bottom).
    if (t->row == t->bottom && t->autoprint) autoPrintRow(t);
    regionLineStep(t, from);
    return;
  }
  if (t->row + 1 >= t->rows) {
    if (t->wraptop || t->protect) {
      t->row = 0;
    } else {
      int last = lastRow(t);
      uint8_t lastattr = t->lineattr[last];
      sbaddline(t, 0);
      t->row = last;
      vuscroll(t, 0, 1);
      if (linefeed && lastattr == 0) {
        t->wrappending = 0;
        return;
      }
    }
  } else {
    ++t->row;
  }
  cgoto(t);
}

void newline(te* t) {
  if (onStatusLine(t)) {
    cgoto(t);
    return;
  }
  if (t->autoprint) autoPrintRow(t);
  if (!t->regionset) {
    dowrap(t, 1);
    return;
  }
  regionLineStep(t, t->col);
}

// ---------------------------------------------------------------------------
// Attributes and colours

void attroff(te* t, teattrsave* saved) {
  saved->attr = t->attr;
  saved->fillattr = t->fillattr;
  saved->protect = t->protect;
  saved->attrx = t->attrx;
  saved->insert = t->insert;
  t->fillattr = 0;
  t->protect = 0;
  t->insert = 0;
  EmSetAttr(t, EmGetDefaultAttr(t));
}

void attron(te* t, const teattrsave* saved) {
  t->fillattr = saved->fillattr;
  t->protect = saved->protect;
  t->attrx = saved->attrx;
  t->insert = saved->insert;
  EmSetAttr(t, saved->attr);
}

uint32_t EmGetDefDefaultAttr(te* t) {
  return colorMode(t) ? (t->defcat[0].colour & kCellColorMask) : 0xFF000000u;
}

uint32_t EmGetDefColorBits(te* t, uint32_t attr) {
  if (!colorMode(t)) return (attr & 0xFFFFFF) | 0xFF000000u;
  uint32_t colour = t->defcat[classOf(attr)].colour & kCellColorMask;
  if (colour == 0xFF000000u) colour = t->defcat[0].colour & kCellColorMask;
  return (attr & 0xFFFFFF) | colour;
}

void AttrSteps::drawCollected() { ttflush(t_); }

void EmMapColor(te* t, uint32_t classattr, int colour, int setdefault) {
  if (t->nocolormap) return;
  _EmMapColor(t, classattr, colour, setdefault);
}

void _EmMapColor(te* t, uint32_t classattr, int colour, int setdefault) {
  int cls = classOf(classattr);
  if (colour != -1) {
    uint32_t value = static_cast<uint32_t>(colour & 0xFF) << 24;
    t->cat[cls].colour = value;
    if (setdefault) t->defcat[cls].colour = value;
  } else if (setdefault) {
    t->cat[cls].colour = t->defcat[cls].colour = 0xFF000000u;
  } else {
    t->cat[cls].colour = t->defcat[cls].colour;
  }
  if ((t->attr & kCellClassMask) == (classattr & kCellClassMask)) {
    // Without colour mode attributes keep the normal colours.
    uint32_t colour = colorMode(t) ? (t->cat[cls].colour & kCellColorMask) : 0xFF000000u;
    uint32_t attr = (t->attr & ~kCellColorMask) | colour;
    EmSetColorAndAttr(t, attr);
  }
}


// ---------------------------------------------------------------------------
// Pages and size

namespace {

// Moves a page between the engine record (the current page) and its page record.
template <class To, class From>
void movePage(To& to, From& from, CellBlock& toBlock, CellBlock& fromBlock) {
  copyPageLayout(to, from);
  to.attr = from.attr;
  to.hmin = from.hmin;
  to.hmax = from.hmax;
  toBlock = std::move(fromBlock);
}

void savePage(te* t, tepage* pg) { movePage(*pg, *t, pg->block, t->cellblock); }
void loadPage(te* t, tepage* pg) { movePage(*t, *pg, t->cellblock, pg->block); }

}  // namespace

void selpage(te* t, int page, int redraw) {
  if (page == t->page || page < 0 || page >= kTeMaxPages) return;
  vidsync(t);
  tepage* current = t->pages[t->page];
  if (!current) return;
  tepage* next = t->pages[page];
  if (!next) return;
  EmForgetPrinted(t);
  // The history on view belongs to page 0's live screen: put that back first.
  sbreset(t);
  savePage(t, current);
  loadPage(t, next);
  t->page = page;
  if (redraw) vredraw(t);
}

void selnext(te* t) {
  int pages = clampInt(t->npages, 1, kTeMaxPages);
  int target = t->page + 1 >= pages ? 0 : t->page + 1;
  if (target != t->page) selpage(t, target, 1);
}

void selprev(te* t) {
  int pages = clampInt(t->npages, 1, kTeMaxPages);
  int target = t->page == 0 ? pages - 1 : t->page - 1;
  if (target != t->page) selpage(t, target, 1);
}

void set132col(te* t, int mode) {
  int request = mode & ~256;
  t->mode132req = request;
  if (request == 1 || t->mode132 || t->cols != 80 || t->bufcols != 80) {
    for (int r = 0; r < t->rows; ++r) sbaddline(t, r);
    int widest = 0;
    vidget_cols(t, &widest);
    vsetsize(t, t->rows + (t->statline ? 1 : 0), request == 1 ? 132 : 80, 1);
    vidcalc(t, 0);
    t->mode132 = request;
  }
  if (!(mode & 256)) vclear2(t, 0);
}

void setvlines(te* t, int rows) {
  if (rows != t->rows) {
    if (rows >= 0 && rows < t->bufrows) vclreos(t, rows, 0);
    vsetsize(t, rows, t->bufcols, 1);
  }
  vclear(t);
}

// ---------------------------------------------------------------------------
// Clearing and erasing

void vclear(te* t) { vclear2(t, 1); }

void vclear2(te* t, int tohistory) {
  if (t->clrtosb)
    for (int r = 0; r < t->rows; ++r) sbaddline(t, r);
  EmCursorPlaced(t);
  EmSetAttr(t, EmGetDefaultAttr(t));
  if (t->selerase) {
    t->row = t->col = 0;
    cgoto(t);
    for (int r = 0; r < t->bufrows; ++r)
      if (haveRow(t, r)) clearCells(t, r, 0, screenCols(t), false);
    _vredraw(t, 0, 0, t->rows + t->statline, t->cols, 0);
    return;
  }
  VidClear(t);
  memset(t->lineattr, 0, sizeof(t->lineattr));
  t->row = t->col = 0;
  if (tohistory)
    for (int r = 0; r < t->rows; ++r) sbaddline(t, r);
  tecell blank = t->attr | t->fillattr | kCellBlank;
  for (int r = 0; r < t->bufrows; ++r)
    if (haveRow(t, r)) fillCells(t->rowptr[r], t->bufcols, blank);
}

void vclreol(te* t, int row, int col) { _vclreol(t, row, col, 1); }

void _vclreol(te* t, int row, int col, int resetattr) {
  row = clampRow(t, row);
  col = clampCol(t, col);
  if (!haveRow(t, row)) return;
  EmForgetPrinted(t);
  moveTo(t, row, col);
  bool protectMode = t->protect != 0;
  teattrsave saved;
  attroff(t, &saved);
  VidClearEol(t, row, col);
  if (col == 0 && resetattr) t->lineattr[row] = 0;
  int end = fvcols(t);
  clearCells(t, row, col, end, protectMode);
  if (protectMode || t->selerase) _vredraw(t, row, col, row + 1, end, 0);
  attron(t, &saved);
}

void vclrbol(te* t, int row, int col) { _vclrbol(t, row, col, 1); }

void _vclrbol(te* t, int row, int col, int resetattr) {
  if (col == 0 && t->col == 0) return;
  row = clampRow(t, row);
  if (!haveRow(t, row)) return;
  // From right of the right margin the row is usable up to the screen's edge.
  const int end = usableColsAt(t, row, col);
  moveTo(t, row, 0);
  teattrsave saved;
  attroff(t, &saved);
  col = clampInt(col, 0, end - 1);
  if (col == end - 1 && resetattr) t->lineattr[row] = 0;
  tecell* cells = t->rowptr[row];
  EmMendWide(t, row, cells, 0, col + 1);
  for (int c = 0; c <= col; ++c) {
    if (t->selerase) {
      if (!(cells[c] & kCellEraseProtect)) cells[c] = blankOf(cells[c]);
    } else {
      cells[c] = t->attr | kCellBlank;
      EmOutChar(t, kCellBlank);
    }
  }
  t->col = col;
  cgoto(t);
  if (t->selerase) _vredraw(t, row, 0, row + 1, col, 0);
  attron(t, &saved);
}

void vclreos(te* t, int row, int col) {
  if (t->clrtosb)
    for (int r = 0; r < t->rows; ++r) sbaddline(t, r);
  row = clampRow(t, row);
  col = clampCol(t, col);
  if (!haveRow(t, row)) return;
  EmForgetPrinted(t);
  moveTo(t, row, col);
  bool protectMode = t->protect != 0;
  teattrsave saved;
  attroff(t, &saved);
  VidClearEos(t, row, col);
  for (int r = row; r < t->bufrows; ++r) {
    if (!haveRow(t, r)) continue;
    int from = r == row ? col : 0;
    if (from == 0) t->lineattr[r] = 0;
    clearCells(t, r, from, usableCols(t, r), protectMode);
  }
  if (protectMode || t->selerase) _vredraw(t, row, col, t->rows + t->statline, t->cols, 0);
  attron(t, &saved);
}

void verasech(te* t, int row, int col, int count) {
  row = clampRow(t, row);
  if (!haveRow(t, row)) return;
  moveTo(t, row, clampCol(t, col));
  col = t->col;
  int end = fvcols(t);
  if (count < 0) count = 0;
  int stop = count > end - col ? end : col + count;
  if (stop <= col) return;
  tecell* cells = t->rowptr[row];
  EmMendWide(t, row, cells, col, stop);
  for (int c = col; c < stop; ++c) EmOutChar(t, t->attr | kCellBlank);
  cgoto(t);
  for (int c = col; c < stop; ++c)
    if (!(t->protect && (cells[c] & kCellProtected))) cells[c] = t->attr | kCellBlank;
  if (t->protect) {
    teattrsave saved;
    attroff(t, &saved);
    _vredraw(t, row, col, row + 1, end, 0);
    attron(t, &saved);
  }
}

// ---------------------------------------------------------------------------
// Insert, delete and scroll

void vinsert(te* t, int ch, int advance) {
  const tecell cell = static_cast<tecell>(ch);
  vinsertcells(t, &cell, 1, advance);
}

void vinsertcells(te* t, const tecell* put, int count, int advance) {
  t->row = clampRow(t, t->row);
  t->col = clampCol(t, t->col);
  if (!haveRow(t, t->row)) return;
  int end = editEnd(t);
  if (end < 0 || t->col >= end) return;
  int first = t->col;
  tecell* cells = t->rowptr[t->row];
  count = std::clamp(count, 0, end - first);
  std::vector<tecell> image(cells + first, cells + end);
  for (int k = end - first - 1; k >= count; --k) image[k] = image[k - count];
  for (int k = 0; k < count; ++k) image[k] = t->attr | (put[k] & kCellLowMask);
  t->col = std::min(first + std::max(0, advance), fvcols(t) - 1);
  rewriteEdited(t, image, first, end);
}

void vdelete(te* t, int count) {
  t->row = clampRow(t, t->row);
  t->col = clampCol(t, t->col);
  if (!haveRow(t, t->row)) return;
  int end = editEnd(t);
  if (end < 0 || t->col >= end) return;
  int first = t->col;
  int width = end - first;
  int n = clampInt(count, 0, width);
  std::vector<tecell> image(t->rowptr[t->row] + first, t->rowptr[t->row] + end);
  std::move(image.begin() + n, image.end(), image.begin());
  std::fill(image.end() - n, image.end(), t->attr | kCellBlank);
  rewriteEdited(t, image, first, end);
}

void viline(te* t, int row) {
  row = clampInt(row, 0, lastRow(t));
  moveTo(t, row, 0);
  vdscroll(t, row);
}

void vdline(te* t, int row) {
  row = clampInt(row, 0, lastRow(t));
  moveTo(t, row, 0);
  vuscroll(t, row, 1);
  cgoto(t);
}

void vdscroll(te* t, int row) {
  int last = lastRow(t);
  row = clampInt(row, 0, last);
  if (!haveRow(t, last)) return;
  EmForgetPrinted(t);
  tecell* spare = t->rowptr[last];
  for (int r = last; r > row; --r) {
    t->rowptr[r] = t->rowptr[r - 1];
    t->lineattr[r] = t->lineattr[r - 1];
  }
  t->rowptr[row] = spare;
  t->lineattr[row] = 0;
  fillCells(spare, t->bufcols, EmGetDefaultAttr(t) | kCellBlank);
  int oldrow = t->row, oldcol = t->col;
  if (t->row != row || t->col != 0) VidPos(t, row, 0);
  teattrsave saved;
  attroff(t, &saved);
  VidInsLine(t, row);
  attron(t, &saved);
  if (oldrow != row) {
    t->row = oldrow;
    t->col = oldcol;
    cgoto(t);
  }
}

void vuscroll(te* t, int row, int draw) {
  int last = lastRow(t);
  row = clampInt(row, 0, last);
  if (!haveRow(t, row)) return;
  EmForgetPrinted(t);
  tecell* spare = t->rowptr[row];
  for (int r = row; r < last; ++r) {
    t->rowptr[r] = t->rowptr[r + 1];
    t->lineattr[r] = t->lineattr[r + 1];
  }
  t->rowptr[last] = spare;
  t->lineattr[last] = 0;
  fillCells(spare, t->bufcols, EmGetDefaultAttr(t) | kCellBlank);
  if (!draw) return;
  teattrsave saved;
  attroff(t, &saved);
  if (row == 0) {
    for (int r = clampInt(t->row, 0, last); r <= last; ++r) VidOutChar(t, 10);
  } else {
    VidDelLine(t, row);
  }
  attron(t, &saved);
}

void vsline(te* t, int first, int last, int left, int right) {
  int lr = lastRow(t);
  first = clampInt(first, 0, lr);
  last = clampInt(last, 0, lr);
  int cols = screenCols(t);
  left = clampInt(left, 0, cols - 1);
  right = clampInt(right, 0, cols - 1);
  if (right < left) std::swap(left, right);
  if (!haveRow(t, first) || !haveRow(t, last)) return;
  EmForgetPrinted(t);
  moveTo(t, first, 0);
  bool full = left == 0 && (right == 0 || right == cols - 1);
  if (full) {
    right = t->bufcols - 1;
    tecell* spare = t->rowptr[first];
    if (first < last) {
      for (int r = first; r < last; ++r) {
        t->rowptr[r] = t->rowptr[r + 1];
        t->lineattr[r] = t->lineattr[r + 1];
      }
    } else if (first > last) {
      for (int r = first; r > last; --r) {
        t->rowptr[r] = t->rowptr[r - 1];
        t->lineattr[r] = t->lineattr[r - 1];
      }
    }
    t->rowptr[last] = spare;
  } else {
    int step = first < last ? 1 : -1;
    for (int r = first; r != last; r += step)
      memcpy(t->rowptr[r] + left, t->rowptr[r + step] + left, sizeof(tecell) * (right - left + 1));
  }
  t->lineattr[last] = 0;
  fillCells(t->rowptr[last] + left, right - left + 1, EmGetDefaultAttr(t) | kCellBlank);
  // A block inside the margins moves the halves of a wide character across them apart.
  std::vector<int> split;
  if (!full)
    for (int r = std::min(first, last); r <= std::max(first, last); ++r)
      if (EmMendWideCells(t->rowptr[r], t->bufcols)) split.push_back(r);
  teattrsave saved;
  attroff(t, &saved);
  VidScrollComplexRegion(t, first, last, left, full ? t->cols - 1 : right);
  attron(t, &saved);
  for (int r : split) _vredraw(t, r, 0, r + 1, t->cols, 0);
  if (t->row != last) moveTo(t, last, 0);
}

// ---------------------------------------------------------------------------
// Redraw

void vredraw(te* t) {
  if (t->cellbuf) _vredraw(t, 0, 0, t->rows + t->statline, t->cols, 1);
}

void _vredraw(te* t, int firstrow, int firstcol, int endrow, int endcol, int cleared) {
  firstrow = clampInt(firstrow, 0, t->bufrows);
  endrow = clampInt(endrow, 0, t->bufrows);
  endcol = clampInt(endcol, 0, t->bufcols);
  firstcol = clampInt(firstcol, 0, t->bufcols);
  int regionset = t->regionset;
  t->regionset = 0;
  teattrsave saved;
  attroff(t, &saved);
  uint32_t inforce = t->attr;
  int saverow = t->row, savecol = t->col;
  // The clear fills with the background of the last screen cell; in monochrome, and with
  // the screen reversed (where a cell's colour is not the one drawn), a blank may be left
  // out only when that cell has the attribute in force too.
  bool clearedPlain = colorMode(t) && !t->swapfgbg;
  if (!clearedPlain && t->rows > 0 && t->cols > 0 && haveRow(t, t->rows - 1))
    clearedPlain = (t->rowptr[t->rows - 1][t->cols - 1] & ~kCellLowMask) == inforce;
  if (cleared) {
    VidClearEx(t);
  } else {
    VidPos(t, 0, 0);
  }
  t->row = t->col = 0;
  for (int r = firstrow; r < endrow; ++r) {
    if (!haveRow(t, r)) continue;
    int end = endcol;
    if (r == t->bufrows - 1 && !t->brcell && t->edgecursor) end = std::min(end, t->bufcols - 1);
    if (isDoubleWidth(t->lineattr[r])) end = std::min(end, usableCols(t, r));
    const tecell* cells = t->rowptr[r];
    bool placed = false;
    for (int c = r == firstrow ? firstcol : 0; c < end; ++c) {
      tecell cell = cells[c];
      uint32_t cattr = cell & ~kCellLowMask;
      bool plainBlank = cleared && clearedPlain && cattr == inforce && !(cell & kCellReverse) &&
                        (cell & kCellLowMask) == kCellBlank && ((cell >> 28) & 0xF) == ((inforce >> 28) & 0xF) &&
                        (!colorMode(t) || t->rgbmap[(EmGetColorBits(t, cell) >> 28) & 0xF] == t->clearbg) &&
                        !(cell & (kCellProtected | kCellUnderline | kCellEmbedded)) && !t->selerase;
      if (plainBlank) {
        placed = false;
        continue;
      }
      if (!placed) {
        VidPos(t, r, c);
        placed = true;
      }
      uint32_t drawattr = (cell & kCellEmbedded) && !(t->features & kFeatEmbeddedOwnAttr) ? EmGetDefaultAttr(t) : cattr;
      EmSetColorAndAttr(t, drawattr);
      EmOutChar(t, cell);
    }
  }
  t->row = saverow;
  t->col = savecol;
  attron(t, &saved);
  t->regionset = regionset;
  // A repaint only puts the window's cursor back: nothing was placed, so a waiting wrap
  // still waits and the character printed last is still the mark's.
  VidPos(t, t->row, t->col);
}

void _vreline(te* t, const tecell* cells, int first, int last) {
  int row = clampRow(t, t->row);
  if (!haveRow(t, row)) return;
  first = clampInt(first, 0, t->bufcols - 1);
  last = clampInt(last, -1, t->bufcols - 1);
  teattrsave saved;
  attroff(t, &saved);
  if (row == t->bufrows - 1 && !t->brcell && t->edgecursor && last == t->bufcols - 1) --last;
  int col = t->col;
  for (int c = first; c <= last; ++c) {
    tecell cell = cells[c - first];
    if (t->col != c || t->row != row) {
      t->row = row;
      t->col = c;
      cgoto(t);
    }
    if (cell & kCellEmbedded) {
      EmSetAttr(t, EmGetDefaultAttr(t));
    } else if ((cell & ~kCellLowMask) != t->attr) {
      EmSetAttr(t, cell & ~kCellLowMask);
    }
    EmOutChar(t, cell);
    t->rowptr[row][c] = cell;
  }
  t->row = row;
  t->col = clampCol(t, col);
  cgoto(t);
  attron(t, &saved);
}

void testdisp(te* t, int ch) {
  vclear(t);
  for (int r = 0; r < t->bufrows; ++r)
    if (haveRow(t, r)) fillCells(t->rowptr[r], t->bufcols, t->attr | (static_cast<uint32_t>(ch) & kCellLowMask));
  vredraw(t);
}

void vbell(te* t) { VidBell(t); }

}  // namespace bv
