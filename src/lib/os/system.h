// Directories of the running program, a busy-wait delay and the start-up marks.
#pragma once

#include <string>

namespace bv {

std::string getuserdir();   // HOME, else the current directory
std::string getsysdir();    // "."
std::string GetProjName();  // ""
// The directory the running program lives in (the only place drivers are loaded from).
std::string getappdir();
// Busy-waits count x 10,000 empty rounds (the inter-character send delay).
void dodelay(int count);
// With BRISVALE_STARTUP_MARKS set in the environment, prints "startup MS CPU WHAT" to the
// error output: the milliseconds since the process began and the processor time it has
// used in all its threads, in milliseconds (the steadier figure on a busy machine), for
// finding where the first window's time goes. Does nothing otherwise.
void startupMark(const char* what);

}  // namespace bv
