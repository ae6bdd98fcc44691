#include <limits>

#include "pgl_fixture.h"

namespace bv::testing {
namespace {

using raster::pixelOf;
constexpr uint32_t kRed = 0xFF0000FF;
constexpr uint32_t kBlue = 0xFFFF0000;

using PglDraw = PglTest;

TEST_F(PglDraw, FillRectIsExactAndReportsTheAskedRectangle) {
  winsetfgcolor(ctx, kRed);
  frame.forget();
  winfillrect(ctx, 10, 20, 5, 3);
  EXPECT_EQ(count(10, 20, 15, 23, pixelOf(kRed)), 15);
  EXPECT_EQ(countAll(pixelOf(kRed)), 15);
  ASSERT_EQ(frame.invalidated.size(), 1u);
  EXPECT_EQ(frame.invalidated[0], (PglRectF{10, 20, 5, 3}));
}

TEST_F(PglDraw, FillRectStartingOffScreenIsDroppedAndOverhangIsCut) {
  winsetfgcolor(ctx, kRed);
  frame.forget();
  winfillrect(ctx, -1, 0, 10, 10);
  winfillrect(ctx, 0, -1, 10, 10);
  EXPECT_EQ(countAll(pixelOf(kRed)), 0);
  EXPECT_TRUE(frame.invalidated.empty());
  winfillrect(ctx, 110, 70, 30, 30);  // past the right and bottom edges
  EXPECT_EQ(countAll(pixelOf(kRed)), 10 * 10);
  ASSERT_EQ(frame.invalidated.size(), 1u);
  EXPECT_EQ(frame.invalidated[0], (PglRectF{110, 70, 30, 30}));  // as asked
}

TEST_F(PglDraw, LinesAndTheirRepaintRectangle) {
  winsetfgcolor(ctx, kBlue);
  frame.forget();
  windrawline(ctx, 5, 7, 15, 7);
  EXPECT_EQ(count(5, 7, 16, 8, pixelOf(kBlue)), 11);  // end point included
  EXPECT_EQ(countAll(pixelOf(kBlue)), 11);
  ASSERT_EQ(frame.invalidated.size(), 1u);
  // The request covers the end point: a horizontal line is one row high, not empty.
  EXPECT_EQ(frame.invalidated[0], (PglRectF{5, 7, 11, 1}));
  windrawline(ctx, 9, 9, 3, 2);
  EXPECT_EQ(frame.invalidated[1], (PglRectF{3, 2, 7, 8}));
}

// Coordinates far outside the screen, as a faulty caller could pass, draw what lies on
// the screen and nothing else, without overflowing.
TEST_F(PglDraw, ExtremeCoordinatesAreSafe) {
  const int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
  winsetfgcolor(ctx, kRed);
  winfillrect(ctx, big - 1, 5, big, 5);
  winfillrect(ctx, 5, big, 10, big);
  winfillrect(ctx, 0, 0, small, small);
  winpatblt(ctx, 0, 0, small, small);
  winpatblt(ctx, big, big, big, big);
  winscroll(ctx, 0, small, 0, 0, kWidth, kHeight);
  winscroll(ctx, 0, big, 0, 0, kWidth, kHeight);
  winscroll(ctx, 0, -1, big, big, big, big);
  EXPECT_EQ(countAll(pixelOf(kRed)), 0);
  winfillrect(ctx, 0, 0, big, 1);  // cut at the right edge
  EXPECT_EQ(countAll(pixelOf(kRed)), kWidth);
  windrawline(ctx, small, 3, big, 3);  // the part on the screen
  EXPECT_EQ(count(0, 3, kWidth, 4, pixelOf(kRed)), kWidth);
  windrawline(ctx, 7, small, 7, big);
  EXPECT_EQ(count(7, 0, 8, kHeight, pixelOf(kRed)), kHeight);
  EXPECT_EQ(countAll(pixelOf(kRed)), 2 * kWidth + kHeight - 2);
  windrawline(ctx, small, small, big, big);  // the diagonal through the screen
  for (int i = 0; i < kHeight; ++i) EXPECT_EQ(pixel(i, i), pixelOf(kRed)) << i;
}

TEST_F(PglDraw, PatBltInvertsAndAcceptsNegativeExtents) {
  winsetfgcolor(ctx, kRed);
  winfillrect(ctx, 0, 0, kWidth, kHeight);
  frame.forget();
  winpatblt(ctx, 50, 10, -10, 2);
  uint32_t cyan = pixelOf(0xFFFFFF00);
  EXPECT_EQ(count(40, 10, 50, 12, cyan), 20);
  EXPECT_EQ(countAll(cyan), 20);
  EXPECT_EQ(frame.redrawAll, 1);
  winpatblt(ctx, 50, 10, 0, 2);
  winpatblt(ctx, 50, 10, 4, 0);
  EXPECT_EQ(countAll(cyan), 20);
  EXPECT_EQ(frame.redrawAll, 1);
  winpatblt(ctx, 20, 30, 3, -4);  // rows 26 to 29
  EXPECT_EQ(count(20, 26, 23, 30, cyan), 12);
}

// Rows painted in distinct colours show where each one went.
TEST_F(PglDraw, ScrollMovesRowsAndLeavesTheUncoveredBand) {
  auto paintRows = [&] {
    for (int y = 0; y < kHeight; ++y) {
      winsetfgcolor(ctx, 0xFF000000u | static_cast<uint32_t>(y + 1));
      winfillrect(ctx, 0, y, kWidth, 1);
    }
  };
  auto rowColour = [&](int y) { return raster::rgbOf(pixel(3, y)) & 0xFFFFFF; };
  paintRows();
  frame.forget();
  winscroll(ctx, 0, -3, 0, 10, kWidth, 20);  // rows 10 to 29 up by three
  EXPECT_EQ(rowColour(10), 14u);             // row 13 moved to 10
  EXPECT_EQ(rowColour(26), 30u);             // row 29 moved to 26
  EXPECT_EQ(rowColour(27), 28u);             // the uncovered band keeps its pixels
  EXPECT_EQ(rowColour(30), 31u);             // below the rectangle: untouched
  EXPECT_EQ(frame.redrawAll, 1);
  paintRows();
  winscroll(ctx, 0, 4, 0, 10, kWidth, 20);   // down by four
  EXPECT_EQ(rowColour(14), 11u);
  EXPECT_EQ(rowColour(29), 26u);
  EXPECT_EQ(rowColour(13), 14u);             // uncovered
  EXPECT_EQ(rowColour(30), 31u);
}

TEST_F(PglDraw, ColoursReturnThePreviousOne) {
  EXPECT_EQ(winsetfgcolor(ctx, kRed), 0u);
  EXPECT_EQ(winsetfgcolor(ctx, kBlue), kRed);
  EXPECT_EQ(ctx->screen->state.fgRgb, kBlue);
  EXPECT_EQ(winsetbgcolor(ctx, kRed), 0u);
  EXPECT_EQ(ctx->screen->state.bgRgb, kRed);
  EXPECT_EQ(winsetbgcolor(ctx, kRed), kRed);
  EXPECT_EQ(ctx->bgcolor, kRed);
}

TEST_F(PglDraw, ClipRectangleIsClampedAndCleared) {
  EXPECT_EQ(winsetcliprect(ctx, 5, -10, 500, 20), 1);  // top, left, bottom, right
  EXPECT_EQ(ctx->screen->state.clip, (raster::Rect{0, 5, 20, kHeight}));
  winsetfgcolor(ctx, kRed);
  winfillrect(ctx, 0, 0, kWidth, kHeight);
  EXPECT_EQ(countAll(pixelOf(kRed)), 20 * (kHeight - 5));
  EXPECT_EQ(winclearcliprect(ctx), 1);
  EXPECT_EQ(ctx->screen->state.clip, (raster::Rect{0, 0, kWidth, kHeight}));
}

TEST_F(PglDraw, PaintBracketsReturnTheContext) {
  EXPECT_EQ(winbeginpaint(ctx), ctx);
  EXPECT_EQ(winendpaint(ctx), ctx);
}

TEST(PglWcwidth, ColumnWidths) {
  const std::pair<uint32_t, int> cases[] = {
      {0, 0},       {0x1F, -1},   {'A', 1},      {0x7F, -1},     {0x85, -1},     {0x9F, -1},
      {0xA0, 1},    {0x300, 0},   {0x301, 0},    {0x36F, 0},     {0x370, 1},     {0x1100, 2},
      {0x115F, 2},  {0x1160, 0},  {0x200B, 0},   {0x2329, 2},    {0x3000, 2},    {0x303F, 1},
      {0x4E2D, 2},  {0xAC00, 2},  {0xD7A3, 2},   {0xD7A4, 1},    {0xFEFF, 0},    {0xFF01, 2},
      {0xFF61, 1},  {0xFFE6, 2},  {0x1D167, 0},  {0x20000, 2},   {0x2FFFD, 2},   {0x2FFFE, 1},
      {0xE0001, 0}, {0xE01EF, 0}, {0xE01F0, 1},
      // Wide since Unicode 5.0, as a host's wcwidth counts them: emoji and their like;
      // their narrow neighbours stay one column.
      {0x231A, 2},  {0x2600, 1},  {0x2705, 2},   {0x2713, 1},    {0x1F300, 2},   {0x1F4E6, 2},
      {0x1F64F, 2}, {0x1F650, 1}, {0x1F90C, 2},  {0x1F9FF, 2},   {0x1FA70, 2},
  };
  for (auto [ucs, width] : cases) EXPECT_EQ(mk_wcwidth(ucs), width) << std::hex << ucs;
}

// The look-up of whole blocks gives every code point the width the range searches give.
TEST(PglWcwidth, BlockLookUpAgreesWithTheSearchesEverywhere) {
  int differ = 0;
  for (uint32_t ucs = 0; ucs <= 0x110000; ++ucs)
    if (mk_wcwidth(ucs) != mk_wcwidth_searched(ucs) && ++differ <= 5) ADD_FAILURE() << std::hex << ucs;
  EXPECT_EQ(differ, 0);
}

TEST(PglFontCalc, SampleFollowsTheMode) {
  pgl_s* c = wininit(nullptr);
  EXPECT_EQ(c->fontcalclength, 11);
  EXPECT_EQ(c->fontcalcsample[8], 0xC4);
  EXPECT_EQ(c->fontcalcencoding, 2);
  font_setFontSizeCalc(c, 0);
  EXPECT_EQ(c->fontcalclength, 8);
  EXPECT_EQ(c->fontcalcsample[0], 'A');
  EXPECT_EQ(c->fontcalcsample[7], ')');
  font_setFontSizeCalc(c, 5);
  EXPECT_EQ(c->fontcalcmode, 5);
  EXPECT_EQ(c->fontcalclength, 11);
  const uint16_t* sample = c->fontcalcsample;
  font_setFontSizeCalc(c, 5);
  EXPECT_EQ(c->fontcalcsample, sample);
  font_setFontSizeCalc(c, 1);
  EXPECT_EQ(c->fontcalcmode, 1);
  EXPECT_EQ(c->fontcalclength, 11);
  winfree(c);
}

}  // namespace
}  // namespace bv::testing
