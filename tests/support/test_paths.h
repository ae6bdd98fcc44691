#pragma once
// Folders, files and programs a test finds at run time: its data, the bundle, the peers'
// scripts, the programs it drives. The build writes them beside each test program, in
// "<program>.paths" (KEY=VALUE lines, see bv_test_paths), instead of compiling them in:
// a test file then compiles to the same object in every checkout, build folder and build
// flavour, and the compiler cache shares it. Every test file sees this header (bv_test
// includes it); each macro gives a C string that lives as long as the program.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace bv::test {

inline const char* testPath(const char* key) {
  static const std::map<std::string, std::string> paths = [] {
    std::map<std::string, std::string> read;
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
      std::ifstream in(std::string(exe, static_cast<size_t>(n)) + ".paths");
      for (std::string line; std::getline(in, line);)
        if (const auto eq = line.find('='); eq != std::string::npos) read.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return read;
  }();
  const auto found = paths.find(key);
  if (found == paths.end()) {
    std::fprintf(stderr, "%s is not among this test program's paths (give it with bv_test_paths)\n", key);
    std::abort();
  }
  return found->second.c_str();
}

}  // namespace bv::test

#define BV_TEST_DATA (::bv::test::testPath("BV_TEST_DATA"))
#define BV_BUNDLE_DIR (::bv::test::testPath("BV_BUNDLE_DIR"))
#define BV_BUILD_BUNDLE_DIR (::bv::test::testPath("BV_BUILD_BUNDLE_DIR"))
#define BV_PICTURES_DIR (::bv::test::testPath("BV_PICTURES_DIR"))
#define BV_PEERS_DIR (::bv::test::testPath("BV_PEERS_DIR"))
#define BV_STREAMS_DIR (::bv::test::testPath("BV_STREAMS_DIR"))
#define BV_REFERENCE_CORPUS (::bv::test::testPath("BV_REFERENCE_CORPUS"))
#define BV_LEGAL_PAGE (::bv::test::testPath("BV_LEGAL_PAGE"))
#define BV_MAKE_ARCHIVES (::bv::test::testPath("BV_MAKE_ARCHIVES"))
#define BV_ATSPI_CLIENT (::bv::test::testPath("BV_ATSPI_CLIENT"))
#define BV_BRISVALE_PROGRAM (::bv::test::testPath("BV_BRISVALE_PROGRAM"))
#define BV_SESSION_BIN (::bv::test::testPath("BV_SESSION_BIN"))
#define BV_REPLAY_BIN (::bv::test::testPath("BV_REPLAY_BIN"))
#define BV_CRASH_CHILD (::bv::test::testPath("BV_CRASH_CHILD"))
