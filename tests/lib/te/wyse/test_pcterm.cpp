// PC-TERM: the scan-code keyboard, colour, personality requests, print terminator,
// monitor mode and the protect-mode write.
#include <string>

#include "lib/te/wyse/wyse_fixture.h"

namespace bv::test {
namespace {

class PcTerm : public WyseFixture {
 protected:
  void SetUp() override {
    WyseFixture::SetUp();
    make(kEmulatePCTERM);
  }
};

TEST_F(PcTerm, BindsTwentyFiveRowsAndTheScanCodeKeyboard) {
  EXPECT_STREQ(t()->termname, "wyse60");
  EXPECT_EQ(t()->features, 0x4C5u);
  EXPECT_EQ(t()->rows, 25);
  EXPECT_EQ(t()->scanflags & 0x80u, 0x80u);
  EXPECT_EQ(t()->kbdmode, 4);
  for (int k : {65, 256, 276, 301, 319}) EXPECT_EQ(key(k), nullptr) << k;
}

TEST_F(PcTerm, ColourSequenceSetsTheForeground) {
  feed("\x1b h\x1a" "A\x1b h\x1e" "B\x1b hQ" "C");
  EXPECT_EQ((cell(0, 0) >> 24) & 0xF, 2u);
  EXPECT_EQ((cell(0, 1) >> 24) & 0xF, 14u);
  EXPECT_EQ((cell(0, 2) >> 24) & 0xF, 7u);
}

TEST_F(PcTerm, AttributesByCode) {
  const struct {
    char code;
    uint32_t attr;
  } cases[] = {{'0', 0},
               {'1', kCellInvisible},
               {'4', kCellReverse},
               {'8', kCellUnderline},
               {'2', kCellBlink},
               {'p', kCellBold},
               {'~', kCellBold | kCellBlink | kCellReverse | kCellUnderline},
               {'\x7f', kCellBold | kCellBlink | kCellReverse | kCellUnderline | kCellInvisible}};
  for (const auto& c : cases) {
    feed(std::string("\x1bG") + c.code + "X");
    EXPECT_EQ(cell(t()->row, t()->col - 1) & (kCellClassMask | kCellInvisible), c.attr) << c.code;
  }
}

TEST_F(PcTerm, PersonalityAndPrintTerminator) {
  feed("\x1bv4");
  EXPECT_EQ(t()->emulation_id, kIdWYSE60);
  EXPECT_EQ(t()->emswitch, 1);
  EXPECT_EQ(t()->proc, &pcproc);
  feed("\x1bpQ");
  EXPECT_EQ(t()->prtterm, 'Q');
  EXPECT_EQ(row(0), "");
  feed("\x1bP");  // print screen, then the terminator to the host
  EXPECT_EQ(sent(), "Q");
}

TEST_F(PcTerm, MonitorModeShowsControls) {
  feed("\x1bU\x01\x0e\x1bXok\x0e");
  EXPECT_EQ(cell(0, 0) & 0xFF, 1u);
  EXPECT_EQ(cell(0, 1) & 0xFF, 14u);
  EXPECT_EQ(row(0).substr(2), "ok");
  EXPECT_EQ(t()->col, 4);  // SO after monitor mode does nothing
}

TEST_F(PcTerm, ProtectedPositionRingsAndSkips) {
  feed("\x1b)P\x1b(\x1b&\x1b=  X");  // addressed onto the protected P
  EXPECT_EQ(row(0), "P");
  EXPECT_EQ(vidstub_count("VidBell"), 1);
  feed("Y");
  EXPECT_EQ(row(0), "PY");
}

TEST_F(PcTerm, KeyCodesAndUnknownControlsDoNothing) {
  TEemout(t(), 276);
  TEemout(t(), 300);
  feed("\x0e\x0f");
  EXPECT_EQ(t()->row, 0);
  EXPECT_EQ(t()->col, 0);
  EXPECT_EQ(row(0), "");
}

TEST_F(PcTerm, CarriageReturnWithLineFeedMode) {
  feed("ab\x1b" "8\rc");
  EXPECT_EQ(row(1), "c");
  feed("\x1b" "9\rd");
  EXPECT_EQ(row(1), "d");
}

TEST_F(PcTerm, ClearRow25ReturnsTheCursor) {
  feed("\x1b=8 bottom\x1b=% \x1b" "e");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(t()->row, 5);
}

}  // namespace
}  // namespace bv::test
