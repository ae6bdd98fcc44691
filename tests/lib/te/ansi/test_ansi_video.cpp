// Rendition on a painting engine: what one SGR hands to the video layer.
#include <cstring>
#include <string>
#include <vector>

#include "lib/te/vid/vid_fixture.h"

namespace bv::test {
namespace {

class AnsiVideo : public VidFixture {
 protected:
  struct Outcome {
    uint32_t attr, physical, brush;
  };
  // The state after the set-up and then sgr, sent whole or byte by byte.
  Outcome run(const char* sgr, bool whole) {
    make(kIdVT220, 6, 20);
    feed("\x1b[33;42mtext\x1b[1m");
    if (whole) {
      ttyoutbuf(t(), reinterpret_cast<const uint8_t*>(sgr), static_cast<int>(strlen(sgr)));
    } else {
      feed(sgr);
    }
    auto* brush = static_cast<HGDIOBJ>(t()->brush);
    return {t()->attr, t()->lastvattr, brush ? brush->brushcolor : 0u};
  }
};

// One rendition with a reset and several colours leaves the attribute, the physical
// attribute and the window brush as the same steps sent in parts do: the brush follows
// class 0's colours even when the rendition ends in another class.
TEST_F(AnsiVideo, OneRenditionEndsAsItsStepsInParts) {
  struct Case {
    const char* whole;
    const char* parts;
  };
  const Case cases[] = {
      {"\x1b[0;1;41m", "\x1b[0;41m\x1b[1m"},
      {"\x1b[31;44;7m", "\x1b[31;44m\x1b[7m"},
      {"\x1b[1;0;32m", "\x1b[0;32m"},
      {"\x1b[0;7m", "\x1b[0m\x1b[7m"},
      {"\x1b[35;1;46;4m", "\x1b[35;46m\x1b[1;4m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.whole + 1);
    Outcome parts = run(c.parts, false);
    EXPECT_NE(parts.brush, 0u);
    for (bool whole : {false, true}) {
      Outcome one = run(c.whole, whole);
      EXPECT_EQ(one.attr, parts.attr);
      EXPECT_EQ(one.physical, parts.physical);
      EXPECT_EQ(one.brush, parts.brush);
    }
  }
}

// Through a run of colour changes the device context draws with the record's own pen in
// the text colour of the moment: an underline under each character in its colour.
TEST_F(AnsiVideo, PenAndBrushFollowEveryColourChange) {
  make(kIdVT220, 6, 20);
  const char* const renditions[] = {"\x1b[4;31;42m", "\x1b[32m", "\x1b[0;4;33;44m", "\x1b[1m", "\x1b[35;40m",
                                    "\x1b[0;4;7m", "\x1b[36m", "\x1b[37;41m"};
  for (const char* sgr : renditions) {
    SCOPED_TRACE(sgr + 1);
    const int row = t()->row, col = t()->col;
    feed(std::string(sgr) + "_");
    auto* pen = static_cast<HGDIOBJ>(t()->pen);
    ASSERT_NE(pen, nullptr);
    EXPECT_EQ(vidDC(t())->pen, pen);
    EXPECT_EQ(pen->pen()->colour, t()->fgrgb | 0xFF000000u);
    // The underline's pixel under the character just written, in its text colour.
    const uint32_t fg = t()->rgbmap[(EmPhysAttr(t(), t()->rowptr[row][col]) >> 24) & 0xF];
    const uint32_t pixel = ctx_->screen->pixel(t()->offleft + col * t()->cellw + t()->cellw / 2,
                                               t()->offtop + (row + 1) * t()->cellh - 1);
    // (The colour map holds red in its low byte, the screen in its high one.)
    const uint32_t shown = ((fg & 0xFF) << 16) | (fg & 0xFF00) | ((fg >> 16) & 0xFF);
    EXPECT_EQ(pixel & 0xFFFFFF, shown) << "row " << row << ", column " << col;
  }
}

// A rendition whose numbers the engine keeps (up to 16) gives the same attribute,
// physical attribute, window brush, colour map and cells as the same numbers with
// do-nothing numbers added past the 16 kept, which the engine takes one step at a time:
// resets, colours, default colours, flags, unknown numbers, in every order, from an
// attribute of class 0 and of another class, and on a variant that keeps the erase
// protection in its attribute.
TEST_F(AnsiVideo, RenditionEndsAlikeWhicheverWayItsNumbersAreRead) {
  struct State {
    uint32_t attr, sgrattr, physical, brush;
    std::vector<uint32_t> map, cells;
    bool operator==(const State&) const = default;
  };
  auto state = [this](const std::string& sgr, int id, const char* before) {
    make(id, 6, 20);
    feed(before);
    feed("a");
    // (The do-nothing bytes after it let a whole read find the numbers at once.)
    const std::string read = sgr + std::string(30, '\0');
    ttyoutbuf(t(), reinterpret_cast<const uint8_t*>(read.data()), static_cast<int>(read.size()));
    feed("b");
    vidsync(t());
    auto* brush = static_cast<HGDIOBJ>(t()->brush);
    State s{t()->attr, t()->sgrattr, t()->lastvattr, brush ? brush->brushcolor : 0u, {}, {}};
    for (const tecat& c : t()->cat) s.map.insert(s.map.end(), {c.flags, c.colour});
    s.cells.assign(t()->rowptr[t()->row], t()->rowptr[t()->row] + t()->cols);
    return s;
  };
  const char* const renditions[] = {
      "31",     "42",        "0",       "1",        "31;42",     "42;31",    "0;7",     "7;0",         "1;0;32",
      "0;1;41", "35;1;46;4", "39;49",   "38;5;196", "48;5;21;1", "30;0",     "0;30;0",  "22;24;25;27", "40;1;37;0;44",
      "90;107", "1;2;3;4;5;6;7;8;9",    "49;39;0;5", "37;47;0;37", "65535;31", "",      "4;44;31;0;1",
      // Numbers of four and five digits, and empty ones first, in the middle and last.
      "0031;0044", "00031;0044", "9999;0", ";31",  "31;",      "1;;44",    ";",       "0;;",
  };
  const char* const befores[] = {"\x1b[m", "\x1b[33;42m\x1b[1m", "\x1b[0;7;36m", "\x1b[1\"q\x1b[45m",
                                 "\x1b[1\"q\x1b[4;45m"};
  for (int id : {kIdVT220, kIdVT420}) {
    for (const char* before : befores) {
      for (const char* numbers : renditions) {
        SCOPED_TRACE(testing::Message() << "emulation " << id << ", after " << (before + 1) << ", rendition " << numbers);
        std::string padded = std::string("\x1b[") + numbers;
        for (int k = 0; k < 17; ++k) padded += ";50";
        padded += "m";
        const State kept = state(std::string("\x1b[") + numbers + "m", id, before);
        const State stepped = state(padded, id, before);
        EXPECT_TRUE(kept == stepped);
        EXPECT_EQ(kept.attr, stepped.attr);
        EXPECT_EQ(kept.physical, stepped.physical);
        EXPECT_EQ(kept.brush, stepped.brush);
      }
    }
  }
}

}  // namespace
}  // namespace bv::test
