// The record's set-up, sizes, the drawing context, fonts, autosize and attribute runs.
#include <cstring>

#include "fws_fixture.h"

namespace bv::test {
namespace {

using FwsSetup = FwsFixture;

TEST_F(FwsSetup, StdInitGivesA24By80ScreenOfSpacesWithTheCaretBottomLeft) {
  g_retinaScale = 1.0;
  ctx_ = wininit(nullptr);
  winopen(ctx_, nullptr, 800, 600);
  r_ = std::make_unique<IbmScreen>();
  EXPECT_EQ(StdInit(nullptr, ctx_->window), nullptr);
  StdInit(r(), ctx_->window);
  EXPECT_EQ(r_->rows, 24);
  EXPECT_EQ(r_->columns, 80);
  EXPECT_EQ(r_->bufferRows, 24);
  EXPECT_EQ(r_->scrollbackLines, 0);
  EXPECT_EQ(r_->rowStride, 132);
  EXPECT_EQ(r_->maxRow, 23);
  EXPECT_EQ(r_->maxCol, 79);
  EXPECT_EQ(r_->caretRow, 0);
  EXPECT_EQ(r_->caretCol, 0);
  EXPECT_EQ(r_->state, 3);
  EXPECT_EQ(r_->wrap, 1);
  EXPECT_EQ(r_->controlsActive, 1);
  EXPECT_EQ(r_->workspacePattern, 103);
  EXPECT_TRUE(std::all_of(r_->cells.begin(), r_->cells.end(), [](uint16_t c) { return c == ' '; }));
  int32_t region[4] = {23, 0, 0, 79};
  EXPECT_EQ(memcmp(r_->scrollRegion, region, sizeof region), 0);
  EXPECT_EQ(memcmp(r_->defaultScrollRegion, region, sizeof region), 0);
  // The default font: face "lucon" at height 10, one run at the top row's column 0.
  ASSERT_TRUE(r_->baseRun.font);
  EXPECT_STREQ(r_->baseRun.font->face, "lucon");
  EXPECT_EQ(r_->cellHeight, 10);
  EXPECT_GT(r_->cellWidth, 0);
  EXPECT_TRUE(r_->attrs[23 * 132] & kFwsRunStart);
}

TEST_F(FwsSetup, ScreenSizeIsClampedToTheBufferAndTheStride) {
  make(24, 80, 800, 600);
  ASSERT_EQ(fws_set_scrollbacklines(r(), 24), 1);  // 48 rows in the buffer
  int size[2] = {200, 100};
  fws_scrsize(r(), size);
  EXPECT_EQ(size[0], 132);
  EXPECT_EQ(size[1], 48);
  EXPECT_EQ(r_->scrollbackLines, 0);
  EXPECT_EQ(r_->maxCol, 131);
  EXPECT_EQ(r_->maxRow, 47);
  int small[2] = {0, -5};
  fws_scrsize(r(), small);
  EXPECT_EQ(small[0], 1);
  EXPECT_EQ(small[1], 1);
}

TEST_F(FwsSetup, ScrollbackSizeKeepsTheScreenAndRefusesNegativeCounts) {
  make(24, 80, 800, 600);
  put(0, 0, "top line");
  EXPECT_EQ(fws_set_scrollbacklines(r(), 0), 1);
  EXPECT_EQ(fws_set_scrollbacklines(r(), -1), 0);
  ASSERT_EQ(fws_set_scrollbacklines(r(), 10), 1);
  EXPECT_EQ(r_->bufferRows, 34);
  EXPECT_EQ(r_->topBufferRow, 33);
  EXPECT_EQ(r_->scrollbackLines, 10);
  EXPECT_EQ(rowText(23).substr(0, 8), "top line");
  EXPECT_TRUE(r_->attrs[33 * 132] & kFwsRunStart);  // the new top row has a run
  ASSERT_EQ(fws_set_scrollbacklines(r(), 2), 1);
  EXPECT_EQ(r_->bufferRows, 26);
  EXPECT_TRUE(r_->attrs[25 * 132] & kFwsRunStart);
}

TEST_F(FwsSetup, TheLargestWindowShowsEveryCellAndTheStatusStrip) {
  make(24, 80, 720, 468);
  EXPECT_EQ(stdio_maxwidth(r()), 80 * 9);
  EXPECT_EQ(stdio_maxheight(r()), 26 * 18);
  r()->redrawSuppressed = 1;  // during a resize: the window as it was
  EXPECT_EQ(stdio_maxwidth(r()), 720);
  EXPECT_EQ(stdio_maxheight(r()), 468);
}

TEST_F(FwsSetup, NestedContextsAreAcquiredAndReleasedOnce) {
  make(24, 80, 800, 600);
  ASSERT_EQ(r_->dc, nullptr);
  fws_prime(r());
  HDC dc = r_->dc;
  ASSERT_NE(dc, nullptr);
  fws_prime(r());
  EXPECT_EQ(r_->dcNesting, 1);
  fws_release(r());
  EXPECT_EQ(r_->dc, dc);
  fws_release(r());
  EXPECT_EQ(r_->dc, nullptr);
  EXPECT_EQ(r_->dcNesting, 0);
}

TEST_F(FwsSetup, TheStatusStripIsTwoRowsOfTheClientArea) {
  make(24, 80, 800, 600);
  pgltagRECT rc;
  ASSERT_EQ(GetClientRectEx(r(), ctx_->window, &rc), 1);
  EXPECT_EQ(rc.bottom, 600 - 46);  // 600 / 26 = 23, doubled
  pgltagRECT strip = fws_statusrect(r());
  EXPECT_EQ(strip.top, 554);
  EXPECT_EQ(strip.bottom, 600);
}

// Scroll bars do not exist here: their calls are kept as bookkeeping only.
TEST_F(FwsSetup, ScrollBarsKeepTheirStateAndNothingMore) {
  make(24, 80, 720, 468, 10);
  std::vector<uint32_t> before = pixels();
  r_->scrollBarMode = 1;
  int size[2] = {80, 24};
  fws_scrsize(r(), size);
  EXPECT_EQ(r_->vScrollShown, 1);
  EXPECT_EQ(r_->vScrollMax, r_->topBufferRow - r_->visibleRows);
  EXPECT_EQ(r_->vScrollPos, r_->vScrollMax);  // the view shows the screen's bottom line
  EXPECT_EQ(r_->viewBottom, 0);
  EXPECT_EQ(fws_cbaselock(r(), 0), 1);
  EXPECT_EQ(PGL_GetScrollPos(ctx_->window, 1), 0);
  EXPECT_EQ(pixels(), before);  // nothing drawn for them
}

TEST_F(FwsSetup, FontChangesToTheSameFaceAndHeightShareOneSet) {
  make(24, 80, 800, 600);
  pgltagLOGFONT lf{};
  lf.lfHeight = 16;
  lf.lfWidth = 8;
  lf.lfWeight = 400;
  snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "lucon");
  ASSERT_EQ(fws_newfontIndirectBasic(r(), &lf, 0, 1), 1);
  FwsFontSet* first = r_->baseRun.font.get();
  ASSERT_EQ(fws_newfontIndirectBasic(r(), &lf, 0, 1), 1);
  EXPECT_EQ(r_->baseRun.font.get(), first);
  EXPECT_EQ(std::count_if(r_->fontList.begin(), r_->fontList.end(), [&](const FwsFontRef& s) { return s.get() == first; }), 1);
  EXPECT_EQ(r_->cellHeight, 16);
  EXPECT_EQ(r_->cellWidth, 8);
  // A face without a file changes nothing.
  snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "no such face");
  EXPECT_EQ(fws_newfontIndirectBasic(r(), &lf, 0, 1), 0);
  EXPECT_EQ(r_->baseRun.font.get(), first);
}

