// Directories of the running program and a busy-wait delay.
#pragma once

namespace bv {

const char* getuserdir();   // HOME, else the current directory
const char* getsysdir();    // "."
const char* GetProjName();  // ""
// The directory the running program lives in (the only place drivers are loaded from).
const char* getappdir();
// Busy-waits count x 10,000 empty rounds (the inter-character send delay).
void dodelay(int count);

}  // namespace bv
