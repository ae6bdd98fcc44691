// The terminal view's part in a painting benchmark: it copies the dirty part of the
// framebuffer that it is asked to show, like the view's blit.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "lib/pgl/pgl.h"

namespace bv {

class CopyingView : public PglFrame {
 public:
  bool zoomMode() const override { return false; }
  PglRectF viewBounds() const override { return {}; }
  void allocateBackingWithMemory(void*, int width, int height) override {
    shown.assign(static_cast<size_t>(width) * height, 0);
    pitch = width;
  }
  void setNeedsDisplayInRect(const PglRectF&) override {}
  void setNeedsDisplay() override {}
  void blit(int dstx, int dsty, const void* src, int srcx, int srcy, int w, int h, int stride) override {
    for (int y = 0; y < h; ++y)
      std::memcpy(&shown[static_cast<size_t>(dsty + y) * pitch + dstx],
                  static_cast<const uint8_t*>(src) + static_cast<size_t>(srcy + y) * stride + srcx * 4,
                  static_cast<size_t>(w) * 4);
  }
  std::vector<uint32_t> shown;
  int pitch = 0;
};

}  // namespace bv
