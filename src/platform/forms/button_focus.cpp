#include "platform/forms/button_focus.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <cmath>

namespace bv {

namespace {

// Enough for a ring to be seen against what lies next to it (WCAG's 3:1 for the parts of
// a control).
constexpr double kRingContrast = 3.0;
constexpr qreal kRingWidth = 2.0;

bool pressButton(const QObject* o) { return qobject_cast<const QPushButton*>(o) || qobject_cast<const QToolButton*>(o); }

double luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
  const double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// What the ring is drawn over: a raised button's own face, else the nearest widget
// behind it that fills its background (a flat button draws none).
QColor backgroundOf(const QWidget* button) {
  if (auto* push = qobject_cast<const QPushButton*>(button); push && !push->isFlat())
    return button->palette().color(QPalette::Button);
  for (const QWidget* w = button->parentWidget(); w; w = w->parentWidget())
    if (w->autoFillBackground() || w->isWindow()) return w->palette().color(w->backgroundRole());
  return button->palette().color(QPalette::Window);
}

class ButtonFocus : public QObject {
 public:
  ButtonFocus() : QObject(qApp) {
    // The filter goes onto a button as it takes the focus: after the application's own
    // filters (a modal alert holds back the keys of what lies under it).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
      if (pressButton(now)) now->installEventFilter(this);
    });
  }

 private:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !pressButton(button)) return false;
    if (event->type() == QEvent::Paint && button->hasFocus()) {
      // The button paints itself first; the ring goes over it, inside its rectangle.
      static_cast<QObject*>(button)->event(event);
      QPainter p(button);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(focusRingColour(button), kRingWidth));
      p.setBrush(Qt::NoBrush);
      const qreal inset = kRingWidth / 2;
      p.drawRoundedRect(QRectF(button->rect()).adjusted(inset, inset, -inset, -inset), 4, 4);
      return true;
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
      if (!enter || (key->modifiers() & ~Qt::KeypadModifier) || !button->isEnabled()) return false;
      // Return presses the button as Space does, once however long it is held.
      if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) button->click();
      return true;
    }
    return false;
  }
};

}  // namespace

void installButtonFocus() {
  static QPointer<ButtonFocus> focus;
  if (focus || !qApp) return;
  focus = new ButtonFocus;
  if (pressButton(QApplication::focusWidget())) QApplication::focusWidget()->installEventFilter(focus);
}

QColor focusRingColour(const QWidget* button) {
  const QColor behind = backgroundOf(button);
  QColor ring = button->palette().color(QPalette::Highlight);
  // Towards black on a light background, towards white on a dark one.
  const QColor end = contrast(behind, Qt::black) >= contrast(behind, Qt::white) ? QColor(Qt::black) : QColor(Qt::white);
  for (int step = 0; step < 10 && contrast(ring, behind) < kRingContrast; ++step)
    ring = QColor::fromRgbF(ring.redF() + (end.redF() - ring.redF()) * 0.25f,
                            ring.greenF() + (end.greenF() - ring.greenF()) * 0.25f,
                            ring.blueF() + (end.blueF() - ring.blueF()) * 0.25f);
  return contrast(ring, behind) < kRingContrast ? end : ring;
}

}  // namespace bv
