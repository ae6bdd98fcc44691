#include "app/session_screen/keyboard_area.h"
#include "platform/forms/plain_label.h"

#include <QLabel>
#include <algorithm>


namespace bv {

namespace {

bool isLayout(const std::string& name) {
  return !name.empty() && name != kNoLayout && name != kUseMainLayout && name != kSystemKeyboardLayout;
}

QLabel* panel(QWidget* root, const char* accessibleName) {
  auto* p = plainLabel(root);
  p->setAccessibleName(accessibleName);
  p->setAlignment(Qt::AlignCenter);
  p->setAutoFillBackground(true);
  p->hide();
  return p;
}

void paint(QWidget* w, double alpha) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, QColor(90, 94, 102, static_cast<int>(alpha * 255)));
  pal.setColor(QPalette::WindowText, QColor(230, 230, 230, static_cast<int>(alpha * 255)));
  w->setPalette(pal);
}

}  // namespace

void PlaceholderKeyboards::attach(QWidget* root) {
  keyboardView_ = panel(root, "Keyboard");
  keypadView_ = panel(root, "Keypad");
  setKeyAlpha(alpha_);
}

void PlaceholderKeyboards::loadLayouts(const KeyboardLayoutNames& portrait, const KeyboardLayoutNames& landscape) {
  portrait_ = portrait;
  landscape_ = landscape;
}

void PlaceholderKeyboards::switchToLayout(bool portrait, bool ownLayout, bool external, QRect area) {
  if (!keyboardView_) return;
  const KeyboardLayoutNames& names = portrait ? portrait_ : landscape_;
  area_ = area;
  keyboard_ = keypad_ = {};
  double w = area.width();
  if (ownLayout && isLayout(names.main)) {
    keyboard_ = {w, double(geometry_.keyboardHeight(portrait))};
    static_cast<QLabel*>(keyboardView_)->setText(QString::fromStdString(names.main));
  } else if (external && isLayout(names.external)) {
    keyboard_ = {w, kExternalHeight};
    static_cast<QLabel*>(keyboardView_)->setText(QString::fromStdString(names.external));
  }
  if (isLayout(names.keypad)) {
    keypad_ = {geometry_.phone ? kPhoneKeypadWidth : kKeypadWidth, std::max(0.0, area.height() - keyboard_.height)};
    static_cast<QLabel*>(keypadView_)->setText(QString::fromStdString(names.keypad));
  }
  place();
}

void PlaceholderKeyboards::place() {
  if (!keyboardView_) return;
  int kh = static_cast<int>(keyboard_.height), kw = static_cast<int>(keypad_.width);
  keyboardView_->setGeometry(area_.x(), area_.bottom() + 1 - kh, area_.width(), kh);
  keypadView_->setGeometry(area_.right() + 1 - kw, area_.y(), kw, static_cast<int>(keypad_.height));
  keyboardView_->setVisible(!hidden_ && kh > 0);
  keypadView_->setVisible(!hidden_ && kw > 0);
}

void PlaceholderKeyboards::setHideKeyboard(bool hide) {
  if (hide == hidden_) return;
  hidden_ = hide;
  place();
}

void PlaceholderKeyboards::setKeyAlpha(double alpha) {
  alpha_ = alpha;
  if (!keyboardView_) return;
  paint(keyboardView_, alpha);
  paint(keypadView_, alpha);
}

void PlaceholderKeyboards::raise() {
  if (!keyboardView_) return;
  keyboardView_->raise();
  keypadView_->raise();
}

}  // namespace bv
