#include <cstring>

#include "pgl_fixture.h"

namespace bv::testing {
namespace {

using PglFonts = PglTest;

TEST(PglFindFont, FindsBundleFacesAndRefusesPaths) {
  char* path = font_findfont("Term", 13, 8);
  ASSERT_NE(path, nullptr);
  EXPECT_NE(strstr(path, "/fonts/truetype/Term.ttf"), nullptr);
  free(path);
  for (const char* face : {"", "no such face", "../Term", "..", "/etc/passwd", "a/Term", ".hidden"})
    EXPECT_EQ(font_findfont(face, 13, 8), nullptr) << face;
  EXPECT_EQ(font_findfont(nullptr, 13, 8), nullptr);
}

TEST_F(PglFonts, FaceWithoutFileGivesNoFont) {
  EXPECT_EQ(font_createfont(ctx, "no such face", -13, 8, 2), nullptr);
  EXPECT_EQ(wincreatefont(ctx, "no such face", 13, 8, 2), nullptr);
}

// The engines ask for a font fitted to the cell: its line height is the cell height, the
// letter A takes the cell width, and the sample's glyphs drawn on the baseline stay
// inside the cell, for every size from 6 to 60 pixels.
TEST_F(PglFonts, FittedFontsFillTheCellAtEverySize) {
  winsetsize(ctx, 64, 64);
  for (const char* face : {"Term", "termcs1", "Apl385"}) {
    for (int height = 6; height <= 60; ++height) {
      int width = (height * 3 + 2) / 5;
      raster::Font* f = font_createfont(ctx, face, -height, width, 0x02);
      ASSERT_NE(f, nullptr) << face << " " << height;
      EXPECT_EQ(ctx->font, nullptr);  // the search leaves the current font alone
      winsetfont(ctx, f);
      int w, h, base;
      font_gettextsize(ctx, ctx->fontcalcsample, ctx->fontcalclength, 2, &w, &h, &base);
      EXPECT_EQ(h, height) << face;
      font_gettextsize(ctx, "A", 1, 0, &w, &h, &base);
      EXPECT_EQ(w, width) << face << " " << height;
      // Each sample glyph alone in a cell at (1, 1) of a cleared screen.
      for (int i = 0; i < ctx->fontcalclength; ++i) {
        memset(ctx->screen->addr, 0, ctx->screen->size);
        winsetfgcolor(ctx, 0xFFFFFFFF);
        font_drawtext(ctx, 1, 1 + base, &ctx->fontcalcsample[i], 1, 2 | kPglTextBaseline);
        int untouchedInside = count(1, 1, 1 + width, 1 + height, 0);
        int untouchedOutside = countAll(0) - untouchedInside;
        EXPECT_EQ(untouchedOutside, 64 * 64 - width * height)
            << face << " size " << height << " glyph " << i << " inks outside the cell";
        EXPECT_LT(untouchedInside, width * height)
            << face << " size " << height << " glyph " << i << " draws nothing";
      }
      winsetfont(ctx, nullptr);
      font_unloadfont(ctx, f);
    }
  }
}

TEST_F(PglFonts, PositiveHeightIsTakenAsItIsAndWidthZeroSkipsTheWidthSearch) {
  raster::Font* f = font_createfont(ctx, "Term", 20, 0, 0x02);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->height(), 20);
  EXPECT_EQ(f->width(), 0);
  font_unloadfont(ctx, f);
  f = font_createfont(ctx, "Term", -20, 0, 0x02);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->width(), 0);
  font_unloadfont(ctx, f);
}

TEST_F(PglFonts, EightBitTextMeasuresLikeSixteenBit) {
  raster::Font* f = font_createfont(ctx, "Term", -16, 9, 0x02);
  winsetfont(ctx, f);
  const uint16_t wide[] = {'A', 'l', 'g', '_', '$'};
  int w8, h8, b8, w16, h16, b16;
  wingettextsize(ctx, "Alg_$", 5, 0, &w8, &h8, &b8);
  wingettextsize(ctx, wide, 5, 2, &w16, &h16, &b16);
  EXPECT_EQ(w8, 45);
  EXPECT_EQ(w8, w16);
  EXPECT_EQ(h8, h16);
  EXPECT_EQ(b8, b16);
  EXPECT_EQ(h8, 16);
  EXPECT_EQ(b8, f->ascent());
  winsetfont(ctx, nullptr);
  font_unloadfont(ctx, f);
}

TEST_F(PglFonts, NoFontOrNoTextMeasuresAndDrawsNothing) {
  int w = 7, h = 7, b = 7;
  wingettextsize(ctx, "abc", 3, 0, &w, &h, &b);
  EXPECT_EQ(w + h + b, 0);
  raster::Font* f = font_createfont(ctx, "Term", -16, 9, 0x02);
  winsetfont(ctx, f);
  w = h = b = 7;
  wingettextsize(ctx, "abc", 0, 0, &w, &h, &b);
  EXPECT_EQ(w + h + b, 0);
  wingettextsize(ctx, "abc", -2, 0, &w, &h, &b);
  EXPECT_EQ(w + h + b, 0);
  clearRegion();
  windrawtext(ctx, 0, 20, "abc", 0, kPglTextBaseline);
  winsetfont(ctx, nullptr);
  windrawtext(ctx, 0, 20, "abc", 3, kPglTextBaseline);
  EXPECT_EQ(countAll(0), kWidth * kHeight);
  EXPECT_TRUE(fb_updateregion(ctx->screen)->empty());
  font_unloadfont(ctx, f);
}

}  // namespace
}  // namespace bv::testing
