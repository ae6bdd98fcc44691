// The memory screen driver: the framebuffer is one heap block that the terminal view
// wraps, and every drawing operation's rectangle is collected in fb_updateregion.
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

raster::Screen scrdev = makeTemplate();
raster::Region* fb_updateregion = nullptr;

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
  fb_updateregion = &device->region;
  return device;
}

void fb_close(raster::Screen* device) {
  if (!device) return;
  auto* mem = static_cast<MemScreen*>(device);
  if (mem->driverAllocated) std::free(mem->addr);
  if (fb_updateregion == &mem->region) fb_updateregion = nullptr;
  delete mem;
}

void fb_update(raster::Screen* device, int x, int y, int width, int height) {
  if (!fb_updateregion) return;
  if (width == 0) width = device->xres;
  if (height == 0) height = device->yres;
  fb_updateregion->add(raster::rectOf(x, y, width, height));
}

const raster::ScreenDriver& fb_driver() { return kDriver; }

}  // namespace bv