TEST_F(FwsSetup, AutosizeOf24By80In1024By768FitsCellsOf12By29) {
  make(24, 80, 1024, 768);
  EXPECT_EQ(r_->cellWidth, 12);
  EXPECT_EQ(r_->cellHeight, 29);
  // Asking again for the state it has changes nothing.
  FwsFontSet* set = r_->baseRun.font.get();
  EXPECT_EQ(fws_autosize(r(), 1, 1, nullptr, 0, 80, nullptr, nullptr), 1);
  EXPECT_EQ(r_->baseRun.font.get(), set);
}

TEST_F(FwsSetup, ASizeTableGivesTheLastRowAndWidthThatFit) {
  make(24, 80, 1024, 768);
  static const SIZETABLE table[] = {{10, 2, {6, 7}}, {20, 3, {9, 10, 11}}, {40, 1, {20}}};
  ASSERT_EQ(fws_autosize(r(), 1, 0, nullptr, 0, 80, nullptr, nullptr), 1);
  ASSERT_EQ(fws_autosize(r(), 1, 1, table, 3, 80, nullptr, nullptr), 1);
  EXPECT_EQ(r_->cellHeight, 20);
  EXPECT_EQ(r_->cellWidth, 11);
}

// For every window size the font is the largest whose cells fit the rows and columns
// above the status strip, and no glyph of the screen inks outside its cell.
TEST_F(FwsSetup, AutosizeChoosesTheLargestFontThatFitsAndGlyphsStayInTheirCells) {
  struct Screen {
    int rows, cols;
  };
  for (Screen s : {Screen{24, 80}, Screen{27, 132}, Screen{43, 80}})
    for (int width : {400, 801, 1500})
      for (int height : {300, 601, 1100}) {
        make(s.rows, s.cols, width, height);
        SCOPED_TRACE(std::to_string(s.rows) + "x" + std::to_string(s.cols) + " in " + std::to_string(width) + "x" +
                     std::to_string(height));
        int usable = height - height / (s.rows + 2) * 2;
        EXPECT_EQ(r_->cellHeight, usable / s.rows);
        EXPECT_EQ(r_->cellWidth, width / s.cols);
        EXPECT_LE(r_->cellHeight * s.rows, fws_statusrect(r()).top);
        // Each glyph alone in the top-left cell of a screen of blanks: nothing outside it.
        for (auto [code, attr] : {std::pair{'W', 0}, {'g', 0}, {'|', 0}, {'_', 0}, {'@', 0x02}, {'j', 0x04},
                                  {0x85, 0x20}, {0xC5, 0x20}, {0xAD, 0x20}, {0x9D, 0x20}, {0x1E, 0}}) {
          fws_clearscreen(r());
          fws_showcaret(r(), 0);
          std::vector<uint32_t> blank = pixels();
          char c = static_cast<char>(code);
          put(0, 0, std::string(1, c), attr);
          fws_showcaret(r(), 0);
          int x0 = fws_cp_to_x_np(r(), 0), y0 = fws_cp_to_y_np(r(), r_->maxRow);
          std::vector<uint32_t> now = pixels();
          int outside = 0, inside = 0;
          for (int y = 0; y < ctx_->screen->yres; ++y)
            for (int x = 0; x < ctx_->screen->xres; ++x) {
              size_t i = static_cast<size_t>(y) * ctx_->screen->xres + x;
              if (now[i] == blank[i]) continue;
              bool in = x >= x0 && x < x0 + r_->cellWidth && y >= y0 && y < y0 + r_->cellHeight;
              (in ? inside : outside)++;
            }
          // The status line's counter changes; the cell area beyond the cell must not.
          pgltagRECT strip = fws_statusrect(r());
          int statusChanged = 0;
          for (int y = strip.top; y < strip.bottom; ++y)
            for (int x = 0; x < ctx_->screen->xres; ++x) {
              size_t i = static_cast<size_t>(y) * ctx_->screen->xres + x;
              statusChanged += now[i] != blank[i];
            }
          EXPECT_EQ(outside - statusChanged, 0) << "glyph " << code;
          EXPECT_GT(inside, 0) << "glyph " << code << " draws nothing";
        }
      }
}

