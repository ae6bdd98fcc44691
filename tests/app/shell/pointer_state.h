// Presses on the X server as a person does, timed by the server. Kept apart from the tests
// because Xlib's macros clash with the test framework's and Qt's names.
#pragma once

#include <functional>

namespace bv::test {

// Presses the first button where the pointer is, waits pressedMs, calls between(), lets
// the button go, and waits until the X server of $DISPLAY has made both (a round trip
// after them): the milliseconds from before the press to then, which the server's own
// hold cannot exceed. Negative when the display is not there.
long pressAndRelease(int pressedMs, const std::function<void()>& between);

}  // namespace bv::test
