// The device the session screen is laid out for, and the viewing modes' arithmetic.
#include <gtest/gtest.h>

#include "app/session_screen/rules/screen_geometry.h"
#include "app/session_screen/rules/zoom_scroll.h"
#include "platform/settings/user_defaults.h"

namespace bv {
namespace {

TEST(ScreenGeometry, PhoneAndTabletValues) {
  struct Row {
    DeviceProfile device;
    bool phone;
    int keyb, keybL, aux;
    double maxZoom, pixelScale;
  };
  const Row rows[] = {
      {{DeviceIdiom::Tablet, 1024, 768, 1.0}, false, 264, 352, 100, 1.0, 1.0},
      {{DeviceIdiom::Phone, 480, 320, 2.0}, true, 216, 130, 0, 2.0, 2.0},
      {{DeviceIdiom::Phone, 480, 320, 1.5}, true, 216, 130, 0, 2.0, 1.0},  // only exactly 2 is double
  };
  for (const Row& r : rows) {
    const ScreenGeometry g = screenGeometryFor(r.device);
    EXPECT_EQ(g.phone, r.phone);
    EXPECT_EQ(g.screenWidth, r.device.width);
    EXPECT_EQ(g.screenHeight, r.device.height);
    EXPECT_EQ(g.toolbarHeight, 44);
    EXPECT_EQ(g.toolbarHeightL, 44);
    EXPECT_EQ(g.statusBarHeight, 20);
    EXPECT_EQ(g.keybHeight, r.keyb);
    EXPECT_EQ(g.keybHeightL, r.keybL);
    EXPECT_EQ(g.keyboardHeight(true), r.keyb);
    EXPECT_EQ(g.keyboardHeight(false), r.keybL);
    EXPECT_EQ(g.auxKeybHeight, r.aux);
    EXPECT_EQ(g.maximumZoom, r.maxZoom);
    EXPECT_EQ(g.minimumZoom, 1.0);
    EXPECT_TRUE(g.zoomMode);
    EXPECT_EQ(g.pixelScale, r.pixelScale);
  }
}

// A window made without a device keeps a tablet's keyboards and takes the window's size.
TEST(ScreenGeometry, AWindowWithoutADeviceHasTheTabletsKeyboards) {
  const ScreenGeometry g;
  EXPECT_FALSE(g.phone);
  EXPECT_EQ(g.screenWidth, 0);
  EXPECT_EQ(g.keybHeight, 264);
  EXPECT_EQ(g.keybHeightL, 352);
  EXPECT_EQ(g.auxKeybHeight, 100);
  EXPECT_EQ(g.toolbarHeightFor(true), 44);
  EXPECT_EQ(g.pixelScale, 1.0);
}

TEST(ScreenGeometry, TheDeviceComesFromTheSettings) {
  MemoryUserDefaults d;
  DeviceProfile p = deviceProfileFromDefaults(d);
  EXPECT_EQ(p.idiom, DeviceIdiom::Tablet);
  EXPECT_EQ(p.width, 1024);
  EXPECT_EQ(p.height, 768);
  d.setObject(UserDefaults::prefixed("deviceIdiom"), std::string("phone"));
  p = deviceProfileFromDefaults(d);
  EXPECT_EQ(p.idiom, DeviceIdiom::Phone);
  EXPECT_EQ(p.width, 480);
  EXPECT_EQ(p.height, 320);
  d.setObject(UserDefaults::prefixed("deviceWidth"), int64_t{568});
  d.setObject(UserDefaults::prefixed("deviceHeight"), int64_t{320});
  d.setObject(UserDefaults::prefixed("deviceScale"), int64_t{2});
  p = deviceProfileFromDefaults(d);
  EXPECT_EQ(p.width, 568);
  EXPECT_EQ(p.scale, 2.0);
  // Sizes no screen has are ignored.
  d.setObject(UserDefaults::prefixed("deviceWidth"), int64_t{-5});
  EXPECT_EQ(deviceProfileFromDefaults(d).width, 480);
}

TEST(ScreenGeometry, WiderThanTallIsLandscape) {
  EXPECT_EQ(orientationForSize(1024, 768), 3);
  EXPECT_EQ(orientationForSize(768, 1024), 1);
  EXPECT_EQ(orientationForSize(500, 500), 1);
  EXPECT_TRUE(isPortraitOrientation(2));
  EXPECT_FALSE(isPortraitOrientation(4));
}

TEST(ZoomScroll, APinchEndsInATerminalOfTheNewSize) {
  // 320 points wide at scale 1.5: laid out at 480, the limits measured against 480.
  PinchEnd p = pinchEnded(1.5, {320, 200}, {0, 0, 240, 150}, {0, 0, 640, 400});
  EXPECT_EQ(p.terminal, (LayoutSize{480, 300}));
  EXPECT_DOUBLE_EQ(p.limits.minimum, 0.5);
  EXPECT_DOUBLE_EQ(p.limits.maximum, 640.0 / 480);
  EXPECT_EQ(pinchEnded(1.333, {320, 200}, {}, {}).terminal, (LayoutSize{426, 266}));  // whole points
  EXPECT_DOUBLE_EQ(clampZoom(3, {0.5, 2}), 2);
  EXPECT_DOUBLE_EQ(clampZoom(0.1, {0.5, 2}), 0.5);
  EXPECT_DOUBLE_EQ(zoomLimits({}, {}, 0).maximum, 1);
}

TEST(ZoomScroll, TheScrollBackRangeIsNeverNegative) {
  struct Row {
    int sbcount, rows, range;
  };
  for (Row r : {Row{0, 24, 0}, Row{10, 24, 0}, Row{23, 24, 0}, Row{24, 24, 1}, Row{1000, 24, 977}}) {
    EXPECT_EQ(scrollbackRange(r.sbcount, r.rows), r.range) << r.sbcount;
    ScrollbackContent c = scrollbackContent(r.sbcount - r.rows + 1, {640, 400}, 400);
    EXPECT_EQ(c.content, (LayoutSize{640, 400.0 + r.range}));
    EXPECT_EQ(c.offsetY, r.range);
  }
}

}  // namespace
}  // namespace bv
