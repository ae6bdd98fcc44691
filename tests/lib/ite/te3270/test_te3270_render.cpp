// The presentation space on the character-cell screen: colours by field class and
// extended colour, highlighting, hidden fields, the text form of the screen, the repaint
// of changed rows with the caret on the cursor, and the screen hash.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <random>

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
  // The window's pixels, row by row, into a buffer kept between calls (the property
  // tests take many pictures).
  void framebuffer(std::vector<uint32_t>& px) {
    pgltagRECT client;
    PGL_GetClientRect(ctx_->window, &client);
    px.clear();
    for (int y = client.top; y < client.bottom; ++y)
      px.insert(px.end(), ctx_->screen->row(y) + client.left, ctx_->screen->row(y) + client.right);
  }
  // The first pixel where two window pictures differ.
  static std::string where(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width) {
    auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
    return "x " + std::to_string(at % width) + " y " + std::to_string(at / width);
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

// Random host records of every order: a host writes, erases, formats and colours the
// screen piece by piece. Encoded field attribute bytes of every protection, display and
// numeric combination; highlighting and colour values as hosts send them.
class RandomRecords {
 public:
  explicit RandomRecords(unsigned seed) : rng_(seed) {}

  // erase: the Erase/Write command of the screen size (0xF5 default, 0x7E alternate).
  std::vector<uint8_t> next(int bufferSize, bool first, uint8_t erase) {
    static const uint8_t kAttributes[] = {0x40, 0xC1, 0xC4, 0xC5, 0xC8, 0xC9, 0x4C, 0x4D, 0x50, 0xD1, 0xD4,
                                          0xD5, 0xD8, 0xD9, 0x5C, 0x5D, 0x60, 0x61, 0xE4, 0xE5, 0xE8, 0xE9,
                                          0x6C, 0x6D, 0xF0, 0xF1, 0xF4, 0xF5, 0xF8, 0xF9, 0x7C, 0x7D};
    static const uint8_t kHighlights[] = {0x00, 0xF0, 0xF1, 0xF2, 0xF4};
    static const uint8_t kColours[] = {0x00, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7};
    std::vector<uint8_t> r;
    auto address = [&](int p) {
      r.push_back(static_cast<uint8_t>((p >> 8) & 0x3F));  // 14-bit form
      r.push_back(static_cast<uint8_t>(p & 0xFF));
    };
    // An extended attribute pair: highlighting, foreground or background.
    auto attributePair = [&]() {
      int type = pick(3);
      r.push_back(type == 0 ? 0x41 : type == 1 ? 0x42 : 0x45);
      r.push_back(type == 0 ? kHighlights[pick(5)] : kColours[pick(9)]);
    };
    int command = pick(10);
    r.push_back(first || command == 0 ? erase : command == 1 ? 0x6F : 0xF1);  // EW, EAU, W
    r.push_back(0xC3);
    if (r[0] == 0x6F) return r;
    for (int orders = 1 + pick(25); orders > 0; --orders) {
      switch (pick(14)) {
        case 0: case 1: case 2:
          r.push_back(0x11);  // SBA
          address(pick(bufferSize));
          break;
        case 3: case 4:
          r.push_back(0x1D);  // SF
          r.push_back(kAttributes[pick(32)]);
          break;
        case 5: {
          int pairs = pick(3);
          r.insert(r.end(), {0x29, static_cast<uint8_t>(pairs + 1), 0xC0, kAttributes[pick(32)]});  // SFE
          for (int i = 0; i < pairs; ++i) attributePair();
          break;
        }
        case 6:
          r.push_back(0x28);  // SA, or SA reset
          if (pick(4) == 0) {
            r.insert(r.end(), {0x00, 0x00});
          } else {
            attributePair();
          }
          break;
        case 7:
          r.push_back(0x08);  // GE: line drawing or APL
          r.push_back(static_cast<uint8_t>(pick(2) ? 0xC4 + pick(3) : 0x70 + pick(0x90)));
          break;
        case 8:
          if (pick(5) == 0) {
            r.push_back(0x3C);  // RA
            address(pick(bufferSize));
            r.push_back(static_cast<uint8_t>(0xC1 + pick(9)));
          }
          break;
        case 9:
          if (pick(3) == 0) {
            r.push_back(0x12);  // EUA
            address(pick(bufferSize));
          } else {
            r.push_back(0x13);  // IC
          }
          break;
        default:
          for (int n = pick(30); n > 0; --n) {
            int k = pick(20);
            r.push_back(k == 0 ? 0x00 : k == 1 ? 0x40 : static_cast<uint8_t>(0x81 + pick(9) + 0x10 * pick(6)));
          }
          break;
      }
    }
    return r;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  std::mt19937 rng_;
};

// After each host record the rows repainted as changed give the same pixels as a
// repaint of the whole presentation space.
TEST_F(Te3270Render, RepaintingChangedRowsEqualsRepaintingEverything) {
  struct Screen {
    int model, rows, cols, width, height;  // model: 1 the 3278-2, 4 the 3278-5
  };
  for (Screen screen : {Screen{1, 24, 80, 720, 468}, Screen{4, 27, 132, 1056, 464}})
    for (unsigned seed = 1; seed <= 4; ++seed) {
      make(24, 80, screen.width, screen.height);
      loadDefaultColors(r());
      UpdateDefColors(r());
      s = Te3270State();
      emu_changeto(s, screen.model);
      s.allowed3270 = 1;
      SetIn3270(s, 1, 1);
      RandomRecords records(seed);
      std::vector<uint32_t> changedRows, everything;
      for (int step = 0; step < 40; ++step) {
        std::vector<uint8_t> record = records.next(s.bufferSize, step == 0, screen.rows == 24 ? 0xF5 : 0x7E);
        DataFromNetwork(s, record.data(), static_cast<int>(record.size()), 1);
        fws_showcaret(r(), 1);
        FastScreen(r(), s);
        ASSERT_EQ(r()->maxCol + 1, screen.cols);
        fws_showcaret(r(), 0);
        framebuffer(changedRows);
        fws_showcaret(r(), 1);
        RefreshScreen(r(), s);
        fws_showcaret(r(), 0);
        framebuffer(everything);
        ASSERT_EQ(changedRows, everything) << "model " << screen.model << " seed " << seed << " step " << step << ": "
                                           << where(changedRows, everything, screen.width);
      }
    }
}

// A position whose character stays the same but whose colours change is repainted: a
// null given another colour by Set Attribute, and the nulls of Erase All Unprotected.
TEST_F(Te3270Render, NewColoursOfAnUnchangedCharacterAreRepainted) {
  struct Case {
    const char* name;
    const char* first;
    const char* second;
    int changedRow;
  };
  const Case cases[] = {
      {"null, then a null in green", "F5 C3 11 C1 50 28 42 F2 00 00", "F1 C3 11 C1 50 28 42 F4 00", 1},
      {"letter, then the letter in green", "F5 C3 11 C1 50 C1", "F1 C3 11 C1 50 28 42 F4 C1", 1},
      {"letter, then the letter after Graphic Escape", "F5 C3 11 C1 50 C1", "F1 C3 11 C1 50 08 C1", 1},
      {"coloured null in an input field, then Erase All Unprotected", "F5 C3 11 C1 4F 1D 40 28 42 F2 00 00", "6F",
       1},
  };
  for (const Case& c : cases) {
    s = Te3270State();
    s.allowed3270 = 1;
    SetIn3270(s, 1, 1);
    Feed(s, c.first);
    FastScreen(r(), s);
    Feed(s, "F1 00 28 00 00");  // the character attribute back to the default
    Feed(s, c.second);
    EXPECT_TRUE(s.rowChanged[static_cast<size_t>(c.changedRow)]) << c.name;
    FastScreen(r(), s);
    fws_showcaret(r(), 0);
    std::vector<uint32_t> changedRows, everything;
    framebuffer(changedRows);
    RefreshScreen(r(), s);
    fws_showcaret(r(), 0);
    framebuffer(everything);
    EXPECT_EQ(changedRows, everything) << c.name;
    fws_showcaret(r(), 1);
  }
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
