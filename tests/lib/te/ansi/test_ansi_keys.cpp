// Key strings of every variant in each keyboard mode, SCO key definitions, character-set
// designation and the glyph hooks.
#include "lib/te/ansi/ansi_fixture.h"

namespace bv::test {
namespace {

class AnsiKeys : public AnsiFixture {
 protected:
  std::string key(int code) {
    const char* s = TEemkey(t(), code);
    return s ? s : "<none>";
  }
};

constexpr int F(int n) { return 255 + n; }
constexpr int kUp = 276, kDown = 277, kRight = 278, kLeft = 279, kHome = 280, kPad0 = 281, kPad7 = 288;
constexpr int kPadMinus = 291, kPadComma = 292, kPadPoint = 293, kPadEnter = 294;
constexpr int kPageDown = 295, kPageUp = 296, kEnd = 298, kInsert = 300, kDelete = 301, kShiftTab = 305;
constexpr int kBackspace = 319, kCtrlBackspace = 308, kPadFive = 324;

struct KeyCase {
  int id;
  const char* setup;  // host bytes sent first (mode changes)
  int key;
  const char* bytes;
};

TEST_F(AnsiKeys, EveryVariantAndMode) {
  const KeyCase cases[] = {
      // VT100: PF keys, cursor and keypad in normal and application modes.
      {kIdVT100, "", F(1), "\x1bOP"},
      {kIdVT100, "", F(4), "\x1bOS"},
      {kIdVT100, "", F(5), "\x1b]Q"},  // the engine's default
      {kIdVT100, "", kUp, "\x1b[A"},
      {kIdVT100, "\x1b[?1h", kUp, "\x1bOA"},
      {kIdVT100, "\x1b[?1h", kLeft, "\x1bOD"},
      {kIdVT100, "", kPad7, "7"},
      {kIdVT100, "\x1b=", kPad7, "\x1bOw"},
      {kIdVT100, "\x1b=", kPadMinus, "\x1bOm"},
      {kIdVT100, "\x1b=", kPadComma, "\x1bOl"},
      {kIdVT100, "\x1b=", kPadPoint, "\x1bOn"},
      {kIdVT100, "\x1b=", kPadEnter, "\x1bOM"},
      {kIdVT100, "\x1b=\x1b>", kPadEnter, "\r"},
      {kIdVT100, "\x1b[?66h", kPad0, "\x1bOp"},
      {kIdVT100, "", kBackspace, "\x7f"},
      {kIdVT100, "", kCtrlBackspace, "\x7f"},
      {kIdVT100, "", 314, "*"},
      // VT220 with 8-bit controls: the introducers become C1 bytes.
      {kIdVT220, "", F(1), "\x8fP"},
      {kIdVT220, "", F(6), "\x9b" "17~"},
      {kIdVT220, "", F(20), "\x9b" "34~"},
      {kIdVT220, "", F(5), "\x1b]Q"},
      {kIdVT220, "\x1b[?1h", kUp, "\x8f" "A"},
      {kIdVT220, "", kDown, "\x9b" "B"},
      {kIdVT220, "\x1b=", kPad0, "\x8fp"},
      {kIdVT220, "", kPad0, "0"},
      {kIdVT220, "", kHome, "\x9b" "1~"},
      {kIdVT220, "", kInsert, "\x9b" "2~"},
      {kIdVT220, "", kDelete, "\x9b" "3~"},
      {kIdVT220, "", kEnd, "\x9b" "4~"},
      {kIdVT220, "", kPageUp, "\x9b" "5~"},
      {kIdVT220, "", kPageDown, "\x9b" "6~"},
      {kIdVT220, "\x1b[62;1\"p", F(6), "\x1b[17~"},  // 7-bit controls by DECSCL
      {kIdVT220_7, "", F(6), "\x1b[17~"},
      {kIdVT220_7, "", kUp, "\x1b[A"},
      {kIdVT220_7, "\x1b G", kUp, "\x9b" "A"},
      // VT320: control F1 sends the F11 string.
      {kIdVT320_7, "", 349, "\x1b[23~"},
      {kIdVT320_7, "", 358, "\x1b[34~"},
      // VT420: F5 to F10, F11 to the default.
      {kIdVT420, "", F(5), "\x1b[17~"},
      {kIdVT420, "\x1b[62;2\"p", F(5), "\x9b" "17~"},
      {kIdVT420, "\x1b[61\"p", F(5), "\x1b[17~"},
      {kIdVT420, "\x1b[61\"p", F(10), "\x1b[29~"},
      {kIdVT420, "\x1b[61\"p", F(9), "\x1b[21~"},
      {kIdVT420, "", F(11), "\x1b]W"},
      // Linux console.
      {kIdLINUX, "", F(1), "\x1b[[A"},
      {kIdLINUX, "", F(5), "\x1b[[E"},
      {kIdLINUX, "", F(10), "\x1b[21~"},
      // ANSI: SCO function keys and editing keys.
      {kIdANSI, "", F(1), "\x1b[M"},
      {kIdANSI, "", F(10), "\x1b[V"},
      {kIdANSI, "", kHome, "\x1b[H"},
      {kIdANSI, "", kPageUp, "\x1b[I"},
      {kIdANSI, "", kEnd, "\x1b[F"},
      {kIdANSI, "", kPageDown, "\x1b[G"},
      {kIdANSI, "", kPadFive, "\x1b[E"},
      {kIdANSI, "", kInsert, "\x1b[L"},
      {kIdANSI, "", kShiftTab, "\x1b[Z"},
      // SCO ANSI.
      {kIdSCOANSI, "", F(12), "\x1b[X"},
      {kIdSCOANSI, "", 329, "\x1b[Y"},   // shift F1
      {kIdSCOANSI, "", 360, "\x1b[v"},   // control F12
      {kIdSCOANSI, "", 400, "\x1b[{"},   // control-shift F12
      {kIdSCOANSI, "", 389, "\x1b[w"},   // control-shift F1
      {kIdSCOANSI, "\x1b[?1h", kUp, "\x1b[A"},
      {kIdSCOANSI, "\x1b=", kPad7, "7"},
      {kIdSCOANSI, "", 302, "\x8a"},
      {kIdSCOANSI, "", 310, "\x80"},
      {kIdSCOANSI, "", kDelete, "\x7f"},
      // AT386.
      {kIdAT386, "", F(1), "\x1bOP"},
      {kIdAT386, "", F(12), "\x1bOA"},
      {kIdAT386, "", 329, "\x1bOp"},
      {kIdAT386, "", 369, "\x1bOP"},  // Alt F1
      {kIdAT386, "", 425, "\x1bnq"},  // Alt Q
      {kIdAT386, "", 435, "\x1bn1"},
      {kIdAT386, "", 444, "\x1bn0"},
      {kIdAT386, "", 446, "\x1bn="},
      {kIdAT386, "", kShiftTab, "\x1d"},
      {kIdAT386, "", kPageUp, "\x1b[V"},
      {kIdAT386, "", kInsert, "\x1b[@"},
      // VT52, and VT52 mode of another variant.
      {kIdVT52, "", kUp, "\x1b" "A"},
      {kIdVT52, "", F(2), "\x1bQ"},
      {kIdVT52, "", kPad7, "7"},
      {kIdVT52, "\x1b=", kPad7, "\x1b?w"},
      {kIdVT52, "\x1b=", kPadEnter, "\x1b?M"},
      {kIdVT52, "", kDelete, "\x7f"},
      {kIdVT220, "\x1b[?2l", kRight, "\x1b" "C"},
      {kIdVT220, "\x1b[?2l\x1b<", kRight, "\x1b[C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "id " << c.id << " key " << c.key);
    make(c.id);
    feed(c.setup);
    EXPECT_EQ(key(c.key), c.bytes);
  }
  make(kIdVT100);
  t()->bsdel = 0;
  EXPECT_EQ(key(kBackspace), "\b");
}

// New-line mode: Return, and the numeric keypad's Enter, send CR LF; without it CR (Return
// then takes the road of any character, which sends its byte).
TEST_F(AnsiKeys, ReturnSendsCrLfInNewLineMode) {
  constexpr int kReturnCode = 0x200 + '\r';  // Return in the code space, as the key road gives it
  const struct {
    int id;
    const char* setup;
    int key;
    const char* bytes;
  } cases[] = {
      {kIdVT100, "\x1b[20h", kReturnCode, "\r\n"},
      {kIdVT100, "\x1b[20h", '\r', "\r\n"},
      {kIdVT100, "\x1b[20h", kPadEnter, "\r\n"},
      {kIdVT100, "\x1b[20h\x1b=", kPadEnter, "\x1bOM"},  // the application keypad's own
      {kIdVT100, "\x1b[20h\x1b[20l", kReturnCode, "<none>"},
      {kIdVT100, "\x1b[20h\x1b[20l", kPadEnter, "\r"},
      {kIdVT220, "\x1b[20h", kReturnCode, "\r\n"},
      {kIdVT220, "\x1b[20h", kPadEnter, "\r\n"},
      {kIdVT420, "\x1b[20h", kReturnCode, "\r\n"},
      {kIdLINUX, "\x1b[20h", kReturnCode, "\r\n"},
      {kIdANSI, "\x1b[20h", kPadEnter, "\r\n"},
      {kIdSCOANSI, "\x1b[20h", kPadEnter, "\r\n"},
      {kIdAT386, "\x1b[20h", kReturnCode, "\r\n"},
      {kIdVT52, "\x1b[20h", kReturnCode, "<none>"},  // VT52 mode has no modes to set
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "id " << c.id << " key " << c.key << " after " << c.setup + 1);
    make(c.id);
    EXPECT_EQ(key(kReturnCode), "<none>");
    feed(c.setup);
    EXPECT_EQ(key(c.key), c.bytes);
  }
}

TEST_F(AnsiKeys, ProgrammableKeysAreSentAsStored) {
  make(kIdVT220);
  setprgkey(t(), 5, "stored");
  EXPECT_EQ(key(F(6)), "stored");
  make(kIdSCOANSI);
  feed("\x1bQ0'ab^c'");
  EXPECT_EQ(key(F(1)), "abC");
  feed("\x1bQ_|x|");
  EXPECT_EQ(key(400), "x");
  feed("\x1bQ" "0!" + std::string(200, 'z') + "!");  // stays inside the buffer
  EXPECT_LE(key(F(1)).size(), 79u);
  feed("\x1bQ~");  // not a key: the definition ends
  EXPECT_EQ(t()->escstate, 0);
}

TEST_F(AnsiKeys, DesignationsAndGlyphs) {
  make(kIdVT100);
  ASSERT_NE(t()->vt100sgcp, nullptr);
  feed("\x1b(0q\x1b(Bq");
  EXPECT_EQ(glyph(23, 0), t()->vt100sgcp['q']);
  EXPECT_EQ(glyph(23, 1), t()->incp['q']);
  feed("\x1b(A#");
  EXPECT_EQ(glyph(23, 2), t()->vt100sgcp[0x7D]);
  feed("\x1b(B\x0eq\x0fq");  // G1 holds special graphics at the start
  EXPECT_EQ(glyph(23, 3), t()->vt100sgcp['q']);
  EXPECT_EQ(glyph(23, 4), t()->incp['q']);
  make(kIdVT220);
  ASSERT_NE(t()->decsgcp, nullptr);
  feed("\x1b(0q");
  EXPECT_EQ(t()->gsets[0], 15);
  EXPECT_EQ(glyph(23, 0), t()->decsgcp['q']);
  feed("\x1b(A");
  EXPECT_EQ(t()->gsets[0], 14);  // national mode off: DEC supplemental
  feed("\x1b(B\x1b*0\x1bNq");   // single shift 2 for one character
  EXPECT_EQ(glyph(23, 1), t()->decsgcp['q']);
  feed("q");
  EXPECT_EQ(glyph(23, 2), 0x200 + 'q');
  feed("\x1b+0\x1bo" "a\x0f" "a");  // locking shift 3
  EXPECT_EQ(glyph(23, 3), t()->decsgcp['a']);
  EXPECT_EQ(glyph(23, 4), 0x200 + 'a');
  // Linux shows a designated special graphics set as line drawing.
  make(kIdLINUX);
  feed("\x1b)0\x0eq");
  EXPECT_EQ(glyph(23, 0), t()->vt100sgcp['q']);
}

TEST_F(AnsiKeys, NationalReplacementSets) {
  t_ = std::make_unique<te>();
  TEInit(t(), nullptr);
  VidInit(t(), nullptr);
  t()->charset = 6;  // German
  t()->emulation_id = kIdVT220;
  ASSERT_EQ(TeNew(t()), 1);
  EXPECT_EQ(t()->nrcmode, 1);
  EXPECT_EQ(t()->gsets[0], 6);
  feed("[a");
  EXPECT_EQ(glyph(23, 0), 0x200 + 0x8E);
  EXPECT_EQ(glyph(23, 1), 0x200 + 'a');
  EXPECT_EQ(VTxxxNRCFromTCS(t(), 0x200 + 0x8E), '[');
  EXPECT_EQ(VTxxxNRCFromTCS(t(), 0x200 + 'a'), 0x200 + 'a');
  feed("\x1b(R");
  EXPECT_EQ(t()->gsets[0], 4);
  feed("\x1b(%6");
  EXPECT_EQ(t()->gsets[0], 9);
  feed("\x1b[?42l");
  EXPECT_EQ(t()->nrcmode, 0);
  EXPECT_EQ(t()->gsets[0], 0);
  EXPECT_EQ(VTxxxNRCFromTCS(t(), 0x200 + 0x8E), 0x200 + 0x8E);
}

}  // namespace
}  // namespace bv::test
