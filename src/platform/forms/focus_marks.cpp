#include "platform/forms/focus_marks.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "platform/forms/screen_colours.h"

namespace bv {

namespace {

// Enough for a ring to be seen against what lies next to it (WCAG's 3:1 for the parts of
// a control).
constexpr double kRingContrast = 3.0;
constexpr qreal kRingWidth = 2.0;
// A ring around a control lies 1 to 3 pixels outside it (a pixel of its ground between);
// what is painted there, and a pixel further, is its ground.
constexpr int kAround = 3;
constexpr const char* kRingProperty = "bvFocusRing";  // the colour measured for the control

bool pressButton(const QObject* o) { return qobject_cast<const QPushButton*>(o) || qobject_cast<const QToolButton*>(o); }

// How a control shows that it has the focus (see the header).
enum class Mark { None, Button, Row, Area, Around };

Mark markOf(const QWidget* w) {
  if (!w) return Mark::None;
  if (pressButton(w)) return Mark::Button;
  if (qobject_cast<const QAbstractItemView*>(w)) return Mark::Row;
  if (qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w)) return Mark::Area;
  const bool around = qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w) ||
                      qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
                      qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QComboBox*>(w);
  return around && w->parentWidget() && !w->isWindow() ? Mark::Around : Mark::None;
}

// Where the ring around a control goes, in its parent.
QRect aroundRect(const QWidget* control) { return control->geometry().adjusted(-kAround, -kAround, kAround, kAround); }

// The widget a mark is painted on: the button itself, a view's or an area's viewport, the
// parent of a control the ring goes around.
QWidget* paintedOn(QWidget* w) {
  switch (markOf(w)) {
    case Mark::Button: return w;
    case Mark::Row:
    case Mark::Area: return static_cast<QAbstractScrollArea*>(w)->viewport();
    case Mark::Around: return w->parentWidget();
    case Mark::None: break;
  }
  return nullptr;
}

// While the window is grabbed to see what lies around a control, no ring is drawn.
bool measuring = false;

// The colour of the nearest widget behind the button that fills its background.
QColor groundBehind(const QWidget* button) {
  for (const QWidget* w = button->parentWidget(); w; w = w->parentWidget())
    if (w->autoFillBackground() || w->isWindow()) return w->palette().color(w->backgroundRole());
  return button->palette().color(QPalette::Window);
}

