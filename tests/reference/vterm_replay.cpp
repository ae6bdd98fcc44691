// vterm-replay: feeds a byte stream to libvterm and prints its screen in the same form
// as brisvale-replay, so the differential harness can compare the two line by line.
//
//   vterm-replay [--rows R] [--cols C] [--keys TEXT] [--replies] [--attrs] FILE
//
// Output: the screen as vterm_screen.h prints it (one line per row, then "cursor ROW COL").
// --keys types TEXT after the stream (a CR is the Return key, "\r" in TEXT stands for
// it); --replies adds the line "replies BYTES": what the terminal sent to the host,
// printable ASCII as itself, a backslash as "\\" and any other byte as "\xHH".
// --attrs adds one line per row, "attrs ROW" and the runs of cells with renditions,
// " FIRST-LAST:FLAGS" with b bold, u underline, k blink, r reverse, s foreground and
// background the same colour (both given, neither the default).
// The stream is read as UTF-8, as a host with a UTF-8 locale sends it.
//
// libvterm 0.1.4 ignores DECCOLM (CSI ? 3 h / l). A VT100 or VT220 switches to 132 or 80
// columns, clears the screen, resets the margins and homes the cursor; this runner finds
// the sequence in the stream and does exactly that around libvterm, so 132-column
// screens (vttest's) can be compared with the other reference.
//
// The stream is written to libvterm in pieces of 1024 bytes, as a terminal reads it. This
// is the printer of the differential tests, built for exactness over speed (the whole
// file in memory, scanned for the requests below); the benchmarks time vterm-stream.
//
// Requests for a status string (DECRQSS, DCS $ q ... ST) are taken out of the stream
// first: they never change the screen, their answers are dropped anyway, and libvterm
// 0.1.4 formats some of them (DECSNLS "*|") from a null pointer.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "vterm_screen.h"

namespace {

// Replies to the host (device attributes, reports, typed keys).
void keepOutput(const char* bytes, size_t length, void* user) {
  static_cast<std::string*>(user)->append(bytes, length);
}

std::string escapeBytes(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

bool sameColour(const VTermColor& a, const VTermColor& b) {
  if ((a.type & VTERM_COLOR_DEFAULT_MASK) || (b.type & VTERM_COLOR_DEFAULT_MASK)) return false;
  if (VTERM_COLOR_IS_INDEXED(&a) != VTERM_COLOR_IS_INDEXED(&b)) return false;
  if (VTERM_COLOR_IS_INDEXED(&a)) return a.indexed.idx == b.indexed.idx;
  return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
}

std::string flagsOf(const VTermScreenCell& cell) {
  std::string f;
  if (cell.attrs.bold) f += 'b';
  if (cell.attrs.underline) f += 'u';
  if (cell.attrs.blink) f += 'k';
  if (cell.attrs.reverse) f += 'r';
  if (sameColour(cell.fg, cell.bg)) f += 's';
  return f;
}

// "attrs ROW" and the runs of cells with the same non-empty flags.
std::string attrLine(VTermScreen* screen, int row, int cols) {
  std::string line = "attrs " + std::to_string(row);
  std::string previous;
  int start = 0;
  auto close = [&](int end) {
    if (!previous.empty()) line += " " + std::to_string(start) + "-" + std::to_string(end) + ":" + previous;
  };
  for (int c = 0; c < cols; ++c) {
    VTermScreenCell cell;
    std::string flags = vterm_screen_get_cell(screen, VTermPos{row, c}, &cell) ? flagsOf(cell) : "";
    if (flags != previous) {
      close(c - 1);
      previous = flags;
      start = c;
    }
  }
  close(cols - 1);
  return line + "\n";
}

// The stream without DECRQSS requests (ESC P $ q ... ESC \); an unfinished one runs to
// the end of the stream.
std::vector<char> withoutStatusRequests(const std::vector<char>& bytes) {
  std::vector<char> out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 3 < bytes.size() && bytes[i + 1] == 'P' && bytes[i + 2] == '$' &&
        bytes[i + 3] == 'q') {
      size_t j = i + 4;
      while (j + 1 < bytes.size() && !(bytes[j] == '\x1b' && bytes[j + 1] == '\\')) ++j;
      i = j + 1;  // past the ESC \ (or the end)
      continue;
    }
    out.push_back(bytes[i]);
  }
  return out;
}

// Where the stream sets or resets DECCOLM: offset just past the sequence, and the mode.
struct ColumnSwitch {
  size_t end;
  bool wide;
};

