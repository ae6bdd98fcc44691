#include "app/shell/pointer_state.h"

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace bv::test {

bool serverHasButtonUp(int ms) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  bool up = false;
  for (;;) {
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask);
    up = (mask & Button1Mask) == 0;
    if (up || std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  XCloseDisplay(display);
  return up;
}

}  // namespace bv::test
