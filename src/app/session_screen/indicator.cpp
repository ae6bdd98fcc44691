#include "app/session_screen/indicator.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/session_screen/ui_extensions.h"

namespace bv {

namespace {

const QColor kFlatBlue = QColor::fromRgbF(0, 0.5f, 1, 1);

// A point at fractions of the glyph's rectangle, from its top-left corner.
QPointF at(const QRectF& r, double fx, double fy) { return {r.x() + fx * r.width(), r.y() + fy * r.height()}; }

QPainterPath polygon(const QRectF& r, std::initializer_list<std::pair<double, double>> points) {
  QPainterPath path;
  bool first = true;
  for (auto [fx, fy] : points) {
    if (first) path.moveTo(at(r, fx, fy));
    else path.lineTo(at(r, fx, fy));
    first = false;
  }
  path.closeSubpath();
  return path;
}

void fillAndStroke(QPainter& p, const QPainterPath& path, const QColor& colour, double width) {
  p.setPen(QPen(colour, width));
  p.setBrush(colour);
  p.drawPath(path);
}

}  // namespace

MorIndicator::MorIndicator(const QRect& frame, const QString& label, int type, Action action, QWidget* parent)
    : QWidget(parent), layerType_(type), title_(label), action_(std::move(action)) {
  setGeometry(frame);
  setColor(Qt::darkGray);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(label.isEmpty() ? QStringLiteral("Indicator") : label);
}

void MorIndicator::setLayerType(int type) {
  if (type == kBattery && layerType_ != kBattery) ownName_ = accessibleName();
  if (type != kBattery && layerType_ == kBattery) {
    setAccessibleName(ownName_);
    setAccessibleDescription({});
  }
  layerType_ = type;
  describe();
  update();
}

// What a screen reader says of the gauge: its name and the charge (or the power it runs on).
void MorIndicator::describe() {
  if (layerType_ != kBattery) return;
  setAccessibleName("Scanner Battery");
  const bool notAvailable = batteryLevel_ < -5, external = batteryLevel_ < 0 && !notAvailable;
  setAccessibleDescription(notAvailable ? QString("level not available")
                           : external   ? QString("on external power")
                                        : QString("%1%").arg(std::lround(std::clamp(batteryLevel_, 0.0, 1.0) * 100)));
}
void MorIndicator::setKeyboardType(int type) {
  keyboardType_ = type;
  update();
}
void MorIndicator::setTitle(const QString& title) {
  title_ = title;
  if (!title.isEmpty()) {
    ownName_ = title;
    if (layerType_ != kBattery) setAccessibleName(title);
  }
  update();
}
void MorIndicator::setColor(const QColor& colour) {
  color_ = colour;
  update();
}
void MorIndicator::setFont(const QFont& font) {
  font_ = font;
  fontSet_ = true;
  update();
}
void MorIndicator::setBatteryLevel(double level) {
  batteryLevel_ = level;
  describe();
  update();
}
void MorIndicator::setLightBackground(bool light) {
  lightBackground_ = light;
  update();
}
void MorIndicator::setFlatStyle(bool flat) {
  flat_ = flat;
  update();
}
void MorIndicator::setLayerFrame(const QRectF& frame) {
  layerFrame_ = frame;
  layerFrameSet_ = true;
  update();
}

void MorIndicator::resizeEvent(QResizeEvent*) {
  if (!layerFrameSet_) layerFrame_ = QRectF(0, 0, width(), height());
}

QColor MorIndicator::faceColour(const QColor& classic) const { return flat_ ? kFlatBlue : classic; }

void MorIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QRectF bounds(0, 0, width(), height());
  // The gradient: the colour over the darker half, darker still while pressed; clear in
  // the flat style and behind the title-bar handle.
  if (!flat_ && layerType_ != kTitleBar) {
    QColor top = selected_ ? colorByDarkeningColor(color_) : color_;
    QLinearGradient g(bounds.topLeft(), bounds.bottomLeft());
    g.setColorAt(0.3, top);
    g.setColorAt(0.7, colorByDarkeningColor(top));
    QPainterPath rounded;
    rounded.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.fillPath(rounded, g);
    p.setPen(QPen(Qt::black, 1));
    p.drawPath(rounded);
  }
  p.save();
  p.setClipRect(layerFrame_);
  drawFace(p, layerFrame_);
  p.restore();
  // The keyboard's focus: a ring light and dark, seen on any background.
  if (hasFocus()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 3));
    p.drawRoundedRect(bounds.adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    p.setPen(QPen(Qt::white, 1));
    p.drawRoundedRect(bounds.adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
  }
}

