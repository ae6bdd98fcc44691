#include <cstdio>

#include "tools/session/session_driver.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bv::session::Options options;
  std::string error;
  if (!bv::session::parseArgs(args, options, error)) {
    fprintf(stderr, "brisvale-session: %s\n%s", error.c_str(), bv::session::usage().c_str());
    return 1;
  }
  return bv::session::run(argc, argv, options);
}
