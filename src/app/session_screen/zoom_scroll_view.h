// The terminal's viewport: a scroll view with one content widget, a content size and
// offset, and a zoom range. It reports scrolling and the end of a pinch to its owner,
// which lays the terminal out again at the pinched size (the picture is never scaled).
//
// The wheel and a drag move the offset; in line mode (scroll-back) one line of the
// content's line height is one point of offset. Ctrl+wheel and a two-finger touch pinch.
#pragma once

#include <QPointF>
#include <QSizeF>
#include <QWidget>
#include <functional>

namespace bv {

class ZoomScrollView : public QWidget {
  Q_OBJECT

 public:
  explicit ZoomScrollView(QWidget* parent = nullptr);

  void setContent(QWidget* content);
  QWidget* content() const { return content_; }
  // The content's frame in content coordinates; shown at frame - offset.
  void setContentFrame(const QRectF& frame);
  QRectF contentFrame() const { return frame_; }

  QSizeF contentSize() const { return contentSize_; }
  void setContentSize(const QSizeF& size);
  QPointF contentOffset() const { return offset_; }
  // Clamped to the content; reports the scroll when it moved (or always when forced).
  void setContentOffset(const QPointF& offset);
  // Makes the rectangle (content coordinates) visible, moving as little as possible.
  void scrollRectToVisible(const QRectF& rect);

  double zoomScale() const { return zoomScale_; }
  void setZoomScale(double scale) { zoomScale_ = scale; }
  double minimumZoomScale() const { return minimumZoom_; }
  double maximumZoomScale() const { return maximumZoom_; }
  void setMinimumZoomScale(double z) { minimumZoom_ = z; }
  void setMaximumZoomScale(double z) { maximumZoom_ = z; }
  bool isZooming() const { return zooming_; }

  // Line mode: the wheel and drags move by whole lines of this height in points, one
  // point of offset per line.
  void setLineMode(bool on, double lineHeight);

  // A pinch from start to end at the scale (Ctrl+wheel and touch both come here).
  void pinch(double scale);
  // A drag by the distance in points (the mouse, one finger, the content's pan).
  void dragBy(QPointF d);

  std::function<void()> didScroll;
  std::function<void()> willBeginZooming;
  std::function<void(double scale)> didEndZooming;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void placeContent();
  void moveBy(double dx, double dy);

  QWidget* content_ = nullptr;
  QRectF frame_;
  QSizeF contentSize_;
  QPointF offset_;
  double zoomScale_ = 1, minimumZoom_ = 1, maximumZoom_ = 1;
  bool zooming_ = false;
  bool lineMode_ = false;
  double lineHeight_ = 1;
  bool dragging_ = false;
  QPointF dragLast_;
  double dragRemainder_ = 0;
  double wheelRemainder_ = 0;
  double pinchStart_ = 0;
};

}  // namespace bv
