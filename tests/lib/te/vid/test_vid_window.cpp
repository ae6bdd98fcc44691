// Window operations: geometry, region scrolling, the status line, blinking, the
// window-shows-the-buffer property over random streams and resizes, and the drawing-off
// rule for host output that comes faster than the screen is refreshed.
#include <cctype>
#include <random>

#include "lib/te/vid/vid_fixture.h"

namespace bv::test {
namespace {

class VidWindow : public VidFixture {
 protected:
  void SetUp() override { make(); }
  void repaint() {
    vredraw(t());
    vidsync(t());
  }
};

TEST_F(VidWindow, FontsFollowTheWindow) {
  make(21, 25, 80);
  t()->offtop = t()->offleft = t()->offbottom = t()->offright = 0;
  WMSize(t(), 768, 1024);
  EXPECT_EQ(t()->basecellw, 12);
  EXPECT_EQ(t()->cellh, 30);
  EXPECT_EQ(t()->hidrows, 0);
  EXPECT_EQ(t()->hidcols, 0);
  EXPECT_EQ(t()->textheight, 25 * 30);
  t()->bufcols = 132;
  WMSize(t(), 768, 1024);
  EXPECT_EQ(t()->basecellw, 7);
  EXPECT_EQ(t()->cellh, 26);
  // Zero sizes count as one pixel; a window too small hides rows and columns.
  WMSize(t(), 0, 0);
  EXPECT_EQ(t()->basecellw, 1);
  EXPECT_EQ(t()->cellh, 1);
  EXPECT_EQ(t()->hidcols, 132);
  EXPECT_EQ(t()->hidrows, 25);
}

TEST_F(VidWindow, ARegionOfOneRowIsClearedFromColumnZero) {
  feed("abcdefgh\r\n");
  int row = t()->rows - 2;
  auto blank = cellPixels(0, 0);
  VidScrollComplexRegion(t(), row, row, 4, 10);
  EXPECT_EQ(differing(cellPixels(row, 0), blank), 0);
  EXPECT_EQ(differing(cellPixels(row, 5), blank), 0);
}

TEST_F(VidWindow, RegionScrollMovesThePixelsOfTheBlock) {
  feed("row0\r\nrow1\r\nrow2\r\n");
  int last = t()->rows - 1;
  auto lower = cellPixels(last - 1, 3);  // the '2'
  VidScrollComplexRegion(t(), last - 3, last - 1, 0, t()->cols - 1);
  EXPECT_EQ(differing(cellPixels(last - 2, 3), lower), 0);
  EXPECT_EQ(differing(cellPixels(last - 1, 3), cellPixels(last, 10)), 0);  // cleared
}

TEST_F(VidWindow, StatusLineWriteAndLeaveReturnToTheSameCell) {
  feed("ab");
  int row = t()->row, col = t()->col;
  vidstatline(t(), 1, 5);
  EXPECT_EQ(t()->statline, 1);
  EXPECT_EQ(t()->row, t()->rows);
  EXPECT_EQ(t()->col, 5);
  vidstatline(t(), 2, 0);
  EXPECT_EQ(t()->row, row);
  EXPECT_EQ(t()->col, col);
  EXPECT_EQ(t()->stattype, 2);
  vidstatline(t(), 3, 0);
  EXPECT_EQ(t()->statline, 0);
}

TEST_F(VidWindow, BlinkingCellsBlankInOddPhasesAndComeBackWhenStopped) {
  int row = t()->rows - 1;
  t()->rowptr[row][2] = 0xFF400000u | 'X';  // the blinking class
  t()->rowptr[row][3] = 0xFF000000u | 'Y';
  repaint();
  auto shown = cellPixels(row, 2), other = cellPixels(row, 3), blank = cellPixels(row, 9);
  TimerCB(t());
  EXPECT_EQ(differing(cellPixels(row, 2), blank), 0);
  EXPECT_EQ(differing(cellPixels(row, 3), other), 0);
  TimerCB(t());
  EXPECT_EQ(differing(cellPixels(row, 2), shown), 0);
  TimerCB(t());
  EmStopBlink(t());
  EXPECT_EQ(differing(cellPixels(row, 2), shown), 0);
  // A blink mask of the reverse bit shows the cell reversed instead.
  EmStartBlink(t());
  t()->blinkmask = kCellReverse;
  TimerCB(t());
  auto reversed = cellPixels(row, 2);
  EXPECT_GT(differing(reversed, shown), 20);
  EXPECT_GT(differing(reversed, blank), 20);
}

// Random host output for an emulation: mostly text and controls, and for the emulations
// with escape sequences, the common ones with random numbers.
std::string randomStream(std::mt19937& rng, int id, size_t length) {
  static const char* const kAnsi[] = {"\x1b[%dA", "\x1b[%dB", "\x1b[%dC", "\x1b[%dD", "\x1b[%d;%dH", "\x1b[%dJ",
                                      "\x1b[%dK", "\x1b[%dL", "\x1b[%dM", "\x1b[%dP", "\x1b[%d@", "\x1b[%dX",
                                      "\x1b[%d;%dr", "\x1b[%dm", "\x1b[3%dm", "\x1b[4%dm", "\x1b[%d;%dm",
                                      "\x1b#%d", "\x1b(0", "\x1b(B", "\x1b" "7", "\x1b" "8", "\x1b" "D",
                                      "\x1b" "M", "\x1b" "E", "\x1b[?%dh", "\x1b[?%dl", "\x1b[%dS", "\x1b[%dT"};
  static const char* const kWyse[] = {"\x1b=%c%c", "\x1bG%c", "\x1b" "E", "\x1b" "R", "\x1bQ%c", "\x1bW",
                                      "\x1bT", "\x1bY", "\x1b*", "\x1b+", "\x1b)", "\x1b(", "\x1bH%c"};
  std::string out;
  std::uniform_int_distribution<int> pick(0, 99), small(0, 9), printable(32, 126);
  bool ansi = id != 21 && id != 10 && id != 11 && id != 12 && (id < 13 || id > 17) && id != 33 && id != 34;
  bool wyse = !ansi && id != 21;
  while (out.size() < length) {
    int p = pick(rng);
    char buf[32];
    if (p < 60) {
      out += static_cast<char>(printable(rng));
    } else if (p < 70) {
      out += "\r\n";
    } else if (p < 74) {
      out += '\n';
    } else if (p < 78) {
      out += '\r';
    } else if (p < 81) {
      out += '\b';
    } else if (p < 84) {
      out += '\t';
    } else if (p < 96 && ansi) {
      const char* f = kAnsi[std::uniform_int_distribution<size_t>(0, std::size(kAnsi) - 1)(rng)];
      snprintf(buf, sizeof buf, f, small(rng), small(rng) + 1);
      out += buf;
    } else if (p < 96 && wyse) {
      const char* f = kWyse[std::uniform_int_distribution<size_t>(0, std::size(kWyse) - 1)(rng)];
      snprintf(buf, sizeof buf, f, 32 + small(rng), 32 + small(rng));
      out += buf;
    } else {
      out += std::string(static_cast<size_t>(small(rng) * 8), static_cast<char>(printable(rng)));
    }
  }
  return out;
}

// The bytes as the text of a C++ string literal (a hex escape followed by a hex digit
// ends the literal piece, so that the digit is not read into the escape).
std::string escaped(const std::string& bytes) {
  std::string out;
  bool afterEscape = false;
  for (unsigned char c : bytes) {
    char buf[8];
    if (c >= 32 && c < 127 && c != '\\' && c != '"') {
      if (afterEscape && isxdigit(c)) out += "\" \"";
      out += static_cast<char>(c);
      afterEscape = false;
    } else {
      snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
      afterEscape = true;
    }
  }
  return out;
}

// After any stream the window shows the buffer: painting as the output came gives the
// same framebuffer as one full repaint. Between pieces the screen and window are resized.
// A failure names a shortened stream that still differs.
class VidProperty : public VidWindow, public ::testing::WithParamInterface<int> {};

// Emulations whose random streams still find a difference, with the reason; they are
// skipped until mended and then leave this table.
struct PendingId {
  int id;
  const char* reason;
};
const std::vector<PendingId> kPendingIds = {};

TEST_P(VidProperty, IncrementalPaintingEqualsAFullRepaint) {
  int id = GetParam();
  if (!te_proc_for_id(id)) GTEST_SKIP() << "emulation " << id << " is not bound";
  // BV_RUN_PENDING=1 runs the pending ones too, to see their shortened streams.
  for (const PendingId& p : kPendingIds)
    if (p.id == id && !getenv("BV_RUN_PENDING")) GTEST_SKIP() << "emulation " << id << ": " << p.reason;
  // BV_PROPERTY_SEED=N tries other streams than the fixed ones.
  const char* seed = getenv("BV_PROPERTY_SEED");
  std::mt19937 rng(static_cast<unsigned>(seed ? atol(seed) : 20261212) + static_cast<unsigned>(id));
  struct Step {
    std::string bytes;
    int rows = 0, cols = 0;  // a resize when set
  };
  // The sanitizer build plays the first half of the same rounds: it looks for memory
  // faults, which the fuzz targets hunt as well, and stays short on small machines.
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kRounds = 3;
#else
  constexpr int kRounds = 6;
#endif
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("emulation " + std::to_string(id) + " round " + std::to_string(round));
    std::uniform_int_distribution<int> rows(2, 12), cols(8, 40), cell(6, 14);
    int r0 = rows(rng), c0 = cols(rng), cw = cell(rng), ch = 2 * cell(rng);
    std::vector<Step> steps;
    for (int piece = 0; piece < 5; ++piece) {
      steps.push_back({randomStream(rng, id, 400)});
      if (piece % 2) steps.push_back({"", rows(rng), cols(rng)});
    }
    // Runs the steps; true when the window then shows the buffer.
    auto agrees = [&](const std::vector<Step>& run, std::string* why) {
      make(id, r0, c0, cw, ch);
      for (const Step& step : run) {
        if (step.rows) setSize(step.rows, step.cols);
        feed(step.bytes);
      }
      auto painted = textPixels();
      vredraw(t());
      vidsync(t());
      auto full = textPixels();
      if (differing(painted, full) == 0) return true;
      if (why) *why = firstDifference(painted, full, true) + "\n" + differingCells(painted, full);
      return false;
    };
    for (size_t i = 0; i < steps.size(); ++i) {
      std::vector<Step> run(steps.begin(), steps.begin() + static_cast<long>(i) + 1);
      if (agrees(run, nullptr)) continue;
      // Shrink the failing steps: drop resizes, then ever smaller pieces of the bytes,
      // while the difference stays.
      for (Step& step : run) {
        Step kept = step;
        step.rows = step.cols = 0;
        if (agrees(run, nullptr)) step = kept;
      }
      for (size_t chunk = 256; chunk >= 1; chunk /= 2) {
        for (Step& step : run) {
          for (size_t at = 0; at < step.bytes.size();) {
            std::string kept = step.bytes;
            step.bytes.erase(at, chunk);
            if (agrees(run, nullptr)) {
              step.bytes = kept;
              at += chunk;
            }
          }
        }
      }
      std::string why, stream = "start " + std::to_string(r0) + "x" + std::to_string(c0) + ", cells " +
                                          std::to_string(cw) + "x" + std::to_string(ch) + "\n";
      for (const Step& step : run) {
        if (step.rows) stream += "resize " + std::to_string(step.rows) + "x" + std::to_string(step.cols) + "\n";
        if (!step.bytes.empty()) stream += "bytes \"" + escaped(step.bytes) + "\"\n";
      }
      Step last = run.back();
      if (!last.bytes.empty()) {
        run.back().bytes.pop_back();
        agrees(run, nullptr);
      }
      std::string state = "before the last byte: cursor " + std::to_string(t()->row) + "," + std::to_string(t()->col) +
                          " video " + std::to_string(t()->vrow) + "," + std::to_string(t()->vcol) + " wrap " +
                          std::to_string(t()->vwrap) + "/" + std::to_string(t()->wrappending) + "\n";
      for (int r = 0; r < t()->rows + t()->statline; ++r) {
        std::string line;
        for (int c = 0; c < t()->cols; ++c) line += static_cast<char>(t()->rowptr[r][c] & 0x7F);
        state += "|" + line + "| " + std::to_string(t()->lineattr[r]) + "\n";
      }
      run.back() = last;
      agrees(run, &why);
      FAIL() << why << "\nshortest failing stream found:\n" << stream << "screen " << t()->rows << "x" << t()->cols
             << "\n" << state;
    }
  }
}

// Short streams the property test once found, each where painting as the output came
// differed from a full repaint.
TEST_F(VidWindow, IncrementalPaintingEqualsAFullRepaintOnFoundStreams) {
  struct Case {
    const char* what;
    int id, rows, cols, cw, ch;  // screen and cell size
    const char* before;          // bytes before the resize
    int resizeRows, resizeCols;
    const char* bytes;
  };
  static const Case kCases[] = {
      {"NEL on the last row, then text", 2, 8, 33, 10, 20, "", 0, 0, "J\x1b" "EJ"},
      {"NEL on the last row, then text (Linux console)", 32, 10, 10, 10, 20, "", 0, 0, "B\x1b" "EB"},
      {"132 columns, background colour, scroll down", 4, 4, 17, 10, 20, "\x1b[?3h", 0, 0, "\x1b[45m\x1b[T"},
      {"restore cursor, text, black foreground", 5, 11, 31, 10, 20, "", 0, 0, "\x1b" "8y\x1b[30m"},
      {"text that wraps at the last row (ANSI)", 7, 12, 38, 10, 20, "", 8, 9, "000000lyo"},
      {"text that wraps at the last row (AT386)", 8, 12, 29, 10, 20, "", 0, 0, "555555555555555555555555>!!pX"},
      {"a full last row (SCO ANSI)", 9, 7, 12, 10, 20, "", 0, 0, "llllllllllll"},
      {"screen alignment, then a double-width row", 2, 8, 33, 10, 20, "", 0, 0, "\x1b#8\x1b#6"},
      {"a character, then a double-height row", 3, 2, 32, 10, 20, "", 9, 39, "\x1b[d,\x1b#4"},
      {"double-height row, background colour, line feed", 4, 4, 17, 10, 20, "", 9, 37, "\x1b#4\x1b[43m\x0a"},
      {"autowrap off, a full row, then double width", 7, 12, 38, 10, 20, "x\x1b[?7l>", 8, 9, "0000lyo\x1b#6"},
      {"margins reset, a character, then double height", 32, 2, 8, 10, 20, "\x1b[r", 9, 35, "B\x1b#4"},
      {"text wrapping into a double-width row from a full row", 2, 8, 33, 13, 26, "", 0, 0,
       "\x1b#6\x0a\x0a###############################%xY\x1b[2H\x1b[40m\x0a\x0a"
       "ffffffffffffffffffffffffffffffffffffffffffffffff>$"},
      {"bold, reverse screen, double height and a tab", 8, 12, 29, 11, 20, "\x1b[40m", 8, 17,
       "\x1b[1m\x1b[?5h\x1b#3\x09`"},
      {"a character and a line feed collected on a double-height last row", 4, 4, 17, 7, 28, "", 9, 37,
       "\x1b" "7\x1b#4\x1b[43m\x1b" "8|\x0a"},
      {"reverse screen, then a reversed blank in the last cell", 8, 10, 36, 8, 12, "\x1b[?5h", 0, 0, "\x1b[7m\x1b[P"},
      {"double height on the last row, insert line, then text", 2, 10, 36, 8, 12, "", 0, 0, "\x1b#4\x1b[LS"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.what) + ", emulation " + std::to_string(c.id));
    make(c.id, c.rows, c.cols, c.cw, c.ch);
    feed(c.before);
    if (c.resizeRows) setSize(c.resizeRows, c.resizeCols);
    feed(c.bytes);
    auto painted = textPixels();
    repaint();
    EXPECT_EQ(differing(painted, textPixels()), 0)
        << firstDifference(painted, textPixels(), true) << "\n" << differingCells(painted, textPixels());
  }
}

