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

TEST_F(CodepageDat, UnicodeMappingIsOneToOne) {
  std::map<int, int> seen;
  int mapped = 0;
  for (int u = 0; u < 65536; ++u) {
    int code = unitcs_.get()[u];
    if (!code) continue;
    ASSERT_TRUE(isTCS(code)) << u;
    EXPECT_EQ(seen.count(code), 0u) << "code " << code << " for " << u << " and " << seen[code];
    seen[code] = u;
    ++mapped;
  }
  EXPECT_GT(mapped, 540);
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

INSTANTIATE_TEST_SUITE_P(
    Pages, HostPageTest,
    ::testing::Values(HostPage{"437", 223, 0xC4, 0x2500}, HostPage{"850", 223, 0xF5, 0xA7},
                      HostPage{"852", 223, 0x9D, 0x141}, HostPage{"1250", 215, 0xA3, 0x141},
                      HostPage{"1251", 220, 0xC0, 0x410}, HostPage{"1252", 218, 0x80, 0x20AC},
                      HostPage{"1253", 200, 0xC1, 0x391}, HostPage{"1254", 214, 0xD0, 0x11E},
                      HostPage{"8859-1", 191, 0xE9, 0xE9}, HostPage{"8859-2", 191, 0xA3, 0x141},
                      HostPage{"8859-5", 191, 0xB0, 0x410}, HostPage{"8859-7", 180, 0xC1, 0x391},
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

TEST_F(CodepageDat, FontTablesCoverTheirSets) {
  auto tcs1 = load<uint8_t>(kTblOutput, "STD TERM TCS1.cpo");
  auto tcs2 = load<uint8_t>(kTblOutput, "STD TERM TCS2.cpo");
  auto tcs3 = load<uint8_t>(kTblOutput, "STD TERM TCS3.cpo");
  EXPECT_EQ(tcs1.get()[65], 65);
  EXPECT_EQ(tcs1.get()[0xC4], 0xC4);
  EXPECT_EQ(tcs2.get()[unitcs_.get()[0xC0] - 512], 0xC0);
  EXPECT_EQ(tcs3.get()[unitcs_.get()[0x2409] - 512], 'b');
  EXPECT_EQ(tcs3.get()[65], 0xFF);  // not in the graphics font
}

}  // namespace
}  // namespace bv::test
