// vterm-replay: feeds a byte stream to libvterm and prints its screen in the same form
// as brisvale-replay, so the differential harness can compare the two line by line.
//
//   vterm-replay [--rows R] [--cols C] FILE
//
// Output: one line per screen row (UTF-8, a wide character once, blank cells as spaces,
// trailing blanks removed), then "cursor ROW COL" (0-based). A cursor that waits to wrap
// after the last column is reported on the last column, as every engine shows it.
// The stream is read as UTF-8, as a host with a UTF-8 locale sends it.

#include <vterm.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x110000) {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += "\xEF\xBF\xBD";
  }
}

// Replies to the host (device attributes, reports) are not part of the screen: drop them.
void dropOutput(const char*, size_t, void*) {}

int usage() {
  std::cerr << "usage: vterm-replay [--rows R] [--cols C] FILE\n";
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
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--rows" || arg == "--cols") && i + 1 < argc) {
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

  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "vterm-replay: cannot read " << path << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  VTerm* vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  vterm_output_set_callback(vt, dropOutput, nullptr);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  if (!bytes.empty()) vterm_input_write(vt, bytes.data(), bytes.size());

  // The screen may have been resized by the stream (it is not here, but ask anyway).
  vterm_get_size(vt, &rows, &cols);
  std::string out;
  for (int r = 0; r < rows; ++r) {
    std::string line;
    for (int c = 0; c < cols; ++c) {
      VTermScreenCell cell;
      if (!vterm_screen_get_cell(screen, VTermPos{r, c}, &cell)) {
        line += ' ';
        continue;
      }
      if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide character
      if (cell.chars[0] == 0) {
        line += ' ';
        continue;
      }
      for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) appendUtf8(line, cell.chars[k]);
      if (cell.width > 1) c += cell.width - 1;
    }
    size_t end = line.find_last_not_of(' ');
    line.erase(end == std::string::npos ? 0 : end + 1);
    out += line;
    out += '\n';
  }
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
  if (cursor.col >= cols) cursor.col = cols - 1;
  if (cursor.row >= rows) cursor.row = rows - 1;
  out += "cursor " + std::to_string(cursor.row) + " " + std::to_string(cursor.col) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  vterm_free(vt);
  return 0;
}
