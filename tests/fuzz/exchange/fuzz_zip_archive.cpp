// Arbitrary bytes as a configuration archive: the reader opens it, checks every entry
// and reads the sound ones. No entry is read past its declared size or the limits, and
// a refused entry is never read; read from memory, an archive stays within its budget.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "session/exchange/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = [] {
    char dir[] = "/tmp/fuzz-zip-XXXXXX";
    if (!mkdtemp(dir)) abort();
    return std::string(dir) + "/in.bvconfig";
  }();
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
  bv::ZipLimits limits;
  limits.maxEntrySize = 1 << 20;
  limits.maxTotalSize = 4 << 20;
  std::string error;
  auto check = [&](bv::ZipReader& zip) {
    for (size_t i = 0; i < zip.entries().size(); ++i) {
      const auto& e = zip.entries()[i];
      std::string bytes;
      bool read = zip.read(i, bytes, &error);
      if (read && (!e.refused.empty() || e.directory || bytes.size() != e.size || bytes.size() > limits.maxEntrySize))
        abort();
      if (e.refused.empty() && !e.directory && bv::entryNameProblem(e.name)) abort();
    }
  };
  if (auto zip = bv::ZipReader::open(path, limits, &error)) check(*zip);
  // The import's road: the bytes in memory, under a budget smaller than the limits.
  bv::ZipBudget budget{64, 1 << 20};
  if (auto zip = bv::ZipReader::open(std::string(reinterpret_cast<const char*>(data), size), limits, &budget, &error)) {
    check(*zip);
    if (budget.entries > 64 || budget.bytes > (1 << 20)) abort();
  }
  return 0;
}
