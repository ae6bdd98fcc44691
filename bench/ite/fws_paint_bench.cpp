// A full 27 x 132 IBM screen of mixed fields (colours, highlights, reverse, underlined
// input fields, line drawing, APL cells) painted through the graphics layer into the
// framebuffer: time per screen, goal under 1 ms.
//
//   FullRepaint:  one full repaint of the record, as the view asks for it.
//   WriteScreen:  the screen written field by field through the text output with
//                 drawing off, then drawing back on (one repaint), as the engines do
//                 around a host record.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "common/copying_view.h"
#include "lib/ite/fws/fws.h"
#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"

namespace bv {
namespace {

constexpr int kRows = 27, kCols = 132, kWidth = 1056, kHeight = 464;  // cells of 8 x 16

constexpr uint32_t kColours[] = {0xFF5050, 0x2020F0, 0xFF60FF, 0x20E020, 0xF0E040, 0x20F0F0, 0xFFFFFF};

struct Screen {
  CopyingView view;
  pgl_s* context = nullptr;
  std::unique_ptr<IbmScreen> r;

  Screen() {
    g_retinaScale = 1.0;
    context = wininit(nullptr);
    winopen(context, nullptr, 8, 8);
    context->frame = &view;
    winsetsize(context, kWidth, kHeight);  // the view takes the framebuffer
    r = std::make_unique<IbmScreen>();
    StdInit(r.get(), context->window);
    fws_setcolormode(r.get(), 1);
    fws_newfgc(r.get(), 0x20E020);
    fws_set_scrollbacklines(r.get(), kRows - r->rows);
    int size[2] = {kCols, kRows};
    fws_scrsize(r.get(), size);
    fws_autosize(r.get(), 1, 1, nullptr, 0, kCols, nullptr, nullptr);
    fws_showcaret(r.get(), 1);
    write();
  }
  ~Screen() {
    r.reset();
    winfree(context);
  }
  // Every row: fields of 11 cells, alternately protected labels in colour and
  // underlined input fields; a box of line drawing and APL cells on some rows.
  void write() {
    for (int row = 0; row < kRows; ++row) {
      int screenRow = r->maxRow - row;
      for (int field = 0; field < kCols / 12; ++field) {
        int col = field * 12;
        fws_caretpos(r.get(), col, screenRow, 0);
        int kind = (row + field) % 6;
        std::string text;
        int attr = 0;
        switch (kind) {
          case 0: text = "Label " + std::to_string(row) + ":"; break;
          case 1: text = "           "; attr = kFwsUnderline; break;
          case 2: text = "INTENSIFIED"; attr = kFwsBold; break;
          case 3: text = " REVERSE   "; attr = kFwsReverse; break;
          case 4: text = "\xC5\xA2\xA2\xD5\x85\xAD\xB0\x70\xC4\xA2\xD4"; attr = kFwsApl; break;
          default: text = "plain text "; break;
        }
        text.resize(11, ' ');
        fws_setattr(r.get(), attr);
        fws_puts(r.get(), text.data(), 11, 0);
        fws_setcolor(r.get(), screenRow, col, 11, kColours[(row * 3 + field) % 7], 0x000000);
      }
    }
    fws_setattr(r.get(), 0);
  }
};

void FullRepaint(benchmark::State& state) {
  Screen s;
  pgltagRECT all{0, 0, kHeight, kWidth};
  for (auto _ : state) {
    stdiopaint(s.r.get(), &all);
    winpaint(s.context, 0);
  }
  state.SetItemsProcessed(state.iterations());  // screens
}
BENCHMARK(FullRepaint)->Unit(benchmark::kMicrosecond);

void WriteScreen(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    fws_setredraw(s.r.get(), 0);
    s.write();
    fws_setredraw(s.r.get(), 1);
    winpaint(s.context, 0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(WriteScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bv
