// The session screen's way to the engines: the framebuffer the terminal view shows and
// its caret, where the cells lie, the cells' text for selection and copy, and the
// character engine's scroll-back position. The windowed application reaches the
// engines' records only through here; the graphics layer reaches the view through
// `PglFrame`. Cheap to make: it holds the session record and nothing else.
#pragma once

#include <cstdint>
#include <optional>

#include "lib/pgl/frame.h"

namespace bv {

struct app_s;
struct pgl_s;

// The character cells on the framebuffer, in pixels.
struct ScreenCellBox {
  int columns = 0;
  int rows = 0;
  int cellWidth = 0;
  int cellHeight = 0;
  int left = 0;
  int top = 0;
};

// The caret in framebuffer pixels; its colour 0x00BBGGRR.
struct ScreenCaret {
  int x = 0, y = 0, width = 0, height = 0;
  uint32_t colour = 0;
  bool shown = false;  // the character engine's caret, on the live screen only
  // The cursor's whole row (an underline caret sits at its foot); height 0: not known.
  int rowTop = 0, rowHeight = 0;
};

// The framebuffer's memory (B, G, R, A; pitch width x 4); null before it exists.
struct ScreenPixels {
  void* memory = nullptr;
  int width = 0;
  int height = 0;
};

class ScreenAccess {
 public:
  explicit ScreenAccess(app_s* app) : app_(app) {}

  // Device pixels per point, for the whole process (1.0 or 2.0).
  static double pixelScale();
  static void setPixelScale(double scale);

  // Drawing. A session draws once it has a graphics context.
  bool drawable() const;
  // Makes the view the context's frame and hands it the framebuffer to wrap.
  void attach(PglFrame* view);
  // Forgets the view when it is still the context's frame.
  void detach(PglFrame* view);
  ScreenPixels pixels() const;
  // Paints the part of the framebuffer in pixels through the frame's blit; an empty
  // width or height stands for the whole.
  void paint(int x, int y, int width, int height);
  // The caret's and blinking text's turn; the IBM screens blink only their caret.
  void blink();
  ScreenCaret caret() const;

  // The cells, in either mode; rows and columns outside read as blanks.
  int columns() const;
  int rows() const;
  // The character as shown: host bytes through the input table, translated cells
  // through the code page.
  uint32_t charAt(int row, int column) const;
  // The right half of a wide character (character mode).
  bool secondHalf(int row, int column) const;
  // The row's text goes on in the next one (character mode).
  bool rowContinues(int row) const;
  // Where the character engine's cells lie; none in the IBM modes.
  std::optional<ScreenCellBox> characterCells() const;
  // The character engine has switched to 132 columns.
  bool columns132() const;

  // Scroll-back of the character engine; all do nothing in the IBM modes.
  bool hasScrollback() const;
  // Lines back from the live screen shown now (0: the live screen).
  int scrollbackShown() const;
  void showLiveScreen();
  void resetScrollback();
  // The position `app_scrolled` takes for the live screen.
  int livePosition() const;

 private:
  pgl_s* context() const;
  app_s* app_;
};

// A pass of drawing around what keys draw themselves (an IBM field's text), shown at
// its end at once.
class ShownDrawingPass {
 public:
  explicit ShownDrawingPass(app_s* app);
  ~ShownDrawingPass();
  ShownDrawingPass(const ShownDrawingPass&) = delete;
  ShownDrawingPass& operator=(const ShownDrawingPass&) = delete;

 private:
  pgl_s* context_;
};

}  // namespace bv
