// Screen buffer operations.
#include <vector>

#include "lib/te/te/printer.h"
#include "te_fixture.h"

namespace bv::test {
namespace {

using ScreenTest = TeFixture;

TEST_F(ScreenTest, CposClampsIntoTheBuffer) {
  cpos(t(), 30, 100);
  EXPECT_EQ(t()->row, 24);
  EXPECT_EQ(t()->col, 79);
  cpos(t(), -4, -9);
  EXPECT_EQ(t()->row, 0);
  EXPECT_EQ(t()->col, 0);
}

TEST_F(ScreenTest, CposWithOriginOffsetsStaysInTheRegion) {
  t()->orgrow = 2;
  t()->top = 2;
  t()->bottom = 10;
  t()->left = 0;
  t()->right = 79;
  cpos(t(), 0, 0);
  EXPECT_EQ(t()->row, 2);
  cpos(t(), 20, 0);
  EXPECT_EQ(t()->row, 10);
  // A region the host set outside the buffer still leaves the cursor inside.
  t()->top = 300;
  t()->bottom = 400;
  t()->right = 1000;
  t()->left = 900;
  cpos(t(), 0, 0);
  EXPECT_EQ(t()->row, 24);
  EXPECT_EQ(t()->col, 79);
}

TEST_F(ScreenTest, CposHalvesColumnsOnADoubleWidthRow) {
  t()->lineattr[5] = kLineDoubleWidth;
  cpos(t(), 5, 50);
  EXPECT_EQ(t()->col, 25);
  t()->lineattr[6] = kLineContinued;  // a continued row is normal width
  cpos(t(), 6, 50);
  EXPECT_EQ(t()->col, 50);
}

TEST_F(ScreenTest, LineFeedOnTheLastRowStoresTheTopRow) {
  make(24, 80);
  int held = t()->sbcount;
  put(0, "first");
  t()->row = 23;
  t()->col = 4;
  dowrap(t(), 1);
  EXPECT_EQ(t()->row, 23);
  EXPECT_EQ(t()->sbcount, held + 1);
  EXPECT_EQ(row(-1), "first");
  t()->wraptop = 1;
  dowrap(t(), 1);
  EXPECT_EQ(t()->row, 0);
  EXPECT_EQ(t()->sbcount, held + 1);
}

TEST_F(ScreenTest, ClearToBeginningWithNothingToClear) {
  put(3, "keep");
  t()->row = 3;
  t()->col = 0;
  vclrbol(t(), 3, 0);
  EXPECT_EQ(row(3), "keep");
  t()->col = 2;
  vclrbol(t(), 3, 1);
  EXPECT_EQ(row(3), "  ep");
}

TEST_F(ScreenTest, ClearToEndOfLineAndScreen) {
  for (int r = 0; r < 5; ++r) put(r, "abcdef");
  vclreol(t(), 1, 3);
  EXPECT_EQ(row(1), "abc");
  vclreos(t(), 2, 2);
  EXPECT_EQ(row(2), "ab");
  EXPECT_EQ(row(3), "");
  EXPECT_EQ(row(0), "abcdef");
}

TEST_F(ScreenTest, ProtectedCellsSurviveClearsInProtectMode) {
  put(0, "abcdef");
  t()->rowptr[0][2] |= kCellProtected;
  t()->protect = 1;
  vclreol(t(), 0, 0);
  EXPECT_EQ(row(0), "  c");
  EXPECT_EQ(t()->protect, 1);  // attroff/attron give protect mode back
}

TEST_F(ScreenTest, SelectiveEraseKeepsEraseProtectedCellsAndAttributes) {
  put(0, "abcdef");
  t()->rowptr[0][1] |= kCellEraseProtect;
  t()->rowptr[0][3] |= kCellUnderline;
  t()->selerase = 1;
  vclreol(t(), 0, 0);
  EXPECT_EQ(row(0), " b");
  EXPECT_EQ(t()->rowptr[0][3], 0xFF000000u | kCellUnderline | ' ');
  put(1, "xyz");
  t()->rowptr[1][2] |= kCellEraseProtect;
  vclear(t());
  EXPECT_EQ(row(1), "  z");
  EXPECT_EQ(t()->row, 0);
}

TEST_F(ScreenTest, FullClearCanGoToTheScrollback) {
  put(0, "kept");
  int held = t()->sbcount;
  vclear2(t(), 0);
  EXPECT_EQ(t()->sbcount, held);
  put(0, "kept");
  vclear(t());
  EXPECT_EQ(t()->sbcount, held + t()->rows);
  EXPECT_EQ(row(-t()->rows), "kept");
  EXPECT_EQ(row(0), "");
  t()->clrtosb = 1;
  put(0, "again");
  vclreos(t(), 0, 0);
  EXPECT_EQ(row(-t()->rows), "again");
}

TEST_F(ScreenTest, EraseCharactersStopsAtTheRowEnd) {
  put(0, std::string(80, 'q'));
  verasech(t(), 0, 75, 1000);
  EXPECT_EQ(row(0), std::string(75, 'q'));
  verasech(t(), 0, 2, 3);
  EXPECT_EQ(row(0), "qq   " + std::string(70, 'q'));
  EXPECT_EQ(t()->col, 2);
}

TEST_F(ScreenTest, NewlineInAScrollingRegionScrollsOnlyTheRegion) {
  for (int r = 0; r < 25; ++r) put(r, std::string(1, static_cast<char>('A' + r)));
  t()->regionset = 1;
  t()->top = 5;
  t()->bottom = 10;
  t()->left = 0;
  t()->right = 79;
  t()->row = 10;
  t()->col = 7;
  int held = t()->sbcount;
  newline(t());
  EXPECT_EQ(row(4), "E");
  EXPECT_EQ(row(5), "G");
  EXPECT_EQ(row(10), "");
  EXPECT_EQ(row(11), "L");
  EXPECT_EQ(t()->row, 10);
  EXPECT_EQ(t()->col, 7);
  EXPECT_EQ(t()->sbcount, held);  // nothing leaves a region for the history
  t()->row = 7;
  newline(t());
  EXPECT_EQ(t()->row, 8);
}

TEST_F(ScreenTest, AutomaticWrapMarksTheRowAndGoesToTheNext) {
  t()->row = 3;
  t()->col = 79;
  dowrap(t(), 0);
  EXPECT_EQ(t()->lineattr[3], kLineContinued);
  EXPECT_EQ(t()->row, 4);
  EXPECT_EQ(t()->col, 0);
}

TEST_F(ScreenTest, InsertInProtectModeOnAProtectedCellRingsTheBell) {
  put(0, "abc");
  t()->rowptr[0][1] |= kCellProtected;
  t()->protect = 1;
  t()->row = 0;
  t()->col = 1;
  vinsert(t(), 'X', 1);
  EXPECT_EQ(row(0), "abc");
  EXPECT_EQ(vidstub_count("VidBell"), 1);
  vdelete(t(), 1);
  EXPECT_EQ(row(0), "abc");
  EXPECT_EQ(vidstub_count("VidBell"), 2);
}

TEST_F(ScreenTest, InsertShiftsRightAndLosesTheLastCell) {
  std::string line(80, 'x');
  line[0] = 'a';
  line[79] = 'z';
  put(0, line);
  t()->row = 0;
  t()->col = 0;
  vinsert(t(), 'I', 1);
  EXPECT_EQ(t()->rowptr[0][0] & 0xFF, 'I');
  EXPECT_EQ(t()->rowptr[0][1] & 0xFF, 'a');
  EXPECT_EQ(t()->rowptr[0][79] & 0xFF, 'x');
  EXPECT_EQ(t()->col, 1);
}

TEST_F(ScreenTest, DeleteMovesTheRestLeft) {
  std::string line;
  for (int c = 0; c < 80; ++c) line += static_cast<char>('0' + c % 10);
  put(0, line);
  t()->row = 0;
  t()->col = 10;
  vdelete(t(), 3);
  for (int c = 10; c <= 76; ++c) EXPECT_EQ(t()->rowptr[0][c] & 0xFF, static_cast<unsigned>('0' + (c + 3) % 10)) << c;
  for (int c = 77; c <= 79; ++c) EXPECT_EQ(t()->rowptr[0][c] & 0xFF, ' ') << c;
  EXPECT_EQ(t()->col, 10);
}

TEST_F(ScreenTest, ScrollsMoveRowPointers) {
  for (int r = 0; r < 25; ++r) put(r, std::string(1, static_cast<char>('A' + r)));
  vuscroll(t(), 0, 0);
  EXPECT_EQ(row(0), "B");
  EXPECT_EQ(row(24), "");
  vdscroll(t(), 0);
  EXPECT_EQ(row(0), "");
  EXPECT_EQ(row(1), "B");
  vsline(t(), 5, 10, 0, 79);
  EXPECT_EQ(row(5), "G");
  EXPECT_EQ(row(10), "");
  EXPECT_EQ(row(11), "L");
  // A partial-width block copies only its columns.
  put(20, "abcd");
  put(21, "wxyz");
  vsline(t(), 20, 21, 1, 2);
  EXPECT_EQ(row(20), "axyd");
  EXPECT_EQ(row(21), "w  z");
}

TEST_F(ScreenTest, PagesKeepTheirOwnBuffers) {
  put(0, "page zero");
  selpage(t(), 1, 1);
  EXPECT_EQ(t()->page, 1);
  EXPECT_EQ(row(0), "");
  put(0, "page one");
  selpage(t(), 0, 1);
  EXPECT_EQ(row(0), "page zero");
  selpage(t(), 1, 0);
  EXPECT_EQ(row(0), "page one");
  selpage(t(), 7, 0);
  selpage(t(), -1, 0);
  EXPECT_EQ(t()->page, 1);
}

TEST_F(ScreenTest, NextAndPreviousPageWrapAround) {
  selpage(t(), 5, 0);
  selnext(t());
  EXPECT_EQ(t()->page, 0);
  selprev(t());
  EXPECT_EQ(t()->page, 5);
}

TEST_F(ScreenTest, SetvlinesWithTheSameRowsStillClears) {
  put(2, "text");
  setvlines(t(), t()->rows);
  EXPECT_EQ(row(2), "");
}

TEST_F(ScreenTest, TestdispFillsEveryCell) {
  testdisp(t(), 'E');
  for (int r = 0; r < t()->rows; ++r) EXPECT_EQ(row(r), std::string(80, 'E')) << r;
  EXPECT_EQ(t()->rowptr[3][7], t()->attr | 'E');
}

TEST_F(ScreenTest, ColourAttributesResolveThroughTheTable) {
  t()->features |= kFeatColor;
  EmMapColor(t(), 0, 0x21, 1);  // class 0: foreground 1, background 2
  EXPECT_EQ(EmGetDefaultAttr(t()), 0x21000000u);
  EXPECT_EQ(EmGetColorBits(t(), 0x800000), 0x21800000u);  // a class without a colour takes class 0's
  EmMapColor(t(), 0x800000, 0x43, 0);
  EXPECT_EQ(EmGetInuseColor(t(), 0x800000), 0x43000000u);
  EmMapColor(t(), 0x800000, -1, 0);
  EXPECT_EQ(t()->cat[8].colour, t()->defcat[8].colour);
  t()->nocolormap = 1;
  EmMapColor(t(), 0, 0x55, 1);
  EXPECT_EQ(t()->cat[0].colour, 0x21000000u);
}

TEST_F(ScreenTest, ReverseClassSwapsTheColours) {
  t()->features |= kFeatColor;
  EmSetColorAndAttr(t(), 0x12800000);  // reverse class, foreground 2, background 1
  EXPECT_EQ(t()->lastvattr & 0xFF000000u, 0x21000000u);
  EXPECT_EQ(t()->attr, 0x12800000u);
}

// Rows, columns and counts from a host never reach outside the buffer.
TEST_F(ScreenTest, HostControlledArgumentsAreBounded) {
  std::vector<int> values = {-100000, -1, 0, 1, 23, 24, 25, 79, 80, 131, 132, 249, 250, 100000};
  for (int a : values) {
    for (int b : values) {
      vclreol(t(), a, b);
      vclrbol(t(), a, b);
      vclreos(t(), a, b);
      verasech(t(), a, b, b);
      cpos(t(), a, b);
      vinsert(t(), 'i', b);
      vdelete(t(), a);
      viline(t(), a);
      vdline(t(), b);
      vuscroll(t(), a, 1);
      vdscroll(t(), b);
      vsline(t(), a, b, a, b);
      _vredraw(t(), a, b, a, b, 0);
      prcurlin(t(), a);
      t()->row = a;
      t()->col = b;
      dowrap(t(), 0);
      t()->row = b;
      t()->col = a;
      newline(t());
      ASSERT_GE(t()->row, 0);
      ASSERT_LT(t()->row, t()->bufrows);
      ASSERT_GE(t()->col, 0);
      ASSERT_LT(t()->col, t()->bufcols);
    }
  }
}

}  // namespace
}  // namespace bv::test
