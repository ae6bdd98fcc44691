#include "platform/raster/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BITMAP_H

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace bv::raster {
namespace {

constexpr double kItalicSlant = 0.21;  // tan(12 degrees): x moves by this much per unit of y

// One FreeType library for the process; the kit is used from the main thread only.
FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "dir/Face.ttf" -> "dir/Face-Bold.ttf"
std::string boldSibling(const std::string& path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + "-Bold";
  return path.substr(0, dot) + "-Bold" + path.substr(dot);
}

}  // namespace

struct Font::Face {
  FT_Face face = nullptr;
  int unicodeMap = -1;  // index of the Unicode character map, -1 when none
  int symbolMap = -1;   // index of a Microsoft symbol character map, -1 when none
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

Font::~Font() = default;

std::unique_ptr<Font> Font::create(const std::string& path, int height, int width) {
  if (height <= 0 || width < 0 || !library()) return nullptr;
  std::unique_ptr<Font> f(new Font);
  f->path_ = path;
  f->height_ = height;
  f->width_ = width;
  if (!f->load(path)) return nullptr;
  return f;
}

bool Font::load(const std::string& file) {
  auto face = std::make_unique<Face>();
  if (FT_New_Face(library(), file.c_str(), 0, &face->face) != 0) return false;
  FT_Face ft = face->face;
  if (!FT_IS_SCALABLE(ft) || ft->units_per_EM == 0) return false;
  int lineUnits = ft->ascender - ft->descender;
  if (lineUnits <= 0 || ft->max_advance_width <= 0) return false;
  for (int i = 0; i < ft->num_charmaps; ++i) {
    FT_CharMap m = ft->charmaps[i];
    if (m->encoding == FT_ENCODING_UNICODE && face->unicodeMap < 0) face->unicodeMap = i;
    if (m->encoding == FT_ENCODING_MS_SYMBOL && face->symbolMap < 0) face->symbolMap = i;
  }
  scaleY_ = static_cast<double>(height_) / lineUnits;
  scaleX_ = width_ > 0 ? static_cast<double>(width_) / ft->max_advance_width : scaleY_;
  ascent_ = static_cast<int>(std::lround(ft->ascender * scaleY_));
  if (ascent_ > height_) ascent_ = height_;
  face_ = std::move(face);
  clearCache();
  return true;
}

int Font::setAttributes(int set, int clear) {
  int previous = attrs_;
  attrs_ = (attrs_ & ~clear) | set;
  if ((previous ^ attrs_) & kFontBold) {
    // The bold face has its own file when the face ships one; else the regular outlines
    // are widened.
    std::string bold = boldSibling(path_);
    bool useFile = (attrs_ & kFontBold) && fileExists(bold);
    if (!load(useFile ? bold : path_)) load(path_);
    emboldened_ = (attrs_ & kFontBold) && !useFile;
  }
  clearCache();
  return previous;
}

uint32_t Font::glyphIndex(uint32_t code) {
  FT_Face ft = face_->face;
  auto lookup = [&](int map, uint32_t c) -> uint32_t {
    if (map < 0 || map >= ft->num_charmaps) return 0;
    if (FT_Set_Charmap(ft, ft->charmaps[map]) != 0) return 0;
    return FT_Get_Char_Index(ft, c);
  };
  uint32_t index = 0;
  if ((attrs_ & kFontSymbol) && face_->symbolMap >= 0) {
    index = lookup(face_->symbolMap, code < 0x100 ? code | 0xF000 : code);
    if (!index) index = lookup(face_->symbolMap, code);
  } else if (!(attrs_ & kFontSymbol) && (attrs_ & (kFontCharmap1 | kFontCharmap2))) {
    int map = (attrs_ & kFontCharmap2) && ft->num_charmaps > 1 ? 1 : 0;
    index = lookup(map, code);
  }
  // Faces without the asked map (our terminal faces are Unicode faces) take the code as
  // a Unicode character.
  if (!index) index = lookup(face_->unicodeMap, code);
  return index;
}

void Font::clearCache() {
  cache_.clear();
  std::fill(std::begin(latin_), std::end(latin_), nullptr);
}

const Glyph& Font::glyph(uint32_t code) {
  if (code < 256 && latin_[code]) return *latin_[code];
  auto found = cache_.find(code);
  if (found != cache_.end()) return found->second;
  Glyph& g = cache_[code];
  if (code < 256) latin_[code] = &g;
  FT_Face ft = face_->face;
  uint32_t index = glyphIndex(code);
  if (FT_Load_Glyph(ft, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return g;
  FT_GlyphSlot slot = ft->glyph;
  g.advance = static_cast<int>(std::lround(slot->metrics.horiAdvance * scaleX_));
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return g;

  FT_Outline outline;
  if (FT_Outline_New(library(), slot->outline.n_points, slot->outline.n_contours, &outline) != 0)
    return g;
  FT_Outline_Copy(&slot->outline, &outline);
  if (emboldened_) FT_Outline_EmboldenXY(&outline, ft->units_per_EM / 20, 0);
  // Font units to 26.6 pixels.
  FT_Matrix m{static_cast<FT_Fixed>(std::lround(scaleX_ * 64 * 65536)), 0, 0,
              static_cast<FT_Fixed>(std::lround(scaleY_ * 64 * 65536))};
  FT_Outline_Transform(&outline, &m);
  if (attrs_ & kFontItalic) {
    // Slanted by about 12 degrees about the middle of the line, so that the glyph leans
    // without moving out of its cell more on one side than on the other.
    FT_Pos middle = std::lround((ft->ascender + ft->descender) * scaleY_ * 32);
    FT_Outline_Translate(&outline, 0, -middle);
    FT_Matrix slant{0x10000, static_cast<FT_Fixed>(kItalicSlant * 65536), 0, 0x10000};
    FT_Outline_Transform(&outline, &slant);
    FT_Outline_Translate(&outline, 0, middle);
  }
  // The baseline sits a fraction of a pixel off so that the face's ascender lands on the
  // cell's top edge and its descender on the bottom edge: what lies between them stays
  // inside the cell at every size.
  FT_Outline_Translate(&outline, 0, std::lround((ascent_ - ft->ascender * scaleY_) * 64));
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  FT_Pos x0 = box.xMin & ~63, y0 = box.yMin & ~63;
  FT_Pos x1 = (box.xMax + 63) & ~63, y1 = (box.yMax + 63) & ~63;
  int w = static_cast<int>((x1 - x0) >> 6), h = static_cast<int>((y1 - y0) >> 6);
  if (w > 0 && h > 0 && w < 4096 && h < 4096) {
    FT_Outline_Translate(&outline, -x0, -y0);
    bool aa = attrs_ & kFontAntialias;
    int pitch = aa ? w : (w + 7) / 8;
    std::vector<uint8_t> bits(static_cast<size_t>(pitch) * h);
    FT_Bitmap bm;
    FT_Bitmap_Init(&bm);
    bm.rows = h;
    bm.width = w;
    bm.pitch = pitch;
    bm.buffer = bits.data();
    bm.num_grays = aa ? 256 : 2;
    bm.pixel_mode = aa ? FT_PIXEL_MODE_GRAY : FT_PIXEL_MODE_MONO;
    if (FT_Outline_Get_Bitmap(library(), &outline, &bm) == 0) {
      g.left = static_cast<int>(x0 >> 6);
      g.top = static_cast<int>(y1 >> 6);
      g.width = w;
      g.height = h;
      g.coverage.resize(static_cast<size_t>(w) * h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          g.coverage[static_cast<size_t>(y) * w + x] =
              aa ? bits[static_cast<size_t>(y) * pitch + x]
                 : ((bits[static_cast<size_t>(y) * pitch + x / 8] >> (7 - x % 8)) & 1 ? 255 : 0);
    }
  }
  FT_Outline_Done(library(), &outline);
  return g;
}

void Font::measure(const uint16_t* text, int count, int& width, int& height, int& baseline) {
  width = 0;
  for (int i = 0; i < count; ++i) width += glyph(text[i]).advance;
  height = height_;
  baseline = ascent_;
}

}  // namespace bv::raster
