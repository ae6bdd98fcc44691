// Scroll-back ring, viewing it, and resizing with re-wrap.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "te_fixture.h"

namespace bv::test {
namespace {

class ScrollbackTest : public TeFixture {
 protected:
  void lines(int from, int to) {
    for (int i = from; i <= to; ++i) feed("line " + std::to_string(i) + "\r\n");
  }
  // The cells of history line k (-1 the newest).
  const tecell* historyLine(int k) { return _resizeGetVScreenLine(t(), k); }
};

TEST_F(ScrollbackTest, RingKeepsTheNewestThousandLines) {
  lines(1, 1100);
  EXPECT_EQ(t()->sbcount, 1000);
  // The cursor sits on the last row: lines 1077..1100 are on the screen.
  EXPECT_EQ(row(t()->rows - 2), "line 1100");
  EXPECT_EQ(row(-1), "line 1076");
  EXPECT_EQ(row(-1000), "line 77");
  EXPECT_EQ(_resizeGetVScreenLine(t(), -1001), nullptr);
}

TEST_F(ScrollbackTest, ViewingBackIsLimitedToTheLinesHeld) {
  t()->row = 0;
  lines(1, 54);  // 30 lines scroll off a 25-row screen
  ASSERT_EQ(t()->sbcount, 30);
  sbdisplay(t(), 5000);
  EXPECT_EQ(t()->sbview, 30);
  EXPECT_EQ(row(0), "line 1");
  EXPECT_EQ(row(24), "line 25");
  sbdisplay(t(), 0);
  EXPECT_EQ(t()->sbview, 0);
}

TEST_F(ScrollbackTest, ViewingBackAndReturningRestoresTheScreenAndCursor) {
  lines(1, 40);
  feed("prompt> ");
  int row0 = t()->row, col0 = t()->col;
  std::string live = row(row0);
  sbdisplay(t(), 3);
  EXPECT_EQ(row(0), "line 14");  // three history lines above the live rows
  EXPECT_EQ(row(3), "line 17");
  sbdisplay(t(), 4);
  EXPECT_EQ(row(0), "line 13");
  EXPECT_EQ(row(4), "line 17");
  sbdisplay(t(), 3);
  EXPECT_EQ(row(0), "line 14");
  sbreset(t());
  EXPECT_EQ(t()->row, row0);
  EXPECT_EQ(t()->col, col0);
  EXPECT_EQ(row(row0), live);
  EXPECT_EQ(row(0), "line 17");
}

TEST_F(ScrollbackTest, OneLineMoreScrollsTheWindowAndDrawsOnlyTheTopRow) {
  lines(1, 40);
  sbdisplay(t(), 1);
  vidstub_clear();
  sbdisplay(t(), 2);
  EXPECT_EQ(vidstub_count("VidScrollComplexRegion", t()->rows - 1), 1);
  EXPECT_EQ(vidstub_count("VidClearEx"), 0);  // no full repaint
}

TEST_F(ScrollbackTest, OneLineLessScrollsUpAndDrawsOnlyTheBottomRow) {
  lines(1, 40);
  sbdisplay(t(), 3);
  vidstub_clear();
  sbdisplay(t(), 2);
  EXPECT_EQ(vidstub_count("VidScrollComplexRegion", 0), 1);
  EXPECT_EQ(vidstub_count("VidClearEx"), 0);
  EXPECT_EQ(row(0), "line 15");
  EXPECT_EQ(row(t()->rows - 1), "line 39");  // live row 22 at the bottom
  EXPECT_EQ(t()->row, t()->rows - 1);
  // A jump repaints everything.
  vidstub_clear();
  sbdisplay(t(), 10);
  EXPECT_EQ(vidstub_count("VidClearEx"), 1);
  EXPECT_EQ(row(0), "line 7");
  sbreset(t());
}

TEST_F(ScrollbackTest, OutputWhileViewingLandsOnTheLiveScreen) {
  lines(1, 40);
  sbdisplay(t(), 10);
  feed("new");
  EXPECT_EQ(t()->sbview, 0);
  EXPECT_EQ(row(t()->rows - 1), "new");
  EXPECT_EQ(row(-1), "line 16");
}

TEST_F(ScrollbackTest, OnlyPageZeroStoresLines) {
  selpage(t(), 2, 0);
  sbaddline(t(), 0);
  EXPECT_EQ(t()->sbcount, 0);
}

// A 100-character line shown in two rows becomes one row at 132 columns.
TEST_F(ScrollbackTest, WiderScreenJoinsAWrappedLine) {
  t()->row = 0;
  t()->col = 0;
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('a' + i % 26);
  feed(text + "\r\nnext");
  ASSERT_EQ(t()->lineattr[0], kLineContinued);
  vsetsize(t(), 25, 132, 1);
  EXPECT_EQ(t()->cols, 132);
  // Re-wrapped from the bottom up: the blank rows below stay, the joined line needs
  // one row less, so a blank row opens above it.
  EXPECT_EQ(row(0), "");
  EXPECT_EQ(row(1), text);
  EXPECT_EQ(t()->lineattr[1], 0);
  EXPECT_EQ(row(2), "next");
  EXPECT_EQ(t()->row, 2);
  EXPECT_EQ(t()->col, 4);
}

struct WrapCase {
  int length;  // characters in one logical line
  int oldcols, newcols;
  int rows;    // rows it occupies after the re-wrap
};

class RewrapTest : public ScrollbackTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(RewrapTest, LogicalLineTakesTheRowsItNeeds) {
  const WrapCase& c = GetParam();
  make(10, c.oldcols);
  std::string text;
  for (int i = 0; i < c.length; ++i) text += static_cast<char>('A' + i % 26);
  // Write the line directly: full rows continued, the last one not.
  int oldrows = (c.length + c.oldcols - 1) / c.oldcols;
  for (int k = 0; k < oldrows; ++k) {
    put(2 + k, text.substr(k * c.oldcols, c.oldcols));
    t()->lineattr[2 + k] = k + 1 < oldrows ? kLineContinued : 0;
  }
  t()->row = 9;
  t()->col = 0;
  vsetsize(t(), 10, c.newcols, 1);
  // Below the line: rows 2+oldrows..9 stay blank rows, one each.
  int below = 10 - (2 + oldrows);
  int last = 9 - below;
  std::string joined;
  for (int k = 0; k < c.rows; ++k) {
    int r = last - c.rows + 1 + k;
    joined += row(r) + std::string(c.newcols - row(r).size(), ' ');
    EXPECT_EQ(t()->lineattr[r], k + 1 < c.rows ? kLineContinued : 0) << r;
  }
  while (!joined.empty() && joined.back() == ' ') joined.pop_back();
  EXPECT_EQ(joined, text);
  EXPECT_EQ(row(last - c.rows), "");  // the blank row above
  EXPECT_EQ(t()->row, 9);
}

INSTANTIATE_TEST_SUITE_P(Widths, RewrapTest,
                         ::testing::Values(WrapCase{80, 80, 80, 1}, WrapCase{90, 80, 40, 3},
                                           WrapCase{100, 80, 132, 1}, WrapCase{160, 80, 50, 4},
                                           WrapCase{20, 80, 10, 2}, WrapCase{132, 132, 80, 2}));

TEST_F(ScrollbackTest, CursorStaysOnItsCharacter) {
  make(10, 20);
  t()->row = 0;
  t()->col = 0;
  feed("0123456789abcdefghijKLMNO");  // 25 characters: cursor after O on the second row
  t()->row = 1;
  t()->col = 2;  // on "M"
  vsetsize(t(), 10, 8, 1);
  EXPECT_EQ(t()->rowptr[t()->row][t()->col] & 0xFF, 'M');
  vsetsize(t(), 10, 30, 1);
  EXPECT_EQ(t()->rowptr[t()->row][t()->col] & 0xFF, 'M');
  vsetsize(t(), 4, 3, 1);
  EXPECT_EQ(t()->rowptr[t()->row][t()->col] & 0xFF, 'M');
}

TEST_F(ScrollbackTest, HistoryIsReWrappedWithTheScreen) {
  make(5, 20);
  for (int i = 0; i < 10; ++i) feed(std::string(30, static_cast<char>('a' + i)) + "\r\n");
  ASSERT_GT(t()->sbcount, 0);
  vsetsize(t(), 5, 40, 1);
  // Every 30-character line now fits one row: the newest history line is line "h".
  EXPECT_EQ(row(t()->rows - 1), "");
  EXPECT_EQ(row(t()->rows - 2), std::string(30, 'j'));
  EXPECT_EQ(row(-1), std::string(30, 'f'));
  EXPECT_EQ(t()->sbwidth, 40);
  sbdisplay(t(), 3);
  EXPECT_EQ(row(0), std::string(30, 'd'));
  sbreset(t());
}

// Output without a line end for longer than the history holds: one logical line. A
// re-wrap keeps its end rather than dropping it whole.
TEST_F(ScrollbackTest, AnOverlongLineKeepsItsEnd) {
  make(5, 10);
  sbrelease(t());
  sbinit(t(), 4);
  t()->row = 0;
  t()->col = 0;
  std::string text;
  for (int i = 0; i < 200; ++i) text += static_cast<char>('a' + i % 26);
  feed(text);
  ASSERT_EQ(t()->sbcount, 4);  // the history holds the last 80 characters (and the cursor row)
  vsetsize(t(), 5, 5, 1);
  // 17 rows of 5 would be needed; 9 fit (4 history + 5 screen) and hold its end.
  EXPECT_EQ(t()->sbcount, 4);
  std::string shown;
  for (int r = -4; r < 5; ++r) shown += row(r) + std::string(5 - row(r).size(), ' ');
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  EXPECT_EQ(shown, text.substr(160));
  EXPECT_EQ(t()->row, 4);
  EXPECT_EQ(t()->col, 0);
}

TEST_F(ScrollbackTest, ShrinkingRowsPushesTextIntoTheHistory) {
  for (int r = 0; r < 25; ++r) put(r, "row " + std::to_string(r));
  t()->row = 24;
  t()->col = 0;
  vsetsize(t(), 10, 80, 1);
  EXPECT_EQ(row(9), "row 24");
  EXPECT_EQ(row(0), "row 15");
  EXPECT_EQ(row(-1), "row 14");
  EXPECT_EQ(t()->sbcount, 15);
  EXPECT_EQ(t()->row, 9);
}

TEST_F(ScrollbackTest, SizesAreClamped) {
  vsetsize(t(), 1000, 1000, 0);
  EXPECT_EQ(t()->rows, 250);
  EXPECT_EQ(t()->cols, 132);
  vsetsize(t(), 0, -5, 0);
  EXPECT_EQ(t()->rows, 1);
  EXPECT_EQ(t()->cols, 1);
  feed("abc\tde\r\n\b");
  EXPECT_EQ(t()->row, 0);
  EXPECT_EQ(t()->col, 0);
}

TEST_F(ScrollbackTest, OtherPagesAreCutOrPadded) {
  selpage(t(), 1, 0);
  put(24, "bottom of page one");
  put(0, "top of page one");
  selpage(t(), 0, 0);
  vsetsize(t(), 10, 10, 1);
  selpage(t(), 1, 0);
  EXPECT_EQ(row(9), "bottom of");
  EXPECT_EQ(t()->stride, 10);
  selpage(t(), 0, 0);
  vsetsize(t(), 25, 80, 1);
  selpage(t(), 1, 0);
  EXPECT_EQ(row(9), "bottom of");
  EXPECT_EQ(row(24), "");
}

TEST_F(ScrollbackTest, StatusLineRowFollowsTheTextRows) {
  t()->statline = 1;
  vsetsize(t(), 26, 80, 1);
  EXPECT_EQ(t()->bufrows, 26);
  EXPECT_EQ(t()->rows, 25);
  ASSERT_NE(t()->rowptr[25], nullptr);
  put(25, "status");
  put(24, "text");
  t()->row = 24;
  vsetsize(t(), 11, 40, 1);
  EXPECT_EQ(t()->rows, 10);
  EXPECT_EQ(row(10), "status");
  EXPECT_EQ(row(9), "text");
}

TEST_F(ScrollbackTest, ResizeOnAnotherPageKeepsPageZerosHistory) {
  lines(1, 40);
  selpage(t(), 3, 0);
  put(24, "three");
  vsetsize(t(), 20, 100, 1);
  EXPECT_EQ(row(19), "three");  // the bottom rows are kept
  EXPECT_EQ(t()->cols, 100);
  selpage(t(), 0, 0);
  EXPECT_EQ(t()->stride, 100);
  EXPECT_EQ(row(t()->rows - 2), "line 40");
  EXPECT_EQ(row(-1), "line 21");
  EXPECT_EQ(t()->row, t()->rows - 1);
}

// A resize mends the wide characters the new width cuts in the lines the history holds,
// and neither reads nor writes the rest of its block: a history is mostly empty, and
// every first touch of a page costs a fault (at each step of a window drag).
TEST_F(ScrollbackTest, AResizeTouchesOnlyTheHistoryLinesHeld) {
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);  // a large block comes fresh from the system
  constexpr int kCapacity = 20000;
  sbrelease(t());
  sbinit(t(), kCapacity);
  const tecell han = 0x4E2D & kCellCodeMask;
  t()->row = t()->rows - 1;
  for (int i = 0; i < 60; ++i) {
    t()->rowptr[t()->row][78] = han | kCellWide;
    t()->rowptr[t()->row][79] = han | kCellWideRight;
    feed("x\r\n");
  }
  ASSERT_EQ(t()->sbcount, 60);
  ASSERT_TRUE(historyLine(-1)[78] & kCellWide);
  vsetsize(t(), t()->rows, 79, 1);  // each line is cut again between the two halves
  ASSERT_GT(t()->sbcount, 60);
  for (int k = 1; k <= t()->sbcount; ++k)
    for (int c = 0; c < t()->cols; ++c) ASSERT_EQ(historyLine(-k)[c] & kCellWideBits, 0u) << -k << "," << c;
  // The block's rows before the first line held have never been read or written: all
  // but the first page (the address sanitizer's allocator fills a block's first bytes)
  // and the pages a huge page around the written ones could take in.
  const long page = sysconf(_SC_PAGESIZE);
  const auto first = reinterpret_cast<uintptr_t>(t()->sblines[0]);
  const auto held = reinterpret_cast<uintptr_t>(t()->sblines[kCapacity - t()->sbcount]);
  const uintptr_t start = (first + page - 1) / page * page + page;
  const uintptr_t end = (held - (2u << 20)) / page * page;
  ASSERT_GT(end, start + (1u << 20));
  std::vector<unsigned char> resident((end - start) / page);
  ASSERT_EQ(mincore(reinterpret_cast<void*>(start), end - start, resident.data()), 0);
  EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char p) { return p & 1; }), 0)
      << "of " << resident.size() << " pages";
}

TEST_F(ScrollbackTest, WindowSizeChangedIsCalled) {
  static int seen = 0;
  seen = 0;
  TeAppHooks hooks;
  hooks.windowSizeChanged = [](te*, int cols, int rows) { seen = cols * 1000 + rows; };
  te_set_app_hooks(t(), &hooks);
  vsetsize(t(), 30, 100, 1);
  EXPECT_EQ(seen, 100030);
}

}  // namespace
}  // namespace bv::test
