#include "platform/raster/screen.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "platform/raster/font.h"

namespace bv::raster {
namespace {

void report(Screen* screen, const Rect& r) {
  if (r.empty() || !screen->driver || !screen->driver->update) return;
  screen->driver->update(screen, r.left, r.top, r.width(), r.height());
}

// The area drawing may touch: the clip rectangle within the screen.
Rect drawable(const Screen* screen) { return intersect(screen->state.clip, screen->bounds()); }

// A screen of the memory driver with its dirty region.
struct MemoryScreen : Screen {
  Region region;
};

Screen* memOpen(const Screen& templ) {
  if (templ.xres <= 0 || templ.yres <= 0 || templ.bpp != 32) return nullptr;
  auto* s = new (std::nothrow) MemoryScreen;
  if (!s) return nullptr;
  static_cast<Screen&>(*s) = templ;
  calcMemAlloc(templ.xres, templ.yres, 32, s->pitch, s->size);
  s->addr = static_cast<uint8_t*>(std::calloc(1, s->size));
  if (!s->addr) {
    delete s;
    return nullptr;
  }
  s->driverAllocated = true;
  return s;
}

void memClose(Screen* s) {
  if (s->driverAllocated) std::free(s->addr);
  delete static_cast<MemoryScreen*>(s);
}

void memUpdate(Screen* s, int x, int y, int width, int height) {
  if (!width) width = s->xres;
  if (!height) height = s->yres;
  static_cast<MemoryScreen*>(s)->region.add(rectOf(x, y, width, height));
}

const ScreenDriver kMemoryDriver{memOpen, memClose, memUpdate};

// fg over dst with coverage a (0 to 255), each channel rounded to the nearest value;
// red and blue are worked on together in one word.
inline uint32_t blend(uint32_t fg, uint32_t dst, unsigned a) {
  if (a == 255) return fg;
  unsigned na = 255 - a;
  uint32_t rb = (fg & 0xFF00FFu) * a + (dst & 0xFF00FFu) * na + 0x800080u;
  rb = ((rb + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
  uint32_t g = (fg & 0xFF00u) * a + (dst & 0xFF00u) * na + 0x8000u;
  g = ((g + ((g >> 8) & 0xFF00u)) >> 8) & 0xFF00u;
  return 0xFF000000u | rb | g;
}

// The blends of one text colour over one background colour for every coverage: text is
// nearly always drawn over a background just filled in one colour, so a call looks its
// pixels up instead of blending each. The pairs of a screen are kept (an IBM screen of
// extended colours uses some fifteen, each also reversed), replaced in turn when more
// come; the last one found is tried first.
struct BlendTable {
  bool valid = false;
  uint32_t fg = 0, bg = 0;
  uint32_t px[256];
};

const BlendTable& blendTable(uint32_t fg, uint32_t bg) {
  constexpr unsigned kTables = 32;
  static BlendTable tables[kTables];
  static unsigned next = 0, last = 0;
  if (tables[last].valid && tables[last].fg == fg && tables[last].bg == bg) return tables[last];
  for (unsigned i = 0; i < kTables; ++i)
    if (tables[i].valid && tables[i].fg == fg && tables[i].bg == bg) return tables[last = i];
  last = next++ % kTables;
  BlendTable& t = tables[last];
  t.valid = true;
  t.fg = fg;
  t.bg = bg;
  for (unsigned a = 0; a < 256; ++a) t.px[a] = a ? blend(fg, bg, a) : bg;
  return t;
}

// n pixels of one value. Long runs go through the C library's wide-character fill, which
// stores many pixels at a time (a pixel is as wide as a wide character here); the short
// gaps between glyphs are written in place.
static_assert(sizeof(wchar_t) == sizeof(uint32_t));
inline void fillPixels(uint32_t* p, int n, uint32_t pixel) {
  if (n >= 16) {
    std::wmemset(reinterpret_cast<wchar_t*>(p), static_cast<wchar_t>(pixel), static_cast<size_t>(n));
    return;
  }
  for (int i = 0; i < n; ++i) p[i] = pixel;
}

// Text as 16-bit units; 8-bit characters are widened.
const uint16_t* units(const void* text, int count, uint32_t flags, std::vector<uint16_t>& buf) {
  if ((flags & kTextEncodingMask) == kText16) return static_cast<const uint16_t*>(text);
  const auto* bytes = static_cast<const uint8_t*>(text);
  buf.assign(bytes, bytes + count);
  return buf.data();
}

}  // namespace

void calcMemAlloc(int width, int height, int bpp, int& pitch, size_t& size) {
  pitch = width * ((bpp + 7) / 8);
  size = static_cast<size_t>(pitch) * static_cast<size_t>(height);
}

const ScreenDriver& memoryScreenDriver() { return kMemoryDriver; }
Region& memoryUpdateRegion(Screen* screen) { return static_cast<MemoryScreen*>(screen)->region; }

Screen* openScreen(const ScreenDriver& driver, const Screen& templ) {
  Screen* s = driver.open ? driver.open(templ) : nullptr;
  if (!s) return nullptr;
  s->driver = &driver;
  // The drivers hand their pixels over cleared (calloc'd): pages nobody draws on are
  // never touched.
  s->state = DrawState{};
  s->state.clip = s->bounds();
  return s;
}

void closeScreen(Screen* screen) {
  if (screen && screen->driver && screen->driver->close) screen->driver->close(screen);
}

uint32_t setForegroundColor(Screen* screen, uint32_t rgb) {
  if (!screen) return 0;
  uint32_t previous = screen->state.fgRgb;
  screen->state.fgRgb = rgb;
  screen->state.fgPixel = pixelOf(rgb);
  return previous;
}

uint32_t setBackgroundColor(Screen* screen, uint32_t rgb) {
  if (!screen) return 0;
  uint32_t previous = screen->state.bgRgb;
  screen->state.bgRgb = rgb;
  screen->state.bgPixel = pixelOf(rgb);
  return previous;
}

bool setUseBackground(Screen* screen, bool on) {
  if (!screen) return false;
  bool previous = screen->state.useBackground;
  screen->state.useBackground = on;
  return previous;
}

void setClipRect(Screen* screen, const Rect& rect) {
  if (screen) screen->state.clip = intersect(rect, screen->bounds());
}

bool pushClipRect(Screen* screen, const Rect& rect) {
  if (!screen) return false;
  DrawState& k = screen->state;
  if (!k.clipPushed) {
    k.savedClip = k.clip;
    k.clipPushed = true;
  }
  setClipRect(screen, rect);
  return true;
}

bool popClipRect(Screen* screen) {
  if (!screen || !screen->state.clipPushed) return false;
  screen->state.clip = screen->state.savedClip;
  screen->state.clipPushed = false;
  return true;
}

void fillRect(Screen* screen, int x, int y, int width, int height) {
  if (!screen || width <= 0 || height <= 0) return;
  Rect r = intersect(rectOf(x, y, width, height), drawable(screen));
  if (r.empty()) return;
  for (int row = r.top; row < r.bottom; ++row) {
    uint32_t* p = screen->row(row);
    fillPixels(p + r.left, r.width(), screen->state.fgPixel);
  }
  report(screen, r);
}

void drawLine(Screen* screen, int x1, int y1, int x2, int y2) {
  if (!screen) return;
  Rect clip = drawable(screen);
  // A line wholly outside the clip draws nothing; ends beyond any screen are refused so
  // the walk stays short.
  Rect box = rectOf(std::min(x1, x2), std::min(y1, y2),
                    static_cast<long long>(std::max(x1, x2)) - std::min(x1, x2) + 1,
                    static_cast<long long>(std::max(y1, y2)) - std::min(y1, y2) + 1);
  if (intersect(box, clip).empty()) return;
  // Ends beyond any screen: the line is first cut to the clip rectangle (Liang-Barsky),
  // so the walk stays short.
  auto far = [](int v) { return std::abs(static_cast<long long>(v)) > (1 << 20); };
  if (far(x1) || far(x2) || far(y1) || far(y2)) {
    double t0 = 0, t1 = 1, ddx = static_cast<double>(x2) - x1, ddy = static_cast<double>(y2) - y1;
    const double p[4] = {-ddx, ddx, -ddy, ddy};
    const double q[4] = {static_cast<double>(x1) - clip.left, clip.right - 1.0 - x1,
                         static_cast<double>(y1) - clip.top, clip.bottom - 1.0 - y1};
    for (int i = 0; i < 4; ++i) {
      if (p[i] == 0) {
        if (q[i] < 0) return;
        continue;
      }
      double t = q[i] / p[i];
      if (p[i] < 0)
        t0 = std::max(t0, t);
      else
        t1 = std::min(t1, t);
    }
    if (t0 > t1) return;
    int nx1 = static_cast<int>(std::lround(x1 + t0 * ddx)), ny1 = static_cast<int>(std::lround(y1 + t0 * ddy));
    int nx2 = static_cast<int>(std::lround(x1 + t1 * ddx)), ny2 = static_cast<int>(std::lround(y1 + t1 * ddy));
    x1 = nx1, y1 = ny1, x2 = nx2, y2 = ny2;
  }
  int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  // The bounds of the pixels drawn (empty while none is).
  int left = clip.right, top = clip.bottom, right = clip.left, bottom = clip.top;
  for (int x = x1, y = y1;;) {
    if (clip.contains(x, y)) {
      screen->row(y)[x] = screen->state.fgPixel;
      left = std::min(left, x), right = std::max(right, x + 1);
      top = std::min(top, y), bottom = std::max(bottom, y + 1);
    }
    if (x == x2 && y == y2) break;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  report(screen, {left, top, right, bottom});
}

void blit(Screen* dst, int dx, int dy, int width, int height, const Screen* src, int sx, int sy,
          Rop rop) {
  if (!dst || !src || width <= 0 || height <= 0) return;
  // Clip the destination, moving the source with it, then clip the source to its screen.
  Rect d = intersect(rectOf(dx, dy, width, height), drawable(dst));
  if (d.empty()) return;
  Rect s = rectOf(static_cast<long long>(sx) + (d.left - static_cast<long long>(dx)),
                  static_cast<long long>(sy) + (d.top - static_cast<long long>(dy)), d.width(), d.height());
  Rect sc = intersect(s, src->bounds());
  if (sc.empty()) return;
  d = {d.left + (sc.left - s.left), d.top + (sc.top - s.top), 0, 0};
  d.right = d.left + sc.width();
  d.bottom = d.top + sc.height();
  int w = sc.width(), h = sc.height();
  if (rop == Rop::InvertDest) {
    for (int y = d.top; y < d.bottom; ++y) {
      uint32_t* p = dst->row(y);
      for (int x = d.left; x < d.right; ++x) p[x] ^= 0x00FFFFFFu;
    }
  } else {
    // Rows are copied bottom-up when the block moves down within one screen, so an
    // overlapping source row is read before it is overwritten; memmove handles the
    // horizontal overlap inside a row.
    bool downward = src == dst && d.top > sc.top;
    for (int i = 0; i < h; ++i) {
      int k = downward ? h - 1 - i : i;
      std::memmove(dst->row(d.top + k) + d.left, src->row(sc.top + k) + sc.left,
                   static_cast<size_t>(w) * 4);
    }
  }
  report(dst, d);
}

void getTextSize(Font* font, const void* text, int count, uint32_t flags, int& width, int& height,
                 int& baseline) {
  width = height = baseline = 0;
  if (!font || !text || count <= 0) return;
  std::vector<uint16_t> buf;
  font->measure(units(text, count, flags, buf), count, width, height, baseline);
}

void drawText(Screen* screen, Font* font, int x, int y, const void* text, int count, uint32_t flags) {
  if (!screen || !font || !text || count <= 0) return;
  std::vector<uint16_t> buf;
  const uint16_t* u = units(text, count, flags, buf);
  // Placed further out than any screen reaches: nothing to draw.
  if (std::abs(static_cast<long long>(x)) > (1 << 28) || std::abs(static_cast<long long>(y)) > (1 << 28)) return;
  int base = (flags & kTextBaseline) ? y : y + font->ascent();
  int top = base - font->ascent();
  Rect clip = drawable(screen);
  Rect touched;
  if (screen->state.useBackground) {
    int w, h, b;
    font->measure(u, count, w, h, b);
    Rect box = intersect(rectOf(x, top, w, h), clip);
    for (int row = box.top; row < box.bottom; ++row) {
      uint32_t* p = screen->row(row);
      fillPixels(p + box.left, box.width(), screen->state.bgPixel);
    }
    touched = box;
  }
  const uint32_t fg = screen->state.fgPixel;
  // The blends over the background under the first glyph pixel drawn. Over that
  // background every coverage is one look-up (0 leaves it, 255 gives the text colour),
  // so the loop does not branch on the coverage; other pixels are blended one by one.
  const BlendTable* table = nullptr;
  long long pen = x;
  for (int i = 0; i < count; ++i) {
    const Glyph& g = font->glyph(u[i]);
    Rect gr = rectOf(pen + g.left, static_cast<long long>(base) - g.top, g.width, g.height);
    if (gr.width() != g.width || gr.height() != g.height) {  // at the edge of the int range
      pen += g.advance;
      continue;
    }
    Rect vis = intersect(gr, clip);
    if (!vis.empty() && !table) table = &blendTable(fg, screen->row(vis.top)[vis.left]);
    for (int row = vis.top; row < vis.bottom; ++row) {
      uint32_t* p = screen->row(row);
      const uint8_t* cov = g.coverage.data() + static_cast<size_t>(row - gr.top) * g.width - gr.left;
      const uint32_t bg = table->bg;
      const uint32_t* px = table->px;
      for (int col = vis.left; col < vis.right; ++col) {
        uint32_t d = p[col];
        unsigned a = cov[col];
        if (d == bg)
          p[col] = px[a];
        else if (a)
          p[col] = blend(fg, d, a);
      }
    }
    touched = unite(touched, vis);
    pen += g.advance;
  }
  report(screen, touched);
}

void drawTextOver(Screen* screen, Font* font, const Rect& box, uint32_t back, int x, int y, const void* text,
                  int count, uint32_t flags) {
  if (!screen) return;
  // The glyphs of the row, each checked to lie within its cell.
  constexpr int kMaxGlyphs = 256;
  const Glyph* glyphs[kMaxGlyphs];
  int base = (flags & kTextBaseline) ? y : (font ? y + font->ascent() : y);
  bool onePass = font && text && count > 0 && count <= kMaxGlyphs && (flags & kTextEncodingMask) == kText16 &&
                 !box.empty() && box.left == x;
  if (onePass) {
    const auto* u = static_cast<const uint16_t*>(text);
    long long pen = x;
    for (int i = 0; i < count && onePass; ++i) {
      const Glyph& g = font->glyph(u[i]);
      glyphs[i] = &g;
      long long left = pen + g.left, top = static_cast<long long>(base) - g.top;
      onePass = g.advance > 0 && (g.width <= 0 || g.height <= 0 ||
                                  (left >= pen && left + g.width <= pen + g.advance && top >= box.top &&
                                   top + g.height <= box.bottom));
      pen += g.advance;
    }
    onePass = onePass && pen == box.right;
  }
  if (!onePass) {
    // The box within the screen: fillRect clips to it anyway, and its size fits an int.
    Rect fill = intersect(box, screen->bounds());
    uint32_t fg = setForegroundColor(screen, back);
    if (!fill.empty()) fillRect(screen, fill.left, fill.top, fill.width(), fill.height());
    setForegroundColor(screen, fg);
    drawText(screen, font, x, y, text, count, flags);
    return;
  }
  Rect clip = drawable(screen);
  Rect area = intersect(box, clip);
  if (area.empty()) return;
  // The glyphs with pixels in the area: their columns there and their rows.
  struct Ink {
    int left, right, top, bottom;  // columns within the area, rows of the glyph
    int stride;
    const uint8_t* coverage;  // the coverage of column left in the glyph's top row
  };
  Ink inks[kMaxGlyphs];
  int n = 0;
  for (int i = 0, pen = x; i < count; pen += glyphs[i]->advance, ++i) {
    const Glyph& g = *glyphs[i];
    int cellLeft = std::max(pen, area.left), cellRight = std::min(pen + g.advance, area.right);
    if (cellLeft >= cellRight || g.width <= 0 || g.height <= 0) continue;
    int left = pen + g.left;
    Ink k;
    k.left = std::clamp(left, cellLeft, cellRight);
    k.right = std::clamp(left + g.width, cellLeft, cellRight);
    k.top = base - g.top;
    k.bottom = k.top + g.height;
    if (k.left >= k.right || k.bottom <= area.top || k.top >= area.bottom) continue;
    k.stride = g.width;
    k.coverage = g.coverage.data() + (k.left - left);
    inks[n++] = k;
  }
  const uint32_t bg = pixelOf(back);
  const BlendTable& table = blendTable(screen->state.fgPixel, bg);
  const uint32_t* px = table.px;
  // The background of the whole area in long runs, then each glyph's pixels over it.
  for (int row = area.top; row < area.bottom; ++row) fillPixels(screen->row(row) + area.left, area.width(), bg);
  for (int i = 0; i < n; ++i) {
    const Ink& k = inks[i];
    for (int row = std::max(k.top, area.top), bottom = std::min(k.bottom, area.bottom); row < bottom; ++row) {
      uint32_t* p = screen->row(row);
      const uint8_t* cov = k.coverage + static_cast<size_t>(row - k.top) * k.stride;
      for (int col = k.left; col < k.right; ++col) p[col] = px[*cov++];
    }
  }
  // What fillRect and drawText would have reported: the glyphs lie inside the box.
  report(screen, area);
}

}  // namespace bv::raster
