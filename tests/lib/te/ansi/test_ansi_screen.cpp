// Screen controls of the family: cursor moves, erasing, editing, scrolling, margins,
// tabs, rectangular areas, VT52 mode and the SCO private sequences.
#include <string>
#include <utility>
#include <vector>

#include "lib/te/ansi/ansi_fixture.h"

namespace bv::test {
namespace {

class AnsiScreen : public AnsiFixture {
 protected:
  // Rows 1 to 24 (1-based) hold their own number.
  void numberRows() {
    for (int r = 1; r <= 24; ++r) feed("\x1b[" + std::to_string(r) + ";1H" + std::to_string(r));
  }
};

TEST_F(AnsiScreen, CursorMovesAndTheirLimits) {
  struct Case {
    const char* seq;
    int row, col;
  } cases[] = {
      {"\x1b[10;10H\x1b[3A", 6, 9},    {"\x1b[10;10H\x1b[99A", 0, 9},   {"\x1b[10;10H\x1b[0B", 10, 9},
      {"\x1b[10;10H\x1b[99B", 23, 9},  {"\x1b[10;10H\x1b[5C", 9, 14},   {"\x1b[10;10H\x1b[999C", 9, 79},
      {"\x1b[10;10H\x1b[4D", 9, 5},    {"\x1b[10;10H\x1b[99D", 9, 0},   {"\x1b[10;10H\x1b[2E", 11, 0},
      {"\x1b[10;10H\x1b[2F", 7, 0},    {"\x1b[10;10H\x1b[5G", 9, 4},    {"\x1b[10;10H\x1b[0G", 9, 0},
      {"\x1b[10;10H\x1b[1`", 9, 0},    {"\x1b[10;10H\x1b[80`", 9, 79},  {"\x1b[10;10H\x1b[3a", 9, 12},
      {"\x1b[10;10H\x1b[5d", 4, 9},    {"\x1b[10;10H\x1b[99d", 23, 9},  {"\x1b[10;10H\x1b[2e", 11, 9},
      {"\x1b[5;7f", 4, 6},             {"\x1b[0;0H", 0, 0},             {"\x1b[-3;-3H", 0, 0},
      {"\x1b[10;10H\x1b[-5A", 8, 9},   // a negative count counts as 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seq + 1);
    feed(c.seq);
    at(c.row, c.col);
  }
}

TEST_F(AnsiScreen, CursorDownStopsAtTheBottomMarginOnlyFromInside) {
  feed("\x1b[5;10r\x1b[8;1H\x1b[9B");
  at(9, 0);
  feed("\x1b[12;1H\x1b[99B");
  at(23, 0);
  feed("\x1b[7;1H\x1b[99A");  // CUU stops at the top margin from inside
  at(4, 0);
  feed("\x1b[3;1H\x1b[99A");
  at(0, 0);
}

TEST_F(AnsiScreen, MarginsAndHome) {
  feed("\x1b[5;10r");
  EXPECT_EQ(t()->regionset, 1);
  EXPECT_EQ(t()->top, 4);
  EXPECT_EQ(t()->bottom, 9);
  at(0, 0);
  feed("\x1b[3;3H\x1b[1;24r");
  EXPECT_EQ(t()->regionset, 0);
  at(0, 0);
  feed("\x1b[5;10r\x1b[3;3H\x1b[r");  // no parameters: the whole screen again
  EXPECT_EQ(t()->regionset, 0);
  EXPECT_EQ(t()->bottom, 23);
  at(0, 0);
  feed("\x1b[5;10r\x1b[3;3H\x1b[10;5r\x1b[7;30r");  // bottom above top or past the end: ignored
  EXPECT_EQ(t()->top, 4);
  at(2, 2);
  // Origin mode makes positions relative to the region and keeps the cursor inside.
  feed("\x1b[?6h\x1b[1;1H");
  at(4, 0);
  feed("\x1b[20;1H");
  at(9, 0);
}

TEST_F(AnsiScreen, ScrollingInsideTheRegion) {
  numberRows();
  feed("\x1b[5;10r\x1b[2T");
  EXPECT_EQ(row(4), "");
  EXPECT_EQ(row(5), "");
  EXPECT_EQ(row(6), "5");
  EXPECT_EQ(row(9), "8");
  EXPECT_EQ(row(10), "11");
  feed("\x1b[3S");
  EXPECT_EQ(row(4), "6");
  EXPECT_EQ(row(6), "8");
  EXPECT_EQ(row(7), "");
  EXPECT_EQ(row(9), "");
  EXPECT_EQ(row(3), "4");
  // A line feed on the bottom margin scrolls the region only.
  feed("\x1b[1;24r");
  numberRows();
  feed("\x1b[5;10r\x1b[10;1H\nX");
  EXPECT_EQ(row(3), "4");
  EXPECT_EQ(row(4), "6");
  EXPECT_EQ(row(9), "X");
  EXPECT_EQ(row(10), "11");
}

// The VT420's left and right margins, columns 10 to 40 (1-based) unless a case sets
// others, with screens as real xterm shows them for the same bytes (run under Xvfb; the
// differential cases margins-* hold the same): inside the margins the cursor writes and
// steps up to them, and a wrap, a carriage return, a line feed in new-line mode and NEL
// take it to the left margin; right of the right margin it writes, steps and erases on to
// the screen's edge (and a wrap there goes on at the left margin); left of the left margin
// a carriage return goes to the row's start. Fed byte by byte and as one read.
TEST_F(AnsiScreen, LeftAndRightMarginsKeepEveryCharacterAndReturnToTheLeftMargin) {
  struct Case {
    const char* name;
    std::string stream;
    std::string row0, row1;
    int row, col;
  };
  const auto at = [](int col, const std::string& text) { return std::string(static_cast<size_t>(col - 1), ' ') + text; };
  const Case cases[] = {
      {"a wrap at the right margin", "\x1b[1;38Habcd", at(38, "abc"), at(10, "d"), 1, 10},
      {"a carriage return", "\x1b[1;20Hab\rx", at(10, "x") + at(10, "ab"), "", 0, 10},
      {"a carriage return left of the left margin", "\x1b[1;5Hab\rx", "x   ab", "", 0, 1},
      {"text from left of the left margin", "\x1b[1;5H" + std::string(36, 'x') + "y", at(5, std::string(36, 'x')),
       at(10, "y"), 1, 10},
      {"a line feed in new-line mode", "\x1b[20h\x1b[1;20Hab\nx", at(20, "ab"), at(10, "x"), 1, 10},
      {"NEL", "\x1b[1;20Hab\x1b" "Ex", at(20, "ab"), at(10, "x"), 1, 10},
      {"right of the right margin", "\x1b[1;50Habc", at(50, "abc"), "", 0, 52},
      {"a wrap at the screen's edge right of the margin", "\x1b[1;79Habcd", at(79, "ab"), at(10, "cd"), 1, 11},
      {"without wrap right of the right margin", "\x1b[?7l\x1b[1;50Habc", at(50, "abc"), "", 0, 52},
      {"without wrap at the right margin", "\x1b[?7l\x1b[1;38Habcd", at(38, "abd"), "", 0, 39},
      {"without wrap at the screen's edge", "\x1b[?7l\x1b[1;78Habcde", at(78, "abe"), "", 0, 79},
      {"other margins", "\x1b[2;79s\x1b[1;78Habcd\rx", at(78, "ab"), " xd", 1, 2},
      {"a step right from right of the margin", "\x1b[1;50H\x1b[5Cx", at(55, "x"), "", 0, 55},
      {"a step right inside", "\x1b[1;38H\x1b[5Cx", at(40, "x"), "", 0, 39},
      {"a step left inside", "\x1b[1;12H\x1b[5Dx", at(10, "x"), "", 0, 10},
      {"a step left from right of the margin", "\x1b[1;50H\x1b[45Dx", at(10, "x"), "", 0, 10},
      {"a step left left of the margin", "\x1b[1;5H\x1b[2Dx", at(3, "x"), "", 0, 3},
      {"a backspace at the left margin", "\x1b[1;10H\bx", at(10, "x"), "", 0, 10},
      {"a step down right of the margin", "\x1b[1;50H\x1b[Bx", "", at(50, "x"), 1, 50},
      {"an erase to the row's end right of the margin", "\x1b[1;50HXYZ\x1b[1;50H\x1b[K", "", "", 0, 49},
      {"an erase to the cursor right of the margin", "\x1b[1;45HXYZ\x1b[1;50H\x1b[1K", "", "", 0, 49},
      {"an erase of characters right of the margin", "\x1b[1;50HXYZ\x1b[1;50H\x1b[2X", at(52, "Z"), "", 0, 49},
  };
  for (const Case& c : cases) {
    for (bool whole : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (whole ? ", one read" : ", byte by byte"));
      make(kIdVT420);
      const std::string stream = "\x1b[?69h\x1b[10;40s" + c.stream;
      whole ? feedRead(stream) : feed(stream);
      EXPECT_EQ(row(0), c.row0);
      EXPECT_EQ(row(1), c.row1);
      this->at(c.row, c.col);
    }
  }
}

// On the bottom margin a line feed scrolls the block between the margins only from inside
// them; from outside them (a wrap from the screen's edge included) nothing moves, as real
// xterm shows it: no character of the block is lost.
TEST_F(AnsiScreen, AtTheBottomMarginOnlyALineFeedFromInsideTheMarginsScrolls) {
  const auto fill = [](int r) {
    std::string s;
    for (int i = 0; i < 40; ++i) s += (r < 10 ? "0" : "") + std::to_string(r);
    return s;
  };
  const auto put = [](std::string row, int col, const std::string& text) { return row.replace(col, text.size(), text); };
  struct Case {
    const char* name;
    std::string stream;
    std::string row0, row23;
    int col;
  };
  const std::string blockScrolled = fill(1).substr(0, 9) + fill(2).substr(9, 31) + fill(1).substr(40);
  const Case cases[] = {
      {"a wrap from the screen's edge", "\x1b[24;79Habcd", fill(1), put(put(fill(24), 78, "ab"), 9, "cd"), 11},
      {"a line feed right of the margins", "\x1b[24;60H\nx", fill(1), put(fill(24), 59, "x"), 60},
      {"a line feed left of the margins", "\x1b[24;5H\nx", fill(1), put(fill(24), 4, "x"), 5},
      {"a line feed inside them", "\x1b[24;20H\nx", blockScrolled, put(put(fill(24), 9, std::string(31, ' ')), 19, "x"),
       20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make(kIdVT420);
    for (int r = 1; r <= 24; ++r) feed("\x1b[" + std::to_string(r) + ";1H" + fill(r));
    feed("\x1b[?69h\x1b[10;40s" + c.stream);
    EXPECT_EQ(row(0), c.row0);
    EXPECT_EQ(row(23), c.row23);
    at(23, c.col);
  }
}

// Below the scrolling region (on the last row, the region above it) a wrap goes on in the
// same row as a line feed there does: nothing scrolls, the top row stays.
TEST_F(AnsiScreen, AWrapBelowTheScrollingRegionScrollsNothing) {
  for (int id : {kIdVT100, kIdLINUX, kIdVT220, kIdVT420, kIdANSI}) {
    for (bool insert : {false, true}) {
      SCOPED_TRACE(testing::Message() << "emulation " << id << (insert ? ", insert mode" : ""));
      make(id);
      feed(std::string("\x1b[Htop\x1b[5;10r") + (insert ? "\x1b[4h" : "") + "\x1b[24;78Hxyz123");
      EXPECT_EQ(row(0), "top");
      EXPECT_EQ(row(23), insert ? "123" : "123" + std::string(74, ' ') + "xyz");
      at(23, 3);
    }
  }
}

// Scrolling (SU, SD) and a change of the row's size move the rows, not the cursor: a wrap
// waiting after the last column still waits, and the next character goes on to the next
// row (on the region's bottom row scrolling it once more), as real xterm shows. On a
// double-width row the cursor stands on the new last column, the wrap still waiting. An
// ESC # final that is no function of ours changes nothing, the wrap included.
TEST_F(AnsiScreen, AWaitingWrapOutlastsAScrollAndARowSizeChange) {
  const std::string ab = std::string(78, ' ') + "ab";
  struct Case {
    const char* what;
    const char* bytes;
    std::vector<std::pair<int, std::string>> rows;  // rows and what they hold
    int atRow, atCol;
  };
  const Case cases[] = {
      {"scroll up", "\x1b[1;79Hab\x1b[Sc", {{0, ""}, {1, "c"}}, 1, 1},
      {"scroll down", "\x1b[1;79Hab\x1b[Tc", {{0, ""}, {1, "c" + ab.substr(1)}}, 1, 1},
      {"scroll up in a region", "top\x1b[5;10r\x1b[10;79Hab\x1b[Sc", {{0, "top"}, {7, ab}, {8, ""}, {9, "c"}}, 9, 1},
      {"scroll down in a region", "top\x1b[5;10r\x1b[10;79Hab\x1b[Tc", {{0, "top"}, {8, ""}, {9, "c"}}, 9, 1},
      {"double width", "\x1b[3;1Hwide\x1b[3;79Hab\x1b#6c", {{2, "wide"}, {3, "c"}}, 3, 1},
      {"double height", "\x1b[3;1Htall\x1b[3;79Hab\x1b#3c", {{2, "tall"}, {3, "c"}}, 3, 1},
      {"single width from double width", "\x1b#6\x1b[1;39Hab\x1b#5c", {{0, ab.substr(40)}, {1, "c"}}, 1, 1},
      {"an ESC # that does nothing", "\x1b[3;79Hab\x1b#1c", {{2, ab}, {3, "c"}}, 3, 1},
  };
  for (int id : {kIdVT100, kIdLINUX, kIdVT220, kIdVT420}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "emulation " << id << ", " << c.what);
      make(id);
      feed(std::string("\x1b[H") + c.bytes);
      for (const auto& [r, text] : c.rows) EXPECT_EQ(row(r), text) << "row " << r;
      at(c.atRow, c.atCol);
    }
  }
}

