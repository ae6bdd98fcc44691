// Rendition and colours, modes, reports, user-defined keys, saved cursor and line sizes.
#include <string>
#include <vector>

#include "lib/te/ansi/ansi_fixture.h"

namespace bv::test {
namespace {

class AnsiModes : public AnsiFixture {
 protected:
  uint32_t classOf(uint32_t attr) { return attr & kCellClassMask; }
  int fgOf(int cls) { return static_cast<int>((t()->cat[cls].colour >> 24) & 0xF); }
  int bgOf(int cls) { return static_cast<int>((t()->cat[cls].colour >> 28) & 0xF); }
};

TEST_F(AnsiModes, DecRenditionReadsWholeNumbers) {
  make(kIdVT220);
  feed("\x1b[1;31m");
  EXPECT_EQ(classOf(t()->attr), kCellBold);
  EXPECT_EQ(fgOf(0) & 7, 4);  // red is index 4 (the configured bright bit stays)
  EXPECT_EQ(fgOf(1), 4 | 8);   // bright in the bold class
  feed("\x1b[0m\x1b[38;5;1m");  // a colour request, not blink and bold
  EXPECT_EQ(classOf(t()->attr), 0u);
  feed("\x1b[0m\x1b[90m");
  EXPECT_EQ(classOf(t()->attr), 0u);
  feed("\x1b[10m");  // not a rendition of ours: nothing changes
  EXPECT_EQ(classOf(t()->attr), 0u);
  feed("\x1b[4;7m\x1b[24m");
  EXPECT_EQ(classOf(t()->attr), kCellReverse);
  feed("\x1b[m");
  EXPECT_EQ(classOf(t()->attr), 0u);
  feed("\x1b[44m");
  EXPECT_EQ(bgOf(0), 1);  // blue is index 1
  EXPECT_EQ(classOf(t()->attr), 0u);
  feed("Z");
  EXPECT_EQ(cell(23, 0) >> 28, 1u);
}

// A foreground colour makes every bold class bright; a background colour gives the
// bright foreground only to the bold classes without reverse.
TEST_F(AnsiModes, IsoColoursBrightenTheBoldClasses) {
  make(kIdVT220);
  feed("\x1b[32m");  // the others keep the bright bit class 0 has
  for (int cls = 0; cls < 16; ++cls) EXPECT_EQ(fgOf(cls), (cls & 1) ? (fgOf(0) | 8) : fgOf(0)) << cls;
  make(kIdVT220);
  // From a foreground without the bright bit (a background keeps the foreground as it
  // is): black, whose bright bit only the map adds.
  for (int cls = 0; cls < 16; ++cls) EmMapColor(t(), static_cast<uint32_t>(cls) << 20, 0x07, 1);
  feed("\x1b[30m\x1b[44m");
  for (int cls = 0; cls < 16; ++cls) {
    EXPECT_EQ(bgOf(cls) & 7, 1) << cls;
    EXPECT_EQ(fgOf(cls) & 8, ((cls & 1) && !(cls & 8)) ? 8 : 0) << cls;
  }
}

// A parameter is one number in every variant: a VT100 ignores what it does not know and
// never reads the "4" of 42 as underline.
TEST_F(AnsiModes, RenditionParametersAreWholeNumbersInEveryVariant) {
  struct Case {
    const char* sgr;
    uint32_t cls;  // attribute class after it, from a reset
    int bg;        // background index of class 0, -1 for unchanged
  };
  const Case cases[] = {
      {"\x1b[42m", 0, 2},                    // green background, no underline
      {"\x1b[4;42m", kCellUnderline, 2},     // underline and green
      {"\x1b[24;42;7m", kCellReverse, 2},    // 24 removes nothing set, 7 reverses
      {"\x1b[14m", 0, -1},                   // neither bold nor underline
      {"\x1b[21;52m", 0, -1},                // unknown numbers do nothing
      {"\x1b[1;4;5;7;22;25m", kCellUnderline | kCellReverse, -1},
      {"\x1b[;1m", kCellBold, -1},           // an empty first parameter is 0
  };
  for (int id : {kIdVT100, kIdVT220, kIdANSI, kIdVT420}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "emulation " << id << " " << (c.sgr + 1));
      make(id);
      int bg = bgOf(0);
      feed(c.sgr);
      EXPECT_EQ(classOf(t()->attr), c.cls);
      EXPECT_EQ(bgOf(0), c.bg < 0 ? bg : c.bg);
    }
  }
}