// Every character engine: the VT, ANSI, Wyse, TeleVideo, ADDS, IBM 3101/3151, PC-TERM
// and TTY families.
std::vector<int> allEngineIds() {
  std::vector<int> ids;
  for (int id = kIdVT320; id <= kIdTTY; ++id) ids.push_back(id);
  for (int id = kIdVT420; id <= kIdADDSVP; ++id) ids.push_back(id);
  return ids;
}
INSTANTIATE_TEST_SUITE_P(Emulations, VidProperty, ::testing::ValuesIn(allEngineIds()),
                         [](const ::testing::TestParamInfo<int>& info) { return "id" + std::to_string(info.param); });

// Host output that comes faster than the screen refreshes: with drawing off nothing is
// painted per byte; the refresh repaints once and gives the same picture as painting
// every byte.
TEST_F(VidWindow, OutputWithDrawingOffIsPaintedOncePerRefresh) {
  std::mt19937 rng(7);
  std::string stream = randomStream(rng, 21, 4096);
  make(21, 24, 80, 8, 16);
  feed(stream);
  auto everyByte = pixels();

  make(21, 24, 80, 8, 16);
  frame_.rects = frame_.all = 0;
  for (size_t at = 0; at < stream.size(); at += 1024) {
    // A full read of 1024 bytes switches drawing off until the next tick.
    t()->vidon = 0;
    for (size_t i = at; i < std::min(stream.size(), at + 1024); ++i) ttyout(t(), static_cast<unsigned char>(stream[i]));
  }
  EXPECT_EQ(frame_.rects + frame_.all, 0);
  // The tick: drawing on, one repaint, the caret placed.
  t()->vidon = 1;
  vredraw(t());
  vidsync(t());
  EXPECT_EQ(differing(everyByte, pixels()), 0) << firstDifference(everyByte, pixels());
}

}  // namespace
}  // namespace bv::test
