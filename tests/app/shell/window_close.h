// Asks an X window to close as a window manager does: the WM_DELETE_WINDOW message of
// the WM_PROTOCOLS client message. Kept apart from the tests because Xlib's macros clash
// with the test framework's and Qt's names.
#pragma once

namespace bv::test {

// The window by its X id on the display of $DISPLAY; false when the display is not there.
bool askWindowToClose(unsigned long window);

}  // namespace bv::test
