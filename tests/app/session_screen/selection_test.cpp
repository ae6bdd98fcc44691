// The selection rules without a window: the word a long press takes, the cell under a
// point, a selection kept in order while a handle moves, the pieces it is drawn in, and
// the text a copy takes.
#include "app/session_screen/rules/selection.h"

#include <gtest/gtest.h>

#include <vector>

namespace bv {
namespace {

struct Screen : SelectionScreen {
  std::vector<std::u32string> lines;
  std::vector<bool> continues;
  int cols = 20;
  int columns() const override { return cols; }
  int rows() const override { return int(lines.size()); }
  uint32_t charAt(int row, int column) const override {
    const std::u32string& l = lines.at(row);
    return column >= 0 && column < int(l.size()) ? l[column] : U' ';
  }
  bool rowContinues(int row) const override { return row < int(continues.size()) && continues[row]; }
};

TEST(Selection, ALongPressTakesTheWordUnderIt) {
  Screen s;
  s.lines = {U"  hello world", U"a,b caf\u00e9x   z", U"end" + std::u32string(17, U'w')};
  struct Case {
    int column, row;
    ColumnRange want;
  } cases[] = {
      {6, 0, {2, 6}},     // in "hello"
      {2, 0, {2, 6}},     // on its first letter
      {7, 0, {7, 7}},     // the single blank between the words
      {0, 0, {0, 1}},     // the leading blanks
      {12, 0, {8, 12}},   // "world" to its end
      {15, 0, {13, 19}},  // blanks up to the last column
      {1, 1, {1, 1}},     // a comma alone
      {5, 1, {4, 6}},     // "caf", stopped by a character from 0x80
      {7, 1, {7, 7}},     // that character alone
      {8, 1, {8, 8}},     // a letter after it
      {10, 2, {0, 19}},   // a word to the last column
  };
  for (const Case& k : cases) EXPECT_EQ(wordAt(s, {k.column, k.row}), k.want) << k.column << "," << k.row;
}

TEST(Selection, TheCellUnderAPointIsAlwaysOnTheScreen) {
  // Scale 2: a top offset of 10 px and cells of 20 px height; 8 px wide, 4 px left.
  CellGeometry g{80, 24, 8, 20, 4, 10};
  struct Case {
    double x, y;
    CellPoint want;
  } cases[] = {
      {4, 10, {0, 0}},    {11.9, 29.9, {0, 0}}, {12, 30, {1, 1}},   {2 * 100, 2 * 15, {24, 1}},
      {-50, 40, {0, 1}},  // left of the screen: column 0
      {40, -30, {4, 0}},  // above it: row 0
      {-1, -1, {0, 0}},   {1e6, 1e6, {79, 23}},
  };
  for (const Case& k : cases) EXPECT_EQ(cellAtPixel(k.x, k.y, g), k.want) << k.x << "," << k.y;
  EXPECT_EQ(cellAtPixel(5, 5, CellGeometry{}), (CellPoint{0, 0})) << "no screen yet";
}

TEST(Selection, HandlesKeepTheSelectionInOrder) {
  Selection line{{3, 2}, {5, 4}, kHighlightLine};
  Selection block{{3, 2}, {5, 4}, kHighlightBlock};
  struct Case {
    const char* name;
    Selection stored;
    CellPoint start, end;
    Selection want;
  } cases[] = {
      {"start dragged below the end row", line, {9, 6}, {5, 4}, {{5, 4}, {5, 4}, kHighlightLine}},
      {"start dragged onto the end row past its column", line, {8, 4}, {5, 4}, {{5, 4}, {5, 4}, kHighlightLine}},
      {"start dragged onto the end row before its column", line, {1, 4}, {5, 4}, {{1, 4}, {5, 4}, kHighlightLine}},
      {"start dragged up, any column", line, {70, 0}, {5, 4}, {{70, 0}, {5, 4}, kHighlightLine}},
      {"end dragged above the start", line, {3, 2}, {1, 0}, {{3, 2}, {3, 2}, kHighlightLine}},
      {"end dragged to the start row before it", line, {3, 2}, {1, 2}, {{3, 2}, {3, 2}, kHighlightLine}},
      {"end dragged off the screen", line, {3, 2}, {200, 99}, {{3, 2}, {79, 23}, kHighlightLine}},
      {"block start past the end, per coordinate", block, {9, 1}, {5, 4}, {{5, 1}, {5, 4}, kHighlightBlock}},
      {"block end before the start", block, {3, 2}, {1, 7}, {{3, 2}, {3, 7}, kHighlightBlock}},
      {"new selection clamped", Selection{}, {-4, -2}, {90, 30}, {{0, 0}, {79, 23}, kHighlightLine}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Selection got = normaliseSelection(k.start, k.end, k.stored, 80, 24);
    EXPECT_EQ(got.start, k.want.start);
    EXPECT_EQ(got.end, k.want.end);
    EXPECT_EQ(got.type, k.want.type);
  }
}

TEST(Selection, PiecesAndRepaintArea) {
  using Pieces = std::array<CellRect, 3>;
  CellRect none{};
  struct Case {
    const char* name;
    Selection s;
    Pieces pieces;
    CellRect area;
  } cases[] = {
      {"three rows", {{3, 2}, {5, 4}, kHighlightLine}, {CellRect{3, 2, 79, 2}, {0, 3, 79, 3}, {0, 4, 5, 4}},
       {0, -3, 79, 8}},
      {"two rows", {{3, 2}, {5, 3}, kHighlightLine}, {CellRect{3, 2, 79, 2}, {0, 3, 5, 3}, none}, {0, -3, 79, 7}},
      {"one row", {{3, 2}, {5, 2}, kHighlightLine}, {CellRect{3, 2, 5, 2}, none, none}, {3, 1, 5, 3}},
      {"block", {{3, 2}, {5, 4}, kHighlightBlock}, {CellRect{3, 2, 5, 4}, none, none}, {3, 2, 5, 4}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(highlightPieces(k.s, 80), k.pieces);
    EXPECT_EQ(highlightArea(k.s, 80), k.area);
  }
}

TEST(Selection, CopyTakesTheTextAsShown) {
  Screen s;
  s.cols = 12;
  s.lines = {U"row zero", U"0123456789ab", U"ABCDEFGHIJKL", U"abcdefghijkl", U"wrapped line", U"goes on",
             U"\U0001F600 wide"};
  s.continues = {false, false, false, false, true, false, false};
  struct Case {
    const char* name;
    Selection sel;
    std::u32string want;
  } cases[] = {
      {"block rows 1-3, columns 5-9", {{5, 1}, {9, 3}, kHighlightBlock}, U"56789\nFGHIJ\nfghij"},
      {"line over three rows", {{9, 1}, {2, 3}, kHighlightLine}, U"9ab\nABCDEFGHIJKL\nabc"},
      {"line on one row", {{4, 0}, {7, 0}, kHighlightLine}, U"zero"},
      {"a wrapped row joins the next", {{0, 4}, {6, 5}, kHighlightLine}, U"wrapped linegoes on"},
      {"a character beyond 16 bits stays whole", {{0, 6}, {5, 6}, kHighlightLine}, U"\U0001F600 wide"},
      {"no selection", Selection{}, U""},
      {"a negative point", {{-1, 0}, {3, 0}, kHighlightLine}, U""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(selectionText(s, k.sel), k.want);
  }
  // A row text keeps its line end unless it reaches the end of a row that runs on.
  EXPECT_EQ(rowText(s, 4, 0, 5), U"wrappe\n");
  EXPECT_EQ(rowText(s, 4, 0, 11), U"wrapped line");
  EXPECT_EQ(rowText(s, 9, 0, 3), U"") << "off the screen";
}

}  // namespace
}  // namespace bv