// What the ring is drawn against, as it is painted: a button's face as its style draws it
// (a gradient of the palette's button colour in most styles, a style sheet's colour: a
// colour of the palette grid, a chosen row), focused and not (the ring is a change a
// person sees), under the ring and just inside it; where a flat button draws no face, the
// ground behind it shows.
std::vector<QColor> groundsOf(const QWidget* button) {
  const QColor behind = groundBehind(button);
  auto* push = qobject_cast<const QPushButton*>(button);
  if (!push || button->width() < 8 || button->height() < 8) return {behind};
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
  if (push->isFlat()) face.features |= QStyleOptionButton::Flat;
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

// The highlight, darkened or lightened until it stands 3:1 against every ground: first
// towards black on light grounds and towards white on dark ones, else the other way
// (grounds both light and dark, such as a black colour patch on a white row); where no
// step reaches it, the step that stands furthest from the nearest ground.
QColor ringColourOn(const QColor& highlight, const std::vector<QColor>& grounds) {
  const bool lightGrounds = leastContrast(Qt::black, grounds) >= leastContrast(Qt::white, grounds);
  QColor best = highlight;
  for (const QColor& end : {lightGrounds ? QColor(Qt::black) : QColor(Qt::white), lightGrounds ? QColor(Qt::white) : QColor(Qt::black)}) {
    QColor ring = highlight;
    for (int step = 0; step <= 11; ++step) {  // ten steps, then the end itself
      if (leastContrast(ring, grounds) >= kRingContrast) return ring;
      if (leastContrast(ring, grounds) > leastContrast(best, grounds)) best = ring;
      ring = step < 10 ? QColor::fromRgbF(ring.redF() + (end.redF() - ring.redF()) * 0.25f,
                                          ring.greenF() + (end.greenF() - ring.greenF()) * 0.25f,
                                          ring.blueF() + (end.blueF() - ring.blueF()) * 0.25f)
                       : end;
    }
  }
  return best;
}

// What lies around a control as its window paints it: the colours of the band its ring
// takes and a pixel beyond, outside the control, the commonest first until they make up
// nearly all of it (a neighbour's letter reaching into the band is not its ground).
std::vector<QColor> groundsAround(QWidget* control) {
  QWidget* window = control->window();
  const QRect inWindow(control->mapTo(window, QPoint(0, 0)), control->size());
  const QRect band = inWindow.adjusted(-kAround - 1, -kAround - 1, kAround + 1, kAround + 1) & window->rect();
  if (band.isEmpty()) return {control->palette().color(QPalette::Window)};
  measuring = true;
  const QImage picture = window->grab(band).toImage();
  measuring = false;
  const double scale = picture.width() / double(band.width());
  std::map<QRgb, int> counts;
  int total = 0;
  for (int y = band.top(); y <= band.bottom(); ++y)
    for (int x = band.left(); x <= band.right(); ++x) {
      if (inWindow.contains(x, y)) continue;
      const QPoint at(int((x - band.left()) * scale), int((y - band.top()) * scale));
      if (!picture.rect().contains(at)) continue;
      ++counts[picture.pixel(at) | 0xff000000u];
      ++total;
    }
  std::vector<std::pair<int, QRgb>> common;
  for (const auto& [colour, n] : counts) common.emplace_back(n, colour);
  std::sort(common.rbegin(), common.rend());
  std::vector<QColor> grounds;
  int covered = 0;
  for (const auto& [n, colour] : common) {
    if (covered >= total * 0.9) break;
    grounds.emplace_back(colour);
    covered += n;
  }
  if (grounds.empty()) grounds.push_back(control->palette().color(QPalette::Window));
  return grounds;
}

// The ring on a view's current row (or around the whole of a view without one, and of a
// text area), against the row's ground: the view's own, or the selection's on a selected row.
QColor rowColour(const QAbstractScrollArea* area, QRect* ringRect) {
  const QWidget* viewport = area->viewport();
  const QPalette& p = area->palette();
  std::vector<QColor> grounds{p.color(viewport->backgroundRole())};
  *ringRect = viewport->rect();
  if (auto* view = qobject_cast<const QAbstractItemView*>(area); view && view->currentIndex().isValid()) {
    const QModelIndex current = view->currentIndex();
    QRect r = view->visualRect(current);
    if (qobject_cast<const QTreeView*>(view)) r.setLeft(0), r.setRight(viewport->width() - 1);  // the whole row
    if (!r.isEmpty()) *ringRect = r;
    if (view->alternatingRowColors()) grounds.push_back(p.color(QPalette::AlternateBase));
    if (view->selectionModel() && view->selectionModel()->isSelected(current)) {
      grounds.push_back(p.color(QPalette::Active, QPalette::Highlight));
      grounds.push_back(p.color(QPalette::Inactive, QPalette::Highlight));
    }
    const QVariant own = current.data(Qt::BackgroundRole);
    if (own.canConvert<QBrush>() && own.value<QBrush>().style() != Qt::NoBrush) grounds.push_back(own.value<QBrush>().color());
  }
  return ringColourOn(p.color(QPalette::Highlight), grounds);
}

void drawRing(QWidget* on, const QRectF& rect, const QColor& colour) {
  QPainter p(on);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour, kRingWidth));
  p.setBrush(Qt::NoBrush);
  const qreal inset = kRingWidth / 2;
  p.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), 4, 4);
}

// Shows the mark's place again (to draw it, or to take it away).
void refresh(QWidget* w) {
  QWidget* on = paintedOn(w);
  if (!on) return;
  if (markOf(w) == Mark::Around)
    on->update(aroundRect(w));
  else
    on->update();
}

