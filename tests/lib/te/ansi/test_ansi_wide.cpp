// Characters two columns wide and combining marks in a UTF-8 session: the columns a host
// counts for them, what writes, erases, inserts, deletes and resizes do to either half,
// and the printed screen (a wide character once). The screens expected here are those
// both reference engines show for the same bytes, with "?" where they show a character
// our code space has no place for.
#include <string>

#include "lib/te/ansi/ansi_fixture.h"
#include "lib/te/te/cell_text.h"
#include "lib/tcs/tcs.h"

namespace bv::test {
namespace {

const std::string kHan = "\xe4\xb8\xad";   // U+4E2D, two columns
const std::string kHan2 = "\xe6\x96\x87";  // U+6587, two columns
const std::string kAcute = "\xcc\x81";     // U+0301 combining acute accent, no column
const std::string kCaron = "\xcc\x8c";     // U+030C combining caron
const std::string kOgonek = "\xcc\xa8";    // U+0328 combining ogonek
const std::string kGrave = "\xcc\x80";     // U+0300 combining grave accent

std::string han(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kHan;
  return s;
}

class AnsiWide : public AnsiFixture {
 protected:
  void SetUp() override {
    AnsiFixture::SetUp();
    makeUtf8(kIdLINUX);
  }
  void makeUtf8(int id) {
    make(id, true);
    t()->tcsuni = TCSBuildReverse(t()->unitcs);
  }
  // The printed screen's first rows and its cursor line.
  std::string printed(int rows) {
    std::string all = screenText(t());
    std::string out;
    size_t at = 0;
    for (int r = 0; r < rows; ++r) {
      size_t end = all.find('\n', at);
      out += all.substr(at, end - at + 1);
      at = end + 1;
    }
    return out + all.substr(all.rfind("cursor"));
  }
  // A stream from the top left of a fresh screen of the variant (a reference starts at the
  // top), byte by byte and as one read: rows 0 and 1 and the cursor as printed.
  void expectScreen(int id, const std::string& name, const std::string& bytes, const std::string& screen) {
    for (bool whole : {false, true}) {
      SCOPED_TRACE(name + (whole ? ", one read" : ", byte by byte"));
      makeUtf8(id);
      const std::string all = "\x1b[H" + bytes;
      whole ? feedRead(all) : feed(all);
      EXPECT_EQ(printed(2), screen);
    }
  }
};

// Each stream fed byte by byte and as one read: the rows a reference engine prints, with
// "?" for a character without a place in our code space (the Linux console; the VT420's
// left and right margins as real xterm shows them).
TEST_F(AnsiWide, HostStreamsLeaveTheScreensOfTheReferences) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string screen;  // rows 0 and 1, then the cursor
    int id = kIdLINUX;
  };
  const std::string margins = "\x1b[?69h\x1b[10;40s";
  const std::string spaces78(78, ' '), spaces77(77, ' ');
  const Case cases[] = {
      {"45 wide characters wrap after 40", han(45), std::string(40, '?') + "\n?????\ncursor 1 10\n"},
      {"one column left: the character wraps whole", "\x1b[1;80H" + kHan, "\n?\ncursor 1 2\n"},
      {"the last two columns, then a wrap", "\x1b[1;79H" + kHan + "x", spaces78 + "?\nx\ncursor 1 1\n"},
      {"writing over the second half", han(2) + "\x1b[1;2Hx", " x?\n\ncursor 0 2\n"},
      {"writing over the first half", han(2) + "\x1b[1;3Hx", "?x\n\ncursor 0 3\n"},
      {"a run over both ends", han(3) + "\x1b[1;2Hxyz", " xyz?\n\ncursor 0 4\n"},
      {"a wide character over halves of two", han(2) + "\x1b[1;2H" + kHan2, " ?\n\ncursor 0 3\n"},
      {"erasing a character from the second half", han(2) + "\x1b[1;2H\x1b[X", "  ?\n\ncursor 0 1\n"},
      {"erasing to the end from a second half", han(2) + "\x1b[1;4H\x1b[K", "?\n\ncursor 0 3\n"},
      {"erasing to the start up to a first half", han(2) + "\x1b[1;3H\x1b[1K", "\n\ncursor 0 2\n"},
      {"deleting a second half", han(2) + "x\x1b[1;2H\x1b[P", " ?x\n\ncursor 0 1\n"},
      {"deleting a first half", "a" + han(2) + "x\x1b[1;2H\x1b[P", "a ?x\n\ncursor 0 1\n"},
      {"inserting inside a character", han(2) + "\x1b[1;2H\x1b[@", "   ?\n\ncursor 0 1\n"},
      {"inserting pushes a character off the row", "\x1b[1;77H" + han(2) + "\x1b[1;1H\x1b[@",
       spaces77 + "?\n\ncursor 0 0\n"},
      {"insert mode makes room for both halves", "ab\x1b[1;1H\x1b[4h" + kHan, "?ab\n\ncursor 0 2\n"},
      {"insert mode: a character in the last two columns waits to wrap", "\x1b[4h\x1b[1;77Hx" + kHan + "yz",
       std::string(76, ' ') + "x?y\nz\ncursor 1 1\n"},
      {"insert mode: one column left, the character goes whole to the next row", "\x1b[4h\x1b[1;80H" + kHan + "y",
       "\n?y\ncursor 1 3\n"},
      {"insert mode without wrap: the last column is written over", "\x1b[?7l\x1b[4h\x1b[1;77Hx" + kHan + "yz",
       std::string(76, ' ') + "x?z\n\ncursor 0 79\n"},
      {"a wrap below the scrolling region scrolls nothing", "top\x1b[5;10r\x1b[24;78Hxyz123",
       "top\n\ncursor 23 3\n"},
      {"one column left at the right margin: the character goes whole to the left margin",
       margins + "\x1b[1;40H" + kHan + "x", "\n         ?x\ncursor 1 12\n", kIdVT420},
      {"right of the right margin up to the screen's edge", margins + "\x1b[1;77H" + kHan + kHan + "x",
       std::string(76, ' ') + "??\n         x\ncursor 1 10\n", kIdVT420},
      {"insert mode at the right margin: the character goes whole to the left margin",
       margins + "\x1b[2;1H123456789ABC\x1b[4h\x1b[1;40H" + kHan + "x", "\n123456789?xABC\ncursor 1 12\n", kIdVT420},
      {"insert mode right of the right margin writes over", margins + "\x1b[1;50HXYZ\x1b[4h\x1b[1;50H" + kHan,
       std::string(49, ' ') + "?Z\n\ncursor 0 51\n", kIdVT420},
      {"an emoji takes two columns, as the host counts it", "\xf0\x9f\x93\xa6x", "?x\n\ncursor 0 3\n"},
      {"a combining mark joins its letter", "e" + kAcute + "x", "\xc3\xa9x\n\ncursor 0 2\n"},
      {"a mark joins the letter of a waiting wrap", "\x1b[1;80Ha" + kAcute,
       std::string(79, ' ') + "\xc3\xa1\n\ncursor 0 79\n"},
      {"the wrap still waits after a mark", "\x1b[1;80Ha" + kGrave + "q",
       std::string(79, ' ') + "\xc3\xa0\nq\ncursor 1 1\n"},
      {"without wrap a mark joins the letter in the last column", "\x1b[?7l\x1b[1;79Hae" + kGrave,
       spaces78 + "a\xc3\xa8\n\ncursor 0 79\n"},
      {"without wrap a mark joins the letter left of the cursor", "\x1b[?7l\x1b[1;79Ha" + kGrave,
       spaces78 + "\xc3\xa0\n\ncursor 0 79\n"},
      {"without wrap the last column is written over", "\x1b[?7l\x1b[1;79Haeq" + kGrave,
       spaces78 + "aq\n\ncursor 0 79\n"},
      {"without wrap a wide character in the last column has no place", "\x1b[?7l\x1b[1;79Hab" + kHan,
       spaces78 + "ab\n\ncursor 0 79\n"},
      {"Latin Extended-A letters", "C" + kCaron + "e" + kOgonek, "\xc4\x8c\xc4\x99\n\ncursor 0 2\n"},
      {"a mark without a precomposed letter is dropped", "q" + kAcute + "x", "qx\n\ncursor 0 2\n"},
      {"a mark at the start of a row is dropped", kAcute + "x", "x\n\ncursor 0 1\n"},
      {"a mark after a wide character is dropped", kHan + kAcute + "x", "?x\n\ncursor 0 3\n"},
      {"insert mode: a mark joins the inserted letter", "ab\x1b[1;1H\x1b[4he" + kAcute, "\xc3\xa9" "ab\n\ncursor 0 1\n"},
  };
  for (const Case& c : cases) expectScreen(c.id, c.name, c.bytes, c.screen);
}

