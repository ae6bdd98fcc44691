// Qt's font database keeps a fontconfig allocation for the life of the process; the
// leak checker of the sanitizer build is told so, for the screen tests only.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
