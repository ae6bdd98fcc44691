// Reference pictures: a screen compared with a PNG kept beside the tests, at a small
// tolerance, so that a wrong glyph, size or placement fails while a rounding step of the
// blending does not.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/raster/png_writer.h"
#include "platform/raster/screen.h"

namespace bv::test {

// Pixels of the screen that differ from DIR/NAME.png by more than 2 in any colour channel;
// -1, with a test failure, when the picture cannot be read or its size differs.
// BV_WRITE_REFERENCES=OUT writes the screen to OUT/NAME.png instead (and counts 0), for a
// person to look at and to keep as the new reference.
inline int referencePictureDifferences(const raster::Screen& screen, const std::string& dir,
                                       const std::string& name) {
  if (const char* out = getenv("BV_WRITE_REFERENCES")) {
    EXPECT_TRUE(raster::writePng(std::string(out) + "/" + name + ".png", screen));
    return 0;
  }
  std::vector<uint32_t> ref;
  int w = 0, h = 0;
  std::string error;
  if (!raster::readPng(dir + "/" + name + ".png", ref, w, h, &error) || w != screen.xres || h != screen.yres) {
    ADD_FAILURE() << name << ": " << error << " " << w << "x" << h;
    return -1;
  }
  int bad = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t a = screen.pixel(x, y), b = ref[static_cast<size_t>(y) * w + x];
      for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > 2) {
          ++bad;
          break;
        }
    }
  return bad;
}

}  // namespace bv::test
