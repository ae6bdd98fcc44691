// Zip archives through minizip, behind our own checks. minizip takes entry names as
// they stand, so every name, kind and size is checked here before an entry is read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

struct ZipLimits {
  size_t maxEntries = 1024;
  uint64_t maxEntrySize = 16 * 1024 * 1024;
  uint64_t maxTotalSize = 64 * 1024 * 1024;
};

// What is left of one import's allowance, shared by every archive the import opens
// (an archive inside an archive included): each open takes its entries and its declared
// unpacked bytes from it, and refuses the archive whole when they do not fit.
struct ZipBudget {
  size_t entries = 0;
  uint64_t bytes = 0;
};

// Why an entry name cannot be unpacked, or nothing for a sound one: empty, a NUL, a
// backslash, an absolute path or drive, a ".." or "." component, an empty last name.
std::optional<std::string> entryNameProblem(std::string_view name);

// An archive held in memory and the read position in it.
struct ZipMemory {
  std::string bytes;
  uint64_t position = 0;
};

class ZipReader {
 public:
  struct Entry {
    std::string name;      // as the archive has it (up to a NUL it may hold)
    std::string lastName;  // its last path component
    uint64_t size = 0;     // declared unpacked size
    bool directory = false;
    std::string refused;   // why it is not unpacked; empty for a sound entry
  };

  // Opens the archive and checks its directory: nothing, with the reason, for a file
  // that is no zip, more entries than the limit, or a declared total over the limit
  // (a zip bomb is refused whole, before anything is unpacked).
  static std::unique_ptr<ZipReader> open(const std::string& path, const ZipLimits& limits, std::string* error);
  // The same over the archive's bytes in memory, which the reader keeps and wipes when
  // it is done (a decrypted archive never reaches a file). With a budget, the archive
  // must also fit what is left of it, and takes its share.
  static std::unique_ptr<ZipReader> open(std::string bytes, const ZipLimits& limits, ZipBudget* budget,
                                         std::string* error);
  ~ZipReader();

  const std::vector<Entry>& entries() const { return entries_; }
  // The sound entry's bytes, never more than its declared size and the entry limit;
  // false with the reason when it cannot be read or fails its check sum.
  bool read(size_t index, std::string& data, std::string* error);
  // The same into a new file (created exclusively, 0600, never followed through a link).
  bool extract(size_t index, const std::string& path, std::string* error);

 private:
  ZipReader() = default;
  bool scan(void* zip, const ZipLimits& limits, ZipBudget* budget, std::string* error);
  template <class Sink>
  bool readInto(size_t index, Sink&& sink, std::string* error);
  void* zip_ = nullptr;
  ZipLimits limits_;
  std::vector<Entry> entries_;
  std::vector<std::pair<uint64_t, uint64_t>> positions_;
  std::unique_ptr<ZipMemory> memory_;  // the archive's bytes when read from memory
};

// Writes a new archive at path (replacing a file there): bare names, deflate at the
// zlib default level, regular files 0644.
class ZipWriter {
 public:
  static std::unique_ptr<ZipWriter> create(const std::string& path, std::string* error);
  ~ZipWriter();
  bool add(const std::string& name, std::string_view data, std::string* error);
  bool close(std::string* error);

 private:
  ZipWriter() = default;
  void* zip_ = nullptr;
};

}  // namespace bv
