// Pictures of a framebuffer: writes 32-bit B, G, R, A pixels as an RGB PNG (the alpha byte
// is not kept: the picture shows the colours as the screen shows them), and reads such a
// picture back for comparisons in tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bv::raster {

struct Screen;

// pitch is the row length in bytes. False with a message in error when the file cannot
// be written.
bool writePng(const std::string& path, const uint32_t* pixels, int width, int height, int pitch,
              std::string* error = nullptr);
bool writePng(const std::string& path, const Screen& screen, std::string* error = nullptr);

// Reads a PNG of any colour type into opaque pixels (0xFFRRGGBB words, rows back to back).
bool readPng(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height,
             std::string* error = nullptr);

}  // namespace bv::raster
