// The 3270 code tables of every national set against glibc's converters for the same
// IBM code pages: every graphic the converter maps must translate the same way in both
// directions, through the ASCII tables and through the display codes.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>

#include "lib/ite/te3270/te3270_codes.h"

namespace bv::test {
namespace {

// EBCDIC graphic -> ISO 8859-1 graphic, as glibc converts them.
std::map<int, int> iconvGraphics(const char* codePage) {
  std::map<int, int> out;
  iconv_t cd = iconv_open("ISO-8859-1", codePage);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << codePage;
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  for (int e = 0x40; e < 0xFF; ++e) {
    char in = static_cast<char>(e), res[4];
    char* ip = &in;
    char* op = res;
    size_t il = 1, ol = sizeof res;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || op - res != 1) continue;
    int a = static_cast<unsigned char>(res[0]);
    if ((a >= 0x20 && a < 0x7F) || a >= 0xA0) out[e] = a;
  }
  iconv_close(cd);
  return out;
}

struct PageCase {
  const char* name;
  int locale;
  const char* codePage;
};

class CodePages : public testing::TestWithParam<PageCase> {};

TEST_P(CodePages, AgreeWithIconvBothWaysAndThroughTheDisplayCodes) {
  const PageCase& c = GetParam();
  const int locale = c.locale;
  std::map<int, int> graphics = iconvGraphics(c.codePage);
  EXPECT_GE(graphics.size(), 189u);  // all but a character or two outside ISO 8859-1
  for (auto [e, a] : graphics) {
    SCOPED_TRACE(testing::Message() << c.codePage << " EBCDIC 0x" << std::hex << e << " = 0x" << a);
    EXPECT_EQ(EbcdicToAscii(locale, e), a);
    EXPECT_EQ(AsciiToEbcdic(locale, a), e);
    uint8_t d = EbcdicToDisplay(locale, e);
    EXPECT_NE(d, 0);
    EXPECT_EQ(DisplayToEbcdic(locale, d), e);
    EXPECT_EQ(DisplayToAscii(locale, d), a);
  }
}

// Every EBCDIC byte the set turns into a display code must come back as itself, so no
// two host characters share a display code (the UK page once showed "[" as "£").
TEST_P(CodePages, DisplayCodesAreOneToOneOverTheGraphics) {
  const int locale = GetParam().locale;
  std::map<int, int> seen;
  for (int e = 0x40; e <= 0xFF; ++e) {
    uint8_t d = EbcdicToDisplay(locale, e);
    if (d == 0) continue;
    EXPECT_TRUE(seen.emplace(d, e).second)
        << std::hex << "display 0x" << int(d) << " from 0x" << e << " and 0x" << seen[d];
    EXPECT_EQ(DisplayToEbcdic(locale, d), e) << std::hex << "EBCDIC 0x" << e;
  }
}

// EBCDIC 0xFF is the control eight-ones (U+009F) in every page, not a null: it keeps a
// display code of its own, shown as a black circle, typed from U+009F.
TEST_P(CodePages, EightOnesIsACharacterOfItsOwn) {
  const PageCase& c = GetParam();
  const int locale = c.locale;
  iconv_t cd = iconv_open("ISO-8859-1", c.codePage);
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << c.codePage;
  char in = '\xFF', res[4];
  char* ip = &in;
  char* op = res;
  size_t il = 1, ol = sizeof res;
  size_t n = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  ASSERT_NE(n, static_cast<size_t>(-1));
  ASSERT_EQ(op - res, 1);
  uint8_t a = static_cast<uint8_t>(res[0]);
  EXPECT_EQ(a, 0x9F);
  EXPECT_EQ(EbcdicToAscii(locale, 0xFF), a);
  EXPECT_EQ(AsciiToEbcdic(locale, a), 0xFF);
  EXPECT_EQ(EbcdicToDisplay(locale, 0xFF), kDisplayEightOnes);
  EXPECT_EQ(DisplayToEbcdic(locale, kDisplayEightOnes), 0xFF);
  EXPECT_EQ(DisplayToAscii(locale, kDisplayEightOnes), a);
  EXPECT_EQ(DisplayToUnicode(locale, kDisplayEightOnes), 0x25CF);
  EXPECT_EQ(DC_Type(kDisplayEightOnes) & kDcBlank, 0);
}

INSTANTIATE_TEST_SUITE_P(Te3270, CodePages,
                         testing::Values(PageCase{"US", kIbmLocaleUS, "IBM037"},
                                         PageCase{"German", kIbmLocaleGerman, "IBM273"},
                                         PageCase{"French", kIbmLocaleFrench, "IBM297"},
                                         PageCase{"UK", kIbmLocaleUK, "IBM285"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Te3270Codes, FixedPointsOfEverySet) {
  for (int locale : std::initializer_list<int>{kIbmLocaleUS, kIbmLocaleFrench, kIbmLocaleGerman, kIbmLocaleUK, 5}) {
    SCOPED_TRACE(locale);
    EXPECT_EQ(EbcdicToDisplay(locale, 0xC1), 0xA0);
    EXPECT_EQ(DisplayToEbcdic(locale, 0xA0), 0xC1);
    EXPECT_EQ(DisplayToAscii(locale, 0x10), ' ');
    EXPECT_EQ(DisplayToAscii(locale, 0x00), ' ');
    EXPECT_EQ(DisplayToEbcdic(locale, 0xC0), 0x1C);  // duplicate
    EXPECT_EQ(DisplayToEbcdic(locale, 0xC1), 0x1E);  // field mark
    EXPECT_EQ(DisplayToEbcdic(locale, kDisplayCodes), 0);
    EXPECT_EQ(DisplayToAscii(locale, 0xFF), ' ');
    EXPECT_EQ(DisplayToUnicode(locale, 0xFF), ' ');
    EXPECT_EQ(DisplayToUnicode(locale, 0xA0), 'A');
  }
}

TEST(Te3270Codes, DollarAndPoundPerSet) {
  struct Case { int locale; uint8_t dollar, pound; };
  for (Case c : {Case{kIbmLocaleUS, 0x5B, 0xB1}, Case{kIbmLocaleGerman, 0x5B, 0xB1},
                 Case{kIbmLocaleFrench, 0x5B, 0x7B}, Case{kIbmLocaleUK, 0x4A, 0x5B},
                 Case{42, 0x5B, 0xB1}}) {
    const int locale = c.locale;
    EXPECT_EQ(AsciiToEbcdic(locale, '$'), c.dollar) << c.locale;
    EXPECT_EQ(AsciiToEbcdic(locale, 0xA3), c.pound) << c.locale;
  }
  EXPECT_EQ(DisplayToEbcdic(kIbmLocaleUK, 0x1A), 0x4A);
}

TEST(Te3270Codes, TheNationalSetOfACodePageName) {
  struct Case { const char* name; int locale; };
  for (Case c : {Case{"US English", kIbmLocaleUS}, Case{"UK English", kIbmLocaleUK}, Case{"German", kIbmLocaleGerman},
                 Case{"French", kIbmLocaleFrench}, Case{"Swedish", kIbmLocaleUS}, Case{"", kIbmLocaleUS},
                 Case{"german", kIbmLocaleUS}})
    EXPECT_EQ(LocaleOfCodePage(c.name), c.locale) << c.name;
}

TEST(Te3270Codes, DisplayClassesAndTheTraceTable) {
  EXPECT_EQ(DC_Type(0x10), kDcBlank);
  EXPECT_EQ(DC_Type(0x25), kDcDigit);
  EXPECT_EQ(DC_Type(0x85), kDcLower);
  EXPECT_EQ(DC_Type(0xB9), kDcUpper);
  EXPECT_EQ(DC_Type(0xBF), kDcPunct);
  EXPECT_EQ(DC_Type(0xC0), 0);
  const auto& dump = GetDispToAscTable();
  EXPECT_EQ(dump[0xA0], 'A');
  EXPECT_EQ(dump[0x79], '-');
  EXPECT_EQ(dump[0xC1], 0x1E);
  EXPECT_EQ(dump[kDisplayEightOnes], 0x9F);
  EXPECT_EQ(dump[kDisplayCodes], ' ');
  EXPECT_EQ(kAddressCodes[0], 0x40);
  EXPECT_EQ(kAddressCodes[63], 0x7F);
}

}  // namespace
}  // namespace bv::test
