// A graphics context on a small framebuffer, with a fake session screen controller that
// records what the layer asks of the terminal view.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"
#include "platform/raster/png_writer.h"
#include "support/reference_picture.h"

namespace bv::testing {

class FakeFrame : public PglFrame {
 public:
  bool zoom = false;
  PglRectF bounds{0, 0, 0, 0};
  std::vector<PglRectF> invalidated;
  int redrawAll = 0;
  struct Backing {
    void* memory;
    int width, height;
  };
  std::vector<Backing> backings;
  struct Blit {
    int dstx, dsty, srcx, srcy, srcw, srch, stride;
    const void* data;
  };
  std::vector<Blit> blits;

  bool zoomMode() const override { return zoom; }
  PglRectF viewBounds() const override { return bounds; }
  void allocateBackingWithMemory(void* memory, int width, int height) override {
    backings.push_back({memory, width, height});
  }
  void setNeedsDisplayInRect(const PglRectF& rect) override { invalidated.push_back(rect); }
  void setNeedsDisplay() override { ++redrawAll; }
  void blit(int dstx, int dsty, const void* data, int srcx, int srcy, int srcw, int srch,
            int stride) override {
    blits.push_back({dstx, dsty, srcx, srcy, srcw, srch, stride, data});
  }
  void forget() {
    invalidated.clear();
    redrawAll = 0;
    blits.clear();
  }
};

class PglTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 120;
  static constexpr int kHeight = 80;

  void SetUp() override {
    g_retinaScale = 1.0;
    ctx = wininit(nullptr);
    winopen(ctx, nullptr, kWidth, kHeight);
    ASSERT_NE(ctx->screen, nullptr);
    ctx->frame = &frame;  // as the application delegate does at launch
    g_current_te = ctx->window;
    dc = PGL_GetDC(ctx->window);
  }
  void TearDown() override {
    winfree(ctx);
    g_retinaScale = 1.0;
  }

  uint32_t pixel(int x, int y) const { return ctx->screen->pixel(x, y); }
  // Pixels of the rectangle {left, top, right, bottom} that equal p.
  int count(int left, int top, int right, int bottom, uint32_t p) const {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += pixel(x, y) == p;
    return n;
  }
  int countAll(uint32_t p) const { return count(0, 0, ctx->screen->xres, ctx->screen->yres, p); }
  void clearRegion() {
    if (raster::Region* dirty = fb_updateregion(ctx->screen)) dirty->clear();
  }
  HGDIOBJ makeFont(const char* face, int height, int width, int weight = 400, int charset = 2, int italic = 0) {
    pgltagLOGFONT lf;
    lf.lfItalic = static_cast<uint8_t>(italic);
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfWeight = weight;
    lf.lfCharSet = static_cast<uint8_t>(charset);
    snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face);
    return PGL_CreateFontIndirect(&lf);
  }

  // Pixels differing by more than 2 in a channel from the reference picture in data/.
  // BV_WRITE_REFERENCES=DIR writes the picture instead, for a person to look at.
  int differencesFrom(const std::string& name) {
    return test::referencePictureDifferences(*ctx->screen, BV_TEST_DATA, name);
  }

  FakeFrame frame;
  pgl_s* ctx = nullptr;
  HDC dc = nullptr;
};

}  // namespace bv::testing
