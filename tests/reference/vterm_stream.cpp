// vterm-stream: the plain libvterm driver the benchmarks time our whole program against.
// It reads the stream in blocks of 64 KiB and writes each block to libvterm as it comes,
// then prints the screen in the reference printers' form (vterm_screen.h).
//
//   vterm-stream [--rows R] [--cols C] FILE      ("-" for standard input)
//
// Nothing else happens to the bytes: no copy of the whole stream, no pass over it of
// its own. The one thing a terminal that reads a stream must do is done: a UTF-8
// character cut by the end of a block is kept for the next write (libvterm 0.1.4 shows
// U+FFFD for a character one write ends inside). The differential tests' printer,
// vterm-replay, also takes status requests out and follows column switches; this one
// does neither, so it is for streams without them (the benchmarks' workloads).
#include <fcntl.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vterm_screen.h"

namespace {

constexpr size_t kBlock = size_t{1} << 16;
constexpr size_t kLongestUtf8 = 4;

// How many of the n bytes end on a whole UTF-8 character: the bytes of a character the
// block ends inside are left for the next write.
size_t wholeCharacters(const unsigned char* bytes, size_t n) {
  for (size_t back = 1; back <= kLongestUtf8 - 1 && back <= n; ++back) {
    unsigned char b = bytes[n - back];
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return length > back ? n - back : n;
  }
  return n;
}

bool parseSize(const char* text, int& value) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 1 || v > 1000) return false;
  value = static_cast<int>(v);
  return true;
}

int usage() {
  std::fputs("usage: vterm-stream [--rows R] [--cols C] FILE\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 24, cols = 80;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--rows" || arg == "--cols") && i + 1 < argc) {
      if (!parseSize(argv[++i], arg == "--rows" ? rows : cols)) return usage();
    } else if (path == nullptr && (arg == "-" || arg[0] != '-')) {
      path = argv[i];
    } else {
      return usage();
    }
  }
  if (path == nullptr) return usage();
  const bool standardInput = std::strcmp(path, "-") == 0;
  const int fd = standardInput ? STDIN_FILENO : ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "vterm-stream: cannot read %s: %s\n", path, std::strerror(errno));
    return 1;
  }

  VTerm* vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);

  // The bytes of a cut character move to the front; the next block is read after them.
  static unsigned char buffer[kLongestUtf8 + kBlock];
  size_t kept = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer + kept, kBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(stderr, "vterm-stream: cannot read %s: %s\n", path, std::strerror(errno));
      return 1;
    }
    if (n == 0) break;
    const size_t have = kept + static_cast<size_t>(n);
    const size_t whole = wholeCharacters(buffer, have);
    vterm_input_write(vt, reinterpret_cast<const char*>(buffer), whole);
    kept = have - whole;
    std::memmove(buffer, buffer + whole, kept);
  }
  if (kept > 0) vterm_input_write(vt, reinterpret_cast<const char*>(buffer), kept);
  if (!standardInput) ::close(fd);

  const std::string out = vtref::screenText(vt);
  std::fwrite(out.data(), 1, out.size(), stdout);
  vterm_free(vt);
  return 0;
}