// A combining mark joins the character printed last across anything that neither places
// the cursor nor changes a cell: a rendition, a mode, a report, a string, a designation,
// a control that does nothing here. After a placement (even to where the cursor stood) or
// an erase, insert, delete or scroll it has no character of its own and is dropped. The
// screens are those real xterm (379, under Xvfb) shows for the same bytes; a mark it puts
// alone on a blank cell reads as dropped in our code space. libvterm joins across both
// kinds, xterm.js across neither (the differential cases combining-across-* and
// combining-after-moves-and-edits-*). Each dropped case leaves a letter left of the
// cursor that the mark would join without the rule.
TEST_F(AnsiWide, AMarkJoinsItsLetterAcrossWhatNeitherMovesTheCursorNorChangesACell) {
  struct Between {
    const char* name;
    std::string bytes;  // between "cafe" and an acute accent
  };
  const Between joins[] = {
      {"a rendition", "\x1b[1m"},
      {"a rendition reset", "\x1b[m"},
      {"insert mode set", "\x1b[4h"},
      {"insert mode reset", "\x1b[4l"},
      {"new-line mode set", "\x1b[20h"},
      {"the cursor hidden", "\x1b[?25l"},
      {"the cursor shown", "\x1b[?25h"},
      {"automatic wrap off", "\x1b[?7l"},
      {"automatic wrap on", "\x1b[?7h"},
      {"a status report", "\x1b[5n"},
      {"a cursor position report", "\x1b[6n"},
      {"device attributes", "\x1b[c"},
      {"a title ended by BEL", "\x1b]0;title\x07"},
      {"a title ended by ST", "\x1b]2;t\x1b\\"},
      {"a device control string", "\x1bP$qm\x1b\\"},
      {"a cursor save", "\x1b" "7"},
      {"NUL", std::string(1, '\0')},
      {"BEL", "\x07"},
      {"G0 designated ASCII", "\x1b(B"},
      {"G1 designated DEC graphics", "\x1b)0"},
      {"a shift out and in", "\x0e\x0f"},
  };
  const Between drops[] = {
      {"a position where the cursor stands", "\x1b[1;5H"},
      {"a column position where it stands", "\x1b[5G"},
      {"back and forth", "\x1b[D\x1b[C"},
      {"forth and back", "\x1b[C\x1b[D"},
      {"a backspace and forth", "\b\x1b[C"},
      {"a return and forth", "\r\x1b[4C"},
      {"a cursor save and restore", "\x1b" "7\x1b" "8"},
      {"an erase to the end of the row", "\x1b[K"},
      {"an erase to the end of the screen", "\x1b[J"},
      {"a selective erase", "\x1b[?K"},
      {"an erase of characters", "\x1b[X"},
      {"an insert", "\x1b[@"},
      {"a delete", "\x1b[P"},
  };
  // Moves to another row, beside a letter there; and a letter printed after a move.
  struct Case {
    const char* name;
    std::string bytes;
    std::string screen;  // rows 0 and 1, then the cursor
  };
  const Case others[] = {
      {"a line feed beside a letter", "\x1b[2;1Hxyzo\x1b[1;1Hcafe\n" + kAcute, "cafe\nxyzo\ncursor 1 4\n"},
      {"a row up beside a letter", "xyzo\x1b[2;1Hcafe\x1b[A" + kAcute, "xyzo\ncafe\ncursor 0 4\n"},
      {"a mark again after the next letter", "ae\x1b[1;2Ha" + kGrave, "a\xc3\xa0\n\ncursor 0 2\n"},
  };
  for (int id : {kIdVT220, kIdLINUX}) {
    const std::string variant = id == kIdVT220 ? ", VT220" : ", Linux";
    for (const Between& b : joins)
      expectScreen(id, b.name + variant, "cafe" + b.bytes + kAcute, "caf\xc3\xa9\n\ncursor 0 4\n");
    for (const Between& b : drops)
      expectScreen(id, b.name + variant, "cafe" + b.bytes + kAcute, "cafe\n\ncursor 0 4\n");
    for (const Case& c : others) expectScreen(id, c.name + variant, c.bytes, c.screen);
  }
}

