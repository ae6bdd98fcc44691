// Colours beyond the session's 16: the 256-colour palette and RGB colours shown as the
// nearest entry of the record's colour map (te.rgbmap).
#pragma once

#include <cstdint>

#include "lib/te/te/te.h"

namespace bv {

// The RGB colour (0xRRGGBB) of 256-colour palette entry n: 0 to 15 the usual sixteen,
// 16 to 231 the 6 x 6 x 6 cube, 232 to 255 the grey ramp.
uint32_t paletteRgb(int n);

// The colour index (0 to 15) whose te.rgbmap entry lies nearest to an RGB colour, by
// distance in RGB; the lowest index among equals.
int EmNearestColour(const te* t, uint32_t rgb);

// The nearest colour index of every 256-colour palette entry for the record's colour map,
// worked out again only when the map changed since.
const uint8_t* EmPaletteMap(te* t);

}  // namespace bv
