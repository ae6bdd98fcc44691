// The passcode pad on screen: four boxes that show one "*" per typed digit, the prompt
// and its second line over a band that turns red on an error, and twelve keys in four
// rows of three. MorPinViewController presents it over the whole window (phone: the
// pad fills it; tablet: a 300 x 380 pad in the middle) and re-centres it on a rotation.
#pragma once

#include <QWidget>
#include <array>

#include "app/shell/rules/pin_pad.h"

class QLabel;
class QPushButton;

namespace bv {

class MorPinView : public QWidget {
  Q_OBJECT

 public:
  MorPinView(const QRect& frame, bool phone, PinPadDelegate* delegate, bool training, QWidget* parent);

  PinPad& pad() { return pad_; }
  QPushButton* key(int tag) const;  // tags 1 to 12
  void buttonPress(int tag);
  void updateDisplay();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  PinPad pad_;
  std::array<QLabel*, 4> boxes_{};
  std::array<QPushButton*, 13> keys_{};
  QLabel* label_ = nullptr;
  QLabel* subLabel_ = nullptr;
};

class MorPinViewController : public QWidget {
  Q_OBJECT

 public:
  // Covers the parent (the window's root) and puts the pad on it.
  MorPinViewController(QWidget* root, bool phone, PinPadDelegate* delegate, bool training);
  MorPinView* pinView() const { return pinView_; }
  // Places the pad for the root's current size and shape.
  void layoutPad();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool phone_;
  MorPinView* pinView_ = nullptr;
};

}  // namespace bv
