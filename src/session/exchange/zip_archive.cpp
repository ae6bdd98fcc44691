#include "session/exchange/zip_archive.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "lib/util/strings.h"

namespace bv {
namespace {

void fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

constexpr unsigned kHostUnix = 3;

}  // namespace

std::optional<std::string> entryNameProblem(std::string_view name) {
  if (name.empty()) return "an empty name";
  if (name.find('\0') != std::string_view::npos) return "a NUL in the name";
  if (name.find('\\') != std::string_view::npos) return "a backslash in the name";
  if (name[0] == '/') return "an absolute path";
  if (name.size() >= 2 && name[1] == ':') return "a drive in the name";
  size_t start = 0;
  for (;;) {
    size_t end = name.find('/', start);
    std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (part == ".." || part == ".") return "a \"" + std::string(part) + "\" in the path";
    if (end == std::string_view::npos) {
      if (part.empty()) return "no file name";
      if (part.size() > 255) return "a file name longer than 255 bytes";
      break;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::unique_ptr<ZipReader> ZipReader::open(const std::string& path, const ZipLimits& limits, std::string* error) {
  unzFile zip = unzOpen64(path.c_str());
  if (!zip) {
    fail(error, "not a zip archive");
    return nullptr;
  }
  std::unique_ptr<ZipReader> reader(new ZipReader);
  reader->zip_ = zip;
  if (!reader->scan(zip, limits, nullptr, error)) return nullptr;
  return reader;
}

namespace {

// minizip's file functions over a buffer in memory, read only.
voidpf memoryOpen(voidpf opaque, const void*, int mode) {
  return (mode & ZLIB_FILEFUNC_MODE_WRITE) ? nullptr : opaque;
}

uLong memoryRead(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* m = static_cast<ZipMemory*>(stream);
  const std::string& bytes = m->bytes;
  uint64_t& position = m->position;
  const uint64_t left = position < bytes.size() ? bytes.size() - position : 0;
  const uLong n = static_cast<uLong>(std::min<uint64_t>(left, size));
  memcpy(buffer, bytes.data() + position, n);
  position += n;
  return n;
}

uLong memoryWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T memoryTell(voidpf, voidpf stream) { return static_cast<ZipMemory*>(stream)->position; }

long memorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* m = static_cast<ZipMemory*>(stream);
  const uint64_t size = m->bytes.size();
  uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = m->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = size; break;
    default: return -1;
  }
  if (offset > size || base + offset > size) return -1;
  m->position = base + offset;
  return 0;
}

int memoryClose(voidpf, voidpf) { return 0; }
int memoryError(voidpf, voidpf) { return 0; }

}  // namespace

std::unique_ptr<ZipReader> ZipReader::open(std::string bytes, const ZipLimits& limits, ZipBudget* budget,
                                           std::string* error) {
  std::unique_ptr<ZipReader> reader(new ZipReader);
  reader->memory_ = std::make_unique<ZipMemory>();
  reader->memory_->bytes = std::move(bytes);
  zlib_filefunc64_def functions{memoryOpen, memoryRead, memoryWrite, memoryTell, memorySeek, memoryClose, memoryError,
                                reader->memory_.get()};
  unzFile zip = unzOpen2_64("memory", &functions);
  if (!zip) {
    fail(error, "not a zip archive");
    return nullptr;
  }
  reader->zip_ = zip;
  if (!reader->scan(zip, limits, budget, error)) return nullptr;
  return reader;
}

bool ZipReader::scan(void* handle, const ZipLimits& limits, ZipBudget* budget, std::string* error) {
  unzFile zip = handle;
  limits_ = limits;
  // What this archive may hold: its own limits, and no more than the import has left.
  const size_t maxEntries = budget ? std::min(limits.maxEntries, budget->entries) : limits.maxEntries;
  const uint64_t maxTotal = budget ? std::min(limits.maxTotalSize, budget->bytes) : limits.maxTotalSize;
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
    fail(error, "the archive's directory cannot be read");
    return false;
  }
  // The limit, as the person is told it.
  const std::string allowed = "more than the " + groupedCount(maxEntries) +
                              (maxEntries < limits.maxEntries ? " left to this import" : " an archive may hold");
  if (global.number_entry > maxEntries) {
    fail(error, "the archive holds " + groupedCount(global.number_entry) + " entries, " + allowed);
    return false;
  }
  uint64_t total = 0;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    if (entries_.size() >= maxEntries) {
      fail(error, "the archive holds more entries, " + allowed);
      return false;
    }
    unz_file_info64 info{};
    char name[65536];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
      fail(error, "the archive's directory is damaged");
      return false;
    }
    Entry e;
    const size_t nameLength = std::min<size_t>(info.size_filename, sizeof name - 1);
    std::string_view rawName(name, nameLength);
    e.name = std::string(rawName.substr(0, rawName.find('\0')));
    e.size = info.uncompressed_size;
    e.directory = !rawName.empty() && rawName.back() == '/';
    const size_t slash = e.name.find_last_of('/');
    e.lastName = slash == std::string::npos ? e.name : e.name.substr(slash + 1);
    const unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
    const bool unixMade = (info.version >> 8) == kHostUnix;
    if (e.directory) {
      // Folders are not unpacked; only the files inside them.
    } else if (auto problem = entryNameProblem(rawName)) {
      e.refused = *problem;
    } else if (unixMade && S_ISLNK(mode)) {
      e.refused = "a symbolic link";
    } else if (unixMade && (mode & S_IFMT) != 0 && !S_ISREG(mode)) {
      e.refused = "not a regular file";
    } else if (info.flag & 1) {
      e.refused = "an encrypted entry";
    } else if (e.size > limits.maxEntrySize) {
      e.refused = "larger than " + std::to_string(limits.maxEntrySize) + " bytes";
    }
    if (e.refused.empty() && !e.directory) total += e.size;
    if (total > maxTotal) {
      fail(error, "the archive unpacks to more than " + groupedCount(maxTotal) + " bytes" +
                      (maxTotal < limits.maxTotalSize ? " left to this import" : ""));
      return false;
    }
    unz64_file_pos pos{};
    unzGetFilePos64(zip, &pos);
    positions_.emplace_back(pos.pos_in_zip_directory, pos.num_of_file);
    entries_.push_back(std::move(e));
  }
  if (budget) {
    budget->entries -= entries_.size();
    budget->bytes -= total;
  }
  return true;
}

