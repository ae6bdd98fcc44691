#include "platform/raster/png_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/raster/screen.h"

namespace bv::raster {
namespace {

TEST(RasterPng, WritesWhatItReadsBack) {
  Screen templ;
  templ.xres = 7;
  templ.yres = 5;
  Screen* s = openScreen(memoryScreenDriver(), templ);
  ASSERT_TRUE(s);
  setForegroundColor(s, 0xFF123456);
  fillRect(s, 1, 1, 3, 2);
  setForegroundColor(s, 0xFFFFFFFF);
  drawLine(s, 0, 4, 6, 4);
  std::string path = std::string(getenv("BRISVALE_HOME") ? getenv("BRISVALE_HOME") : "/tmp") + "/rt.png";
  system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
  std::string error;
  ASSERT_TRUE(writePng(path, *s, &error)) << error;
  std::vector<uint32_t> back;
  int w = 0, h = 0;
  ASSERT_TRUE(readPng(path, back, w, h, &error)) << error;
  ASSERT_EQ(w, 7);
  ASSERT_EQ(h, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      EXPECT_EQ(back[y * 7 + x], s->pixel(x, y) | 0xFF000000u) << x << "," << y;
  closeScreen(s);
}

TEST(RasterPng, ReportsFilesItCannotWriteOrRead) {
  uint32_t px = 0;
  std::string error;
  EXPECT_FALSE(writePng("/nonexistent-dir/x.png", &px, 1, 1, 4, &error));
  EXPECT_NE(error.find("cannot create"), std::string::npos);
  EXPECT_FALSE(writePng("/tmp/x.png", nullptr, 1, 1, 4, &error));
  std::vector<uint32_t> back;
  int w, h;
  EXPECT_FALSE(readPng(std::string(BV_TEST_DATA) + "/not-a-font.ttf", back, w, h, &error));
}

}  // namespace
}  // namespace bv::raster
