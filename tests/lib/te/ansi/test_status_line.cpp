// The status line below the screen rows, for every family that lets the host write into
// it: a cursor on it stays on it until the host leaves it, a line feed or a wrap never
// scrolls the screen or reaches the history, and leaving returns the cursor to where it
// stood on the screen.
#include <string>

#include "lib/te/wyse/wyse_fixture.h"

namespace bv::test {
namespace {

class StatusLine : public WyseFixture {
 protected:
  StatusLine() { recordVideo_ = false; }  // the status line is made by the video pipeline
  std::string statusText() { return t()->statline ? row(t()->rows) : std::string("<none>"); }
};

std::string digits(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}

TEST_F(StatusLine, StaysApartFromTheScreen) {
  const std::string longText = digits(100);
  const std::string longStatus = digits(79) + "9";  // the last column takes what overflows
  const struct {
    const char* name;
    int emulate;
    std::string stream;
    std::string row0, row1, status;
    int row, col;  // cursor; -1: on the status line
  } cases[] = {
      {"line feeds on the status line", kEmulateVT320, "TOP\r\nL2\x1b[1$~\x1b[1$}AB\n\n\x1b[0$}X", "TOP", "L2X", "AB", 1,
       3},
      {"cursor forward stays on it", kEmulateVT320, "\x1b[1$}AB\x1b[3CZ\x1b[0$}X", "X", "", "AB   Z", 0, 1},
      {"vertical moves keep the row", kEmulateVT320,
       "\x1b[1$}AB\x1b[5;10HC\x1bMD\x1b" "DE\x1b[2AF\x1b[3BG\x1b" "EH\x1b[0$}X", "X", "", "HB       CDEFG", 0, 1},
      {"text longer than the line", kEmulateVT320, "ab\x1b[1$}" + longText + "\x1b[0$}X", "abX", "", longStatus, 0, 3},
      {"still on it before leaving", kEmulateVT420, "ab\x1b[1$}" + longText, "ab", "", longStatus, -1, 79},
      {"entering twice keeps the main cursor", kEmulateVT320, "L1\x1b[1$}\x1b[1$}S\x1b[0$}X", "L1X", "", "S", 0, 3},
      {"3151: text longer than the line", kEmulateIBM3151, "ab\x1b=" + longText + "\x1b=X", "abX", "", longStatus, 0, 3},
      {"3151: moves and line feeds", kEmulateIBM3151, "ab\x1b=AB\x1b" "A\x1b" "B\nC\x1b" "D\x1b" "DE\x1b=X", "abX", "", "AEC",
       0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make(c.emulate);
    if (c.emulate != kEmulateIBM3151) feed("\x1b[H");  // a new VT screen starts with the cursor on its last row
    int history = t()->sbcount;
    feed(c.stream);
    EXPECT_EQ(row(0), c.row0);
    EXPECT_EQ(row(1), c.row1);
    EXPECT_EQ(statusText(), c.status);
    EXPECT_EQ(t()->row, c.row < 0 ? t()->rows : c.row);
    EXPECT_EQ(t()->col, c.col);
    EXPECT_EQ(t()->sbcount, history) << "nothing went to the history";
  }
}

// With a status line below the screen, cursor addressing and movement keep to the rows
// shown: a host that measures the screen after giving the status line its type (the
// cursor sent far down, then its report, as the terminal descriptions' "dsl" leaves it)
// counts the rows shown, and text written there shows on the last of them. Only the
// status line chosen as the display puts the cursor on it.
TEST_F(StatusLine, TheCursorKeepsToTheRowsShown) {
  const struct {
    const char* name;
    std::string stream;
  } roads[] = {
      {"a position far below", "\x1b[999;999H"},
      {"HVP onto the row under the screen", "\x1b[25;80f"},
      {"VPA", "\x1b[80G\x1b[99d"},
      {"CUD", "\x1b[80G\x1b[99B"},
      {"a cursor saved on the status line, restored on the screen", "\x1b[1$}\x1b[80G\x1b" "7\x1b[0$}\x1b" "8"},
  };
  for (int emulate : {kEmulateVT220, kEmulateVT320, kEmulateVT420}) {
    for (std::string type : {"[0$~", "[$~", "[1$~"}) {
      for (const auto& road : roads) {
        SCOPED_TRACE(std::to_string(emulate) + " ESC" + type + ": " + road.name);
        make(emulate);
        feed("\x1b F\x1b" + type + road.stream + "\x1b[6nX");  // S7C1T: a 7-bit report
        ASSERT_EQ(t()->statline, 1);
        EXPECT_EQ(sent(), "\x1b[24;80R");
        EXPECT_EQ(row(23), std::string(79, ' ') + "X");
        EXPECT_EQ(statusText(), "");
        EXPECT_EQ(t()->row, 23);
        EXPECT_EQ(t()->col, 79);
      }
    }
  }
}

// The same in the families whose host writes the status line by an entry of its own: once
// the entry has ended, a cursor address far below the screen puts the cursor on the
// screen's last row, never on the status line.
TEST_F(StatusLine, AnAddressBelowTheScreenKeepsToTheRowsShown) {
  const std::string wyse = "\x1b" "fhello\r\x1b=z!X", ibm = "\x1b=hi\x1b=\x1bYz!X";
  const struct {
    int emulate;
    std::string stream;
  } cases[] = {
      {kEmulateADM1, wyse},   {kEmulateTVI912, wyse},  {kEmulateTVI925, wyse},  {kEmulateTVI950, wyse},
      {kEmulateWYSE50, wyse}, {kEmulateWYSE60, wyse},  {kEmulateADDSVP, wyse},  {kEmulateWYCOL, wyse},
      {kEmulateIBM3151, ibm}, {kEmulateIBM3151_25, ibm},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(emulateTermNames[c.emulate]);
    make(c.emulate);
    feed(c.stream);
    ASSERT_EQ(t()->statline, 1);
    const int last = t()->rows - 1;
    EXPECT_EQ(row(last), " X");
    EXPECT_EQ(t()->row, last);
    EXPECT_EQ(t()->col, 2);
    EXPECT_EQ(statusText().find('X'), std::string::npos);
  }
}

// A status line made by DECSSDT and then selected shows the default colours, as one that
// DECSASD itself creates (not a map nothing filled: black on black).
TEST_F(StatusLine, MadeByItsTypeThenSelectedTakesTheDefaultColours) {
  for (const char* stream : {"\x1b[1$~\x1b[1$}", "\x1b[1$}", "\x1b[2$~\x1b[1$}"}) {
    make(kEmulateVT320);
    feed(stream);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(t()->cat[i].colour, t()->defcat[i].colour) << stream << " entry " << i;
      EXPECT_EQ(t()->cat[i].flags, t()->defcat[i].flags) << stream << " entry " << i;
    }
  }
}

}  // namespace
}  // namespace bv::test
