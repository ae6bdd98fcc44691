// The drawing layer's side of the terminal view: what the graphics context asks of the
// view that shows its framebuffer. The user interface implements it; tests fake it.
// Kept apart from the graphics layer so that the view needs nothing else of it.
#pragma once

namespace bv {

// A rectangle in points, as the terminal view takes it.
struct PglRectF {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const PglRectF&) const = default;
};

// What the graphics layer needs of the session screen controller and its terminal view.
class PglFrame {
 public:
  virtual ~PglFrame() = default;
  virtual bool zoomMode() const = 0;
  // The terminal view's bounds origin, in points.
  virtual PglRectF viewBounds() const = 0;
  // The view wraps this pixel memory (B, G, R, A; pitch width x 4) without copying.
  virtual void allocateBackingWithMemory(void* memory, int width, int height) = 0;
  virtual void setNeedsDisplayInRect(const PglRectF& rect) = 0;
  virtual void setNeedsDisplay() = 0;
  // A pass of drawing (winbeginpaint to winendpaint): the repaints it asks for are
  // gathered, and at its end shown at once (now) or left to the next paint.
  virtual void beginDrawingPass() {}
  virtual void endDrawingPass(bool now) { (void)now; }
  // Draws the given part of the framebuffer (called from winpaint).
  virtual void blit(int dstx, int dsty, const void* srcdata, int srcx, int srcy, int srcw, int srch,
                    int srcstride) = 0;
};

}  // namespace bv
