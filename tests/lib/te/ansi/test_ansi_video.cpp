// Rendition on a painting engine: what one SGR hands to the video layer.
#include <cstring>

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

}  // namespace
}  // namespace bv::test