// After a move onto a character (a position, a step back, a backspace) the mark has no
// character of its own either: ours drops it and the character under the cursor stays.
// Real xterm puts it on that character, the references alone in that cell in its place,
// which our code space cannot show (exceptions.txt: combining-onto-character).
TEST_F(AnsiWide, AMarkAfterAMoveOntoACharacterIsDropped) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string screen;  // rows 0 and 1, then the cursor
  };
  const std::string ae = "ae\n\ncursor 0 ";
  const Case cases[] = {
      {"a move onto the character", "ae\x1b[1;2H" + kGrave, ae + "1\n"},
      {"a move back", "ae\x1b[D" + kGrave, ae + "1\n"},
      {"a backspace", "ae\b" + kAcute, ae + "1\n"},
      {"a position onto the letter of a waiting wrap", "\x1b[1;79Hae\x1b[1;80H" + kGrave,
       std::string(78, ' ') + ae + "79\n"},
      {"without wrap, a position onto the last column's letter", "\x1b[?7l\x1b[1;79Hae\x1b[1;80H" + kGrave,
       std::string(78, ' ') + ae + "79\n"},
  };
  for (const Case& c : cases) expectScreen(kIdLINUX, c.name, c.bytes, c.screen);
}

// The last column: while the cursor stays on the character written there (a wrap
// waiting, automatic wrap off, or turned off while a wrap waits, or a wide character
// that found no place after it), a mark joins that character across a rendition, as in
// real xterm. Where the character wraps to the next row at once (ANSI) the cursor has
// left it for the next row's first column: the mark is dropped, and the character there
// stays as it was (no rule could join the mark to a character left of that column).
TEST_F(AnsiWide, AMarkInTheLastColumnJoinsWhileTheCursorStaysOnItsLetter) {
  struct Case {
    const char* name;
    int id;
    std::string bytes;
    std::string screen;  // rows 0 and 1, then the cursor
  };
  const std::string at79 = std::string(78, ' ') + "a\xc3\xa8\n\ncursor 0 79\n";
  const Case cases[] = {
      {"a wrap waits, a rendition between", kIdVT220, "\x1b[1;79Hae\x1b[1m" + kGrave, at79},
      {"automatic wrap turned off while a wrap waits", kIdVT220, "\x1b[1;79Hae\x1b[?7l" + kGrave, at79},
      {"without automatic wrap, a rendition between", kIdANSI, "\x1b[?7l\x1b[1;79Hae\x1b[1m" + kGrave, at79},
      {"a wide character that had no place", kIdLINUX, "\x1b[?7l\x1b[1;79Hea" + kHan + kGrave,
       std::string(78, ' ') + "e\xc3\xa0\n\ncursor 0 79\n"},
      {"a wrap at once", kIdANSI, "\x1b[2;1He\x1b[1;80Ha" + kAcute, std::string(79, ' ') + "a\ne\ncursor 1 0\n"},
  };
  for (const Case& c : cases) expectScreen(c.id, c.name, c.bytes, c.screen);
}

