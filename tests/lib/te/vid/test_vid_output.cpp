// The output pipeline: runs, collected line feeds, wraps, font and line-graphics choice,
// attributes, the caret, and pictures of attributes, line sizes and the status line.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "lib/te/vid/vid_fixture.h"
#include "lib/te/vid/vid_internal.h"

namespace bv::test {
namespace {

class VidOutput : public VidFixture {
 protected:
  void SetUp() override { make(); }

  // Writes text into a row's cells with an attribute (class bits and colours).
  void put(int r, const std::string& s, uint32_t attr = 0xFF000000u, int col = 0) {
    for (size_t i = 0; i < s.size(); ++i) t()->rowptr[r][col + i] = attr | static_cast<unsigned char>(s[i]);
  }
  void repaint() {
    vredraw(t());
    vidsync(t());
  }

  // Host output with a rendition before every character (colours of both maps, bold,
  // underline, blink, reverse, resets) and a line end every 37 characters.
  static std::string denseRenditions(int characters) {
    std::mt19937 rng(7);
    auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    std::string out = "\x1b[H";
    for (int i = 0; i < characters; ++i) {
      char sgr[32];
      switch (pick(5)) {
        case 0: snprintf(sgr, sizeof sgr, "\x1b[%u;%um", 30 + pick(8), 40 + pick(8)); break;
        case 1: snprintf(sgr, sizeof sgr, "\x1b[38;5;%um", pick(256)); break;
        case 2: snprintf(sgr, sizeof sgr, "\x1b[%u;%u;%um", pick(2), 1 + pick(7), 90 + pick(8)); break;
        case 3: snprintf(sgr, sizeof sgr, "\x1b[0;7m"); break;
        default: snprintf(sgr, sizeof sgr, "\x1b[0;4;%um", 30 + pick(8)); break;
      }
      out += sgr;
      out += static_cast<char>('!' + pick(94));
      if (i % 37 == 36) out += "\r\n";
    }
    return out;
  }
};

TEST_F(VidOutput, LineFeedsOnTheLastRowScrollOnceForTheWholeRun) {
  int last = t()->rows - 1;
  feed("x\r\n");  // something to scroll, and the cursor at column 0 of the last row
  ASSERT_EQ(t()->vrow, last);
  frame_.all = 0;
  for (unsigned char c : std::string("A\nB\n")) ttyout(t(), c);
  EXPECT_EQ(t()->runlf, 2);
  ttflush(t());
  EXPECT_EQ(frame_.all, 1);  // one copy of the pixels, by two rows
  EXPECT_EQ(t()->vrow, last);
  auto painted = pixels();
  repaint();
  EXPECT_EQ(differing(painted, pixels()), 0) << firstDifference(painted, pixels());
  // A two rows above the last row at column 0, B one row above at column 1.
  EXPECT_EQ(t()->rowptr[last - 2][0] & 0xFF, 'A');
  EXPECT_EQ(t()->rowptr[last - 1][1] & 0xFF, 'B');
}

TEST_F(VidOutput, TabInsideACollectedRunStopsAtTheLastColumnOtherwiseNot) {
  setSize(6, 132);
  t()->vrow = t()->rows - 1;
  t()->vcol = 129;
  VidOutChar(t(), 'x' + 512);  // the run is not empty now
  ASSERT_EQ(t()->vcol, 130);
  VidOutChar(t(), 9);
  EXPECT_EQ(t()->vcol, 131);
  ttflush(t());
  VidPos(t(), 0, 130);
  VidOutChar(t(), 9);
  EXPECT_EQ(t()->vcol, 136);
}

TEST_F(VidOutput, LastColumnLeavesAWrapPendingForTheNextCharacter) {
  VidPos(t(), 2, t()->bufcols - 1);
  VidOutChar(t(), 'a' + 512);
  EXPECT_EQ(t()->vcol, t()->bufcols - 1);
  EXPECT_EQ(t()->vwrap, 1);
  VidOutChar(t(), 'b' + 512);
  EXPECT_EQ(t()->vrow, 3);
  EXPECT_EQ(t()->vcol, 1);
  EXPECT_EQ(t()->vwrap, 0);
}

TEST_F(VidOutput, ACodeNoFontMapsIsDrawnAsAQuestionMark) {
  VidPos(t(), 1, 0);
  VidOutChar(t(), '?' + 512);
  VidOutChar(t(), 801);  // a position of the base set without a character: in no font table
  ttflush(t());
  EXPECT_EQ(differing(cellPixels(1, 0), cellPixels(1, 1)), 0);
  auto blank = cellPixels(1, 5);
  EXPECT_GT(differing(cellPixels(1, 1), blank), 10);
}

TEST_F(VidOutput, BoxDrawingWithVectorsDrawsLinesWithoutAFont) {
  VidPos(t(), 1, 0);
  t()->curslot = -1;
  HGDIOBJ before = PGL_GetDC(static_cast<HWND>(t()->hwnd))->font;
  VidOutChar(t(), 512 + 0xC4);  // the PC set's horizontal line
  EXPECT_EQ(t()->curslot, kVidVectorSlot);
  ttflush(t());
  EXPECT_EQ(PGL_GetDC(static_cast<HWND>(t()->hwnd))->font, before);
  // A line across the whole cell at half height, two pixels thick, nothing else.
  uint32_t fg, bg;
  vidAttrColours(t(), t()->attr, &fg, &bg);
  uint32_t ink = raster::pixelOf(fg | 0xFF000000u);
  int cw = t()->cellw, ch = t()->cellh, inked = 0;
  for (int y = ch; y < 2 * ch; ++y)
    for (int x = 0; x < cw; ++x) inked += ctx_->screen->pixel(x, y) == ink;
  EXPECT_EQ(inked, 2 * cw);
  EXPECT_EQ(ctx_->screen->pixel(0, ch + ch / 2), ink);
  EXPECT_EQ(ctx_->screen->pixel(cw - 1, ch + ch / 2), ink);
}

TEST_F(VidOutput, UnderlineCaretSitsTwoPixelsAboveTheCellBottom) {
  vidcurtype(t(), 3);
  VidPos(t(), 2, 4);
  vidsync(t());
  EXPECT_EQ(ctx_->caretheight, 2);
  EXPECT_EQ(ctx_->caretwidth, t()->cellw);
  EXPECT_EQ(ctx_->carety, 3 * t()->cellh - 2);
  EXPECT_EQ(ctx_->caretx, 4 * t()->cellw);
  EXPECT_EQ(ctx_->caretvisible, 1);
  vidcurtype(t(), 1);
  vidsync(t());
  EXPECT_EQ(ctx_->caretheight, t()->cellh);
  EXPECT_EQ(ctx_->carety, 2 * t()->cellh);
  vidcurtype(t(), 0);
  EXPECT_EQ(ctx_->caretvisible, 0);
  EXPECT_EQ(t()->savecurtype, 1);
  vidcurtype(t(), 5);
  vidsync(t());
  EXPECT_EQ(ctx_->caretvisible, 1);
  EXPECT_EQ(ctx_->caretheight, t()->cellh);
}

// The caret covers a whole cell of the row it is on: twice as wide on a double-width row,
// back to one cell on a normal row.
TEST_F(VidOutput, CaretTakesTheCellWidthOfItsRow) {
  make(1, 6, 20, 10, 20);
  feed("\x1b[H\x1b#6wide");
  EXPECT_EQ(ctx_->caretwidth, 2 * t()->basecellw);
  EXPECT_EQ(ctx_->caretx, 4 * 2 * t()->basecellw);
  feed("\r\nnormal");
  EXPECT_EQ(ctx_->caretwidth, t()->basecellw);
  EXPECT_EQ(ctx_->caretx, 6 * t()->basecellw);
}

TEST_F(VidOutput, TheSameAttributeTwiceFlushesOnce) {
  VidPos(t(), 0, 0);
  VidOutChar(t(), 'a' + 512);
  VidSetAttr(t(), 0x7F000000u);
  EXPECT_EQ(t()->runp, t()->run);
  VidOutChar(t(), 'b' + 512);
  VidSetAttr(t(), 0x7F000000u);
  EXPECT_NE(t()->runp, t()->run);
}

TEST_F(VidOutput, OverstrikeStaysInsideEachCell) {
  t()->cat[1].flags = kPhysOverstrike;  // the bold class drawn twice, one pixel apart
  put(0, "MMM", 0xFF100000u);
  repaint();
  auto middle = cellPixels(0, 1);
  // The middle cell alone, drawn again: the same pixels, nothing of its neighbour's.
  VidPos(t(), 0, 1);
  EmSetColorAndAttr(t(), 0xFF100000u);
  EmOutChar(t(), t()->rowptr[0][1]);
  ttflush(t());
  EXPECT_EQ(differing(cellPixels(0, 1), middle), 0);
}

TEST_F(VidOutput, DrawingOffDropsOutputAndLeavesTheWindowAlone) {
  auto before = pixels();
  frame_.rects = frame_.all = 0;
  t()->vidon = 0;
  feed("hello\r\nworld\r\n");
  EXPECT_EQ(differing(before, pixels()), 0);
  EXPECT_EQ(frame_.rects + frame_.all, 0);
  EXPECT_EQ(t()->rowptr[t()->rows - 2][0] & 0xFF, 'w');
}

// A slot loaded with an italic style (1 italic, 3 bold italic) draws its characters
// slanted: the top of a vertical stroke lies right of its bottom; plain and bold upright.
TEST_F(VidOutput, ItalicSlotsDrawSlantedCharacters) {
  make(21, 6, 20, 20, 40);
  // Column of the ink's middle in a pixel row of cell (0, 0), -1 when there is none.
  auto inkMiddle = [&](int y) {
    uint32_t background = ctx_->screen->pixel(t()->basecellw - 1, 0);
    double sum = 0;
    int n = 0;
    for (int x = 0; x < t()->basecellw; ++x)
      if (ctx_->screen->pixel(x, y) != background) sum += x, ++n;
    return n ? sum / n : -1.0;
  };
  std::string f = codepage();
  for (int style = 0; style <= 3; ++style) {
    SCOPED_TRACE("style " + std::to_string(style));
    VidLoadFont(t(), "termcs1", f.c_str(), "STD TERM TCS1.cpo", 0, style, 0);
    resize();  // fits the newly loaded slot to the window
    put(0, "|");
    repaint();
    int top = t()->cellh / 6, bottom = t()->cellh * 3 / 4;
    ASSERT_GE(inkMiddle(top), 0);
    ASSERT_GE(inkMiddle(bottom), 0);
    double lean = inkMiddle(top) - inkMiddle(bottom);
    if (style == 1 || style == 3)
      EXPECT_GT(lean, 2.0);
    else
      EXPECT_NEAR(lean, 0.0, 0.5);
  }
}

// Host output drawn as it comes (the receive loop's pieces, drawing on) leaves the very
// pixels a full repaint of the same cells draws: runs cut by renditions, the right margin,
// line sizes, cursor moves, line graphics, collected line feeds, tabs, margins, insert
// mode and characters of the other fonts.
TEST_F(VidOutput, OutputDrawnAsItComesIsTheRepaint) {
  struct Case {
    const char* name;
    std::string bytes;
    bool utf8 = false;
    int id = kIdVT220;
  };
  const std::string han = "\xe4\xb8\xad";  // U+4E2D, two columns
  const Case cases[] = {
      {"dense renditions", denseRenditions(600)},
      {"wide characters written, wrapped, overwritten, erased, inserted and deleted",
       "\x1b[H" + han + "a\x1b[7m" + han + han + "\x1b[0m\x1b[4m" + han + "\x1b[0m\x1b[1;38H" + han + han +
           "\x1b[3;1H" + han + han + han + "\x1b[3;2Hx\x1b[3;5H\x1b[X\x1b[4;1H" + han + han + han +
           "\x1b[4;4H\x1b[P\x1b[4;1H\x1b[@\x1b[5;1H" + han + han + "\x1b[5;3H\x1b[K\x1b[6;1Hab\x1b[6;1H\x1b[4h" + han +
           "\x1b[4l",
       true},
      {"runs across renditions and the margin",
       "\x1b[Hplain \x1b[1mbold\x1b[0m \x1b[4munder\x1b[7mrev+under\x1b[0m \x1b[5mblink\x1b[0m to the "
       "right margin and past it \x1b[31;42mcoloured across the wrap\x1b[0m done"},
      {"line sizes", "\x1b[H\x1b#6wide \x1b[7mrev\x1b[0m and on past the half\r\n\x1b#3tall\x1b[4mu\r\n"
                     "\x1b#4tall\x1b[4mu\x1b[0m\r\n\x1b#5normal"},
      {"cursor motion", "\x1b[3;5Ha\x1b[1;1Hb\x1b[8;40Hc\x1b[2;39Hde\x1b[5;10H\x1b[1;33mf\x1b[5;11Hg\x1b[0m"},
      {"line graphics", "\x1b[H\x1b(0lqqwqqk\r\nx  x  x\r\ntqqnqqu\r\nmqqvqqj\x1b(B text after"},
      {"collected line feeds and tabs",
       "\x1b[8;1H" + std::string("one\ttwo\tthree\r\n") + "four\tfive\r\n\r\nsix\r\n" + "seven\teight\r\n" +
           "nine\tten\televen\ttwelve\tthirteen\r\n" + "last\rLAST\tend"},
      {"left and right margins", "\x1b[?69h\x1b[5;20s\x1b[2;5Hinside the margins and on to the next row "
                                 "\x1b[1mbold\x1b[0m\x1b[?69l"},
      {"left and right margins of a VT420: inside them, right of them on to the edge, insert mode",
       "\x1b[?69h\x1b[5;20s\x1b[1;25Hright of the margins and on\x1b[3;10Hinside the margins and on\r\x1b[1mx\x1b[0m"
       "\x1b[6;38H\x1b[7mabc\x1b[0m\x1b[4h\x1b[7;30Hins\x1b[7;3Hxy\x1b[4l\x1b[8;39Hwrap\n\x1b[8;10H\nz"
       "\x1b[?7l\x1b[8;36Hno wrap",
       false, kIdVT420},
      {"insert mode", "\x1b[2;1Habcdefghij\x1b[2;3H\x1b[4hXY\x1b[1mZ\x1b[4l\x1b[0m"},
      {"insert mode at the right margin", "\x1b[3;1Hnext\x1b[2;33Habcdefgh\x1b[4h\x1b[2;36HXY\x1b[7mZWV\x1b[8;38Hxyz12"
                                           "\x1b[?7l\x1b[4;36Hpqrstu\x1b[4l\x1b[0m"},
      {"renditions and positions of few and long numbers",
       "\x1b[2;3Ha\x1b[0031;0041mb\x1b[00032mc\x1b[;7md\x1b[1;;44me\x1b[mf\x1b[0003;0010Hg\x1b[00004;00011Hh"
       "\x1b[38;5;196mi\x1b[0;1;4;5;36mj\x1b[7;mk\x1b[8;40Hl\x1b[8;39H\x1b[33mmn\x1b[0mo"},
      {"other fonts", "\x1b[Hcaf\xe9 \xc5lesund \xab\xb1\xbb na\xefve \x1b[1m\xe0\xe8\xec\x1b[0m end"},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1024}, size_t{5}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      make(c.id, 8, 40);
      t()->mbmode = c.utf8;
      for (size_t at = 0; at < c.bytes.size(); at += piece) {
        const size_t n = std::min(piece, c.bytes.size() - at);
        ttyoutbuf(t(), reinterpret_cast<const uint8_t*>(c.bytes.data() + at), static_cast<int>(n));
      }
      vidsync(t());
      auto drawn = textPixels();
      repaint();
      EXPECT_EQ(differing(drawn, textPixels()), 0) << firstDifference(drawn, textPixels(), true) << "\n"
                                                   << differingCells(drawn, textPixels());
    }
  }
}