// A colour request (38 and 48 with ;5;N or ;2;R;G;B, or joined by colons) is one request:
// its numbers never act as renditions of their own, in every variant. Palette entries 0
// to 7 are the ISO colours (as 30 to 37 and 40 to 47), 8 to 15 their bright forms, and the
// cube, the grey ramp and RGB colours the nearest entry of the session's map. A request
// cut short or out of range changes no colour and takes its numbers all the same.
TEST_F(AnsiModes, ColourRequestsAreOneRequestEach) {
  constexpr int kSame = -1;
  struct Case {
    const char* sgr;
    uint32_t cls;  // attribute class after it
    int fg, bg;    // colour indexes of class 0, kSame for unchanged
    bool iso;      // fg and bg are ISO colours, which keep the brightness the map had
  };
  const Case cases[] = {
      {"\x1b[38;5;4m", 0, 1, kSame, true},  // not underline
      {"\x1b[38;5;7m", 0, 7, kSame, true},  // not blink and reverse
      {"\x1b[1m\x1b[38;2;255;0;0m", kCellBold, 12, kSame, false},  // not a reset
      {"\x1b[48;5;21m", 0, kSame, 9, false},  // the cube's pure blue
      {"\x1b[38;5;9m", 0, 12, kSame, false},
      {"\x1b[38;5;16m", 0, 0, kSame, false},
      {"\x1b[38;5;231m", 0, 15, kSame, false},
      {"\x1b[38;5;244m", 0, 8, kSame, false},  // greys
      {"\x1b[38;5;250m", 0, 7, kSame, false},
      {"\x1b[38:5:196m", 0, 12, kSame, false},
      {"\x1b[38:2::0:128:0m", 0, 2, kSame, false},
      {"\x1b[38:2:0:128:0m", 0, 2, kSame, false},
      {"\x1b[4;38;5;1;5m", kCellUnderline | kCellBlink, 4, kSame, true},
      {"\x1b[38;5;4;48;5;1;1;4m", kCellBold | kCellUnderline, 1, 4, true},
      {"\x1b[48:5:3;4m", kCellUnderline, kSame, 6, true},
      {"\x1b[38:5:1;4m", kCellUnderline, 4, kSame, true},  // the colons end the request
      {"\x1b[38;2;255;255;255;5m", kCellBlink, 15, kSame, false},
      // Cut short, out of range, or a colour no cell shows.
      {"\x1b[1;38;5m", kCellBold, kSame, kSame, false},
      {"\x1b[1;38m", kCellBold, kSame, kSame, false},
      {"\x1b[1;38;7m", kCellBold, kSame, kSame, false},  // 7 is its selector
      {"\x1b[1;38;2;1;2m", kCellBold, kSame, kSame, false},
      {"\x1b[1;38;5;256m", kCellBold, kSame, kSame, false},
      {"\x1b[1;38;5;99999m", kCellBold, kSame, kSame, false},
      {"\x1b[1;38;2;300;0;0m", kCellBold, kSame, kSame, false},
      {"\x1b[1;38:5m", kCellBold, kSame, kSame, false},
      {"\x1b[1;58;5;4m", kCellBold, kSame, kSame, false},
      {"\x1b[1;4:3m", kCellBold, kSame, kSame, false},  // sub-parameters of another number
  };
  for (int id : {kIdVT100, kIdVT220, kIdVT320, kIdVT420, kIdANSI, kIdLINUX, kIdSCOANSI, kIdAT386}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "emulation " << id << " " << c.sgr + 1);
      make(id);
      const int fg0 = fgOf(0), bg0 = bgOf(0);
      auto expected = [&](int want, int before) {
        if (want == kSame) return before;
        return c.iso ? (want | (before & 8)) : want;
      };
      const int fg = expected(c.fg, fg0), bg = expected(c.bg, bg0);
      feed(c.sgr);
      EXPECT_EQ(classOf(t()->attr), c.cls);
      EXPECT_EQ(fgOf(0), fg);
      EXPECT_EQ(bgOf(0), bg);
      // What a character written now shows.
      feed("\x1b[2;2HZ");
      EXPECT_EQ((cell(1, 1) >> 24) & 0xF, static_cast<uint32_t>((c.cls & kCellBold) ? (fg | 8) : fg));
      EXPECT_EQ(cell(1, 1) >> 28, static_cast<uint32_t>(bg));
    }
  }
}