ZipReader::~ZipReader() {
  if (zip_) unzClose(zip_);
  if (memory_) explicit_bzero(memory_->bytes.data(), memory_->bytes.size());
}

template <class Sink>
bool ZipReader::readInto(size_t index, Sink&& sink, std::string* error) {
  if (index >= entries_.size() || !entries_[index].refused.empty() || entries_[index].directory) {
    fail(error, "the entry is not unpacked");
    return false;
  }
  unz64_file_pos pos{positions_[index].first, positions_[index].second};
  if (unzGoToFilePos64(zip_, &pos) != UNZ_OK || unzOpenCurrentFile(zip_) != UNZ_OK) {
    fail(error, "the entry cannot be opened");
    return false;
  }
  const uint64_t limit = std::min(entries_[index].size, limits_.maxEntrySize);
  uint64_t got = 0;
  char buffer[65536];
  for (;;) {
    int n = unzReadCurrentFile(zip_, buffer, sizeof buffer);
    if (n < 0) {
      unzCloseCurrentFile(zip_);
      fail(error, "the entry is damaged (" + std::to_string(n) + ")");
      return false;
    }
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
    if (got > limit) {
      unzCloseCurrentFile(zip_);
      fail(error, "the entry unpacks to more than its declared size");
      return false;
    }
    if (!sink(buffer, static_cast<size_t>(n))) {
      unzCloseCurrentFile(zip_);
      fail(error, std::string("the entry cannot be written: ") + strerror(errno));
      return false;
    }
  }
  if (unzCloseCurrentFile(zip_) != UNZ_OK || got != entries_[index].size) {
    fail(error, "the entry fails its check sum or length");
    return false;
  }
  return true;
}

bool ZipReader::read(size_t index, std::string& data, std::string* error) {
  data.clear();
  return readInto(index, [&](const char* p, size_t n) { data.append(p, n); return true; }, error);
}

bool ZipReader::extract(size_t index, const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    fail(error, "Could not open file for writing " + path + ": " + strerror(errno));
    return false;
  }
  bool ok = readInto(index,
                     [&](const char* p, size_t n) {
                       while (n > 0) {
                         ssize_t w = ::write(fd, p, n);
                         if (w < 0 && errno == EINTR) continue;
                         if (w <= 0) return false;
                         p += w;
                         n -= static_cast<size_t>(w);
                       }
                       return true;
                     },
                     error);
  if (::close(fd) != 0 && ok) {
    fail(error, std::string("the entry cannot be written: ") + strerror(errno));
    ok = false;
  }
  if (!ok) ::unlink(path.c_str());
  return ok;
}

std::unique_ptr<ZipWriter> ZipWriter::create(const std::string& path, std::string* error) {
  ::unlink(path.c_str());
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) {
    fail(error, "the archive cannot be created: " + path);
    return nullptr;
  }
  std::unique_ptr<ZipWriter> writer(new ZipWriter);
  writer->zip_ = zip;
  return writer;
}

ZipWriter::~ZipWriter() {
  if (zip_) zipClose(zip_, nullptr);
}

bool ZipWriter::add(const std::string& name, std::string_view data, std::string* error) {
  if (auto problem = entryNameProblem(name)) {
    fail(error, "the entry " + name + " has " + *problem);
    return false;
  }
  zip_fileinfo info{};
  const time_t now = time(nullptr);
  struct tm local{};
  localtime_r(&now, &local);
  info.tmz_date.tm_sec = local.tm_sec;
  info.tmz_date.tm_min = local.tm_min;
  info.tmz_date.tm_hour = local.tm_hour;
  info.tmz_date.tm_mday = local.tm_mday;
  info.tmz_date.tm_mon = local.tm_mon;
  info.tmz_date.tm_year = local.tm_year + 1900;
  info.external_fa = static_cast<uLong>(S_IFREG | 0644) << 16;
  // "Made by" Unix (3), so readers take the mode from the external attributes.
  if (zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                              kHostUnix << 8 | 20, 0, data.size() >= 0xffffffffu) != ZIP_OK) {
    fail(error, "the entry " + name + " cannot be added");
    return false;
  }
  bool ok = true;
  size_t done = 0;
  while (ok && done < data.size()) {
    const unsigned piece = static_cast<unsigned>(std::min<size_t>(data.size() - done, 1 << 20));
    ok = zipWriteInFileInZip(zip_, data.data() + done, piece) == ZIP_OK;
    done += piece;
  }
  if (zipCloseFileInZip(zip_) != ZIP_OK) ok = false;
  if (!ok) fail(error, "the entry " + name + " cannot be written");
  return ok;
}

bool ZipWriter::close(std::string* error) {
  int rc = zipClose(zip_, nullptr);
  zip_ = nullptr;
  if (rc != ZIP_OK) fail(error, "the archive cannot be finished");
  return rc == ZIP_OK;
}

}  // namespace bv
