// Colours beyond the session's 16: the 256-colour palette and RGB colours shown as the
// nearest entry of the record's colour map (te.rgbmap).
#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/te/te/te.h"

namespace bv {

// The RGB colour (0xRRGGBB) of 256-colour palette entry n: 0 to 15 the usual sixteen,
// 16 to 231 the 6 x 6 x 6 cube, 232 to 255 the grey ramp.
uint32_t paletteRgb(int n);

// The colour index (0 to 15) whose te.rgbmap entry lies nearest to an RGB colour, by
// distance in RGB; the lowest index among equals.
int EmNearestColour(const te* t, uint32_t rgb);

// EmPaletteMap's table found afresh for the record's colour map as it is now.
const uint8_t* EmPaletteMapRebuilt(te* t);

// The nearest colour index of every 256-colour palette entry for the record's colour map,
// worked out again only when the map changed since.
inline const uint8_t* EmPaletteMap(te* t) {
  // The map compared with the one the table was found for, 16 bytes at a time.
  static_assert(sizeof t->rgbmap == 64 && sizeof t->palettefor == 64);
  const auto* now = reinterpret_cast<const uint8_t*>(t->rgbmap);
  const auto* then = reinterpret_cast<const uint8_t*>(t->palettefor);
#if defined(__SSE2__)
  __m128i same = _mm_set1_epi8(-1);
  for (int i = 0; i < 64; i += 16)
    same = _mm_and_si128(same, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(now + i)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(then + i))));
  const bool current = _mm_movemask_epi8(same) == 0xFFFF;
#else
  const bool current = std::memcmp(now, then, 64) == 0;
#endif
  return current ? t->palettemap : EmPaletteMapRebuilt(t);
}

}  // namespace bv