// Pictures: exact pixels (a channel may differ by 2), so a wrong glyph, colour or place
// fails. BV_WRITE_REFERENCES=DIR writes them anew.
TEST_F(VidOutput, PictureOfAttributes) {
  put(0, "plain Bold", 0xFF000000u);
  put(0, "Bold", 0xFF100000u, 6);
  put(1, "under", 0xFF200000u);
  put(1, "rev", 0xFF800000u, 6);
  put(1, "rev+u", 0xFFA00000u, 10);
  put(2, "blink", 0xFF400000u);
  put(3, "\xda\xc4\xc4\xbf \xb3\xc5\xb3", 0xFF000000u);
  put(4, "\xc0\xc4\xc4\xd9 \xc3\xc1\xb4", 0xFF000000u);
  repaint();
  EXPECT_EQ(differencesFrom("attributes"), 0);
  // Blink phases: odd blanks the blinking cells, even shows them.
  TimerCB(t());
  vidsync(t());
  EXPECT_EQ(differencesFrom("attributes_blink1"), 0);
  TimerCB(t());
  vidsync(t());
  EXPECT_EQ(differencesFrom("attributes"), 0);
}

TEST_F(VidOutput, PictureOfColours) {
  t()->features |= kFeatColor;
  // Foreground nibble then background nibble: 0x4C = red (12) on dark red (4).
  put(0, "red", 0x1C000000u);
  put(0, "green", 0x0A000000u, 4);
  put(1, "yellow on blue", 0x9E000000u);
  put(2, "white on grey", 0x8F000000u);
  put(3, "black on white", 0xF0000000u);
  repaint();
  EXPECT_EQ(differencesFrom("colours"), 0);
}

