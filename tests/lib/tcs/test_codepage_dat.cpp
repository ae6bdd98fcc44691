// The code-page file shipped in the bundle: the sections the program names, agreement
// with the built-in tables, and round trips host byte -> code -> Unicode -> code -> byte.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "lib/tcs/tcs.h"
#include "lib/util/ini.h"

namespace bv::test {
namespace {

struct TableFree {
  void operator()(void* p) const { TCSFreeTbl(p); }
};
template <typename T>
using Table = std::unique_ptr<T, TableFree>;

const std::string kFile = std::string(BV_BUNDLE_DIR) + "/codepage.dat";

template <typename T>
Table<T> load(int type, const char* name) {
  return Table<T>(static_cast<T*>(TCSLoadTbl(type, kFile.c_str(), name)));
}

bool hasSection(const char* name) {
  std::vector<char> buf(4096);
  IniGetString(name, nullptr, "", buf.data(), buf.size(), kFile.c_str());
  return buf[0] != '\0';
}

class CodepageDat : public ::testing::Test {
 protected:
  void SetUp() override {
    unitcs_ = load<uint16_t>(kTblUnicode, "Unicode2TCS");
    tcsuni_.reset(TCSBuildReverse(unitcs_.get()));
  }
  Table<uint16_t> unitcs_;
  Table<uint16_t> tcsuni_;
};

TEST_F(CodepageDat, HoldsTheSectionsTheProgramNames) {
  for (const char* name : {"Unicode2TCS.uni", ".cpi", ".cpo", "STD TERM TCS1.cpo", "STD TERM TCS2.cpo",
                           "STD TERM TCS3.cpo", "VT200 Special Graphics Mapping.cpi",
                           "VT200 Multinational Mapping.cpi", "VT100 Special Graphics Mapping.cpi", "1252.cpi",
                           "1252.cpo", "437.cpi", "8859-1.cpi"})
    EXPECT_TRUE(hasSection(name)) << name;
}

// Every position has one character: the reverse names a character that maps back to the
// position, and a further character of a position stands in for one the set lacks.
TEST_F(CodepageDat, EveryPositionHasOneCharacter) {
  int mapped = 0, standIns = 0;
  for (int u = 1; u < 65536; ++u) {
    int code = unitcs_.get()[u];
    if (!code) continue;
    ASSERT_TRUE(isTCS(code)) << u;
    int own = tcsuni_.get()[code - 512];
    ASSERT_NE(own, 0) << u;
    EXPECT_EQ(unitcs_.get()[own], code) << u;
    EXPECT_LE(own, u) << u;
    if (own == u) ++mapped;
    else ++standIns;
  }
  EXPECT_EQ(mapped, kTcsCount - 4);  // all but NUL and the three DEC positions without a character
  EXPECT_GT(standIns, 150);
  EXPECT_EQ(unitcs_.get()['A'], 577);
  EXPECT_EQ(unitcs_.get()[0x2500], 512 + 0xC4);  // box drawing of the PC set
}

TEST_F(CodepageDat, DefaultAndDecSectionsEqualTheBuiltInTables) {
  auto in = load<uint16_t>(kTblInput, "");
  auto out = load<uint8_t>(kTblOutput, "");
  for (int b = 0; b < 256; ++b) EXPECT_EQ(in.get()[b], EMCPTOTCS[b]) << b;
  for (int i = 0; i < kTcsCount; ++i) EXPECT_EQ(out.get()[i], EMTCSTOCP[i]) << i;
  struct Dec {
    int type;
    const char* name;
    const std::array<uint16_t, 256>& builtin;
  } decs[] = {{kTblDecSpecial, "VT200 Special Graphics Mapping", VT200DSG},
              {kTblDecMulti, "VT200 Multinational Mapping", VT200DMN},
              {kTblVt100Special, "VT100 Special Graphics Mapping", VT100SG}};
  for (const auto& d : decs) {
    auto t = load<uint16_t>(d.type, d.name);
    for (int b = 0; b < 256; ++b) {
      uint16_t expected = d.builtin[b] ? d.builtin[b] : 0xFFFF;  // the file leaves zeros unmapped
      EXPECT_EQ(t.get()[b], expected) << d.name << " " << b;
    }
  }
}

// Every character the DEC sets produce can be shown (has a Unicode character), except
// the one position whose character is not known.
TEST_F(CodepageDat, DecCharactersHaveUnicode) {
  for (const auto* table : {&VT200DSG, &VT200DMN, &VT100SG})
    for (int b = 32; b < 128; ++b) {
      int code = (*table)[b];
      if (!code || code == 787) continue;
      EXPECT_NE(tcsuni_.get()[code - 512], 0) << b << " -> " << code;
    }
  EXPECT_EQ(tcsuni_.get()[VT200DSG['q'] - 512], 0x2500);
  EXPECT_EQ(tcsuni_.get()[VT200DSG['`'] - 512], 0x2666);
  EXPECT_EQ(tcsuni_.get()[VT200DSG['b'] - 512], 0x2409);
  EXPECT_EQ(tcsuni_.get()[VT200DMN['G'] - 512], 0xC7);
  EXPECT_EQ(tcsuni_.get()[VT200DMN['W'] - 512], 0x152);
}

struct HostPage {
  const char* name;
  int minimum;        // bytes 32-255 that must round-trip
  uint8_t byte;       // one known byte
  uint16_t unicode;   // and its character
};

class HostPageTest : public CodepageDat, public ::testing::WithParamInterface<HostPage> {};

TEST_P(HostPageTest, BytesRoundTrip) {
  const HostPage& p = GetParam();
  auto in = load<uint16_t>(kTblInput, p.name);
  auto out = load<uint8_t>(kTblOutput, p.name);
  int trips = 0;
  for (int b = 32; b < 256; ++b) {
    if (b == 127) continue;
    int code = in.get()[b];
    if (code == 0xFFFF) continue;  // no character at this byte
    ASSERT_TRUE(isTCS(code)) << p.name << " " << b;
    int u = tcsuni_.get()[code - 512];
    ASSERT_NE(u, 0) << p.name << " byte " << b;
    int back = unitcs_.get()[u];
    EXPECT_EQ(back, code) << p.name << " " << b;
    EXPECT_EQ(out.get()[back - 512], b) << p.name << " byte " << b << " U+" << std::hex << u;
    ++trips;
  }
  EXPECT_GE(trips, p.minimum) << p.name;
  EXPECT_EQ(tcsuni_.get()[in.get()[p.byte] - 512], p.unicode) << p.name;
}

// Every printable byte of every page keeps its character (the minimums are the pages'
// whole printable sets: 8859 pages have no characters at 0x80-0x9F, some bytes of 1250,
// 1252, 1253 and 1254 none at all).
INSTANTIATE_TEST_SUITE_P(
    Pages, HostPageTest,
    ::testing::Values(HostPage{"437", 223, 0xC4, 0x2500}, HostPage{"850", 223, 0xF5, 0xA7},
                      HostPage{"852", 223, 0x9D, 0x141}, HostPage{"1250", 218, 0xA3, 0x141},
                      HostPage{"1251", 222, 0xC0, 0x410}, HostPage{"1252", 218, 0x80, 0x20AC},
                      HostPage{"1253", 206, 0xC1, 0x391}, HostPage{"1254", 216, 0xD0, 0x11E},
                      HostPage{"8859-1", 191, 0xE9, 0xE9}, HostPage{"8859-2", 191, 0xA3, 0x141},
                      HostPage{"8859-5", 191, 0xB0, 0x410}, HostPage{"8859-7", 188, 0xC1, 0x391},
                      HostPage{"8859-9", 191, 0xD0, 0x11E}, HostPage{"8859-15", 191, 0xA4, 0x20AC},
                      HostPage{"KOI8-R", 223, 0xE1, 0x410}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (auto& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return "cp" + n;
    });

TEST_F(CodepageDat, CharactersAHostCannotTakeBecomeQuestionMarks) {
  auto out = load<uint8_t>(kTblOutput, "8859-1");
  EXPECT_EQ(out.get()[unitcs_.get()[0x2500] - 512], '?');
}

// Every position with a character is drawn by exactly one of the three font tables, and
// within a table no two positions share a byte (a byte names one glyph).
TEST_F(CodepageDat, FontTablesDrawEveryPositionOnce) {
  Table<uint8_t> fonts[3] = {load<uint8_t>(kTblOutput, "STD TERM TCS1.cpo"), load<uint8_t>(kTblOutput, "STD TERM TCS2.cpo"),
                             load<uint8_t>(kTblOutput, "STD TERM TCS3.cpo")};
  std::map<int, int> owner[3];  // byte -> position
  int drawn = 0;
  for (int i = 1; i < kTcsCount; ++i) {
    int tables = 0;
    for (int f = 0; f < 3; ++f) {
      int b = fonts[f].get()[i];
      if (b == 0xFF || b == 0) continue;
      ++tables;
      EXPECT_EQ(owner[f].count(b), 0u) << "font " << f + 1 << " byte " << b << " for " << i << " and " << owner[f][b];
      owner[f][b] = i;
    }
    if (tcsuni_.get()[i] == 0) continue;
    EXPECT_EQ(tables, 1) << "position " << i << " U+" << std::hex << tcsuni_.get()[i];
    ++drawn;
  }
  EXPECT_GT(drawn, 600);
  EXPECT_EQ(fonts[0].get()[65], 65);
  EXPECT_EQ(fonts[0].get()[0xC4], 0xC4);
}

// What man, less, htop, mc, dialog and vim print most in a UTF-8 locale has a position
// of its own.
TEST_F(CodepageDat, ProgramCharactersHavePositions) {
  std::vector<int> wanted = {0x2010, 0x2011, 0x2012, 0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2020, 0x2021,
                             0x2022, 0x2026, 0x2030, 0x2032, 0x2033, 0x2190, 0x2191, 0x2192, 0x2193, 0x21B5,
                             0x21D0, 0x21D2, 0x25A0, 0x25A1, 0x25AA, 0x25AB, 0x25B2, 0x25B3, 0x25B6,
                             0x25B7, 0x25BC, 0x25BD, 0x25C0, 0x25C1, 0x25C6, 0x25C7, 0x25CB, 0x25CF, 0x2212,
                             0x00D7, 0x00F7, 0x00B1, 0x2260, 0x2264, 0x2265, 0x2248, 0x221E, 0x221A, 0x2713,
                             0x2714, 0x2717, 0x2718, 0x2605};
  // Box drawing: light and heavy lines, corners, tees and crosses, dashed lines, rounded
  // corners; double lines and light/double mixes; block halves, eighths and shades.
  for (int u : {0x2500, 0x2501, 0x2502, 0x2503, 0x2504, 0x2506, 0x250C, 0x250F, 0x2510, 0x2513, 0x2514, 0x2517,
                0x2518, 0x251B, 0x251C, 0x2523, 0x2524, 0x252B, 0x252C, 0x2533, 0x2534, 0x253B, 0x253C, 0x254B,
                0x256D, 0x256E, 0x256F, 0x2570})
    wanted.push_back(u);
  for (int u = 0x2550; u <= 0x256C; ++u) wanted.push_back(u);
  for (int u = 0x2580; u <= 0x2593; ++u) wanted.push_back(u);
  for (int u : wanted) {
    int code = unitcs_.get()[u];
    EXPECT_TRUE(isTCS(code)) << "U+" << std::hex << u;
    if (isTCS(code)) {
      EXPECT_EQ(tcsuni_.get()[code - 512], u) << "U+" << std::hex << u;
    }
  }
}

// The program characters without a position are shown as the nearest one with a position;
// the code keeps its own character, so the reverse still names it.
TEST_F(CodepageDat, OtherProgramCharactersShowTheirNearestCharacter) {
  const std::pair<int, int> nearest[] = {
      {0x250D, 0x250C}, {0x2512, 0x2510}, {0x2516, 0x2514}, {0x251A, 0x2518}, {0x2520, 0x251C}, {0x2528, 0x2524},
      {0x2530, 0x252C}, {0x2538, 0x2534}, {0x2542, 0x253C}, {0x2505, 0x2504}, {0x254E, 0x2506}, {0x2574, 0x2500},
      {0x2579, 0x2503}, {0x2571, '/'},    {0x2572, '\\'},   {0x2573, 'X'},    {0x2596, 0x2584}, {0x259F, 0x2588},
      {0x21D4, 0x2194},    {0x2023, 0x2022}, {0x21A9, 0x2190}, {0x2197, 0x2191}, {0x279C, 0x2192}, {0x21D3, 0x2193},
      {0x27F9, 0x21D2}, {0x25B8, 0x25B6}, {0x25BF, 0x25BD}, {0x25C3, 0x25C1}, {0x2610, 0x25A1}, {0x25D0, 0x25CF},
      {0x2606, 0x2605}, {0x2213, 0x00B1}, {0x27E8, '<'},    {0x2716, 0x00D7}, {0x274C, 0x2717}};
  for (auto [u, shown] : nearest) {
    int code = unitcs_.get()[u];
    ASSERT_TRUE(isTCS(code)) << "U+" << std::hex << u;
    EXPECT_EQ(code, unitcs_.get()[shown]) << "U+" << std::hex << u;
    EXPECT_EQ(tcsuni_.get()[code - 512], shown) << "U+" << std::hex << u;
  }
}

}  // namespace
}  // namespace bv::test
