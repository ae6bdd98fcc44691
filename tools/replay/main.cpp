#include <iostream>
#include <string>
#include <vector>

#include "tools/replay/replay.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bv::replay::Options options;
  std::string error;
  if (!bv::replay::parseArgs(args, options, error)) {
    std::cerr << "brisvale-replay: " << error << "\n" << bv::replay::usage();
    return 2;
  }
  bv::replay::FileInput input;
  if (!input.open(options.file, error)) {
    std::cerr << "brisvale-replay: " << error << "\n";
    return 2;
  }
  // Written as it is made: the replies a stream asks for can be far larger than memory.
  int status = bv::replay::run(options, input, std::cout, error);
  std::cout.flush();
  if (status != 0) {
    std::cerr << "brisvale-replay: " << error << "\n";
    return status;
  }
  if (!std::cout) {
    std::cerr << "brisvale-replay: the output could not be written\n";
    return 2;
  }
  return 0;
}
