// The session screen's layout cases as plain arithmetic: a tablet 768 x 1024 and a phone
// 320 x 480, the title bar shown (44 points) unless a row says otherwise.
#include "app/session_screen/rules/session_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace bv {
namespace {

using C = LayoutCase;

TEST(SessionLayout, TheStateSelectsTheCase) {
  struct Row {
    bool portrait, system, hardware, visible, inputView;
    LayoutCase expected;
  };
  const std::vector<Row> rows = {
      // portrait, system keyboard
      {true, true, false, false, false, C::P1},
      {true, true, false, true, false, C::P1},
      {true, true, true, true, false, C::P1},
      {true, true, true, false, true, C::P1},
      {true, true, true, false, false, C::P2},
      // portrait, own layout
      {true, false, true, false, false, C::P3},
      {true, false, true, true, false, C::P3},
      {true, false, false, true, false, C::P4},
      {true, false, false, false, false, C::P5},
      // landscape, system keyboard
      {false, true, false, true, false, C::L1},
      {false, true, true, true, false, C::L1},
      {false, true, false, false, false, C::L2},
      {false, true, true, false, true, C::L2},
      {false, true, true, false, false, C::L3},
      // landscape, own layout
      {false, false, true, true, false, C::L4},
      {false, false, false, true, false, C::L5},
      {false, false, false, false, false, C::L6},
  };
  for (const Row& r : rows) {
    LayoutState s;
    s.portrait = r.portrait;
    s.systemKeyboard = r.system;
    s.hardware = r.hardware;
    s.keyboardVisible = r.visible;
    s.inputView = r.inputView;
    EXPECT_EQ(chooseLayoutCase(s), r.expected)
        << "portrait " << r.portrait << " system " << r.system << " hardware " << r.hardware << " visible "
        << r.visible << " inputView " << r.inputView;
  }
}

TEST(SessionLayout, EachCaseAsksForItsKeyboardSwitch) {
  for (C c : {C::P1, C::L1, C::L2}) EXPECT_FALSE(layoutSwitchFor(c).ownLayout || layoutSwitchFor(c).external);
  for (C c : {C::P2, C::P3, C::L3, C::L4}) {
    EXPECT_FALSE(layoutSwitchFor(c).ownLayout);
    EXPECT_TRUE(layoutSwitchFor(c).external);
  }
  for (C c : {C::P4, C::P5, C::L5, C::L6}) {
    EXPECT_TRUE(layoutSwitchFor(c).ownLayout);
    EXPECT_FALSE(layoutSwitchFor(c).external);
  }
}

// One row: the state's differences from a shown-title-bar tablet, the keyboard sizes the
// switch left, what is remembered, and the frames expected.
struct Row {
  const char* name;
  LayoutCase c;
  LayoutSize kb, kp;
  LayoutSize v, e, mx, mn;
  double mnY;
  bool hide;
  double alpha, minZoom, maxZoom;
  void (*adjust)(LayoutState&, SavedTerminalSizes&) = nullptr;
};

void expectFrames(const Row& r) {
  LayoutState s;
  s.W = 768;
  s.H = 1024;
  s.titleBarHeight = s.yOffset = 44;
  s.portrait = isPortraitCase(r.c);
  s.keyboardVisible = !r.hide;
  SavedTerminalSizes saved;
  if (r.adjust) r.adjust(s, saved);
  LayoutFrames f = layoutFrames(s, r.c, r.kb, r.kp, saved);
  SCOPED_TRACE(r.name);
  double T = s.titleBarHeight;
  EXPECT_EQ(f.layoutCase, r.c);
  EXPECT_EQ(f.viewport, (LayoutRect{0, T, r.v.width, r.v.height}));
  EXPECT_DOUBLE_EQ(f.terminal.width, r.e.width);
  EXPECT_DOUBLE_EQ(f.terminal.height, r.e.height);
  EXPECT_EQ(f.maximum, (LayoutRect{0, 0, r.mx.width, r.mx.height}));
  EXPECT_DOUBLE_EQ(f.minimum.width, r.mn.width);
  EXPECT_DOUBLE_EQ(f.minimum.height, r.mn.height);
  EXPECT_EQ(f.minimum.y, r.mnY);
  EXPECT_EQ(f.hideKeyboard, r.hide);
  EXPECT_DOUBLE_EQ(f.keyAlpha, r.alpha);
  EXPECT_NEAR(f.minimumZoom, r.minZoom, 1e-9);
  EXPECT_NEAR(f.maximumZoom, r.maxZoom, 1e-9);
}

void hardware(LayoutState& s, SavedTerminalSizes&) { s.hardware = true; }
void phone(LayoutState& s, SavedTerminalSizes&) {
  s.phone = true;
  s.W = 320;
  s.H = 480;
}

TEST(SessionLayout, TabletCasesWithDefaultSizes) {
  const std::vector<Row> rows = {
      {"P1 keyboard hidden", C::P1, {0, 0}, {0, 0}, {768, 980}, {768, 980}, {768, 980}, {768, 980}, 44, true, 1, 1, 1},
      {"P1 keyboard and keypad shown", C::P1, {768, 264}, {128, 264}, {768, 716}, {768, 716}, {768, 716},
       {640, 716.0 * 640 / 768}, 44, false, 1, 640.0 / 768, 1},
      {"P2 hardware keyboard", C::P2, {768, 100}, {128, 0}, {640, 880}, {640, 880.0 * 640 / 768}, {768, 880},
       {640, 880.0 * 640 / 768}, 44, false, 1, 1, 768.0 / 640, hardware},
      {"P3 saved size from the defaults", C::P3, {768, 100}, {128, 0}, {640, 880}, {640, 880}, {768, 880},
       {640, 880.0 * 640 / 768}, 0, false, 1, 1, 768.0 / 640, hardware},
      {"P4", C::P4, {768, 264}, {0, 0}, {768, 716}, {768, 716}, {768, 716}, {768, 716}, 0, false, 1, 1, 1},
      {"P5", C::P5, {768, 264}, {0, 0}, {768, 980}, {768, 980}, {768, 980}, {768, 980}, 0, true, 1, 1, 1},
      {"L1 no keypad: the smallest is half", C::L1, {1024, 352}, {0, 0}, {1024, 372}, {1024, 724}, {1024, 724},
       {512, 362}, 0, false, 1, 0.5, 1},
      {"L1 with keypad", C::L1, {1024, 352}, {200, 352}, {824, 372}, {1024, 724}, {1024, 724},
       {824, 724.0 * 824 / 1024}, 0, false, 1, 824.0 / 1024, 1},
      {"L2", C::L2, {0, 0}, {0, 0}, {1024, 724}, {1024, 724}, {1024, 724}, {1024, 724}, 0, true, 1, 1, 1},
      {"L3", C::L3, {1024, 100}, {200, 0}, {824, 624}, {1024, 724}, {1024, 724}, {824, 724.0 * 824 / 1024}, 0,
       false, 1, 824.0 / 1024, 1, hardware},
      {"L3 no keypad: Mn is the whole", C::L3, {1024, 100}, {0, 0}, {1024, 624}, {1024, 724}, {1024, 724},
       {1024, 724}, 0, false, 1, 1, 1, hardware},
      {"L4", C::L4, {1024, 100}, {200, 0}, {824, 624}, {1024, 724}, {1024, 724}, {824, 724.0 * 824 / 1024}, 0,
       false, 1, 824.0 / 1024, 1, hardware},
      {"L5", C::L5, {1024, 352}, {200, 352}, {824, 372}, {1024, 724}, {1024, 724}, {824, 724.0 * 824 / 1024}, 0,
       false, 1, 824.0 / 1024, 1},
      {"L6", C::L6, {1024, 352}, {0, 0}, {1024, 724}, {1024, 724}, {1024, 724}, {1024, 724}, 0, true, 1, 1, 1},
      {"P5 title bar hidden", C::P5, {768, 264}, {0, 0}, {768, 1024}, {768, 1024}, {768, 1024}, {768, 1024}, 0,
       true, 1, 1, 1, [](LayoutState& s, SavedTerminalSizes&) { s.titleBarHeight = s.yOffset = 0; }},
  };
  for (const Row& r : rows) expectFrames(r);
}

TEST(SessionLayout, APhoneLaysTheTerminalOutAtUpToTwiceItsViewport) {
  const std::vector<Row> rows = {
      // landscape defaults: E = 2H x 2(W - y0), zoom 0.5 to 1
      {"L6 phone", C::L6, {480, 130}, {0, 0}, {480, 276}, {960, 552}, {960, 552}, {480, 276}, 0, true, 1, 0.5, 1,
       phone},
      {"P5 phone", C::P5, {320, 216}, {0, 0}, {320, 436}, {320, 436}, {640, 872}, {320, 436}, 0, true, 1, 1, 2,
       phone},
      {"P1 phone", C::P1, {0, 0}, {0, 0}, {320, 436}, {320, 436}, {640, 872}, {320, 436}, 44, true, 1, 1, 2, phone},
  };
  for (const Row& r : rows) expectFrames(r);
}

TEST(SessionLayout, Overrides) {
  const std::vector<Row> rows = {
      // The viewport keeps the system keyboard's room; the terminal is then clamped up.
      {"P1 no resize", C::P1, {768, 264}, {0, 0}, {768, 1024 - 264 - 44 - 100}, {768, 716}, {768, 716}, {768, 716},
       44, true, 1, 1, 1, [](LayoutState& s, SavedTerminalSizes&) { s.resizeP = false; }},
      {"P5 no resize", C::P5, {768, 264}, {0, 0}, {768, 716}, {768, 716}, {768, 716}, {768, 716}, 0, true, 1, 1, 1,
       [](LayoutState& s, SavedTerminalSizes&) { s.resizeP = false; }},
      {"P3 no resize: unaffected", C::P3, {768, 100}, {128, 0}, {640, 880}, {640, 880}, {768, 880},
       {640, 880.0 * 640 / 768}, 0, false, 1, 1, 768.0 / 640, [](LayoutState& s, SavedTerminalSizes& v) {
         hardware(s, v);
         s.resizeP = false;
       }},
      {"L6 no resize", C::L6, {1024, 352}, {0, 0}, {1024, 372}, {1024, 724}, {1024, 724}, {1024, 724}, 0, true, 1,
       1, 1, [](LayoutState& s, SavedTerminalSizes&) { s.resizeL = false; }},
      {"L2 no resize: unaffected", C::L2, {0, 0}, {0, 0}, {1024, 724}, {1024, 724}, {1024, 724}, {1024, 724}, 0,
       true, 1, 1, 1, [](LayoutState& s, SavedTerminalSizes&) { s.resizeL = false; }},
      {"P4 transparent", C::P4, {768, 264}, {0, 0}, {768, 980}, {768, 980}, {768, 980}, {768, 980}, 0, false, 0.5,
       1, 1, [](LayoutState& s, SavedTerminalSizes&) {
         s.transparentP = true;
         s.alphaP = 0.5;
       }},
      {"L5 transparent", C::L5, {1024, 352}, {200, 352}, {1024, 724}, {1024, 724}, {1024, 724}, {1024, 724}, 0,
       false, 0.3, 1, 1, [](LayoutState& s, SavedTerminalSizes&) {
         s.transparentL = true;
         s.alphaL = 0.3;
       }},
      {"L5 transparent only in portrait", C::L5, {1024, 352}, {0, 0}, {1024, 372}, {1024, 724}, {1024, 724},
       {512, 362}, 0, false, 1, 0.5, 1, [](LayoutState& s, SavedTerminalSizes&) {
         s.transparentP = true;
         s.alphaP = 0.5;
       }},
  };
  for (const Row& r : rows) expectFrames(r);
}

TEST(SessionLayout, ASavedSizeOutsideTheRangeIsReplacedAsAPair) {
  auto saved = [](double w, double h) {
    return [=](LayoutState& s, SavedTerminalSizes& v) {
      s.hardware = true;
      v.portraitWidthK = w;
      v.portraitHeightK = h;
    };
  };
  // P3: Mn = 640 x 733.3, Mx = 768 x 880.
  const double mnH = 880.0 * 640 / 768;
  struct Case {
    double w, h, ew, eh;
  };
  for (Case k : std::vector<Case>{{700, 800, 700, 800},  // inside: kept
                                  {700, 2000, 768, 880},  // too high: Mx, not 700 x 880
                                  {600, 800, 640, mnH},  // too narrow: Mn, not 640 x 800
                                  {700, 100, 640, mnH},  // too low: Mn
                                  {900, 800, 768, 880}}) {  // too wide: Mx
    LayoutState s;
    s.W = 768;
    s.H = 1024;
    s.titleBarHeight = s.yOffset = 44;
    SavedTerminalSizes v;
    saved(k.w, k.h)(s, v);
    LayoutFrames f = layoutFrames(s, C::P3, {768, 100}, {128, 0}, v);
    EXPECT_DOUBLE_EQ(f.terminal.width, k.ew) << k.w << " x " << k.h;
    EXPECT_DOUBLE_EQ(f.terminal.height, k.eh) << k.w << " x " << k.h;
  }
}

TEST(SessionLayout, DefaultSavedSizesAreFilledOnlyWhenUnknown) {
  LayoutState s;
  s.W = 768;
  s.H = 1024;
  s.yOffset = 44;
  SavedTerminalSizes v;
  // P1 reads no saved size and fills none.
  layoutFrames(s, C::P1, {0, 0}, {0, 0}, v);
  EXPECT_TRUE(std::isnan(v.portraitWidthK));
  layoutFrames(s, C::P4, {768, 264}, {100, 0}, v);
  EXPECT_EQ(v.portraitWidthK, 668);
  EXPECT_EQ(v.portraitHeightK, 716);
  EXPECT_EQ(v.portraitWidth, 768);
  EXPECT_EQ(v.portraitHeight, 980);
  // Known sizes are kept: another keyboard does not overwrite them.
  layoutFrames(s, C::P4, {768, 300}, {0, 0}, v);
  EXPECT_EQ(v.portraitWidthK, 668);
  v.resetKeyboardSizes();
  EXPECT_TRUE(std::isnan(v.portraitWidthK) && std::isnan(v.landscapeHeightK));
  EXPECT_EQ(v.portraitWidth, 768);
  s.portrait = false;
  layoutFrames(s, C::L2, {0, 0}, {0, 0}, v);
  EXPECT_EQ(v.landscapeWidthK, 1024);
  EXPECT_EQ(v.landscapeHeight, 724);
}

// A window smaller than the keyboard leaves an empty viewport, never a negative one, and
// an empty terminal leaves the zoom range at 1.
TEST(SessionLayout, AWindowSmallerThanTheKeyboardGivesNoNegativeSize) {
  for (C c : {C::P1, C::P2, C::P3, C::P4, C::P5, C::L1, C::L2, C::L3, C::L4, C::L5, C::L6}) {
    LayoutState s;
    s.W = 150;
    s.H = 200;
    s.titleBarHeight = s.yOffset = 44;
    s.portrait = isPortraitCase(c);
    s.keyboardVisible = true;
    s.resizeP = c != C::P1;
    SavedTerminalSizes v;
    LayoutFrames f = layoutFrames(s, c, {s.portrait ? 150.0 : 200.0, 264}, {180, 0}, v);
    SCOPED_TRACE(layoutCaseName(c));
    for (double side : {f.viewport.width, f.viewport.height, f.terminal.width, f.terminal.height, f.minimum.width,
                        f.minimum.height, f.maximum.width, f.maximum.height})
      EXPECT_GE(side, 0);
    EXPECT_TRUE(std::isfinite(f.minimumZoom) && std::isfinite(f.maximumZoom));
  }
}

}  // namespace
}  // namespace bv
