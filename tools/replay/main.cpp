#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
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
  std::string data;
  if (options.file == "-") {
    data.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(options.file, std::ios::binary);
    if (!in) {
      std::cerr << "brisvale-replay: cannot read " << options.file << "\n";
      return 2;
    }
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string out;
  int status = bv::replay::run(options, data, out, error);
  if (status != 0) {
    std::cerr << "brisvale-replay: " << error << "\n";
    return status;
  }
  std::cout << out;
  return 0;
}
