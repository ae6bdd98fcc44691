// ANSI/VT family: printing of characters, one at a time and in runs of text.
#include "lib/te/em/ansi.h"

#include <algorithm>
#include <cstdint>

#include "lib/te/te/cell_text.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/screen.h"
#include "lib/te/vid/vid.h"

namespace bv {

// ---------------------------------------------------------------------------
// Runs of text

namespace {

// The short road's conditions at the cursor: a row of the buffer, nothing pending, no
// single shift, no insert mode, the family's own character-set hook. The row's cells, or
// null when a character must take the long road (ansiout2).
tecell* shortRoadCells(const te* t) {
  const int row = t->row;
  if (static_cast<unsigned>(row) >= static_cast<unsigned>(t->bufrows) || t->col < 0 ||
      (t->wrappending | t->insert | t->ss) != 0 || t->outmap != AnsiGetCharSet)
    return nullptr;
  return t->rowptr[row];
}

}  // namespace

// Prints printable ASCII bytes as ansiout2 does one by one, a piece at a time. The
// characters that land before the last usable column of the row, with nothing pending,
// no single shift and no insert mode, only take a glyph, a cell and a step right; the
// rest go to ansiout2. (The usual case, a run that fits, is
// ansiprintfits.)
void ansiprintpieces(te* t, const uint8_t* bytes, int count) {
  int i = 0;
  while (i < count) {
    tecell* cells = shortRoadCells(t);
    const int col = t->col;
    const int room = cells ? fvcols(t) - 1 - col : 0;
    if (room <= 0) {
      ansiout2(t, bytes[i++]);
      continue;
    }
    const int n = count - i < room ? count - i : room;
    // Without a single shift every byte below 0x80 takes the same set.
    const tecell base = vtglbits(t) | t->attr;
    EmMendWide(t, t->row, cells, col, col + n);
    for (int k = 0; k < n; ++k) cells[col + k] = base | bytes[i + k];
    if (t->vidon) EmOutCells(t, cells + col, n);  // with drawing off the window takes nothing
    t->col = col + n;
    t->justprinted = true;
    i += n;
  }
}


// ---------------------------------------------------------------------------
// Printing

namespace {

// Ends a pending wrap and keeps the cursor inside the buffer (host input may have left it
// anywhere); a line feed may have brought it from a longer row onto a double-width one,
// where it writes at the last of the row's columns. The cursor row's cells, or null.
tecell* printPlace(te* t) {
  if (t->wrappending) EmWrapForCharacter(t);
  if (t->row < 0 || t->row >= t->bufrows) t->row = t->row < 0 ? 0 : t->bufrows - 1;
  if (t->col < 0 || t->col >= t->bufcols) t->col = t->col < 0 ? 0 : t->bufcols - 1;
  if ((t->lineattr[t->row] & kLineSizeMask) && t->col >= fvcols(t)) {
    t->col = fvcols(t) - 1;
    VidPos(t, t->row, t->col);
  }
  return t->rowptr[t->row];
}

// Whether count cells from the cursor's column lie inside the usable columns of its row:
// a write relative to the cursor never passes the row's end.
bool fitsAtCursor(const te* t, int count) { return t->col >= 0 && t->col + count <= fvcols(t); }

// The bottom-right cell of a screen that must not scroll is never written.
bool keepsCell(const te* t, int col) {
  return col == t->bufcols - 1 && t->row == t->rows - 1 && !t->brcell && t->edgecursor && t->bufrows <= t->rows &&
         ((t->features & kFeatDeferredWrap) || !t->autowrap || t->wraptop);
}

// The step right after a character, with the wrap at the end of the row.
void stepRight(te* t) {
  int width = fvcols(t);
  if (++t->col < width) return;
  if (!(t->features & kFeatDeferredWrap) && t->autowrap) {
    // The window takes this wrap from the engine (its scroll on the last row), not as
    // a wrap of its own before that scroll's line feed.
    VidPos(t, t->row, width - 1);
    dowrap(t, 0);
    return;
  }
  t->col = width - 1;
  if (t->edgecursor) VidPos(t, t->row, t->col);
  t->wrappending = t->autowrap ? kWrapWaits : kWrapLastColumn;
}

// Insert mode: a character's cells go in at the cursor, which stays on the last of them
// as writing leaves it; the step right then wraps or waits at the margin as after a
// character written over others. The insert drew the row and left the window's cursor
// where the engine's was.
void insertPrinted(te* t, const tecell* cells, int count) {
  vinsertcells(t, cells, count, count - 1);
  t->justprinted = true;
  stepRight(t);
  VidPos(t, t->row, t->col);
}

}  // namespace

void ansiout2(te* t, int ch) {
  tecell* cells = printPlace(t);
  // A character that takes no cell leaves none for a mark to join.
  if (!cells) {
    t->justprinted = false;
    return;
  }
  if (keepsCell(t, t->col)) {
    t->justprinted = false;
    stepRight(t);
    return;
  }
  int code = t->outmap ? t->outmap(t, static_cast<uint16_t>(ch)) : ch;
  // Outside the margins insert mode makes no room: the character is written over.
  if (t->insert && insideMargins(t)) {
    const tecell cell = static_cast<tecell>(code);
    insertPrinted(t, &cell, 1);
    return;
  }
  tecell cell = (static_cast<tecell>(code) & kCellLowMask) | t->attr;
  EmMendWide(t, t->row, cells, t->col, t->col + 1);
  EmPutCell(t, cells, cell);
  t->justprinted = true;
  stepRight(t);
}

void ansioutwide(te* t, int ch) {
  // Without automatic wrap a character written in the last column stays under the cursor
  // (a wrap that waited included): a wide character has no place there, and nothing
  // changes (the next character takes that column, a mark joins that letter). A wrap that
  // waited is spent on it, as on any character that comes while automatic wrap is off.
  if (t->wrappending && !t->autowrap) [[unlikely]] {
    const int width = fvcols(t);
    if (width >= 2 && t->col >= width - 1) {
      t->wrappending = kWrapLastColumn;
      return;
    }
  }
  // Two cells from the cursor, never past the row's end. With one column left the
  // character goes whole to the next row; without automatic wrap it has no place, and the
  // row stays as it was. Where the wrap leaves no room either (on the status line it
  // keeps the last column) the character is not written; a row of one column shows it in
  // that column.
  tecell* cells = printPlace(t);
  if (cells && fvcols(t) >= 2 && !fitsAtCursor(t, 2)) {
    if (!t->autowrap) return;
    dowrap(t, 0);
    cells = printPlace(t);
  }
  if (cells && fvcols(t) < 2) {
    ansiout2(t, ch);
    return;
  }
  if (!cells || !fitsAtCursor(t, 2)) {
    t->justprinted = false;
    return;
  }
  if (keepsCell(t, t->col + 1)) {
    ansiout2(t, ch);
    return;
  }
  const tecell code = (t->outmap ? t->outmap(t, static_cast<uint16_t>(ch)) : ch) & kCellCodeMask;
  const tecell halves[2] = {code | kCellWide | t->attr, code | kCellWideRight | t->attr};
  if (t->insert && insideMargins(t)) {
    insertPrinted(t, halves, 2);
    return;
  }
  EmMendWide(t, t->row, cells, t->col, t->col + 2);
  EmPutCell(t, cells, halves[0]);
  ++t->col;
  EmPutCell(t, cells, halves[1]);
  t->justprinted = true;
  stepRight(t);
}

namespace {

struct Composition {
  uint32_t base;
  uint32_t mark;
  uint32_t composed;
};

// The precomposed Latin letters, by base and mark.
constexpr Composition kCompositions[] = {
#include "lib/te/em/compose_table.inc"
};

}  // namespace

uint32_t precomposedLetter(uint32_t base, uint32_t mark) {
  const Composition key{base, mark, 0};
  auto before = [](const Composition& a, const Composition& b) {
    return a.base != b.base ? a.base < b.base : a.mark < b.mark;
  };
  auto it = std::lower_bound(std::begin(kCompositions), std::end(kCompositions), key, before);
  return it != std::end(kCompositions) && it->base == base && it->mark == mark ? it->composed : 0;
}

void ansicombine(te* t, uint32_t mark) {
  // Only the character printed last, with nothing but text since, where the cursor has
  // just left it: left of the cursor, or under it after a write in the last column (a
  // wrap waiting, or none to come). After a wrap at once to the next row none is left
  // of the cursor.
  if (!t->justprinted) return;
  const int row = t->row;
  const int col = t->wrappending ? t->col : t->col - 1;
  if (row < 0 || row >= t->bufrows || col < 0 || col >= t->bufcols || !t->rowptr[row] || !t->unitcs) return;
  tecell& cell = t->rowptr[row][col];
  if (cell & (kCellWideBits | kCellInvisible)) return;
  const uint32_t unicode = precomposedLetter(cellUnicode(t, t->tcsuni, cell), mark);
  if (!unicode || unicode > 0xFFFF || t->unitcs[unicode] == 0) return;
  cell = (cell & ~(kCellCodeMask | kCellTranslated)) | (t->unitcs[unicode] & kCellCodeMask) | kCellTranslated;
  _vredraw(t, row, col, row + 1, col + 1, 0);
}

}  // namespace bv
