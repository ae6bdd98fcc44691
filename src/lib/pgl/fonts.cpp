// Terminal fonts: TrueType faces found by name in the bundle, fitted to the character
// cell, measured and drawn with 8-bit text widened to the 16-bit units the kit takes.
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/os/places.h"
#include "lib/pgl/pgl.h"
#include "lib/tedebug/trace.h"

namespace bv {
namespace {

constexpr uint16_t kSample0[] = {'A', 'l', 'g', '$', '^', '|', '(', ')'};
constexpr uint16_t kSample1[] = {'A', 'l', 'g', '$', '^', '|', '(', ')', 0x00C4, 0x00CF, 0x00D6};

bool isFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A face is a bare name: nothing that could reach outside the font folders.
bool safeFace(const char* face) {
  return face && *face && face[0] != '.' && !strchr(face, '/') && !strchr(face, '\\');
}

// Text in the font's encoding: each source unit becomes one unit. Runs are short (the
// video run holds at most 1024 bytes), so the buffer is on the stack; longer text takes
// the heap.
class Units {
 public:
  Units(const void* text, int count, uint32_t flags) {
    if ((flags & 0xF) == kPglText16) {
      data_ = static_cast<const uint16_t*>(text);
      return;
    }
    const auto* bytes = static_cast<const uint8_t*>(text);
    uint16_t* out = buf_.data();
    if (count > static_cast<int>(buf_.size())) {
      heap_.resize(count);
      out = heap_.data();
    }
    for (int i = 0; i < count; ++i) out[i] = bytes[i];
    data_ = out;
  }
  const uint16_t* data() const { return data_; }

 private:
  std::array<uint16_t, 1024> buf_;
  std::vector<uint16_t> heap_;
  const uint16_t* data_ = nullptr;
};

// Measures the sample (count units) with a candidate font, leaving the current font as it was.
void measureWith(pgl_s* c, raster::Font* font, int count, int* w, int* h) {
  raster::Font* previous = winsetfont(c, font);
  int base;
  font_gettextsize(c, c->fontcalcsample, count, static_cast<uint32_t>(c->fontcalcencoding), w, h, &base);
  winsetfont(c, previous);
}

}  // namespace

void font_setFontSizeCalc(pgl_s* context, int mode) {
  if (!context) return;
  if (mode != context->fontcalcmode || !context->fontcalcsample) {
    context->fontcalcsample = mode ? kSample1 : kSample0;
    context->fontcalclength = mode ? 11 : 8;
    context->fontcalcencoding = 2;
  }
  context->fontcalcmode = mode;
}

raster::Font* font_createfont(pgl_s* context, const char* face, int height, int width, int attributes) {
  int target = height < 0 ? -height : height;
  raster::Font* font = font_createfont_internal(context, face, target, width, attributes);
  if (!font || height >= 0 || !context || !context->fontcalcsample) return font;

  if (font->capabilities() & raster::kCanScaleHeight) {
    int w = 0, h = 0;
    measureWith(context, font, context->fontcalclength, &w, &h);
    if (h > target) {
      font_unloadfont(context, font);
      font = font_createfont_internal(context, face, target - 1, width, attributes);
      if (!font) return nullptr;
    } else if (h < target) {
      // Grow until the line height reaches the cell; a font that overshoots is made
      // again at the size before. A face that never reaches it stops at four times.
      for (int size = target + 1; h < target && size <= 4 * target + 8; ++size) {
        font_unloadfont(context, font);
        font = font_createfont_internal(context, face, size, width, attributes);
        if (!font) return nullptr;
        measureWith(context, font, context->fontcalclength, &w, &h);
        if (h > target) {
          font_unloadfont(context, font);
          font = font_createfont_internal(context, face, size - 1, width, attributes);
          if (!font) return nullptr;
          break;
        }
      }
    }
  }
  if ((font->capabilities() & raster::kCanScaleWidth) && width != 0) {
    int w = 0, h = 0;
    int fitHeight = font->height();
    measureWith(context, font, 1, &w, &h);
    if (w > width) {
      font_unloadfont(context, font);
      font = font_createfont_internal(context, face, fitHeight, width, attributes);
    } else if (w < width) {
      for (int size = width + 1; w < width && size <= 4 * width + 8; ++size) {
        font_unloadfont(context, font);
        font = font_createfont_internal(context, face, fitHeight, size, attributes);
        if (!font) return nullptr;
        measureWith(context, font, 1, &w, &h);
        if (w > width) {
          font_unloadfont(context, font);
          font = font_createfont_internal(context, face, fitHeight, size - 1, attributes);
          break;
        }
      }
    }
  }
  return font;
}

raster::Font* font_createfont_internal(pgl_s*, const char* face, int height, int width, int attributes) {
  TE_Trace(kTraceFonts, "%s: loading w=%d h=%d flags=%x '%s'\n", "font_createfont_internal", width, height,
           attributes, face ? face : "");
  char* path = font_findfont(face, height, width);
  if (!path) return nullptr;
  std::unique_ptr<raster::Font> font = raster::Font::create(path, height, width);
  free(path);
  if (!font) return nullptr;
  font->setAttributes(attributes, 0);
  return font.release();
}

char* font_findfont(const char* face, int, int) {
  if (!safeFace(face)) return nullptr;
  const std::string name = std::string(face) + ".ttf";
  const std::string candidates[] = {
      bundle_dir() + "/fonts/truetype/" + name,
      "./fonts/truetype/" + name,
      "../../../../fonts/truetype/" + name,
  };
  for (const auto& path : candidates)
    if (path.size() <= 1023 && isFile(path)) return strdup(path.c_str());
  return nullptr;
}

void font_gettextsize(pgl_s* context, const void* text, int count, uint32_t flags, int* width,
                      int* height, int* baseline) {
  int w = 0, h = 0, b = 0;
  if (context && context->font && text && count > 0) {
    Units units(text, count, flags);
    raster::getTextSize(context->font, units.data(), count, kPglText16 | (flags & ~0xFu), w, h, b);
  }
  if (width) *width = w;
  if (height) *height = h;
  if (baseline) *baseline = b;
}

void font_drawtext(pgl_s* context, int x, int y, const void* text, int count, uint32_t flags) {
  if (TE_Trace_Mask() & kTraceDrawing) {
    TE_Trace(kTraceDrawing, "%s: %d %d [", "font_drawtext", x, y);
    bool stamps = TE_Trace_SetShowTraceTime(false);
    const auto* bytes = static_cast<const uint8_t*>(text);
    for (int i = 0; bytes && i < count; ++i) TE_Trace(kTraceDrawing, "%c", bytes[i]);
    TE_Trace(kTraceDrawing, "] %d 0x%08x\n", count, flags);
    TE_Trace_SetShowTraceTime(stamps);
  }
  if (!pgl_contextswap(context) || !context->font || !text || count <= 0) return;
  Units units(text, count, flags);
  TE_Trace(kTraceDrawing, "font_drawtext: using font 0x%x %d %d\n",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(context->font)), context->font->height(),
           context->font->width());
  raster::drawText(context->screen, context->font, x, y, units.data(), count,
                   kPglText16 | (flags & ~0xFu));
}

void font_unloadfont(pgl_s* context, raster::Font* font) {
  if (context) pgl_contextswap(context);
  delete font;
}

}  // namespace bv
