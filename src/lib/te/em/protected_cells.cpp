// Screen bounds of the block-mode terminals (the Wyse family, PC-TERM, the IBM 3101/3151)
// and the search for protected and unprotected cells that their protect modes share.
#include "lib/te/em/protected_cells.h"

#include <algorithm>
#include <cstring>

#include "lib/te/te/engine.h"
#include "lib/te/te/screen.h"

namespace bv::cells {

namespace {

int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool rowOk(const te* t, int row) { return row >= 0 && row < t->bufrows && t->rowptr[row]; }

}  // namespace

// ---------------------------------------------------------------------------
// Geometry

int screenCols(const te* t) { return std::max(1, std::min(t->cols, t->bufcols)); }
int lastRow(const te* t) { return clampInt(t->rows - 1, 0, std::max(0, t->bufrows - 1)); }
int screenRow(const te* t, int row) { return clampInt(row, 0, lastRow(t)); }
bool onStatus(const te* t) { return onStatusLine(t); }

bool cellProtected(const te* t, int row, int col) {
  if (!rowOk(t, row) || col < 0 || col >= t->bufcols) return false;
  return (t->rowptr[row][col] & kCellProtected) != 0;
}

void clampCursor(te* t) {
  int maxRow = t->statline ? std::min(t->rows, t->bufrows - 1) : lastRow(t);
  t->row = clampInt(t->row, 0, std::max(0, maxRow));
  t->col = clampInt(t->col, 0, screenCols(t) - 1);
}

void moveTo(te* t, int row, int col) {
  t->row = onStatus(t) ? row : screenRow(t, row);
  t->col = col;
  clampCursor(t);
  cgoto(t);
}

void addressTo(te* t, int row, int col) {
  t->row = screenRow(t, row);
  t->col = col;
  clampCursor(t);
  cgoto(t);
}

// ---------------------------------------------------------------------------
// Searches

namespace {

// Whether columns from..to-1 of a row hold a cell whose protect bit differs from
// `flip`'s. Protect mode searches on every host byte, and a host can leave no cell to
// find: the cells are folded sixteen at a time in vector registers, so such a screen
// costs little per byte.
bool rowHolds(const tecell* cells, int from, int to, tecell flip) {
  using Lanes = tecell __attribute__((vector_size(16)));
  constexpr int kWidth = static_cast<int>(sizeof(Lanes) / sizeof(tecell));
  Lanes a = {}, b = {}, c4 = {}, d = {};
  int c = from;
  for (; c + 4 * kWidth <= to; c += 4 * kWidth) {
    Lanes w, x, y, z;
    memcpy(&w, cells + c, sizeof w);
    memcpy(&x, cells + c + kWidth, sizeof x);
    memcpy(&y, cells + c + 2 * kWidth, sizeof y);
    memcpy(&z, cells + c + 3 * kWidth, sizeof z);
    a |= w ^ flip;
    b |= x ^ flip;
    c4 |= y ^ flip;
    d |= z ^ flip;
  }
  Lanes all = a | b | c4 | d;
  tecell folded = 0;
  for (int j = 0; j < kWidth; ++j) folded |= all[j];
  for (; c < to; ++c) folded |= cells[c] ^ flip;
  return (folded & kCellProtected) != 0;
}

// What the protect-mode searches of a whole read know (feedRead): a search that found
// nothing holds for the following bytes as long as each of them changes no cell.
struct ReadKnowledge {
  const te* t = nullptr;
  unsigned known = 0;   // searches known to find nothing: kNoneUnprotected, kNoneProtected
  unsigned learnt = 0;  // found so during the byte being read
  bool motion = false;  // the byte being read changes no cell (motionByte)
};
constexpr unsigned kNoneUnprotected = 1, kNoneProtected = 2;
ReadKnowledge* g_read = nullptr;

ReadKnowledge* readOf(const te* t) { return g_read && g_read->t == t ? g_read : nullptr; }

}  // namespace

void feedRead(te* t, const uint8_t* bytes, int count, void (*emout)(te*, int)) {
  ReadKnowledge knowledge;
  knowledge.t = t;
  ReadKnowledge* outer = g_read;
  g_read = &knowledge;
  for (int i = 0; i < count; ++i) {
    knowledge.motion = false;
    knowledge.learnt = 0;
    emout(t, bytes[i]);
    knowledge.known = knowledge.motion ? knowledge.known | knowledge.learnt : 0;
  }
  g_read = outer;
}

void motionByte(te* t) {
  if (ReadKnowledge* k = readOf(t)) k->motion = true;
}

void cellsChange(te* t) {
  if (ReadKnowledge* k = readOf(t)) k->motion = false;
}

bool anyUnprotected(te* t) {
  ReadKnowledge* read = readOf(t);
  if (read && read->motion && (read->known & kNoneUnprotected)) return false;
  int rows = lastRow(t) + 1, cols = screenCols(t);
  for (int row = 0; row < rows; ++row)
    if (!rowOk(t, row) || rowHolds(t->rowptr[row], 0, cols, kCellProtected)) return true;
  if (read) read->learnt |= kNoneUnprotected;
  return false;
}

bool findProtection(te* t, int step, bool wanted) {
  unsigned none = wanted ? kNoneProtected : kNoneUnprotected;
  ReadKnowledge* read = readOf(t);
  if (read && read->motion && (read->known & none)) return false;
  clampCursor(t);
  int rows = lastRow(t) + 1, cols = screenCols(t);
  int start = (t->row * cols + t->col) % (rows * cols);
  int row0 = start / cols, col0 = start % cols;
  tecell flip = wanted ? 0 : kCellProtected;
  // The cursor's row is searched in two parts: from the cursor on first, the cells
  // behind it last.
  for (int k = 0; k <= rows; ++k) {
    int row = ((row0 + step * k) % rows + rows) % rows;
    int from = 0, to = cols;  // columns from..to-1, searched in the direction of step
    if (k == 0) (step > 0 ? from : to) = step > 0 ? col0 : col0 + 1;
    if (k == rows) (step > 0 ? to : from) = step > 0 ? col0 : col0 + 1;
    const tecell* cells = rowOk(t, row) ? t->rowptr[row] : nullptr;
    if (!cells) {
      if (!wanted && from < to) {
        moveTo(t, row, step > 0 ? from : to - 1);
        return true;
      }
      continue;
    }
    if (from >= to || !rowHolds(cells, from, to, flip)) continue;
    for (int c = step > 0 ? from : to - 1; c >= from && c < to; c += step)
      if (((cells[c] & kCellProtected) != 0) == wanted) {
        moveTo(t, row, c);
        return true;
      }
  }
  if (read) read->learnt |= none;
  return false;
}

}  // namespace bv::cells
