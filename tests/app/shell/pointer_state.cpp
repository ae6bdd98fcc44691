#include "app/shell/pointer_state.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace bv::test {

long pressAndRelease(int pressedMs, const std::function<void()>& between) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return -1;
  const auto start = std::chrono::steady_clock::now();
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(pressedMs));
  between();
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  // The server answers only once it has handled the requests before: both are made.
  XSync(display, False);
  const auto held = std::chrono::steady_clock::now() - start;
  XCloseDisplay(display);
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(held).count());
}

}  // namespace bv::test
