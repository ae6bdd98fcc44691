#include "app/session_screen/rules/screen_geometry.h"

#include "lib/pgl/pgl.h"
#include "platform/settings/user_defaults.h"

namespace bv {

uint8_t g_iPhone = 0;
int g_ScreenWidth = 0, g_ScreenHeight = 0;
int g_ToolbarHeight = 44, g_ToolbarHeightL = 44, g_statusBarHeight = 20;
int g_KeybHeight = 264, g_KeybHeightL = 352, g_AuxKeybHeight = 100;
double g_minimumZoom = 1.0, g_maximumZoom = 1.0;
uint8_t g_zoomMode = 1;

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

void app_set_screensize(const DeviceProfile& device) {
  bool phone = device.idiom == DeviceIdiom::Phone;
  g_iPhone = phone ? 1 : 0;
  g_retinaScale = device.scale == 2.0 ? 2.0 : 1.0;
  g_ToolbarHeight = g_ToolbarHeightL = 44;
  g_statusBarHeight = 20;
  g_ScreenWidth = device.width;
  g_ScreenHeight = device.height;
  g_KeybHeight = phone ? 216 : 264;
  g_KeybHeightL = phone ? 130 : 352;
  g_AuxKeybHeight = phone ? 0 : 100;
  g_maximumZoom = phone ? 2.0 : 1.0;
  g_minimumZoom = 1.0;
  g_zoomMode = 1;
}

}  // namespace bv
