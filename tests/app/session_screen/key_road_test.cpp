// The key road as a table: what each typed unit becomes in each emulation mode, with and
// without the session's settings, the external key map and held modifiers; the control
// characters of the desktop keyboard; what of a pasted text, a scan or a card read is typed.
#include "app/session_screen/rules/key_road.h"

#include <gtest/gtest.h>

#include <vector>

namespace bv {
namespace {

// A keyboard controller whose Ctrl is one-shot: it is released by the first question.
struct Modifiers : KeyModifiers {
  bool ctrl = false, alt = false, oneShot = false;
  bool isCtrlPressed() override {
    bool held = ctrl;
    if (oneShot) ctrl = false;
    return held;
  }
  bool isAltPressed() override { return alt; }
};

std::vector<int> keys(const std::vector<KeyRoadStep>& steps) {
  std::vector<int> out;
  for (const auto& s : steps) out.push_back(s.kind == KeyRoadStep::PrintScreen ? -1 : s.key);
  return out;
}

TEST(TypedKeys, UnitsBecomeKeysAsTheRulesSay) {
  static uint16_t mapAto127[65536] = {};
  mapAto127['a'] = 127;
  struct Case {
    const char* name;
    std::u16string text;
    bool external;
    SessionMode mode;
    bool bsdel, nlcr;
    const uint16_t* map;
    std::vector<int> want;  // -1: the print-screen action
  } cases[] = {
      {"empty text sends nothing", u"", false, kModeCharacter, false, false, nullptr, {}},
      {"three letters in order", u"abc", true, kModeCharacter, false, false, nullptr, {'a', 'b', 'c'}},
      {"DEL without bsdel is BS", u"\x7f", false, kModeCharacter, false, false, nullptr, {8}},
      {"DEL with bsdel", u"\x7f", false, kModeCharacter, true, false, nullptr, {127}},
      {"BS with bsdel", u"\b", false, kModeCharacter, true, false, nullptr, {127}},
      {"BS without bsdel", u"\b", true, kModeCharacter, false, false, nullptr, {8}},
      {"DEL in 3270 is the bs key", u"\x7f", false, kMode3270, true, false, nullptr, {319}},
      {"BS in 5250 is the bs key", u"\b", true, kMode5250, false, false, nullptr, {319}},
      {"LF from the desktop keyboard is CR", u"\n", true, kModeCharacter, false, false, nullptr, {13}},
      {"LF from the own keyboard stays", u"\n", false, kModeCharacter, false, false, nullptr, {10}},
      {"CR stays CR", u"\r", true, kModeCharacter, false, false, nullptr, {13}},
      {"IBM: desktop LF with externalNLCR", u"\n", true, kMode3270, false, true, nullptr, {13}},
      {"IBM: desktop LF without it", u"\n", true, kMode5250, false, false, nullptr, {10}},
      {"IBM: own keyboard LF ignores it", u"\n", false, kMode3270, false, true, nullptr, {10}},
      {"mapped: a is DEL, the rest counts as mapped", u"a\n\x7f", true, kModeCharacter, false, false, mapAto127,
       {127, 10, 127}},
      {"the map is for the desktop keyboard only", u"a", false, kModeCharacter, false, false, mapAto127, {'a'}},
      {"arrows pass unchanged", u"\uF114\uF115\uF116\uF117", true, kModeCharacter, false, false, nullptr,
       {0xF114, 0xF115, 0xF116, 0xF117}},
      {"print screen is an action", u"x\uF72Ey", false, kModeCharacter, false, false, nullptr, {'x', -1, 'y'}},
      {"NUL is typed", std::u16string(1, u'\0'), true, kModeCharacter, false, false, nullptr, {0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    KeyRoadSettings s{k.mode, k.bsdel, k.nlcr, k.map, true};
    EXPECT_EQ(keys(keyRoad(k.text, k.external, s, nullptr)), k.want);
  }
}

TEST(TypedKeys, PrintScreenOnlyWithTheFeature) {
  KeyRoadSettings s;
  s.printScreen = false;
  EXPECT_EQ(keys(keyRoad(u"\uF72E", false, s, nullptr)), std::vector<int>{0xF72E});
  s.printScreen = true;
  EXPECT_EQ(keyRoad(u"\uF72E", false, s, nullptr), (std::vector<KeyRoadStep>{{KeyRoadStep::PrintScreen, 0xF72E}}));
}

TEST(TypedKeys, CtrlAndAlt) {
  KeyRoadSettings s;
  Modifiers m;
  m.ctrl = m.oneShot = true;
  EXPECT_EQ(keys(keyRoad(u"ab", false, s, &m)), (std::vector<int>{1, 'b'})) << "a one-shot Ctrl types one unit";
  m.ctrl = true;
  m.oneShot = false;
  EXPECT_EQ(keys(keyRoad(u"a[`1", false, s, &m)), (std::vector<int>{1, 27, 0, '1'}));
  m.ctrl = false;
  m.alt = true;
  EXPECT_EQ(keys(keyRoad(u"az1", false, s, &m)), (std::vector<int>{'A', 'Z', '1'}));
}

TEST(TypedKeys, ControlCharactersOfTheDesktopKeyboard) {
  struct Case {
    int c, want;
  } cases[] = {{'a', 1},  {'z', 26}, {'A', 1},  {'[', 27}, {'{', 27}, {'\\', 28}, {'|', 28}, {']', 29},
               {'}', 29}, {'~', 30}, {'^', 30}, {'_', 31}, {127, 31}, {'`', 0},  {'@', 0},   {'1', -1},
               {' ', -1}, {0x80, -1}};
  for (const Case& k : cases) EXPECT_EQ(controlCharacter(k.c), k.want) << k.c;
  // Ctrl+J and Ctrl+H take the road like any other 10 and 8.
  KeyRoadSettings s;
  s.bsdel = true;
  std::u16string typed{char16_t(controlCharacter('j')), char16_t(controlCharacter('h'))};
  EXPECT_EQ(keys(keyRoad(typed, true, s, nullptr)), (std::vector<int>{13, 127}));
}

TEST(TypedKeys, APasteKeepsTextTabsAndLineEndsOnly) {
  std::u32string pasted = U"a\tb\r\nc\x1b\x07" U"d\x7f\x85\x9b" U"\u00e9\u20ac\U0001F600!";
  EXPECT_EQ(pasteUnits(pasted), u"a\tb\r\ncd\u00e9\u20ac!");
  EXPECT_EQ(pasteUnits(U""), u"");
}

TEST(ScannedText, UrlsGoWholeToTheUrlPathOtherTextIsTypedWithTheLineEnd) {
  using C = ScanCall;
  struct Case {
    const char* text;
    bool url, typed, enter;
    std::vector<ScanCall> calls;
  } cases[] = {
      {"https://example.org/a", true, true, true, {{C::ScannedURL, "https://example.org/a"}}},
      {"http://x", true, true, false, {{C::ScannedURL, "http://x"}}},
      {"https://example.org/a", false, true, true, {{C::Text, "https://example.org/a"}, {C::Text, "\r"}}},
      {"HTTPS://upper", true, true, false, {{C::Text, "HTTPS://upper"}}},
      {"ftp://x", true, true, false, {{C::Text, "ftp://x"}}},
      {"4006381333931", true, true, true, {{C::Text, "4006381333931"}, {C::Text, "\r"}}},
      {"4006381333931", true, true, false, {{C::Text, "4006381333931"}}},
      {"4006381333931", true, false, true, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(scannedTextCalls(c.text, c.url, c.typed, c.enter), c.calls) << c.text;
}

TEST(ScannedText, CardsTypeTheEnabledTracksAndALineFeed) {
  using T = std::optional<std::string>;
  struct Case {
    bool enabled[3];
    bool sendCR;
    T t1, t2, t3;
    std::string text;
  } cases[] = {
      {{true, false, true}, true, "%A?", ";B?", ";C?", "%A?;C?\n"},  // a line feed, not a return
      {{false, false, false}, true, "%A?", ";B?", ";C?", ""},  // nothing enabled: not even the line end
      {{true, true, true}, false, "%A?", std::nullopt, ";C?", "%A?;C?"},
      {{false, true, false}, true, "%A?", std::nullopt, std::nullopt, "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(magStripeText(c.t1, c.t2, c.t3, c.enabled, c.sendCR), c.text) << c.text;
}

}  // namespace
}  // namespace bv