TEST_F(AnsiScreen, HugeCountsAreBounded) {
  numberRows();
  feed("\x1b[5;1H\x1b[65535L\x1b[65535M\x1b[65535@\x1b[65535P\x1b[65535X\x1b[65535S\x1b[65535T");
  EXPECT_EQ(row(0), "");
  feed("\x1b[5;10r\x1b[65535S\x1b[65535L");
  SUCCEED();
}

TEST_F(AnsiScreen, InsertAndDeleteLinesAndCharacters) {
  numberRows();
  feed("\x1b[3;1H\x1b[2L");
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(4), "3");
  EXPECT_EQ(row(23), "22");
  feed("\x1b[3;1H\x1b[2M");
  EXPECT_EQ(row(2), "3");
  EXPECT_EQ(row(21), "22");
  // Inside a region the lines below the bottom margin stay.
  feed("\x1b[5;10r\x1b[6;1H\x1bM\x1b[6;1H\x1b[L");
  EXPECT_EQ(row(5), "");
  EXPECT_EQ(row(9), "9");
  EXPECT_EQ(row(10), "11");
  // Outside the region IL and DL do nothing.
  feed("\x1b[15;1H\x1b[L");
  EXPECT_EQ(row(14), "15");
  feed("\x1b[r\x1b[1;1Habcdef\x1b[1;2H\x1b[2@");
  EXPECT_EQ(row(0), "a  bcdef");
  feed("\x1b[3P");
  EXPECT_EQ(row(0), "acdef");
  feed("\x1b[2X");
  EXPECT_EQ(row(0), "a  ef");
  at(0, 1);
}

