#include "app/session_screen/text_thumb.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace bv {

namespace {
constexpr double kKnob = 12;  // knob diameter in points
const QColor kHandleColour(0, 122, 255);
}  // namespace

MorTextThumb::MorTextThumb(QWidget* editor, bool isEndThumb, MorTextThumbDelegate* delegate)
    : QWidget(editor), editor_(editor), isEndThumb_(isEndThumb), delegate_(delegate) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setAccessibleName(isEndThumb ? "Selection End" : "Selection Start");
  setCursor(Qt::SizeAllCursor);
  hide();
}

void MorTextThumb::setCaretRectangle(const QRectF& given) {
  QRectF r = given;
  if (parentWidget() && parentWidget() != editor_)
    r.moveTopLeft(editor_->mapTo(parentWidget(), r.topLeft().toPoint()));
  if (r.height() != ascent_ || r.width() != width_) {
    ascent_ = r.height();
    width_ = r.width();
    double below = std::max(kTouchMargin - ascent_, 0.0);
    double g = isEndThumb_ ? ascent_ + below : ascent_ + kTouchMargin;
    bounds_ = QRectF(-kTouchMargin, -g, 2 * kTouchMargin, ascent_ + kTouchMargin + below).toAlignedRect();
    update();
  }
  setGeometry(QRectF(r.x() - kTouchMargin + std::round(width_ * 0.5), r.bottom() + bounds_.top(), bounds_.width(),
                     bounds_.height())
                  .toRect());
}

void MorTextThumb::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(origin());
  double w = std::max(width_, 1.0);
  p.fillRect(QRectF(-std::floor(w / 2), -ascent_, w, ascent_), kHandleColour);
  // The knob sits on top of the start handle's bar (overlapping it by 2 points) and
  // below the end handle's.
  double y = isEndThumb_ ? 0 : 2 - (ascent_ + kKnob);
  p.setBrush(kHandleColour);
  p.setPen(QPen(Qt::white, 1));
  p.drawEllipse(QRectF(-kKnob / 2, y, kKnob, kKnob));
}

void MorTextThumb::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // The middle of the bar, in the editor's points.
  QPointF middle = origin() - QPointF(0, ascent_ / 2);
  touchdown_ = mapTo(editor_, middle.toPoint());
  pressGlobal_ = e->globalPosition();
  e->accept();
}

void MorTextThumb::mouseMoveEvent(QMouseEvent* e) {
  if (std::isnan(touchdown_.x())) return;
  QPointF translation = e->globalPosition() - pressGlobal_;
  if (delegate_ && std::isfinite(translation.x()) && std::isfinite(translation.y()))
    delegate_->thumbMoved(this, touchdown_ + translation);
}

void MorTextThumb::mouseReleaseEvent(QMouseEvent* e) {
  if (std::isnan(touchdown_.x())) return;
  touchdown_ = QPointF(NAN, NAN);
  if (delegate_) delegate_->thumbEnded(this, e->button() == Qt::LeftButton);
}

}  // namespace bv
