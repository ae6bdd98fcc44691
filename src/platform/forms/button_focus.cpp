#include "platform/forms/button_focus.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/forms/screen_colours.h"

namespace bv {

namespace {

// Enough for a ring to be seen against what lies next to it (WCAG's 3:1 for the parts of
// a control).
constexpr double kRingContrast = 3.0;
constexpr qreal kRingWidth = 2.0;

bool pressButton(const QObject* o) { return qobject_cast<const QPushButton*>(o) || qobject_cast<const QToolButton*>(o); }

// The colour of the nearest widget behind the button that fills its background.
QColor groundBehind(const QWidget* button) {
  for (const QWidget* w = button->parentWidget(); w; w = w->parentWidget())
    if (w->autoFillBackground() || w->isWindow()) return w->palette().color(w->backgroundRole());
  return button->palette().color(QPalette::Window);
}

// What the ring is drawn against, as it is painted: a raised button's face as its style
// draws it (a gradient of the palette's button colour in most styles, a style sheet's
// colour), focused and not (the ring is a change a person sees), under the ring and just
// inside it; a flat button draws no face, the ground behind it shows.
std::vector<QColor> groundsOf(const QWidget* button) {
  const QColor behind = groundBehind(button);
  auto* push = qobject_cast<const QPushButton*>(button);
  if (!push || push->isFlat() || button->width() < 8 || button->height() < 8) return {behind};
  std::vector<QColor> grounds;
  auto take = [&grounds](const QColor& c) {
    if (std::find(grounds.begin(), grounds.end(), c) == grounds.end()) grounds.push_back(c);
  };
  QStyleOptionButton face;
  face.initFrom(button);
  face.state |= push->isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
  if (push->isChecked()) face.state |= QStyle::State_On;
  if (push->isDefault()) face.features |= QStyleOptionButton::DefaultButton;
  if (push->autoDefault()) face.features |= QStyleOptionButton::AutoDefaultButton;
  for (const bool focused : {true, false}) {
    face.state.setFlag(QStyle::State_HasFocus, focused);
    QImage picture(button->size(), QImage::Format_RGB32);
    picture.fill(behind);
    {
      QPainter p(&picture);
      button->style()->drawControl(QStyle::CE_PushButtonBevel, &face, &p, button);
    }
    const int w = picture.width(), h = picture.height();
    // Under the ring (which covers the outer two pixels and a half) and just inside it,
    // away from the corners.
    for (const int in : {1, static_cast<int>(std::ceil(kRingWidth)) + 1}) {
      for (int x = 6; x < w - 6; x += 2) {
        take(picture.pixelColor(x, in));
        take(picture.pixelColor(x, h - 1 - in));
      }
      for (int y = 6; y < h - 6; y += 2) {
        take(picture.pixelColor(in, y));
        take(picture.pixelColor(w - 1 - in, y));
      }
    }
  }
  return grounds;
}

double leastContrast(const QColor& ring, const std::vector<QColor>& grounds) {
  double least = 21;
  for (const QColor& g : grounds) least = std::min(least, contrastRatio(ring, g));
  return least;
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
  const std::vector<QColor> grounds = groundsOf(button);
  // Towards black on a light face, towards white on a dark one.
  const QColor end = leastContrast(Qt::black, grounds) >= leastContrast(Qt::white, grounds) ? QColor(Qt::black) : QColor(Qt::white);
  QColor ring = button->palette().color(QPalette::Highlight);
  for (int step = 0; step < 10 && leastContrast(ring, grounds) < kRingContrast; ++step)
    ring = QColor::fromRgbF(ring.redF() + (end.redF() - ring.redF()) * 0.25f,
                            ring.greenF() + (end.greenF() - ring.greenF()) * 0.25f,
                            ring.blueF() + (end.blueF() - ring.blueF()) * 0.25f);
  return leastContrast(ring, grounds) < kRingContrast ? end : ring;
}

}  // namespace bv