class FocusMarks : public QObject {
 public:
  FocusMarks() : QObject(qApp) {
    // The filter goes onto a control as it takes the focus (after the application's own
    // filters: a modal alert holds back the keys of what lies under it), and onto what
    // its mark is painted on.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* before, QWidget* now) {
      if (before) refresh(before);
      take(now);
    });
  }
  void take(QWidget* now) {
    const Mark mark = markOf(now);
    if (mark == Mark::None) return;
    now->installEventFilter(this);
    if (mark == Mark::Button) return;  // it paints its own ring
    paintedOn(now)->installEventFilter(this);
    if (mark == Mark::Around) measure(now);
    refresh(now);
  }

 private:
  // The ring around the control takes its colour from what lies around it now; it is
  // measured again whenever the control moves or its colours change.
  static void measure(QWidget* control) {
    control->setProperty(kRingProperty, ringColourOn(control->palette().color(QPalette::Highlight), groundsAround(control)));
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    switch (event->type()) {
      case QEvent::Paint: return paint(w, event);
      case QEvent::KeyPress:
      case QEvent::KeyRelease: return returnPresses(w, static_cast<QKeyEvent*>(event));
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::PaletteChange:
      case QEvent::ApplicationPaletteChange:
        // A control the ring goes around that moved or changed colours: the ring follows
        // once the changes have settled (never measured in the middle of them, once for all).
        if (markOf(w) == Mark::Around && w->hasFocus()) {
          w->parentWidget()->update();
          if (!remeasuring_) {
            remeasuring_ = true;
            QTimer::singleShot(0, this, [this, control = QPointer<QWidget>(w)] {
              remeasuring_ = false;
              if (control && control->hasFocus()) {
                measure(control);
                refresh(control);
              }
            });
          }
        }
        return false;
      default: return false;
    }
  }

  bool paint(QWidget* w, QEvent* event) {
    if (measuring || w == painting_) return false;
    QWidget* focus = QApplication::focusWidget();
    if (pressButton(w) && w->hasFocus()) {
      // The button paints itself first; the ring goes over it, inside its rectangle.
      static_cast<QObject*>(w)->event(event);
      drawRing(w, QRectF(w->rect()), focusRingColour(w));
      return true;
    }
    const Mark mark = markOf(focus);
    if (mark == Mark::None || mark == Mark::Button || paintedOn(focus) != w) return false;
    // What the mark goes on paints first (through the filters before this one: a view's
    // viewport is painted by its view's), the mark over it.
    painting_ = w;
    QCoreApplication::sendEvent(w, event);
    painting_ = nullptr;
    if (mark == Mark::Around) {
      const QColor colour = focus->property(kRingProperty).value<QColor>();
      if (colour.isValid()) drawRing(w, QRectF(aroundRect(focus)), colour);
    } else {
      QRect ring;
      const QColor colour = rowColour(static_cast<QAbstractScrollArea*>(focus), &ring);
      drawRing(w, QRectF(ring), colour);
    }
    return true;
  }

  static bool returnPresses(QWidget* w, QKeyEvent* key) {
    auto* button = qobject_cast<QAbstractButton*>(w);
    if (!button || !pressButton(button)) return false;
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) || !button->isEnabled()) return false;
    // Return presses the button as Space does, once however long it is held.
    if (key->type() == QEvent::KeyPress && !key->isAutoRepeat()) button->click();
    return true;
  }

  QWidget* painting_ = nullptr;  // what is painting itself before its mark goes on
  bool remeasuring_ = false;
};

}  // namespace

void installFocusMarks() {
  static QPointer<FocusMarks> marks;
  if (marks || !qApp) return;
  marks = new FocusMarks;
  marks->take(QApplication::focusWidget());
}

QColor focusRingColour(const QWidget* button) {
  return ringColourOn(button->palette().color(QPalette::Highlight), groundsOf(button));
}

}  // namespace bv
