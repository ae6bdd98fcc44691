// The raster kit's screen: a memory framebuffer of 32-bit pixels (bytes B, G, R, A; as a
// little-endian word 0xAARRGGBB) and the drawing operations on it.
//
// Each screen keeps its own drawing state (colours, clip box, background filling of
// text), so several screens draw side by side without disturbing one another. Every
// operation reports the rectangle it touched to the screen driver's update hook, which
// records dirty areas.
//
// Colours are 0xAABBGGRR values; the pixels written are always opaque (alpha 0xFF).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/raster/region.h"

namespace bv::raster {

class Font;

constexpr int kPixelType8888 = 8;  // the one pixel type: B, G, R, A bytes

constexpr uint32_t pixelOf(uint32_t rgb) {
  return 0xFF000000u | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
}
constexpr uint32_t rgbOf(uint32_t pixel) {
  return (pixel & 0xFF000000u) | (pixel & 0xFFu) << 16 | (pixel & 0xFF00u) | (pixel >> 16 & 0xFFu);
}

struct ScreenDriver;

// A screen's drawing state.
struct DrawState {
  uint32_t fgPixel = pixelOf(0xFFFFFF);
  uint32_t fgRgb = 0xFFFFFFFF;
  uint32_t bgPixel = pixelOf(0);
  uint32_t bgRgb = 0xFF000000;
  Rect clip;                 // drawing is limited to this rectangle
  bool useBackground = true; // text fills its box with the background colour first
  Rect savedClip;            // one level of pushed clip rectangle
  bool clipPushed = false;
};

// The screen device. A template (only the resolution and pixel type set) is given to the
// driver's open, which returns a device with its pixel memory.
struct Screen {
  int xres = 0;             // width in pixels
  int yres = 0;             // height in pixels
  int planes = 1;
  int bpp = 32;
  int pixtype = kPixelType8888;
  long ncolors = 1L << 24;
  int pitch = 0;            // bytes per row
  size_t size = 0;          // bytes of pixel memory
  bool isScreen = true;
  bool portrait = false;
  uint8_t* addr = nullptr;  // pixel memory, rows top to bottom
  bool driverAllocated = false;
  const ScreenDriver* driver = nullptr;
  DrawState state;          // set to the defaults when the screen opens

  uint32_t* row(int y) { return reinterpret_cast<uint32_t*>(addr + static_cast<size_t>(y) * pitch); }
  const uint32_t* row(int y) const {
    return reinterpret_cast<const uint32_t*>(addr + static_cast<size_t>(y) * pitch);
  }
  uint32_t pixel(int x, int y) const { return row(y)[x]; }
  Rect bounds() const { return {0, 0, xres, yres}; }
};

// A screen driver's entry points: open from a template (none on failure), close, and the
// update hook called after each drawing operation with the touched rectangle (a width or
// height of 0 stands for the full screen width or height).
struct ScreenDriver {
  Screen* (*open)(const Screen& templ);
  void (*close)(Screen* screen);
  void (*update)(Screen* screen, int x, int y, int width, int height);
};

// Row pitch and total size of a memory screen.
void calcMemAlloc(int width, int height, int bpp, int& pitch, size_t& size);

// A ready memory screen driver whose update hook adds to the screen's own region,
// memoryUpdateRegion(screen) (screens this driver opened only).
const ScreenDriver& memoryScreenDriver();
Region& memoryUpdateRegion(Screen* screen);

// Opens a screen through the driver. The drawing state returns to the defaults
// (foreground white, background opaque black, the whole screen as clip area, text
// background on) and the pixels are cleared to zero. None when the driver fails.
Screen* openScreen(const ScreenDriver& driver, const Screen& templ);
void closeScreen(Screen* screen);

// Colours; the result is the previous colour.
uint32_t setForegroundColor(Screen* screen, uint32_t rgb);
uint32_t setBackgroundColor(Screen* screen, uint32_t rgb);
// Text background filling on or off; the result is the previous setting.
bool setUseBackground(Screen* screen, bool on);

// The clip rectangle: clamped to the screen; one level of push and pop. Pushing again
// before a pop replaces the current clip but keeps the first saved one.
bool pushClipRect(Screen* screen, const Rect& rect);
bool popClipRect(Screen* screen);
void setClipRect(Screen* screen, const Rect& rect);

// Filled rectangle in the foreground colour.
void fillRect(Screen* screen, int x, int y, int width, int height);
// One-pixel line in the foreground colour, both end points included.
void drawLine(Screen* screen, int x1, int y1, int x2, int y2);

enum class Rop { Copy = 0, InvertDest = 9 };
// Copies (or, with InvertDest, inverts) a width x height block from (sx, sy) of src to
// (dx, dy) of dst. Overlapping copies within one screen are safe in every direction.
void blit(Screen* dst, int dx, int dy, int width, int height, const Screen* src, int sx, int sy,
          Rop rop);

// Text flags: the low four bits are the encoding; kTextBaseline places y on the baseline
// (else y is the top of the text).
enum TextFlags : uint32_t {
  kText8 = 0,             // 8-bit characters
  kText16 = 2,            // 16-bit units
  kTextEncodingMask = 0xF,
  kTextBaseline = 0x2000000,
};
void drawText(Screen* screen, Font* font, int x, int y, const void* text, int count, uint32_t flags);
// The box filled in the colour back, then the text drawn over it: the pixels of fillRect
// and drawText. When every glyph lies in its own cell of the box (the cells tiling the
// box from its left edge, as a monospaced row does), each glyph pixel is looked up from
// its coverage over that background instead of blended with what lies under it.
void drawTextOver(Screen* screen, Font* font, const Rect& box, uint32_t back, int x, int y, const void* text,
                  int count, uint32_t flags);
void getTextSize(Font* font, const void* text, int count, uint32_t flags, int& width, int& height,
                 int& baseline);

}  // namespace bv::raster
