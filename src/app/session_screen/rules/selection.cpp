#include "app/session_screen/rules/selection.h"

#include <algorithm>

namespace bv {

CellPoint cellAtPixel(double x, double y, const CellGeometry& g) {
  if (g.columns <= 0 || g.rows <= 0 || g.cellWidth <= 0 || g.cellHeight <= 0) return {0, 0};
  // Truncated towards zero; then clamped so that no negative
  // index ever reaches a row of cells.
  int column = static_cast<int>((x - g.offsetLeft) / g.cellWidth);
  int row = static_cast<int>((y - g.offsetTop) / g.cellHeight);
  return {std::clamp(column, 0, g.columns - 1), std::clamp(row, 0, g.rows - 1)};
}

// ---------------------------------------------------------------------------
// Word under a long press

namespace {
enum class CharClass { Blank, Word, Other };

CharClass classOf(uint32_t c) {
  if (c == ' ') return CharClass::Blank;
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return CharClass::Word;
  return CharClass::Other;
}
}  // namespace

ColumnRange wordAt(const SelectionScreen& screen, CellPoint pressed) {
  int col = pressed.column, row = pressed.row;
  CharClass cls = classOf(screen.charAt(row, col));
  if (cls == CharClass::Other) return {col, col};
  int first = col;
  while (first > 0 && classOf(screen.charAt(row, first - 1)) == cls) --first;
  int last = col;
  while (last + 1 < screen.columns() && classOf(screen.charAt(row, last + 1)) == cls) ++last;
  return {std::max(first, 0), last};
}

// ---------------------------------------------------------------------------
// Keeping a selection in order

Selection normaliseSelection(CellPoint start, CellPoint end, const Selection& stored, int columns, int rows) {
  auto clamp = [&](CellPoint& p) {
    p.column = std::clamp(p.column, 0, std::max(columns - 1, 0));
    p.row = std::clamp(p.row, 0, std::max(rows - 1, 0));
  };
  clamp(start);
  clamp(end);
  if (stored.type == kHighlightLine) {
    if (!(start == stored.start)) {
      if (start.row > end.row) start.row = end.row;
      if (start.row == end.row && start.column > end.column) start.column = end.column;
    }
    if (!(end == stored.end)) {
      if (end.row < start.row) end.row = start.row;
      if (end.row == start.row && end.column < start.column) end.column = start.column;
    }
  } else {
    if (!(start == stored.start)) {
      start.row = std::min(start.row, end.row);
      start.column = std::min(start.column, end.column);
    }
    if (!(end == stored.end)) {
      end.row = std::max(end.row, start.row);
      end.column = std::max(end.column, start.column);
    }
  }
  return {start, end, stored.type};
}

// ---------------------------------------------------------------------------
// Where a selection is drawn

CellRect highlightArea(const Selection& s, int columns) {
  if (s.type != kHighlightLine) return {s.start.column, s.start.row, s.end.column, s.end.row};
  if (s.start.row == s.end.row) return {s.start.column, s.start.row - 1, s.end.column, s.end.row + 1};
  return {0, s.start.row - 5, columns - 1, s.end.row + 4};
}

std::array<CellRect, 3> highlightPieces(const Selection& s, int columns) {
  std::array<CellRect, 3> pieces{};
  if (s.type != kHighlightLine) {
    pieces[0] = highlightArea(s, columns);
    return pieces;
  }
  int last = columns - 1;
  int span = s.end.row - s.start.row + 1;
  if (span <= 1) {
    pieces[0] = {s.start.column, s.start.row, s.end.column, s.start.row};
    return pieces;
  }
  pieces[0] = {s.start.column, s.start.row, last, s.start.row};
  if (span == 2) {
    pieces[1] = {0, s.end.row, s.end.column, s.end.row};
  } else {
    pieces[1] = {0, s.start.row + 1, last, s.end.row - 1};
    pieces[2] = {0, s.end.row, s.end.column, s.end.row};
  }
  return pieces;
}

// ---------------------------------------------------------------------------
// What a copy takes

std::u32string rowText(const SelectionScreen& screen, int row, int c0, int c1) {
  std::u32string text;
  if (row < 0 || row >= screen.rows()) return text;
  for (int c = std::max(c0, 0); c <= c1 && c < screen.columns(); ++c) {
    // A wide character once, also when the selection starts on its second half.
    if (screen.secondHalf(row, c)) {
      if (c == c0 && c > 0) text += static_cast<char32_t>(screen.charAt(row, c - 1));
      continue;
    }
    text += static_cast<char32_t>(screen.charAt(row, c));
  }
  if (!(c1 >= screen.columns() - 1 && screen.rowContinues(row))) text += U'\n';
  return text;
}

std::u32string selectionText(const SelectionScreen& screen, const Selection& s) {
  std::u32string text;
  if (!s.start.valid() || !s.end.valid()) return text;
  int last = screen.columns() - 1;
  for (int row = s.start.row; row <= s.end.row; ++row) {
    int c0 = s.start.column, c1 = s.end.column;
    if (s.type == kHighlightLine && s.start.row != s.end.row) {
      c0 = row == s.start.row ? s.start.column : 0;
      c1 = row == s.end.row ? s.end.column : last;
    }
    text += rowText(screen, row, c0, c1);
  }
  if (!text.empty() && text.back() == U'\n') text.pop_back();
  return text;
}

}  // namespace bv
