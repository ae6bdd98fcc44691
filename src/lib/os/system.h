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
// With BRISVALE_STARTUP_MARKS set in the environment, prints "startup MS WHAT" to the
// error output: the milliseconds since the process began (for finding where the first
// window's time goes). Does nothing otherwise.
void startupMark(const char* what);

}  // namespace bv
