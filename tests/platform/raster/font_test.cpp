#include "platform/raster/font.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/raster/png_writer.h"
#include "support/reference_picture.h"
#include "platform/raster/screen.h"

namespace bv::raster {
namespace {

std::string face(const char* name) {
  return std::string(BV_BUILD_BUNDLE_DIR) + "/fonts/truetype/" + name + ".ttf";
}

TEST(RasterFont, MissingOrBadFilesGiveNoFont) {
  EXPECT_EQ(Font::create(face("no such face"), 13, 8), nullptr);
  EXPECT_EQ(Font::create(std::string(BV_TEST_DATA) + "/not-a-font.ttf", 13, 8), nullptr);
  EXPECT_EQ(Font::create(face("Term"), 0, 8), nullptr);
  EXPECT_EQ(Font::create(face("Term"), 13, -1), nullptr);
}

// A font's height is its pixel line height: what measuring reports, whatever the text.
// The ascent is the face's ascender scaled to that height, rounded (DejaVu Sans Mono:
// ascender 1901 and descender -483 font units; widest advance 1233).
TEST(RasterFont, HeightIsTheLineHeightAndWidthTheAdvance) {
  struct Case {
    int height, width, ascent, advance;
  };
  const Case cases[] = {
      {6, 3, 5, 3},   {13, 8, 10, 8},  {13, 0, 10, 7},  {24, 12, 19, 12},
      {30, 12, 24, 12}, {60, 31, 48, 31}, {60, 0, 48, 31},
  };
  for (const auto& c : cases) {
    auto f = Font::create(face("Term"), c.height, c.width);
    ASSERT_TRUE(f);
    const uint16_t text[] = {'A', 'l', 'g', '_', '$'};
    int w, h, base;
    f->measure(text, 5, w, h, base);
    EXPECT_EQ(h, c.height) << c.height;
    EXPECT_EQ(base, c.ascent) << c.height;
    EXPECT_EQ(f->ascent(), c.ascent);
    EXPECT_EQ(f->descent(), c.height - c.ascent);
    EXPECT_EQ(w, 5 * c.advance) << c.height << "x" << c.width;
  }
}

// The glyphs of the terminal faces stay inside the cell at every size: never above the
// top, below the bottom, left of the cell or right of its advance.
TEST(RasterFont, GlyphsStayInsideTheCellAtEverySize) {
  // Box-drawing glyphs are left out: they overshoot the cell on purpose so that
  // neighbours join, and the layers above clip them to the cell.
  const uint16_t sample[] = {'A', 'l', 'g', '$', '^', '|', '(', ')', 0xC4, 0xCF, 0xD6,
                             'W', 'M', 'y', 'j', '_', '@', '{', 0xC5, 0xE7};
  for (const char* name : {"Term", "Apl385"}) {
    for (int size = 6; size <= 60; ++size) {
      int width = size / 2;
      auto f = Font::create(face(name), size, width);
      ASSERT_TRUE(f) << name;
      f->setAttributes(kFontAntialias, 0);
      for (uint16_t c : sample) {
        const Glyph& g = f->glyph(c);
        EXPECT_EQ(g.advance, width) << name << " size " << size << " char " << c;
        // Every inked pixel, relative to the cell's top left corner.
        for (int y = 0; y < g.height; ++y)
          for (int x = 0; x < g.width; ++x) {
            if (!g.coverage[y * g.width + x]) continue;
            int cx = g.left + x, cy = f->ascent() - g.top + y;
            ASSERT_TRUE(cx >= 0 && cx < width && cy >= 0 && cy < size)
                << name << " size " << size << " char " << c << " ink at " << cx << "," << cy;
          }
      }
    }
  }
}

// The face for double-byte host text has the ideographs, drawn inside a double-width cell.
TEST(RasterFont, AsianFaceDrawsIdeographsInsideTheCell) {
  auto f = Font::create(face("DroidSansFallback"), 24, 24);
  ASSERT_TRUE(f);
  f->setAttributes(kFontAntialias | kFontCharmap1, 0);
  for (uint16_t c : {uint16_t{0x4E2D}, uint16_t{0x6587}, uint16_t{0xAC00}}) {
    const Glyph& g = f->glyph(c);
    EXPECT_EQ(g.advance, 24);
    int ink = 0;
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x) {
        if (!g.coverage[y * g.width + x]) continue;
        ++ink;
        int cx = g.left + x, cy = f->ascent() - g.top + y;
        ASSERT_TRUE(cx >= 0 && cx < 24 && cy >= 0 && cy < 24) << std::hex << c << " ink at " << cx << "," << cy;
      }
    EXPECT_GT(ink, 40) << std::hex << c;
  }
  EXPECT_NE(f->glyph(0x4E2D).coverage, f->glyph(0x6587).coverage);
}

// Switches the font (10 pixels wide, no anti-aliasing) to bold: 'H' keeps its advance
// and takes at least a quarter more ink. Returns the regular coverage.
std::vector<uint8_t> expectBoldInkier(Font& f) {
  f.setAttributes(kFontAntialias, 0);
  std::vector<uint8_t> regular = f.glyph('H').coverage;
  f.setAttributes(kFontBold, 0);
  const Glyph& bold = f.glyph('H');
  EXPECT_EQ(bold.advance, 10);
  int inkRegular = 0, inkBold = 0;
  for (uint8_t c : regular) inkRegular += c;
  for (uint8_t c : bold.coverage) inkBold += c;
  EXPECT_GT(inkBold, inkRegular * 5 / 4);
  return regular;
}

TEST(RasterFont, BoldHasItsOwnGlyphsAndTheSameAdvance) {
  auto f = Font::create(face("Term"), 20, 10);
  ASSERT_TRUE(f);
  expectBoldInkier(*f);
}

TEST(RasterFont, FacesWithoutBoldFileAreEmboldened) {
  auto f = Font::create(face("Apl385"), 20, 10);  // no "Apl385-Bold" beside it
  ASSERT_TRUE(f);
  std::vector<uint8_t> regular = expectBoldInkier(*f);
  f->setAttributes(0, kFontBold);  // and back
  EXPECT_EQ(f->glyph('H').coverage, regular);
}

// Italic slants the upright outlines: the top of a vertical stroke moves right of its
// bottom by about a fifth of the distance between them, the advance stays the cell's,
// and switching italic off gives the upright glyph back.
TEST(RasterFont, ItalicSlantsTheUprightGlyphs) {
  for (int size : {12, 20, 31, 48}) {
    SCOPED_TRACE("size " + std::to_string(size));
    auto f = Font::create(face("Term"), size, size / 2);
    ASSERT_TRUE(f);
    f->setAttributes(kFontAntialias, 0);
    std::vector<uint8_t> upright = f->glyph('|').coverage;
    f->setAttributes(kFontItalic, 0);
    const Glyph& g = f->glyph('|');
    EXPECT_EQ(g.advance, size / 2);
    // Mean x of the ink in a row.
    auto meanX = [&](int y) {
      double sum = 0, weight = 0;
      for (int x = 0; x < g.width; ++x) {
        sum += x * g.coverage[y * g.width + x];
        weight += g.coverage[y * g.width + x];
      }
      return weight ? sum / weight : -1.0;
    };
    int top = g.height / 8, bottom = g.height - 1 - g.height / 8;
    ASSERT_GE(meanX(top), 0);
    ASSERT_GE(meanX(bottom), 0);
    double lean = meanX(top) - meanX(bottom), expected = 0.21 * (bottom - top);
    EXPECT_NEAR(lean, expected, 1.0);
    EXPECT_GT(lean, 1.0);
    f->setAttributes(0, kFontItalic);
    EXPECT_EQ(f->glyph('|').coverage, upright);
  }
}

TEST(RasterFont, SymbolAndCharacterMapAttributesFallBackToUnicode) {
  auto plain = Font::create(face("Term"), 16, 8);
  auto symbol = Font::create(face("Term"), 16, 8);
  ASSERT_TRUE(plain && symbol);
  plain->setAttributes(kFontAntialias, 0);
  symbol->setAttributes(kFontAntialias | kFontSymbol | kFontCharmap2, 0);
  for (uint16_t c : {uint16_t{'A'}, uint16_t{'z'}, uint16_t{0xC4}}) EXPECT_EQ(plain->glyph(c).coverage, symbol->glyph(c).coverage) << c;
}

TEST(RasterFont, OneBitGlyphsHaveFullOrNoCoverage) {
  auto f = Font::create(face("Term"), 16, 8);
  ASSERT_TRUE(f);
  const Glyph& g = f->glyph('e');
  ASSERT_FALSE(g.coverage.empty());
  for (uint8_t c : g.coverage) EXPECT_TRUE(c == 0 || c == 255);
}

// Small pictures compared with references kept in the tests: a different glyph, size or
// placement changes far more pixels than the tolerance allows. BV_WRITE_REFERENCES=DIR
// writes the pictures instead, for a person to look at.
class RasterReference : public ::testing::Test {
 protected:
  Screen* open(int w, int h) {
    Screen templ;
    templ.xres = w;
    templ.yres = h;
    s_ = openScreen(memoryScreenDriver(), templ);
    return s_;
  }
  void TearDown() override { closeScreen(s_); }
  // Pixels whose channels differ by more than 2 from the reference.
  int differences(const std::string& name) {
    return test::referencePictureDifferences(*s_, BV_TEST_DATA, name);
  }
  void drawLine(const char* text, int x, int y, Font* f, uint32_t fg, uint32_t bg) {
    setForegroundColor(s_, fg);
    setBackgroundColor(s_, bg);
    drawText(s_, f, x, y, text, static_cast<int>(strlen(text)), kText8);
  }
  // The picture of the terminal faces: first (normally "Alg_$") in the plain face,
  // then bold, one-bit, accented letters and the 3270 face.
  void drawTerminalFaces(const char* first) {
    ASSERT_TRUE(open(96, 64));
    auto term = Font::create(face("Term"), 16, 8);
    auto bold = Font::create(face("Term"), 16, 8);
    auto mono = Font::create(face("Term"), 16, 8);
    auto f3270 = Font::create(face("3270"), 24, 12);
    ASSERT_TRUE(term && bold && mono && f3270);
    term->setAttributes(kFontAntialias, 0);
    bold->setAttributes(kFontAntialias | kFontBold, 0);
    f3270->setAttributes(kFontAntialias, 0);
    drawLine(first, 0, 0, term.get(), 0xFFFFFFFF, 0xFF800000);
    drawLine("Bold", 48, 0, bold.get(), 0xFF00FFFF, 0xFF000000);
    drawLine("1bit", 0, 16, mono.get(), 0xFF00FF00, 0xFF000000);
    drawLine("ÄÖg", 48, 16, term.get(), 0xFF000000, 0xFFC0C0C0);
    drawLine("3270", 0, 36, f3270.get(), 0xFF0080FF, 0xFF000000);
  }
  Screen* s_ = nullptr;
};

// Text over its own box is the box filled in the background colour and then the text
// drawn: the same pixels and the same dirty area, for glyphs within their cells and for
// those that leave them, clipped or not, over any picture underneath.
TEST(RasterText, TextOverItsBoxEqualsFillingThenDrawing) {
  struct Case {
    const char* name;
    const char* face;
    int height, width, attributes;
    const char* text;
    int x, y;          // pen position, y the top of the line
    int boxLeft, boxExtraHeight;
    Rect clip;         // empty: the whole screen
  };
  const Case cases[] = {
      {"monospaced row", "Term", 16, 8, kFontAntialias, "Hello_W|gy$", 4, 3, 4, 0, {}},
      {"taller box", "Term", 16, 8, kFontAntialias, "Alg", 4, 3, 4, 5, {}},
      {"clipped through a glyph", "Term", 16, 8, kFontAntialias, "WWWWW", 4, 3, 4, 0, {13, 5, 30, 12}},
      {"bold", "Term", 16, 8, kFontAntialias | kFontBold, "Bold $_", 4, 3, 4, 0, {}},
      {"one-bit", "Term", 16, 8, 0, "1bit", 4, 3, 4, 0, {}},
      {"italic leaves its cells", "Term", 16, 8, kFontAntialias | kFontItalic, "/ital|c/", 4, 3, 4, 0, {}},
      {"3270 face", "3270", 24, 12, kFontAntialias, "3270 ABC", 0, 0, 0, 0, {}},
      {"box beside the pen", "Term", 16, 8, kFontAntialias, "box", 8, 3, 4, 0, {}},
      {"partly off the screen", "Term", 16, 8, kFontAntialias, "edge", -6, 56, -6, 0, {}},
  };
  const uint32_t fg = 0xFF30C0F0, bg = 0xFF401000;
  for (const Case& c : cases) {
    auto font = Font::create(face(c.face), c.height, c.width);
    ASSERT_TRUE(font) << c.name;
    font->setAttributes(c.attributes, 0);
    int length = static_cast<int>(strlen(c.text));
    std::vector<uint16_t> units(c.text, c.text + length);
    int w = 0, h = 0, b = 0;
    font->measure(units.data(), length, w, h, b);
    Rect box = rectOf(c.boxLeft, c.y, w, h + c.boxExtraHeight);
    std::vector<uint32_t> pictures[2];
    Rect dirty[2];
    for (int way = 0; way < 2; ++way) {
      Screen templ;
      templ.xres = 120;
      templ.yres = 64;
      Screen* s = openScreen(memoryScreenDriver(), templ);
      ASSERT_NE(s, nullptr);
      // Something underneath that the fill must cover.
      for (int y = 0; y < s->yres; ++y)
        for (int x = 0; x < s->xres; ++x) s->row(y)[x] = 0xFF000000u | static_cast<uint32_t>(x * 2053 + y * 97);
      setUseBackground(s, false);  // as the graphics layer draws text
      if (!c.clip.empty()) setClipRect(s, c.clip);
      memoryUpdateRegion(s).clear();
      setForegroundColor(s, fg);
      setBackgroundColor(s, bg);
      if (way == 0) {
        setForegroundColor(s, bg);
        fillRect(s, box.left, box.top, box.width(), box.height());
        setForegroundColor(s, fg);
        drawText(s, font.get(), c.x, c.y, units.data(), length, kText16);
      } else {
        setBackgroundColor(s, 0xFF00FF00);  // the colour of the box is the one given
        drawTextOver(s, font.get(), box, bg, c.x, c.y, units.data(), length, kText16);
      }
      for (int y = 0; y < s->yres; ++y) pictures[way].insert(pictures[way].end(), s->row(y), s->row(y) + s->xres);
      dirty[way] = memoryUpdateRegion(s).bounds();
      closeScreen(s);
    }
    EXPECT_EQ(pictures[0], pictures[1]) << c.name;
    EXPECT_TRUE(dirty[0] == dirty[1]) << c.name;
  }
}

TEST_F(RasterReference, TextInTerminalFaces) {
  ASSERT_NO_FATAL_FAILURE(drawTerminalFaces("Alg_$"));
  EXPECT_EQ(differences("text-terminal-faces"), 0);
}

TEST_F(RasterReference, AWrongGlyphDoesNotPass) {
  ASSERT_NO_FATAL_FAILURE(drawTerminalFaces("Alg_S"));  // S in place of $
  if (getenv("BV_WRITE_REFERENCES")) return;
  EXPECT_GT(differences("text-terminal-faces"), 10);
}

}  // namespace
}  // namespace bv::raster
