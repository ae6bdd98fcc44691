// Code pages with their fall-backs, colours, the banner line and border detection.
#include <fstream>

#include "session/config/file_store.h"
#include "lib/tcs/tcs.h"
#include "lib/te/te/screen.h"
#include "lib/te/te/te.h"
#include "runtime_fixture.h"

namespace bv::test {
namespace {

using CodepagesColours = RuntimeTest;

TEST_F(CodepagesColours, SameCodepageIsNotReloadedButDecTablesAre) {
  app_set_te_using_dictionary(app, dictWith({{"cptrxin", "437"}, {"cpdecmn", "VT200 Multinational Mapping"}}));
  EXPECT_EQ(app->codepage->name, "437");
  ASSERT_NE(app->te->unitcs, nullptr);
  ASSERT_NE(app->te->tcsuni, nullptr);
  uint8_t* out = app->te->outcp;
  uint16_t* in = app->te->incp;
  uint16_t* mn = app->te->decmncp;
  app_set_te_using_dictionary(app, dictWith({{"cptrxin", "437"}, {"cpdecmn", "VT200 Multinational Mapping"}}));
  EXPECT_EQ(app->te->outcp, out);
  EXPECT_EQ(app->te->incp, in);
  EXPECT_NE(app->te->decmncp, mn);
  app_set_te_using_dictionary(app, dictWith({{"cptrxin", "850"}}));
  EXPECT_NE(app->te->outcp, out);
  EXPECT_EQ(app->codepage->name, "850");
}

// The character and IBM modes load different tables from different files: a change of
// mode loads the new mode's tables even when the configurations name the same code page
// or none (then each mode takes its own default), so the IBM engines have the table their
// keys go through.
TEST_F(CodepagesColours, EachModeLoadsItsOwnTablesWhateverTheName) {
  struct Step {
    const char* emulate;
    const char* cptrxin;  // null: the configuration names none
    SessionMode mode;
    const char* loaded;
  } steps[] = {
      {"6", nullptr, kModeCharacter, "STD 437 MS-DOS Latin US"},
      {"24", nullptr, kMode3270, "US English"},
      {"22", nullptr, kMode5250, "1140 (Latin-1 w/Euro)"},
      {"6", "German", kModeCharacter, "German"},
      {"24", "German", kMode3270, "German"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.emulate) + " " + (s.cptrxin ? s.cptrxin : "(none)"));
    MorDict* d = s.cptrxin ? dictWith({{"emulate", s.emulate}, {"cptrxin", s.cptrxin}}) : dictWith({{"emulate", s.emulate}});
    app_set_te_using_dictionary(app, d);
    ASSERT_EQ(app->mode, s.mode);
    ASSERT_TRUE(app->codepage);
    EXPECT_EQ(app->codepage->mode, s.mode);
    EXPECT_EQ(app->codepage->file, app_codepage_file_path_for(s.mode != kModeCharacter));
    EXPECT_EQ(app->codepage->name, s.loaded);
    if (s.mode == kModeCharacter) {
      EXPECT_NE(app->te->unitcs, nullptr);
    } else {
      ASSERT_NE(app->ibm, nullptr);
      EXPECT_NE(app->ibm->unitcs, nullptr) << "typed keys would be dropped";
    }
  }
}

TEST_F(CodepagesColours, CodepageFileOfTheDocumentsWinsAndABrokenOneFallsBack) {
  std::string bundled = app_codepage_file_path_for(0);
  EXPECT_NE(bundled.find("codepage.dat"), std::string::npos) << bundled;
  std::string mine = MorFileHandler::codepageFilePath() + "/codepage.bvcodepage";
  {
    std::ofstream f(mine);
    f << "garbage\x01\x02 [[[ =\n[437.cpo\n=7=\n";
  }
  EXPECT_EQ(app_codepage_file_path_for(0), mine);
  app_set_te_using_dictionary(app, dictWith({{"cptrxin", "437"}}));
  ASSERT_NE(app->te->outcp, nullptr);
  EXPECT_EQ(app->te->outcp['A' + 0], EMTCSTOCP['A']) << "built-in output table";
  ASSERT_NE(app->te->incp, nullptr);
  EXPECT_EQ(app->te->incp['A'], EMCPTOTCS['A']);
  // Typing still works with the built-in tables.
  FakeConnection* c = connectFake({{"cptrxin", "437"}});
  app_onkey(app, 'x');
  EXPECT_EQ(c->sent, "x");
  std::remove(mine.c_str());
}

TEST_F(CodepagesColours, ColourTexts) {
  EXPECT_EQ(app_colorref_from_string("0x00FF8000"), 0x000080FFu);
  EXPECT_EQ(app_colorref_from_string("FF8000"), 0x000080FFu);
  EXPECT_EQ(app_colorref_from_string("00FF8000"), 0x000080FFu);
  EXPECT_EQ(app_colorref_from_string("zz0000"), 0u);
  EXPECT_EQ(app_colorref_from_string(""), 0u);
  EXPECT_EQ(app_colorref_from_string(nullptr), 0u);
  EXPECT_EQ(app_colorref_from_string("1"), 0x10u);
}

TEST_F(CodepagesColours, RgbMapAndClassColours) {
  app_set_te_using_dictionary(app, dictWith({{"RGBMap2", "FF8000"}, {"colorfg0", "3"}, {"colorbg0", "5"},
                                             {"colorfg4", "8"}, {"CursorColor", "3"}}));
  EXPECT_EQ(app->te->rgbmap[2], 0x000080FFu);
  EXPECT_EQ(app->cursorColor, 0x000080FFu);
  EXPECT_EQ(app->te->cat[0].colour, static_cast<uint32_t>((4 * 16 + 2)) << 24);
  EXPECT_EQ(app->te->fgset[16], 3);
  EXPECT_EQ(app->te->bgset[0], 5);
  // Bold class takes colorfg4 over the background.
  EXPECT_EQ(app->te->cat[1].colour, static_cast<uint32_t>((4 * 16 + 7)) << 24);

  app_set_te_using_dictionary(app, dictWith({{"colorfg0", "0"}, {"colorbg0", "5"}, {"colorfg4", "8"}}));
  EXPECT_EQ(app->te->cat[0].colour, 0xFF000000u) << "default colours";
  EXPECT_EQ(app->te->cat[1].colour, static_cast<uint32_t>((4 * 16 + 7)) << 24);
}

TEST_F(CodepagesColours, BannerStandsOnTheFourthRowFromTheBottom) {
  app_set_te_using_dictionary(app, dictWith({{"lines", "24"}}));
  app_draw_banner(app);
  std::string banner = app_get_banner_line(app);
  while (!banner.empty() && (banner.back() == '\n' || banner.back() == '\r')) banner.pop_back();
  EXPECT_EQ(row(20), banner);
  EXPECT_EQ(row(19), "");
  EXPECT_EQ(row(21), "");
}

TEST_F(CodepagesColours, BannerOnATinyScreenOnlyClears) {
  app_set_te_using_dictionary(app, dictWith({{"lines", "4"}}));
  ttyoutstr(app, "junk");
  app_draw_banner(app);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(row(r), "");
}

// Cells of a picture drawn with "*" and blanks at the top left.
void drawStars(bv::te* t, const std::vector<std::string>& picture) {
  for (size_t r = 0; r < picture.size(); ++r)
    for (size_t c = 0; c < picture[r].size(); ++c)
      t->rowptr[r][c] = (t->rowptr[r][c] & 0xFFFF0000u) | static_cast<uint8_t>(picture[r][c]);
}

TEST_F(CodepagesColours, BordersJoin) {
  app_set_te_using_dictionary(app, dictWith({}));
  drawStars(app->te, {"*    ****", "          ", "***", "* *", "***"});
  app->te->rowptr[0][20] = 0x01000000u | '*';  // colours above the low 16 bits stay
  app_process_borders(app);
  auto low = [&](int r, int c) { return app->te->rowptr[r][c] & 0xFFFF; };
  EXPECT_EQ(low(0, 0), 42u) << "a lone star stays";
  EXPECT_EQ(low(0, 5), 4804u);
  EXPECT_EQ(low(0, 6), 4804u);
  EXPECT_EQ(low(0, 8), 4804u);
  EXPECT_EQ(low(2, 0), 4826u) << "top left corner: right and below";
  EXPECT_EQ(low(2, 2), 4799u) << "top right: left and below";
  EXPECT_EQ(low(4, 0), 4800u) << "bottom left: right and above";
  EXPECT_EQ(low(4, 2), 4825u) << "bottom right: left and above";
  EXPECT_EQ(low(3, 0), 4787u);
  EXPECT_EQ(low(3, 1), 32u);
  EXPECT_EQ(app->te->rowptr[0][20] & 0xFF000000u, 0x01000000u);
}

}  // namespace
}  // namespace bv::test