// Finds CSI ? ... 3 ... h/l (7-bit ESC [ or 8-bit 0x9B is not used in UTF-8 streams).
std::vector<ColumnSwitch> findColumnSwitches(const std::vector<char>& bytes) {
  std::vector<ColumnSwitch> found;
  for (size_t i = 0; i + 2 < bytes.size(); ++i) {
    if (bytes[i] != '\x1b' || bytes[i + 1] != '[' || bytes[i + 2] != '?') continue;
    size_t j = i + 3;
    bool three = false;
    int param = 0;
    bool digits = false;
    for (; j < bytes.size(); ++j) {
      char ch = bytes[j];
      if (ch >= '0' && ch <= '9') {
        param = std::min(param * 10 + (ch - '0'), 100000);
        digits = true;
      } else if (ch == ';') {
        three = three || (digits && param == 3);
        param = 0;
        digits = false;
      } else {
        break;
      }
    }
    if (j >= bytes.size()) break;
    three = three || (digits && param == 3);
    if (three && (bytes[j] == 'h' || bytes[j] == 'l')) found.push_back({j + 1, bytes[j] == 'h'});
    i = j;
  }
  return found;
}

// The stream goes to libvterm in pieces of a terminal's read size: libvterm 0.1.4 decodes
// a run of text into an array on the stack as long as the run it is given, so one write
// of a few megabytes of text overflows the stack.
// libvterm 0.1.4 also loses a UTF-8 character that one write ends inside while it prints
// a run of text (it shows U+FFFD), so a piece ends before such a character; a terminal
// that reads the host's stream keeps the partial character for the next read.
void feed(VTerm* vt, const char* bytes, size_t length) {
  constexpr size_t kPiece = 1024;
  constexpr size_t kLongestUtf8 = 4;
  for (size_t at = 0; at < length;) {
    size_t end = std::min(at + kPiece, length);
    size_t cut = end;
    // Back over continuation bytes to the lead byte they belong to; cut there.
    while (cut < length && cut > at && end - cut < kLongestUtf8 &&
           (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
      --cut;
    if (cut > at && cut < end) end = cut;
    vterm_input_write(vt, bytes + at, end - at);
    at = end;
  }
}

// The whole file in large reads into one block (a character at a time would cost more
// than libvterm itself on a large stream).
bool readFile(const char* path, std::string& text) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) text.reserve(static_cast<size_t>(st.st_size));
  char block[1 << 16];
  ssize_t n;
  while ((n = ::read(fd, block, sizeof block)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(block, static_cast<size_t>(n));
  }
  int saved = errno;
  ::close(fd);
  errno = saved;
  return n == 0;
}

int usage() {
  std::cerr << "usage: vterm-replay [--rows R] [--cols C] [--keys TEXT] [--replies] [--attrs] FILE\n";
  return 2;
}

bool parseSize(const char* text, int& value) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 1 || v > 1000) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 24;
  int cols = 80;
  const char* path = nullptr;
  std::string keys;
  bool replies = false;
  bool attrs = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--keys" && i + 1 < argc) {
      keys = argv[++i];
    } else if (arg == "--replies") {
      replies = true;
    } else if (arg == "--attrs") {
      attrs = true;
    } else if ((arg == "--rows" || arg == "--cols") && i + 1 < argc) {
      if (!parseSize(argv[++i], arg == "--rows" ? rows : cols)) {
        std::cerr << "vterm-replay: bad " << arg << " value '" << argv[i] << "'\n";
        return 2;
      }
    } else if (!arg.empty() && arg[0] != '-' && path == nullptr) {
      path = argv[i];
    } else {
      return usage();
    }
  }
  if (path == nullptr) return usage();

  std::string text;
  if (!readFile(path, text)) {
    std::cerr << "vterm-replay: cannot read " << path << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  std::vector<char> bytes = withoutStatusRequests({text.begin(), text.end()});

  VTerm* vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  std::string sent;
  vterm_output_set_callback(vt, keepOutput, &sent);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  size_t fed = 0;
  for (const ColumnSwitch& sw : findColumnSwitches(bytes)) {
    feed(vt, bytes.data() + fed, sw.end - fed);
    fed = sw.end;
    vterm_set_size(vt, rows, sw.wide ? 132 : 80);
    static const char clear[] = "\x1b[r\x1b[H\x1b[2J";
    vterm_input_write(vt, clear, sizeof clear - 1);
  }
  if (fed < bytes.size()) feed(vt, bytes.data() + fed, bytes.size() - fed);
  for (size_t k = 0; k < keys.size(); ++k) {
    if (keys.compare(k, 2, "\\r") == 0 || keys[k] == '\r') {
      vterm_keyboard_key(vt, VTERM_KEY_ENTER, VTERM_MOD_NONE);
      if (keys[k] == '\\') ++k;
    } else {
      vterm_keyboard_unichar(vt, static_cast<unsigned char>(keys[k]), VTERM_MOD_NONE);
    }
  }

  // DECCOLM may have changed the width.
  vterm_get_size(vt, &rows, &cols);
  std::string out = vtref::screenText(vt);
  if (replies) out += "replies " + escapeBytes(sent) + "\n";
  if (attrs)
    for (int r = 0; r < rows; ++r) out += attrLine(screen, r, cols);
  std::fwrite(out.data(), 1, out.size(), stdout);
  vterm_free(vt);
  return 0;
}
