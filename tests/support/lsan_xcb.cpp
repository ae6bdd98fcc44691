// On a real X server Qt's platform plugin also opens the session bus, and libdbus keeps
// one allocation for the life of the process, as the font database keeps its fontconfig
// one; the leak checker of the sanitizer build is told so, for this program only.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
