// What the X server holds of the pointer's buttons. Kept apart from the tests because
// Xlib's macros clash with the test framework's and Qt's names.
#pragma once

namespace bv::test {

// Waits until the X server of $DISPLAY has the first button up (it has made the
// release), at most ms; false when it is still down or the display is not there.
bool serverHasButtonUp(int ms);

}  // namespace bv::test
