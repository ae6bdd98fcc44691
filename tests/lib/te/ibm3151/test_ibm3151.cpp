// The IBM 3101/3151: keys, buffer addressing, formatted moves, sends, marker, reports
// and the bounds of host addresses.
#include <string>

#include "lib/te/wyse/wyse_fixture.h"

namespace bv::test {
namespace {

class Ibm3151 : public WyseFixture {};

TEST_F(Ibm3151, KeyStrings) {
  make(kEmulateIBM3151);
  const struct {
    int key;
    const char* bytes;
  } cases[] = {{258, "\x1b" "c\r"},  {329 + 2, "\x1b!c\r"}, {389, "\x1b\"a\r"}, {276, "\x1b" "A"},
               {295, "\x1b" "I"},   {296, "\x1bL\r"},      {297, "\x1bL"},      {300, "\x1bP"},
               {301, "\x1bQ"},      {322, "\x1bN"},        {305, "\x1b" "2"},   {306, "\x1bK"},
               {316, "\x1b" "8\r"}, {314, "\x1b!8\r"},     {313, "\x1b 8\r"},   {304, "\x1b 8\r"},
               {315, "\r"},         {319, "\b"},           {323, "\x7f"},       {309, "\n"},
               {285, "4"}};
  for (const auto& c : cases) {
    const char* s = key(c.key);
    ASSERT_NE(s, nullptr) << c.key;
    EXPECT_EQ(std::string(s), c.bytes) << c.key;
  }
  // The terminator follows te.sendterm.
  t()->sendterm = 4;
  EXPECT_STREQ(key(256), "\x1b" "a\x04");
  // The 3101 has no send keys.
  make(kEmulateIBM3101);
  EXPECT_STREQ(key(316), "/");
}

TEST_F(Ibm3151, EnterInFieldModeSendsEscM) {
  make(kEmulateIBM3151);
  EXPECT_EQ(key(13), nullptr);
  feed("\x1b" "3`");
  EXPECT_STREQ(key(13), "\x1bM");
}

TEST_F(Ibm3151, BufferAddressModeEndsWithARelativeMove) {
  make(kEmulateIBM3151);
  feed("\x1bY%%\x1bX!!AB");
  EXPECT_EQ(row(1), " AB");
  EXPECT_EQ(t()->row, 5);
  EXPECT_EQ(t()->col, 5);
  EXPECT_EQ(t()->escarg, 1);
  feed("\x1b" "C" "x");  // the move ends buffer-address mode; x lands at the cursor
  EXPECT_EQ(t()->escarg, 0);
  EXPECT_EQ(row(5), "      x");
}

TEST_F(Ibm3151, FourByteAddressesOutOfRangeAreIgnored) {
  make(kEmulateIBM3151);
  feed("\x1by !\"@");  // row 1, column 64 (clamped to 79)
  EXPECT_EQ(t()->row, 1);
  EXPECT_EQ(t()->col, 64);
  feed("\x1by\x7f\x7f\x7f\x7f");  // rejected
  EXPECT_EQ(t()->row, 1);
  EXPECT_EQ(t()->col, 64);
  feed("\x1bY\xff\xff");  // two-byte form: clamped
  EXPECT_EQ(t()->row, 23);
  EXPECT_EQ(t()->col, 79);
}

TEST_F(Ibm3151, TabWithoutAnotherFieldStays) {
  make(kEmulateIBM3151);
  feed("\x1b" "3`");  // one unprotected field over the whole screen
  feed("\x1bY%%\t");
  // The field wraps round to itself: the next start is this field's.
  EXPECT_EQ(t()->row, 0);
  EXPECT_EQ(t()->col, 1);
  make(kEmulateIBM3151);
  feed("\x1b" "3\"\"@");  // one protected field: no unprotected cell at all
  feed("\x1bY%%\t");
  EXPECT_EQ(t()->row, 5);
  EXPECT_EQ(t()->col, 5);
}

TEST_F(Ibm3151, MarkerAndScreenSend) {
  make(kEmulateIBM3151);
  feed("one\r\n\x1b" "Etwo\r\nthree");
  EXPECT_EQ(row(1), ">two");
  feed("\x1b" "E");  // a new marker erases the old one
  EXPECT_EQ(row(1), " two");
  EXPECT_EQ(row(2), "three>");
  sent().clear();
  feed("\x1b" "8");  // mode 1, unformatted: one line end per row, then the terminator
  EXPECT_EQ(sent(), std::string(24, '\x1e') + "\r");
  sent().clear();
  feed("\x1bY\"%\x1b 8");  // mode 2 with the cursor on the marker: nothing
  EXPECT_EQ(sent(), "");
  feed("\x1bY$ \x1b 8");  // from the row after the marker to the cursor row
  EXPECT_EQ(sent(), "\x1e\x1e\r");
}

TEST_F(Ibm3151, FormattedLineSendSkipsProtectedCells) {
  make(kEmulateIBM3151);
  feed("\x1b" "3\"\"@Qty\x1b" "3`12\x1bY  \x1b!8");
  // The unprotected field starts with its attribute sequence; the label is not sent.
  EXPECT_EQ(sent().substr(0, 7), std::string("\x1b" "3 @12", 6) + " ");
  EXPECT_EQ(sent().back(), '\r');
}

TEST_F(Ibm3151, StatusReportsOf3101) {
  make(kEmulateIBM3101);
  feed("\x1b" "6");
  EXPECT_EQ(sent(), std::string("\x1b" "6\x80@\r"));
  sent().clear();
  make(kEmulateIBM3151);
  feed("\x1b" "6\x1b" "7");
  EXPECT_EQ(sent(), "");
}

TEST_F(Ibm3151, TwentyFiveLineVariant) {
  make(kEmulateIBM3151_25);
  EXPECT_EQ(t()->rows, 25);
  EXPECT_STREQ(t()->termname, "ibm3151-25");
}

TEST_F(Ibm3151, FormattedEditsRingOnProtectedRows) {
  make(kEmulateIBM3151);
  feed("\x1b" "3\"\"@label\x1b" "3`data\x1bY  ");
  vidstub_clear();
  feed("\x1bN");  // insert line on a row holding protected cells
  EXPECT_EQ(vidstub_count("VidBell"), 1);
  EXPECT_EQ(row(0).substr(1, 5), "label");
}

// Formatted line delete and insert move the rows between the cursor row and the next row
// with a field attribute; of that row only the cells left of the attribute move, so the
// fields stay in place. Screens: rows 0 "AAAA", 1 "BBBB", 2 "CCCCC" then a field at
// column 5 holding "FIELD", the cursor on row 0.
TEST_F(Ibm3151, FormattedLineEditsKeepFieldsInPlace) {
  const std::string screen = "\x1bY  AAAA\x1bY! BBBB\x1bY\" CCCCC\x1b" "3bFIELD\x1bY  ";
  struct Case {
    const char* what;
    const char* edit;
    const char* rows[3];
  };
  static const Case kCases[] = {
      {"delete line", "\x1bO", {"BBBB", "CCCCC", "      FIELD"}},
      {"insert line", "\x1bN", {"", "AAAA", "BBBB  FIELD"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    make(kEmulateIBM3151);
    feed(screen + c.edit);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(row(r), c.rows[r]) << "row " << r;
    EXPECT_EQ(t()->row, 0);
    EXPECT_EQ(t()->col, 0);
    // The field attribute and its field keep their place and look.
    EXPECT_TRUE(cell(2, 5) & kCellEmbedded);
    EXPECT_TRUE(cell(2, 6) & kCellUnderline);
    EXPECT_EQ(cell(2, 6) & 0xFF, 'F');
  }
}

// The rows move wrapping at the bottom: from the cursor row 3 down to row 23, on to row 0
// and the cells of row 1 left of its field attribute.
TEST_F(Ibm3151, FormattedLineDeleteWrapsAtTheBottom) {
  make(kEmulateIBM3151);
  feed("\x1bY  ZERO\x1bY! ab\x1bY!#\x1b" "3`F1\x1bY# DEL\x1bY$ FOUR\x1bY7 LAST\x1bY# \x1bO");
  EXPECT_EQ(row(3), "FOUR");
  EXPECT_EQ(row(22), "LAST");
  EXPECT_EQ(row(23), "ZERO");
  EXPECT_EQ(row(0), "ab");
  EXPECT_EQ(row(1), "    F1");
  EXPECT_EQ(t()->row, 3);
}

// A protected field below the edited rows stays where it is, protected.
TEST_F(Ibm3151, FormattedLineInsertLeavesAProtectedFieldInPlace) {
  make(kEmulateIBM3151);
  feed("\x1b" "3`one\x1bY% \x1b" "3 \"@label\x1bY& \x1b" "3`\x1bY\" two\x1bY\" \x1bN");
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(3), "two");
  EXPECT_EQ(row(5), " label");
  EXPECT_TRUE(cell(5, 1) & kCellProtected);
  EXPECT_FALSE(cell(3, 0) & kCellProtected);
}

// Formatted erase: unprotected runs ended by a protected cell are overwritten through the
// character path (they take the attribute in force for characters); a run that reaches
// the row end is blanked in the attributes of its first cell; protected cells stay; the
// line erase ends at a field attribute.
TEST_F(Ibm3151, FormattedEraseLeavesProtectedCells) {
  make(kEmulateIBM3151);
  // Row 0: an unprotected field "abcdef", a protected field "label" at column 10, an
  // underlined unprotected field "xyz" at column 20.
  feed("\x1b" "3`abcdef\x1bY *\x1b" "3 \"@label\x1bY 4\x1b" "3bxyz");
  feed("\x1bY \"\x1bI");  // erase the line from column 2
  EXPECT_EQ(row(0), " a         label     xyz");
  EXPECT_EQ(t()->row, 0);
  EXPECT_EQ(t()->col, 2);
  feed("\x1bY 6\x1bJ");  // erase to the end of the screen from column 22
  EXPECT_EQ(row(0), " a         label     x");
  EXPECT_TRUE(cell(0, 22) & kCellUnderline);
  EXPECT_TRUE(cell(1, 0) & kCellUnderline);
  EXPECT_TRUE(cell(0, 11) & kCellProtected);
  // With a character attribute in force, the erased run takes it as typed blanks would.
  feed("\x1bY \"\x1b" "4a\x1bI");
  EXPECT_TRUE(cell(0, 5) & kCellReverse);
  EXPECT_FALSE(cell(0, 12) & kCellReverse);
}

// The block-mode key path: the send keys send as the host's send commands do, on a plain
// and on a formatted screen; other characters show locally; function keys send their
// strings.
TEST_F(Ibm3151, BlockModeKeysStartTheSends) {
  const struct {
    int key;
    const char* command;
  } sends[] = {{316, "\x1b" "8"}, {313, "\x1b 8"}, {314, "\x1b!8"}};
  const std::string screens[] = {"ab\r\ncd\x1b" "A",
                                 "\r\n\x1b" "3 x1\x1b" "3`y2"};
  for (const std::string& screen : screens) {
    for (const auto& s : sends) {
      make(kEmulateIBM3151);
      feed(screen);
      sent().clear();
      EXPECT_EQ(t()->proc->emblk(t(), s.key), 0);
      std::string byKey = sent();
      make(kEmulateIBM3151);
      feed(screen);
      sent().clear();
      feed(s.command);
      EXPECT_EQ(byKey, sent()) << s.key << " on " << screen;
      EXPECT_FALSE(byKey.empty()) << s.key << " on " << screen;
    }
  }
  make(kEmulateIBM3151);
  sent().clear();
  t()->proc->emblk(t(), 'Q');
  EXPECT_EQ(row(0), "Q");
  EXPECT_EQ(sent(), "");
  t()->proc->emblk(t(), 256);  // F1
  EXPECT_EQ(sent(), "\x1b" "a\r");
}

}  // namespace
}  // namespace bv::test
