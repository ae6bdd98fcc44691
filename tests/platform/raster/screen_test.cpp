#include "platform/raster/screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace bv::raster {
namespace {

constexpr uint32_t kRed = 0xFF0000FF;    // 0xAABBGGRR
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFFFF0000;

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { open(16, 12); }
  void TearDown() override { closeScreen(s); }
  void open(int w, int h) {
    Screen templ;
    templ.xres = w;
    templ.yres = h;
    s = openScreen(memoryScreenDriver(), templ);
    ASSERT_NE(s, nullptr);
    memoryUpdateRegion(s).clear();
  }
  // The screen as text: '.' for the zero pixel, a letter per colour, '?' for others.
  std::string picture() const {
    std::string out;
    for (int y = 0; y < s->yres; ++y) {
      for (int x = 0; x < s->xres; ++x) {
        uint32_t p = s->pixel(x, y);
        out += p == 0 ? '.' : p == pixelOf(kRed) ? 'R' : p == pixelOf(kGreen) ? 'G'
             : p == pixelOf(kBlue) ? 'B' : p == pixelOf(0xFFFFFF) ? 'W' : '?';
      }
      out += '\n';
    }
    return out;
  }
  // Fills the screen with distinct opaque pixels so moves are visible.
  void pattern() {
    for (int y = 0; y < s->yres; ++y)
      for (int x = 0; x < s->xres; ++x) s->row(y)[x] = 0xFF000000u | (y << 8) | x;
  }
  Screen* s = nullptr;
};

TEST_F(ScreenTest, OpensClearedWithDefaultState) {
  EXPECT_EQ(s->pitch, 16 * 4);
  EXPECT_EQ(s->size, 16u * 4 * 12);
  for (size_t i = 0; i < s->size; ++i) ASSERT_EQ(s->addr[i], 0);
  EXPECT_EQ(s->state.fgRgb, 0xFFFFFFFFu);
  EXPECT_EQ(s->state.bgRgb, 0xFF000000u);
  EXPECT_EQ(s->state.clip, (Rect{0, 0, 16, 12}));
  EXPECT_TRUE(s->state.useBackground);
}

TEST_F(ScreenTest, PixelsAreBlueGreenRedAlphaBytes) {
  setForegroundColor(s, 0x00332211);  // red 0x11, green 0x22, blue 0x33; alpha not given
  fillRect(s, 0, 0, 1, 1);
  EXPECT_EQ(s->addr[0], 0x33);
  EXPECT_EQ(s->addr[1], 0x22);
  EXPECT_EQ(s->addr[2], 0x11);
  EXPECT_EQ(s->addr[3], 0xFF);  // drawn pixels are always opaque
  EXPECT_EQ(rgbOf(pixelOf(0x00332211)), 0xFF332211u);
}

TEST_F(ScreenTest, FillRectIsExactAndClippedToTheScreen) {
  setForegroundColor(s, kRed);
  fillRect(s, 2, 1, 3, 2);
  setForegroundColor(s, kGreen);
  fillRect(s, 14, 10, 5, 5);   // reaches past the corner
  fillRect(s, -3, -3, 4, 4);   // starts above and left
  fillRect(s, 5, 5, 0, 3);     // empty
  EXPECT_EQ(picture(),
            "G...............\n"
            "..RRR...........\n"
            "..RRR...........\n"
            "................\n"
            "................\n"
            "................\n"
            "................\n"
            "................\n"
            "................\n"
            "................\n"
            "..............GG\n"
            "..............GG\n");
}

struct LineCase {
  int x1, y1, x2, y2;
  std::vector<std::pair<int, int>> pixels;
};

