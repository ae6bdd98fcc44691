#include "lib/tcs/table_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "lib/os/files.h"
#include "lib/util/strings.h"

namespace bv {
namespace {

// A piece of a line: at most 254 characters, up to and with its line end.
constexpr size_t kPieceMax = 254;

using Piece = char[kPieceMax + 2];

// The length of the piece that begins at p with `available` bytes left: through its line
// feed, at most kPieceMax bytes.
size_t pieceLength(const char* p, size_t available) {
  const size_t max = std::min(kPieceMax, available);
  const void* nl = memchr(p, '\n', max);
  return nl ? static_cast<size_t>(static_cast<const char*>(nl) - p) + 1 : max;
}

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

// The pieces of a part of a file, as a line reader of 254 characters at a time gives
// them, read through a buffer of its own (no buffer of the file's size, no stdio).
class FdPieces {
 public:
  FdPieces(int fd, off_t start, off_t end) : fd_(fd), next_(start), end_(end), at_(start) {}
  // The next piece, NUL-terminated (text after a NUL in it is not seen, as with fgets).
  bool next(Piece& piece) {
    if (have_ - used_ < kPieceMax && !refill()) return false;
    if (used_ == have_) return false;
    const char* p = buffer_ + used_;
    size_t n = pieceLength(p, have_ - used_);
    memcpy(piece, p, n);
    piece[n] = '\0';
    used_ += n;
    at_ += static_cast<off_t>(n);
    return true;
  }
  // The next piece that begins with "[", as next() gives it, and the file offset where it
  // begins; the pieces before it are passed over without being copied. Only a "[" at a
  // piece's start counts: at a line's start, or 254, 508 ... characters into a long line.
  bool nextHeader(Piece& piece, off_t& start) {
    for (;;) {
      if (have_ - used_ < kPieceMax && !refill()) return false;
      if (used_ == have_) return false;
      const char* base = buffer_ + used_;
      const size_t avail = have_ - used_;
      const auto* bracket = static_cast<const char*>(memchr(base, '[', avail));
      // The last line start before the "[" (or before the end of what is read), and the
      // piece start at or before that place: pieces follow every kPieceMax bytes from a
      // line's start, and used_ is always a piece's start.
      const char* limit = bracket ? bracket : base + avail;
      const auto* newline = static_cast<const char*>(memrchr(base, '\n', static_cast<size_t>(limit - base)));
      const char* lineStart = newline ? newline + 1 : base;
      const char* pieceStart = lineStart + (static_cast<size_t>(limit - lineStart) / kPieceMax) * kPieceMax;
      if (bracket && pieceStart == bracket) {
        skip(static_cast<size_t>(bracket - base));
        start = at_;
        return next(piece);
      }
      if (bracket) {
        // The "[" is inside a piece: that piece is passed over whole.
        skip(static_cast<size_t>(pieceStart - base));
        Piece inside;
        if (!next(inside)) return false;
        continue;
      }
      // No "[" in what is read: on from the last piece start in it, with more read behind.
      if (pieceStart == base && next_ >= end_) return false;  // fewer bytes left than a piece
      if (pieceStart == base) {
        Piece inside;
        if (!next(inside)) return false;
        continue;
      }
      skip(static_cast<size_t>(pieceStart - base));
    }
  }
  // The file offset after the last piece.
  off_t position() const { return at_; }

 private:
  // Keeps the unread rest and reads more behind it; false on a read error.
  bool refill() {
    memmove(buffer_, buffer_ + used_, have_ - used_);
    have_ -= used_;
    used_ = 0;
    while (have_ < sizeof buffer_ && next_ < end_) {
      size_t want = std::min(sizeof buffer_ - have_, static_cast<size_t>(end_ - next_));
      ssize_t n = pread(fd_, buffer_ + have_, want, next_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) {
        end_ = next_;  // the file is shorter than it was
        break;
      }
      have_ += static_cast<size_t>(n);
      next_ += n;
    }
    return true;
  }

  void skip(size_t n) {
    used_ += n;
    at_ += static_cast<off_t>(n);
  }

  int fd_;
  off_t next_, end_, at_;
  size_t have_ = 0, used_ = 0;
  char buffer_[64 * 1024];
};

bool isHeader(const Piece& piece) { return piece[0] == '['; }

// The pieces of a text in memory, as FdPieces gives those of a file.
class TextPieces {
 public:
  explicit TextPieces(std::string_view text) : text_(text) {}
  bool next(Piece& piece) {
    if (at_ == text_.size()) return false;
    size_t n = pieceLength(text_.data() + at_, text_.size() - at_);
    memcpy(piece, text_.data() + at_, n);
    piece[n] = '\0';
    start_ = at_;
    at_ += n;
    return true;
  }
  // Where the last piece begins and ends.
  size_t start() const { return start_; }
  size_t end() const { return at_; }

