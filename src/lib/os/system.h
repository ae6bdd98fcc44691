// Directories of the running program and a busy-wait delay.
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

}  // namespace bv