// A reset within a rendition returns to the default colours, of which the colours after
// it in the same rendition change only their half: a foreground keeps the default
// background, a background the default foreground; read whole or byte by byte.
TEST_F(AnsiModes, ColoursAfterAResetChangeTheDefaultsHalf) {
  struct Case {
    const char* sgr;
    int fg, bg;  // -1: the default's, else the colour index (an ISO colour keeps the default's bright bit)
    bool iso;
  };
  const Case cases[] = {
      {"\x1b[0;41m", -1, 4, true},        {"\x1b[0;32m", 2, -1, true},
      {"\x1b[0;48;5;21m", -1, 9, false},  {"\x1b[0;38;5;9m", 12, -1, false},
      {"\x1b[31;0;44m", -1, 1, true},     {"\x1b[35;0;1;4;45m", -1, 5, true},
      {"\x1b[0;1;3;4;22;24;7;27;42m", -1, 2, true},
  };
  for (int id : {kIdVT100, kIdVT220, kIdVT420, kIdANSI, kIdLINUX}) {
    for (const Case& c : cases) {
      for (bool whole : {false, true}) {
        SCOPED_TRACE(testing::Message() << "emulation " << id << " " << c.sgr + 1 << (whole ? ", whole" : ""));
        make(id);
        const int fg0 = fgOf(0), bg0 = bgOf(0);
        const int fg = c.fg < 0 ? fg0 : (c.iso ? c.fg | (fg0 & 8) : c.fg);
        const int bg = c.bg < 0 ? bg0 : (c.iso ? c.bg | (bg0 & 8) : c.bg);
        const std::string stream = std::string("\x1b[33;46m") + c.sgr + std::string(40, '.');
        if (whole) {
          ttyoutbuf(t(), reinterpret_cast<const uint8_t*>(stream.data()), static_cast<int>(stream.size()));
        } else {
          feed(stream);
        }
        EXPECT_EQ(fgOf(0), fg);
        EXPECT_EQ(bgOf(0), bg);
      }
    }
  }
}

// The cube, the grey ramp and RGB colours take the nearest entry of the map the session
// has now.
TEST_F(AnsiModes, ColourRequestsFollowTheSessionsMap) {
  make(kIdVT220);
  feed("\x1b[38;5;196m");
  EXPECT_EQ(fgOf(0), 12);
  t()->rgbmap[12] = 0xFFFF8000;  // 0x00BBGGRR: an azure where bright red was
  t()->rgbmap[5] = 0xFF0000F0;   // a red
  feed("\x1b[38;5;196m");
  EXPECT_EQ(fgOf(0), 5);
  feed("\x1b[38;2;0;120;250m");
  EXPECT_EQ(fgOf(0), 12);
}

// A background colour keeps the foreground as it is, its brightness too: with bright
// yellow text on blue, a yellow background leaves the text bright yellow.
TEST_F(AnsiModes, BackgroundKeepsTheForeground) {
  for (int id : {kIdVT100, kIdVT220, kIdANSI, kIdLINUX, kIdSCOANSI, kIdAT386}) {
    std::vector<std::string> requests = {"\x1b[43m", "\x1b[48;5;3m", "\x1b[48:5:3m", "\x1b[1;43;22m"};
    if (id != kIdSCOANSI && id != kIdAT386) requests.push_back("\x1b[>3m");  // the default background
    for (const std::string& request : requests) {
      SCOPED_TRACE(testing::Message() << "emulation " << id << " " << request.c_str() + 1);
      make(id);
      for (int cls = 0; cls < 16; ++cls) EmMapColor(t(), static_cast<uint32_t>(cls) << 20, 0x1E, 1);
      feed("\x1b[0m" + request + "\x1b[2;2HA");
      EXPECT_EQ(fgOf(0), 0xE);
      EXPECT_EQ(bgOf(0), 6);
      EXPECT_EQ((cell(1, 1) >> 24) & 0xF, 0xEu);
      EXPECT_EQ(cell(1, 1) >> 28, 6u);
    }
  }
}

