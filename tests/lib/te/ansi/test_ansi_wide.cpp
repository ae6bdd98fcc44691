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
  for (const Case& c : cases) {
    for (bool whole : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (whole ? ", one read" : ", byte by byte"));
      makeUtf8(c.id);
      const std::string bytes = "\x1b[H" + c.bytes;  // a reference starts at the top
      whole ? feedRead(bytes) : feed(bytes);
      EXPECT_EQ(printed(2), c.screen);
    }
  }
}

// A combining mark joins only the character written just before it, with nothing but
// text between them. After a control or a sequence (a cursor motion, even back to the
// same place, a cursor restore, an erase, insert or delete, a rendition, automatic wrap
// turned off while a wrap waits) it has no character of its own and is dropped: neither
// the character left of the cursor nor the one under it changes. xterm.js joins by the
// same rule; libvterm joins wherever the cursor stands beside the character printed
// last, and without one both put the mark alone in the cursor's cell, which our code
// space cannot show (the differential cases combining-after-* hold both).
TEST_F(AnsiWide, AMarkJoinsOnlyTheCharacterWrittenJustBeforeIt) {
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
      {"a move to where the cursor was", "ae\x1b[1;3H" + kAcute, ae + "2\n"},
      {"a move back and forth", "ae\b\x1b[C" + kAcute, ae + "2\n"},
      {"a cursor save and restore", "ae\x1b" "7\x1b" "8" + kAcute, ae + "2\n"},
      {"an erase to the end of the row", "ae\x1b[K" + kAcute, ae + "2\n"},
      {"an erase of characters", "ae\x1b[X" + kAcute, ae + "2\n"},
      {"an insert", "ae\x1b[@" + kAcute, ae + "2\n"},
      {"a delete", "ae\x1b[P" + kAcute, ae + "2\n"},
      {"a rendition", "ae\x1b[1m" + kAcute, ae + "2\n"},
      {"automatic wrap turned off while a wrap waits", "\x1b[1;79Hae\x1b[?7l" + kGrave,
       std::string(78, ' ') + ae + "79\n"},
      {"a wide character that had no place", "\x1b[?7l\x1b[1;79Hea" + kHan + kGrave,
       std::string(78, ' ') + "ea\n\ncursor 0 79\n"},
      {"a mark again after the next letter", "ae\x1b[1;2Ha" + kGrave, "a\xc3\xa0\n\ncursor 0 2\n"},
  };
  for (const Case& c : cases) {
    for (bool whole : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (whole ? ", one read" : ", byte by byte"));
      makeUtf8(kIdLINUX);
      const std::string bytes = "\x1b[H" + c.bytes;
      whole ? feedRead(bytes) : feed(bytes);
      EXPECT_EQ(printed(2), c.screen);
    }
  }
}

// Where the last column's character wraps to the next row at once (ANSI), the cursor has
// left it: a mark after it is dropped, and the next row stays as it was.
TEST_F(AnsiWide, AMarkAfterAWrapAtOnceIsDropped) {
  makeUtf8(kIdANSI);
  feed("\x1b[H\x1b[2;1He\x1b[1;80Ha" + kAcute);
  EXPECT_EQ(printed(2), std::string(79, ' ') + "a\ne\ncursor 1 0\n");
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

}  // namespace
}  // namespace bv::test
