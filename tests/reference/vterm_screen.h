// The screen of a libvterm terminal in the printed form of every reference printer: one
// line per row (UTF-8, a wide character once, blank cells as spaces, trailing blanks
// removed), then "cursor ROW COL" (0-based; a cursor waiting to wrap after the last
// column is reported on the last column, as every engine shows it). A cell holding a
// combining mark alone (one libvterm could join to no character) prints as a space with
// the mark on it, so that the mark does not read as joined to the character before it.
#pragma once

#include <vterm.h>

#include <clocale>
#include <cstdint>
#include <cwchar>
#include <string>

namespace vtref {

inline void appendUtf8(std::string& out, uint32_t cp) {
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

// A character of no columns (a combining mark), as the C library counts it.
inline bool takesNoColumn(uint32_t cp) {
  static const bool utf8 = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  return utf8 && cp >= 0x300 && wcwidth(static_cast<wchar_t>(cp)) == 0;
}

inline std::string screenText(VTerm* vt) {
  int rows = 0, cols = 0;
  vterm_get_size(vt, &rows, &cols);
  VTermScreen* screen = vterm_obtain_screen(vt);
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
      if (takesNoColumn(cell.chars[0])) line += ' ';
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
  return out;
}

}  // namespace vtref