TEST_F(AnsiModes, ScoRenditionIsNumeric) {
  make(kIdSCOANSI);
  feed("\x1b[1;0m");
  EXPECT_EQ(classOf(t()->attr), kCellBold);
  feed("\x1b[2;4;1m");
  for (int cls = 0; cls < 16; ++cls) {
    EXPECT_EQ(bgOf(cls), 1) << cls;
    EXPECT_EQ(fgOf(cls), (cls & 1) ? 12 : 4) << cls;
  }
  feed("\x1b[8m");
  EXPECT_TRUE(t()->attr & kCellInvisible);
  feed("\x1b[11m");
  EXPECT_EQ(t()->gl, 4);
  feed("\x01");  // printed in the display-controls font
  feed("\x1b[10m");
  EXPECT_EQ(t()->gl, 0);
}

TEST_F(AnsiModes, AnsiAndDecModes) {
  feed("\x1b[4h");
  EXPECT_EQ(t()->insert, 1);
  feed("\x1b[4;20h");
  EXPECT_EQ(t()->lnm, 1);
  feed("\x1b[4;0;20l");  // 0 ends the list
  EXPECT_EQ(t()->insert, 0);
  EXPECT_EQ(t()->lnm, 1);
  feed("\x1b[?1;66h");
  EXPECT_EQ(t()->cursorapp, 1);
  EXPECT_EQ(t()->keypadapp, 1);
  feed("\x1b[?7l");
  EXPECT_EQ(t()->autowrap, 0);
  feed("\x1b[?25l");
  EXPECT_EQ(t()->cursorvis, 0);
  feed("\x1b[?25$p");
  EXPECT_EQ(takeReplies(), "\x1b[?25;2$y");
  feed("\x1b[?1$p\x1b[?8$p\x1b[?99$p\x1b[4$p\x1b[3$p");
  EXPECT_EQ(takeReplies(), "\x1b[?1;1$y\x1b[?8;0$y\x1b[4;2$y\x1b[3;0$y");
  feed("\x1b[?3h");
  EXPECT_EQ(t()->cols, 132);
  feed("\x1b[?3l");
  EXPECT_EQ(t()->cols, 80);
}

// The mode reports give the state in force, as the terminals and the reference engines
// do: ?2 (DECANM) is set in ANSI mode, the only mode in which a request can arrive;
// ?5 (DECSCNM) follows reverse video, as libvterm answers; ?6 (DECOM) follows origin mode,
// also with a top margin on the first row, as libvterm and xterm.js answer.
TEST_F(AnsiModes, ModeReportsGiveTheStateInForce) {
  for (int id : {kIdVT100, kIdVT420}) {
    make(id);
    const struct {
      const char* stream;
      const char* reply;
    } cases[] = {
        {"[?2$p", "[?2;1$y"},
        {"[?5$p", "[?5;2$y"},
        {"[?5h[?5$p", "[?5;1$y"},
        {"[?5l[?5$p", "[?5;2$y"},
        {"[?6$p", "[?6;2$y"},
        {"[?6h[?6$p", "[?6;1$y"},
        {"[5;10r[?6h[?6$p", "[?6;1$y"},
        {"[r[?6l[?6$p", "[?6;2$y"},
    };
    for (const auto& c : cases) {
      feed(c.stream);
      EXPECT_EQ(takeReplies(), c.reply) << id << " " << c.stream + 1;
    }
  }
}

TEST_F(AnsiModes, InsertModeAndNewLineMode) {
  feed("\x1b[1;1Habc\x1b[1;1H\x1b[4hXY\x1b[4l");
  EXPECT_EQ(row(0), "XYabc");
  feed("\x1b[20h\x1b[1;5Hq\n");
  at(1, 0);
}