TEST_F(AnsiScreen, EraseInDisplayAndLine) {
  auto fill = [this] {
    for (int r = 1; r <= 24; ++r) feed("\x1b[" + std::to_string(r) + ";1H" + std::string(80, 'x'));
    feed("\x1b[10;40H");
  };
  fill();
  feed("\x1b[J");
  EXPECT_EQ(row(9), std::string(39, 'x'));
  EXPECT_EQ(row(10), "");
  EXPECT_EQ(row(8), std::string(80, 'x'));
  fill();
  feed("\x1b[1J");
  EXPECT_EQ(row(8), "");
  EXPECT_EQ(row(9), std::string(40, ' ') + std::string(40, 'x'));
  fill();
  feed("\x1b[2J");
  for (int r = 0; r < 24; ++r) EXPECT_EQ(row(r), "");
  at(9, 39);
  fill();
  feed("\x1b[K");
  EXPECT_EQ(row(9), std::string(39, 'x'));
  fill();
  feed("\x1b[1K");
  EXPECT_EQ(row(9), std::string(40, ' ') + std::string(40, 'x'));
  fill();
  feed("\x1b[10;1H\x1b[1K");  // from column 0: the cell under the cursor
  EXPECT_EQ(row(9), " " + std::string(79, 'x'));
  fill();
  feed("\x1b[2K");
  EXPECT_EQ(row(9), "");
  at(9, 39);
  // ANSI leaves the cursor at home after ED 2.
  make(kIdANSI);
  feed("\x1b[10;40H\x1b[2J");
  at(0, 0);
}