void MorIndicator::drawFace(QPainter& p, const QRectF& r) {
  switch (layerType_) {
    case kArrows: drawArrows(p, r); break;
    case kBackspace: drawBackspace(p, r); break;
    case kCustom:
      if (custom_) custom_(p, r);
      break;
    case kText: {
      QFont f = fontSet_ ? font_ : QFont();
      if (!fontSet_) {
        f.setPointSizeF(flat_ ? 15 : 12);
        f.setBold(!flat_);
      }
      drawText(p, r, title_, f, faceColour(Qt::white));
      break;
    }
    case kTitleBar: drawTitleBar(p, r); break;
    case kBattery: drawBattery(p, r); break;
    default: drawKeyboard(p, r); break;
  }
}

void MorIndicator::drawKeyboard(QPainter& p, const QRectF& r) {
  QColor c = keyboardType_ == 1 ? QColor(Qt::lightGray) : keyboardType_ == 2 ? QColor(Qt::darkGray) : QColor(Qt::white);
  // The flat style draws blue where the classic one draws white.
  if (flat_ && keyboardType_ != 1 && keyboardType_ != 2) c = kFlatBlue;
  QPainterPath path;
  path.addRect(QRectF(at(r, 0.2, 0.2), at(r, 0.8, 0.8)));
  auto key = [&](double fx, double fy) { path.addRect(QRectF(at(r, fx, fy), QSizeF(0.025 * r.width(), 0.025 * r.height()))); };
  for (double x : {0.3, 0.4, 0.5, 0.6, 0.7}) key(x, 0.325);
  key(0.35, 0.47);
  for (double x : {0.45, 0.55, 0.65}) key(x, 0.475);
  for (double x : {0.3, 0.4, 0.5, 0.6, 0.7}) key(x, 0.625);
  p.setPen(QPen(c, 2));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

void MorIndicator::drawArrows(QPainter& p, const QRectF& r) {
  QColor c = faceColour(Qt::white);
  if (selected_) {
    fillAndStroke(p, polygon(r, {{0.5, 0.15}, {0.65, 0.35}, {0.575, 0.35}, {0.575, 0.8}, {0.425, 0.8}, {0.425, 0.35},
                                 {0.35, 0.35}}),
                  c, 1);
    return;
  }
  fillAndStroke(p, polygon(r, {{0.15, 0.15}, {0.15, 0.35}, {0.35, 0.15}}), c, 1);
  fillAndStroke(p, polygon(r, {{0.85, 0.15}, {0.65, 0.15}, {0.85, 0.35}}), c, 1);
  fillAndStroke(p, polygon(r, {{0.85, 0.85}, {0.65, 0.85}, {0.85, 0.65}}), c, 1);
  fillAndStroke(p, polygon(r, {{0.15, 0.85}, {0.15, 0.65}, {0.35, 0.85}}), c, 1);
}

void MorIndicator::drawBackspace(QPainter& p, const QRectF& r) {
  fillAndStroke(p, polygon(r, {{0.35, 0.5}, {0.45, 0.3}, {0.65, 0.3}, {0.65, 0.7}, {0.45, 0.7}}), Qt::white, 1);
  p.setPen(QPen(Qt::black, 4));
  p.drawLine(at(r, 0.5, 0.65), at(r, 0.6, 0.35));
  p.drawLine(at(r, 0.6, 0.65), at(r, 0.5, 0.35));
}

void MorIndicator::drawText(QPainter& p, const QRectF& r, const QString& text, const QFont& font,
                            const QColor& colour, double dx, double dy) {
  p.setFont(font);
  p.setPen(colour);
  p.drawText(r.translated(dx, dy), Qt::AlignCenter, text);
}

void MorIndicator::drawTitleBar(QPainter& p, const QRectF& r) {
  QColor c = flat_ ? QColor(219, 219, 219) : lightBackground_ ? QColor(Qt::black) : QColor(Qt::white);
  const QPainterPath arrow = polygon(r, {{0.5, 0.85}, {0.35, 0.65}, {0.425, 0.65}, {0.425, 0.2}, {0.575, 0.2},
                                         {0.575, 0.65}, {0.65, 0.65}});
  // Drawn over whatever the page or the terminal shows: a rim of the opposite lightness
  // keeps the arrow seen on white as on black.
  const QColor rim = qGray(c.rgb()) > 127 ? QColor(0, 0, 0) : QColor(255, 255, 255);
  p.setPen(QPen(rim, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(arrow);
  fillAndStroke(p, arrow, c, 1);
}

void MorIndicator::drawBattery(QPainter& p, const QRectF& r) {
  const bool notAvailable = batteryLevel_ < -5;
  const bool external = batteryLevel_ < 0 && !notAvailable;
  QColor outline = lightBackground_ ? QColor(Qt::black) : QColor(Qt::white);
  QRectF body(at(r, 0.05, 0.05), at(r, 0.88, 0.95));
  p.setPen(QPen(outline, 1));
  p.setBrush(notAvailable ? QBrush(Qt::black) : external ? QBrush(Qt::white) : QBrush(Qt::NoBrush));
  p.drawRect(body);
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(at(r, 0.88, 0.35), at(r, 0.95, 0.65)));
  if (notAvailable || external) {
    QFont f = fontSet_ ? font_ : QFont();
    if (!fontSet_) f.setPointSizeF(8);
    drawText(p, body, notAvailable ? "NA" : "AC", f, notAvailable ? QColor(Qt::white) : QColor(Qt::black), -1, 0.5);
    return;
  }
  int bars = static_cast<int>(std::lround(std::clamp(batteryLevel_, 0.0, 1.0) * 4));
  QColor c = bars <= 1 ? QColor(Qt::red) : bars == 2 ? QColor(Qt::yellow) : QColor(Qt::green);
  c = colorByDarkeningColor(c, 0.8);
  double w = r.width(), h = r.height();
  double barWidth = ((0.88 * w - 0.05 * w) - 10) / 4;
  double x = std::round(r.x() + 0.05 * w + 2);
  double top = std::round(r.y() + 0.15 * h), bottom = r.y() + 0.85 * h;
  p.setPen(QPen(c, 1));
  p.setBrush(c);
  for (int i = 0; i < bars; ++i, x += barWidth + 2) p.drawRect(QRectF(x, top, barWidth, bottom - top));
}

void MorIndicator::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  lastLongPress_ = false;
  pressed_ = true;
  selected_ = layerType_ == kArrows ? !selected_ : true;
  update();
  longPress_.schedule(kLongPressMs, [this] { longPressRecognised(); });
}

void MorIndicator::longPressRecognised() {
  if (!pressed_) return;
  lastLongPress_ = true;
  if (action_) action_(this, Press::LongPressBegan);
}

void MorIndicator::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  longPress_.cancel();
  if (layerType_ != kArrows) selected_ = false;
  update();
  bool wasLong = lastLongPress_;
  lastLongPress_ = false;
  if (action_) action_(this, wasLong ? Press::LongPressEnded : Press::Tap);
}

void MorIndicator::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (event->modifiers() & ~Qt::KeypadModifier) break;
      if (layerType_ == kArrows) selected_ = !selected_;
      update();
      if (action_) action_(this, Press::Tap);
      return;
    default:
      break;
  }
  QWidget::keyPressEvent(event);
}

void MorIndicator::focusInEvent(QFocusEvent* event) {
  update();
  QWidget::focusInEvent(event);
}

void MorIndicator::focusOutEvent(QFocusEvent* event) {
  update();
  QWidget::focusOutEvent(event);
}

}  // namespace bv
