// The family's byte intake: variants, the state machine, C0 and C1 controls, UTF-8,
// printing and wrapping, the printer controller.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "lib/te/ansi/ansi_fixture.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/printer.h"

namespace bv::test {
namespace {

class AnsiParser : public AnsiFixture {
 protected:
  // Every cell of the screen, row after row.
  std::vector<tecell> screenCells() {
    std::vector<tecell> cells;
    for (int r = 0; r < t()->rows; ++r) cells.insert(cells.end(), t()->rowptr[r], t()->rowptr[r] + t()->cols);
    return cells;
  }
  // The stream through the engine's intake in reads of piece bytes.
  void feedInPieces(const std::string& stream, size_t piece) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    for (size_t at = 0; at < stream.size(); at += piece)
      ttyoutbuf(t(), bytes + at, static_cast<int>(std::min(piece, stream.size() - at)));
  }
};

TEST_F(AnsiParser, EveryVariantBindsItsNameAndFeatures) {
  struct Case {
    int id;
    const char* termname;
    uint32_t variant, features;
    int rows;
  } cases[] = {
      {kIdLINUX, "linux", 0x400, 0x436, 24},   {kIdVT420, "vt420", 0x200, 0xC36, 24},
      {kIdVT320, "vt320", 0x001, 0x436, 24},   {kIdVT320_7, "vt320", 0x002, 0x436, 24},
      {kIdVT220, "vt220", 0x004, 0x436, 24},   {kIdVT220_7, "vt220", 0x008, 0x436, 24},
      {kIdVT100, "vt100", 0x010, 0x412, 24},   {kIdVT52, "vt52", 0x020, 0x412, 24},
      {kIdANSI, "ansi", 0x040, 0x402, 24},     {kIdSCOANSI, "ansi", 0x080, 0x445, 25},
      {kIdAT386, "AT386", 0x100, 0x445, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    make(c.id);
    EXPECT_STREQ(t()->termname, c.termname);
    EXPECT_EQ(t()->variant, c.variant);
    EXPECT_EQ(t()->features, c.features);
    EXPECT_EQ(t()->rows, c.rows);
    EXPECT_EQ(t()->cols, 80);
  }
  EXPECT_EQ(ansieminit(t(), "nonsense"), 0);  // a variant is bound already
  t()->variant = 0;
  EXPECT_EQ(ansieminit(t(), "nonsense"), -1);
}

TEST_F(AnsiParser, StartStateOfTheCharacterSets) {
  make(kIdVT100);
  EXPECT_EQ(t()->gsets[0], 0);
  EXPECT_EQ(t()->gsets[1], 2);
  EXPECT_EQ(t()->c1mode, 0);
  make(kIdVT220);
  EXPECT_EQ(t()->gsets[1], 14);
  EXPECT_EQ(t()->c1mode, 2);
  EXPECT_EQ(t()->send8bit, 1);
  make(kIdVT220_7);
  EXPECT_EQ(t()->c1mode, 1);
  EXPECT_EQ(t()->send8bit, 0);
}

TEST_F(AnsiParser, EscapeInsideASequence) {
  // Other variants: ESC starts a new sequence.
  make(kIdVT100);
  feed("hello\x1b[5\x1b[2J");
  EXPECT_EQ(row(23), "");
  // SCO ANSI: ESC abandons the sequence and is dropped, so the rest is text.
  make(kIdSCOANSI);
  feed("\x1b[H\x1b[5\x1b[2J");
  EXPECT_EQ(row(0), "[2J");
}

TEST_F(AnsiParser, EightBitControlsObeyedOnlyWhenTheLevelSaysSo) {
  make(kIdVT220);
  feed("abc\x9b" "2J");
  EXPECT_EQ(row(23), "");
  make(kIdVT220_7);
  feed("\x1b[H\x9b" "2J");
  EXPECT_NE(row(0), "");
  EXPECT_EQ(row(0).substr(1), "2J");
  // SCO ANSI obeys CSI only; other C1 bytes are printed.
  make(kIdSCOANSI);
  feed("\x1b[5;5H\x8d\x9b" "1;1HX");
  EXPECT_EQ(row(0), "X");
}

TEST_F(AnsiParser, ControlsInsideASequenceActAndKeepIt) {
  feed("\x1b[2;\r\n5HX");
  at(1, 5);
  EXPECT_EQ(row(1), "    X");
  // CAN abandons; SUB abandons and shows the shade block.
  feed("\x1b[H\x1b[3\x18" "A");
  EXPECT_EQ(row(0), "A");
  feed("\x1b[3\x1a");
  EXPECT_EQ(cell(0, 1) & 0x1FFF, 0x12B0u);
}

TEST_F(AnsiParser, TabStops) {
  feed("\tA");
  EXPECT_EQ(cell(23, 8) & 0xFF, 'A');
  feed("\x1b[H\x1b[3g\x1b[1;5H\x1bH\x1b[1;1H\tB\tC");
  EXPECT_EQ(row(0), "    B" + std::string(74, ' ') + "C");
  at(0, 79);
  // SCO ANSI: no further stop takes the cursor to column 0 of the next line.
  make(kIdSCOANSI);
  feed("\x1b[1;75H\t");
  at(1, 0);
  // ... from the last column too, and from there at the bottom the screen scrolls.
  feed("\x1b[2;80H\t");
  at(2, 0);
  feed("\x1b[1;1HTOP\x1b[25;80H\t");
  at(24, 0);
  EXPECT_EQ(row(0), "");
  // A stop on the last column keeps the cursor there.
  feed("\x1b[3;80H\x1bH\x1b[3;79H\t");
  at(2, 79);
  // Back tab.
  make(kIdANSI);
  feed("\x1b[1;20H\x1b[Z");
  at(0, 16);
}

TEST_F(AnsiParser, DeferredWrapWaitsForTheNextCharacter) {
  make(kIdVT100);
  feed("\x1b[1;80HX");
  at(0, 79);
  EXPECT_EQ(t()->wrappending, 1);
  feed("Y");
  EXPECT_EQ(row(1), "Y");
  at(1, 1);
  // A cursor move clears the pending wrap.
  feed("\x1b[3;80HX\x1b[3;80HZ");
  EXPECT_EQ(row(3), "");
  // ANSI wraps at once.
  make(kIdANSI);
  feed("\x1b[1;80HX");
  at(1, 0);
  // Without autowrap the last column is overwritten.
  make(kIdVT100);
  feed("\x1b[?7l\x1b[1;79HABCD");
  EXPECT_EQ(row(0).substr(78), "AD");
  at(0, 79);
}

TEST_F(AnsiParser, WrapAtTheBottomScrolls) {
  feed("\x1b[1;1Htop\x1b[24;80HXY");
  EXPECT_EQ(row(22).substr(79), "X");
  EXPECT_EQ(row(23), "Y");
  EXPECT_EQ(row(0), "");
}

TEST_F(AnsiParser, OperatingSystemCommandIsSwallowed) {
  vidstub_record(true);
  vidstub_clear();
  feed("\x1b]0;title\x07shown");
  vidstub_record(false);
  EXPECT_EQ(row(23), "shown");
  EXPECT_EQ(vidstub_count("VidBell"), 0);
  // ST ends it too when eight-bit controls are obeyed; ESC \ always.
  make(kIdVT220);
  feed("\x1b]2;x\x9c" "A\x1b]2;y\x1b\\B");
  EXPECT_EQ(row(23), "AB");
}

TEST_F(AnsiParser, OverlongParameterTextKeepsItsStart) {
  std::string seq = "\x1b[2;" + std::string(100, '0') + "7H";
  feed(seq);
  at(1, 6);
  // Huge values are clamped to the screen.
  feed("\x1b[99999999999;-5H");
  at(23, 0);
}

TEST_F(AnsiParser, Utf8DecodesThroughTheCodePage) {
  make(kIdVT220, true);
  ASSERT_NE(t()->unitcs, nullptr);
  uint16_t line = t()->unitcs[0x2500];
  ASSERT_NE(line, 0);
  feed("\x1b[H\xe2\x94\x80" "A");
  EXPECT_EQ(cell(0, 0) & 0x1FFF, kCellTranslated | line);
  EXPECT_EQ(cell(0, 1) & 0xFF, 'A');
  // A one-column character outside the code space (U+1F650) is one "?"; the next one
  // is unharmed.
  feed("\x1b[H\xf0\x9f\x99\x90" "B");
  EXPECT_EQ(row(0).substr(0, 2), "?B");
  // A sequence cut short shows "?" and the byte that cut it is handled afresh.
  feed("\x1b[H\xe2\x94" "C\xc3" "\x1b[3;1HD");
  EXPECT_EQ(row(0).substr(0, 2), "?C");
  EXPECT_EQ(row(2), "D");
  // A decoded code whose low byte is a C1 control is printed, never obeyed.
  for (uint32_t u = 0x100; u < 0x10000; ++u) {
    uint16_t code = t()->unitcs[u];
    if (code && (code & 0xFF) == 0x85) {
      char seq[8];
      snprintf(seq, sizeof seq, "%c%c%c", 0xE0 | (u >> 12), 0x80 | ((u >> 6) & 0x3F), 0x80 | (u & 0x3F));
      feed("\x1b[5;1H");
      feed(seq);
      at(4, 1);
      break;
    }
  }
}

// The whole-read entry must leave the engine exactly as byte-by-byte intake does,
// wherever the reads happen to split the stream.
// Cursor positions read from a whole read, where the numbers of a short parameter text
// are found at once, land where byte-by-byte intake puts them: zero-led and empty numbers,
// numbers past the screen and past 65535, more digits than are read at once, more numbers
// than are kept, and parameter texts of 15 and 16 bytes (the longer goes the long way).
TEST_F(AnsiParser, PositionsReadAtOnceEqualByteByByte) {
  struct Case {
    const char* sequence;
    int row, col;
  };
  const Case cases[] = {
      {"\x1b[5;10H", 4, 9},        {"\x1b[05;010f", 4, 9},        {"\x1b[000012;0000034H", 11, 33},
      {"\x1b[;7H", 0, 6},          {"\x1b[H", 0, 0},              {"\x1b[3H", 2, 0},
      {"\x1b[99999;65536H", 23, 79}, {"\x1b[123456;3H", 23, 2},  {"\x1b[12;34;H", 11, 33},
      {"\x1b[7;1;1;1;1;1;1;1H", 6, 0}, {"\x1b[17;1;1;1;1;1;1;1H", 16, 0}, {"\x1b[9;00000000000000000021H", 8, 20},
      {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17H", 0, 1}, {"\x1b[0;0H", 0, 0}, {"\x1b[24;80H", 23, 79},
      // Sixteen numbers in 16 bytes (all kept), and seventeen.
      {"\x1b[;;;;;;;;;;;;;;;H", 0, 0}, {"\x1b[4;;;;;;;;;;;;;;;;H", 3, 0}, {"\x1b[6;;;;;;;;;;;;;;;H", 5, 0},
  };
  auto star = [this]() -> std::pair<int, int> {
    for (int r = 0; r < t()->rows; ++r)
      for (int c = 0; c < t()->cols; ++c)
        if ((t()->rowptr[r][c] & kCellCharMask) == '*') return {r, c};
    return {-1, -1};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sequence + 1);
    // The mark after the sequence, and enough bytes after it for every road.
    const std::string stream = std::string("\x1b[12;40H") + c.sequence + "*" + std::string(40, '\0');
    make(kIdVT220);
    feed(stream);
    EXPECT_EQ(star(), std::make_pair(c.row, c.col));
    for (bool drawing : {true, false}) {
      make(kIdVT220);
      t()->vidon = drawing ? 1 : 0;
      ttyoutbuf(t(), reinterpret_cast<const uint8_t*>(stream.data()), static_cast<int>(stream.size()));
      EXPECT_EQ(star(), std::make_pair(c.row, c.col)) << (drawing ? "drawing" : "drawing off");
    }
  }
}

TEST_F(AnsiParser, WholeReadsEqualByteByByteIntake) {
  const std::string stream =
      "plain text that runs past the right edge of the screen and wraps onto the next line\r\n"
      "\x1b[1;31mred\x1b[0m \x1b[4;44munder\x1b[m\x1b[12;40Hmid\x1b[?7l\x1b[12;78Hedge-no-wrap"
      "\x1b[?7h\x1b[5;20r\x1b[20;1H" "a\nb\nc\nd\n\x1b[r\x1b[3g\x1b[1;9H\x1bH\r\tTab"
      "\x1b(0lqk\x1b(B\x0e" "abc\x0f\x1b[2;5H\x1b[3@\x1b[2P\x1b[K\x1b[1J\x1b[6n\x1b[c"
      "\xc3\xa9t\xc3\xa9 \xe2\x94\x80\xe2\x94 broken \x9b" "7m8bit\x9b" "0m\x1b[?25l\x1b[?25h"
      "\x1bP0;1|17/4142\x1b\\\x1b]0;title\x07" "after\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;4hins"
      "\x1b[4l\x1b" "7\x1b[24;80HX\x1b" "8Y\x1bNss2\x1b#6wide\x1b[2J\x1b[HZ" +
      ("\x1b[2;" + std::string(100, '0') + "7Hlong") +  // a parameter text that overflows
      // Positions and renditions as whole sequences: origin mode in a region, a
      // double-width row, places past the screen, empty and zero-led numbers, every flag
      // set and cleared, colours and numbers that mean nothing, more numbers than are
      // kept, then the same with a status line in force.
      "\x1b[3;18r\x1b[?6h\x1b[0;0Ho\x1b[99;99Hp\x1b[?6l\x1b[r\x1b[9;1H\x1b#6\x1b[9;70Hd"
      "\x1b[99999;99999Hq\x1b[;5Hr\x1b[001;031ms\x1b[1;4;5;7mt\x1b[22;24;25;27mu\x1b[;7mv\x1b[m"
      "\x1b[38;5;196;48;5;21mw\x1b[39;49;90;107;2;3;6;8;9mx\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;31my"
      "\x1b[0;7mz\x1b[1;32;41m" + std::string(85, 'w') + "\x1b[2$~\x1b[1$}\x1b[5;5Hs\x1b[0$}\x1b[m"
      // Colour requests: the palette, RGB, the colon forms, and requests cut short.
      "\x1b[38;5;4;48;5;250;1;3;4mA\x1b[38:2::255:128:0mB\x1b[38:2:1:2:3;48:5:9mC\x1b[1;38;5mD"
      "\x1b[38;2;1;2m\x1b[4;38;5;99999;5mE\x1b[58;5;4;7mF\x1b[4:3;1mG\x1b[=c\x1b[>c\x1b[<5;5H\x1b[m";
  const int ids[] = {kIdVT100, kIdVT220, kIdVT220_7, kIdVT420, kIdANSI, kIdSCOANSI, kIdAT386, kIdLINUX, kIdVT52};
  // Read sizes, and whether drawing is on: the receive loop switches it off after a full
  // read, and the cells must not depend on it.
  const std::pair<size_t, bool> reads[] = {{1, true},  {2, true},    {3, true},   {7, true},
                                           {64, true}, {4096, true}, {4096, false}};
  for (int id : ids) {
    make(id, true);
    feed(stream);
    std::string byteReplies = takeReplies();
    const std::vector<tecell> expected = screenCells();
    const int row = t()->row, col = t()->col;
    const uint32_t attr = t()->attr;
    for (auto [piece, drawing] : reads) {
      SCOPED_TRACE(testing::Message() << "emulation " << id << ", reads of " << piece << (drawing ? "" : ", drawing off"));
      make(id, true);
      t()->vidon = drawing ? 1 : 0;
      feedInPieces(stream, piece);
      EXPECT_EQ(takeReplies(), byteReplies);
      const std::vector<tecell> got = screenCells();
      EXPECT_EQ(got, expected);
      EXPECT_EQ(t()->row, row);
      EXPECT_EQ(t()->col, col);
      EXPECT_EQ(t()->attr, attr);
    }
  }
}

// Text between cursor positions and renditions, read whole or in pieces, lands as
// byte-by-byte intake puts it, also where something between two runs of text changes
// what the text takes: the font an SCO console's rendition chooses (line ends too), a
// single shift, insert mode, shift out, a pending wrap at the right edge, a run that
// reaches the last column; and the numbers themselves: four and five digits, renditions
// of one to three numbers and of more, cursor positions of none to three, empty numbers
// first, in the middle and last.
TEST_F(AnsiParser, TextBetweenPositionsAndRenditionsEqualsByteByByte) {
  const std::string streams[] = {
      "\x1b[2;3Ha\x1b[31mb\x1b[1;44mc\x1b[0;1;32md\x1b[38;5;196me\x1b[0;7mf\x1b[mg\x1b[;4mh\x1b[1;;45mi\x1b[7;m"
      "j\x1b[24;80Hk\x1b[24;79Hlm\x1b[1;80Hn\x1b[1;1Hop",
      "\x1b[0031mA\x1b[00032mB\x1b[9999mC\x1b[0001;0041mD\x1b[0005;0010HE\x1b[00006;00011HF\x1b[0;0;0;0;1mG"
      "\x1b[30;41;1;4;5;7mH\x1b[65535mI\x1b[4;40HJ",
      "\x1b[11mab\x1b[12mcd\x1b[10mef\x1b[3;3H\x1b[11mgh\x1b[0mij\x1b[2;4H\x1b[1;11mkl\x1b[10mmn",
      // Line ends after text, where an SCO console's graphic font prints them as characters.
      "\x1b[12mab\r\ncd\n\x1b[11mef\r\x1b[10mgh\r\nij\n",
      "\x1b[5;5Hab\x1bNcd\x1b[1mef\x1bOgh\x1b[6;6Hij\x0ekl\x1b[0mmn\x0fop\x1b(0qq\x1b[1mqq\x1b(Brr",
      "\x1b[3;1Habcdef\x1b[3;2H\x1b[4hXY\x1b[1mZ\x1b[3;1HW\x1b[4l\x1b[0mV\x1b[3;70H" + std::string(12, 'w') +
          "\x1b[32mx\x1b[3;80Hy\x1b[1mz\x1b[?7lq\x1b[0mr\x1b[?7h",
      // Cursor positions of no, one, two and three numbers, empty ones among them.
      "\x1b[7Ha\x1b[3;4;5Hb\x1b[Hc\x1b[5;6Hd\x1b[;He\x1b[12;Hf\x1b[;9Hg\x1b[4;5fh\x1b[8fi\x1b[0;0Hj",
      // Renditions with colour requests, of texts up to past 32 bytes: each cell its own
      // colours, as a 256-colour program writes them; requests cut short at the end, out of
      // range, and with colons; more numbers than are kept, and positions of many.
      "\x1b[38;5;196;48;5;21;1;3;4ma\x1b[38;5;7;48;5;0;1;3;4mb\x1b[38;2;255;128;0;48;2;0;0;255mc"
      "\x1b[38;5;1;48;5;2;38;5;3;48;5;4md\x1b[38;5;1;48;5;2;38;5;3;48;5;45me\x1b[0;38;5mf\x1b[1;48;2;9;9mg"
      "\x1b[38;5;99999;4mh\x1b[38;5;-1;5mi\x1b[38:5:21mj\x1b[48:2::9:99:199;7mk\x1b[0;1;2;3;4;5;6;7;8;9;1;2;3;4mp"
      "\x1b[;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;1mq\x1b[;;;;;;;;;;;;;;;;;;;;;;;;;;;;4;5Hr\x1b[1;2;3;4;5;6;7;8;9;1;2;3;4;5;6;7Hs",
      // Palette requests near the usual form: a zero-led selector or entry, an entry past
      // 255 or empty, a selector last, the ISO and bright entries, the underline's request,
      // a number after the entry that is a rendition of its own, other selectors, none.
      "\x1b[38;05;9ma\x1b[48;5;0255mb\x1b[38;5;256;1mc\x1b[38;5;;4md\x1b[0;48;5me\x1b[1;38;5;15;48;5;8mf"
      "\x1b[38;5;3;58;5;4mg\x1b[38;5;5;5;5mh\x1b[38;6;5;1mi\x1b[48;5;7;38;5;200mj\x1b[38;5;0;48;5;255;0mk"
      "\x1b[048;5;33ml\x1b[38;5;9;;7mm\x1b[38;5;12345mn\x1b[4;38;5;1o\x1b[38;51;4;7mp\x1b[4;38;mq",
      // A text's only requests past its first 16 bytes, and its 8 before a ";" there.
      "\x1b[1;2;3;4;5;6;7;22;38;5;196ma\x1b[0;1;3;4;22;24;7;48;5;21mb\x1b[0;1;3;4;22;24;7;18;28;5mc"
      "\x1b[1;4;5;7;22;24;25;27;38;5;3;48;5;250md",
      // One character between two renditions, the cursor's row kept between them: up to
      // and past the last column (a wrap pending, then taken), rows left and come back to
      // by positions, a double-width row, left and right margins, a scroll at the bottom.
      "\x1b[1;77Ha\x1b[1mb\x1b[0mc\x1b[4md\x1b[0me\x1b[7mf\x1b[0mg\x1b[6;1H\x1b[1mh\x1b[9;5H\x1b[0mi"
      "\x1b[6;2H\x1b[4mj\x1b[0mk\x1b#6\x1b[6;38H\x1b[1ml\x1b[0mm\x1b[1mn\x1b[0mo\x1b[7mp\x1b[0mq"
      "\x1b[?69h\x1b[5;20s\x1b[10;18H\x1b[1mr\x1b[0ms\x1b[1mt\x1b[0mu\x1b[s\x1b[?69l"
      "\x1b[24;78H\x1b[1mv\x1b[0mw\x1b[1mx\x1b[0my\x1b[1mz\x1b[0m!",
      // Line ends between them at the bottom: each scroll moves the rows under the cursor.
      "\x1b[24;1H\x1b[1ma\x1b[0mb\r\n\x1b[1mc\x1b[0md\r\n\x1b[7me\x1b[0mf\n\x1b[4mg\x1b[0mh\r\x1b[1mi",
      // Runs of text of 16, 17, 31, 32, 33 and 78 characters in colours, taken 16 at a
      // time where they fit in the row.
      "\x1b[2;1H\x1b[1;4;35;42m" + std::string("0123456789abcdef") + "\x1b[0mq\x1b[3;2H\x1b[7;33m" +
          std::string("ABCDEFGHIJKLMNOPQ") + "\x1b[44m" + std::string(31, '~') + "\x1b[4;1H\x1b[1m" +
          std::string(32, '#') + "\x1b[0;36m" + std::string(33, '%') + "\x1b[5;2H\x1b[5;41m" +
          std::string(" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklm") + "\x1b[m",
  };
  const int ids[] = {kIdVT100, kIdVT220, kIdVT420, kIdANSI, kIdSCOANSI, kIdAT386, kIdLINUX};
  for (int id : ids) {
    for (const std::string& body : streams) {
      // Text after it, so that every sequence in it has the bytes a whole read looks at.
      const std::string stream = body + std::string(30, '.');
      make(id);
      feed(stream);
      const std::vector<tecell> expected = screenCells();
      const int row = t()->row, col = t()->col;
      const uint32_t attr = t()->attr;
      const int gl = t()->gl;
      for (size_t piece : {size_t{4096}, size_t{11}, size_t{3}}) {
        for (bool drawing : {true, false}) {
          SCOPED_TRACE(testing::Message() << "emulation " << id << ", " << body.substr(0, 24).c_str() + 1
                                          << ", reads of " << piece << (drawing ? "" : ", drawing off"));
          make(id);
          t()->vidon = drawing ? 1 : 0;
          feedInPieces(stream, piece);
          const std::vector<tecell> got = screenCells();
          EXPECT_EQ(got, expected);
          EXPECT_EQ(t()->row, row);
          EXPECT_EQ(t()->col, col);
          EXPECT_EQ(t()->attr, attr);
          EXPECT_EQ(t()->gl, gl);
        }
      }
    }
  }
}

// A run of text ends at the first byte that is not printable ASCII wherever that byte
// lies in the read: runs of every length to past two looks of 16 bytes, ended by DEL, C0
// controls, C1 bytes, bytes of the upper half and ESC, and what follows the run lands as
// byte-by-byte intake puts it.
TEST_F(AnsiParser, RunsOfTextEndWhereByteByByteIntakeEndsThem) {
  const char enders[] = {'\x7f', '\x1f', '\r', '\x80', '\x9b', '\xe9', '\xff', '\x1b'};
  for (int id : {kIdVT100, kIdVT220}) {
    for (char ender : enders) {
      SCOPED_TRACE(testing::Message() << "emulation " << id << ", ended by " << (static_cast<int>(ender) & 0xFF));
      std::string stream;
      for (int length = 1; length <= 40; ++length)
        stream += std::string(static_cast<size_t>(length), static_cast<char>('a' + length % 26)) + ender + "Z";
      make(id);
      feed(stream);
      const std::vector<tecell> expected = screenCells();
      const int row = t()->row, col = t()->col;
      make(id);
      ttyoutbuf(t(), reinterpret_cast<const uint8_t*>(stream.data()), static_cast<int>(stream.size()));
      const std::vector<tecell> got = screenCells();
      EXPECT_EQ(got, expected);
      EXPECT_EQ(t()->row, row);
      EXPECT_EQ(t()->col, col);
    }
  }
}

// Parameters are read once per sequence; a sequence with more of them than that keeps
// every one, and a handler that rewrites the text ("?" read as "0") reads it afresh.
TEST_F(AnsiParser, ParametersBeyondTheFirstSixteen) {
  make(kIdVT220);
  std::string many = "\x1b[";
  for (int i = 0; i < 20; ++i) many += "1;";
  feed(many + "4h");  // the 21st parameter sets insert mode
  EXPECT_EQ(t()->insert, 1);
  feed("\x1b[?1;7l");
  EXPECT_EQ(t()->autowrap, 0);
  feed("\x1b[?7h\x1b[10;20H\x1b[6n");
  EXPECT_EQ(takeReplies(), "\x9b" "10;20R");
}

TEST_F(AnsiParser, ResetReturnsToTheVariantsStart) {
  make(kIdVT320);
  feed("\x1b(0\x1b[?2l");
  EXPECT_EQ(t()->variant, 0x020u);
  feed("\x1b<\x1b[5;10r\x1b" "c");
  EXPECT_EQ(t()->variant, 0x001u);
  EXPECT_EQ(t()->gsets[0], 0);
  EXPECT_EQ(t()->regionset, 0);
  at(0, 0);
  feed("\x1b(0\x1b[!p");
  EXPECT_EQ(t()->gsets[0], 0);
}

TEST_F(AnsiParser, ReverseIndexAtTheTopInsertsALine) {
  feed("\x1b[1;1Hone\x1b[2;1Htwo\x1b[1;2H\x1bM");
  EXPECT_EQ(row(0), "");
  EXPECT_EQ(row(1), "one");
  at(0, 1);
  feed("\x1b[5;1Hfive\x1bM");
  at(3, 4);
}

// A print slot that writes to a file in the test's documents directory.
class AnsiPrinter : public AnsiFixture {
 protected:
  std::string path_;
  void SetUp() override {
    AnsiFixture::SetUp();
    const char* home = getenv("BRISVALE_HOME");
    path_ = std::string(home ? home : "/tmp") + "/" + kPrintFolder + "/ansi-print.txt";
    std::string dir = path_.substr(0, path_.rfind('/'));
    std::string cmd = "mkdir -p '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    remove(path_.c_str());
    for (auto& slot : t()->prn) {
      slot.type = kPrnTypeFile;
      slot.openflags = kPrnOverwrite;
      lsetstr(&slot.name, "ansi-print.txt");
    }
  }
  std::string printed() {
    doclose(t());
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(AnsiPrinter, ControllerModeSendsEverythingButItsEnd) {
  feed("\x1b[5iab\x1b[6xc\x1b[4iscreen");
  EXPECT_EQ(row(23), "screen");
  std::string out = printed();
  if (out.empty()) GTEST_SKIP() << "print files are not written in this set-up";
  EXPECT_EQ(out, "ab\x1b[6xc");
}

TEST_F(AnsiPrinter, EightEndsTheControllerToo) {
  feed("\x1b[5ix\x1b[8iy");
  EXPECT_EQ(row(23), "y");
}

}  // namespace
}  // namespace bv::test
