// The double-byte pages of the bundle's code-page file (generated at build time from
// glibc's iconv converters): every entry agrees with iconv itself, and both directions
// of each pair round-trip.
#include <gtest/gtest.h>
#include <iconv.h>

#include <memory>
#include <string>

#include "lib/tcs/tcs.h"

namespace bv::test {
namespace {

const std::string kFile = std::string(BV_BUILD_BUNDLE_DIR) + "/codepage.dat";

struct TableFree {
  void operator()(void* p) const { TCSFreeTbl(p); }
};
using Table = std::unique_ptr<uint16_t, TableFree>;

Table load(const char* name) { return Table(static_cast<uint16_t*>(TCSLoadTbl(kTblUnicode, kFile.c_str(), name))); }

// The character glibc gives for a page code (a double-byte code as lead * 256 + trail),
// 0 when it gives none.
int iconvDecode(const char* charset, int code) {
  iconv_t cd = iconv_open("UCS-2BE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
  char in[2];
  size_t inLeft = 0;
  if (code > 0xFF) in[inLeft++] = static_cast<char>(code >> 8);
  in[inLeft++] = static_cast<char>(code & 0xFF);
  unsigned char out[8];
  char* ip = in;
  char* op = reinterpret_cast<char*>(out);
  size_t outLeft = sizeof out;
  size_t r = iconv(cd, &ip, &inLeft, &op, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || inLeft != 0 || sizeof out - outLeft != 2) return 0;
  return out[0] << 8 | out[1];
}

struct Page {
  const char* toPage;
  const char* fromPage;
  const char* charset;
  int minimum;  // codes the page holds at least
  int code;     // one known code
  int unicode;  // and its character
};

class CjkPage : public ::testing::TestWithParam<Page> {};

TEST_P(CjkPage, AgreesWithIconvAndRoundTrips) {
  const Page& p = GetParam();
  Table to = load(p.toPage), from = load(p.fromPage);
  ASSERT_TRUE(to && from);
  ASSERT_NE(iconvDecode(p.charset, p.code), -1) << "glibc has no " << p.charset << " converter";
  EXPECT_EQ(from.get()[p.code], p.unicode);
  EXPECT_EQ(to.get()[p.unicode], p.code);
  int codes = 0;
  for (int c = 0; c < 0x10000; ++c) {
    int u = from.get()[c];
    if (u == 0) continue;
    ++codes;
    ASSERT_EQ(iconvDecode(p.charset, c), u) << p.charset << " code 0x" << std::hex << c;
    int back = to.get()[u];
    ASSERT_NE(back, 0) << p.charset << " U+" << std::hex << u;
    EXPECT_EQ(from.get()[back], u) << p.charset << " U+" << std::hex << u;
  }
  EXPECT_GE(codes, p.minimum);
  for (int u = 0; u < 0x10000; ++u) {
    int c = to.get()[u];
    if (c != 0) { EXPECT_EQ(from.get()[c], u) << p.charset << " U+" << std::hex << u; }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, CjkPage,
    ::testing::Values(Page{"Unicode To GB2312", "GB2312 To Unicode", "GB2312", 7400, 0xB0A1, 0x554A},   // 啊
                      Page{"Unicode To Big5", "Big5 To Unicode", "BIG5", 13000, 0xA440, 0x4E00},        // 一
                      Page{"Unicode to SJIS", "SJIS To Unicode", "SJIS", 6900, 0x82A0, 0x3042},         // あ
                      Page{"Unicode to SJIS", "SJIS To Unicode", "SJIS", 6900, 0xB1, 0xFF71}),          // ｱ
    [](const auto& info) { return std::string(info.param.charset) + std::to_string(info.index); });

}  // namespace
}  // namespace bv::test
