// The TTY emulation on the cell buffer.
#include "lib/te/te/emulations.h"
#include "te_fixture.h"

namespace bv::test {
namespace {

class TtyTest : public TeFixture {
 protected:
  void home() {
    t()->row = 0;
    t()->col = 0;
  }
};

TEST_F(TtyTest, PrintableBytesAreStoredAndTheCursorAdvances) {
  home();
  feed("AB");
  EXPECT_EQ(row(0), "AB");
  EXPECT_EQ(t()->col, 2);
  EXPECT_EQ(t()->rowptr[0][0], 0xFF000000u | 'A');
}

TEST_F(TtyTest, LineFeedOnTheLastRowScrollsTheBuffer) {
  t()->row = t()->bufrows - 1;
  t()->col = 0;
  put(0, "top");
  feed("AB\r\n");
  EXPECT_EQ(t()->row, t()->bufrows - 1);
  EXPECT_EQ(t()->col, 0);
  EXPECT_EQ(row(t()->bufrows - 2), "AB");
  EXPECT_EQ(row(t()->bufrows - 1), "");
  EXPECT_EQ(row(0), "");  // "top" moved off
  EXPECT_EQ(vidstub_count("VidOutChar", 10), 1);
}

TEST_F(TtyTest, NoScrollModeGoesToRowZeroAndShowsNothingForTheLineFeed) {
  t()->wraptop = 1;
  t()->row = t()->bufrows - 1;
  t()->col = 0;
  put(0, "top");
  feed("AB\r\n");
  EXPECT_EQ(t()->row, 0);
  EXPECT_EQ(row(0), "top");
  EXPECT_EQ(row(t()->bufrows - 1), "AB");
  EXPECT_EQ(vidstub_count("VidOutChar", 10), 0);
}

TEST_F(TtyTest, NoScrollModeDropsAByteInTheLastCell) {
  t()->wraptop = 1;
  t()->row = t()->bufrows - 1;
  t()->col = t()->bufcols - 1;
  feed("Z");
  EXPECT_EQ(t()->rowptr[t()->row][t()->col] & 0xFF, ' ');
  EXPECT_EQ(t()->col, t()->bufcols - 1);
}

TEST_F(TtyTest, TabBlanksToTheNextStop) {
  home();
  feed("abcdefghij\r");
  feed("xyz\t");
  EXPECT_EQ(row(0), "xyz     ij");
  EXPECT_EQ(t()->col, 8);
  for (int c = 3; c < 8; ++c) EXPECT_EQ(t()->rowptr[0][c] & 0xFF, ' ') << c;
  feed("Q");
  EXPECT_EQ(row(0), "xyz     Qj");
}

// Tabs near the end of a row stop at its last column and never write past it (nor into
// the next row's cells, which follow in the buffer).
TEST_F(TtyTest, TabNeverPassesTheLastColumn) {
  struct Case {
    int cols, start, expected;
  } cases[] = {{80, 77, 79}, {80, 79, 79}, {75, 70, 72}, {75, 74, 74}, {132, 130, 131}, {1, 0, 0}};
  for (const auto& c : cases) {
    make(25, c.cols);
    home();
    put(1, "N");
    t()->col = c.start;
    feed("\t");
    EXPECT_EQ(t()->col, c.expected) << c.cols << " " << c.start;
    EXPECT_EQ(t()->row, 0);
    EXPECT_EQ(t()->rowptr[1][0] & 0xFF, 'N') << c.cols;
    feed("\t\t\t");
    EXPECT_EQ(t()->col, c.cols - 1);
    EXPECT_EQ(t()->row, 0);
  }
}

TEST_F(TtyTest, WrapAtTheColumnLimitMarksTheRowContinued) {
  make(25, 10);
  home();
  feed("0123456789AB\r\n");
  EXPECT_EQ(row(0), "0123456789");
  EXPECT_EQ(row(1), "AB");
  EXPECT_EQ(t()->lineattr[0], kLineContinued);
  EXPECT_EQ(t()->lineattr[1], 0);
  EXPECT_EQ(t()->row, 2);
}

TEST_F(TtyTest, BackspaceStopsAtColumnZero) {
  home();
  feed("ab\b\b\bX");
  EXPECT_EQ(row(0), "Xb");
  EXPECT_EQ(t()->col, 1);
}

// The bell and the other controls are shown (as the glyph of their position in the
// base set) but change neither the cells nor the cursor.
TEST_F(TtyTest, OtherControlsAreShownNotStored) {
  home();
  feed("a\x07\x1b\x7f" "b");
  EXPECT_EQ(row(0), "ab");
  EXPECT_EQ(t()->col, 2);
  EXPECT_EQ(vidstub_count("VidOutChar", 512 + 7), 1);
  EXPECT_EQ(vidstub_count("VidOutChar", 512 + 27), 1);
}

TEST_F(TtyTest, KeysAndVariant) {
  EXPECT_STREQ(TEemkey(t(), 308), "\x7f");
  EXPECT_STREQ(TEemkey(t(), 316), "/");
  EXPECT_STREQ(TEemkey(t(), 319), "\b");
  EXPECT_STREQ(TEemkey(t(), 256), "\x1b]M");
  EXPECT_EQ(TEeminit(t(), "tTy"), 0);
  EXPECT_EQ(TEeminit(t(), "vt100"), 0);  // a variant is bound already
  EXPECT_EQ(TEeminit(t(), nullptr), 0);
  te fresh;
  fresh.proc = &ttyproc;
  EXPECT_EQ(TEeminit(&fresh, "vt100"), -1);
}

// The owner of the record may leave the cursor anywhere; output still stays inside.
TEST_F(TtyTest, CursorOutsideTheBufferIsBroughtBack) {
  for (auto rc : {std::pair{-5, -5}, std::pair{400, 400}, std::pair{24, 80}}) {
    t()->row = rc.first;
    t()->col = rc.second;
    feed("xy\t\r\n\b");
    EXPECT_GE(t()->row, 0);
    EXPECT_LT(t()->row, t()->bufrows);
    EXPECT_GE(t()->col, 0);
    EXPECT_LT(t()->col, t()->bufcols);
  }
}

}  // namespace
}  // namespace bv::test
