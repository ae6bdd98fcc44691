// Code classes, conversions and the table loader.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "lib/tcs/tcs.h"
#include "support/tempdir.h"

namespace bv::test {
namespace {

struct TableFree {
  void operator()(void* p) const { TCSFreeTbl(p); }
};
using Table = std::unique_ptr<void, TableFree>;

Table load(int type, const std::string& file, const char* name) {
  return Table(TCSLoadTbl(type, file.c_str(), name));
}
const uint16_t* u16(const Table& t) { return static_cast<const uint16_t*>(t.get()); }
const uint8_t* u8(const Table& t) { return static_cast<const uint8_t*>(t.get()); }

TEST(CodeClasses, Ranges) {
  EXPECT_TRUE(isTCS(512));
  EXPECT_TRUE(isTCS(1119));
  EXPECT_FALSE(isTCS(1120));
  EXPECT_FALSE(isTCS(511));
  EXPECT_TRUE(isTCS(0x10000 + 600));  // only the low 16 bits count
  EXPECT_FALSE(isTCS(-1));
  EXPECT_TRUE(isHW(32));
  EXPECT_TRUE(isHW(255));
  EXPECT_FALSE(isHW(31));
  EXPECT_TRUE(isVK(455));
  EXPECT_TRUE(isVK(486));
  EXPECT_FALSE(isVK(487));
}

TEST(CodeClasses, TcsToCp) {
  uint8_t out = 0;
  EXPECT_EQ(TCStoCP(600, &out, nullptr), 0);
  EXPECT_EQ(out, 88);
  uint8_t table[kTcsCount] = {};
  table[600 - 512] = 7;
  EXPECT_EQ(TCStoCP(600, &out, table), 1);
  EXPECT_EQ(out, 7);
  EXPECT_EQ(TCStoCP(65, &out, table), 2);
  EXPECT_EQ(out, 65);
}

TEST(CodeClasses, GetKeyFromAKeyMap) {
  uint16_t plain[] = {65, 66, 0};
  uint16_t command[] = {460, 0};
  uint16_t* keymap[1120] = {};
  keymap[600] = plain;
  keymap[601] = command;
  uint16_t dest[8];
  EXPECT_EQ(getkeyTCS(keymap, 1120, dest, 8), 1);
  EXPECT_EQ(getkeyTCS(keymap, -1, dest, 8), 1);
  EXPECT_EQ(getkeyTCS(keymap, 602, dest, 8), 2);
  EXPECT_EQ(getkeyTCS(keymap, 600, dest, 2), 16);
  EXPECT_EQ(getkeyTCS(keymap, 600, dest, 3), 8);
  EXPECT_EQ(dest[0], 65);
  EXPECT_EQ(dest[2], 0);
  EXPECT_EQ(getkeyTCS(keymap, 601, dest, 8), 4);
  EXPECT_EQ(TCSlen(plain), 2);
}

TEST(TableLoader, BuiltInTables) {
  Table in = load(kTblInput, "", "1250");
  EXPECT_EQ(u16(in)[65], 577);
  EXPECT_EQ(u16(in)[21], 757);
  Table out = load(kTblOutput, "", "1250");
  EXPECT_EQ(u8(out)[533 - 512], 245);
  EXPECT_EQ(u8(out)[600 - 512], 88);
  EXPECT_EQ(u8(out)[768 - 512], 0);
  Table uni = load(kTblUnicode, "", "Unicode2TCS");
  for (int i = 0; i < 65536; i += 97) ASSERT_EQ(u16(uni)[i], 0);
  Table dsg = load(kTblDecSpecial, "", "x");
  EXPECT_EQ(u16(dsg)['q'], 708);
  EXPECT_EQ(u16(dsg)['`'], 516);
  EXPECT_EQ(u16(dsg)['A'], 512 + 'A');
  EXPECT_EQ(u16(dsg)[0x80], 0);
  Table dmn = load(kTblDecMulti, "", "x");
  EXPECT_EQ(u16(dmn)['G'], 640);  // 0xC7, C cedilla
  Table vt = load(kTblVt100Special, "", "x");
  EXPECT_EQ(u16(vt)['a'], 689);
  EXPECT_EQ(u16(vt)['A'], 0);
  for (int type : {5, 6, 7, 9, -1}) EXPECT_EQ(TCSLoadTbl(type, "", "x"), nullptr) << type;
}

class TableFile : public ::testing::Test {
 protected:
  std::string write(const std::string& text) { return dir_.write("cp.dat", text); }
  TempDir dir_;
};

TEST_F(TableFile, InputSectionMapsOnlyItsLines) {
  std::string f = write("[other.cpi]\n65=1\n[Mine.CPI]\n0x41=0x300\n");
  Table t = load(kTblInput, f, "mine");
  EXPECT_EQ(u16(t)[65], 0x300);
  EXPECT_EQ(u16(t)[66], 0xFFFF);
  EXPECT_EQ(u16(t)[0], 0xFFFF);
}

TEST_F(TableFile, OutputSectionRangeAndNumbers) {
  std::string f = write(
      "[o.cpo]\n; a comment\n\n1200=9\n1119=5\n  600 =  0x1F\n601=12ab\n602=077\n0x25B=0X7e\n511=3\n");
  Table t = load(kTblOutput, f, "o");
  EXPECT_EQ(u8(t)[1119 - 512], 5);
  EXPECT_EQ(u8(t)[600 - 512], 0x1F);
  EXPECT_EQ(u8(t)[601 - 512], 0);  // a decimal number running into a-f counts as 0
  EXPECT_EQ(u8(t)[602 - 512], 77);
  EXPECT_EQ(u8(t)[0x25B - 512], 0x7E);
  EXPECT_EQ(u8(t)[700 - 512], 0xFF);
}

TEST_F(TableFile, UnicodeSection) {
  std::string f = write("[Unicode2TCS.uni]\n\t 8364 = 600\n65=-1\n70000=5\n66=1x\n");
  Table t = load(kTblUnicode, f, "Unicode2TCS");
  EXPECT_EQ(u16(t)[8364], 600);
  EXPECT_EQ(u16(t)[65], 0xFFFF);
  EXPECT_EQ(u16(t)[66], 1);
  EXPECT_EQ(u16(t)[67], 0);
}

TEST_F(TableFile, NamesWithAnExtensionAreSectionNames) {
  std::string f = write("[STD TERM TCS1.cpo]\n577=65\n[STD TERM TCS1.cpo.cpo]\n577=1\n");
  Table t = load(kTblOutput, f, "STD TERM TCS1.cpo");
  EXPECT_EQ(u8(t)[577 - 512], 65);
}

TEST_F(TableFile, MissingOrEmptySectionsGiveTheBuiltInTable) {
  std::string f = write("[empty.cpi]\n; nothing\n[x.cpi]\n1=2\n");
  Table empty = load(kTblInput, f, "empty");
  EXPECT_EQ(u16(empty)[65], 577);
  Table missing = load(kTblInput, f, "none");
  EXPECT_EQ(u16(missing)[21], 757);
  Table nofile = load(kTblInput, dir_.file("absent.dat"), "x");
  EXPECT_EQ(u16(nofile)[65], 577);
  uint16_t block[256];
  EXPECT_EQ(tcsfread(dir_.file("absent.dat").c_str(), "x.cpi", block, 0), 1384);
  EXPECT_EQ(tcsfread(f.c_str(), "empty.cpi", block, 0), 1);
  EXPECT_EQ(cpload(0, f.c_str(), "empty.cpi", block), 3);
  EXPECT_EQ(cpload(0, f.c_str(), "x.cpi", block), 0);
}

// A code's character is the lowest that maps to it: the others are stand-ins (the
// full-width A shown as A) and must not replace it.
TEST(TableLoader, ReverseUnicodeTableTakesTheLowestCharacter) {
  std::vector<uint16_t> uni(65536, 0);
  uni[0xFF21] = 577;  // a second character for the same code
  uni[0x41] = 577;
  uni[0x42] = 1300;   // outside the reverse range
  uni[0] = 600;       // no character: never an entry
  uni[0x2500] = 600;
  std::unique_ptr<uint16_t, TableFree> rev(TCSBuildReverse(uni.data()));
  EXPECT_EQ(rev.get()[577 - 512], 0x41);
  EXPECT_EQ(rev.get()[600 - 512], 0x2500);
  EXPECT_EQ(rev.get()[1], 0);
  EXPECT_EQ(TCSBuildReverse(nullptr), nullptr);
}

}  // namespace
}  // namespace bv::test
