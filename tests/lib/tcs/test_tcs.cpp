// Code classes, conversions and the table loader.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/tcs/table_file.h"
#include "lib/tcs/tcs.h"
#include "lib/util/ini.h"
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

// The lines of a section as the ini reader lists them (up to the list's end or its
// first empty line, where a reader of the list stops).
std::vector<std::string> iniLines(const std::string& file, const std::string& section, size_t budget) {
  std::vector<char> list(budget);
  IniGetString(section.c_str(), nullptr, "", list.data(), budget, file.c_str());
  std::vector<std::string> lines;
  for (const char* s = list.data(); *s; s += strlen(s) + 1) lines.emplace_back(s);
  return lines;
}

std::vector<std::string> sectionLines(const std::string& file, const std::string& section, size_t budget) {
  std::vector<std::string> lines;
  int n = readTableSection(file.c_str(), section.c_str(), budget, [&](const char* l) { lines.emplace_back(l); });
  EXPECT_EQ(n, static_cast<int>(lines.size()));
  return lines;
}

// Each section is read as the ini reader would list it, whether the file's sections were
// just found or their places kept from an earlier read: long lines in pieces of 254
// characters (a piece starting with "[" is a header), names without regard to case, the
// first section of a name, comments, blank and cut lines, NULs, the budget.
TEST_F(TableFile, SectionsReadAsTheIniReaderListsThem) {
  const std::string longLine(600, 'x');
  const struct {
    std::string text, section;
    size_t budget;
  } cases[] = {
      {"[a]\nx=1\n[b]\ny=2\n", "b", 4096},
      {"[MiXeD.cpo]\r\n600=1\r\n601=2\r\n", "mixed.CPO", 4096},
      {"[a]\n1=1\n[b]\n2=2\n[A]\n3=3\n", "a", 4096},
      {"[a]\n" + std::string(254, 'x') + "[b]\n3=3\n[b]\n4=4\n", "b", 4096},
      {"[a]\n" + std::string(254, 'x') + "[b]\n3=3\n[b]\n4=4\n", "a", 4096},
      {"[a]\n" + longLine + "\n5=5\n", "a", 4096},
      {"[a]\n5=5", "a", 4096},
      {"[a]\n5=5\n[", "a", 4096},
      {"[a\n6=6\n", "a\n", 4096},
      {"[]\n6=6\n", "", 4096},
      {"[a]\n;c\n\n  \n7=7\n", "a", 4096},
      {std::string("[a]\n8=8\0junk\n9=9\n\0lead\n10=10\n", 30), "a", 4096},
      {"[a]\n1234567890\nabc\ndef\n", "a", 14},
      {"[a]\n1234567890\nabc\n", "a", 13},
      {"[a]\n1=1\n", "b", 4096},
      {"", "a", 4096},
  };
  // A file of several of the reader's buffers: pieces and sections across their edges.
  std::string large = "[pad]\n";
  for (int i = 0; large.size() < 400000; ++i) {
    // A piece of 254 characters, then a header in the same line; later, long lines alone.
    if (i % 199 == 198 && i < 1000) large += std::string(254, 'p') + (i % 2 ? "[big]\n" : "[x]\n");
    if (i % 199 == 198 && i >= 1000) large += std::string(300 + i % 300, 'q') + "\n";
    if (i == 1200) large += "[BIG]\n";
    if (i == 1500) large += "[tail]\n";  // to the end: several buffers
    large += std::to_string(i % 65536) + "=" + std::to_string(i % 600 + 512) + std::string(i * 7 % 290, 'v') +
             "\n";
  }
  const struct {
    std::string text, section;
    size_t budget;
  } bigCases[] = {{large, "big", 1 << 20}, {large, "x", 1 << 20}, {large, "pad", 1 << 20}, {large, "tail", 1 << 20},
                  {large, "tail", 70000}};
  for (int settle : {kTableFileSettleSeconds, -1}) {
    for (const auto& c : bigCases) {
      forgetTableFiles(settle);
      std::string f = write(c.text);
      SCOPED_TRACE(testing::Message() << "settle " << settle << ", section '" << c.section << "' of the large file");
      std::vector<std::string> expected = iniLines(f, c.section, c.budget);
      EXPECT_GT(expected.size(), 10u);
      EXPECT_EQ(sectionLines(f, c.section, c.budget), expected);
      EXPECT_EQ(sectionLines(f, c.section, c.budget), expected);
    }
    for (const auto& c : cases) {
      forgetTableFiles(settle);
      std::string f = write(c.text);
      SCOPED_TRACE(testing::Message() << "settle " << settle << ", section '" << c.section << "' of '" << c.text
                                      << "'");
      std::vector<std::string> expected = iniLines(f, c.section, c.budget);
      EXPECT_EQ(sectionLines(f, c.section, c.budget), expected);
      // Again: from the places found by the first read when they are kept.
      EXPECT_EQ(sectionLines(f, c.section, c.budget), expected);
    }
  }
  forgetTableFiles();
}

// A file changed after a read is read anew: in place with the same size just after the
// read, or replaced by another file while the places of its sections are kept.
TEST_F(TableFile, AChangedFileIsReadAnew) {
  forgetTableFiles();
  std::string f = write("[a.cpi]\n65=1\n[b.cpi]\n66=2\n");
  EXPECT_EQ(u16(load(kTblInput, f, "a"))[65], 1);
  write("[a.cpi]\n65=3\n[b.cpi]\n66=4\n");
  EXPECT_EQ(u16(load(kTblInput, f, "a"))[65], 3);
  EXPECT_EQ(u16(load(kTblInput, f, "b"))[66], 4);

  forgetTableFiles(-1);  // places kept however recent the file
  EXPECT_EQ(u16(load(kTblInput, f, "b"))[66], 4);
  std::string other = dir_.write("other.dat", "[b.cpi]\n66=5\n[a.cpi]\n65=6\n");
  ASSERT_EQ(rename(other.c_str(), f.c_str()), 0);
  EXPECT_EQ(u16(load(kTblInput, f, "b"))[66], 5);
  EXPECT_EQ(u16(load(kTblInput, f, "a"))[65], 6);
  forgetTableFiles();
}

// A FIFO or a folder of the file's name gives the built-in table at once.
TEST_F(TableFile, OnlyRegularFilesAreRead) {
  std::string fifo = dir_.file("fifo.dat");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(u16(load(kTblInput, fifo, "x"))[65], 577);
  EXPECT_EQ(readTableSection(fifo.c_str(), "x.cpi", 4096, [](const char*) {}), -1);
  EXPECT_EQ(readTableSection(dir_.path().c_str(), "x.cpi", 4096, [](const char*) {}), -1);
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
