#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "tools/replay/replay.h"

namespace {

// The whole stream ("-": standard input) in large reads into one block.
bool readStream(const std::string& path, std::string& data) {
  int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) data.reserve(static_cast<size_t>(st.st_size));
  char block[1 << 16];
  ssize_t n;
  while ((n = ::read(fd, block, sizeof block)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    data.append(block, static_cast<size_t>(n));
  }
  if (fd != STDIN_FILENO) ::close(fd);
  return n == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bv::replay::Options options;
  std::string error;
  if (!bv::replay::parseArgs(args, options, error)) {
    std::cerr << "brisvale-replay: " << error << "\n" << bv::replay::usage();
    return 2;
  }
  std::string data;
  if (!readStream(options.file, data)) {
    std::cerr << "brisvale-replay: cannot read " << options.file << "\n";
    return 2;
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