TEST_F(AnsiScreen, SelectiveEraseKeepsProtectedCells) {
  make(kIdVT220);
  feed("\x1b[1;1Haa\x1b[1\"qPP\x1b[0\"qbb\x1b[1;6H\x1b[?1K");
  EXPECT_EQ(row(0), "  PP");
  feed("\x1b[2;1Hcc\x1b[1\"qQQ\x1b[2\"qdd\x1b[1;1H\x1b[?0J");
  EXPECT_EQ(row(0), "  PP");
  EXPECT_EQ(row(1), "  QQ");
  feed("\x1b[2J");
  EXPECT_EQ(row(1), "");
}

// A VT420 keeps the selective-erase protection through renditions, the resets among
// them included, a VT220 lets a reset drop it; read byte by byte or whole.
TEST_F(AnsiScreen, RenditionsKeepTheProtectionWhereTheTerminalDoes) {
  const std::string text = "\x1b[1;1H\x1b[1\"qA\x1b[31mB\x1b[0mC\x1b[1;44mD\x1b[0;7mE\x1b[32;41mF\x1b[0\"qg";
  const std::string erase = "\x1b[1;1H\x1b[?2J";
  const struct {
    int id;
    const char* kept;
  } cases[] = {{kIdVT420, "ABCDEF"}, {kIdVT220, "AB"}};
  for (const auto& c : cases) {
    for (bool whole : {false, true}) {
      SCOPED_TRACE(testing::Message() << "emulation " << c.id << (whole ? ", read whole" : ", byte by byte"));
      make(c.id);
      if (whole) {
        // The bytes after it let a whole read take every sequence at once.
        const std::string read = text + std::string(30, '\0');
        ttyoutbuf(t(), reinterpret_cast<const uint8_t*>(read.data()), static_cast<int>(read.size()));
      } else {
        feed(text);
      }
      feed(erase);
      std::string kept;
      for (int col = 0; col < 7; ++col)
        if ((cell(0, col) & 0xFF) != ' ') kept += static_cast<char>(cell(0, col) & 0xFF);
      EXPECT_EQ(kept, c.kept);
    }
  }
}