 private:
  std::string_view text_;
  size_t at_ = 0, start_ = 0;
};

// A header's name as written: after "[" up to "]", or the rest of the piece.
std::string headerName(const Piece& piece) {
  const char* start = piece + 1;
  const char* close = strchr(start, ']');
  return close ? std::string(start, close) : std::string(start);
}

// A header's name, lower-cased.
std::string headerKey(const Piece& piece) {
  std::string name = headerName(piece);
  for (char& c : name) c = static_cast<char>(TOlower(static_cast<unsigned char>(c)));
  return name;
}

std::string lowered(const char* name) {
  std::string s(name ? name : "");
  for (char& c : s) c = static_cast<char>(TOlower(static_cast<unsigned char>(c)));
  return s;
}

// What a piece of a section's body is to the list of its lines: passed over (a line end
// or a ";" first), a line (cut to the line end and to what the budget leaves, used
// counted), or the list's end (the budget spent, an empty line).
enum class BodyPiece { Skipped, Line, End };
BodyPiece bodyPiece(Piece& piece, size_t budget, size_t& used) {
  if (piece[0] == '\n' || piece[0] == ';') return BodyPiece::Skipped;
  // The list's room: each line and its NUL, and the list's own final NUL.
  if (used + 2 > budget) return BodyPiece::End;
  size_t n = std::min(strcspn(piece, "\n"), budget - 2 - used);
  if (n == 0) return BodyPiece::End;  // an empty line ends the list
  piece[n] = '\0';
  used += n + 1;
  return BodyPiece::Line;
}

// Hands the lines of a section's body, up to the next header, within the budget.
template <typename Pieces>
int handLines(Pieces& pieces, size_t budget, const std::function<void(const char*)>& line) {
  Piece piece;
  size_t used = 0;
  int count = 0;
  while (pieces.next(piece)) {
    if (isHeader(piece)) break;
    const BodyPiece kind = bodyPiece(piece, budget, used);
    if (kind == BodyPiece::End) break;
    if (kind == BodyPiece::Skipped) continue;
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
  // again with the same times: its sections are found again at each read until it has
  // settled.
  bool settled = false;

  bool describes(const struct stat& st) const {
    return dev == st.st_dev && ino == st.st_ino && size == st.st_size && mtime.tv_sec == st.st_mtim.tv_sec &&
           mtime.tv_nsec == st.st_mtim.tv_nsec && ctime.tv_sec == st.st_ctim.tv_sec &&
           ctime.tv_nsec == st.st_ctim.tv_nsec;
  }
};

std::mutex g_mutex;
int g_settleSeconds = kTableFileSettleSeconds;

FileSections findSections(int fd, const struct stat& st) {
  FileSections f;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.size = st.st_size;
  f.mtime = st.st_mtim;
  f.ctime = st.st_ctim;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  f.settled = st.st_ctim.tv_sec + g_settleSeconds < now.tv_sec && st.st_mtim.tv_sec + g_settleSeconds < now.tv_sec;
  auto pieces = std::make_unique<FdPieces>(fd, 0, st.st_size);
  Piece piece;
  std::pair<off_t, off_t>* open = nullptr;  // the section whose end is not found yet
  for (off_t at = 0; pieces->nextHeader(piece, at);) {
    if (open) open->second = at;
    open = nullptr;
    // Only the first section of a name counts.
    auto [it, fresh] = f.sections.emplace(headerKey(piece), std::pair<off_t, off_t>{});
    if (!fresh) continue;
    it->second = {pieces->position(), st.st_size};
    open = &it->second;
  }
  return f;
}

std::map<std::string, FileSections>& knownFiles() {
  static std::map<std::string, FileSections> files;
  return files;
}

}  // namespace

int readTableSection(const char* path, const char* section, size_t budget,
                     const std::function<void(const char*)>& line) {
  if (!path) return -1;
  struct stat st {};
  FileDescriptor fd(openRegular(path, st));
  if (!fd.valid()) return -1;
  const std::string key = lowered(section);
  std::optional<std::pair<off_t, off_t>> range;
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = knownFiles().find(path);
    if (it != knownFiles().end() && it->second.settled && it->second.describes(st)) {
      known = true;
      auto s = it->second.sections.find(key);
      if (s != it->second.sections.end()) range = s->second;
    }
  }
  if (!known) {
    // A file not seen before, or changed since: its sections are found in one pass.
    FileSections found = findSections(fd.get(), st);
    auto s = found.sections.find(key);
    if (s != found.sections.end()) range = s->second;
    std::lock_guard<std::mutex> lock(g_mutex);
    knownFiles()[path] = std::move(found);
  }
  if (!range) return 0;
  auto pieces = std::make_unique<FdPieces>(fd.get(), range->first, range->second);
  return handLines(*pieces, budget, line);
}

void readTableSections(std::string_view text, size_t budget,
                       const std::function<void(const std::string& section, const char* line)>& line) {
  TextPieces pieces(text);
  std::set<std::string> seen;
  Piece piece;
  bool have = pieces.next(piece);
  while (have) {
    if (!isHeader(piece)) {
      have = pieces.next(piece);
      continue;
    }
    const std::string name = headerName(piece);
    // Only the first section of a name counts; the list of its lines ends at its end.
    bool reading = seen.insert(headerKey(piece)).second;
    size_t used = 0;
    while ((have = pieces.next(piece)) && !isHeader(piece)) {
      if (!reading) continue;
      const BodyPiece kind = bodyPiece(piece, budget, used);
      if (kind == BodyPiece::End) reading = false;
      if (kind == BodyPiece::Line) line(name, piece);
    }
  }
}

std::string tableTextWithout(std::string_view text, const std::function<bool(const char* line)>& leaveOut) {
  TextPieces pieces(text);
  std::string out;
  size_t copied = 0;
  Piece piece;
  while (pieces.next(piece)) {
    if (isHeader(piece) || piece[0] == '\n' || piece[0] == ';') continue;
    piece[strcspn(piece, "\n")] = '\0';
    if (!leaveOut(piece)) continue;
    out.append(text.substr(copied, pieces.start() - copied));
    copied = pieces.end();
  }
  out.append(text.substr(copied));
  return out;
}

void forgetTableFiles(int settleSeconds) {
  std::lock_guard<std::mutex> lock(g_mutex);
  knownFiles().clear();
  g_settleSeconds = settleSeconds;
}

}  // namespace bv
