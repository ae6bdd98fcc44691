// The sanitizer build runs the real web engine in the test's process: Chromium frees some
// of its own objects through a base type of another size, which is the engine's and not
// ours to mend. Everything else the sanitizers check stays on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
// What the engine, the session bus library and the font database keep for the life of
// the process is theirs; leaks of our own code are still reported.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6WebEngineCore.so\nleak:libdbus-1.so\nleak:libfontconfig.so\n";
}

// The leak check at the end of the process stops every thread to read its registers; the
// engine's threads are still winding down then, and on a loaded machine the checker itself
// sometimes crashes on one of them after every test has passed. These programs end without
// it; the bridge's and browser mode's code is leak-checked without an engine in
// test_browser_rules, and every other check (addresses, undefined behaviour) stays on here.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  std::fflush(nullptr);
  _exit(result);
#endif
  return result;
}
