// The small button of the session screen and its bars: a gradient face with a glyph
// drawn from fractions of its size (keyboard, scroll arrows, backspace, a custom
// drawing, a title, the title-bar handle, a battery gauge).
//
// The action runs when the finger lifts; a long press runs it once when the press is
// recognised and once when the finger lifts, and then no tap follows. From the keyboard
// it is reached by Tab (a click never gives it the focus) and Space or Return tap it.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>

#include "platform/qt/hold_timer.h"
#include "platform/qt/run_loop.h"

namespace bv {

class MorIndicator : public QWidget {
  Q_OBJECT

 public:
  // Face types; any other value draws the keyboard glyph.
  enum Face { kKeyboard = 0, kArrows = 1, kBackspace = 2, kCustom = 3, kText = 4, kTitleBar = 5, kBattery = 6 };
  enum class Press { Tap, LongPressBegan, LongPressEnded };
  using Action = std::function<void(MorIndicator*, Press)>;
  using CustomDrawing = std::function<void(QPainter&, const QRectF&)>;
  static constexpr int kLongPressMs = 500;

  MorIndicator(const QRect& frame, const QString& label, int type, Action action, QWidget* parent = nullptr);

  int layerType() const { return layerType_; }
  void setLayerType(int type);
  int keyboardType() const { return keyboardType_; }
  void setKeyboardType(int type);
  QString title() const { return title_; }
  void setTitle(const QString& title);
  QColor color() const { return color_; }
  void setColor(const QColor& colour);
  QFont font() const { return font_; }
  void setFont(const QFont& font);
  // 0 to 1 the charge; below 0 down to -5 on external power ("AC"); below -5 not
  // available ("NA").
  double batteryLevel() const { return batteryLevel_; }
  void setBatteryLevel(double level);
  bool lightBackground() const { return lightBackground_; }
  void setLightBackground(bool light);
  // The flat style (blue faces, no gradient, no border) or the classic one.
  bool flatStyle() const { return flat_; }
  void setFlatStyle(bool flat);
  // Where the glyph is drawn inside the control (the whole control by default).
  QRectF layerFrame() const { return layerFrame_; }
  void setLayerFrame(const QRectF& frame);
  void setCustomDrawing(CustomDrawing drawing) { custom_ = std::move(drawing); update(); }
  bool isSelected() const { return selected_; }
  bool lastLongPress() const { return lastLongPress_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void longPressRecognised();
  void describe();
  void drawFace(QPainter& p, const QRectF& r);
  void drawKeyboard(QPainter& p, const QRectF& r);
  void drawArrows(QPainter& p, const QRectF& r);
  void drawBackspace(QPainter& p, const QRectF& r);
  void drawText(QPainter& p, const QRectF& r, const QString& text, const QFont& font, const QColor& colour,
                double dx = 0, double dy = 0);
  void drawTitleBar(QPainter& p, const QRectF& r);
  void drawBattery(QPainter& p, const QRectF& r);
  QColor faceColour(const QColor& classic) const;

  int layerType_;
  int keyboardType_ = 0;
  QString title_;
  QString ownName_;  // the accessible name outside the battery gauge
  QColor color_;
  QFont font_;
  bool fontSet_ = false;
  double batteryLevel_ = 0;
  bool lightBackground_ = false;
  bool flat_ = true;
  bool selected_ = false;
  bool lastLongPress_ = false;
  bool pressed_ = false;
  QRectF layerFrame_;
  bool layerFrameSet_ = false;
  Action action_;
  CustomDrawing custom_;
  HoldTimer longPress_;  // the person's hold, not the program's lateness
};

}  // namespace bv