// In insert mode a character written at the last usable column waits there to wrap, as
// one written over another does, and the next one goes on to the next row: nothing is
// pushed off the row and lost. Without automatic wrap each one takes the last column.
// (The screens of both reference engines for the VT220's streams; left and right
// margins, which neither reference has, as the same rule at the right margin.)
TEST_F(AnsiModes, InsertModeWrapsAtTheRightMarginAsWritingOverDoes) {
  struct Case {
    const char* name;
    int id;
    std::string stream;
    std::string row0, row1;
    int row, col;
  };
  const std::string at75(74, ' ');
  const Case cases[] = {
      {"a wrap waits", kIdVT220, "\x1b[4h\x1b[1;75Habcdefgh", at75 + "abcdef", "gh", 1, 2},
      {"a wrap at once", kIdANSI, "\x1b[4h\x1b[1;75Habcdefgh", at75 + "abcdef", "gh", 1, 2},
      {"the row's own characters go off it", kIdVT220, "\x1b[1;75H123456\x1b[2;1Hnext\x1b[4h\x1b[1;75Habcdefgh",
       at75 + "abcdef", "ghnext", 1, 2},
      {"without wrap", kIdVT220, "\x1b[?7l\x1b[4h\x1b[1;75Habcdefgh", at75 + "abcdeh", "", 0, 79},
      {"the right margin", kIdVT420, "\x1b[1;61HXYZ\x1b[?69h\x1b[1;60s\x1b[4h\x1b[1;55Habcdefgh",
       std::string(54, ' ') + "abcdefXYZ", "gh", 1, 2},
      {"the right margin without wrap", kIdVT420,
       "\x1b[1;61HXYZ\x1b[?69h\x1b[1;60s\x1b[?7l\x1b[4h\x1b[1;55Habcdefgh", std::string(54, ' ') + "abcdehXYZ", "", 0,
       59},
      // A left margin in column 10 (as real xterm shows it): the wrap goes on there, and
      // pushes what stands from there to the right margin; outside the margins nothing
      // makes room, the characters are written over.
      {"the wrap goes on at the left margin", kIdVT420,
       "\x1b[?69h\x1b[10;40s\x1b[2;1H123456789ABC\x1b[1;41HQRS\x1b[4h\x1b[1;38Habcd",
       std::string(37, ' ') + "abcQRS", "123456789dABC", 1, 10},
      {"right of the right margin", kIdVT420, "\x1b[?69h\x1b[10;40s\x1b[4h\x1b[1;50Habc", std::string(49, ' ') + "abc",
       "", 0, 52},
      {"right of the right margin at the last column", kIdVT420, "\x1b[?69h\x1b[10;40s\x1b[4h\x1b[1;80Habc",
       std::string(79, ' ') + "a", std::string(9, ' ') + "bc", 1, 11},
      {"outside the margins over what is there", kIdVT420,
       "\x1b[?69h\x1b[10;40s\x1b[1;1H123456789ABC\x1b[1;50HXYZ\x1b[4h\x1b[1;3Hxy\x1b[1;50Habc",
       "12xy56789ABC" + std::string(37, ' ') + "abc", "", 0, 52},
  };
  for (const Case& c : cases) {
    for (bool whole : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (whole ? ", one read" : ", byte by byte"));
      make(c.id);
      whole ? feedRead("\x1b[H" + c.stream) : feed("\x1b[H" + c.stream);
      EXPECT_EQ(row(0), c.row0);
      EXPECT_EQ(row(1), c.row1);
      at(c.row, c.col);
    }
  }
  // On the last row the wrap scrolls the screen, as for any character; below a scrolling
  // region it scrolls nothing and goes on in the same row.
  make(kIdVT220);
  feed("\x1b[4h\x1b[24;78Hxyz123");
  EXPECT_EQ(row(22), std::string(77, ' ') + "xyz");
  EXPECT_EQ(row(23), "123");
  make(kIdVT220);
  feed("\x1b[Htop\x1b[5;10r\x1b[4h\x1b[24;78Hxyz123");
  EXPECT_EQ(row(0), "top");
  EXPECT_EQ(row(23), "123");
}

