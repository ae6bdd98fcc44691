// Painting a full screen of text through the device-context API and the drawing tier,
// as the character engine's video output does: every character in its own clipped cell
// with an opaque background, runs of eight cells sharing colours, one underline per row;
// then one paint that copies the dirty box to the view, as once per screen refresh.
//
//   bench_pgl --benchmark_filter=Cells/80   (80 x 24)   Cells/132 (132 x 27)
// Runs: eight cells per call, as engines that draw runs do. CopyPerCall: the copy to the
// view after every call instead of once per refresh, for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/copying_view.h"
#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"

namespace bv {
namespace {

struct Screen {
  int cols, rows, cellw, cellh;
};

// 80 x 24 in 12 x 24 cells and 132 x 27 in 8 x 26 cells: the sizes of a 1024 x 768 window.
Screen screenFor(int cols) { return cols == 80 ? Screen{80, 24, 12, 24} : Screen{132, 27, 8, 26}; }

class Painter {
 public:
  explicit Painter(const Screen& s) : s_(s) {
    ctx_ = wininit(nullptr);
    winopen(ctx_, nullptr, s.cols * s.cellw, s.rows * s.cellh);
    ctx_->frame = &view_;
    winsetsize(ctx_, s.cols * s.cellw, s.rows * s.cellh + 1);  // rebinds the view
    g_current_te = ctx_->window;
    dc_ = PGL_GetDC(ctx_->window);
    pgltagLOGFONT lf;
    lf.lfHeight = s.cellh;
    lf.lfWidth = s.cellw;
    lf.lfWeight = 400;
    lf.lfCharSet = 2;
    strcpy(lf.lfFaceName, "termcs1");
    font_ = PGL_CreateFontIndirect(&lf);
    PGL_SelectObject(dc_, font_);
    pen_ = PGL_CreatePen(0, 1, 0xFFFFFF);
    PGL_SelectObject(dc_, pen_);
    for (int r = 0; r < s.rows; ++r) {
      std::string line;
      for (int c = 0; c < s.cols; ++c) line += static_cast<char>(33 + (r * 7 + c * 13) % 94);
      text_.push_back(line);
    }
  }
  ~Painter() {
    PGL_DeleteObject(font_);
    PGL_DeleteObject(pen_);
    g_current_te = nullptr;
    winfree(ctx_);
  }
  bool ready() const { return font_ && font_->payload; }

  // mode 0: every cell by itself, one copy to the view at the end (once per refresh);
  // mode 1: runs of eight cells in one call; mode 2: cells, with a copy to the view after
  // every call (what painting once per byte would cost).
  void paintScreen(int mode = 0) {
    static const uint32_t fg[] = {0xFFFFFF, 0x00FF00, 0x00FFFF, 0xFF8080};
    static const uint32_t bg[] = {0x000000, 0x800000, 0x000080, 0x404040};
    winbeginpaint(ctx_);
    for (int r = 0; r < s_.rows; ++r) {
      const char* line = text_[r].c_str();
      for (int c = 0; c < s_.cols;) {
        int run = c / 8 + r;
        int n = mode == 1 ? std::min(8 - c % 8, s_.cols - c) : 1;
        PGL_SetTextColor(dc_, fg[run % 4]);
        PGL_SetBkColor(dc_, bg[run % 4]);
        pgltagRECT cell{r * s_.cellh, c * s_.cellw, (r + 1) * s_.cellh, (c + n) * s_.cellw};
        PGL_ExtTextOutA(dc_, cell.left, cell.top, PGL_ETO_OPAQUE | PGL_ETO_CLIPPED, &cell, line + c, n);
        if (mode == 2) winpaint(ctx_, 0);
        c += n;
      }
      PGL_MoveToEx(dc_, 0, (r + 1) * s_.cellh - 1, nullptr);
      PGL_LineTo(dc_, s_.cols * s_.cellw / 2, (r + 1) * s_.cellh - 1);
    }
    winendpaint(ctx_);
    winpaint(ctx_, 0);  // one copy to the view per refresh
  }

 private:
  Screen s_;
  CopyingView view_;
  pgl_s* ctx_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ font_ = nullptr;
  HGDIOBJ pen_ = nullptr;
  std::vector<std::string> text_;
};

// Paints full screens of the benchmark's width in one of paintScreen's modes; false
// (and the benchmark skipped) when the terminal face is missing.
bool paintScreens(benchmark::State& state, int mode) {
  Screen s = screenFor(static_cast<int>(state.range(0)));
  Painter painter(s);
  if (!painter.ready()) {
    state.SkipWithError("terminal face missing from the bundle");
    return false;
  }
  for (auto _ : state) painter.paintScreen(mode);
  state.SetItemsProcessed(state.iterations() * s.cols * s.rows);
  return true;
}

void BM_PaintFullScreenCells(benchmark::State& state) {
  if (paintScreens(state, 0))
    state.counters["screens/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PaintFullScreenCells)->Arg(80)->Arg(132)->Unit(benchmark::kMicrosecond);

void BM_PaintFullScreenRuns(benchmark::State& state) { paintScreens(state, 1); }
BENCHMARK(BM_PaintFullScreenRuns)->Arg(80)->Arg(132)->Unit(benchmark::kMicrosecond);

// For comparison: the same screen copied to the view after every drawing call.
void BM_PaintFullScreenCopyPerCall(benchmark::State& state) { paintScreens(state, 2); }
BENCHMARK(BM_PaintFullScreenCopyPerCall)->Arg(80)->Arg(132)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bv