TEST_F(ScreenTest, LinesIncludeBothEndsInEveryDirection) {
  const LineCase cases[] = {
      {1, 1, 4, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {4, 1, 1, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {2, 0, 2, 3, {{2, 0}, {2, 1}, {2, 2}, {2, 3}}},
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {3, 0, 0, 3, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
      {5, 5, 5, 5, {{5, 5}}},
      {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
  };
  setForegroundColor(s, kBlue);
  for (const auto& c : cases) {
    std::memset(s->addr, 0, s->size);
    memoryUpdateRegion(s).clear();
    drawLine(s, c.x1, c.y1, c.x2, c.y2);
    int drawn = 0;
    for (int y = 0; y < s->yres; ++y)
      for (int x = 0; x < s->xres; ++x) drawn += s->pixel(x, y) != 0;
    EXPECT_EQ(drawn, static_cast<int>(c.pixels.size())) << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
    Rect box;
    for (auto [x, y] : c.pixels) {
      EXPECT_EQ(s->pixel(x, y), pixelOf(kBlue)) << x << "," << y;
      box = unite(box, {x, y, x + 1, y + 1});
    }
    EXPECT_EQ(memoryUpdateRegion(s).bounds(), box);
  }
}

TEST_F(ScreenTest, LineOutsideTheClipDrawsOnlyTheInsidePart) {
  setForegroundColor(s, kRed);
  pushClipRect(s, {2, 0, 5, 12});
  drawLine(s, -10, 3, 30, 3);
  EXPECT_EQ(picture().substr(17 * 3, 17), "..RRR...........\n");
}

// Moves a block by (mx, my) within the screen and compares with a copy made from a
// snapshot, for every direction of overlap.
TEST_F(ScreenTest, OverlappingCopiesInEveryDirection) {
  const std::pair<int, int> moves[] = {{0, -3}, {0, 3}, {-2, 0}, {2, 0}, {3, 2}, {-3, -2}, {1, -1}};
  for (auto [mx, my] : moves) {
    pattern();
    std::vector<uint32_t> before(s->xres * s->yres);
    for (int y = 0; y < s->yres; ++y)
      for (int x = 0; x < s->xres; ++x) before[y * s->xres + x] = s->pixel(x, y);
    const int sx = 4, sy = 4, w = 8, h = 5;
    blit(s, sx + mx, sy + my, w, h, s, sx, sy, Rop::Copy);
    for (int y = 0; y < s->yres; ++y)
      for (int x = 0; x < s->xres; ++x) {
        bool inDest = x >= sx + mx && x < sx + mx + w && y >= sy + my && y < sy + my + h;
        uint32_t want = inDest ? before[(y - my) * s->xres + (x - mx)] : before[y * s->xres + x];
        ASSERT_EQ(s->pixel(x, y), want) << "move " << mx << "," << my << " at " << x << "," << y;
      }
  }
}

TEST_F(ScreenTest, CopyIsClippedOnBothSides) {
  pattern();
  uint32_t corner = s->pixel(0, 0);
  blit(s, 14, 10, 5, 5, s, 0, 0, Rop::Copy);  // destination cut at the corner
  EXPECT_EQ(s->pixel(14, 10), corner);
  EXPECT_EQ(s->pixel(15, 11), 0xFF000000u | (1 << 8) | 1);
  pattern();
  memoryUpdateRegion(s).clear();
  blit(s, 0, 0, 4, 4, s, -2, -2, Rop::Copy);  // source starts outside: only its inside moves
  EXPECT_EQ(s->pixel(2, 2), corner);
  EXPECT_EQ(s->pixel(0, 0), corner);  // untouched
  EXPECT_EQ(memoryUpdateRegion(s).bounds(), (Rect{2, 2, 4, 4}));
}

TEST_F(ScreenTest, InvertDestinationTwiceRestores) {
  setForegroundColor(s, kRed);
  fillRect(s, 0, 0, 16, 12);
  blit(s, 1, 1, 2, 2, s, 1, 1, Rop::InvertDest);
  EXPECT_EQ(s->pixel(1, 1), pixelOf(0xFFFFFF00));  // red inverted is cyan
  EXPECT_EQ(s->pixel(3, 3), pixelOf(kRed));
  blit(s, 1, 1, 2, 2, s, 1, 1, Rop::InvertDest);
  EXPECT_EQ(s->pixel(1, 1), pixelOf(kRed));
}

TEST_F(ScreenTest, ClipRectangleIsClampedAndPopsOneLevel) {
  EXPECT_TRUE(pushClipRect(s, {-5, 2, 4, 100}));
  EXPECT_EQ(s->state.clip, (Rect{0, 2, 4, 12}));
  EXPECT_TRUE(pushClipRect(s, {1, 1, 2, 2}));  // replaces; the saved one stays the first
  setForegroundColor(s, kGreen);
  fillRect(s, 0, 0, 16, 12);
  EXPECT_EQ(s->pixel(1, 1), pixelOf(kGreen));
  EXPECT_EQ(s->pixel(2, 2), 0u);
  EXPECT_TRUE(popClipRect(s));
  EXPECT_EQ(s->state.clip, (Rect{0, 0, 16, 12}));
  EXPECT_FALSE(popClipRect(s));
}

TEST_F(ScreenTest, EveryOperationRecordsWhatItTouched) {
  setForegroundColor(s, kRed);
  fillRect(s, 1, 1, 2, 2);
  EXPECT_EQ(memoryUpdateRegion(s).count(), 1);
  drawLine(s, 10, 8, 12, 8);
  EXPECT_EQ(memoryUpdateRegion(s).count(), 2);
  EXPECT_EQ(memoryUpdateRegion(s).bounds(), (Rect{1, 1, 13, 9}));
  memoryUpdateRegion(s).clear();
  blit(s, 0, 5, 3, 3, s, 0, 0, Rop::Copy);
  EXPECT_EQ(memoryUpdateRegion(s).bounds(), (Rect{0, 5, 3, 8}));
  memoryUpdateRegion(s).clear();
  fillRect(s, 40, 40, 2, 2);  // entirely off screen: nothing drawn, nothing recorded
  EXPECT_TRUE(memoryUpdateRegion(s).empty());
  // The hook's zero width or height stands for the whole screen.
  memoryScreenDriver().update(s, 0, 3, 0, 1);
  EXPECT_EQ(memoryUpdateRegion(s).bounds(), (Rect{0, 3, 16, 4}));
}

// Each screen keeps its own colours, clip box, text background and dirty region.
TEST_F(ScreenTest, TwoScreensDrawWithTheirOwnState) {
  Screen templ;
  templ.xres = 8;
  templ.yres = 8;
  Screen* other = openScreen(memoryScreenDriver(), templ);
  ASSERT_NE(other, nullptr);
  setForegroundColor(s, kRed);
  pushClipRect(s, {0, 0, 2, 2});
  setUseBackground(s, false);
  setForegroundColor(other, kBlue);
  fillRect(other, 0, 0, 8, 8);
  fillRect(s, 0, 0, 16, 12);
  EXPECT_EQ(other->pixel(7, 7), pixelOf(kBlue));  // not cut by the first screen's clip
  EXPECT_EQ(s->pixel(1, 1), pixelOf(kRed));
  EXPECT_EQ(s->pixel(2, 2), 0u);
  EXPECT_TRUE(other->state.useBackground);
  EXPECT_EQ(memoryUpdateRegion(other).bounds(), (Rect{0, 0, 8, 8}));
  EXPECT_EQ(memoryUpdateRegion(s).bounds(), (Rect{0, 0, 2, 2}));
  closeScreen(other);
  fillRect(s, 0, 0, 1, 1);  // the first screen draws on after the other closed
  EXPECT_EQ(s->pixel(0, 0), pixelOf(kRed));
}

TEST(RasterScreen, OpenFailsForImpossibleSizes) {
  Screen templ;
  templ.xres = 0;
  templ.yres = 10;
  EXPECT_EQ(openScreen(memoryScreenDriver(), templ), nullptr);
  templ.xres = 10;
  templ.bpp = 16;
  EXPECT_EQ(openScreen(memoryScreenDriver(), templ), nullptr);
}

}  // namespace
}  // namespace bv::raster
