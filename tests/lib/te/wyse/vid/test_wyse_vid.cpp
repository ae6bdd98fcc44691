// The Wyse family engines tell the window about every cell they change: painting the
// output as it comes gives the same picture as one full repaint of the buffer. Each
// case is a short stream that once painted differently.
#include <string>

#include "lib/te/vid/vid_fixture.h"

namespace bv::test {
namespace {

// Engine ids of the family: Wyse 60 and its 25-line form, PC-TERM, TVI950, WYSE50,
// TVI925, TVI912, ADM1, WYCOL and ADDS Viewpoint.
constexpr int kFamily[] = {10, 11, 12, 13, 14, 15, 16, 17, 33, 34};

class WyseVid : public VidFixture {
 protected:
  // As the runtime does, a change of the screen's size (the status line comes or goes)
  // lays the window out again.
  void SetUp() override {
    current_ = this;
    TeAppHooks hooks;
    hooks.windowSizeChanged = [](te*, int, int) {
      if (current_ && current_->t()) current_->resize();
    };
    hooks_ = hooks;
  }
  static inline WyseVid* current_ = nullptr;

  // Feeds bytes to engine id on a rows x cols screen; the differing pixels between the
  // picture painted as the output came and a full repaint, described.
  std::string paintedDiffers(int id, int rows, int cols, const std::string& bytes) {
    make(id, rows, cols, 10, 20);
    feed(bytes);
    auto painted = textPixels();
    vredraw(t());
    vidsync(t());
    auto full = textPixels();
    if (differing(painted, full) == 0) return "";
    return firstDifference(painted, full, true);
  }
};

// A written character leaves the window at the next cell: the blank that ESC Q inserts
// there, and the cells that ESC W pulls left, are drawn beside the character, not over it.
TEST_F(WyseVid, CharacterEditsAfterText) {
  static const char* const kStreams[] = {
      "w\x1bQ",                // insert a blank after a character
      "9\x1bW",                // delete the character after one
      "AB\x1bQx",              // insert, then text in the new blank
      "ABCDEF\r\x1b=  \x1bW",  // delete after a cursor address
      "ABCDEFGH\x08\x08\x1bW", // delete after backspaces
  };
  for (int id : kFamily)
    for (const char* s : kStreams) {
      SCOPED_TRACE("emulation " + std::to_string(id) + ", stream " + s);
      EXPECT_EQ(paintedDiffers(id, 11, 29, s), "");
    }
}

// Embedded attributes: an attribute position changes the look of the cells after it;
// writing over one removes it and the cells after it take the attributes before it.
TEST_F(WyseVid, AttributePositions) {
  struct Case {
    const char* what;
    int id, rows, cols;
    const char* bytes;
  };
  static const Case kCases[] = {
      {"reverse and blink on the last row reach its last cell (TVI925)", 15, 2, 24, "\n\x1bG&"},
      {"reverse and blink on the last row reach its last cell (WYSE50)", 14, 2, 24, "\n\x1bG&"},
      {"reverse in a row of text, then normal again", 15, 4, 20, "ABCDEFGHIJ\r\x1b=  \x1bG4\x1b= (\x1bG0"},
      {"reverse running on over the following rows (WYSE50)", 14, 4, 12, "abc\x1bG4defghijklmnopq"},
      {"text written over an attribute position", 14, 4, 12, "abc\x1bG4def\r\x1b=  #XY"},
      {"an attribute, then a character deleted before it", 13, 4, 12, "abcd\x1bG8efgh\r\x1bW"},
      {"an attribute, then a blank inserted before it", 16, 4, 12, "abcd\x1bG2efgh\r\x1bQ"},
      {"underline across the screen, then a line inserted", 33, 5, 10, "ab\x1bG8cdefghijklmn\r\x1b" "E"},
      {"dim attribute, then a line deleted (ADDS Viewpoint)", 34, 5, 10, "ab\x1bGpcdefghijklmn\x1b=! \x1bR"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.what) + ", emulation " + std::to_string(c.id));
    EXPECT_EQ(paintedDiffers(c.id, c.rows, c.cols, c.bytes), "");
  }
}

// The IBM 3151's formatted edits and erases move and blank cells of several rows.
TEST_F(WyseVid, IbmFormattedEditsAndErases) {
  const std::string screen = "\x1bY  AAAA\x1bY! BBBB\x1bY\" CCCCC\x1b" "3bFIELD\x1bY# \x1b" "3 \"@lbl\x1b" "3`x\x1bY  ";
  static const char* const kEdits[] = {"\x1bO", "\x1bN", "\x1bY\" \x1bI", "\x1bY!!\x1bJ", "\x1bK", "\x1bY\"'\x1bQ",
                                       "\x1bY\"'\x1bP"};
  for (const char* e : kEdits) {
    SCOPED_TRACE(e + 1);
    EXPECT_EQ(paintedDiffers(19, 6, 20, screen + e), "");
  }
}

// Status-line entries, labels and attributes on the label line.
TEST_F(WyseVid, StatusLineEntries) {
  struct Case {
    int id;
    const char* bytes;
  };
  static const Case kCases[] = {
      {14, "\x1b=% \x1b" "fHello\r\x1bz10123456789"},
      {14, "abc\x1b" "A14\x1b" "fxy\r"},
      {33, "\x1b" "fcolour\r\x1bG4z"},
      {15, "\x1b" "fx\r\x1bh"},
      {10, "\x1b=% \x1b" "fXtext\r\x1b" "A14\x1bz2label\r"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("emulation " + std::to_string(c.id));
    EXPECT_EQ(paintedDiffers(c.id, 6, 30, c.bytes), "");
  }
}

// The status line below the screen, which the video pipeline makes.
class WyseStatusLine : public VidFixture {
 protected:
  std::string statusRow() {
    std::string s;
    const tecell* cells = t()->rowptr[t()->rows];
    for (int c = 0; cells && c < t()->cols; ++c) s += static_cast<char>(cells[c] & 0xFF);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::string screenRow(int r) {
    std::string s;
    for (int c = 0; c < t()->cols; ++c) s += static_cast<char>(t()->rowptr[r][c] & 0xFF);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

TEST_F(WyseStatusLine, Wyse50EntryAndLabels) {
  make(14, 24, 80);
  feed("\x1b=% \x1b" "fHello\r");
  ASSERT_EQ(t()->statline, 1);
  // Column 0 holds a normal attribute position, the text starts at column 1; the cursor
  // is back where it was.
  EXPECT_EQ(statusRow(), " Hello");
  EXPECT_TRUE(t()->rowptr[t()->rows][0] & kCellEmbedded);
  EXPECT_EQ(t()->row, 5);
  EXPECT_EQ(t()->col, 0);
  // A label takes at most eight characters, at column 10 * n + 1.
  feed("\x1bz1" "0123456789");
  EXPECT_EQ(statusRow().substr(11), "01234567");
  EXPECT_EQ(screenRow(5), "89");
  // ESC h is not a WYSE50 command; on the TVI925 it removes the status line.
  feed("\x1bh");
  EXPECT_EQ(t()->statline, 1);
  make(15, 24, 80);
  feed("\x1b" "fx\r");
  EXPECT_EQ(t()->statline, 1);
  feed("\x1bh");
  EXPECT_EQ(t()->statline, 0);
}

TEST_F(WyseStatusLine, Wyse60EntryWithTheLabelAttribute) {
  make(10, 24, 80);
  feed("\x1b=% \x1b" "fXtext\r");
  ASSERT_EQ(t()->statline, 1);
  // The character after ESC f is consumed; the text starts at column 0.
  EXPECT_EQ(statusRow(), "text");
  EXPECT_EQ(t()->row, 5);
  // ESC A 1 gives the whole label line an attribute (reverse), characters kept.
  feed("\x1b" "A14");
  EXPECT_TRUE(t()->rowptr[t()->rows][0] & kCellReverse);
  EXPECT_EQ(statusRow(), "text");
  feed("\x1bh");
  EXPECT_EQ(t()->statline, 0);
}

}  // namespace
}  // namespace bv::test
