#include "app/session_screen/rules/session_layout.h"

#include <algorithm>
#include <cmath>

namespace bv {

namespace {

// A window smaller than the keyboards leaves no room: a side is never negative.
LayoutSize sized(double width, double height) { return {std::max(width, 0.0), std::max(height, 0.0)}; }
LayoutRect at(double y, LayoutSize s) { return {0, y, s.width, s.height}; }

// The smallest terminal when a keypad of width k takes a side of length side: the
// width less the keypad, the height shrunk in the same proportion.
LayoutSize shrunk(double side, double otherSide, double k) {
  double ratio = side > 0 ? (side - k) / side : 0;
  return sized(side - k, otherSide * ratio);
}

}  // namespace

const char* layoutCaseName(LayoutCase c) {
  static const char* const names[] = {"P1", "P2", "P3", "P4", "P5", "L1", "L2", "L3", "L4", "L5", "L6"};
  return names[static_cast<int>(c)];
}

bool isPortraitCase(LayoutCase c) { return c <= LayoutCase::P5; }

void SavedTerminalSizes::resetKeyboardSizes() {
  portraitWidthK = portraitHeightK = landscapeWidthK = landscapeHeightK = kUnknown;
}

LayoutCase chooseLayoutCase(const LayoutState& s) {
  // The system keyboard is followed as shown while no hardware keyboard is there, while
  // it is wanted, or while an input view of its own is offered.
  bool systemShown = !s.hardware || s.keyboardVisible || s.inputView;
  if (s.portrait) {
    if (s.systemKeyboard) return systemShown ? LayoutCase::P1 : LayoutCase::P2;
    if (s.hardware) return LayoutCase::P3;
    return s.keyboardVisible ? LayoutCase::P4 : LayoutCase::P5;
  }
  if (s.systemKeyboard) {
    if (!systemShown) return LayoutCase::L3;
    return s.keyboardVisible ? LayoutCase::L1 : LayoutCase::L2;
  }
  if (s.hardware) return LayoutCase::L4;
  return s.keyboardVisible ? LayoutCase::L5 : LayoutCase::L6;
}

LayoutSwitch layoutSwitchFor(LayoutCase c) {
  switch (c) {
    case LayoutCase::P2:
    case LayoutCase::P3:
    case LayoutCase::L3:
    case LayoutCase::L4:
      return {false, true};
    case LayoutCase::P4:
    case LayoutCase::P5:
    case LayoutCase::L5:
    case LayoutCase::L6:
      return {true, false};
    default:
      return {false, false};
  }
}

void setupPortraitViewMin(const LayoutState& s, LayoutSize keyboard, LayoutSize keypad, SavedTerminalSizes& saved) {
  saved.portraitWidthK = s.W - keypad.width;
  saved.portraitHeightK = s.H - keyboard.height - s.yOffset;
  saved.portraitWidth = s.W;
  saved.portraitHeight = s.H - s.yOffset;
}

void setupLandscapeViewMax(const LayoutState& s, SavedTerminalSizes& saved) {
  double scale = s.phone ? 2 : 1;
  saved.landscapeWidthK = saved.landscapeWidth = scale * s.H;
  saved.landscapeHeightK = saved.landscapeHeight = scale * (s.W - s.yOffset);
}

LayoutFrames layoutFrames(const LayoutState& s, LayoutCase c, LayoutSize kb, LayoutSize kp,
                          SavedTerminalSizes& saved) {
  const double W = s.W, H = s.H, T = s.titleBarHeight, y0 = s.yOffset;
  const bool portrait = isPortraitCase(c);
  const bool ownLayout = layoutSwitchFor(c).ownLayout || c == LayoutCase::P3;

  // Defaults for the saved sizes the case reads, before any is read.
  if (std::isnan(saved.portraitWidthK) && portrait && (ownLayout || s.transparentP))
    setupPortraitViewMin(s, kb, kp, saved);
  if (std::isnan(saved.landscapeWidthK) && !portrait) setupLandscapeViewMax(s, saved);
  const LayoutSize portraitK{saved.portraitWidthK, saved.portraitHeightK};
  const LayoutSize portraitPlain{saved.portraitWidth, saved.portraitHeight};
  const LayoutSize landscapeK{saved.landscapeWidthK, saved.landscapeHeightK};
  const LayoutSize landscapePlain{saved.landscapeWidth, saved.landscapeHeight};

  LayoutFrames f;
  f.layoutCase = c;
  LayoutSize v, e, mx, mn;
  double mnY = 0;
  // Landscape with the keyboard shown: the smallest terminal is the largest scaled by
  // (H - q) / H, q the keypad's width, or half of H when there is no keypad.
  const double q = kp.width != 0 ? kp.width : H / 2;
  const double r = H > 0 ? (H - q) / H : 0;
  const LayoutSize landscapeAll = sized(H, W - y0);

  switch (c) {
    case LayoutCase::P1: {
      double fh = s.keyboardVisible ? kb.height : 0, m = s.keyboardVisible ? kp.width : 0;
      v = e = mx = sized(W, H - fh - y0);
      mn = shrunk(W, H - fh - y0, m);
      mnY = T;
      f.hideKeyboard = !s.keyboardVisible;
      break;
    }
    case LayoutCase::P2:
      v = sized(W - kp.width, H - kb.height - y0);
      mx = sized(W, H - kb.height - y0);
      e = mn = shrunk(W, H - kb.height - y0, kp.width);
      mnY = T;
      break;
    case LayoutCase::P3:
    case LayoutCase::P4:
      v = sized(W - kp.width, H - kb.height - y0);
      mx = sized(W, H - kb.height - y0);
      mn = shrunk(W, H - kb.height - y0, kp.width);
      e = portraitK;
      break;
    case LayoutCase::P5:
      v = mx = mn = sized(W, H - y0);
      e = portraitPlain;
      f.hideKeyboard = true;
      break;
    case LayoutCase::L1:
    case LayoutCase::L5:
      v = sized(H - kp.width, W - kb.height - y0);
      mx = landscapeAll;
      mn = sized(mx.width * r, mx.height * r);
      e = landscapeK;
      break;
    case LayoutCase::L3:
    case LayoutCase::L4:
      v = sized(H - kp.width, W - kb.height - y0);
      mx = landscapeAll;
      mn = shrunk(H, W - y0, kp.width);
      e = landscapeK;
      break;
    case LayoutCase::L2:
    case LayoutCase::L6:
      v = mx = mn = landscapeAll;
      e = landscapePlain;
      f.hideKeyboard = true;
      break;
  }

  // A viewport that keeps the keyboard's room whether or not it is shown.
  if (!s.resizeP) {
    if (c == LayoutCase::P1 || c == LayoutCase::P2) {
      mx = sized(W, H - kb.height - y0);
      mn = shrunk(W, H - kb.height - y0, kp.width);
      mnY = T;
      v = e = sized(W, H - s.keybHeight - y0 - s.auxKeybHeight);
    } else if (c == LayoutCase::P4 || c == LayoutCase::P5) {
      v = mx = mn = sized(W, H - kb.height - y0);
      mnY = 0;
      e = portraitK;
    }
  }
  if (!s.resizeL && (c == LayoutCase::L4 || c == LayoutCase::L5 || c == LayoutCase::L6)) {
    mx = landscapeAll;
    mn = shrunk(H, W - y0, kp.width);
    v = sized(H, W - kb.height - y0);
    e = landscapeK;
  }

  // Translucent keyboards over a terminal of the whole area.
  f.keyAlpha = 1;
  if (portrait && s.transparentP) {
    f.keyAlpha = s.alphaP;
    v = mx = mn = sized(W, H - y0);
    mnY = 0;
    e = portraitPlain;
  } else if (!portrait && s.transparentL) {
    f.keyAlpha = s.alphaL;
    v = mx = mn = landscapeAll;
    e = landscapePlain;
  }

  // A phone lays the terminal out at up to twice its viewport and zooms it down.
  if (s.phone) mx = {mx.width * 2, mx.height * 2};

  // Within [Mn, Mx] as a pair, never per side. An unknown size counts as too small.
  if (!(e.height >= mn.height) || !(e.width >= mn.width)) e = mn;
  if (e.height > mx.height || e.width > mx.width) e = mx;

  f.viewport = at(T, v);
  f.terminal = e;
  f.maximum = at(0, mx);
  f.minimum = at(mnY, mn);
  if (e.width > 0) {
    f.minimumZoom = mn.width / e.width;
    f.maximumZoom = mx.width / e.width;
  }
  return f;
}

}  // namespace bv
