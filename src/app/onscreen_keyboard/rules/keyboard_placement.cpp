#include "app/onscreen_keyboard/rules/keyboard_placement.h"

#include "platform/notify/notifications.h"

namespace bv {

KeyboardSwitchResult switchKeyboardLayout(const KeyboardSwitchInput& in) {
  KeyboardSwitchResult r;
  r.keyboardType = in.hasMain ? 1 : 0;
  const LayoutRect& s = in.superview;
  double g = s.height - in.titleBarHeight;  // the container's height
  r.container = {s.x, s.y + in.titleBarHeight, s.width, g};
  double w = in.screenWidth, y, t;
  if (in.hasMain) {
    double h = in.mainHeight;
    // Capturing keys, the keyboard sits in the vertical middle of the screen.
    r.main = LayoutRect{0, in.macroMode ? (g - h) / 2 : g - h, w, h};
    y = r.main->y;
    t = h;
  } else if (in.external) {
    t = 0;  // nothing at the bottom
    y = g;
  } else {
    t = in.systemKeyboardHeight;  // room for the system keyboard
    y = g - t;
  }
  if (in.keypadName.empty() || in.keypadName == "None" || in.macroMode) {
    r.keypadState = KeyboardSwitchResult::Keypad::Removed;
  } else if (!in.keypad) {
    r.keypadState = KeyboardSwitchResult::Keypad::KeepFrame;
  } else {
    r.keypadState = KeyboardSwitchResult::Keypad::Placed;
    const KeypadRecord& k = *in.keypad;
    if (k.layout == 1 || k.layout == 3) {  // above the main (or system) keyboard
      r.keypad = {0, y - k.keyboardHeight, w, double(k.keyboardHeight)};
      t += k.keyboardHeight;
    } else {  // at the right edge, down to the keyboard below
      r.keypad = {w - k.keyboardWidth, 0, double(k.keyboardWidth), k.keyboardHeight ? double(k.keyboardHeight) : g - t};
      r.keypadSize = r.keypad.size();
    }
  }
  r.keyboardSize = {w, t};
  return r;
}

MorSystemKeyboard& MorSystemKeyboard::shared() {
  static MorSystemKeyboard keyboard;
  return keyboard;
}

void MorSystemKeyboard::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  NotificationCenter::defaultCenter().post(
      visible ? MorSystemKeyboardDidShowNotification : MorSystemKeyboardDidHideNotification, this);
}

void MorSystemKeyboard::setRequireKeyboard(bool require) {
  if (require) {
    if (!require_) {
      savedAlpha_ = alpha_;
      savedHidden_ = hidden_;
    }
    alpha_ = 1.0;
    hidden_ = false;
  } else {
    alpha_ = savedAlpha_;
    hidden_ = savedHidden_;
  }
  require_ = require;
}

}  // namespace bv
