// The Wyse 60: character attributes, the 8-bit keyboard, personality and line-count
// commands, banks, page-aware addressing, tabs and back tabs.
#include <string>

#include "lib/te/wyse/wyse_fixture.h"

namespace bv::test {
namespace {

class Wyse60 : public WyseFixture {};

TEST_F(Wyse60, ApplicationKeypadSendsSingleBytes) {
  make(kEmulateWYSE60);
  EXPECT_STREQ(key(256), "\x01@\r");
  EXPECT_STREQ(key(276), "\x0b");
  feed("\x1b~3");
  EXPECT_EQ(t()->keypadapp, 1);
  const struct {
    int key;
    unsigned char byte;
  } cases[] = {{256, 0x80}, {271, 0x8F}, {329, 0x90}, {349, 0x8A}, {389, 0x9A}, {276, 0xD3}, {277, 0xD2},
               {278, 0xD1}, {279, 0xD0}, {280, 0xD4}, {281, 0xB0}, {290, 0xB9}, {291, 0xCD}, {293, 0xCE},
               {294, 0xBA}, {315, 0xBA}, {295, 0xB3}, {296, 0xB9}, {298, 0xB1}, {300, 0xF5}, {301, 0xDD}};
  for (const auto& c : cases) {
    const char* s = key(c.key);
    ASSERT_NE(s, nullptr) << c.key;
    EXPECT_EQ(std::string(s), std::string(1, static_cast<char>(c.byte))) << c.key;
  }
  feed("\x1b~2");
  EXPECT_STREQ(key(277), "\n");
}

TEST_F(Wyse60, KeysWithoutTheKeypad) {
  make(kEmulateWYSE60);
  EXPECT_STREQ(key(298), "\x1bT");
  EXPECT_STREQ(key(301), "\x1bW");
  EXPECT_STREQ(key(306), "\x1bW");
  EXPECT_STREQ(key(319), "\b");
  EXPECT_STREQ(key(609), defkey(t(), 609) ? defkey(t(), 609) : nullptr);
  feed("\x1b" "e&");  // caps lock: translated lower-case letters as upper case
  EXPECT_STREQ(key(609), "A");
  EXPECT_STREQ(key(634), "Z");
  // ESC Z defines keys the cursor and backspace keys consult (up is "+", slot 41;
  // backspace is the double quote, slot 40).
  feed("\x1bZ1+UP\x7f\x1bZ1\"BS\x7f");
  EXPECT_STREQ(key(276), "UP");
  EXPECT_STREQ(key(319), "BS");
}

TEST_F(Wyse60, KeyDefinitionEndsAfter63Characters) {
  make(kEmulateWYSE60);
  feed("\x1bz@" + std::string(63, 'k') + "rest");
  EXPECT_EQ(std::string(key(256)), std::string(63, 'k'));
  EXPECT_EQ(row(0), "rest");
}

TEST_F(Wyse60, PersonalityRequestsAreRecordedOnly) {
  make(kEmulateWYSE60);
  feed("\x1b~5");
  EXPECT_EQ(t()->emulation_id, kIdPCTERM);
  EXPECT_EQ(t()->emswitch, 1);
  EXPECT_EQ(t()->proc, &wy60proc);
  feed("\x1b~4");
  EXPECT_EQ(t()->emulation_id, kIdWYSE60);
  make(kEmulateWYSE60_25);
  feed("\x1b~4");
  EXPECT_EQ(t()->emulation_id, kIdWYSE60_25);
  feed("\x1b~\"");
  EXPECT_EQ(t()->emulation_id, kIdWYSE50);
}

TEST_F(Wyse60, ScreenLineCounts) {
  make(kEmulateWYSE60);
  EXPECT_EQ(t()->rows, 24);
  feed("\x1b" "e)");
  EXPECT_EQ(t()->rows, 25);
  feed("\x1b" "e*");
  EXPECT_EQ(t()->rows, 42);
  feed("\x1b=\x7f\x7f");  // addresses stay on the new screen
  EXPECT_EQ(t()->row, 41);
  feed("\x1b" "e(");
  EXPECT_EQ(t()->rows, 24);
}

TEST_F(Wyse60, EightBitDataKeepsBitSeven) {
  make(kEmulateWYSE60);
  t()->maskpar = 1;
  EmReset(t(), t()->emulation_id);
  feed("\xe9");
  EXPECT_EQ(cell(0, 0) & 0xFF, 0xE9u);
}

TEST_F(Wyse60, PageAddressAndPages) {
  make(kEmulateWYSE60);
  feed("\x1b-1%*P1");  // page 1, row 5, column 10
  EXPECT_EQ(t()->page, 1);
  EXPECT_EQ(t()->row, 5);
  EXPECT_EQ(t()->col, 12);
  feed("\x1bw0");
  EXPECT_EQ(t()->page, 0);
  EXPECT_EQ(row(5), "");
  feed("\x1bw@1\x7f\x7f");  // rows past the screen are reduced by 32; columns clamped
  EXPECT_EQ(t()->page, 1);
  EXPECT_EQ(t()->col, 79);
  EXPECT_LT(t()->row, t()->rows);
}

TEST_F(Wyse60, TabsAndBackTabs) {
  make(kEmulateWYSE60);
  feed("\x1b=  \t");
  EXPECT_EQ(t()->col, 8);
  feed("\x1b= y\t");  // no stop after column 73: the next line
  EXPECT_EQ(t()->row, 1);
  EXPECT_EQ(t()->col, 0);
  feed("\x1b=!-\x1bI");  // back tab from column 13 to 8
  EXPECT_EQ(t()->col, 8);
  // Protect mode: tab to the start of the next unprotected field, back tab to the
  // start of the field before.
  make(kEmulateWYSE60);
  feed("\x1b)AAA\x1b(bbb\x1b)CCC\x1b(ddd\x1b)" + std::string(68, 'P') + "\x1b(");
  feed("\x1b&\x1b=  ");
  EXPECT_EQ(t()->col, 0);
  feed("\x1b&");
  EXPECT_EQ(t()->col, 3);
  feed("\t");
  EXPECT_EQ(t()->col, 9);
  feed("\x1bI");
  EXPECT_EQ(t()->col, 3);
}

TEST_F(Wyse60, BoxParametersBelowSpaceCancel) {
  make(kEmulateWYSE60);
  feed("\x1b" "cG\x01Z");
  EXPECT_EQ(row(0), "Z");
  feed(std::string("\x1b=  \x1b" "cF%%\0", 10));  // a NUL fill character fills with blanks
  EXPECT_EQ(row(0), "");
}

TEST_F(Wyse60, EraseToEndOfLineKeepsTheDisplayAttributes) {
  make(kEmulateWYSE60);
  feed("abcdef\x1bG4\x1b=  \x1b=  \x1b= \"\x1bT");
  EXPECT_EQ(row(0), "ab");
  EXPECT_TRUE(t()->attr & kCellReverse);
}

// Characters above 160 may reach into the next cell: a blank or another such character
// beside one (at column 0, the one to its right) redraws the whole row.
TEST_F(Wyse60, CharactersAbove160RedrawTheirRow) {
  struct Case {
    const char* what;
    const char* before;  // the row's content, then the cursor placed
    const char* write;
    int drawn;           // cells drawn for the write
  };
  static const Case kCases[] = {
      {"a blank after one", "\xe9", " ", 80},
      {"another after one", "\xe9", "\xe8", 80},
      {"a letter after one", "\xe9", "a", 1},
      {"a blank after a plain letter", "e", " ", 1},
      {"a blank at column 0 before one", " \xe9\x1e", " ", 80},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    make(kEmulateWYSE60);
    feed(c.before);
    vidstub_clear();
    feed(c.write);
    EXPECT_EQ(vidstub_count("EmOutChar"), c.drawn);
  }
}

TEST_F(Wyse60, StatusLineTextIsNotOnTheScreen) {
  make(kEmulateWYSE60);
  feed("\x1b=% \x1b" "fXlabel text\rok\x1bz3label\r");
  EXPECT_EQ(row(5), "ok");
  make(kEmulateWYSE60_25);
  feed("\x1bz3label text\rok");
  EXPECT_EQ(row(0), "ok");
}

// Insert mode (ESC q) leaves a wrap waiting after the last column: the next character
// decides by the automatic wrap it finds (ESC d . off, ESC d / on), as in the VT family,
// so the mode switched off and on again in between keeps the wrap.
TEST_F(Wyse60, AWaitingWrapComesByTheModeTheNextCharacterFinds) {
  const struct {
    const char* name;
    std::string after;  // what follows "ab" in the last two columns
    std::string row0, row1;
    int row, col;
  } cases[] = {
      {"off and on", "\x1b" "d.\x1b" "d/c", std::string(78, ' ') + "ab", "c", 1, 1},
      {"off", "\x1b" "d.c", std::string(78, ' ') + "ac", "", 0, 79},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make(kEmulateWYSE60);
    feed("\x1bq\x1b= nab" + c.after);  // row 1, column 79
    EXPECT_EQ(row(0), c.row0);
    EXPECT_EQ(row(1), c.row1);
    EXPECT_EQ(t()->row, c.row);
    EXPECT_EQ(t()->col, c.col);
  }
}

}  // namespace
}  // namespace bv::test
