// The IBM engines as the runtime sees them (IbmEngine): rows counted from the top both
// ways (a tap in, the cursor out), and the session's colours handed in with one call per
// configuration push.
#include <filesystem>
#include <functional>

#include "lib/ite/te5250/te5250_record.h"
#include "lib/pgl/pgl.h"
#include "platform/raster/screen.h"
#include "runtime_fixture.h"
#include "support/ibm_line_screen.h"

namespace bv::test {
namespace {

class IbmEngines : public RuntimeTest {
 protected:
  // A host screen of the session's mode as the telnet connection passes it: a 3270 Write
  // with a keyboard restore and "A" at the top left; a 5250 clear unit and a write of "A"
  // at row 1, column 2.
  std::string hostScreen() const {
    std::vector<uint8_t> r;
    if (app->mode == kMode3270) {
      r = {0xF5, 0xC3, 0xC1};
    } else {
      const std::vector<uint8_t> data = {0x04, 0x40, 0x04, 0x11, 0x00, 0x08, 0x11, 0x01, 0x02, 0xC1};
      r = *BuildTn5250Header(0, kOpPutGet, data.size());
      r.insert(r.end(), data.begin(), data.end());
    }
    std::string wire;
    for (uint8_t b : r) {
      wire += static_cast<char>(b);
      if (b == 0xFF) wire += '\xFF';
    }
    return wire + "\xFF\xEF";
  }
};

// The first pixel from 0 at which the mapping gives the value; -1 when none does.
int firstPixel(const std::function<int(int)>& at, int value, int limit) {
  for (int p = 0; p < limit; ++p)
    if (at(p) == value) return p;
  return -1;
}

TEST_F(IbmEngines, ATapMovesTheCursorToTheCellUnderItCountingRowsFromTheTop) {
  for (const char* emulate : {"24", "22"}) {
    SCOPED_TRACE(emulate);
    FakeConnection* c = connectFake({{"emulate", emulate}});
    ASSERT_NE(app->mode, kModeCharacter);
    c->chunks = {hostScreen()};
    app_oncom(app);
    IbmEngine* e = app->ibm;
    ASSERT_GT(e->screenRows(), 3);
    EXPECT_EQ(e->cellAt(0, app->mode == kMode3270 ? 0 : 1) & 0xFF, 'A') << "the host's text on the top row";
    EXPECT_EQ(e->rowAt(firstPixel([&](int y) { return e->rowAt(y); }, 0, 4000)), 0);
    int x = firstPixel([&](int p) { return e->columnAt(p); }, 5, 4000);
    int y = firstPixel([&](int p) { return e->rowAt(p); }, 2, 4000);
    ASSERT_GE(x, 0);
    ASSERT_GE(y, 0);
    EXPECT_GT(y, firstPixel([&](int p) { return e->rowAt(p); }, 1, 4000)) << "row 2 lies below row 1";
    app_mouse_press(app, 0, x, y);
    EXPECT_EQ(e->cursorRow(), 2);
    EXPECT_EQ(e->cursorCol(), 5);
    EXPECT_EQ(e->columnAt(-5), -1);
    EXPECT_EQ(e->rowAt(100000), -1);
    app_disconnect(app);
  }
}

// The colour keys reach the engine in one piece: the "RGBMap" entries that are set, the
// background, the field colours and the seven 5250 colours in their key order, and the
// cursor's colour number; the cursor colour it answers becomes the session's.
TEST_F(IbmEngines, TheColoursOfAPushGoToTheEngineInOneCall) {
  struct ColourRecorder : IbmEngine {
    void gotData(const uint8_t*, int, bool) override {}
    void processKey(int) override {}
    std::string terminalTypeName() override { return "IBM-3278-2"; }
    bool setColours(const IbmColours& colours, uint32_t& cursor) override {
      calls.push_back(colours);
      cursor = 0x00ABCDEF;
      return false;
    }
    std::vector<IbmColours> calls;
  };
  app_set_te_using_dictionary(app, dictWith({{"emulate", "24"}}));
  auto engine = std::make_unique<ColourRecorder>();
  ColourRecorder* e = engine.get();
  app->ibm3270 = std::move(engine);
  app->ibm = e;
  app_set_te_using_dictionary(
      app, dictWith({{"emulate", "24"}, {"RGBMap0", "010203"}, {"RGBMap18", "0x00A0B0C0"}, {"colorbg0", "7"},
                     {"colorfg5", "1"}, {"colorfg6", "2"}, {"colorfg7", "3"}, {"colorfg8", "4"}, {"5250colfg0", "11"},
                     {"5250colfg18", "12"}, {"5250colfg24", "13"}, {"5250colfg2", "14"}, {"5250colfg8", "15"},
                     {"5250colfg16", "16"}, {"5250colfg26", "17"}, {"CursorColor", "9"}}));
  ASSERT_EQ(e->calls.size(), 1u);
  const IbmColours& c = e->calls[0];
  EXPECT_EQ(c.rgb[0], 0x00030201u);
  EXPECT_EQ(c.rgb[18], 0x00C0B0A0u);
  for (int i = 1; i < 18; ++i) EXPECT_FALSE(c.rgb[i].has_value()) << i;
  EXPECT_EQ(c.background, 7);
  EXPECT_EQ(c.fields, (std::array<int, 4>{1, 2, 3, 4}));
  EXPECT_EQ(c.attributes5250, (std::array<int, 7>{11, 12, 13, 14, 15, 16, 0})) << "17 is no palette number";
  EXPECT_EQ(c.cursor, 9);
  EXPECT_EQ(app->cursorColor, 0x00ABCDEFu);
  EXPECT_EQ(app->pgl->caretcolor, 0x00ABCDEFu);
}

// Both engines read a colour number as an entry of the configured table: the cursor
// colour 7 is "RGBMap6".
TEST_F(IbmEngines, TheCursorColourIsTheConfiguredTableEntry) {
  for (const char* emulate : {"24", "22"}) {
    SCOPED_TRACE(emulate);
    app_set_te_using_dictionary(app, dictWith({{"emulate", emulate}, {"RGBMap6", "AABBCC"}, {"CursorColor", "7"}}));
    EXPECT_EQ(app->cursorColor, 0x00CCBBAAu);
  }
}

// A 3270 screen changes its colours (and repaints) only when the configured colours
// differ from those it shows.
TEST_F(IbmEngines, TheThreeTwoSeventyScreenRepaintsOnlyForNewColours) {
  app_set_te_using_dictionary(app, dictWith({{"emulate", "24"}, {"RGBMap4", "102030"}, {"colorbg0", "5"}}));
  MorDict* same = dictWith({{"emulate", "24"}, {"colorbg0", "5"}});
  EXPECT_EQ(app_set_color(app, 0, 5, same, 1), 0) << "the same background";
  EXPECT_EQ(app_set_color(app, 0, 6, same, 1), 1) << "another background";
  EXPECT_EQ(app_set_color(app, 0, 6, same, 1), 0);
  delete same;
}

// Both IBM screens take the window's cell size on every resize: at 1,024 x 768, at
// 1,030 x 770 (the same cells, in new pixels) and at 400 x 300 the screen, filled with
// "|", is painted whole (a line for every column and one unbroken line down all the rows,
// the status line under them), in the widest cells that fit the window's width and rows
// that fill its height down to the status line; the pixels a tap maps to cells are the
// painted cells.
TEST_F(IbmEngines, EveryScreenTakesTheWindowsCellSizeOnEveryResize) {
  struct Case {
    const char* name;
    const char* emulate;
    const char* modelKey;
    const char* model;
    int rows, columns;
  } cases[] = {
      {"3270-24x80", "24", "em3270idx", "0", 24, 80},
      {"3270-27x132", "24", "em3270idx", "3", 27, 132},
      {"5250-24x80", "22", "em5250idx", "2", 24, 80},
      {"5250-27x132", "22", "em5250idx", "1", 27, 132},
  };
  const std::string pictures = std::string(BV_PICTURES_DIR) + "/ibm-resize";
  std::filesystem::create_directories(pictures);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FakeConnection* c = connectFake({{"emulate", k.emulate}, {k.modelKey, k.model}});
    ASSERT_NE(app->mode, kModeCharacter);
    std::vector<uint8_t> record = app->mode == kMode3270 ? line_screen::record3270(k.rows, k.columns)
                                                         : line_screen::data5250(k.rows, k.columns);
    if (app->mode == kMode5250) {
      std::vector<uint8_t> header = *BuildTn5250Header(0, kOpPutGet, record.size());
      record.insert(record.begin(), header.begin(), header.end());
    }
    std::string wire;
    for (uint8_t b : record) wire += b == 0xFF ? std::string("\xFF\xFF") : std::string(1, static_cast<char>(b));
    c->chunks = {wire + "\xFF\xEF"};
    while (!c->chunks.empty()) app_oncom(app);  // a pass reads 1,024 bytes
    IbmEngine* e = app->ibm;
    ASSERT_EQ(e->screenRows(), k.rows);
    ASSERT_EQ(e->screenCols(), k.columns);
    for (auto [width, height] : {std::pair{1024, 768}, std::pair{1030, 770}, std::pair{400, 300}}) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
      app_onresize(app, width, height, 0);
      const raster::Screen* screen = app->pgl->screen;
      ASSERT_NE(screen, nullptr);
      ASSERT_EQ(screen->xres, width);
      ASSERT_EQ(screen->yres, height);
      winwritepng(app->pgl, (pictures + "/" + k.name + "-" + std::to_string(width) + ".png").c_str());
      const line_screen::Painted p =
          line_screen::measure(width, height, [screen](int x, int y) { return screen->pixel(x, y); });
      ASSERT_EQ(p.lines.size(), static_cast<size_t>(k.columns)) << "columns painted";
      EXPECT_TRUE(p.evenlySpaced());
      const int cellWidth = p.cellWidth();
      EXPECT_LE(k.columns * cellWidth, width);
      EXPECT_GT(k.columns * (cellWidth + 1), width) << "cells of " << cellWidth << " pixels leave room for wider ones";
      const int cellHeight = (p.bottom - p.top + 1) / k.rows;
      EXPECT_EQ(p.top, 0);
      EXPECT_EQ(p.bottom - p.top + 1, k.rows * cellHeight) << "rows painted";
      ASSERT_GT(p.statusLine, p.bottom) << "no status line under the rows";
      // Above the status line (half a cell under the top of its strip) the rows leave less
      // than a pixel a row.
      EXPECT_LT(p.statusLine - p.bottom, k.rows + cellHeight) << "rows of " << cellHeight << " pixels leave room for taller ones";
      // The cell a pixel maps to is the cell painted there.
      for (int column : {0, k.columns - 1}) {
        EXPECT_EQ(e->columnAt(p.lines[static_cast<size_t>(column)]), column);
        EXPECT_EQ(e->columnAt(column * cellWidth), column);
        EXPECT_EQ(e->columnAt((column + 1) * cellWidth - 1), column);
      }
      EXPECT_EQ(e->rowAt(p.bottom), k.rows - 1);
      EXPECT_EQ(e->rowAt(p.bottom - cellHeight + 1), k.rows - 1);
      EXPECT_EQ(e->rowAt(p.bottom - cellHeight), k.rows - 2);
    }
    app_disconnect(app);
  }
}

}  // namespace
}  // namespace bv::test
