// The session screen's layout arithmetic, free of any toolkit: which layout case the
// orientation, keyboard and title-bar state select, and the frames of that case — the
// viewport, the terminal size and the range a pinch may zoom the terminal over.
//
// Sizes are points. W and H are the application frame in its portrait extent (W the
// short side, H the long side), whatever the orientation: in landscape the terminal's
// width comes from H and its height from W.
#pragma once

#include <limits>

namespace bv {

struct LayoutSize {
  double width = 0;
  double height = 0;
  bool operator==(const LayoutSize&) const = default;
};

struct LayoutRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  LayoutSize size() const { return {width, height}; }
  bool operator==(const LayoutRect&) const = default;
};

// P: portrait, L: landscape. P1–P2 and L1–L3 use the system keyboard, the others one
// of the session's own layouts.
enum class LayoutCase { P1, P2, P3, P4, P5, L1, L2, L3, L4, L5, L6 };
const char* layoutCaseName(LayoutCase c);
bool isPortraitCase(LayoutCase c);

// The terminal sizes remembered per orientation, with (K) and without a keyboard. The K
// sizes are unknown (NaN) until first set and whenever a configuration is applied.
struct SavedTerminalSizes {
  static constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
  double portraitWidthK = kUnknown, portraitHeightK = kUnknown;
  double landscapeWidthK = kUnknown, landscapeHeightK = kUnknown;
  double portraitWidth = 0, portraitHeight = 0;
  double landscapeWidth = 0, landscapeHeight = 0;

  void resetKeyboardSizes();
};

// What a layout pass decides from.
struct LayoutState {
  double W = 768;  // short side of the application frame
  double H = 1024;  // long side
  bool phone = false;
  bool portrait = true;
  bool systemKeyboard = true;  // the orientation's main layout is the system keyboard
  bool hardware = false;  // a hardware keyboard is attached (the probe's answer)
  bool keyboardVisible = false;
  bool inputView = false;  // a custom input view is offered (never, in this program)
  double titleBarHeight = 0;  // T: the viewport's top
  double yOffset = 0;  // y0: the height the title bar takes from H
  bool resizeP = true, resizeL = true;  // the viewport follows the keyboard
  bool transparentP = false, transparentL = false;  // keyboards drawn over the terminal
  double alphaP = 1, alphaL = 1;
  double keybHeight = 264;  // room for the system keyboard in portrait
  double auxKeybHeight = 100;  // extra room above it
};

// The keyboard controller's layout switch a case asks for: one of the session's own
// layouts or none, with the hardware-keyboard (external) layout or not.
struct LayoutSwitch {
  bool ownLayout = false;
  bool external = false;
};

// The outcome of a pass.
struct LayoutFrames {
  LayoutCase layoutCase = LayoutCase::P1;
  LayoutRect viewport;  // V, at (0, T)
  LayoutSize terminal;  // E, within [minimum, maximum] as a pair
  LayoutRect maximum;  // Mx
  LayoutRect minimum;  // Mn
  bool hideKeyboard = false;  // K
  double keyAlpha = 1;  // A
  double minimumZoom = 1, maximumZoom = 1;
};

LayoutCase chooseLayoutCase(const LayoutState& s);
LayoutSwitch layoutSwitchFor(LayoutCase c);

// Default saved sizes: the smallest portrait terminal (keyboard and keypad taken off)
// and the largest landscape one (twice the area's sides on a phone).
void setupPortraitViewMin(const LayoutState& s, LayoutSize keyboard, LayoutSize keypad, SavedTerminalSizes& saved);
void setupLandscapeViewMax(const LayoutState& s, SavedTerminalSizes& saved);

// The frames of the case, with the keyboard and keypad sizes the case's layout switch
// left. Saved sizes the case needs and does not know yet are filled with their defaults.
LayoutFrames layoutFrames(const LayoutState& s, LayoutCase c, LayoutSize keyboard, LayoutSize keypad,
                          SavedTerminalSizes& saved);

}  // namespace bv
