// The terminal view: shows the graphics context's framebuffer through a QImage over the
// same memory (no copy), repaints only the dirty part, draws the caret on top, and runs
// the caret-blink timer that also drives the engines' blinking.
//
// It is the graphics context's frame (PglFrame) while attached. Points are widget
// coordinates; px are framebuffer pixels (points x g_retinaScale).
#pragma once

#include <QImage>
#include <QWidget>

#include "lib/pgl/pgl.h"
#include "platform/qt/run_loop.h"

class QPainter;

namespace bv {

class MorView : public QWidget, public PglFrame {
 public:
  static constexpr int kBlinkIntervalMs = 530;

  explicit MorView(app_s* app, QWidget* parent = nullptr);
  ~MorView() override;

  // Becomes the graphics context's frame and wraps its framebuffer.
  void attach();
  app_s* app() const { return app_; }
  pgl_s* pgl() const;

  void startBlinkTimer();
  void stopBlinkTimer();
  bool blinkTimerRunning() const { return blinkTimer_.active(); }
  void handleBlinkTimer();

  // The framebuffer as an image of its own (screen prints, pictures).
  QImage imageFromBacking() const { return backing_.copy(); }
  // The framebuffer's pixels as the view shows them (shares the memory).
  const QImage& backing() const { return backing_; }

  // PglFrame
  bool zoomMode() const override { return zoomMode_; }
  void setZoomMode(bool zoom) { zoomMode_ = zoom; }
  PglRectF viewFrame() const override;
  PglRectF viewBounds() const override;
  void allocateBackingWithMemory(void* memory, int width, int height) override;
  void setNeedsDisplayInRect(const PglRectF& rect) override;
  void setNeedsDisplay() override;
  void blit(int dstx, int dsty, const void* srcdata, int srcx, int srcy, int srcw, int srch,
            int srcstride) override;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool caretShown() const;

  app_s* app_;
  QImage backing_;
  QPainter* painter_ = nullptr;  // set while a paint event draws
  bool zoomMode_ = false;
  RepeatingTimer blinkTimer_;
};

}  // namespace bv
