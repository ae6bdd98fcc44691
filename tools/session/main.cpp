#include <cstdio>

#include "lib/os/print_folder.h"
#include "platform/qt/end_signals.h"
#include "tools/session/session_driver.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bv::session::Options options;
  std::string error;
  if (!bv::session::parseArgs(args, options, error)) {
    fprintf(stderr, "brisvale-session: %s\n%s", error.c_str(), bv::session::usage().c_str());
    return 1;
  }
  const int status = bv::session::run(argc, argv, options);
  // A run a signal ended has done its end's work: the signal ends the process, which
  // skips the exit's own work (the notes the end's work made, written or told).
  bv::writePrintNotesLeftAtExit();
  bv::EndSignals::endAsSignalled();
  return status;
}