TEST_F(AnsiModes, DeviceAttributesByVariant) {
  struct Case {
    int id;
    const char* request;
    const char* reply;
  } cases[] = {
      {kIdVT320, "\x1b[c", "\x9b?63;1;2;6;8;9;11;14;17c"},
      {kIdVT320_7, "\x1b[c", "\x1b[?63;1;2;6;8;9;11;14;17c"},
      {kIdVT320_7, "\x1b[>c", "\x1b[>24;14;0c"},
      {kIdVT320_7, "\x1b[>0c", "\x1b[?63;1;2;6;8;9;11;14;17c"},
      {kIdVT220_7, "\x1b[>c", "\x1b[>1;10;0c"},
      {kIdVT220_7, "\x1bZ", "\x1b[?62;1;2;6;8;9c"},
      {kIdVT100, "\x1b[c", "\x1b[?1;2c"},
      {kIdANSI, "\x1b[>c", "\x1b[?1;2c"},
      {kIdSCOANSI, "\x1b[c", ""},
      {kIdVT52, "\x1bZ", "\x1b/Z"},
      // Tertiary attributes, and markers that ask no question we answer.
      {kIdVT220_7, "\x1b[=c", ""},
      {kIdVT420, "\x1b[=c", ""},
      {kIdVT320_7, "\x1b[=0c", ""},
      {kIdVT100, "\x1b[=c", ""},
      {kIdVT100, "\x1b[<c", ""},
      {kIdLINUX, "\x1b[<0c", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request + 1);
    make(c.id);
    feed(c.request);
    EXPECT_EQ(takeReplies(), c.reply);
  }
}

// A sequence with a private marker ("<", "=" or ">" first) reaches only a control that
// names that marker: the plain control of the same final does nothing with it.
TEST_F(AnsiModes, MarkedSequencesReachOnlyTheirOwnControls) {
  for (int id : {kIdVT100, kIdVT220, kIdVT420, kIdANSI, kIdLINUX}) {
    SCOPED_TRACE(id);
    make(id);
    feed("\x1b[5;5HX\x1b[5;5H");
    feed("\x1b[>2J\x1b[=1;1H\x1b[<T\x1b[>0;1T\x1b[=6n");
    EXPECT_EQ(row(4), "    X");
    at(4, 4);
    EXPECT_EQ(takeReplies(), "");
  }
}

TEST_F(AnsiModes, StatusReportsComeFromTheEngineState) {
  make(kIdVT220);
  feed("\x1b[3;10H\x1b[6n");
  EXPECT_EQ(takeReplies(), "\x9b" "3;10R");
  feed("\x1b[5n\x1b[?15n\x1b[?25n\x1b[?26n");
  EXPECT_EQ(takeReplies(), "\x9b" "0n\x9b?10n\x9b?20n\x9b?27;1n");
  feed("\x1b[62;1\"p\x1b[6n");  // 7-bit replies from now on
  EXPECT_EQ(takeReplies(), "\x1b[3;10R");
  feed("\x1b[2$w");
  EXPECT_EQ(takeReplies(), "\x1bP2$u1;9;17;25;33;41;49;57;65;73\x1b\\");
  feed("\x1b[3g\x1b[2$w");
  EXPECT_EQ(takeReplies(), "\x1bP2$\x1b\\");
  feed("\x1b[1$w");
  std::string r = takeReplies();
  EXPECT_EQ(r.substr(0, 11), "\x1bP1$u3;10;1");
  EXPECT_EQ(r.substr(r.size() - 9), "B%5%5%5\x1b\\");  // G0 ASCII, G1 to G3 supplemental
  // Nothing the host sends is echoed: an unknown request gets no reply at all.
  feed("\x1b]l\x07\x1b[21t\x1bP$qm\x1b\\\x1b[?6n\x1b[7n");
  EXPECT_EQ(takeReplies(), "");
  feed("\x1b F\x1b[?15n");
  EXPECT_EQ(takeReplies(), "\x1b[?10n");
  feed("\x1b G\x1b[?15n");
  EXPECT_EQ(takeReplies(), "\x9b?10n");
}

