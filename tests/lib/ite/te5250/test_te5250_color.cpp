// The 5250 colour model, the default EBCDIC tables checked against the system's converter,
// and the terminal models.
#include <gtest/gtest.h>
#include <iconv.h>

#include <vector>

#include "lib/ite/te5250/te5250_color.h"

namespace bv {
namespace {

TEST(Te5250Color, DefaultTableGivesPaletteColoursAndFlags) {
  CColor c;
  struct Case {
    int attribute;
    uint32_t text, background, flags;
  };
  const Case cases[] = {
      {0x1F, 0xFF000000, 0xFF000000, kAttrWindowBackground},
      {0x20, 0xFF00FF00, 0xFF000000, 0},
      {0x21, 0xFF00FF00, 0xFF000000, kAttrReverse},
      {0x22, 0xFFFFFFFF, 0xFF000000, 0},
      {0x25, 0xFF00FF00, 0xFF000000, kAttrReverse | kAttrUnderline},
      {0x2A, 0xFF0000FF, 0xFF000000, kAttrBlink},
      {0x2E, 0xFF0000FF, 0xFF000000, kAttrUnderline | kAttrBlink},
      {0x31, 0xFFFFFF00, 0xFF000000, kAttrColumnSeparator | kAttrReverse},
      {0x32, 0xFF00FFFF, 0xFF000000, kAttrColumnSeparator},
      {0x3A, 0xFFFF0000, 0xFF000000, 0},
      {0x3C, 0xFFFF00FF, 0xFF000000, kAttrUnderline},  // pink is palette 13
      {0x40, 0xFF00FF00, 0xFF000000, 0},               // not an attribute: as the normal one
  };
  for (const Case& k : cases) {
    ATTRIBDATA d;
    c.ConvertAttribute(k.attribute, d);
    EXPECT_EQ(d.text, k.text) << std::hex << k.attribute;
    EXPECT_EQ(d.background, k.background) << std::hex << k.attribute;
    EXPECT_EQ(d.flags, k.flags) << std::hex << k.attribute;
  }
  for (int a : {0x27, 0x2F, 0x37, 0x3F}) EXPECT_TRUE(IsNonDisplay5250Attribute(a)) << a;
  for (int a : {0x1F, 0x20, 0x26, 0x47}) EXPECT_FALSE(IsNonDisplay5250Attribute(a)) << a;
}

TEST(Te5250Color, RecolouringAFamilyLeavesTheOthers) {
  CColor c;
  EXPECT_EQ(c.SetFGColorWithColor(10, 3), 1);
  int text = 0, back = 0;
  uint32_t flags = 0;
  for (int a = kFirst5250Attribute; a <= kLast5250Attribute; ++a) {
    ASSERT_EQ(c.Get5250Attribute(a, &text, &back, &flags), 1);
    const bool green = a == 0x20 || a == 0x21 || a == 0x24 || a == 0x25;
    if (green) { EXPECT_EQ(text, 3) << a; }
    else EXPECT_NE(text, 3) << a;
  }
  EXPECT_EQ(c.Get5250Attribute(0x1E, &text, &back, &flags), 0);
  EXPECT_EQ(c.Get5250Attribute(0x20, nullptr, &back, &flags), 0);
  EXPECT_EQ(c.SetAttrFGColor(0x20, 19), 0);
  EXPECT_EQ(c.SetAttrBGColor(0x20, -1), 0);
  EXPECT_EQ(c.SetAttrBGColor(0x40, 1), 0);
  EXPECT_EQ(c.SetAttribute(0x1E, 0), 0);
  c.SetRGBEntry(18, 0xFF123456);
  c.SetRGBEntry(19, 0xFF654321);  // ignored
  EXPECT_EQ(c.GetRGBEntry(18), 0xFF123456u);
  EXPECT_EQ(c.GetRGBEntry(19), 0u);
  EXPECT_EQ(c.GetRGBEntry(-1), 0u);
}

// EBCDIC 037 -> ISO 8859-1 through the system converter; -1 where it has no answer.
std::vector<int> iconvTable(const char* from, const char* to) {
  std::vector<int> out(256, -1);
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  for (int i = 0; i < 256; ++i) {
    char in = static_cast<char>(i), res[4];
    char* ip = &in;
    char* op = res;
    size_t il = 1, ol = sizeof res;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == sizeof res - 1)
      out[i] = static_cast<unsigned char>(res[0]);
  }
  iconv_close(cd);
  return out;
}

TEST(Te5250Color, DefaultTablesAgreeWithCodePage037OutsideTheirStatedExceptions) {
  const std::vector<int> toLatin = iconvTable("IBM037", "ISO-8859-1");
  const std::vector<int> toEbcdic = iconvTable("ISO-8859-1", "IBM037");
  ASSERT_FALSE(toLatin.empty()) << "no IBM037 converter";
  // EBCDIC -> character: 037 from 0x40 up, except the three display choices.
  for (int e = 0x40; e <= 0xFF; ++e) {
    const int expected = e == 0x41 ? 0x20 : e == 0xCA ? 0x2D : e == 0xFF ? 0x20 : toLatin[e];
    EXPECT_EQ(ebc_asc(e), expected) << std::hex << e;
  }
  for (int e = 0; e < 0x40; ++e) {
    const int expected = e == 0x0E ? 0x0E : e == 0x0F ? 0x0F : e == 0x1C ? 0x2A : 0x20;
    EXPECT_EQ(ebc_asc(e), expected) << std::hex << e;
  }
  // Character -> EBCDIC: 037 for the printable ranges, soft hyphen as a minus.
  for (int a = 0x20; a <= 0xFF; ++a) {
    if (a >= 0x7F && a <= 0xA0) continue;
    EXPECT_EQ(asc_ebc(a), a == 0xAD ? 0x60 : toEbcdic[a]) << std::hex << a;
  }
  // Typographic punctuation of the Windows layout; other controls give nothing.
  struct Pair {
    int from, to;
  };
  const Pair punctuation[] = {{0x82, 0x6B}, {0x84, 0x7F}, {0x88, 0xB0}, {0x91, 0x7D}, {0x92, 0x7D},
                              {0x93, 0x7F}, {0x94, 0x7F}, {0x95, 0xB3}, {0x96, 0xCA}, {0x98, 0xA1},
                              {0x80, 0x00}, {0x9F, 0x00}, {0x7F, 0x00}, {0x0A, 0x00}};
  for (const Pair& p : punctuation) EXPECT_EQ(asc_ebc(p.from), p.to) << std::hex << p.from;
  // Round trip of every printable character through EBCDIC.
  for (int a = 0x20; a <= 0xFF; ++a) {
    if ((a >= 0x7F && a <= 0xA0) || a == 0xAD) continue;
    EXPECT_EQ(ebc_asc(asc_ebc(a)), a) << std::hex << a;
  }
}

TEST(Te5250Color, TranslationsFallBackToTheBlankOfTheirSide) {
  EXPECT_EQ(cp_uni(nullptr, 0xC1), 'A');
  EXPECT_EQ(cp_uni(nullptr, 0x1C), '*');
  EXPECT_EQ(cp_uni(nullptr, 0x00), ' ');
  EXPECT_EQ(uni_cp(nullptr, 0xE9), 0x51);
  EXPECT_EQ(uni_cp(nullptr, 0x07), 0x40);
  std::vector<uint16_t> table(65536, 0), inverse(65536, 0);
  table[0xC1] = 0x0391;
  inverse[0x0391] = 0xC1;
  EXPECT_EQ(cp_uni(table.data(), 0xC1), 0x0391);
  EXPECT_EQ(cp_uni(table.data(), 0xC2), 0x20);
  EXPECT_EQ(uni_cp(inverse.data(), 0x0391), 0xC1);
  EXPECT_EQ(uni_cp(inverse.data(), 'A'), 0x40);
}

TEST(Te5250Color, TerminalModelsAndNames) {
  struct Case {
    int index;
    const char* name;
    int columns, rows, emulation;
  };
  const Case cases[] = {{0, "IBM-5555-C01", 80, 24, 24}, {1, "IBM-3477-FC", 132, 27, 23}, {2, "IBM-3179-2", 80, 24, 22}};
  for (const Case& k : cases) {
    EXPECT_STREQ(GetNameByIndex(k.index), k.name);
    EXPECT_EQ(TerminalModel(k.index).columns, k.columns);
    EXPECT_EQ(TerminalModel(k.index).rows, k.rows);
    EXPECT_EQ(TerminalModel(k.index).emulation, k.emulation);
  }
  EXPECT_STREQ(GetNameByIndex(3), "UNKNOWN");
  EXPECT_STREQ(GetNameByIndex(-1), "UNKNOWN");
  EXPECT_STREQ(TerminalModel(3).name, "IBM-3179-2");
}

TEST(Te5250Color, ScreenHashCountsFieldAttributesInAddressOrder) {
  std::vector<uint8_t> screen(1920, 0);
  screen[80] = 0x20;
  screen[160] = 0x3F;
  screen[200] = 0x1F;  // not a field attribute
  screen[300] = 0x40;
  EXPECT_EQ(ScreenHashOf(screen.data(), 1920), "2dbc3c11a71368528c84c3ad8b505d35");  // md5 "0 801 160"
  screen[81] = 0x20;
  EXPECT_NE(ScreenHashOf(screen.data(), 1920), "2dbc3c11a71368528c84c3ad8b505d35");
  EXPECT_EQ(ScreenHashOf(nullptr, 5), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
}  // namespace bv
