// The status line is the buffer row below the screen rows: once it exists, a cursor
// address or movement with a row past the screen's still keeps to the screen rows (the
// last one), and only the status-line entry writes the status line.
#include <string>
#include <vector>

#include "lib/te/wyse/wyse_fixture.h"

namespace bv::test {
namespace {

class StatusRow : public WyseFixture {
 protected:
  StatusRow() { recordVideo_ = false; }  // the status line is made by the video pipeline
};

const std::string kStatusMade = "\x1b" "fstatus\r";  // the status line made and left again

struct RowCase {
  const char* name;
  int emulate;
  std::string stream;  // ends in writing "X" at the address, row 25 or more, column 79
  int rows;            // the screen rows of the emulation
};

TEST_F(StatusRow, AddressesPastTheScreenKeepToItsLastRow) {
  const int kWyse50Family[] = {kEmulateADM1,    kEmulateTVI912, kEmulateTVI925, kEmulateTVI950,
                               kEmulateWYSE50, kEmulateWYCOL,  kEmulateADDSVP};
  std::vector<RowCase> cases;
  for (int e : kWyse50Family) {
    cases.push_back({"page address, row 25", e, kStatusMade + "\x1b- 9n" "X", 24});
    cases.push_back({"ESC =, row 25", e, kStatusMade + "\x1b=8n" "X", 24});
    cases.push_back({"ESC =, the largest row code", e, kStatusMade + "\x1b=\x7fn" "X", 24});
  }
  cases.push_back({"ADDS ESC Y, row 25", kEmulateADDSVP, kStatusMade + "\x1bY8n" "X", 24});
  cases.push_back({"Wyse 60 ESC =, row 25", kEmulateWYSE60, "\x1bz(status\r" "\x1b=8n" "X", 24});
  cases.push_back({"Wyse 60 ESC = after a label", kEmulateWYSE60, "\x1bz0label\x7f" "\x1b=8n" "X", 24});
  cases.push_back({"3151 ESC Y, row 25", kEmulateIBM3151, "\x1b=" "\x1bY8n" "X", 24});
  cases.push_back({"3151 ESC Y, the largest row code", kEmulateIBM3151, "\x1b=" "\x1bY\x7fn" "X", 24});
  cases.push_back({"3151 ESC Y with the status line off again", kEmulateIBM3151, "\x1b=\x1b=" "\x1bY8n" "X", 24});
  cases.push_back({"3151-25 ESC Y, row 26", kEmulateIBM3151_25, "\x1b=" "\x1bY9n" "X", 25});
  for (const RowCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", emulate " + std::to_string(c.emulate));
    make(c.emulate);
    feed(c.stream);
    ASSERT_EQ(t()->rows, c.rows);
    ASSERT_EQ(t()->statline, 1);  // the status line exists below the screen
    EXPECT_EQ(t()->row, c.rows - 1);  // the last screen row
    EXPECT_EQ(t()->col, 79);
    EXPECT_EQ(row(c.rows - 1), std::string(78, ' ') + "X");
    EXPECT_EQ(row(c.rows).find('X'), std::string::npos) << row(c.rows);
  }
}

TEST_F(StatusRow, BufferAddressPastTheScreenKeepsToItsLastRow) {
  // The 3151's buffer address writes there while the display cursor stays on the status
  // line the status-line request put it on.
  make(kEmulateIBM3151);
  feed("\x1b=" "\x1bX8n" "X");
  ASSERT_EQ(t()->statline, 1);
  EXPECT_EQ(row(23), std::string(78, ' ') + "X");
  EXPECT_EQ(row(24), "");
}

TEST_F(StatusRow, MovesFromTheScreenNeverReachTheStatusLine) {
  // From the last screen row: a line feed scrolls, cursor down wraps to the top, cursor
  // right at the last column wraps to home; none writes the status line.
  const struct {
    const char* name;
    int emulate;
    std::string stream;
    int row, col;  // cursor after it
  } cases[] = {
      {"Wyse 50 cursor down", kEmulateWYSE50, kStatusMade + "\x1b=7 \x16" "X", 0, 1},
      {"Wyse 50 cursor right at the corner", kEmulateWYSE50, kStatusMade + "\x1b=7o\x0c" "X", 0, 1},
      {"Wyse 50 line feed", kEmulateWYSE50, kStatusMade + "\x1b=7 \n" "X", 23, 1},
      {"3151 cursor down", kEmulateIBM3151, "\x1b=" "\x1bY7 \x1b" "BX", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make(c.emulate);
    feed(c.stream);
    ASSERT_EQ(t()->statline, 1);
    EXPECT_EQ(t()->row, c.row);
    EXPECT_EQ(t()->col, c.col);
    EXPECT_EQ(row(t()->rows).find('X'), std::string::npos) << row(t()->rows);
  }
}

}  // namespace
}  // namespace bv::test
