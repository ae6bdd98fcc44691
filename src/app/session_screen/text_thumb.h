// A selection handle: a bar over one edge of the selection with a knob above the start
// handle's bar or below the end handle's, and a wide touch area around them. Dragging it
// reports the point its finger would put the bar's middle at, in the editor's points.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <cmath>

namespace bv {

class MorTextThumb;

// Told by a handle while it is dragged (the terminal view).
class MorTextThumbDelegate {
 public:
  virtual ~MorTextThumbDelegate() = default;
  virtual void thumbMoved(MorTextThumb* thumb, QPointF targetPosition) = 0;
  virtual void thumbEnded(MorTextThumb* thumb, bool normally) = 0;
};

class MorTextThumb : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kTouchMargin = 35;  // points of touch area beyond the bar

  MorTextThumb(QWidget* editor, bool isEndThumb, MorTextThumbDelegate* delegate);

  bool isEndThumb() const { return isEndThumb_; }
  QWidget* editor() const { return editor_; }
  // Places the handle over a caret bar given in editor points.
  void setCaretRectangle(const QRectF& r);
  double ascent() const { return ascent_; }
  // Where a drag started, in editor points (NaN while no drag runs).
  QPointF touchdownPoint() const { return touchdown_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The bar's bottom centre inside the widget (the bounds' origin).
  QPointF origin() const { return -bounds_.topLeft(); }

  QWidget* editor_;
  bool isEndThumb_;
  MorTextThumbDelegate* delegate_;
  double ascent_ = -1;
  double width_ = -1;
  QRectF bounds_;  // origin at the bar's bottom centre
  QPointF touchdown_{NAN, NAN};
  QPointF pressGlobal_;
};

}  // namespace bv
