// The presentation space on the character-cell screen: colours by field class and
// extended colour, highlighting, hidden fields, the text form of the screen, the repaint
// of changed rows with the caret on the cursor, and the screen hash.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "lib/ite/fws/fws_fixture.h"
#include "lib/ite/te3270/te3270_render.h"
#include "te3270_fixture.h"

namespace bv::test {
namespace {

std::string Md5(const std::string& text) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
  std::string out;
  char hex[3];
  for (unsigned int i = 0; i < n; ++i) {
    snprintf(hex, sizeof hex, "%02x", d[i]);
    out += hex;
  }
  return out;
}

class Te3270Render : public FwsFixture {
 protected:
  void SetUp() override {
    make(24, 80, 720, 468);
    loadDefaultColors(r());
    s.allowed3270 = 1;
    SetIn3270(s, 1, 1);
  }
  Te3270Cell cell(int p) {
    s.hasFields = Formatted(s);
    return CellOf(r(), s, p);
  }
  // Row of the 3270 screen as the character-cell screen holds it.
  std::string shown(int row) { return rowText(23 - row); }
  Te3270State s;
};

// Fields: 0 protected intensified, 10 protected, 20 unprotected intensified, 30
// unprotected, 40 extended red, 50 non-display, 60 reverse, 70 underscore.
const char* kFields =
    "F5 C3 1D 68 C1 11 40 4A 1D 60 C1 11 40 54 1D C8 C1 11 40 5E 1D 40 C1 "
    "11 40 E8 29 02 C0 40 42 F2 C1 11 40 F2 1D 4C C1 11 40 7C 29 02 C0 40 41 F2 C1 "
    "11 C1 C6 29 02 C0 40 41 F4 C1";

TEST_F(Te3270Render, FieldColoursAndHighlighting) {
  Feed(s, kFields);
  struct Case {
    int position;
    int role;
    uint8_t attr;
    uint16_t ch;
  };
  const Case cases[] = {
      {1, 0, kFwsBold, 'A'},  {11, 1, 0, 'A'},          {21, 2, kFwsBold, 'A'},      {31, 3, 0, 'A'},
      {41, 6, 0, 'A'},        {51, 3, 0, ' '},          {61, 3, kFwsReverse, 'A'},   {71, 3, kFwsUnderline, 'A'},
  };
  for (const Case& c : cases) {
    Te3270Cell got = cell(c.position);
    EXPECT_EQ(got.text, r()->fgColors[c.role]) << "position " << c.position;
    EXPECT_EQ(got.attr, c.attr) << "position " << c.position;
    EXPECT_EQ(got.ch, c.ch) << "position " << c.position;
  }
  EXPECT_EQ(cell(0).ch, ' ') << "an attribute position shows a blank";
}

TEST_F(Te3270Render, CharacterAttributesOverTheFieldsOwn) {
  // Set Attribute: green, then default again inside an unprotected field.
  Feed(s, "F5 C3 1D 40 28 42 F4 C1 28 00 00 C2");
  EXPECT_EQ(cell(1).text, r()->fgColors[8]);
  EXPECT_EQ(cell(2).text, r()->fgColors[3]);
  // An unformatted screen draws in the default role.
  Feed(s, "F5 C3 C1");
  EXPECT_EQ(cell(0).text, r()->fgColors[kRoleDefault]);
}

TEST_F(Te3270Render, ScreenTextHidesWhatIsNotShown) {
  Feed(s, kFields);
  EXPECT_EQ(ScreenChar(s, 0), ' ');
  EXPECT_EQ(ScreenChar(s, 1), 'A');
  EXPECT_EQ(ScreenChar(s, 51), ' ') << "non-display";
  EXPECT_EQ(ScreenChar(s, 52), ' ') << "null";
  std::string row = ScreenRow(s, 0);
  ASSERT_EQ(row.size(), 80u);
  for (int p = 0; p < 80; ++p) EXPECT_EQ(row[static_cast<size_t>(p)], ScreenChar(s, p)) << p;
}

// A screen row as text: line drawing after Graphic Escape and the code page's own
// letters appear as themselves, one character a column.
TEST_F(Te3270Render, ScreenRowShowsGraphicsAndLettersInUtf8) {
  Feed(s, "F5 C3 C1 08 C5 08 A2 08 D4 EF");
  std::string row = ScreenRow(s, 0);
  EXPECT_EQ(row.substr(0, 13), "A\u250C\u2500\u2518\u00D5 ");
  EXPECT_EQ(ScreenChar(s, 1), ' ') << "not ASCII";
}

// A host byte 0xFF (eight-ones) is a character: the screen shows it as a black circle,
// the painted cell holds it (so a copy gives it) and the screen text has it.
TEST_F(Te3270Render, EightOnesShowsAsACircle) {
  Feed(s, "F5 C3 C1 FF EF C2 11 40 D4 1D 40 FF");
  EXPECT_EQ(cell(1).ch, 0x25CF);
  EXPECT_EQ(cell(21).ch, 0x25CF) << "in a field";
  EXPECT_EQ(ScreenRow(s, 0).substr(0, 7), "A\u25CF\u00D5B");
  EXPECT_EQ(ScreenChar(s, 1), ' ') << "not ASCII";
  FastScreen(r(), s);
  EXPECT_EQ(fws_shown(r(), 23, 1), 0x25CF);
  EXPECT_EQ(fws_shown(r(), 23, 21), 0x25CF);
  // A selection of the first four cells of the top row, as a drag makes it.
  int y = fws_cp_to_y_np(r(), 23) + 1;
  fws_startselection(r(), fws_cp_to_x_np(r(), 0) + 1, y, 0);
  fws_updateselection(r(), fws_cp_to_x_np(r(), 3) + 1, y);
  fws_endselection(r(), fws_cp_to_x_np(r(), 3) + 1, y);
  EXPECT_EQ(fws_selectiontext(r()), "A\u25CF\u00D5B") << "what a copy takes";
}

TEST_F(Te3270Render, RepaintStoresChangedRowsAndPlacesTheCaret) {
  Feed(s, "F5 C3 11 40 40 C8 C5 D3 D3 D6 11 C1 50 1D 60 E7 11 5D 7F C5 11 C1 54 13");
  FastScreen(r(), s);
  EXPECT_EQ(shown(0).substr(0, 6), "HELLO ");
  EXPECT_EQ(shown(1).substr(0, 3), " X ");
  EXPECT_EQ(shown(23)[79], 'E');
  EXPECT_EQ(r()->caretRow, 23 - 1);
  EXPECT_EQ(r()->caretCol, 4);
  EXPECT_EQ(s.highestChanged, -1);
  // One row changes: only it is stored again.
  r()->cells[static_cast<size_t>(23 - 5) * kFwsStride] = 'Q';
  Feed(s, "F1 C3 11 40 40 D1");
  FastScreen(r(), s);
  EXPECT_EQ(shown(0).substr(0, 5), "JELLO");
  EXPECT_EQ(shown(5)[0], 'Q') << "an unchanged row is left alone";
}

TEST_F(Te3270Render, EraseWriteAlternateResizesTheScreen) {
  emu_changeto(s, 4);
  Feed(s, "7E C3 11 5A 7F C1");
  FastScreen(r(), s);
  EXPECT_EQ(r()->maxRow + 1, 27);
  EXPECT_EQ(r()->maxCol + 1, 132);
  EXPECT_EQ(shown(26 - 5)[131], ' ');
}

TEST_F(Te3270Render, ScreenHashOfTheFieldPositions) {
  EXPECT_EQ(ScreenHash(s), Md5("")) << "no fields";
  Feed(s, "F5 C3 1D 60 11 C1 50 1D 40");
  EXPECT_EQ(ScreenHash(s), Md5("0 01 80"));
  Feed(s, "F5 C3 11 40 4A 1D 60 11 C1 50 1D 40");
  EXPECT_EQ(ScreenHash(s), Md5("0 101 80"));
  Feed(s, "F5 C3 11 5D 7F 1D 60");
  EXPECT_EQ(ScreenHash(s), Md5("0 1919"));
}

}  // namespace
}  // namespace bv::test
