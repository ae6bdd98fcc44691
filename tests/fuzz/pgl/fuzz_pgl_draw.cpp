// Drawing calls with arbitrary coordinates, sizes, fonts and text, as a faulty engine or
// hostile host data reaching the engines could produce: nothing may be written outside
// the framebuffer, and nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"
#include "../common/fuzz_reader.h"

namespace {

using bv::fuzz::Reader;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bv;
  Reader in(data, size);
  pgl_s* ctx = wininit(nullptr);
  winopen(ctx, nullptr, 96, 64);
  g_current_te = ctx->window;
  HDC dc = PGL_GetDC(ctx->window);
  HGDIOBJ fonts[2] = {};
  int made = 0;
  HGDIOBJ pen = PGL_CreatePen(0, 1, 0xFFFFFF);
  PGL_SelectObject(dc, pen);
  for (int step = 0; step < 64 && in.more(); ++step) {
    uint8_t op = in.byte();
    switch (op % 14) {
      case 0: winsetfgcolor(ctx, in.value(300)); winfillrect(ctx, in.value(300), in.value(300), in.value(300), in.value(300)); break;
      case 1: windrawline(ctx, in.value(300), in.value(300), in.value(300), in.value(300)); break;
      case 2: winpatblt(ctx, in.value(300), in.value(300), in.value(300), in.value(300)); break;
      case 3: winscroll(ctx, 0, in.value(300), in.value(300), in.value(300), in.value(300), in.value(300)); break;
      case 4: winsetcliprect(ctx, in.value(300), in.value(300), in.value(300), in.value(300)); break;
      case 5: winclearcliprect(ctx); break;
      case 6:
        if (made < 2) {
          pgltagLOGFONT lf;
          lf.lfHeight = in.byte() % 90 - 5;
          lf.lfWidth = in.byte() % 50 - 5;
          lf.lfWeight = in.byte() & 1 ? 700 : 400;
          lf.lfCharSet = in.byte() % 3;
          strcpy(lf.lfFaceName, in.byte() & 1 ? "Term" : "Apl385");
          fonts[made] = PGL_CreateFontIndirect(&lf);
          PGL_SelectObject(dc, fonts[made++]);
        }
        break;
      case 7: {
        char text[16];
        int n = in.byte() % 17;
        for (int i = 0; i < n && i < 16; ++i) text[i] = static_cast<char>(in.byte());
        pgltagRECT r{in.value(300), in.value(300), in.value(300), in.value(300)};
        PGL_ExtTextOutA(dc, in.value(300), in.value(300), 6, in.byte() & 1 ? &r : nullptr, text, n > 16 ? 16 : n);
        break;
      }
      case 8: {
        uint16_t text[8];
        int n = in.byte() % 9;
        for (int i = 0; i < n; ++i) text[i] = static_cast<uint16_t>(in.byte() | in.byte() << 8);
        PGL_ExtTextOutW(dc, in.value(300), in.value(300), 6, nullptr, text, n);
        break;
      }
      case 9: PGL_FastFill(dc, in.value(300), in.value(300), in.value(300), in.value(300), in.value(300)); break;
      case 10: PGL_MoveToEx(dc, in.value(300), in.value(300), nullptr); PGL_LineTo(dc, in.value(300), in.value(300)); break;
      case 11: {
        pgltagRECT r{in.value(300), in.value(300), in.value(300), in.value(300)};
        PGL_ScrollDC(dc, 0, in.value(300), &r);
        PGL_InvalidateRect(ctx->window, &r, 0);
        break;
      }
      case 12: winsetsize(ctx, 1 + in.byte() % 160, 1 + in.byte() % 120); break;
      case 13: PGL_SetCaretPosEx(ctx->window, in.value(300), in.value(300)); PGL_TextOut(dc, in.value(300), in.value(300), "Ab", 2); break;
    }
  }
  winpaint(ctx, 0);
  // Every reference goes, the window record's selections included (the record is freed
  // next); the last one frees the object.
  auto release = [](HGDIOBJ o) {
    if (!o) return;
    while (o->references > 1) PGL_DeleteObject(o);
    PGL_DeleteObject(o);
  };
  release(fonts[0]);
  if (fonts[1] != fonts[0]) release(fonts[1]);
  release(pen);
  g_current_te = nullptr;
  winfree(ctx);
  return 0;
}
