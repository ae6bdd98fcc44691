#include "app/session_screen/zoom_scroll_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/session_screen/rules/zoom_scroll.h"

namespace bv {

ZoomScrollView::ZoomScrollView(QWidget* parent) : QWidget(parent) {
  setAccessibleName("Terminal viewport");
  setAttribute(Qt::WA_AcceptTouchEvents);
  setAutoFillBackground(false);
}

void ZoomScrollView::setContent(QWidget* content) {
  content_ = content;
  content_->setParent(this);
  placeContent();
}

void ZoomScrollView::setContentFrame(const QRectF& frame) {
  if (frame == frame_) return;
  frame_ = frame;
  placeContent();
}

void ZoomScrollView::setContentSize(const QSizeF& size) {
  contentSize_ = size;
  setContentOffset(offset_);
}

void ZoomScrollView::setContentOffset(const QPointF& wanted) {
  double maxX = std::max(0.0, contentSize_.width() - width());
  double maxY = std::max(0.0, contentSize_.height() - height());
  QPointF o(std::clamp(wanted.x(), 0.0, maxX), std::clamp(wanted.y(), 0.0, maxY));
  if (o == offset_) return;
  offset_ = o;
  placeContent();
  if (didScroll) didScroll();
}

void ZoomScrollView::scrollRectToVisible(const QRectF& r) {
  QPointF o = offset_;
  if (r.bottom() > o.y() + height()) o.setY(r.bottom() - height());
  if (r.top() < o.y()) o.setY(r.top());
  if (r.right() > o.x() + width()) o.setX(r.right() - width());
  if (r.left() < o.x()) o.setX(r.left());
  setContentOffset(o);
}

void ZoomScrollView::setLineMode(bool on, double lineHeight) {
  lineMode_ = on;
  lineHeight_ = lineHeight > 0 ? lineHeight : 1;
}

void ZoomScrollView::placeContent() {
  if (!content_) return;
  QRectF shown = frame_.translated(-offset_);
  content_->setGeometry(QRect(static_cast<int>(std::lround(shown.x())), static_cast<int>(std::lround(shown.y())),
                              static_cast<int>(std::lround(shown.width())),
                              static_cast<int>(std::lround(shown.height()))));
}

void ZoomScrollView::resizeEvent(QResizeEvent*) { setContentOffset(offset_); }

void ZoomScrollView::moveBy(double dx, double dy) { setContentOffset(offset_ + QPointF(dx, dy)); }

void ZoomScrollView::pinch(double scale) {
  if (maximumZoom_ <= minimumZoom_) return;  // zooming is off
  zooming_ = true;
  if (willBeginZooming) willBeginZooming();
  double s = clampZoom(scale, {minimumZoom_, maximumZoom_});
  zoomScale_ = s;
  zooming_ = false;
  if (didEndZooming) didEndZooming(s);
}

void ZoomScrollView::wheelEvent(QWheelEvent* event) {
  double steps = event->angleDelta().y() / 120.0;
  if (event->modifiers() & Qt::ControlModifier) {
    if (steps != 0) pinch(std::pow(1.1, steps));
    event->accept();
    return;
  }
  if (lineMode_) {
    // Whole lines: the wheel's usual lines per step, one point of offset each.
    wheelRemainder_ += -steps * QApplication::wheelScrollLines();
    double lines = std::trunc(wheelRemainder_);
    wheelRemainder_ -= lines;
    if (lines != 0) moveBy(0, lines);
  } else {
    QPoint pixels = event->pixelDelta();
    if (pixels.isNull()) pixels = event->angleDelta() / 120 * 40;
    moveBy(-pixels.x(), -pixels.y());
  }
  event->accept();
}

void ZoomScrollView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragging_ = true;
  dragLast_ = event->position();
  dragRemainder_ = 0;
}

void ZoomScrollView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QWidget::mouseMoveEvent(event);
  QPointF d = event->position() - dragLast_;
  dragLast_ = event->position();
  dragBy(d);
}

void ZoomScrollView::dragBy(QPointF d) {
  if (lineMode_) {
    // A drag of one line's height down shows one line further back.
    dragRemainder_ += -d.y() / lineHeight_;
    double lines = std::trunc(dragRemainder_);
    dragRemainder_ -= lines;
    if (lines != 0) moveBy(0, lines);
  } else {
    moveBy(-d.x(), -d.y());
  }
}

void ZoomScrollView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

bool ZoomScrollView::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
      auto* touch = static_cast<QTouchEvent*>(event);
      const auto& points = touch->points();
      if (points.size() == 2) {
        double d = QLineF(points[0].position(), points[1].position()).length();
        double d0 = QLineF(points[0].pressPosition(), points[1].pressPosition()).length();
        if (pinchStart_ == 0 && d0 > 0) pinchStart_ = d0;
        bool ending = event->type() == QEvent::TouchEnd || points[0].state() == QEventPoint::Released ||
                      points[1].state() == QEventPoint::Released;
        if (ending && pinchStart_ > 0) {
          double scale = d / pinchStart_;
          pinchStart_ = 0;
          if (event->type() != QEvent::TouchCancel) pinch(scale);
        }
      } else if (points.size() == 1 && pinchStart_ == 0) {
        // One finger drags as the mouse does.
        if (event->type() == QEvent::TouchBegin) dragRemainder_ = 0;
        else dragBy(points[0].position() - points[0].lastPosition());
      }
      if (event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel) pinchStart_ = 0;
      event->accept();
      return true;
    }
    default:
      return QWidget::event(event);
  }
}

}  // namespace bv
