// What the session screen needs of the on-screen keyboards: their views in its root,
// a layout switch per orientation, the sizes the switch left, sliding the keyboards in
// and out, and their opacity. The keyboards of the layout files fill this; until then
// the placeholder stands in with plain panels of the system keyboard's height.
#pragma once

#include <QString>
#include <QWidget>
#include <string>

#include "app/session_screen/rules/screen_geometry.h"
#include "app/session_screen/rules/session_layout.h"

namespace bv {

// The layout names a session keeps per orientation.
struct KeyboardLayoutNames {
  std::string main;  // "Standard iPhone": the system keyboard
  std::string external;  // "None" or "Use Main Layout" or a layout
  std::string keypad;  // "None" or a layout
};

inline constexpr const char* kSystemKeyboardLayout = "Standard iPhone";
inline constexpr const char* kNoLayout = "None";
inline constexpr const char* kUseMainLayout = "Use Main Layout";

class MorKeyboardArea {
 public:
  virtual ~MorKeyboardArea() = default;
  // Puts the keyboard views into the root (once).
  virtual void attach(QWidget* root) = 0;
  virtual void loadLayouts(const KeyboardLayoutNames& portrait, const KeyboardLayoutNames& landscape) = 0;
  // Shows the orientation's own main layout (or none) and its keypad (external: the
  // hardware-keyboard layout) at the bottom and the right of the area (the root below
  // the title bar).
  virtual void switchToLayout(bool portrait, bool ownLayout, bool external, QRect area) = 0;
  virtual LayoutSize keyboardSize() const = 0;
  virtual LayoutSize keypadSize() const = 0;
  virtual void setHideKeyboard(bool hide) = 0;
  virtual bool keyboardHidden() const = 0;
  virtual void setKeyAlpha(double alpha) = 0;
  virtual void raise() = 0;
  // Whether scanned barcodes get a carriage return (the session's "scanEnter").
  virtual void setScanEnter(bool on) { (void)on; }
};

// Panels in place of keyboards: an own main layout takes the root's width and the
// orientation's keyboard height, a keypad layout a strip at the right (narrower on a
// phone), an external layout a bar of kExternalHeight; the heights and the idiom are the
// window's screen geometry.
class PlaceholderKeyboards : public MorKeyboardArea {
 public:
  static constexpr double kKeypadWidth = 128, kPhoneKeypadWidth = 64;
  static constexpr double kExternalHeight = 60;

  explicit PlaceholderKeyboards(const ScreenGeometry& geometry) : geometry_(geometry) {}

  void attach(QWidget* root) override;
  void loadLayouts(const KeyboardLayoutNames& portrait, const KeyboardLayoutNames& landscape) override;
  void switchToLayout(bool portrait, bool ownLayout, bool external, QRect area) override;
  LayoutSize keyboardSize() const override { return keyboard_; }
  LayoutSize keypadSize() const override { return keypad_; }
  void setHideKeyboard(bool hide) override;
  bool keyboardHidden() const override { return hidden_; }
  void setKeyAlpha(double alpha) override;
  void raise() override;

  QWidget* keyboardView() const { return keyboardView_; }
  QWidget* keypadView() const { return keypadView_; }

 private:
  void place();

  const ScreenGeometry geometry_;
  QWidget* keyboardView_ = nullptr;
  QWidget* keypadView_ = nullptr;
  KeyboardLayoutNames portrait_, landscape_;
  LayoutSize keyboard_, keypad_;
  QRect area_;
  bool hidden_ = false;
  double alpha_ = 1;
};

}  // namespace bv
