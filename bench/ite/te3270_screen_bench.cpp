// A 27 x 132 screen of 3270 fields (protected labels, unprotected intensified and
// underscored input fields, extended colours) parsed from its host record and painted
// onto the character-cell screen: time per screen, goal under 1 ms.
//
//   ParseOnly:       the host record applied to the presentation space.
//   ParseAndPaint:   the record applied and every row repainted, as a session does it.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "common/copying_view.h"
#include "lib/ite/fws/fws.h"
#include "lib/ite/te3270/te3270_render.h"
#include "lib/ite/te3270/te3270_state.h"
#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"

namespace bv {
namespace {

constexpr int kWidth = 1056, kHeight = 464;

// Erase/Write Alternate, then per row eleven fields of twelve positions: a protected
// label in an extended colour, then an unprotected field holding text.
std::vector<uint8_t> screenRecord() {
  static const uint8_t kColours[] = {0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7};
  std::vector<uint8_t> r = {0x7E, 0xC3};
  for (int row = 0; row < 27; ++row) {
    for (int field = 0; field < 11; ++field) {
      int p = row * 132 + field * 12;
      r.insert(r.end(), {0x11, static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p & 0xFF)});
      r.insert(r.end(), {0x29, 0x02, 0xC0, 0x60, 0x42, kColours[(row + field) % 7]});
      r.insert(r.end(), {0xD3, 0xC1, 0xC2, 0xC5, 0xD3});  // LABEL
      r.insert(r.end(), {0x29, 0x02, 0xC0, static_cast<uint8_t>(field & 1 ? 0xC8 : 0x40), 0x41, 0xF4});
      r.insert(r.end(), {0xC4, 0xC1, 0xE3, 0xC1, 0xF1});  // DATA1
    }
  }
  return r;
}

struct Session {
  CopyingView view;
  pgl_s* context = nullptr;
  std::unique_ptr<IbmScreen> r;
  Te3270State s;
  std::vector<uint8_t> record = screenRecord();

  Session() {
    g_retinaScale = 1.0;
    context = wininit(nullptr);
    winopen(context, nullptr, 8, 8);
    context->frame = &view;
    winsetsize(context, kWidth, kHeight);
    r = std::make_unique<IbmScreen>();
    r->autosizeOn = 1;
    StdInit(r.get(), context->window);
    fws_setcolormode(r.get(), 1);
    loadDefaultColors(r.get());
    UpdateDefColors(r.get());
    fws_setwrapline(r.get(), 0);
    emu_changeto(s, 4);
    s.allowed3270 = 1;
    SetIn3270(s, 1, 1);
    initscr(r.get(), s);
    fws_showcaret(r.get(), 1);
  }
  ~Session() {
    r.reset();
    winfree(context);
  }
};

void ParseOnly(benchmark::State& state) {
  Session session;
  for (auto _ : state) {
    DataFromNetwork(session.s, session.record.data(), static_cast<int>(session.record.size()), 1);
    benchmark::DoNotOptimize(session.s.host.data());
  }
}
BENCHMARK(ParseOnly)->Unit(benchmark::kMicrosecond);

void ParseAndPaint(benchmark::State& state) {
  Session session;
  for (auto _ : state) {
    DataFromNetwork(session.s, session.record.data(), static_cast<int>(session.record.size()), 1);
    FastScreen(session.r.get(), session.s);
    benchmark::DoNotOptimize(session.r->cells.data());
  }
}
BENCHMARK(ParseAndPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bv
