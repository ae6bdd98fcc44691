#include "lib/util/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "lib/util/config_key.h"
#include "lib/util/strings.h"

namespace bv {
namespace {

// Lines are read in pieces of at most 254 characters; the rest of a longer line comes
// as a piece of its own.
constexpr int kPieceRead = 255;

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Opens a regular file for reading; anything else (a FIFO, which would wait for a writer,
// a device, a folder) reads as a missing file.
File openRegular(const char* path) {
  if (!path) return nullptr;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  int flags = fcntl(fd, F_GETFL);
  FILE* f = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0
                ? fdopen(fd, "r")
                : nullptr;
  if (!f) close(fd);
  return File(f);
}

bool readPiece(FILE* f, char (&piece)[256]) { return fgets(piece, kPieceRead, f) != nullptr; }

bool isHeader(const char* piece) { return piece[0] == '['; }

// The name of a header piece: after "[" up to "]", or the rest of the piece.
std::string headerName(const char* piece) {
  const char* start = piece + 1;
  const char* end = strchr(start, ']');
  return end ? std::string(start, end) : std::string(start);
}

bool sameText(const std::string& a, const char* b) {
  if (a.size() != strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (TOlower(static_cast<unsigned char>(a[i])) != TOlower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

void copyDefault(const char* defaultValue, char* output, size_t size) {
  if (size > 0) strzcpy(output, defaultValue ? defaultValue : "", static_cast<int>(size));
}

// Builds a NUL-separated list in a bounded buffer; it always leaves room for the end
// of the string being written and for the list's final NUL.
class ListWriter {
 public:
  ListWriter(char* out, size_t size) : out_(out), size_(size) {}
  bool full() const { return pos_ + 2 > size_; }
  void add(const char* text, size_t n) {
    if (full()) return;
    size_t room = size_ - 2 - pos_;
    if (n > room) n = room;
    memcpy(out_ + pos_, text, n);
    pos_ += n;
    out_[pos_++] = '\0';
  }
  int finish() {
    if (size_ < 2) {
      if (size_ == 1) out_[0] = '\0';
      return 0;
    }
    if (pos_ == 0) {
      out_[0] = out_[1] = '\0';
      return 1;
    }
    out_[pos_] = '\0';
    return static_cast<int>(pos_);
  }

 private:
  char* out_;
  size_t size_;
  size_t pos_ = 0;
};

// Copies the value that starts at *p, following braces across pieces.
int copyValue(FILE* f, char (&piece)[256], const char* p, char* output, size_t size) {
  char terminator = '\n';
  size_t copied = 0;
  for (size_t steps = 0; steps + 1 < size; ++steps) {
    if (*p == '\0') {
      if (!readPiece(f, piece)) break;
      p = piece;
      continue;
    }
    char c = *p++;
    if (c == terminator) break;
    if (c == '{') {
      terminator = '}';
    } else if (!(c == '\n' && terminator == '}')) {
      output[copied++] = c;
    }
  }
  output[copied] = '\0';
  return copied == 0 ? 1 : static_cast<int>(copied);
}

}  // namespace

int IniGetString(const char* section, const char* key, const char* defaultValue, char* output,
                 size_t size, const char* path) {
  File f = openRegular(path);
  if (!f) {
    copyDefault(defaultValue, output, size);
    return 0;
  }
  if (key && size > 256) size = 256;
  char piece[256];
  bool inSection = false;
  ListWriter list(output, size);
  while (readPiece(f.get(), piece)) {
    if (isHeader(piece)) {
      if (inSection) break;  // only the first section of that name counts
      inSection = sameText(headerName(piece), section ? section : "");
      continue;
    }
    if (!inSection) continue;
    if (!key) {
      if (piece[0] == '\n' || piece[0] == ';') continue;
      size_t n = strcspn(piece, "\n");
      list.add(piece, n);
      continue;
    }
    const char* p = piece;
    const char* eq = strchr(p, '=');
    if (!eq || !sameConfigKey(std::string_view(p, static_cast<size_t>(eq - p)), key)) continue;
    p = eq + 1;
    while (ISblank(static_cast<unsigned char>(*p))) ++p;
    if (size == 0) return 1;
    return copyValue(f.get(), piece, p, output, size);
  }
  if (key) {
    copyDefault(defaultValue, output, size);
    return 0;
  }
  return list.finish();
}

void IniEnumKeyValues(const char* list, IniEnumCallback callback, void* context) {
  if (!list || !callback) return;
  for (const char* s = list; *s; s += strlen(s) + 1) {
    const char* p = s;
    while (ISblank(static_cast<unsigned char>(*p))) ++p;
    const char* keyEnd = p;
    while (*keyEnd && *keyEnd != '=' && !ISblank(static_cast<unsigned char>(*keyEnd))) ++keyEnd;
    std::string key(p, keyEnd);
    const char* value = keyEnd;
    if (*value == '=') ++value;
    while (ISblank(static_cast<unsigned char>(*value))) ++value;
    callback(key.c_str(), value, context);
  }
}

int IniGetSectionNames(char* output, size_t size, const char* path) {
  ListWriter list(output, size);
  File f = openRegular(path);
  if (f) {
    char piece[256];
    while (readPiece(f.get(), piece) && !list.full()) {
      if (!isHeader(piece)) continue;
      std::string name = headerName(piece);
      list.add(name.data(), strcspn(name.c_str(), "\n"));
    }
  }
  return list.finish();
}

}  // namespace bv