// A person's look at the history between two reads moves nothing the host placed: a
// mark in the next read still joins the character printed last, and a wrap that waited
// still comes before the next character (which took the last column over the one
// waiting there, a character lost).
TEST_F(AnsiWide, ALookAtTheHistoryBetweenTwoReadsMovesNothing) {
  struct Case {
    const char* name;
    std::string before, after;
    std::string screen;  // the last two rows, then the cursor
  };
  const Case cases[] = {
      {"a mark after its letter", "\x1b[24;1Hcafe", kAcute, "line\ncaf\xc3\xa9\ncursor 23 4\n"},
      {"a character after a waiting wrap", "\x1b[24;79Hxy", "z", std::string(78, ' ') + "xy\nz\ncursor 23 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeUtf8(kIdVT220);
    std::string lines = "\x1b[H";
    for (int i = 0; i < 30; ++i) lines += "line\r\n";
    feedRead(lines + c.before);
    sbdisplay(t(), 3);
    sbdisplay(t(), 2);
    sbreset(t());
    feedRead(c.after);
    const std::string all = screenText(t());
    size_t at = 0;
    for (int r = 0; r < 22; ++r) at = all.find('\n', at) + 1;
    EXPECT_EQ(all.substr(at), c.screen);
  }
}

// The two halves: the character's code in both, marked first and second.
// A read decodes whole UTF-8 characters at once: every stream, valid or damaged, leaves
// the cells, the cursor and the decoder as when it comes byte by byte, whole or cut into
// two reads at every place.
TEST_F(AnsiWide, WholeCharactersOfAReadLeaveWhatBytesLeave) {
  const std::string streams[] = {
      "\xc3\xa9t\xc3\xa9 \xce\xb1\xce\xb2 " + kHan + "x\xf0\x9f\x93\xa6 e" + kAcute + "a\xcc\x8a\xcc\xa3 \xe2\x94\x80",
      "\x1b[1;31m\xc3\xa9\x1b[0m" + kHan + "\x1b[2;78H" + kHan + kHan + "\xc3\x85",
      "\xe0\x80\x80x",          // an overlong form
      "\xed\xa0\x80y",          // a surrogate
      "\xf4\x90\x80\x80z",      // past U+10FFFF
      "\xe4\xb8x\xc3",          // cut short by a letter, and at the end
      "\xc3\x1b[2Jq",            // cut short by a sequence
      "\xc2\x85\xc2\xa0",        // a control of the C1 range, a no-break space
      "\xf5\x80\xff\xc0\xaf",     // bytes that start no character
  };
  auto snapshot = [this] {
    std::string s = screenText(t());
    for (int r = 0; r < t()->rows; ++r) s += cellRuns(t(), r) + "\n";
    return s + std::to_string(t()->u8need) + " " + std::to_string(t()->u8value) + " " + std::to_string(t()->wrappending);
  };
  for (const std::string& stream : streams) {
    SCOPED_TRACE(stream);
    makeUtf8(kIdLINUX);
    feed(stream);
    const std::string bytewise = snapshot();
    for (size_t cut = 0; cut < stream.size(); ++cut) {
      makeUtf8(kIdLINUX);
      if (cut > 0) feedRead(stream.substr(0, cut));
      feedRead(stream.substr(cut));
      ASSERT_EQ(snapshot(), bytewise) << "reads cut at " << cut;
    }
  }
}

TEST_F(AnsiWide, BothHalvesHoldTheCharacterInTheAttributeInForce) {
  feed("\x1b[H\x1b[7m" + kHan);
  const tecell first = cell(0, 0), second = cell(0, 1);
  EXPECT_TRUE(first & kCellWide);
  EXPECT_TRUE(second & kCellWideRight);
  EXPECT_EQ(first & kCellCodeMask, second & kCellCodeMask);
  EXPECT_EQ(first & ~kCellLowMask, t()->attr);
  EXPECT_EQ(second & ~kCellLowMask, t()->attr);
  // Neither half puts its marks into the attribute a later character takes.
  feed("x");
  EXPECT_EQ(cell(0, 2) & kCellWideBits, 0u);
}

// Without automatic wrap a character that does not fit in the last column is not
// written: the row keeps what it held, neither half of it lands anywhere.
TEST_F(AnsiWide, WithoutWrapALastColumnKeepsItsCharacter) {
  feed("\x1b[?7l\x1b[1;79Hxy\x1b[1;80H" + kHan);
  EXPECT_EQ(cell(0, 78) & (kCellWideBits | 0xFF), static_cast<tecell>('x'));
  EXPECT_EQ(cell(0, 79) & (kCellWideBits | 0xFF), static_cast<tecell>('y'));
  at(0, 79);
}

// No row holds a half without its other half.
void expectNoLoneHalf(te* t, int r) {
  for (int c = 0; c < t->cols; ++c) {
    const tecell v = t->rowptr[r][c];
    if (v & kCellWide) EXPECT_TRUE(c + 1 < t->cols && (t->rowptr[r][c + 1] & kCellWideRight)) << "col " << c;
    if (v & kCellWideRight) EXPECT_TRUE(c > 0 && (t->rowptr[r][c - 1] & kCellWide)) << "col " << c;
  }
}

// The emulations that print wide characters, by their "emulate" index: ANSI, AT386, SCO,
// VT100, the Linux console, VT220, VT320, VT420 and the 7-bit forms.
constexpr int kWideEmulations[] = {kEmulateANSI,  kEmulateAT386,   kEmulateSCOANSI, kEmulateVT100,
                                   kEmulateLINUX, kEmulateVT220,   kEmulateVT220_7, kEmulateVT320,
                                   kEmulateVT320_7, kEmulateVT420};

// A row's cells as a wide character's halves lie in them: "<" a first half, ">" a
// second, "x" any other character, " " a blank; trailing blanks removed. Over the whole
// row the buffer holds, past the columns in use too.
std::string halvesOf(const te* t, int r) {
  std::string s;
  for (int c = 0; c < t->bufcols; ++c) {
    const tecell cell = t->rowptr[r][c];
    s += (cell & kCellWide) ? '<' : (cell & kCellWideRight) ? '>' : (cell & kCellLowMask) == kCellBlank ? ' ' : 'x';
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A wide character never writes past the end of the row it lands on, in any emulation that
// prints one: with one column left it wraps where a wrap can go, and where none can (the
// status line, whose wrap keeps its last column) it is not written. A cursor addressed
// below the last row stays on the rows shown when a status line lies under them. Each
// stream fed byte by byte and as one read; under the sanitizer a write past the status
// line's row overflows the screen's block.
TEST_F(AnsiWide, AWideCharacterNeverWritesPastTheEndOfItsRow) {
  struct Case {
    const char* name;
    int cols;
    std::string bytes;
    std::string status;  // the status line's halves
    int row, col;        // the cursor; row kStatus: on the status line, kLast: on the screen's last row
    std::string last;    // the last screen row's halves
  };
  const std::string pair = "<>";
  constexpr int kStatus = -1, kLast = -2;
  const Case cases[] = {
      {"on the status line, one column left", 80, "\x1b[1$}\x1b[80G" + kHan, "", kStatus, 79, ""},
      {"on the status line, two from the last column but one", 80, "\x1b[1$}\x1b[79G" + kHan + kHan,
       std::string(78, ' ') + pair, kStatus, 79, ""},
      {"on the status line, a letter there first", 80, "\x1b[1$}\x1b[80Ga" + kHan + kAcute,
       std::string(79, ' ') + "x", kStatus, 79, ""},
      {"on the status line in insert mode", 80, "\x1b[1$}\x1b[4h\x1b[80G" + kHan + "\x1b[4l", "", kStatus, 79, ""},
      {"on the status line of 132 columns", 132, "\x1b[1$}\x1b[132G" + kHan, "", kStatus, 131, ""},
      {"the status line's type, then the last cell below the screen", 80, "\x1b[0$~\x1b[25;80H" + kHan, "", kLast, 2,
       pair},
      {"the status line's type, then a row far below the screen", 80, "\x1b[$~\x1b[99;79H" + kHan + kHan, "", kLast, 2,
       pair},
  };
  for (int emulate : kWideEmulations) {
    for (const Case& c : cases) {
      for (bool whole : {false, true}) {
        SCOPED_TRACE(std::string(emulateTermNames[emulate]) + " (" + std::to_string(emulate) + "): " + c.name +
                     (whole ? ", one read" : ", byte by byte"));
        makeUtf8(emulateEngineIds[emulate]);
        if (c.cols != t()->cols) vsetsize(t(), t()->rows, c.cols, 1);
        const std::string all = "\x1b[H" + c.bytes;
        whole ? feedRead(all) : feed(all);
        ASSERT_EQ(t()->statline, 1);
        const int rows = t()->rows;
        EXPECT_EQ(halvesOf(t(), rows), c.status);
        EXPECT_EQ(t()->row, c.row == kStatus ? rows : rows - 1);
        EXPECT_EQ(t()->col, c.col);
        EXPECT_EQ(halvesOf(t(), rows - 1), c.last);
        for (int r = 0; r < t()->bufrows; ++r) expectNoLoneHalf(t(), r);
      }
    }
  }
}

// A wrap that brings a wide character onto a double-width row with a single column (a
// screen three columns wide) finds no room for two cells there: the character shows in
// that one column, as on any row of one column, and nothing lands in the row's hidden
// half.
TEST_F(AnsiWide, AWrapOntoARowOfOneColumnShowsTheCharacterInIt) {
  makeUtf8(kIdVT420);
  vsetsize(t(), t()->rows, 3, 1);
  feed("\x1b[2;1H\x1b#6\x1b[1;3H" + kHan);
  EXPECT_EQ(halvesOf(t(), 1), "x");
  at(1, 0);  // on that column, a wrap waiting
}

// An insert or delete that stops short of the row's end (protect mode: at the first
// protected cell) moves a character whose second half lies beyond the edit: the half
// beyond it becomes a blank too.
TEST_F(AnsiWide, AnEditEndingInsideACharacterLeavesNoHalfAlone) {
  for (const char* edit : {"\x1b[@", "\x1b[P"}) {
    SCOPED_TRACE(edit);
    makeUtf8(kIdLINUX);
    feed("\x1b[1;4H" + kHan);  // columns 3 and 4
    t()->rowptr[0][4] |= kCellProtected;
    t()->protect = 1;
    feed(std::string("\x1b[1;1H") + edit);
    expectNoLoneHalf(t(), 0);
    EXPECT_EQ(cell(0, 4) & kCellProtected, kCellProtected);
  }
}

// A narrower screen cuts a character at its new edge: that one goes, neither of its
// halves stays alone, and a character the new width holds stays whole.
TEST_F(AnsiWide, ANarrowerScreenLeavesNoHalfAlone) {
  feed("\x1b[1;79H" + kHan + "\x1b[2;1H" + kHan);  // the first on the last two columns
  vsetsize(t(), t()->rows, 79, 1);
  int whole = 0;
  for (int r = 0; r < t()->rows; ++r) {
    for (int c = 0; c < t()->cols; ++c) {
      const tecell v = t()->rowptr[r][c];
      const bool paired = c + 1 < t()->cols && (t()->rowptr[r][c + 1] & kCellWideRight);
      if (v & kCellWide) EXPECT_TRUE(paired) << r << "," << c;
      if (v & kCellWideRight) EXPECT_TRUE(c > 0 && (t()->rowptr[r][c - 1] & kCellWide)) << r << "," << c;
      whole += (v & kCellWide) && paired;
    }
  }
  EXPECT_EQ(whole, 1);
}

// Automatic wrap switched while a wrap waits (after "ab" in the last two columns): the
// next character decides by the mode it finds. On, the wrap comes, also after the mode was
// switched off and on again (where the character took the last column over "b", lost);
// off, the character takes the last column again, and a wide one finds no place there and
// spends the wrap. A placement or an edit at the cursor ends the wrap, as it did; a tab and
// a rendition keep it. The screens are those real xterm (379, under Xvfb) shows for the
// same bytes (the differential case autowrap-switched-while-a-wrap-waits-*; "?" for a
// character without a place in our code space), but for the cursor restore: a restore
// places the cursor and ends the wrap here, where real xterm and libvterm bring it back
// with the cursor (xterm.js ends it as ours does).
TEST_F(AnsiWide, AWaitingWrapComesByTheModeTheNextCharacterFinds) {
  struct Case {
    const char* name;
    std::string after;   // what follows "ab"
    std::string screen;  // rows 0 and 1, then the cursor
  };
  const std::string ab = std::string(78, ' ') + "ab\n";
  const std::string wrapped = ab + "c\ncursor 1 1\n";
  const std::string over = std::string(78, ' ') + "ac\n\ncursor 0 79\n";
  const std::string offOn = "\x1b[?7l\x1b[?7h";
  const Case cases[] = {
      {"off and on", offOn + "c", wrapped},
      {"on while on", "\x1b[?7hc", wrapped},
      {"off, a rendition, on, off and on", "\x1b[?7l\x1b[1m\x1b[?7h\x1b[m" + offOn + "c", wrapped},
      {"off and on, then a tab", offOn + "\tc", wrapped},
      {"off and on in insert mode", "\x1b[4h" + offOn + "c\x1b[4l", wrapped},
      {"off and on, then a wide character", offOn + kHan, ab + "?\ncursor 1 2\n"},  // whole on the next row
      {"off", "\x1b[?7lc", over},
      {"off, on and off", offOn + "\x1b[?7lc", over},
      {"off, a wide character, on", "\x1b[?7l" + kHan + "\x1b[?7hc", over},
      {"off and on, then a return", offOn + "\rc", "c" + std::string(77, ' ') + "ab\n\ncursor 0 1\n"},
      {"off and on, then a line feed", offOn + "\nc", ab + std::string(79, ' ') + "c\ncursor 1 79\n"},
      {"off and on, then a backspace", offOn + "\bc", std::string(78, ' ') + "cb\n\ncursor 0 79\n"},
      {"off and on, then a step right", offOn + "\x1b[Cc", over},
      {"off and on, then a position where the cursor stands", offOn + "\x1b[1;80Hc", over},
      {"off and on, then an erase to the row's end", offOn + "\x1b[Kc", over},
      {"off and on, then an insert", offOn + "\x1b[@c", over},
      {"off and on, then a cursor save and restore", offOn + "\x1b" "7\x1b" "8c", over},
  };
  for (int id : {kIdVT100, kIdVT220, kIdLINUX}) {
    for (const Case& c : cases) {
      expectScreen(id, std::to_string(id) + ": " + c.name, "\x1b[1;79Hab" + c.after, c.screen);
    }
  }
}

}  // namespace
}  // namespace bv::test
