// An IBM screen filled with "|", for the tests that measure how large the screen is
// painted: every cell but the top-left one paints "|" as a vertical line through its
// middle from its top pixel row to its bottom one, so a picture shows one line a column
// and, down each column, one unbroken line over all the rows. The records that fill the
// screen as the 3270 and 5250 hosts send them, and the measure of a picture.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace bv::test::line_screen {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kBar = 0x4F;  // "|" in code page 037

// 3270: Erase/Write Alternate (the model's own size), keyboard restored, then the bars
// from the first position on; the cursor stays at the top-left cell.
inline Bytes record3270(int rows, int columns) {
  Bytes r{0x7E, 0xC3};
  r.insert(r.end(), static_cast<size_t>(rows * columns), kBar);
  return r;
}

// 5250 (without the record header): Clear Unit (Clear Unit Alternate for the wide
// model), Write to Display with the cursor at row 1, column 1 (IC) and the bars from
// row 1, column 2 to the last cell, then "READY" over the last five cells of row 1: the
// screen's text shows it (a bar reads as a blank there).
inline Bytes data5250(int rows, int columns) {
  Bytes d = columns == 80 ? Bytes{0x04, 0x40} : Bytes{0x04, 0x20, 0x00};
  d.insert(d.end(), {0x04, 0x11, 0x00, 0x08, 0x13, 0x01, 0x01, 0x11, 0x01, 0x02});
  d.insert(d.end(), static_cast<size_t>(rows * columns - 1), kBar);
  d.insert(d.end(), {0x11, 0x01, static_cast<uint8_t>(columns - 4), 0xD9, 0xC5, 0xC1, 0xC4, 0xE8});
  return d;
}

// What a picture of the screen shows.
struct Painted {
  std::vector<int> lines;  // x of each column's line, across the picture's middle pixel row
  int top = -1, bottom = -1;  // first and last pixel row of the second column's line
  int statusLine = -1;        // the first pixel row under the cells lit across the whole width
  int cellWidth() const { return lines.size() >= 2 ? lines[1] - lines[0] : 0; }
  bool evenlySpaced() const {
    for (size_t i = 1; i < lines.size(); ++i)
      if (lines[i] - lines[i - 1] != cellWidth()) return false;
    return true;
  }
};

// Measures a picture of width x height whose pixel (x, y) is pixel(x, y) (any integer
// colour value). The lines' colour is the one of most of the single pixels across the
// middle pixel row (a pixel unlike both its neighbours); the status line is the first
// pixel row under the lines that one colour fills across nine tenths of the width, unlike
// the row above it.
template <class Pixel>
Painted measure(int width, int height, Pixel pixel) {
  auto at = [&](int x, int y) { return static_cast<uint32_t>(pixel(x, y)); };
  Painted p;
  const int middle = height / 2;
  std::map<uint32_t, int> single;
  for (int x = 1; x + 1 < width; ++x)
    if (at(x, middle) != at(x - 1, middle) && at(x, middle) != at(x + 1, middle)) ++single[at(x, middle)];
  if (single.empty()) return p;
  uint32_t line = single.begin()->first;
  for (const auto& [value, n] : single)
    if (n > single[line]) line = value;
  auto lit = [&](int x, int y) { return at(x, y) == line; };

  for (int x = 0; x < width; ++x)
    if (lit(x, middle) && (x == 0 || !lit(x - 1, middle))) p.lines.push_back(x);
  if (p.lines.size() < 2) return p;
  const int x = p.lines[1];
  p.top = middle;
  while (p.top > 0 && lit(x, p.top - 1)) --p.top;
  p.bottom = middle;
  while (p.bottom + 1 < height && lit(x, p.bottom + 1)) ++p.bottom;
  auto filledBy = [&](int y) {
    const uint32_t c = at(width / 2, y);
    int n = 0;
    for (int col = 0; col < width; ++col) n += at(col, y) == c;
    return n >= width * 9 / 10;
  };
  for (int y = p.bottom + 1; y < height && p.statusLine < 0; ++y)
    if (filledBy(y) && at(width / 2, y) != at(width / 2, y - 1)) p.statusLine = y;
  return p;
}

}  // namespace bv::test::line_screen
