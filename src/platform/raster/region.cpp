#include "platform/raster/region.h"

#include <limits>

namespace bv::raster {

namespace {
int clampEdge(long long v) {
  constexpr long long lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  return static_cast<int>(v < lo ? lo : v > hi ? hi : v);
}
}  // namespace

Rect rectOf(long long x, long long y, long long width, long long height) {
  return {clampEdge(x), clampEdge(y), clampEdge(x + width), clampEdge(y + height)};
}

Rect intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  return r.empty() ? Rect{} : r;
}

Rect unite(const Rect& a, const Rect& b) {
  if (a.empty()) return b.empty() ? Rect{} : b;
  if (b.empty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

void Region::add(const Rect& r) {
  if (r.empty()) return;
  bounds_ = count_ ? unite(bounds_, r) : r;
  ++count_;
}

void Region::clear() {
  count_ = 0;
  bounds_ = Rect{};
}

}  // namespace bv::raster
