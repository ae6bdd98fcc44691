// Box-drawing characters drawn as lines: the terminal's own graphics set, its drawing
// programs, and the program runner.
#include <algorithm>
#include <array>

#include "lib/te/vid/vid_internal.h"

namespace bv {
namespace {

// Graphics bytes 65 to 104 are the PC set's box-drawing block (0xB3 to 0xDA) in order;
// 149 to 153 the scan lines 1, 3, 5, 7 and 9.
constexpr int kPcBoxFirst = 0xB3;
constexpr int kPcBoxLast = 0xDA;
constexpr int kGraphBoxFirst = 65;
constexpr int kScanLineIndex = 305;  // code index of scan line 1; 3, 5, 7, 9 follow
constexpr int kGraphScanFirst = 149;

// Drawing program of each graphics byte (0 = none).
constexpr std::array<uint8_t, 256> makeT2() {
  std::array<uint8_t, 256> t{};
  const uint8_t box[40] = {15, 12, 12, 12, 2, 2, 12, 15, 2, 1, 1, 1, 2, 4, 13, 14, 11, 8, 5, 11,
                           11, 4, 3, 13, 14, 11, 8, 5, 13, 13, 14, 14, 4, 4, 3, 3, 5, 5, 1, 3};
  for (int i = 0; i < 40; ++i) t[65 + i] = box[i];
  t[149] = 6, t[150] = 7, t[151] = 8, t[152] = 9, t[153] = 10, t[155] = 8, t[157] = 8;
  return t;
}
constexpr std::array<uint8_t, 256> kT2toGraphics = makeT2();

// The programs. Opcodes: 1-9 go to a point (left/middle/right at the top, middle and
// bottom height), drawing from the previous point when the pen is down; 16/17 move the
// middle height up/down, 18 the middle x left, 20 both left and up, 23 both right and
// down by one pixel; 26 moves the top down, 27 the bottom up; 32 lifts the pen; 33 and
// 34 select one of the two pens and lift it; 0 ends.
constexpr uint8_t kP1[] = {34, 4, 5, 32, 2, 5, 20, 33, 4, 5, 32, 2, 5, 0};
constexpr uint8_t kP2[] = {34, 4, 5, 8, 20, 33, 4, 5, 8, 0};
constexpr uint8_t kP3[] = {34, 5, 8, 32, 5, 6, 20, 33, 5, 8, 32, 5, 6, 0};
constexpr uint8_t kP4[] = {33, 20, 2, 5, 6, 23, 34, 2, 5, 6, 0};
constexpr uint8_t kP5[] = {34, 4, 6, 16, 33, 4, 6, 34, 2, 8, 18, 33, 2, 8, 0};
constexpr uint8_t kP6[] = {33, 1, 3, 26, 34, 1, 3, 0};
constexpr uint8_t kP7[] = {34, 16, 16, 16, 4, 6, 16, 33, 4, 6, 0};
constexpr uint8_t kP8[] = {34, 4, 6, 16, 33, 4, 6, 0};
constexpr uint8_t kP9[] = {34, 17, 17, 17, 4, 6, 16, 33, 4, 6, 0};
constexpr uint8_t kP10[] = {27, 34, 7, 9, 27, 33, 7, 9, 0};
constexpr uint8_t kP11[] = {20, 33, 2, 8, 32, 5, 6, 23, 34, 2, 8, 32, 5, 6, 0};
constexpr uint8_t kP12[] = {34, 2, 8, 32, 4, 5, 20, 33, 2, 8, 32, 4, 5, 0};
constexpr uint8_t kP13[] = {20, 33, 4, 6, 32, 2, 5, 23, 34, 4, 6, 32, 2, 5, 0};
constexpr uint8_t kP14[] = {34, 4, 6, 32, 5, 8, 20, 33, 4, 6, 32, 5, 8, 0};
constexpr uint8_t kP15[] = {34, 2, 8, 18, 33, 2, 8, 0};
constexpr const uint8_t* GraphMap[16] = {nullptr, kP1, kP2, kP3, kP4,  kP5,  kP6,  kP7,
                                         kP8,     kP9, kP10, kP11, kP12, kP13, kP14, kP15};

// Draws the line a-b (end points included) clipped to the cell box. Every program line
// is horizontal or vertical, so clipping is a clamp; a line that leaves the box on its
// own axis is dropped.
void clippedLine(te* t, int x1, int y1, int x2, int y2, int left, int top, int right, int bottom) {
  HDC dc = vidDC(t);
  if (y1 == y2) {
    if (y1 < top || y1 >= bottom) return;
    int a = std::max(std::min(x1, x2), left), b = std::min(std::max(x1, x2), right - 1);
    if (a > b) return;
    PGL_MoveToEx(dc, a, y1, nullptr);
    PGL_LineTo(dc, b, y1);
  } else if (x1 == x2) {
    if (x1 < left || x1 >= right) return;
    int a = std::max(std::min(y1, y2), top), b = std::min(std::max(y1, y2), bottom - 1);
    if (a > b) return;
    PGL_MoveToEx(dc, x1, a, nullptr);
    PGL_LineTo(dc, x1, b);
  }
}

}  // namespace

uint8_t TCStoTERMTCS2(int index) {
  if (index >= kPcBoxFirst && index <= kPcBoxLast) return static_cast<uint8_t>(kGraphBoxFirst + index - kPcBoxFirst);
  if (index >= kScanLineIndex && index < kScanLineIndex + 5)
    return static_cast<uint8_t>(kGraphScanFirst + index - kScanLineIndex);
  return 0;
}

int T2toGraphics(int byte) { return byte >= 0 && byte < 256 ? kT2toGraphics[byte] : 0; }

void vidDrawGraphic(te* t, int byte, int x, int y, int h, const pgltagRECT* clip, uint32_t rgb) {
  int program = T2toGraphics(byte);
  if (!program || !t->dc) return;
  // Both pens draw in the text colour: the second one draws the lines again one pixel
  // aside, which makes them two pixels thick. The kept pen serves unless the text colour
  // is not its colour (reverse screen).
  HDC dc = vidDC(t);
  auto* kept = static_cast<HGDIOBJ>(t->pen);
  HGDIOBJ temporary = nullptr;
  if (!kept || !kept->pen() || kept->pen()->colour != (rgb | 0xFF000000u)) {
    temporary = PGL_CreatePen(0, 1, rgb);
    PGL_SelectObject(dc, temporary);
  }
  int w = t->cellw;
  int xs[3] = {x, x + w / 2, x + w};
  int ys[3] = {y, y + h / 2, y + h};
  int boxleft = x, boxright = x + w;
  int boxtop = std::max(y, clip->top), boxbottom = std::min(y + h, clip->bottom);
  bool down = false;
  int px = 0, py = 0;
  for (const uint8_t* op = GraphMap[program]; *op; ++op) {
    int o = *op;
    if (o >= 1 && o <= 9) {
      int nx = xs[(o - 1) % 3], ny = ys[(o - 1) / 3];
      if (down) clippedLine(t, px, py, nx, ny, boxleft, boxtop, boxright, boxbottom);
      px = nx, py = ny;
      down = true;
      continue;
    }
    switch (o) {
      case 16: --ys[1]; break;
      case 17: ++ys[1]; break;
      case 18: --xs[1]; break;
      case 20: --xs[1], --ys[1]; break;
      case 23: ++xs[1], ++ys[1]; break;
      case 26: ++ys[0]; break;
      case 27: --ys[2]; break;
      case 32:
      case 33:
      case 34: down = false; break;
      default: break;
    }
  }
  if (temporary) {
    // The kept pen goes back in; ours then has only its creation reference left.
    if (kept) PGL_SelectObject(dc, kept);
    PGL_DeleteObject(temporary);
  }
}

}  // namespace bv
