#include "lib/te/te/palette.h"

#include <cstring>

namespace bv {

uint32_t paletteRgb(int n) {
  static constexpr uint32_t kSixteen[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                            0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                            0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  static constexpr uint32_t kCubeLevels[6] = {0, 95, 135, 175, 215, 255};
  if (n < 0 || n > 255) return 0;
  if (n < 16) return kSixteen[n];
  if (n >= 232) {
    const uint32_t grey = 8 + 10 * static_cast<uint32_t>(n - 232);
    return grey << 16 | grey << 8 | grey;
  }
  const int cube = n - 16;
  return kCubeLevels[cube / 36] << 16 | kCubeLevels[cube / 6 % 6] << 8 | kCubeLevels[cube % 6];
}

int EmNearestColour(const te* t, uint32_t rgb) {
  const int r = static_cast<int>((rgb >> 16) & 0xFF), g = static_cast<int>((rgb >> 8) & 0xFF),
            b = static_cast<int>(rgb & 0xFF);
  int best = 0, bestDistance = 0;
  for (int i = 0; i < 16; ++i) {
    const uint32_t entry = t->rgbmap[i];  // 0x00BBGGRR
    const int dr = r - static_cast<int>(entry & 0xFF), dg = g - static_cast<int>((entry >> 8) & 0xFF),
              db = b - static_cast<int>((entry >> 16) & 0xFF);
    const int distance = dr * dr + dg * dg + db * db;
    if (i == 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

const uint8_t* EmPaletteMapRebuilt(te* t) {
  std::memcpy(t->palettefor, t->rgbmap, sizeof t->rgbmap);
  for (int n = 0; n < 256; ++n) t->palettemap[n] = static_cast<uint8_t>(EmNearestColour(t, paletteRgb(n)));
  return t->palettemap;
}

}  // namespace bv