TEST_F(FwsSetup, AColourRunPastTheLastColumnIsCutAtTheRow) {
  make(24, 80, 720, 468);
  EXPECT_EQ(fws_setcolor(r(), 5, 70, 0, kRed, kBlack), 0);
  EXPECT_EQ(fws_setcolor(r(), 5, 70, 40, kRed, kBlack), 1);
  const FwsRun* run = fws_colorrun(r(), 5, 79);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->column, 70);
  EXPECT_EQ(run->colorLength, 10);
  EXPECT_EQ(fws_colorrun(r(), 4, 0), nullptr);  // nothing spills onto the next row
  // Rows and columns outside the buffer are refused.
  EXPECT_EQ(fws_setcolor(r(), 24, 0, 5, kRed, kBlack), 0);
  EXPECT_EQ(fws_setcolor(r(), -1, 0, 5, kRed, kBlack), 0);
  EXPECT_EQ(fws_setcolor(r(), 0, 80, 5, kRed, kBlack), 0);
  EXPECT_EQ(fws_setcolor(r(), 0, -3, 5, kRed, kBlack), 0);
}

TEST_F(FwsSetup, AColourRunInsideALongerOneSplitsItInThreeAndResetRemovesColour) {
  make(24, 80, 720, 468);
  fws_setcolor(r(), 3, 10, 30, kRed, kBlack);
  fws_setcolor(r(), 3, 20, 5, kBlue, kWhite);
  auto colourAt = [&](int c) {
    const FwsRun* run = fws_colorrun(r(), 3, c);
    return run ? run->textColor : 0xDEADu;
  };
  EXPECT_EQ(colourAt(9), 0xDEADu);
  EXPECT_EQ(colourAt(10), kRed);
  EXPECT_EQ(colourAt(19), kRed);
  EXPECT_EQ(colourAt(20), kBlue);
  EXPECT_EQ(colourAt(24), kBlue);
  EXPECT_EQ(colourAt(25), kRed);
  EXPECT_EQ(colourAt(39), kRed);
  EXPECT_EQ(colourAt(40), 0xDEADu);
  fws_resetcolor(r(), 3, 15, 20);
  EXPECT_EQ(colourAt(14), kRed);
  for (int c = 15; c < 35; ++c) EXPECT_EQ(colourAt(c), 0xDEADu) << c;
  EXPECT_EQ(colourAt(35), kRed);
  // Every run start carries the cell's mark and no other cell does.
  for (int c = 0; c < 132; ++c) {
    bool starts = false;
    for (const FwsRun& run : r_->runLines[3]) starts |= run.column == c;
    EXPECT_EQ((r_->attrs[3 * 132 + c] & kFwsRunStart) != 0, starts) << c;
  }
}

}  // namespace
}  // namespace bv::test
