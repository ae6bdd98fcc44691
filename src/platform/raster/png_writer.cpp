#include "platform/raster/png_writer.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/raster/screen.h"

namespace bv::raster {
namespace {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

void fail(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

bool writePng(const std::string& path, const uint32_t* pixels, int width, int height, int pitch,
              std::string* error) {
  if (!pixels || width <= 0 || height <= 0 || pitch < width * 4) {
    fail(error, "no picture to write");
    return false;
  }
  File f(fopen(path.c_str(), "wb"));
  if (!f) {
    fail(error, "cannot create " + path + ": " + strerror(errno));
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    fail(error, "out of memory");
    return false;
  }
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fail(error, "cannot write " + path);
    return false;
  }
  png_init_io(png, f.get());
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const auto* base = reinterpret_cast<const uint8_t*>(pixels);
  for (int y = 0; y < height; ++y) {
    const auto* src = reinterpret_cast<const uint32_t*>(base + static_cast<size_t>(y) * pitch);
    for (int x = 0; x < width; ++x) {
      row[x * 3] = src[x] >> 16 & 0xFF;
      row[x * 3 + 1] = src[x] >> 8 & 0xFF;
      row[x * 3 + 2] = src[x] & 0xFF;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (fflush(f.get()) != 0) {
    fail(error, "cannot write " + path);
    return false;
  }
  return true;
}

bool writePng(const std::string& path, const Screen& screen, std::string* error) {
  return writePng(path, reinterpret_cast<const uint32_t*>(screen.addr), screen.xres, screen.yres,
                  screen.pitch, error);
}

bool readPng(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height,
             std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    fail(error, "cannot read " + path + ": " + image.message);
    return false;
  }
  image.format = PNG_FORMAT_BGRA;
  pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    fail(error, "cannot read " + path + ": " + image.message);
    png_image_free(&image);
    return false;
  }
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  for (auto& p : pixels) p |= 0xFF000000u;
  return true;
}

}  // namespace bv::raster
