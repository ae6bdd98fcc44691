#include "lib/te/te/scrollback.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "lib/os/driver.h"
#include "lib/te/te/apphooks.h"
#include "lib/te/te/page_layout.h"
#include "lib/te/te/screen.h"
#include "lib/te/vid/vid.h"

namespace bv {
namespace {

int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Ring index of history line -k (k = 1 the newest).
int ringIndex(const te* t, int k) { return ((t->sbhead - (k - 1)) % t->sbsize + t->sbsize) % t->sbsize; }

bool haveRing(const te* t) { return t->sbsize > 0 && !t->sblines.empty(); }

// History line b - r lines back for screen row r of a view b lines back.
tecell* historyLine(te* t, int k) { return t->sblines[ringIndex(t, k)]; }

void setViewRow(te* t, int r, int view) {
  if (r < view) {
    int k = view - r;
    t->rowptr[r] = historyLine(t, k);
    t->lineattr[r] = t->sbattrs[ringIndex(t, k)];
  } else {
    t->rowptr[r] = t->sbliverows[r - view];
    t->lineattr[r] = t->sbliveattr[r - view];
  }
}

// A block of cells, not cleared: every row is written before it is read (the screen's
// rows by the resize, a history line when it is stored), so only the pages of rows in
// use are ever touched. A history of a thousand lines is mostly never written, and every
// first touch of a page is a fault, which is dear on some machines; calloc would clear a
// block the heap hands out again (a drag frees and takes one at every step).
CellBlock allocCells(size_t count) {
  return CellBlock(new (std::nothrow) tecell[count ? count : 1]);
}

// The state of one page while it is resized.
struct PageState {
  tecell* rowptr[kTeMaxRows];
  uint8_t lineattr[kTeMaxRows];
  tecell* cellbuf;
  tecell* cellend;
  int stride;
  int cellbytes;
  int row, col;
  CellBlock block;
};

// A page's cells are owned by the record while it is the current page, by its page
// record otherwise, and by the state while it is resized.
CellBlock& blockOf(te& t) { return t.cellblock; }
CellBlock& blockOf(tepage& p) { return p.block; }
CellBlock& blockOf(PageState& s) { return s.block; }

// Copies a page from one holder to another; the cells stay shared until the old
// holder is given its new block.
template <class To, class From>
void copyPage(To& to, From& from) {
  copyPageLayout(to, from);
  blockOf(to) = blockOf(from);
}

// Copies a page row by row into a new block of rows x cols cells placed at base (the
// bottom rows kept when the rows shrink); cells that did not exist become blanks and
// their row loses its line attribute.
void copyRows(PageState& s, int oldrows, int oldcols, tecell* base, int rows, int cols, tecell blank) {
  PageState out{};
  int skip = std::max(0, oldrows - rows);
  for (int r = 0; r < rows; ++r) {
    tecell* dst = base + static_cast<size_t>(r) * cols;
    int src = r + skip;
    const tecell* from = src < oldrows ? s.rowptr[src] : nullptr;
    int n = from ? std::min(oldcols, cols) : 0;
    for (int c = 0; c < n; ++c) dst[c] = from[c];
    for (int c = n; c < cols; ++c) dst[c] = blank;
    out.rowptr[r] = dst;
    out.lineattr[r] = (n < cols) ? 0 : (from ? s.lineattr[src] : 0);
  }
  memcpy(s.rowptr, out.rowptr, sizeof(s.rowptr));
  memcpy(s.lineattr, out.lineattr, sizeof(s.lineattr));
  s.row = std::max(0, s.row - skip);
}

// Re-wraps page 0's text rows and the history into a block of (capacity + rows) x N
// cells: logical lines (rows joined by the continuation bit) are cut again at the new
// width, working upward from the last screen row. Returns the history lines filled and
// the cursor's new position.
struct RewrapResult {
  int histcount = 0;
  int cursorRow = -1;
  int cursorCol = 0;
};

RewrapResult rewrapPage(te* t, PageState& s, int oldrows, int oldcols, tecell* block, int capacity, int newrows,
                    int N, tecell blank, std::vector<uint8_t>& histattrs, uint8_t* screenattrs) {
  RewrapResult result;
  auto destLine = [&](int d) { return block + static_cast<size_t>(capacity + d) * N; };
  auto setAttr = [&](int d, uint8_t a) {
    if (d >= 0) screenattrs[d] = a; else histattrs[capacity + d] = a;
  };
  // Source lines: screen rows 0..oldrows-1, history -1..-sbcount.
  int histWidth = t->sbwidth;
  auto srcLine = [&](int r, int& width) -> const tecell* {
    if (r >= 0) {
      width = oldcols;
      return s.rowptr[r];
    }
    width = std::min(histWidth, oldcols);
    return haveRing(t) ? t->sblines[ringIndex(t, -r)] : nullptr;
  };
  auto srcAttr = [&](int r) -> uint8_t { return r >= 0 ? s.lineattr[r] : t->sbattrs[ringIndex(t, -r)]; };
  int oldest = haveRing(t) ? -t->sbcount : 0;

  int d = newrows - 1;  // next destination row (bottom up)
  int r = oldrows - 1;
  // Blank rows below the cursor give way first when the cursor's line would otherwise
  // be pushed off the top of a smaller screen.
  if (s.row >= 0 && s.row < oldrows) {
    auto blankRow = [&](int row) {
      for (int c = 0; c < oldcols; ++c)
        if ((s.rowptr[row][c] & kCellCharMask) != ' ') return false;
      return true;
    };
    int blanks = 0;
    for (int row = oldrows - 1; row > s.row && blankRow(row) && s.lineattr[row] == 0 &&
                                !(srcAttr(row - 1) & kLineContinued);
         --row)
      ++blanks;
    int first = s.row;
    while (first - 1 >= oldest && (srcAttr(first - 1) & kLineContinued)) --first;
    int offset = (s.row - first) * oldcols + std::clamp(s.col, 0, oldcols - 1);
    int rowsToCursor = offset / N + 1;
    int keep = std::clamp(newrows - rowsToCursor, 0, blanks);
    r -= blanks - keep;
  }
  int lowest = newrows;  // lowest destination row filled
  std::vector<tecell> line;
  while (r >= oldest) {
    int lastrow = r;
    int firstrow = r;
    while (firstrow - 1 >= oldest && (srcAttr(firstrow - 1) & kLineContinued)) --firstrow;
    line.clear();
    for (int k = firstrow; k <= lastrow; ++k) {
      int width;
      const tecell* src = srcLine(k, width);
      for (int c = 0; c < oldcols; ++c) line.push_back(src && c < width ? src[c] : blank);
    }
    size_t len = line.size();
    while (len > static_cast<size_t>(line.size() - oldcols) && (line[len - 1] & kCellCharMask) == ' ') --len;
    int needed = std::max<int>(1, static_cast<int>((len + N - 1) / N));
    int cursorOffset = -1;
    if (s.row >= firstrow && s.row <= lastrow) {
      cursorOffset = (s.row - firstrow) * oldcols + std::clamp(s.col, 0, oldcols - 1);
      needed = std::max(needed, cursorOffset / N + 1);
    }
    // A line longer than the room left keeps its end; older lines are dropped.
    int room = d + capacity + 1;
    if (room <= 0) break;
    int skip = needed > room ? needed - room : 0;
    int top = d - (needed - skip) + 1;
    for (int k = skip; k < needed; ++k) {
      tecell* dst = destLine(top + k - skip);
      for (int c = 0; c < N; ++c) {
        size_t i = static_cast<size_t>(k) * N + c;
        dst[c] = i < len ? line[i] : blank;
      }
      setAttr(top + k - skip, k + 1 < needed ? kLineContinued : 0);
    }
    if (cursorOffset >= 0 && cursorOffset / N >= skip) {
      result.cursorRow = top + cursorOffset / N - skip;
      result.cursorCol = cursorOffset % N;
    }
    lowest = top;
    d = top - 1;
    r = firstrow - 1;
    if (skip) break;
  }
  // Screen rows above the re-wrapped text are blank.
  for (int row = 0; row < std::min(lowest, newrows); ++row) {
    std::fill(destLine(row), destLine(row) + N, blank);
    screenattrs[row] = 0;
  }
  result.histcount = lowest < 0 ? -lowest : 0;
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// The ring

int sbinit(te* t, int lines) {
  if (haveRing(t) || lines < 1) return 0;
  // Lines are stored as wide as the widest screen until the first re-wrap lays them
  // out at the screen's width, so a view never reads past a stored line.
  int width = kTeMaxCols;
  // Not cleared: a stored line is written in full before anything reads it.
  CellBlock store(new (std::nothrow) tecell[static_cast<size_t>(lines) * width]);
  if (!store) {
    sbrelease(t);
    error(kErrNoMemoryScrollback);
    return kErrNoMemoryScrollback;
  }
  t->sbstore = std::move(store);
  t->sblines.assign(lines, nullptr);
  t->sbattrs.assign(lines, 0);
  for (int i = 0; i < lines; ++i) t->sblines[i] = t->sbstore.get() + static_cast<size_t>(i) * width;
  t->sbwidth = t->sbcopy = width;
  t->sbview = 0;
  t->sblast = -1;
  t->sbhead = -1;
  t->sbcount = 0;
  t->sbsize = lines;
  return 0;
}

void sbrelease(te* t) {
  t->sbstore.reset();
  t->sblines.clear();
  t->sbattrs.clear();
  t->sbsize = t->sbcount = 0;
  t->sbhead = -1;
  t->sbview = 0;
}

void sbaddline(te* t, int row) {
  if (!haveRing(t) || t->page != 0 || row < 0 || row >= t->bufrows || !t->rowptr[row]) return;
  t->sbhead = (t->sbhead + 1) % t->sbsize;
  if (t->sbcount < t->sbsize) ++t->sbcount;
  tecell* line = t->sblines[t->sbhead];
  int n = std::min(t->sbwidth, t->bufcols);
  memcpy(line, t->rowptr[row], sizeof(tecell) * n);
  tecell blank = EmGetDefaultAttr(t) | kCellBlank;
  for (int c = n; c < std::max(t->sbcopy, t->sbwidth); ++c) line[c] = blank;
  t->sbattrs[t->sbhead] = t->lineattr[row];
}

void sbreset(te* t) { sbdisplay(t, 0); }

void sbvsline(te* t, int first, int last) {
  int lr = std::max(0, t->rows - 1);
  first = clampInt(first, 0, lr);
  last = clampInt(last, 0, lr);
  t->row = first;
  t->col = 0;
  cgoto(t);
  if (last < first) {
    for (int r = first; r > last; --r) {
      t->rowptr[r] = t->rowptr[r - 1];
      t->lineattr[r] = t->lineattr[r - 1];
    }
  } else {
    for (int r = first; r < last; ++r) {
      t->rowptr[r] = t->rowptr[r + 1];
      t->lineattr[r] = t->lineattr[r + 1];
    }
  }
  VidScrollRegion(t, first, last);
}

void sbdisplay(te* t, int back) {
  if (!haveRing(t) || t->page != 0) return;
  int rows = std::clamp(t->rows, 1, kTeMaxRows);
  if (back <= 0) {
    if (t->sbview > 0) {
      memcpy(t->rowptr, t->sbliverows, sizeof(tecell*) * rows);
      memcpy(t->lineattr, t->sbliveattr, rows);
      t->sbview = 0;
      t->row = t->sbsaverow;
      t->col = t->sbsavecol;
      EmSetAttr(t, t->sbsaveattr);
      vredraw(t);
      // The cursor is back where the host left it, not placed anew: a wrap that waited
      // still waits, and a combining mark still joins the character printed last.
      VidPos(t, t->row, t->col);
      t->wrappending = t->sbsavewrap;
      t->justprinted = t->sbsaveprinted;
    }
    return;
  }
  if (t->sbview == 0) {
    if (t->sbcount == 0) return;
    vidsync(t);
    memcpy(t->sbliverows, t->rowptr, sizeof(tecell*) * rows);
    memcpy(t->sbliveattr, t->lineattr, rows);
    t->sbsaverow = t->row;
    t->sbsavecol = t->col;
    t->sbsaveattr = t->attr;
    t->sbsavewrap = t->wrappending;
    t->sbsaveprinted = t->justprinted;
    EmSetAttr(t, EmGetDefaultAttr(t));
    t->sblast = -1;
  }
  int view = std::min(back, t->sbcount);
  if (view == t->sbview) return;
  int drawn = t->sblast;
  t->sbview = view;
  if (view == drawn + 1 && drawn >= 0) {
    sbvsline(t, rows - 1, 0);
    setViewRow(t, 0, view);
    _vredraw(t, 0, 0, 1, t->cols, 0);
  } else if (view == drawn - 1) {
    sbvsline(t, 0, rows - 1);
    setViewRow(t, rows - 1, view);
    _vredraw(t, rows - 1, 0, rows, t->cols, 0);
    t->row = rows - 1;
  } else {
    for (int r = 0; r < rows; ++r) setViewRow(t, r, view);
    vredraw(t);
  }
  t->sblast = view;
}

tecell* _resizeGetVScreenLine(te* t, int row) {
  if (row >= 0) return row < t->rows ? t->rowptr[row] : nullptr;
  if (!haveRing(t) || -row > t->sbcount) return nullptr;
  return historyLine(t, -row);
}

int _resizeGetVLAttr(te* t, int row) {
  if (row >= 0) return row < t->rows ? t->lineattr[row] : 0;
  if (!haveRing(t) || -row > t->sbcount) return 0;
  return t->sbattrs[ringIndex(t, -row)];
}

void tesetlog(te* t, int rows, int cols) { vidsetlog(t, rows, cols, t->statline); }

// ---------------------------------------------------------------------------
// Resizing

void vsetsize(te* t, int rows, int cols, int force) { _vsetsize(t, rows, cols, force, 1); }

void _vsetsize(te* t, int rows, int cols, int force, int rewrap) {
  int minrows = t->statline ? 2 : 1;
  int newcols = clampInt(cols, 1, kTeMaxCols);
  int newrows = clampInt(rows, minrows, kTeMaxRows);
  if (newcols != cols || newrows != rows) force = 1;
  if (!force && newrows == t->bufrows && newcols == t->bufcols && newrows == t->rows + t->statline &&
      newcols == t->cols)
    return;
  sbreset(t);  // the live screen is what gets resized

  int oldbufrows = t->bufrows;
  int oldtext = std::clamp(t->rows, 0, oldbufrows);
  int oldcols = std::min(t->cols, t->bufcols);
  int newtext = newrows - t->statline;
  tecell blank = t->attr | kCellBlank;
  int capacity = haveRing(t) ? t->sbsize : 0;
  int curpage = t->page;
  int pagecount = kTeMaxPages;  // every page with a record, and the current one
  int cursorRow = t->row, cursorCol = t->col;
  bool cursorMoved = false;

  // Every new block is allocated first, so that a failure leaves the screen as it was.
  CellBlock blocks[kTeMaxPages];
  for (int p = 0; p < pagecount; ++p) {
    bool current = p == curpage;
    if (!current && (!t->pages[p] || !t->pages[p]->cellbuf)) continue;
    if (current && !t->cellbuf) continue;
    size_t cells = static_cast<size_t>((p == 0 ? capacity : 0) + newrows) * newcols;
    blocks[p] = allocCells(cells);
    if (!blocks[p]) {
      error(kErrNoMemoryEngine);
      return;
    }
  }

  for (int p = 0; p < pagecount; ++p) {
    if (!blocks[p]) continue;
    tepage* record = t->pages[p];
    bool current = p == curpage;
    PageState s{};
    if (current) copyPage(s, *t); else copyPage(s, *record);
    int histrows = p == 0 ? capacity : 0;
    CellBlock block = std::move(blocks[p]);
    tecell* base = block.get() + static_cast<size_t>(histrows) * newcols;
    if (p == 0) {
      std::vector<uint8_t> histattrs(capacity, 0);
      uint8_t screenattrs[kTeMaxRows] = {};
      RewrapResult rw;
      if (rewrap) {
        rw = rewrapPage(t, s, oldtext, oldcols, block.get(), capacity, newtext, newcols, blank, histattrs, screenattrs);
      } else {
        // Without re-wrapping the history is laid out again at the new width too.
        for (int k = 1; k <= (haveRing(t) ? t->sbcount : 0); ++k) {
          tecell* dst = block.get() + static_cast<size_t>(capacity - k) * newcols;
          const tecell* src = historyLine(t, k);
          int n = std::min(t->sbwidth, newcols);
          for (int c = 0; c < newcols; ++c) dst[c] = c < n ? src[c] : blank;
          histattrs[capacity - k] = n < newcols ? 0 : t->sbattrs[ringIndex(t, k)];
        }
        rw.histcount = haveRing(t) ? t->sbcount : 0;
        copyRows(s, oldtext, oldcols, base, newtext, newcols, blank);
        memcpy(screenattrs, s.lineattr, sizeof(screenattrs));
        rw.cursorRow = s.row;
        rw.cursorCol = s.col;
      }
      // The status line row, when there is one, follows the text rows.
      if (t->statline) {
        tecell* dst = base + static_cast<size_t>(newtext) * newcols;
        const tecell* src = oldbufrows > oldtext ? s.rowptr[oldtext] : nullptr;
        for (int c = 0; c < newcols; ++c) dst[c] = src && c < oldcols ? src[c] : blank;
      }
      for (int r = 0; r < kTeMaxRows; ++r) {
        s.rowptr[r] = r < newrows ? base + static_cast<size_t>(r) * newcols : nullptr;
        s.lineattr[r] = r < newtext ? screenattrs[r] : 0;
      }
      if (haveRing(t)) {
        t->sbstore = block;
        for (int i = 0; i < capacity; ++i) t->sblines[i] = block.get() + static_cast<size_t>(i) * newcols;
        t->sbattrs = histattrs;
        t->sbhead = capacity - 1;
        t->sbcount = std::min(rw.histcount, capacity);
        // Only the lines held, the newest last: the rest of the block stays untouched
        // (each first touch of a page is a fault, and a history is mostly empty).
        for (int i = capacity - t->sbcount; i < capacity; ++i) EmMendWideCells(t->sblines[i], newcols);
        t->sbview = 0;
        t->sblast = -1;
        t->sbwidth = t->sbcopy = newcols;
      }
      // The cursor stays on its character; when that went into the history, the last row.
      s.row = rw.cursorRow < 0 ? newtext - 1 : rw.cursorRow;
      s.col = rw.cursorCol;
      if (current) {
        cursorMoved = true;
        cursorRow = s.row;
        cursorCol = s.col;
      }
    } else {
      copyRows(s, oldtext + (t->statline && oldbufrows > oldtext ? 1 : 0), oldcols, base, newrows, newcols, blank);
      for (int r = newrows; r < kTeMaxRows; ++r) s.rowptr[r] = nullptr, s.lineattr[r] = 0;
    }
    // A wide character the new width or the new wrap cut in two goes.
    for (int r = 0; r < newrows; ++r)
      if (s.rowptr[r]) EmMendWideCells(s.rowptr[r], newcols);
    s.block = std::move(block);
    s.cellbuf = base;
    s.cellend = base + static_cast<size_t>(newtext) * newcols;
    s.stride = newcols;
    s.cellbytes = static_cast<int>(static_cast<size_t>(newrows) * newcols * sizeof(tecell));
    s.row = std::clamp(s.row, 0, newrows - 1);
    s.col = std::clamp(s.col, 0, newcols - 1);
    if (current) copyPage(*t, s); else copyPage(*record, s);
  }

  tesetlog(t, newrows, newcols);
  t->bufrows = newrows;
  t->bufcols = newcols;
  t->regionset = 0;
  t->rows = newrows - t->statline;
  t->cols = newcols;
  t->top = 0;
  t->bottom = t->rows - 1;
  t->hmin = 0;
  t->hmax = newcols - 1;
  if (!cursorMoved) {
    cursorRow = t->row;
    cursorCol = t->col;
  }
  int savedorgrow = t->orgrow, savedorgcol = t->orgcol;
  t->orgrow = t->orgcol = 0;
  cpos(t, std::clamp(cursorRow, 0, std::max(0, t->rows - 1)), std::clamp(cursorCol, 0, newcols - 1));
  t->orgrow = savedorgrow;
  t->orgcol = savedorgcol;
  for (auto* pg : t->pages) {
    if (!pg) continue;
    pg->row = std::clamp(pg->row, 0, newrows - 1);
    pg->col = std::clamp(pg->col, 0, newcols - 1);
    pg->hmin = 0;
    pg->hmax = newcols - 1;
  }
  windowSizeChanged(t, t->bufcols, t->bufrows);
}

}  // namespace bv
