#include "platform/raster/region.h"

#include <gtest/gtest.h>

namespace bv::raster {
namespace {

TEST(RasterRect, IntersectAndUnite) {
  EXPECT_EQ(intersect({0, 0, 10, 10}, {5, 5, 20, 20}), (Rect{5, 5, 10, 10}));
  EXPECT_TRUE(intersect({0, 0, 10, 10}, {10, 0, 20, 10}).empty());  // edges are exclusive
  EXPECT_EQ(unite({0, 0, 1, 1}, {9, 9, 10, 10}), (Rect{0, 0, 10, 10}));
  EXPECT_EQ(unite({}, {3, 4, 5, 6}), (Rect{3, 4, 5, 6}));
}

TEST(RasterRegion, CountsRectanglesAndKeepsTheirBoundingBox) {
  Region r;
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(r.bounds(), Rect{});
  r.add({2, 3, 4, 5});
  r.add({0, 0, 0, 9});  // empty: ignored
  r.add({10, 1, 12, 2});
  EXPECT_EQ(r.count(), 2);
  EXPECT_EQ(r.bounds(), (Rect{2, 1, 12, 5}));
  r.clear();
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(r.bounds(), Rect{});
}

}  // namespace
}  // namespace bv::raster
