// TrueType fonts of the raster kit, over FreeType.
//
// A font is made at a pixel height and width of our own definition, so that fonts fit
// character cells exactly:
//   - height H: the font's line height (ascender to descender of the face) is H pixels;
//     its ascent is the rounded part above the baseline, the descent the rest;
//   - width W: the face's widest advance is W pixels (a monospaced face: every advance);
//     W = 0 scales the width like the height.
// Glyphs are drawn unhinted at exactly that scale, antialiased or one-bit, and cached.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace bv::raster {

enum FontAttr : int {
  kFontAntialias = 0x02,
  kFontBold = 0x08,      // the face's "-Bold" file beside it when there is one, else emboldened
  kFontItalic = 0x10,    // the upright outlines slanted (our terminal faces have no italic file)
  kFontCharmap1 = 0x20,  // the face's first character map
  kFontCharmap2 = 0x40,  // the face's second character map
  kFontSymbol = 0x80,    // codes are offset by 0xF000 in a symbol map (else taken as they are)
};

enum FontCaps : int {
  kCanScaleHeight = 0x2000,
  kCanScaleWidth = 0x4000,
};

struct Glyph {
  int left = 0;     // from the pen position to the bitmap's left column
  int top = 0;      // from the baseline up to the bitmap's top row
  int width = 0;
  int height = 0;
  int advance = 0;  // pixels
  std::vector<uint8_t> coverage;  // width x height, 0 to 255
};

class Font {
 public:
  // None when the file cannot be read as a scalable face or the size is not positive.
  static std::unique_ptr<Font> create(const std::string& path, int height, int width);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Sets and clears attribute bits; the result is the previous attribute word.
  int setAttributes(int set, int clear);
  int attributes() const { return attrs_; }
  int capabilities() const { return kCanScaleHeight | kCanScaleWidth; }
  int encoding() const { return 2; }  // takes 16-bit units

  int height() const { return height_; }
  int width() const { return width_; }
  int ascent() const { return ascent_; }
  int descent() const { return height_ - ascent_; }
  const std::string& path() const { return path_; }

  // Width (sum of advances), height (the line height) and baseline (the ascent).
  void measure(const uint16_t* text, int count, int& width, int& height, int& baseline);
  const Glyph& glyph(uint32_t code);

 private:
  Font() = default;
  bool load(const std::string& file);
  uint32_t glyphIndex(uint32_t code);
  void setCharmap();

  struct Face;
  std::unique_ptr<Face> face_;
  std::string path_;
  int height_ = 0;
  int width_ = 0;
  int ascent_ = 0;
  int attrs_ = 0;
  double scaleX_ = 0;  // pixels per font unit
  double scaleY_ = 0;
  bool emboldened_ = false;  // bold drawn from the regular face
  std::unordered_map<uint32_t, Glyph> cache_;
  // The cached glyphs of the first 256 codes by code, found without hashing (the map's
  // elements stay where they are while it grows); cleared with the cache.
  const Glyph* latin_[256] = {};
  void clearCache();
};

}  // namespace bv::raster
