// A full 27 x 132 5250 screen of fields in every colour and highlight, sent by a host as
// one record: time per screen for parsing it and painting it into the framebuffer, goal
// under 1 ms.
//
//   ParseAndPaint: the record through the record intake (clear unit alternate, write to
//                  display with orders, labels and input fields), the whole display
//                  buffer rendered and the window painted once as drawing comes back.
//   ParseNoDrawing: the same with drawing switched off, as while the window is hidden.
#include <benchmark/benchmark.h>

#include <vector>

#include "common/copying_view.h"
#include "lib/ite/te5250/te5250_ctrl.h"
#include "lib/ite/te5250/te5250_record.h"
#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"

namespace bv {
namespace {

constexpr int kRows = 27, kCols = 132, kWidth = 1056, kHeight = 464;

// Every row: fields of 12 positions, labels in the colour attributes alternating with
// underlined input fields holding text.
std::vector<uint8_t> wideScreenRecord() {
  std::vector<uint8_t> d = {0x04, 0x20, 0x00, 0x04, 0x11, 0x00, 0x08};
  static const uint8_t kLabels[] = {0x20, 0x21, 0x22, 0x28, 0x2A, 0x30, 0x32, 0x38, 0x3A, 0x3C};
  int n = 0;
  for (int row = 1; row <= kRows; ++row) {
    for (int col = 1; col + 11 <= kCols; col += 12, ++n) {
      d.insert(d.end(), {0x11, static_cast<uint8_t>(row), static_cast<uint8_t>(col)});
      if (n % 2 == 0 || row == kRows) {
        d.push_back(kLabels[n % 10]);
        for (int i = 0; i < 10; ++i) d.push_back(static_cast<uint8_t>(0xC1 + (i + n) % 9));
      } else {
        d.insert(d.end(), {0x1D, 0x40, 0x00, 0x24, 0x00, 0x0A});
        for (int i = 0; i < 6; ++i) d.push_back(static_cast<uint8_t>(0xF0 + (i + n) % 10));
      }
    }
  }
  std::vector<uint8_t> r = *BuildTn5250Header(0, kOpPutGet, d.size());
  r.insert(r.end(), d.begin(), d.end());
  return r;
}

struct Station {
  CopyingView view;
  pgl_s* context = nullptr;
  CTe5250Ctrl* control = nullptr;
  std::vector<uint8_t> record = wideScreenRecord();

  Station() {
    g_retinaScale = 1.0;
    context = wininit(nullptr);
    winopen(context, nullptr, 8, 8);
    context->frame = &view;
    winsetsize(context, kWidth, kHeight);
    control = CreateTe5250Ctrl(context->window).release();
    control->setTerminalIndex(1);
    control->OnConnect();
    control->OnSize(0, kWidth, kHeight);
  }
  ~Station() {
    control->OnDestroy();
    delete control;
    winfree(context);
  }
  void receive() { control->GotData(record.data(), static_cast<int>(record.size()), 1); }
};

void ParseAndPaint(benchmark::State& state) {
  Station s;
  for (auto _ : state) {
    s.receive();
    benchmark::DoNotOptimize(s.view.shown.data());
  }
}
BENCHMARK(ParseAndPaint)->Unit(benchmark::kMicrosecond);

void ParseNoDrawing(benchmark::State& state) {
  Station s;
  fws_setredraw(s.control->screen(), 0);
  for (auto _ : state) {
    s.receive();
    benchmark::DoNotOptimize(s.control->state()->m_displayBuffer.data());
  }
}
BENCHMARK(ParseNoDrawing)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bv
