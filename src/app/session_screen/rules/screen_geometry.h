// The device the session screen is laid out for, and the screen geometry of a window.
//
// A desktop has no phone or tablet of its own: the idiom, the screen's size in points
// and its scale come from settings (default a tablet of 1024 x 768 points). The
// orientation is the window's shape: wider than tall is landscape. There is no status
// bar over the window, so a shown title bar is 44 points high and a hidden one takes
// nothing.
#pragma once

#include <cstdint>

#include "session/config/session_defaults.h"

namespace bv {

class UserDefaults;

struct DeviceProfile {
  DeviceIdiom idiom = DeviceIdiom::Tablet;
  int width = 1024;  // points
  int height = 768;
  double scale = 1.0;  // device pixels per point
  bool hardwareKeyboard = true;  // a desktop has one
};

// From the settings "deviceIdiom" ("phone" or "tablet"), "deviceWidth", "deviceHeight"
// (points; a phone defaults to 480 x 320) and "deviceScale" (2 for a double-density
// screen), under the maker's prefix. Sizes below 100 points take the default.
DeviceProfile deviceProfileFromDefaults(const UserDefaults& defaults);

// Interface orientations: 1 and 2 portrait, 3 and 4 landscape. A window wider than
// tall is landscape (3); a square or taller one portrait (1).
int orientationForSize(double width, double height);
inline bool isPortraitOrientation(int orientation) { return orientation == 1 || orientation == 2; }

// The screen geometry of one window, fixed when the window is made: the session screen
// and the keyboard controller are handed it. A default value is what a window gets
// without a device of its own (a tablet's keyboard heights, the window's own size).
struct ScreenGeometry {
  bool phone = false;
  int screenWidth = 0, screenHeight = 0;  // points; 0: no device given
  int toolbarHeight = 44, toolbarHeightL = 44, statusBarHeight = 20;
  int keybHeight = 264, keybHeightL = 352;  // the system keyboard, portrait and landscape
  int auxKeybHeight = 100;
  double minimumZoom = 1.0, maximumZoom = 1.0;  // the first layout's; each layout pass finds its own
  bool zoomMode = true;
  double pixelScale = 1.0;  // device pixels per point, for the graphics layer (g_retinaScale)

  int keyboardHeight(bool portrait) const { return portrait ? keybHeight : keybHeightL; }
  int toolbarHeightFor(bool portrait) const { return portrait ? toolbarHeight : toolbarHeightL; }
};

// The geometry of a window on the device.
ScreenGeometry screenGeometryFor(const DeviceProfile& device);

}  // namespace bv
