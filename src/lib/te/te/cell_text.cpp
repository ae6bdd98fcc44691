#include "lib/te/te/cell_text.h"

#include <cstdio>

#include "lib/tcs/tcs.h"

namespace bv {

uint32_t cellUnicode(te* t, const uint16_t* tcsuni, tecell cell) {
  if (cell & kCellInvisible) return ' ';
  int code;
  if (cell & kCellTranslated) {
    code = static_cast<int>(cell & kCellCodeMask);
  } else if (t->outhook) {
    code = t->outhook(t, static_cast<uint16_t>(cell & kCellCodeMask));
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


std::string screenText(te* t) {
  std::string out;
  for (int r = 0; r < t->rows; ++r) {
    std::string line;
    const tecell* cells = t->rowptr[r];
    for (int c = 0; cells && c < t->cols; ++c)
      if (!(cells[c] & kCellWideRight)) appendUtf8(line, cellUnicode(t, t->tcsuni, cells[c]));  // a wide character once
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  out += "cursor " + std::to_string(t->row) + " " + std::to_string(t->col) + "\n";
  return out;
}

std::string cellRuns(const te* t, int r) {
  char head[48];
  snprintf(head, sizeof head, "cells %d line %02x", r, t->lineattr[r]);
  std::string line = head;
  const tecell* cells = t->rowptr[r];
  for (int c = 0; cells && c < t->cols;) {
    uint32_t a = cells[c] & ~kCellLowMask;
    int end = c;
    while (end + 1 < t->cols && (cells[end + 1] & ~kCellLowMask) == a) ++end;
    char run[48];
    snprintf(run, sizeof run, " %d-%d:%08x", c, end, a);
    line += run;
    c = end + 1;
  }
  return line;
}

}  // namespace bv
