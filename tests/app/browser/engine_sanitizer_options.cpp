// The sanitizer build runs the real web engine in the test's process: Chromium frees some
// of its own objects through a base type of another size, which is the engine's and not
// ours to mend. Everything else the sanitizers check stays on.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
// What the engine, the session bus library and the font database keep for the life of
// the process is theirs; leaks of our own code are still reported.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6WebEngineCore.so\nleak:libdbus-1.so\nleak:libfontconfig.so\n";
}