TEST_F(AnsiModes, UserDefinedKeys) {
  make(kIdVT220_7);
  feed("\x1bP0;1|17/4142;18/6\x1b\\");
  ASSERT_NE(t()->prgkeys[5], nullptr);
  EXPECT_STREQ(t()->prgkeys[5], "AB");
  ASSERT_NE(t()->prgkeys[6], nullptr);
  EXPECT_STREQ(t()->prgkeys[6], "\x06");
  EXPECT_EQ(t()->udklock, 0);
  EXPECT_STREQ(TEemkey(t(), 256 + 5), "AB");  // F6
  // An unknown key number defines nothing; a cancelled string ends the collection.
  feed("\x1bP1;0|99/41\x18X");
  EXPECT_EQ(t()->udklock, 1);
  EXPECT_EQ(row(23), "X");
  feed("\x1b[?25n");
  EXPECT_EQ(takeReplies(), "\x1b[?21n");
  // Locked keys refuse every change: a new definition of F6, a clear, an unlock.
  feed("\x1bP1;1|17/5859\x1b\\\x1bP0;1|\x1b\\");
  EXPECT_STREQ(TEemkey(t(), 256 + 5), "AB");
  EXPECT_EQ(t()->udklock, 1);
  // A reset clears the keys and their lock.
  feed("\x1b[!p");
  EXPECT_EQ(t()->udklock, 0);
  EXPECT_EQ(t()->prgkeys[5], nullptr);
  // Parameter 1 = 0 clears them all.
  feed("\x1bP0;1|17/41\x1b\\\x1bP0;1|\x1b\\");
  EXPECT_EQ(t()->prgkeys[5], nullptr);
  // A very long definition stays inside the buffer.
  feed("\x1bP1;1|17/" + std::string(500, '4') + "\x1b\\");
  ASSERT_NE(t()->prgkeys[5], nullptr);
  EXPECT_LE(strlen(t()->prgkeys[5]), 40u);
}

TEST_F(AnsiModes, SaveAndRestoreCursor) {
  feed("\x1b[5;6H\x1b[1m\x1b" "7\x1b[m\x1b[1;1H\x1b" "8");
  at(4, 5);
  EXPECT_EQ(classOf(t()->attr), kCellBold);
  // With origin mode the saved position is kept absolute.
  feed("\x1b[5;10r\x1b[?6h\x1b[2;3H\x1b" "7\x1b[1;1H\x1b" "8");
  at(5, 2);
}

// The saved state holds the shift state (GL, a pending single shift) but not the
// designations: what is designated after the save stays after the restore (vttest's
// save/restore screen draws "qqqqq", as libvterm does).
TEST_F(AnsiModes, RestoreKeepsTheDesignationsInForce) {
  for (int id : {kIdVT100, kIdVT220}) {
    make(id);
    feed("\x1b(0\x1b" "7\x1b(B\x0e\x1b" "8");
    EXPECT_EQ(t()->gsets[0], 0) << id;  // ASCII, designated after the save
    EXPECT_EQ(t()->gl, 0) << id;        // the shift of the save
  }
}

TEST_F(AnsiModes, LineSizes) {
  feed("\x1b[3;1H" + std::string(60, 'x') + "\x1b[3;51H\x1b#6");
  EXPECT_EQ(t()->lineattr[2] & 0xF, 1);
  EXPECT_EQ(row(2), std::string(40, 'x'));
  at(2, 39);
  feed("\x1b#3");
  EXPECT_EQ(t()->lineattr[2] & 0xF, 2);
  feed("\x1b#5");
  EXPECT_EQ(t()->lineattr[2] & 0xF, 0);
  feed("\x1b#8");
  EXPECT_EQ(row(0), std::string(80, 'E'));
  EXPECT_EQ(row(23), std::string(80, 'E'));
}

TEST_F(AnsiModes, CompatibilityLevel) {
  make(kIdVT220);
  feed("\x1b[61\"p");
  EXPECT_EQ(t()->c1mode, 0);
  feed("\x1b[62;3\"p");  // ignored
  EXPECT_EQ(t()->c1mode, 0);
  feed("\x1b[62;2\"p");
  EXPECT_EQ(t()->c1mode, 2);
  EXPECT_EQ(t()->send8bit, 1);
  make(kIdVT100);
  feed("\x1b[62;2\"p");
  EXPECT_EQ(t()->c1mode, 0);
}

}  // namespace
}  // namespace bv::test
