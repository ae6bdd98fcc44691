// The arithmetic of the session screen's two viewing modes, free of any toolkit.
//
// Zoom mode: a pinch scales the terminal between the smallest and the largest size of
// the layout and ends in a terminal laid out again at the new size.
// Scroll-back mode: one point of the viewport's vertical offset is one line of history;
// the offset `range` is the live screen and 0 the oldest line held.
#pragma once

#include "app/session_screen/rules/session_layout.h"

namespace bv {

struct ZoomLimits {
  double minimum = 1;
  double maximum = 1;
};

// The zoom range that keeps a terminal of the width within [minimum, maximum] frames.
ZoomLimits zoomLimits(const LayoutRect& minimum, const LayoutRect& maximum, double width);
double clampZoom(double scale, const ZoomLimits& limits);

// A finished pinch at the scale over a terminal view of the bounds: the new terminal
// size (whole points) and the zoom range measured against it.
struct PinchEnd {
  LayoutSize terminal;
  ZoomLimits limits;
};
PinchEnd pinchEnded(double scale, LayoutSize bounds, const LayoutRect& minimum, const LayoutRect& maximum);

// Lines of history one can scroll back with the screen's rows and the lines held:
// never below 0, however little history there is.
int scrollbackRange(int max);
int scrollbackRange(int sbcount, int rows);

// The scroll view's content in scroll-back mode: as wide as the viewport, the range
// plus the terminal view's height high, shown at the live screen.
struct ScrollbackContent {
  LayoutSize content;
  double offsetY = 0;
};
ScrollbackContent scrollbackContent(int range, LayoutSize viewport, double viewHeight);

}  // namespace bv
