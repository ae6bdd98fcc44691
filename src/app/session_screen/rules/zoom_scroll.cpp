#include "app/session_screen/rules/zoom_scroll.h"

#include <algorithm>
#include <cmath>

namespace bv {

ZoomLimits zoomLimits(const LayoutRect& minimum, const LayoutRect& maximum, double width) {
  if (!(width > 0)) return {};
  return {minimum.width / width, maximum.width / width};
}

double clampZoom(double scale, const ZoomLimits& limits) {
  if (!std::isfinite(scale)) return 1;
  return std::clamp(scale, std::min(limits.minimum, limits.maximum), std::max(limits.minimum, limits.maximum));
}

PinchEnd pinchEnded(double scale, LayoutSize bounds, const LayoutRect& minimum, const LayoutRect& maximum) {
  PinchEnd p;
  double e = scale * bounds.width;
  p.terminal = {std::trunc(e), std::trunc(scale * bounds.height)};
  p.limits = zoomLimits(minimum, maximum, e);
  return p;
}

int scrollbackRange(int max) { return std::max(max, 0); }
int scrollbackRange(int sbcount, int rows) { return scrollbackRange(sbcount - rows + 1); }

ScrollbackContent scrollbackContent(int range, LayoutSize viewport, double viewHeight) {
  int r = scrollbackRange(range);
  return {{viewport.width, r + viewHeight}, double(r)};
}

}  // namespace bv
