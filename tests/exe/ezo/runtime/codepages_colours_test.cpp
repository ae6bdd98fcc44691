// Code pages with their fall-backs, colours, the banner line and border detection.
#include <fstream>

#include "exe/ezo/config/file_store.h"
#include "lib/tcs/tcs.h"
#include "lib/te/te/screen.h"
#include "lib/te/te/te.h"
#include "runtime_fixture.h"

namespace bv::test {
namespace {

using CodepagesColours = RuntimeTest;

TEST_F(CodepagesColours, SameCodepageIsNotReloadedButDecTablesAre) {
  app_set_te_using_dictionary(app, dictWith({{"cptrxin", "437"}, {"cpdecmn", "VT200 Multinational Mapping"}}));
  EXPECT_EQ(app->codepageName, "437");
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
  EXPECT_EQ(app->codepageName, "850");
}

TEST_F(CodepagesColours, CodepageFileOfTheDocumentsWinsAndABrokenOneFallsBack) {
  std::string bundled = app_codepage_file_path_for(0);
  EXPECT_NE(bundled.find("codepage.dat"), std::string::npos) << bundled;
  std::string mine = MorFileHandler::sharedFileHandler().codepageFilePath() + "/codepage.bvcodepage";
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
  std::string banner = app_get_banner_line();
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
