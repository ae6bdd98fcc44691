#include "platform/forms/screen_colours.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <vector>

namespace bv {

namespace {

constexpr const char* kPartProperty = "bvScreenPart";
constexpr const char* kFromProperty = "bvScreenPartFrom";  // the desktop palette last applied
// Colours made here aim a little above the least, so the thin strokes of small text,
// which never reach their full colour, still read.
constexpr double kMadeContrast = kTextContrast + 0.5;

double luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double leastContrast(const QColor& colour, std::initializer_list<QColor> grounds) {
  double least = 21;
  for (const QColor& g : grounds) least = std::min(least, contrastRatio(colour, g));
  return least;
}

QColor mix(const QColor& a, const QColor& b, double share) {
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * share, a.greenF() + (b.greenF() - a.greenF()) * share,
                          a.blueF() + (b.blueF() - a.blueF()) * share);
}

// A text colour for the active and inactive window; a disabled part keeps the desktop's
// own dimmed colour (greyed is what tells it is not available).
void setText(QPalette& p, const QPalette& desk, QPalette::ColorRole role, const QColor& colour, QPalette::ColorRole dimmed) {
  p.setColor(QPalette::Active, role, colour);
  p.setColor(QPalette::Inactive, role, colour);
  p.setColor(QPalette::Disabled, role, desk.color(QPalette::Disabled, dimmed));
}

QColor partText(const QPalette& desk, ScreenPart part);

void apply(QWidget* w, ScreenPart part) {
  const QPalette desk = QGuiApplication::palette();
  // First: the changes below tell the widget its palette changed.
  w->setProperty(kFromProperty, QVariant::fromValue(desk.cacheKey()));
  const QColor window = desk.color(QPalette::Window), base = desk.color(QPalette::Base);
  const bool button = qobject_cast<QAbstractButton*>(w) != nullptr;
  QPalette p = w->palette();
  auto text = [&](const QColor& colour, QPalette::ColorRole dimmed) {
    setText(p, desk, QPalette::WindowText, colour, dimmed);
    if (button) setText(p, desk, QPalette::ButtonText, colour, dimmed);
  };
  auto ground = [&](const QColor& colour) {
    if (button) return;  // a flat button is drawn on what is behind it
    p.setColor(QPalette::Window, colour);
    if (w->backgroundRole() != QPalette::Window) w->setBackgroundRole(QPalette::Window);
    w->setAutoFillBackground(true);
  };
  if (part == ScreenPart::Page || part == ScreenPart::Row) p.setColor(QPalette::Highlight, chosenColours().ground);
  switch (part) {
    case ScreenPart::Page: ground(window); break;
    case ScreenPart::Row: ground(base); break;
    default: break;
  }
  const QPalette::ColorRole dimmed = part == ScreenPart::Page ? QPalette::WindowText : QPalette::Text;
  text(partText(desk, part), dimmed);
  w->setPalette(p);
}

bool stale(const QObject* w) {
  return w->property(kPartProperty).isValid() &&
         w->property(kFromProperty).toLongLong() != QGuiApplication::palette().cacheKey();
}

// Gives the painted parts their colours again when the desktop's palette changes (a
// scheme chosen while the program runs). The change reaches a widget as its palette
// changing (as does a part's own setting, told apart by the palette it came from), but
// never one with a style sheet: the first part to hear of it brings every part up to date.
class PaletteFollower : public QObject {
 public:
  PaletteFollower() : QObject(qApp) {}
  void follow(QWidget* w) {
    std::erase_if(parts_, [](const QPointer<QWidget>& p) { return p.isNull(); });
    parts_.emplace_back(w);
    w->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) && stale(watched)) {
      const std::vector<QPointer<QWidget>> parts = parts_;
      for (const QPointer<QWidget>& p : parts)
        if (p && stale(p)) apply(p, static_cast<ScreenPart>(p->property(kPartProperty).toInt()));
    }
    return false;
  }

 private:
  std::vector<QPointer<QWidget>> parts_;
};

QColor partText(const QPalette& desk, ScreenPart part) {
  const QColor window = desk.color(QPalette::Window), base = desk.color(QPalette::Base);
  switch (part) {
    case ScreenPart::Page: return desk.color(QPalette::WindowText);
    case ScreenPart::Row: return desk.color(QPalette::Text);
    case ScreenPart::Muted: return standingOut(mix(desk.color(QPalette::Text), base, 0.45), {window, base}, kMadeContrast);
    case ScreenPart::Value: return standingOut(desk.color(QPalette::Link), {base}, kMadeContrast);
    case ScreenPart::Fault: return standingOut(QColor(192, 0, 0), {window, base}, kMadeContrast);
  }
  return desk.color(QPalette::Text);
}

}  // namespace

QColor textColourOf(ScreenPart part) { return partText(QGuiApplication::palette(), part); }

double contrastRatio(const QColor& a, const QColor& b) {
  const double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QColor standingOut(const QColor& colour, std::initializer_list<QColor> grounds, double ratio) {
  // Towards black on light grounds, towards white on dark ones.
  const QColor end = leastContrast(Qt::black, grounds) >= leastContrast(Qt::white, grounds) ? QColor(Qt::black) : QColor(Qt::white);
  QColor c = colour;
  for (int step = 0; step < 12 && leastContrast(c, grounds) < ratio; ++step) c = mix(c, end, 0.2);
  return leastContrast(c, grounds) < ratio ? end : c;
}

ChosenColours chosenColours() {
  const QPalette desk = QGuiApplication::palette();
  const QColor text = desk.color(QPalette::HighlightedText);
  return {standingOut(desk.color(QPalette::Highlight), {text}, kMadeContrast), text};
}

void paintAs(QWidget* widget, ScreenPart part) {
  static QPointer<PaletteFollower> follower;
  if (!follower && qApp) follower = new PaletteFollower;
  const bool first = !widget->property(kPartProperty).isValid();
  widget->setProperty(kPartProperty, static_cast<int>(part));
  apply(widget, part);
  if (first && follower) follower->follow(widget);
}

}  // namespace bv