namespace bv::test {
namespace {

// A 3270 engine that keeps the records written into it.
class RecordIbm : public IbmEngine {
 public:
  void gotData(const uint8_t*, int, bool) override {}
  int dataFromNetwork(const uint8_t* b, int n) override {
    records.emplace_back(reinterpret_cast<const char*>(b), n);
    return n;
  }
  void processKey(int) override {}
  std::string terminalTypeName() override { return "IBM-3278-2"; }
  int screenRows() const override { return rows; }
  void moveCursor(int c, int r) override { column = c, row = r; }
  // Cells of 10 x 20 pixels.
  int columnAt(int x) override { return x / 10; }
  int rowAt(int y) override { return y / 20; }
  std::vector<std::string> records;
  int rows = 24, column = -1, row = -1;
};

TEST_F(CodepagesColours, ThreeTwoSeventyBannerRecords) {
  app_set_te_using_dictionary(app, dictWith({{"emulate", "24"}}));
  for (int rows : {24, 27, 32, 43}) {
    auto engine = std::make_unique<RecordIbm>();
    RecordIbm* e = engine.get();
    e->rows = rows;
    app->ibm3270 = std::move(engine);
    app->ibm = e;
    app_draw_banner(app);
    ASSERT_EQ(e->records.size(), 2u);
    int address = (rows - 3) * 80;  // row rows - 2, column 1
    static const uint8_t code[64] = {
        0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
        0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
        0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
        0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};
    EXPECT_EQ(e->records[0], std::string({0x01, 0x02, 0x11, static_cast<char>(code[address / 64]),
                                          static_cast<char>(code[address % 64])}));
    EXPECT_EQ(e->records[1].substr(0, 10), std::string("\x01\x02\x29\x03\xC0\x00\x42\x00\x45\x00", 10)) << rows;
    EXPECT_EQ(static_cast<uint8_t>(e->records[1][10]), 0xC2) << "the banner in EBCDIC: 'B'";
  }
}

TEST_F(CodepagesColours, TouchMovesTheThreeTwoSeventyCursor) {
  app_set_te_using_dictionary(app, dictWith({{"emulate", "24"}}));
  auto engine = std::make_unique<RecordIbm>();
  RecordIbm* e = engine.get();
  app->ibm3270 = std::move(engine);
  app->ibm = e;
  app_mouse_press(app, 0, 55, 40);  // pixels: column 5, row 2
  EXPECT_EQ(e->column, 5);
  EXPECT_EQ(e->row, 2);
  app_mouse_press(app, -1, 7, 3);  // already a column and row
  EXPECT_EQ(e->column, 7);
  EXPECT_EQ(e->row, 3);
  app_mouse_press(app, -1, 500, 3);  // outside the screen: ignored
  EXPECT_EQ(e->column, 7);
}

}  // namespace
}  // namespace bv::test
