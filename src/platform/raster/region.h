// Rectangles and update regions of the raster kit.
//
// A rectangle is {left, top, right, bottom} with right and bottom exclusive. A region
// records how many rectangles were added to it and their bounding box; it is what the
// screen's update hook collects between two paints.
#pragma once

#include <algorithm>

namespace bv::raster {

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const Rect&) const = default;
};

// The rectangle at (x, y) of the given size, its edges kept within the int range so that
// extreme coordinates cannot overflow.
Rect rectOf(long long x, long long y, long long width, long long height);

// The part both rectangles cover; an empty rectangle when they do not meet.
Rect intersect(const Rect& a, const Rect& b);
// The smallest rectangle that covers both; an empty one counts as nothing.
Rect unite(const Rect& a, const Rect& b);

class Region {
 public:
  // Adds a rectangle; an empty one is ignored.
  void add(const Rect& r);
  void clear();
  bool empty() const { return count_ == 0; }
  int count() const { return count_; }
  // {0, 0, 0, 0} while empty.
  const Rect& bounds() const { return bounds_; }

 private:
  int count_ = 0;
  Rect bounds_;
};

}  // namespace bv::raster
