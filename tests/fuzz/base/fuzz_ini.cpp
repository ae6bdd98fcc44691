// Arbitrary bytes as an ini file: every reader entry point, with small and large outputs.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "lib/util/ini.h"

namespace {

std::string tempFile() {
  static std::string path = [] {
    char pattern[] = "/tmp/bvfuzz-ini-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    return std::string(pattern);
  }();
  return path;
}

int count(const char*, const char*, void* context) {
  ++*static_cast<int*>(context);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = tempFile();
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);

  // Section and key names taken from the input's own first bytes, so matches happen.
  std::string section = "s";
  if (size > 1) section.assign(reinterpret_cast<const char*>(data) + 1, std::min<size_t>(data[0] % 8, size - 1));
  section = section.substr(0, section.find('\0'));
  for (size_t outSize : {0, 1, 2, 3, 7, 64, 300}) {
    std::vector<char> out(outSize + 1);
    bv::IniGetString(section.c_str(), "k", "default", out.data(), outSize, path.c_str());
    bv::IniGetString(section.c_str(), nullptr, "", out.data(), outSize, path.c_str());
    if (outSize >= 2) {
      int n = 0;
      bv::IniEnumKeyValues(out.data(), count, &n);
    }
    bv::IniGetSectionNames(out.data(), outSize, path.c_str());
  }
  return 0;
}
