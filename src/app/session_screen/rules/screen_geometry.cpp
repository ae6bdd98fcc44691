#include "app/session_screen/rules/screen_geometry.h"

#include "platform/settings/user_defaults.h"

namespace bv {

DeviceProfile deviceProfileFromDefaults(const UserDefaults& defaults) {
  DeviceProfile d;
  if (defaults.stringForKey(UserDefaults::prefixed("deviceIdiom")) == "phone") {
    d.idiom = DeviceIdiom::Phone;
    d.width = 480;
    d.height = 320;
  }
  int64_t w = defaults.integerForKey(UserDefaults::prefixed("deviceWidth"));
  int64_t h = defaults.integerForKey(UserDefaults::prefixed("deviceHeight"));
  if (w >= 100 && h >= 100 && w <= 16384 && h <= 16384) {
    d.width = static_cast<int>(w);
    d.height = static_cast<int>(h);
  }
  if (defaults.integerForKey(UserDefaults::prefixed("deviceScale")) == 2) d.scale = 2.0;
  return d;
}

int orientationForSize(double width, double height) { return width > height ? 3 : 1; }

ScreenGeometry screenGeometryFor(const DeviceProfile& device) {
  const bool phone = device.idiom == DeviceIdiom::Phone;
  ScreenGeometry g;
  g.phone = phone;
  g.pixelScale = device.scale == 2.0 ? 2.0 : 1.0;
  g.screenWidth = device.width;
  g.screenHeight = device.height;
  g.keybHeight = phone ? 216 : 264;
  g.keybHeightL = phone ? 130 : 352;
  g.auxKeybHeight = phone ? 0 : 100;
  g.maximumZoom = phone ? 2.0 : 1.0;
  return g;
}

}  // namespace bv
