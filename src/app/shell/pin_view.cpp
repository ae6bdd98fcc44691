#include "app/shell/pin_view.h"
#include "platform/forms/plain_label.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <cmath>

namespace bv {

namespace {

const char* const kFaces[13] = {"", "1", "2", "3", "4", "5", "6", "7", "8", "9", "Cancel", "0", ""};
// Row and column of each tag on the pad.
constexpr int kRow[13] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
constexpr int kColumn[13] = {0, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};

QFont systemFont(double size, bool bold = false) {
  QFont f;
  f.setPixelSize(std::max(1, static_cast<int>(size)));
  f.setBold(bold);
  return f;
}

}  // namespace

MorPinView::MorPinView(const QRect& frame, bool phone, PinPadDelegate* delegate, bool training, QWidget* parent)
    : QWidget(parent), pad_(delegate, training) {
  setGeometry(frame);
  setAccessibleName("Passcode");
  setFocusPolicy(Qt::StrongFocus);
  const double W = frame.width(), H = frame.height(), f = H / 4;
  label_ = plainLabel(this);
  label_->setGeometry(0, 0, static_cast<int>(W), static_cast<int>(f));
  label_->setAlignment(Qt::AlignCenter);
  label_->setFont(systemFont(phone ? 34 : f / 3.4));
  label_->setStyleSheet("color: white; background: transparent;");
  label_->setAccessibleName("Prompt");
  subLabel_ = plainLabel(this);
  subLabel_->setGeometry(0, static_cast<int>(0.7 * f), static_cast<int>(W), static_cast<int>(0.3 * f));
  subLabel_->setAlignment(Qt::AlignCenter);
  subLabel_->setFont(systemFont(f / 4.5));
  subLabel_->setStyleSheet("color: white; background: transparent;");

  const int fw = static_cast<int>((W - 38) / 4);
  const int boxHeight = static_cast<int>(f / 1.3 - 20);
  for (int i = 0; i < 4; ++i) {
    QLabel* box = plainLabel(this);
    box->setGeometry(10 + i * (fw + 6), static_cast<int>(1.1 * f), fw, boxHeight);
    box->setAlignment(Qt::AlignCenter);
    box->setFont(systemFont(f / 1.5, true));
    box->setStyleSheet("background: white; color: black; border: 2px inset #888;");
    box->setAccessibleName(QString("Digit %1").arg(i + 1));
    boxes_[i] = box;
  }
  const int cw = static_cast<int>((W - 32) / 3);
  const int rh = static_cast<int>((H - 28 - 1.8 * f) / 4);
  for (int tag = 1; tag <= 12; ++tag) {
    auto* key = new QPushButton(tag == PinPad::kBackTag ? QString::fromUtf8("\u232B") : kFaces[tag], this);
    key->setGeometry(static_cast<int>(10 + kColumn[tag] * (cw + 6)), static_cast<int>(1.8 * f + kRow[tag] * (rh + 6)),
                     cw, rh);
    key->setFont(systemFont(tag == PinPad::kCancelTag ? 18 : 25));
    key->setStyleSheet("QPushButton { background: rgb(38,38,38); color: white; border-radius: 5px; }"
                       "QPushButton:pressed { background: rgb(90,90,90); }");
    key->setAccessibleName(tag == PinPad::kBackTag ? "Backspace" : kFaces[tag]);
    key->setFocusPolicy(Qt::NoFocus);
    connect(key, &QPushButton::clicked, this, [this, tag] { buttonPress(tag); });
    keys_[tag] = key;
  }
  updateDisplay();
}

QPushButton* MorPinView::key(int tag) const { return tag >= 1 && tag <= 12 ? keys_[tag] : nullptr; }

void MorPinView::buttonPress(int tag) {
  pad_.buttonPress(tag);
  updateDisplay();
}

void MorPinView::updateDisplay() {
  std::string shown = pad_.display();
  for (int i = 0; i < 4; ++i) boxes_[i]->setText(i < static_cast<int>(shown.size()) ? "*" : "");
  label_->setText(QString::fromStdString(pad_.label()));
  subLabel_->setText(QString::fromStdString(pad_.subLabel()));
  subLabel_->setAccessibleName(subLabel_->text());  // read out as the text it shows
  update();
}

void MorPinView::keyPressEvent(QKeyEvent* event) {
  // The hardware keyboard types on the pad as well.
  int key = event->key();
  if (key >= Qt::Key_1 && key <= Qt::Key_9) return buttonPress(key - Qt::Key_0);
  if (key == Qt::Key_0) return buttonPress(PinPad::kZeroTag);
  if (key == Qt::Key_Backspace) return buttonPress(PinPad::kBackTag);
  if (key == Qt::Key_Escape) return buttonPress(PinPad::kCancelTag);
  QWidget::keyPressEvent(event);
}

void MorPinView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double W = width(), H = height(), f = H / 4;
  QPainterPath clip;
  clip.addRoundedRect(QRectF(0.5, 0.5, W - 1, H - 1), 10, 10);
  p.setClipPath(clip);
  p.fillRect(rect(), QColor::fromRgbF(0.1, 0.1, 0.1, 0.9));
  if (pad_.errorBackground()) p.fillRect(QRectF(0, 0, W, f), QColor(200, 0, 0));
  QLinearGradient top(0, 0, 0, f / 2);
  top.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.5 * 0.5));
  top.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.4 * 0.5));
  p.fillRect(QRectF(0, 0, W, f / 2), top);
  QLinearGradient rest(0, f / 2, 0, H);
  rest.setColorAt(0, QColor::fromRgbF(0.35, 0.35, 0.35, 0.5));
  rest.setColorAt(1, QColor::fromRgbF(0.3, 0.3, 0.3, 0.5));
  p.fillRect(QRectF(0, f / 2, W, H - f / 2), rest);
  p.fillRect(QRectF(0, f, W, 1.5), Qt::darkGray);
  p.setClipping(false);
  p.setPen(QPen(Qt::white, 1));
  p.drawRoundedRect(QRectF(0.5, 0.5, W - 1, H - 1), 10, 10);
}

// ---------------------------------------------------------------------------

MorPinViewController::MorPinViewController(QWidget* root, bool phone, PinPadDelegate* delegate, bool training)
    : QWidget(root), phone_(phone) {
  setAccessibleName("Passcode Screen");
  setGeometry(root->rect());
  root->installEventFilter(this);
  const QRect frame = phone ? QRect(0, 0, root->width(), root->height() - 20) : QRect(0, 0, 300, 380);
  pinView_ = new MorPinView(frame, phone, delegate, training, this);
  layoutPad();
  show();
  raise();
  pinView_->setFocus();
}

void MorPinViewController::layoutPad() {
  QWidget* root = parentWidget();
  setGeometry(root->rect());
  if (phone_) return;
  // Centred in the window whichever way it is turned.
  pinView_->move((root->width() - 300) / 2, (root->height() - 380) / 2);
}

bool MorPinViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) layoutPad();
  return QWidget::eventFilter(watched, event);
}

void MorPinViewController::paintEvent(QPaintEvent*) {
  // Covers what is under it: nothing of the session shows while the pad asks.
  QPainter p(this);
  p.fillRect(rect(), QColor(40, 40, 40));
}

}  // namespace bv
