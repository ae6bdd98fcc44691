#include "app/onscreen_keyboard/rules/keyboard_placement.h"

#include <gtest/gtest.h>

#include "platform/notify/notifications.h"

namespace bv {
namespace {

// A tablet in portrait: 768 wide, a window of 1024 with a 44-point title bar.
KeyboardSwitchInput portrait() {
  KeyboardSwitchInput in;
  in.superview = {0, 0, 768, 1024};
  in.titleBarHeight = 44;
  in.screenWidth = 768;
  in.systemKeyboardHeight = 264;
  return in;
}
constexpr double G = 1024 - 44;  // the container's height

TEST(KeyboardPlacement, MainKeyboardAndKeypadsShareTheBottomAndTheRightEdge) {
  using K = KeyboardSwitchResult::Keypad;
  struct Case {
    const char* what;
    bool hasMain, external, macro;
    const char* keypadName;
    std::optional<KeypadRecord> keypad;
    std::optional<LayoutRect> main;
    K state;
    LayoutRect keypadFrame;
    LayoutSize keyboardSize, keypadSize;
  } cases[] = {
      {"keypad of 40 above the main keyboard", true, false, false, "Pad", KeypadRecord{1, 40, 0},
       LayoutRect{0, G - 300, 768, 300}, K::Placed, {0, G - 300 - 40, 768, 40}, {768, 340}, {0, 0}},
      {"keypad at the right down to the main keyboard", true, false, false, "Pad", KeypadRecord{2, 0, 100},
       LayoutRect{0, G - 300, 768, 300}, K::Placed, {668, 0, 100, G - 300}, {768, 300}, {100, G - 300}},
      {"keypad at the right with its own height", true, false, false, "Pad", KeypadRecord{4, 200, 120},
       LayoutRect{0, G - 300, 768, 300}, K::Placed, {648, 0, 120, 200}, {768, 300}, {120, 200}},
      {"system keyboard leaves its room", false, false, false, "None", std::nullopt, std::nullopt, K::Removed,
       {}, {768, 264}, {0, 0}},
      {"external keyboard with no layout takes nothing", false, true, false, "None", std::nullopt,
       std::nullopt, K::Removed, {}, {768, 0}, {0, 0}},
      {"external layout at the bottom edge", false, true, false, "Ext", KeypadRecord{3, 60, 0}, std::nullopt,
       K::Placed, {0, G - 60, 768, 60}, {768, 60}, {0, 0}},
      {"keypad above the system keyboard", false, false, false, "Pad", KeypadRecord{1, 50, 0}, std::nullopt,
       K::Placed, {0, G - 264 - 50, 768, 50}, {768, 314}, {0, 0}},
      {"unknown keypad keeps its frame, sizes from the main keyboard", true, false, false, "Gone",
       std::nullopt, LayoutRect{0, G - 300, 768, 300}, K::KeepFrame, {}, {768, 300}, {0, 0}},
      {"capture: keyboard in the middle, no keypad", true, false, true, "Pad", KeypadRecord{1, 40, 0},
       LayoutRect{0, (G - 300) / 2, 768, 300}, K::Removed, {}, {768, 300}, {0, 0}},
      {"no keypad name", true, false, false, "", std::nullopt, LayoutRect{0, G - 300, 768, 300}, K::Removed,
       {}, {768, 300}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyboardSwitchInput in = portrait();
    in.hasMain = c.hasMain;
    in.mainHeight = 300;
    in.external = c.external;
    in.macroMode = c.macro;
    in.keypadName = c.keypadName;
    in.keypad = c.keypad;
    KeyboardSwitchResult r = switchKeyboardLayout(in);
    EXPECT_EQ(r.keyboardType, c.hasMain ? 1 : 0);
    EXPECT_EQ(r.container, (LayoutRect{0, 44, 768, G}));
    EXPECT_EQ(r.main, c.main);
    EXPECT_EQ(r.keypadState, c.state);
    if (c.state == K::Placed) { EXPECT_EQ(r.keypad, c.keypadFrame); }
    EXPECT_EQ(r.keyboardSize, c.keyboardSize);
    EXPECT_EQ(r.keypadSize, c.keypadSize);
  }
}

TEST(KeyboardPlacement, LandscapeCaptureSpansTheLandscapeWidthInTheMiddle) {
  KeyboardSwitchInput in;
  in.superview = {0, 0, 1024, 768};
  in.titleBarHeight = 44;
  in.screenWidth = 1024;
  in.systemKeyboardHeight = 352;
  in.hasMain = true;
  in.mainHeight = 280;
  in.macroMode = true;
  in.keypadName = "Pad";
  in.keypad = KeypadRecord{1, 40, 0};
  KeyboardSwitchResult r = switchKeyboardLayout(in);
  EXPECT_EQ(r.main, (LayoutRect{0, (724 - 280) / 2.0, 1024, 280}));
  EXPECT_EQ(r.keypadState, KeyboardSwitchResult::Keypad::Removed);
  EXPECT_EQ(r.keyboardSize, (LayoutSize{1024, 280}));
}

TEST(KeyboardPlacement, HidingAnimatesOnlyOnChangeAndSlidesBelowTheEdge) {
  EXPECT_TRUE(hideNeedsAnimation(true, false, false));
  EXPECT_FALSE(hideNeedsAnimation(true, true, true)) << "hiding twice animates once";
  EXPECT_TRUE(hideNeedsAnimation(true, true, false)) << "an animation still under way";
  EXPECT_FALSE(hideNeedsAnimation(false, false, false));
  EXPECT_EQ(hiddenKeyboardFrame(true, 1024, {768, 980}), (LayoutRect{0, 1024, 768, 980}));
  EXPECT_EQ(hiddenKeyboardFrame(false, 1024, {768, 980}), (LayoutRect{0, 44, 768, 980}));
  EXPECT_EQ(keypadLayoutFor(true, "Ext", "Pad"), "Ext");
  EXPECT_EQ(keypadLayoutFor(false, "Ext", "Pad"), "Pad");
}

TEST(SystemKeyboard, ForcingSavesOnceAndReleasingRestores) {
  MorSystemKeyboard k;
  k.setRequireKeyboard(false);  // before any force: alpha 0, not hidden
  EXPECT_EQ(k.alpha(), 0.0);
  EXPECT_FALSE(k.hidden());
  k.setAlpha(0.3);
  k.setHidden(true);
  k.setRequireKeyboard(true);
  EXPECT_EQ(k.alpha(), 1.0);
  EXPECT_FALSE(k.hidden());
  k.setAlpha(0.7);
  k.setRequireKeyboard(true);  // already forced: the first saved state stays
  k.setRequireKeyboard(false);
  EXPECT_EQ(k.alpha(), 0.3);
  EXPECT_TRUE(k.hidden());
  EXPECT_FALSE(k.requireKeyboard());

  int shows = 0, hides = 0;
  ScopedObserver a(MorSystemKeyboardDidShowNotification, &k, [&](const Notification&) { ++shows; });
  ScopedObserver b(MorSystemKeyboardDidHideNotification, &k, [&](const Notification&) { ++hides; });
  k.setVisible(true);
  k.setVisible(true);
  k.setVisible(false);
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(hides, 1);
}

}  // namespace
}  // namespace bv
