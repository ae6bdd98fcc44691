// The memory screen driver: the framebuffer is one heap block that the terminal view
// wraps, and every drawing operation's rectangle is collected in the screen's own dirty
// region (fb_updateregion).
#include <cstdlib>
#include <new>

#include "lib/pgl/pgl.h"

namespace bv {
namespace {

// The device record with the dirty region that belongs to it.
struct MemScreen : raster::Screen {
  raster::Region region;
};

raster::Screen makeTemplate() {
  raster::Screen t;
  t.xres = 800;
  t.yres = 600;
  return t;
}

const raster::ScreenDriver kDriver{fb_open, fb_close, fb_update};

}  // namespace

const raster::Screen scrdev = makeTemplate();

raster::Screen* fb_open(const raster::Screen& templ) {
  if (templ.xres <= 0 || templ.yres <= 0) return nullptr;
  auto* device = new (std::nothrow) MemScreen;
  if (!device) return nullptr;
  static_cast<raster::Screen&>(*device) = templ;
  device->planes = 1;
  device->pixtype = raster::kPixelType8888;
  device->bpp = 32;
  device->ncolors = 1L << 24;
  device->isScreen = true;
  device->portrait = false;
  raster::calcMemAlloc(templ.xres, templ.yres, 32, device->pitch, device->size);
  device->addr = static_cast<uint8_t*>(std::calloc(1, device->size));
  if (!device->addr) {
    delete device;
    return nullptr;
  }
  device->driverAllocated = true;
  return device;
}

void fb_close(raster::Screen* device) {
  if (!device) return;
  auto* mem = static_cast<MemScreen*>(device);
  if (mem->driverAllocated) std::free(mem->addr);
  delete mem;
}

void fb_update(raster::Screen* device, int x, int y, int width, int height) {
  if (!device) return;
  if (width == 0) width = device->xres;
  if (height == 0) height = device->yres;
  static_cast<MemScreen*>(device)->region.add(raster::rectOf(x, y, width, height));
}

raster::Region* fb_updateregion(raster::Screen* device) {
  return device ? &static_cast<MemScreen*>(device)->region : nullptr;
}

const raster::ScreenDriver& fb_driver() { return kDriver; }

}  // namespace bv