TEST_F(AnsiScreen, TabClearsAndScoPrintsACode) {
  feed("\x1b[1;9H\x1b[0g\x1b[1;1H\tX");
  EXPECT_EQ(row(0), std::string(16, ' ') + "X");
  feed("\x1b[65g\x1b[2;1H\tY");  // other values do nothing
  EXPECT_EQ(row(1), std::string(16, ' ') + "Y");
  make(kIdSCOANSI);
  feed("\x1b[1;1H\x1b[65g");
  EXPECT_EQ(row(0), "A");
}

TEST_F(AnsiScreen, Vt52ModeAndBack) {
  make(kIdVT320);
  feed("\x1b[?2l");
  EXPECT_EQ(t()->variant, 0x020u);
  feed("\x1bY7;");
  at(23, 27);
  feed("\x1bH\x1b" "B\x1b" "C\x1b" "CZ\x1bY  \x1bK");
  at(0, 0);
  EXPECT_EQ(row(1), "  Z");
  feed("\x1bY!!AB\x1bY!\"\x1bJ");
  EXPECT_EQ(row(1), " A");
  feed("\x1bZ");
  EXPECT_EQ(takeReplies(), "\x1b/Z");
  feed("\x1bH\x1bI");  // reverse line feed on row 0 scrolls down
  EXPECT_EQ(row(2), " A");
  feed("\x1b<");
  EXPECT_EQ(t()->variant, 0x010u);
  feed("\x1b[5;5H");
  at(4, 4);
}

