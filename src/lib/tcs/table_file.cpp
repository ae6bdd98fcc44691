#include "lib/tcs/table_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "lib/util/strings.h"

namespace bv {
namespace {

// A piece of a line: at most 254 characters, up to and with its line end.
constexpr size_t kPieceMax = 254;
// Larger files are read piece by piece from the disk, every time (no code-page file
// comes near this; it bounds what one read holds in memory).
constexpr off_t kWholeFileMax = 16 << 20;

using Piece = char[kPieceMax + 2];

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Opens a regular file for reading; anything else (a FIFO, which would wait for a writer,
// a device, a folder) counts as missing.
int openRegular(const char* path, struct stat& st) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool readAll(int fd, char* out, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = pread(fd, out, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// The pieces of text in memory, as a line reader of 254 characters at a time gives them.
class MemoryPieces {
 public:
  MemoryPieces(const char* begin, const char* end) : p_(begin), end_(end) {}
  // The next piece, NUL-terminated (text after a NUL in it is not seen, as with fgets).
  bool next(Piece& piece) {
    if (p_ >= end_) return false;
    size_t max = std::min(kPieceMax, static_cast<size_t>(end_ - p_));
    const void* nl = memchr(p_, '\n', max);
    size_t n = nl ? static_cast<size_t>(static_cast<const char*>(nl) - p_) + 1 : max;
    memcpy(piece, p_, n);
    piece[n] = '\0';
    p_ += n;
    return true;
  }
  const char* position() const { return p_; }

 private:
  const char* p_;
  const char* end_;
};

class FilePieces {
 public:
  explicit FilePieces(FILE* f) : f_(f) {}
  bool next(Piece& piece) { return fgets(piece, kPieceMax + 1, f_) != nullptr; }

 private:
  FILE* f_;
};

bool isHeader(const Piece& piece) { return piece[0] == '['; }

// A header's name, lower-cased: after "[" up to "]", or the rest of the piece.
std::string headerKey(const Piece& piece) {
  const char* start = piece + 1;
  const char* close = strchr(start, ']');
  std::string name = close ? std::string(start, close) : std::string(start);
  for (char& c : name) c = static_cast<char>(TOlower(static_cast<unsigned char>(c)));
  return name;
}

std::string lowered(const char* name) {
  std::string s(name ? name : "");
  for (char& c : s) c = static_cast<char>(TOlower(static_cast<unsigned char>(c)));
  return s;
}

// Hands the lines of a section's body, up to the next header, within the budget.
template <typename Pieces>
int handLines(Pieces& pieces, size_t budget, const std::function<void(const char*)>& line) {
  Piece piece;
  size_t used = 0;
  int count = 0;
  while (pieces.next(piece)) {
    if (isHeader(piece)) break;
    if (piece[0] == '\n' || piece[0] == ';') continue;
    // The list's room: each line and its NUL, and the list's own final NUL.
    if (used + 2 > budget) break;
    size_t n = std::min(strcspn(piece, "\n"), budget - 2 - used);
    if (n == 0) break;  // an empty line ends the list
    piece[n] = '\0';
    used += n + 1;
    line(piece);
    ++count;
  }
  return count;
}

// Where each section of one version of a file lies: its body's first and end byte.
struct FileSections {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{}, ctime{};
  std::unordered_map<std::string, std::pair<off_t, off_t>> sections;  // lower-case name
  // Changed longer ago than the times' granularity when it was read: a later change in
  // place shows in its times. A file changed just before (or while) it was read may change
  // again with the same times, and is read whole each time until it has settled.
  bool settled = false;

  bool describes(const struct stat& st) const {
    return dev == st.st_dev && ino == st.st_ino && size == st.st_size && mtime.tv_sec == st.st_mtim.tv_sec &&
           mtime.tv_nsec == st.st_mtim.tv_nsec && ctime.tv_sec == st.st_ctim.tv_sec &&
           ctime.tv_nsec == st.st_ctim.tv_nsec;
  }
};

std::mutex g_mutex;
int g_settleSeconds = kTableFileSettleSeconds;

FileSections findSections(const char* text, size_t size, const struct stat& st) {
  FileSections f;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.size = st.st_size;
  f.mtime = st.st_mtim;
  f.ctime = st.st_ctim;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  f.settled = st.st_ctim.tv_sec + g_settleSeconds < now.tv_sec && st.st_mtim.tv_sec + g_settleSeconds < now.tv_sec;
  MemoryPieces pieces(text, text + size);
  Piece piece;
  std::pair<off_t, off_t>* open = nullptr;  // the section whose end is not found yet
  for (const char* at = pieces.position(); pieces.next(piece); at = pieces.position()) {
    if (!isHeader(piece)) continue;
    if (open) open->second = at - text;
    open = nullptr;
    // Only the first section of a name counts.
    auto [it, fresh] = f.sections.emplace(headerKey(piece), std::pair<off_t, off_t>{});
    if (!fresh) continue;
    it->second = {pieces.position() - text, static_cast<off_t>(size)};
    open = &it->second;
  }
  return f;
}

std::map<std::string, FileSections>& knownFiles() {
  static std::map<std::string, FileSections> files;
  return files;
}

// A file too large to hold: its pieces from the disk, the first section of the name.
int readSectionStreaming(int fd, const std::string& key, size_t budget,
                         const std::function<void(const char*)>& line) {
  int own = dup(fd);
  if (own < 0) return 0;
  FILE* f = fdopen(own, "r");
  if (!f) {
    close(own);
    return 0;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> closer(f, fclose);
  FilePieces pieces(f);
  Piece piece;
  while (pieces.next(piece))
    if (isHeader(piece) && headerKey(piece) == key) return handLines(pieces, budget, line);
  return 0;
}

}  // namespace

int readTableSection(const char* path, const char* section, size_t budget,
                     const std::function<void(const char*)>& line) {
  if (!path) return -1;
  struct stat st {};
  Fd fd(openRegular(path, st));
  if (fd.fd < 0) return -1;
  const std::string key = lowered(section);
  if (st.st_size > kWholeFileMax) return readSectionStreaming(fd.fd, key, budget, line);

  std::pair<off_t, off_t> range{-1, -1};
  std::unique_ptr<char[]> whole;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = knownFiles().find(path);
    if (it != knownFiles().end() && it->second.settled && it->second.describes(st)) {
      auto s = it->second.sections.find(key);
      if (s == it->second.sections.end()) return 0;
      range = s->second;
    }
  }
  if (range.first < 0) {
    // A file not seen before, or changed since: read it whole once and find its sections.
    size_t size = static_cast<size_t>(st.st_size);
    whole = std::make_unique_for_overwrite<char[]>(size + 1);
    if (!readAll(fd.fd, whole.get(), size, 0)) return 0;
    FileSections found = findSections(whole.get(), size, st);
    auto s = found.sections.find(key);
    const bool present = s != found.sections.end();
    if (present) range = s->second;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      knownFiles()[path] = std::move(found);
    }
    if (!present) return 0;
    MemoryPieces pieces(whole.get() + range.first, whole.get() + range.second);
    return handLines(pieces, budget, line);
  }
  size_t size = static_cast<size_t>(range.second - range.first);
  auto body = std::make_unique_for_overwrite<char[]>(size + 1);
  if (!readAll(fd.fd, body.get(), size, range.first)) return 0;
  MemoryPieces pieces(body.get(), body.get() + size);
  return handLines(pieces, budget, line);
}

void forgetTableFiles(int settleSeconds) {
  std::lock_guard<std::mutex> lock(g_mutex);
  knownFiles().clear();
  g_settleSeconds = settleSeconds;
}

}  // namespace bv
