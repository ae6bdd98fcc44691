// Host output painted through the whole pipeline: bytes into the engine, runs and line
// feeds through the video bridge, text into the framebuffer, one copy to the view per
// screen refresh. Full screens of text (80 x 24, cells of 10 x 20 pixels) arrive in
// reads of 1024 bytes.
//
//   DrawingOn:  every read is painted as it comes (drawing stays on).
//   DrawingOff/N: a full read switches drawing off until the next refresh, which comes
//                 after N reads and repaints the screen once, as the runtime's update
//                 timer does.
// Both report bytes per second of host output.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/copying_view.h"
#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"
#include "lib/tcs/tcs.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/screen.h"
#include "lib/te/te/scrollback.h"
#include "lib/te/vid/vid.h"

namespace bv {
namespace {

constexpr int kRows = 24, kCols = 80, kCellW = 10, kCellH = 20;

struct Session {
  CopyingView view;
  pgl_s* context = nullptr;
  std::unique_ptr<te> t;

  Session() {
    g_retinaScale = 1.0;
    context = wininit(nullptr);
    winopen(context, nullptr, 768, 600);
    context->frame = &view;
    t = std::make_unique<te>();
    HWND hwnd = wingethwnd(context);
    TEInit(t.get(), hwnd);
    VidInit(t.get(), hwnd);
    std::string f = std::string(BV_BUNDLE_DIR) + "/codepage.dat";
    SetEmOutCP(t.get(), f.c_str(), "");
    SetEmInCP(t.get(), f.c_str(), "");
    SetVidCP(t.get(), f.c_str(), "");
    t->tcsuni = TCSBuildReverse(t->unitcs);
    t->emulation_id = kIdTTY;
    TeNew(t.get());
    static const char* const kFaces[3] = {"termcs1", "termcs2", "termcs3"};
    static const char* const kTables[3] = {"STD TERM TCS1.cpo", "STD TERM TCS2.cpo", "STD TERM TCS3.cpo"};
    for (int i = 0; i < 3; ++i) VidLoadFont(t.get(), kFaces[i], f.c_str(), kTables[i], -1, 0, 0);
    vidcurtype(t.get(), 1);
    t->vecgraph = 1;
    t->attr = EmGetDefaultAttr(t.get());
    vsetsize(t.get(), kRows, kCols, 1);
    t->maxlf = kRows - 1;
    winsetsize(context, kCols * kCellW, kRows * kCellH);
    t->winsize = static_cast<uint32_t>(kRows * kCellH) << 16 | (kCols * kCellW);
    vidcalc(t.get(), t->winsize);
    vredraw(t.get());
    vidsync(t.get());
    winpaint(context, 0);
  }
  ~Session() {
    vidRelease(t.get());
    t.reset();
    winfree(context);
  }
  void read(const char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) ttyout(t.get(), static_cast<unsigned char>(bytes[i]));
  }
  // The update timer's refresh: drawing back on, one repaint, the caret, the copy.
  void refresh() {
    if (!t->vidon) {
      t->vidon = 1;
      vredraw(t.get());
    }
    vidsync(t.get());
    winpaint(context, 0);
  }
};

// Screens of text: 23 full lines and a CR LF each, letters shifting from line to line.
std::string screens(int count) {
  std::string s;
  for (int k = 0; k < count * kRows; ++k) {
    for (int c = 0; c < kCols - 1; ++c) s += static_cast<char>('!' + (k + c) % 94);
    s += "\r\n";
  }
  return s;
}

void DrawingOn(benchmark::State& state) {
  Session session;
  const std::string data = screens(8);
  for (auto _ : state) {
    for (size_t at = 0; at < data.size(); at += 1024) {
      session.read(data.data() + at, std::min<size_t>(1024, data.size() - at));
      session.refresh();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(DrawingOn)->Unit(benchmark::kMillisecond);

void DrawingOff(benchmark::State& state) {
  Session session;
  const std::string data = screens(8);
  const size_t perRefresh = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    size_t reads = 0;
    for (size_t at = 0; at < data.size(); at += 1024) {
      size_t n = std::min<size_t>(1024, data.size() - at);
      session.read(data.data() + at, n);
      if (n == 1024) session.t->vidon = 0;  // a full read: drawing off until the refresh
      if (++reads % perRefresh == 0) session.refresh();
    }
    session.refresh();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(DrawingOff)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bv