TEST_F(AnsiScreen, RectangularAreas) {
  make(kIdVT420);
  feed("\x1b[65;2;3;4;6$x");
  EXPECT_EQ(row(1), "  AAAA");
  EXPECT_EQ(row(3), "  AAAA");
  EXPECT_EQ(row(4), "");
  feed("\x1b[3;4;3;5$z");
  EXPECT_EQ(row(2), "  A  A");
  feed("\x1b[2;3;4;6;1;10;20;1$v");
  EXPECT_EQ(row(9), std::string(19, ' ') + "AAAA");
  EXPECT_EQ(row(10), std::string(19, ' ') + "A  A");
  feed("\x1b[7;2;3;4;6$x\x1b[10;2;3;4;6$x");  // controls as fill characters are ignored
  EXPECT_EQ(row(1), "  AAAA");
  feed("\x1b[65;99999;99999;1;1$x\x1b[65;1;1;99999;99999$x");  // clamped to the screen
  EXPECT_EQ(row(23), std::string(80, 'A'));
  // Other variants ignore them.
  make(kIdVT220);
  feed("\x1b[65;2;3;4;6$x");
  EXPECT_EQ(row(1), "");
}

TEST_F(AnsiScreen, ScoColoursAndCursorShape) {
  make(kIdSCOANSI);
  feed("\x1b[=4F");
  EXPECT_EQ((t()->cat[0].colour >> 24) & 0x0F, 4u);
  feed("\x1b[=1G");
  EXPECT_EQ((t()->cat[0].colour >> 28) & 0x0F, 1u);
  EXPECT_EQ((t()->cat[0].colour >> 24) & 0x0F, 4u);
  feed("\x1b[=16F");  // above 15: ignored
  EXPECT_EQ((t()->cat[0].colour >> 24) & 0x0F, 4u);
}

TEST_F(AnsiScreen, FormFeedClearsOnTheScoConsoles) {
  make(kIdSCOANSI);
  feed("\x1b[1;1Htext\x0c");
  EXPECT_EQ(row(0), "");
  make(kIdVT100);
  feed("\x1b[1;1Htext\x0c");
  EXPECT_EQ(row(0), "text");
  at(1, 4);
}

}  // namespace
}  // namespace bv::test