// A rendition before every character, drawn as the host output comes.
TEST_F(VidOutput, PictureOfDenseRenditions) {
  make(kIdVT220, 8, 40);
  const std::string bytes = denseRenditions(300);
  ttyoutbuf(t(), reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  vidsync(t());
  EXPECT_EQ(differencesFrom("dense_renditions"), 0);
}

// A wide character's placeholder stands over both its cells, in its attribute; a half
// overwritten takes the other with it.
TEST_F(VidOutput, PictureOfWideCharacters) {
  make(kIdVT220, 3, 12);
  t()->mbmode = 1;
  const std::string han = "\xe4\xb8\xad";
  const std::string leaf = "\xf0\x9f\x99\x90";  // U+1F650, outside the code space, one column
  feed("\x1b[Ha" + han + "b\x1b[7m" + han + "\x1b[0;4m" + han + "\x1b[0m\r\n" + han + han + "\x1b[2;2Hx\r\n" + leaf + "e");
  EXPECT_EQ(differencesFrom("wide"), 0);
  // Not a narrow placeholder with a blank beside it: the glyph reaches into the second cell.
  auto narrow = cellPixels(0, 1, 2);
  std::vector<uint32_t> blankCell = cellPixels(0, 11);
  bool inkInSecond = false;
  for (int y = 0; y < t()->cellh; ++y)
    for (int x = t()->basecellw; x < 2 * t()->basecellw; ++x)
      inkInSecond |= narrow[static_cast<size_t>(y * 2 * t()->basecellw + x)] != blankCell[0];
  EXPECT_TRUE(inkInSecond);
}

TEST_F(VidOutput, PictureOfLineSizesAndTheStatusLine) {
  vidstatline(t(), 0, 0);
  resize();  // the window grows by the status line
  put(0, "normal");
  put(1, "wide");
  t()->lineattr[1] = kLineDoubleWidth;
  put(2, "tall");
  put(3, "tall");
  t()->lineattr[2] = kLineDoubleTop;
  t()->lineattr[3] = kLineDoubleBottom;
  put(4, "\xda\xc4\xbf");
  t()->lineattr[4] = kLineDoubleWidth;
  repaint();
  vidstatline(t(), 1, 2);
  feed("status");
  vidstatline(t(), 2, 0);
  vidcurtype(t(), 2);
  feed("");
  EXPECT_EQ(t()->statline, 1);
  EXPECT_EQ(t()->rowptr[t()->rows][2] & 0xFF, 's');
  EXPECT_EQ(differencesFrom("linesizes"), 0);
}

// A record's start reads the code page's Unicode table once for its three font slots.
// Each slot then maps its font bytes to the characters a slot that reads the table
// itself maps them to, and the record is left without tables of its own (the runtime
// loads those from the session's code page, and none may point at the shared copy).
TEST_F(VidOutput, StartedSlotsMapAsSlotsThatReadTheTableThemselves) {
  make();
  const std::string file = codepage();
  auto fresh = [&] {
    auto r = std::make_unique<te>();
    te_set_app_hooks(r.get(), &hooks_);
    TEInit(r.get(), wingethwnd(ctx_));
    VidInit(r.get(), wingethwnd(ctx_));
    r->emulation_id = kIdTTY;
    EXPECT_EQ(TeNew(r.get()), 1);
    return r;
  };
  auto started = fresh();
  TeStartVideo(started.get(), file.c_str());
  EXPECT_EQ(started->tcsuni, nullptr);
  EXPECT_EQ(started->unitcs, nullptr);
  auto oneByOne = fresh();
  static const char* const kFaces[3] = {"termcs1", "termcs2", "termcs3"};
  static const char* const kTables[3] = {"STD TERM TCS1.cpo", "STD TERM TCS2.cpo", "STD TERM TCS3.cpo"};
  for (int i = 0; i < 3; ++i) VidLoadFont(oneByOne.get(), kFaces[i], file.c_str(), kTables[i], -1, 0, 0);
  int mapped = 0;
  for (int slot = 0; slot < 3; ++slot) {
    ASSERT_NE(started->fonts[slot].table, nullptr) << slot;
    for (int b = 0; b < 256; ++b) {
      const uint16_t glyph = vidGlyphOf(started.get(), slot, static_cast<uint8_t>(b));
      EXPECT_EQ(glyph, vidGlyphOf(oneByOne.get(), slot, static_cast<uint8_t>(b))) << "slot " << slot << " byte " << b;
      mapped += glyph != b;
    }
  }
  EXPECT_GT(mapped, 100) << "the slots' bytes map to characters of their own";
  vidRelease(started.get());
  vidRelease(oneByOne.get());
}

}  // namespace
}  // namespace bv::test
