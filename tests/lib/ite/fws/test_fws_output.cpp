// Text output and the scroll region as a table of cases.
#include <cstring>

#include "fws_fixture.h"

namespace bv::test {
namespace {

using FwsOutput = FwsFixture;

struct OutputCase {
  const char* name;
  int row, col;          // caret before (row from the bottom)
  std::string text;
  int wrap = 1, lfCr = 0, crLf = 0;
  int region[4] = {-1};  // scroll region, or {-1} for the whole screen
  int result;            // wraps + 1
  int endRow, endCol;
  std::vector<std::pair<int, std::string>> rows;  // row from the bottom, its text from column 0
};

std::string run(char c, int n) { return std::string(static_cast<size_t>(n), c); }

class FwsOutputTable : public FwsFixture, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(FwsOutputTable, StoresMovesAndScrolls) {
  const OutputCase& c = GetParam();
  make(24, 80, 720, 468, 2);
  // Rows marked with their number, so that scrolling shows.
  for (int row = 0; row < 24; ++row) {
    fws_caretpos(r(), 70, row, 0);
    std::string mark = "R" + std::to_string(row);
    fws_puts(r(), mark.data(), static_cast<int>(mark.size()), 0);
  }
  fws_setwrapline(r(), c.wrap);
  r()->lfImpliesCr = static_cast<uint8_t>(c.lfCr);
  r()->crImpliesLf = static_cast<uint8_t>(c.crLf);
  if (c.region[0] >= 0) {
    ASSERT_EQ(fws_setscrl(r(), c.region), 1);
  }
  fws_caretpos(r(), c.col, c.row, 0);
  EXPECT_EQ(fws_puts(r(), c.text.data(), static_cast<int>(c.text.size()), 0), c.result);
  EXPECT_EQ(r()->caretRow, c.endRow);
  EXPECT_EQ(r()->caretCol, c.endCol);
  for (const auto& [row, text] : c.rows) EXPECT_EQ(rowText(row).substr(0, text.size()), text) << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FwsOutputTable,
    ::testing::Values(
        OutputCase{"FullRowLeavesAPendingWrap", 5, 0, run('a', 80), 1, 0, 0, {-1}, 1, 5, 79, {{5, run('a', 80)}}},
        OutputCase{"OneMoreCharacterWraps", 5, 0, run('a', 80) + "b", 1, 0, 0, {-1}, 2, 4, 1, {{5, run('a', 80)}, {4, "b"}}},
        OutputCase{"LineFeedAfterAFullRowMovesOnce", 5, 0, run('a', 80) + "\n", 1, 0, 0, {-1}, 1, 4, 79,
                   {{5, run('a', 80)}, {4, run(' ', 70) + "R4"}}},
        OutputCase{"TabGoesToTheNextMultipleOfEight", 5, 5, "\tx", 1, 0, 0, {-1}, 1, 5, 9, {{5, "     " + run(' ', 3) + "x"}}},
        OutputCase{"TabNearTheEndStopsAtTheRow", 5, 77, "\t", 1, 0, 0, {-1}, 1, 5, 79, {{5, run(' ', 70) + "R5" + run(' ', 8)}}},
        OutputCase{"WrapOffCutsTheRunAndShowsItsLastCharacter", 5, 75, "abcdefghij", 0, 0, 0, {-1}, 1, 5, 79,
                   {{5, run(' ', 70) + "R5   abcdj"}}},
        OutputCase{"BackspaceStopsAtColumnZero", 5, 1, "\b\b\bX", 1, 0, 0, {-1}, 1, 5, 1, {{5, "X"}}},
        OutputCase{"CarriageReturnAndLineFeed", 5, 10, "ab\r\ncd", 1, 0, 0, {-1}, 1, 4, 2, {{5, run(' ', 10) + "ab"}, {4, "cd"}}},
        OutputCase{"LineFeedImpliesReturn", 5, 10, "ab\ncd", 1, 1, 0, {-1}, 1, 4, 2, {{4, "cd"}}},
        OutputCase{"ReturnImpliesLineFeed", 5, 10, "ab\rcd", 1, 0, 1, {-1}, 1, 4, 2, {{4, "cd"}}},
        OutputCase{"LineFeedOnTheBottomRowScrollsTheScreen", 0, 0, "x\ny", 1, 0, 0, {-1}, 1, 0, 2,
                   {{1, "x" + run(' ', 69) + "R0"}, {0, " y"}, {23, run(' ', 70) + "R22"}, {24, run(' ', 70) + "R23"}}},
        OutputCase{"WrapOnTheBottomRowScrolls", 0, 78, "abc", 1, 0, 0, {-1}, 2, 0, 1, {{1, run(' ', 70) + "R0      ab"}, {0, "c"}}},
        OutputCase{"RegionScrollsOnlyItsRows", 10, 0, "\n", 1, 0, 0, {15, 0, 10, 79}, 1, 10, 0,
                   {{16, run(' ', 70) + "R16"}, {15, run(' ', 70) + "R14"}, {11, run(' ', 70) + "R10"},
                    {10, run(' ', 80)}, {9, run(' ', 70) + "R9"}}},
        OutputCase{"LineFeedBelowTheRegionMovesDown", 5, 3, "\n", 1, 0, 0, {15, 0, 10, 79}, 1, 4, 3, {{5, run(' ', 70) + "R5"}}},
        OutputCase{"LineFeedOnRowZeroOutsideTheRegionStays", 0, 3, "\n\n", 1, 0, 0, {15, 0, 10, 79}, 1, 0, 3, {{0, run(' ', 70) + "R0"}}},
        OutputCase{"ShiftOutKeepsControlsAsCharacters", 5, 0, "a\x0E\n\r\x0F\n", 1, 0, 0, {-1}, 1, 4, 5, {{5, "a\x0E\n\r\x0F"}}},
        OutputCase{"BellStoresNothing", 5, 0, "a\ab", 1, 0, 0, {-1}, 1, 5, 2, {{5, "ab"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FwsOutput, WrapPendingSurvivesCallsButAPlacedCaretCancelsIt) {
  make(24, 80, 720, 468);
  put(3, 0, run('a', 80));
  EXPECT_EQ(r()->wrapPending, 1u);
  EXPECT_EQ(fws_puts(r(), "b", 1, 0), 2);
  EXPECT_EQ(r()->caretRow, 23 - 4);
  put(6, 0, run('a', 80));
  fws_caretpos(r(), -1, -1, 0);  // placed where it is
  EXPECT_EQ(fws_puts(r(), "b", 1, 0), 1);
  EXPECT_EQ(rowText(23 - 6).back(), 'b');
}

TEST_F(FwsOutput, ALineFeedAtTheBottomMovesTheTopLineIntoTheScrollback) {
  make(24, 80, 720, 468, 3);
  put(0, 0, "first line");
  fws_caretpos(r(), 0, 0, 0);
  fws_puts(r(), "\n", 1, 0);
  EXPECT_EQ(rowText(24).substr(0, 10), "first line");
  EXPECT_EQ(rowText(23).substr(0, 10), run(' ', 10));
  // Three more: the oldest scroll-back row is dropped.
  fws_puts(r(), "\n\n\n", 3, 0);
  EXPECT_EQ(rowText(26).substr(0, 10), run(' ', 10));
  EXPECT_TRUE(r()->attrs[26 * 132] & kFwsRunStart);  // the top buffer row keeps a run
}

TEST_F(FwsOutput, ScrollRegionsAreCheckedAndNullRestoresTheDefault) {
  make(24, 80, 720, 468);
  struct Region {
    int32_t r[4];
    int ok;
  };
  for (Region c : {Region{{10, 0, 10, 79}, 0}, Region{{24, 0, 0, 79}, 0}, Region{{23, 0, -1, 79}, 0},
                   Region{{23, 5, 0, 5}, 0}, Region{{23, 0, 0, 80}, 0}, Region{{23, -1, 0, 79}, 0},
                   Region{{11, 0, 10, 79}, 1}, Region{{23, 0, 0, 79}, 1}}) {
    int32_t before[4];
    memcpy(before, r()->scrollRegion, sizeof before);
    EXPECT_EQ(fws_setscrl(r(), c.r), c.ok) << c.r[0] << " " << c.r[1] << " " << c.r[2] << " " << c.r[3];
    EXPECT_EQ(memcmp(r()->scrollRegion, c.ok ? c.r : before, sizeof before), 0);
  }
  int32_t region[4] = {15, 0, 10, 79};
  fws_setscrl(r(), region);
  EXPECT_EQ(fws_setscrl(r(), nullptr), 1);
  EXPECT_EQ(memcmp(r()->scrollRegion, r()->defaultScrollRegion, sizeof region), 0);
}

TEST_F(FwsOutput, ClearScreenBlanksTheScreenButNotTheScrollbackOrTheCaret) {
  make(24, 80, 720, 468, 2);
  put(0, 0, "top");
  fws_puts(r(), "\n", 1, 0);
  fws_caretpos(r(), 0, 0, 0);
  fws_puts(r(), "x\n", 2, 0);  // "top" is now in the scroll-back
  r()->clearAttr = kFwsUnderline;
  fws_caretpos(r(), 7, 3, 0);
  fws_clearscreen(r());
  EXPECT_EQ(r()->caretRow, 3);
  EXPECT_EQ(r()->caretCol, 7);
  for (int row = 0; row < 24; ++row) EXPECT_EQ(rowText(row), run(' ', 80)) << row;
  EXPECT_EQ(r()->attrs[5 * 132 + 5], kFwsUnderline);
  EXPECT_EQ(rowText(24).substr(0, 3), "top");
}

TEST_F(FwsOutput, NullOrEmptyTextWritesNothing) {
  make(24, 80, 720, 468);
  EXPECT_EQ(fws_puts(r(), nullptr, 5, 0), 1);
  EXPECT_EQ(fws_puts(r(), "abc", 0, 0), 1);
  EXPECT_EQ(fws_puts_uc16(r(), nullptr, 4, 0), 1);
  const uint16_t wide[] = {0x263A, 'A'};
  fws_caretpos(r(), 0, 0, 0);
  EXPECT_EQ(fws_puts_uc16(r(), wide, 4, 0), 1);
  EXPECT_EQ(r()->cells[0], 0x263A);
  EXPECT_EQ(r()->cells[1], 'A');
}

}  // namespace
}  // namespace bv::test
