#include "lib/te/te/cell_text.h"

#include "lib/tcs/tcs.h"

namespace bv {

uint32_t cellUnicode(te* t, const uint16_t* tcsuni, tecell cell) {
  if (cell & kCellInvisible) return ' ';
  int code;
  if (cell & kCellTranslated) {
    code = static_cast<int>(cell & 0xFFFF & ~kCellTranslated);
  } else if (t->outhook) {
    code = t->outhook(t, static_cast<uint16_t>(cell));
  } else if ((cell & 0x600) == 0) {
    code = t->incp ? t->incp[cell & 0xFF] : static_cast<int>(cell & 0xFF) + kTcsFirst;
  } else {
    code = static_cast<int>(cell & 0x7FF);
  }
  if (code >= kTcsFirst && code < kTcsFirst + kTcsReverseCount) {
    if (tcsuni && tcsuni[code - kTcsFirst]) return tcsuni[code - kTcsFirst];
    int b = code - kTcsFirst;
    return b >= 32 && b < 127 ? static_cast<uint32_t>(b) : '?';
  }
  if (code == 0) return ' ';
  if (code >= 32 && code < 127) return static_cast<uint32_t>(code);
  return '?';
}

void appendUtf8(std::string& out, uint32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

}  // namespace bv
