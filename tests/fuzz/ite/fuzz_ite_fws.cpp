// The IBM screen's public entry points driven with any sizes, positions, lengths, pixel
// points and text, as a faulty engine or hostile host data could produce them: nothing
// may be read or written outside the grid or the framebuffer, and every copy and match
// stays inside the screen.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "lib/ite/fws/fws.h"
#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"
#include "../common/fuzz_reader.h"

namespace {

using bv::fuzz::Reader;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bv;
  Reader in(data, size);
  g_retinaScale = 1.0;
  pgl_s* ctx = wininit(nullptr);
  winopen(ctx, nullptr, 64 + in.byte() * 4, 48 + in.byte() * 3);
  {
    IbmScreen r;
    StdInit(&r, ctx->window);
    fws_setcolormode(&r, 1);
    fws_newfgc(&r, 0x20E020);
    fws_showcaret(&r, 1);
    for (int step = 0; step < 48 && in.more(); ++step) {
      uint8_t op = in.byte();
      switch (op % 22) {
        case 0: fws_set_scrollbacklines(&r, in.value(160) % 64); break;
        case 1: {
          int s[2] = {in.value(160), in.value(160)};
          fws_scrsize(&r, s);
          break;
        }
        case 2: fws_autosize(&r, 1, in.byte() & 1, nullptr, 0, in.value(160), nullptr, nullptr); break;
        case 3: fws_caretpos(&r, in.value(160), in.value(160), in.byte() & 1); break;
        case 4:
        case 5: {
          std::string t = in.text();
          fws_setattr(&r, in.byte());
          fws_puts(&r, t.data(), static_cast<int>(t.size()), in.byte() & 3);
          break;
        }
        case 6: {
          std::string t = in.text();
          fws_puts_uc16(&r, reinterpret_cast<const uint16_t*>(t.data()), static_cast<int>(t.size() & ~size_t{1}), in.byte() & 3);
          break;
        }
        case 7: fws_setcolor(&r, in.value(160), in.value(160), in.value(160), in.value(160), in.value(160)); break;
        case 8: fws_resetcolor(&r, in.value(160), in.value(160), in.value(160)); break;
        case 9: {
          int32_t region[4] = {in.value(160), in.value(160), in.value(160), in.value(160)};
          fws_setscrl(&r, in.byte() & 1 ? region : nullptr);
          break;
        }
        case 10: fws_setwrapline(&r, in.byte() & 1); break;
        case 11: fws_clearscreen(&r); break;
        case 12: {
          pgltagRECT rc{in.value(160), in.value(160), in.value(160), in.value(160)};
          stdiopaint(&r, in.byte() & 1 ? &rc : nullptr);
          break;
        }
        case 13: fws_startselection(&r, in.value(160), in.value(160), in.byte() & 1); break;
        case 14: fws_updateselection(&r, in.value(160), in.value(160)); break;
        case 15: fws_endselection(&r, in.value(160), in.value(160)); break;
        case 16: {
          // Rows of at most 132 cells of 3 bytes, with CR LF: never more than the screen.
          size_t limit = static_cast<size_t>(r.rows) * (static_cast<size_t>(r.columns) * 3 + 2);
          if (fws_selectiontext(&r).size() > limit) __builtin_trap();
          break;
        }
        case 17: fws_select(&r, in.byte() % 5); break;
        case 18: {
          std::string t = in.text();
          int row = -1, col = -1;
          if (fws_search(&r, t.c_str(), in.value(160), in.value(160), in.byte() & 1, &row, &col) &&
              (row < 0 || row > r.maxRow || col < 0 || col > r.maxCol))
            __builtin_trap();
          break;
        }
        case 19: {
          std::string t = in.text();
          IBM_MatchString(r.rows, r.columns, r.cells.data(), in.value(160), in.value(160), t.c_str());
          break;
        }
        case 20: fws_blockcaret(&r, in.byte() & 1, in.byte() & 1); caret_blink(&r); break;
        case 21:
          snprintf(r.statusText, sizeof r.statusText, "%s", in.text().c_str());
          r.statusUsesRgbMap = in.byte() & 1;
          r.bgColors[0] = static_cast<uint32_t>(in.value(160));
          r.fgColors[0] = static_cast<uint32_t>(in.value(160));
          paintStatus(&r);
          break;
      }
    }
  }
  winfree(ctx);
  return 0;
}
