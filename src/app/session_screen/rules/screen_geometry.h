// The device the session screen is laid out for, and the screen geometry fixed at launch.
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

// Set once at launch by app_set_screensize.
extern uint8_t g_iPhone;
extern int g_ScreenWidth, g_ScreenHeight;
extern int g_ToolbarHeight, g_ToolbarHeightL, g_statusBarHeight;
extern int g_KeybHeight, g_KeybHeightL, g_AuxKeybHeight;
extern double g_minimumZoom, g_maximumZoom;  // rewritten by every layout pass
extern uint8_t g_zoomMode;

// Fills the geometry globals (and the graphics layer's g_retinaScale) for the device.
void app_set_screensize(const DeviceProfile& device);

}  // namespace bv
