// The keyboard controller's rules without a toolkit: where a layout switch puts the
// main keyboard and the keypad and what room they leave, when hiding animates, and the
// system keyboard's forced visibility.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/session_screen/rules/session_layout.h"

namespace bv {

// The layout file's record of a keypad layout (its "layout" option: 1 and 3 at the
// bottom, 2 and 4 at the right).
struct KeypadRecord {
  int layout = 1;
  int keyboardHeight = 0;
  int keyboardWidth = 0;
};

struct KeyboardSwitchInput {
  LayoutRect superview;  // the container's superview frame
  double titleBarHeight = 0;
  double screenWidth = 0;  // the orientation's width
  double systemKeyboardHeight = 0;  // the orientation's system keyboard height
  bool hasMain = false;  // a main layout is shown
  double mainHeight = 0;  // its height laid out at screenWidth
  bool external = false;  // a hardware keyboard is in use
  bool macroMode = false;  // key capture: the keyboard in the middle, no keypad
  std::string keypadName;  // the keypad layout for this switch ("None" or empty: none)
  std::optional<KeypadRecord> keypad;  // its record; none when the file lacks it
};

struct KeyboardSwitchResult {
  enum class Keypad { Removed, Placed, KeepFrame };
  int keyboardType = 0;  // 1 with a main layout, else 0
  LayoutRect container;
  std::optional<LayoutRect> main;  // none: the main keyboard view is taken away
  Keypad keypadState = Keypad::Removed;
  LayoutRect keypad;  // when Placed
  LayoutSize keyboardSize;  // room taken at the bottom
  LayoutSize keypadSize;  // room taken at the right
};

KeyboardSwitchResult switchKeyboardLayout(const KeyboardSwitchInput& in);

// The keypad layout a switch shows: the external one while a hardware keyboard is in use.
inline const std::string& keypadLayoutFor(bool external, const std::string& externalName,
                                          const std::string& keypadName) {
  return external ? externalName : keypadName;
}

// Whether setting the hidden state needs an animation: not when both the controller and
// the container are already in that state.
inline bool hideNeedsAnimation(bool hide, bool hiddenKeyboard, bool containerHidden) {
  return !(hide == hiddenKeyboard && containerHidden == hide);
}
// The container's frame at the end of hiding (just below the bottom edge) or showing.
inline LayoutRect hiddenKeyboardFrame(bool hide, double superHeight, LayoutSize container) {
  return {0, hide ? superHeight : superHeight - container.height, container.width, container.height};
}

// The system keyboard as the session screen sees it: shown or hidden by the desktop's
// input method, and forced visible while text-entry screens are open.
class MorSystemKeyboard {
 public:
  static MorSystemKeyboard& shared();

  double alpha() const { return alpha_; }
  bool hidden() const { return hidden_; }
  bool visible() const { return visible_; }
  bool requireKeyboard() const { return require_; }

  void setAlpha(double a) { alpha_ = a; }
  void setHidden(bool h) { hidden_ = h; }
  // The input method showed or hid its keyboard; posts MorSystemKeyboardDidShow/Hide
  // on a change.
  void setVisible(bool visible);
  // Forcing saves the alpha and hidden state once and shows the keyboard fully;
  // releasing puts back what the last force saved (alpha 0, not hidden before any).
  void setRequireKeyboard(bool require);

 private:
  double alpha_ = 1;
  bool hidden_ = false;
  bool visible_ = false;
  bool require_ = false;
  double savedAlpha_ = 0;
  bool savedHidden_ = false;
};

inline constexpr const char* MorSystemKeyboardDidShowNotification = "MorSystemKeyboardDidShowNotification";
inline constexpr const char* MorSystemKeyboardDidHideNotification = "MorSystemKeyboardDidHideNotification";

}  // namespace bv
