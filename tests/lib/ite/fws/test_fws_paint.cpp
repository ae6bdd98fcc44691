// Painting: reference pictures of whole screens, the special glyphs, the caret, the
// status line, and the property that painting piece by piece equals a full repaint.
#include <random>

#include "fws_fixture.h"

namespace bv::test {
namespace {

using FwsPaint = FwsFixture;

// A screen of fields in every colour and highlight, field marks, line drawing and APL
// glyphs, a status text, a selection and a search highlight.
void fieldsScreen(FwsFixture& f, IbmScreen* r) {
  auto put = [&](int top, int col, const std::string& text, int attr = 0) {
    fws_caretpos(r, col, r->maxRow - top, 0);
    fws_setattr(r, attr);
    fws_puts(r, text.data(), static_cast<int>(text.size()), 0);
    fws_setattr(r, 0);
  };
  auto colour = [&](int top, int col, int n, uint32_t fg, uint32_t bg = kBlack) {
    fws_setcolor(r, r->maxRow - top, col, n, fg, bg);
  };
  (void)f;
  put(0, 1, "BRISVALE  " + std::to_string(r->rows) + " x " + std::to_string(r->columns) + "  FIELDS", 0);
  colour(0, 1, 30, kWhite);
  struct Named {
    const char* name;
    uint32_t rgb;
  };
  const Named colours[] = {{"Blue", kBlue},           {"Red", kRed},       {"Pink", kPink},   {"Green", kGreen},
                           {"Turquoise", kTurquoise}, {"Yellow", kYellow}, {"White", kWhite}, {"Default", 0}};
  for (int i = 0; i < 8; ++i) {
    std::string label = std::string(colours[i].name) + " field ......";
    put(2 + i, 1, label);
    if (colours[i].rgb) colour(2 + i, 1, static_cast<int>(label.size()), colours[i].rgb);
    // The same colour reversed beside it.
    put(2 + i, 24, "reverse", kFwsReverse);
    if (colours[i].rgb) colour(2 + i, 24, 7, colours[i].rgb);
  }
  put(11, 1, "underline", kFwsUnderline);
  put(11, 12, "bold", kFwsBold);
  put(11, 18, "italic", kFwsItalic);
  put(11, 26, "rev+under", kFwsReverse | kFwsUnderline);
  colour(11, 26, 9, kYellow);
  put(11, 37, "bold italic", kFwsBold | kFwsItalic);
  // Field marks, a blank input field with underline, a vertical bar.
  put(13, 1, "Marks \x1E \x1C  Input:");
  put(13, 21, "          ", kFwsUnderline);
  colour(13, 21, 10, kTurquoise);
  put(13, 33, "a|b");
  // A box of line-drawing cells and every other line program.
  put(15, 1, "\xC5\xA2\xA2\xA2\xA2\xD5", kFwsApl);
  put(16, 1, "\x85", kFwsApl);
  put(16, 2, "box!");
  put(16, 6, "\x85", kFwsApl);
  put(17, 1, "\xC4\xA2\xA2\xA2\xA2\xD4", kFwsApl);
  put(16, 9, "\x81\x82\x83\x84\xC6\xD6", kFwsApl);
  colour(15, 1, 6, kYellow);
  colour(16, 1, 1, kYellow);
  colour(16, 6, 1, kYellow);
  colour(17, 1, 6, kYellow);
  // APL glyphs.
  put(19, 1, "APL:");
  put(19, 6, "\x70\x71\x72\x73\x74\x8A\x8B\x8C\x8D\x8E\x9D\xAD\xB0\xB2\xB6\xBA\xCA\xCC\xDC\xE0\xFE\x41\x62", kFwsApl);
  colour(19, 6, 23, kPink);
  if (r->columns > 80) {
    put(2, 90, "Wide screen column 90");
    colour(2, 90, 21, kYellow);
    put(10, 100, "\xC5\xA2\xD5", kFwsApl);
    put(11, 100, "\xC4\xA2\xD4", kFwsApl);
  }
  if (r->rows > 24) {
    put(r->maxRow - 1, 1, "Bottom rows of a tall screen");
    colour(r->maxRow - 1, 1, 28, kWhite);
  }
  put(r->maxRow, 0, "Last row");
  put(r->maxRow, r->maxCol - 3, "END!");  // reaches the screen's last position
  snprintf(r->statusText, sizeof r->statusText, "%s", "X SYSTEM  4B  A  MOD 2 ... and more than 35 characters");
  r->statusText2 = "LU BRIS001";
  // A search highlight and a rubber-band selection.
  int row = 0, col = 0;
  fws_search(r, "Pink", r->maxRow, 0, 0, &row, &col);
  int x0 = fws_cp_to_x_np(r, 40), y0 = fws_cp_to_y_np(r, r->maxRow - 2);
  fws_startselection(r, x0 + 2, y0 + 2, 0);
  fws_updateselection(r, x0 + 9 * r->cellWidth, y0 + 3 * r->cellHeight + 1);
  fws_endselection(r, 0, 0);
  paintStatus(r);
}

struct PictureCase {
  const char* name;
  int rows, cols, width, height;
  bool block;
};

class FwsPictures : public FwsFixture, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(FwsPictures, MatchTheReferencePicture) {
  const PictureCase& p = GetParam();
  make(p.rows, p.cols, p.width, p.height);
  fieldsScreen(*this, r());
  fws_blockcaret(r(), p.block, 1);
  fws_caretpos(r(), 20, r()->maxRow - 13, 0);  // in the input field
  EXPECT_EQ(r()->caretDrawn, 1);
  EXPECT_EQ(differencesFrom(p.name), 0) << p.name;
  // A full repaint gives the same picture.
  full();
  EXPECT_EQ(differencesFrom(p.name), 0) << p.name << " after a full repaint";
}

INSTANTIATE_TEST_SUITE_P(Sizes, FwsPictures,
                         ::testing::Values(PictureCase{"fields_24x80", 24, 80, 720, 468, false},
                                           PictureCase{"fields_32x80", 32, 80, 720, 544, true},
                                           PictureCase{"fields_43x80", 43, 80, 720, 630, true},
                                           PictureCase{"fields_27x132", 27, 132, 1056, 464, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FwsPaint, CoordinatesOutsideTheViewAreFarAway) {
  make(24, 80, 720, 468);
  EXPECT_EQ(fws_x_to_cp(r(), -1), kFwsOutside);  // the unsigned division makes it large
  EXPECT_EQ(fws_x_to_cp(r(), 0), r()->viewLeft);
  EXPECT_EQ(fws_x_to_cp(r(), 8), 0);
  EXPECT_EQ(fws_x_to_cp(r(), 9), 1);
  EXPECT_EQ(fws_x_to_cp(r(), 720), kFwsOutside);
  EXPECT_EQ(fws_y_to_cp(r(), 0), 23);
  EXPECT_EQ(fws_y_to_cp(r(), 431), 0);
  EXPECT_EQ(fws_y_to_cp(r(), 432), -kFwsOutside);
  EXPECT_EQ(fws_cp_to_x_np(r(), 80), kFwsOutside);
  EXPECT_EQ(fws_cp_to_x_np(r(), -1), kFwsOutside);
  EXPECT_EQ(fws_cp_to_y_np(r(), 24), kFwsOutside);
  EXPECT_EQ(fws_cp_to_y_np(r(), 23), 0);
}

TEST_F(FwsPaint, BlockCaretInvertsTheCellAndTheUnderlineCaretItsLowestQuarter) {
  make(24, 80, 720, 468);
  fws_caretpos(r(), 5, 10, 0);
  auto inverted = [&] {
    fws_showcaret(r(), 0);
    std::vector<uint32_t> off = cellPixels(10, 5);
    fws_showcaret(r(), 1);
    std::vector<uint32_t> on = cellPixels(10, 5);
    int rows = 0;
    for (int y = 0; y < r()->cellHeight; ++y) {
      int n = 0;
      for (int x = 0; x < r()->cellWidth; ++x) n += on[y * r()->cellWidth + x] != off[y * r()->cellWidth + x];
      if (n == r()->cellWidth) ++rows;
      else EXPECT_EQ(n, 0) << "pixel row " << y << " partly inverted";
    }
    return rows;
  };
  fws_blockcaret(r(), 0, 1);
  EXPECT_EQ(inverted(), r()->cellHeight / 4);
  fws_blockcaret(r(), 1, 1);
  EXPECT_EQ(inverted(), r()->cellHeight);
  // A blinking caret comes and goes; a steady one stays.
  fws_blockcaret(r(), 1, 0);
  std::vector<uint32_t> shown = pixels();
  caret_blink(r());
  EXPECT_NE(pixels(), shown);
  caret_blink(r());
  EXPECT_EQ(pixels(), shown);
  fws_blockcaret(r(), 1, 1);
  caret_blink(r());
  EXPECT_EQ(pixels(), shown);
}

TEST_F(FwsPaint, SpecialCellsDrawTheirGlyphs) {
  make(24, 80, 720, 468);
  fws_showcaret(r(), 0);
  // 0x1E is ";" with a line over the cell, 0x1C "*" with one.
  put(0, 0, "\x1E;\x1C*");
  std::vector<uint32_t> mark = cellPixels(23, 0), plain = cellPixels(23, 1);
  int w = r()->cellWidth;
  for (int x = 0; x < w; ++x) EXPECT_EQ(mark[x], raster::pixelOf(kGreen | 0xFF000000u)) << x;
  EXPECT_TRUE(std::equal(mark.begin() + w, mark.end(), plain.begin() + w));
  std::vector<uint32_t> star = cellPixels(23, 2), starPlain = cellPixels(23, 3);
  EXPECT_TRUE(std::equal(star.begin() + w, star.end(), starPlain.begin() + w));
  // "|" is always the vertical line, as is line program 0x85 in APL cells.
  put(1, 0, "|");
  put(1, 1, "\x85", kFwsApl);
  EXPECT_EQ(cellPixels(22, 0), cellPixels(22, 1));
  std::vector<uint32_t> bar = cellPixels(22, 0);
  for (int y = 0; y < r()->cellHeight; ++y) EXPECT_EQ(bar[y * w + w / 2], raster::pixelOf(kGreen | 0xFF000000u));
  // APL 0xAD is "[" from the APL face; without the attribute the cell shows the code.
  put(2, 0, "\xAD", kFwsApl);
  EXPECT_EQ(fws_shown(r(), 21, 0), u'[');
  put(2, 1, "\xAD");
  EXPECT_EQ(fws_shown(r(), 21, 1), 0xAD);
  EXPECT_NE(cellPixels(21, 0), cellPixels(21, 1));
  // Glyphs the APL face lacks draw as the nearest it has: the underscored letters as
  // letters, the tilde operator as "~".
  put(3, 0, "\x41\x59\x69\x80", kFwsApl);
  EXPECT_EQ(fws_shown(r(), 20, 0), u'A');
  EXPECT_EQ(fws_shown(r(), 20, 1), u'R');
  EXPECT_EQ(fws_shown(r(), 20, 2), u'Z');
  EXPECT_EQ(fws_shown(r(), 20, 3), u'~');
}

// The status line's counter: rows from the bottom, columns from 1.
TEST_F(FwsPaint, StatusCounterShowsTheCaretFromTheTop) {
  make(24, 80, 720, 468);
  fws_showcaret(r(), 0);
  auto statusPixels = [&] {
    pgltagRECT s = fws_statusrect(r());
    std::vector<uint32_t> px;
    for (int y = s.top; y < s.bottom; ++y)
      for (int x = s.left; x < s.right; ++x) px.push_back(pixel(x, y));
    return px;
  };
  fws_caretpos(r(), 0, 0, 0);
  std::vector<uint32_t> bottomLeft = statusPixels();
  fws_caretpos(r(), 79, 23, 0);
  std::vector<uint32_t> topRight = statusPixels();
  EXPECT_NE(bottomLeft, topRight);
  // Painting the same caret place again gives the same line.
  fws_caretpos(r(), 0, 0, 0);
  EXPECT_EQ(statusPixels(), bottomLeft);
  // Status texts longer than 35 characters are cut: a longer tail changes nothing.
  snprintf(r()->statusText, sizeof r()->statusText, "%s", "12345678901234567890123456789012345");
  paintStatus(r());
  std::vector<uint32_t> cut = statusPixels();
  snprintf(r()->statusText, sizeof r()->statusText, "%s", "12345678901234567890123456789012345 and more");
  paintStatus(r());
  EXPECT_EQ(statusPixels(), cut);
}

// A cell changed without painting, then only its rectangle repainted: the paint handler
// reaches the screen's last position too.
TEST_F(FwsPaint, ARepaintOfTheLastCellPaintsIt) {
  make(24, 80, 720, 468);
  fws_showcaret(r(), 0);
  std::vector<uint32_t> blank = cellPixels(0, 79);
  r()->redrawSuppressed = 1;
  fws_caretpos(r(), 79, 0, 0);
  fws_puts(r(), "X", 1, 0);
  r()->redrawSuppressed = 0;
  fws_showcaret(r(), 0);
  EXPECT_EQ(cellPixels(0, 79), blank);
  int x = fws_cp_to_x_np(r(), 79), y = fws_cp_to_y_np(r(), 0);
  pgltagRECT last{y, x, y + r()->cellHeight, x + r()->cellWidth};
  stdiopaint(r(), &last);
  fws_showcaret(r(), 0);
  std::vector<uint32_t> painted = cellPixels(0, 79);
  EXPECT_NE(painted, blank);
  // The same through a rectangle that reaches into the status strip and the workspace.
  r()->redrawSuppressed = 1;
  fws_caretpos(r(), 79, 0, 0);
  fws_puts(r(), " ", 1, 0);
  fws_caretpos(r(), 79, 0, 0);
  fws_puts(r(), "X", 1, 0);
  r()->redrawSuppressed = 0;
  fws_showcaret(r(), 0);
  pgltagRECT beyond{y, x, 468, 720};
  stdiopaint(r(), &beyond);
  fws_showcaret(r(), 0);
  EXPECT_EQ(cellPixels(0, 79), painted);
}

// Random changes of cells, attributes and colours painted as they come give the same
// pixels as one full repaint of the record.
TEST_F(FwsPaint, PaintingPieceByPieceEqualsAFullRepaint) {
  struct Size {
    int rows, cols, width, height, scrollback;
  };
  for (Size s : {Size{24, 80, 720, 468, 0}, Size{27, 132, 1056, 464, 5}})
    for (unsigned seed = 1; seed <= 12; ++seed) {
      make(s.rows, s.cols, s.width, s.height, s.scrollback);
      std::mt19937 rng(seed);
      auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
      const uint32_t palette[] = {kBlue, kRed, kPink, kGreen, kTurquoise, kYellow, kWhite, kBlack};
      const char* const texts[] = {"HELLO", "a|b", "\x1E\x1C", "\x0E\x41\x42\x0F", "tab\there", "line\r\nfeed\n",
                                   "\xC5\xA2\xD5\x85", "\xAD\xB0\x70", "END"};
      for (int step = 0; step < 40; ++step) {
        int row = pick(r()->maxRow + 1), col = pick(r()->maxCol + 1);
        switch (pick(8)) {
          case 0:
          case 1:
          case 2: {
            fws_caretpos(r(), col, row, pick(2));
            fws_setattr(r(), pick(2) ? 0 : (pick(2) ? kFwsApl : 0) | pick(16));
            const char* t = texts[pick(9)];
            fws_puts(r(), t, static_cast<int>(strlen(t)), 0);
            break;
          }
          case 3: fws_setcolor(r(), row, col, 1 + pick(40), palette[pick(8)], palette[pick(8)]); break;
          case 4: fws_resetcolor(r(), row, col, 1 + pick(20)); break;
          case 5: {
            // The screen's last position.
            fws_caretpos(r(), r()->maxCol, 0, 0);
            fws_setattr(r(), pick(16));
            fws_puts(r(), "Z", 1, 0);
            break;
          }
          case 6:
            if (pick(6) == 0) fws_clearscreen(r());
            else fws_search(r(), "HE", row, col, pick(2), nullptr, nullptr);
            break;
          case 7: {
            fws_caretpos(r(), col, 0, 0);
            fws_puts(r(), "scroll\n", 7, 0);
            break;
          }
        }
      }
      fws_showcaret(r(), 0);
      std::vector<uint32_t> pieces = pixels();
      full();
      fws_showcaret(r(), 0);
      std::vector<uint32_t> whole = pixels();
      ASSERT_EQ(pieces, whole) << s.rows << "x" << s.cols << " seed " << seed << ": " << firstDifference(pieces, whole);
    }
}

}  // namespace
}  // namespace bv::test
