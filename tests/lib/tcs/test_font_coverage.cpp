// The faces the bundle ships for the three terminal fonts have a glyph for every character
// of the base set that the font tables give them, so the screen never shows an empty box
// or a question mark for a character the code space holds.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "lib/tcs/tcs.h"

namespace bv::test {
namespace {

const std::string kBundle = BV_BUILD_BUNDLE_DIR;

struct TableFree {
  void operator()(void* p) const { TCSFreeTbl(p); }
};

TEST(FontCoverage, TerminalFacesDrawTheirPositions) {
  const std::string file = kBundle + "/codepage.dat";
  std::unique_ptr<uint16_t, TableFree> unitcs(static_cast<uint16_t*>(TCSLoadTbl(kTblUnicode, file.c_str(), "Unicode2TCS")));
  std::unique_ptr<uint16_t, TableFree> tcsuni(TCSBuildReverse(unitcs.get()));
  // The DEC control pictures (HT, FF, CR, LF, NL, VT) are in no bundled face; the scan
  // lines are drawn as lines, not glyphs.
  const std::set<int> without = {0x2409, 0x240C, 0x240D, 0x240A, 0x2424, 0x240B, 0x23BA, 0x23BB, 0x23BC, 0x23BD};
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  const char* faces[3] = {"termcs1", "termcs2", "termcs3"};
  const char* tables[3] = {"STD TERM TCS1.cpo", "STD TERM TCS2.cpo", "STD TERM TCS3.cpo"};
  int checked = 0;
  for (int f = 0; f < 3; ++f) {
    SCOPED_TRACE(faces[f]);
    FT_Face face;
    std::string path = kBundle + "/fonts/truetype/" + faces[f] + ".ttf";
    ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0) << path;
    std::unique_ptr<uint8_t, TableFree> table(static_cast<uint8_t*>(TCSLoadTbl(kTblOutput, file.c_str(), tables[f])));
    for (int i = 0; i < kTcsCount; ++i) {
      int b = table.get()[i], u = tcsuni.get()[i];
      if (b == 0 || b == 0xFF || u <= 0x20 || u == 0xA0 || u == 0xAD || without.count(u)) continue;
      EXPECT_NE(FT_Get_Char_Index(face, static_cast<FT_ULong>(u)), 0u) << "position " << i << " U+" << std::hex << u;
      ++checked;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  EXPECT_GT(checked, 580);
}

}  // namespace
}  // namespace bv::test
