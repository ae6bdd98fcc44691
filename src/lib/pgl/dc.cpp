// The device-context API: objects, colours, text output and measuring, fills, lines,
// inversion and scrolling.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "lib/pgl/pgl_api.h"
#include "lib/tedebug/trace.h"

namespace bv {
namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

pgl_s* contextOf(HDC dc) { return dc ? dc->dc : nullptr; }

// Sizes and positions worked out of caller values, kept within the int range.
int clampInt(long long v) {
  return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}
int span(int from, int to) { return clampInt(static_cast<long long>(to) - from); }

int kitAttributes(const pgltagLOGFONT& lf) {
  int attrs = lf.lfCharSet == 0 ? 0x02 : lf.lfCharSet == PGL_SYMBOL_CHARSET ? 0xC2 : 0x22;
  if (lf.lfWeight >= PGL_FW_BOLD) attrs |= raster::kFontBold;
  if (lf.lfItalic) attrs |= raster::kFontItalic;
  return attrs;
}

}  // namespace

HGDIOBJ PGL_CreateFontIndirect(const pgltagLOGFONT* lf) { return PGL_CreateFontIndirectIn(g_current_te, lf); }

HGDIOBJ PGL_CreateFontIndirectIn(HWND window, const pgltagLOGFONT* lf) {
  if (!lf) return nullptr;
  auto* obj = new pglobj_s;
  obj->kind = PGL_OBJ_FONT;
  obj->references = 1;
  obj->cellwidth = lf->lfWidth;
  obj->cellheight = lf->lfHeight;
  obj->weight = lf->lfWeight;
  pgl_s* c = pgl_windowcontext(window);
  obj->context = c;
  char face[sizeof lf->lfFaceName + 1] = {};
  memcpy(face, lf->lfFaceName, sizeof lf->lfFaceName);  // bounded even without its NUL
  raster::Font* font = c ? wincreatefont(c, face, -lf->lfHeight, lf->lfWidth, kitAttributes(*lf)) : nullptr;
  if (c && font && c->fontcalcsample) {
    raster::Font* previous = winsetfont(c, font);
    int w, h, base;
    wingettextsize(c, c->fontcalcsample, c->fontcalclength, static_cast<uint32_t>(c->fontcalcencoding),
                   &w, &h, &base);
    winsetfont(c, previous);
    obj->ascent = base;
  }
  obj->payload = font;
  return obj;
}

HGDIOBJ PGL_CreateSolidBrush(uint32_t colour) {
  auto* obj = new pglobj_s;
  obj->kind = PGL_OBJ_BRUSH;
  obj->brushcolor = colour | kOpaque;
  obj->references = 1;
  return obj;
}

HGDIOBJ PGL_CreatePen(int style, int width, uint32_t colour) {
  auto* obj = new pglobj_s;
  obj->kind = PGL_OBJ_PEN;
  auto* pen = new pglpen_s;
  pen->colour = colour | kOpaque;
  pen->halfwidth = static_cast<int>(width * 0.5);
  pen->style = style;
  obj->payload = pen;
  obj->references = 1;
  return obj;
}

HGDIOBJ PGL_SelectObject(HDC dc, HGDIOBJ object) {
  if (!dc || !object) return nullptr;
  pglobj_s** slot = nullptr;
  switch (object->kind) {
    case PGL_OBJ_PEN: slot = &dc->pen; break;
    case PGL_OBJ_BRUSH: slot = &dc->brush; break;
    case PGL_OBJ_FONT: slot = &dc->font; break;
    default: return nullptr;
  }
  ++object->references;
  pglobj_s* previous = *slot;
  *slot = object;
  if (object->kind == PGL_OBJ_FONT) winsetfont(dc->dc, object->kitfont());
  if (!previous) return nullptr;
  // The replaced object loses its reference but is never freed here: the caller gets it
  // back and may select or delete it.
  --previous->references;
  return previous;
}

int PGL_DeleteObject(HGDIOBJ object) {
  if (!object) return 0;
  if (object->kind != PGL_OBJ_FONT && object->kind != PGL_OBJ_BRUSH && object->kind != PGL_OBJ_PEN)
    return 0;
  --object->references;
  if (raster::Font* font = object->kitfont()) {
    pgl_s* c = object->context;
    if (c && c->font == font) c->font = nullptr;
    font_unloadfont(c, font);
    object->payload = nullptr;
  } else if (pglpen_s* pen = object->pen()) {
    delete pen;
    object->payload = nullptr;
  }
  // A record still selected somewhere keeps living until its last reference goes.
  if (object->references <= 0) delete object;
  return 0;
}

void* PGL_LocalAlloc(unsigned, size_t size) { return calloc(1, size ? size : 1); }
void* PGL_GlobalAlloc(unsigned, size_t size) { return calloc(1, size ? size : 1); }
void* PGL_LocalLock(void* block) { return block; }
void* PGL_GlobalLock(void* block) { return block; }
int PGL_LocalUnlock(void*) { return 1; }
int PGL_GlobalUnlock(void*) { return 1; }
void* PGL_LocalFree(void* block) {
  free(block);
  return nullptr;
}
void* PGL_GlobalFree(void* block) {
  free(block);
  return nullptr;
}
int PGL_DeleteDC(HDC dc) { return dc ? 1 : 0; }

uint32_t PGL_SetTextColor(HDC dc, uint32_t colour) {
  if (!dc) return 0;
  uint32_t previous = dc->textcolor;
  dc->textcolor = colour | kOpaque;
  return previous;
}

uint32_t PGL_SetBkColor(HDC dc, uint32_t colour) {
  if (!dc) return 0;
  uint32_t previous = dc->bkcolor;
  dc->bkcolor = colour | kOpaque;
  return previous;
}

uint32_t PGL_GetTextColor(HDC dc) { return dc ? dc->textcolor : 0; }

int PGL_MoveToEx(HDC dc, int x, int y, pgltagPOINT* previous) {
  if (!dc) return 0;
  if (previous) *previous = {dc->penx, dc->peny};
  dc->penx = x;
  dc->peny = y;
  return 1;
}

int PGL_ExtTextOutX(HDC dc, int x, int y, const pgltagRECT* clip, const void* text, int count,
                    int encoding) {
  if (!dc || !dc->font) return 0;
  pgl_s* c = dc->dc;
  pglobj_s* font = dc->font;
  if (!text || count <= 0) {
    // The rectangle-fill path.
    if (clip) {
      winsetfgcolor(c, dc->bkcolor);
      winfillrect(c, clip->left, clip->top, span(clip->left, clip->right), span(clip->top, clip->bottom));
    }
    winsetfgcolor(c, dc->textcolor);
    return 1;
  }
  long long cells = count;
  if (encoding == 2) {
    const auto* units = static_cast<const uint16_t*>(text);
    cells = 0;
    for (int i = 0; i < count; ++i) cells += std::max(1, mk_wcwidth(units[i]));
  }
  if (clip) winsetcliprect(c, clip->top, clip->left, clip->bottom, clip->right);
  winsetfgcolor(c, dc->textcolor);
  winsetbgcolor(c, dc->bkcolor);
  winsetfont(c, font->kitfont());
  winfilltext(c, x, y, clampInt(cells * font->cellwidth), font->cellheight, x,
              clampInt(static_cast<long long>(y) + font->ascent), text, count,
              static_cast<uint32_t>(encoding) | kPglTextBaseline);
  if (clip) winclearcliprect(c);
  return 1;
}

int PGL_ExtTextOutA(HDC dc, int x, int y, unsigned, const pgltagRECT* clip, const char* text, int count,
                    const int*) {
  return PGL_ExtTextOutX(dc, x, y, clip, text, count, 0);
}

int PGL_ExtTextOutW(HDC dc, int x, int y, unsigned, const pgltagRECT* clip, const uint16_t* text,
                    int count, const int*) {
  return PGL_ExtTextOutX(dc, x, y, clip, text, count, 2);
}

int PGL_TextOut(HDC dc, int x, int y, const char* text, int count) {
  if (!dc || !dc->font) return 0;
  pgl_s* c = dc->dc;
  pglobj_s* font = dc->font;
  winsetfgcolor(c, dc->bkcolor);
  winfillrect(c, x, y, clampInt(static_cast<long long>(count) * font->cellwidth), font->cellheight);
  winsetfgcolor(c, dc->textcolor);
  winsetfont(c, font->kitfont());
  windrawtext(c, x, clampInt(static_cast<long long>(y) + font->ascent), text, count,
              kPglText8 | kPglTextBaseline);
  return 1;
}

int PGL_GetTextExtentPoint32(HDC dc, const char* text, int count, pgltagSIZE* size) {
  if (!dc || !dc->font) return 0;
  pgl_s* c = dc->dc;
  winsetfont(c, dc->font->kitfont());
  int w = 0, h = 0, base = 0;
  wingettextsize(c, text, count, kPglText8, &w, &h, &base);
  TE_Trace(kTraceFonts, "%s: Got font of size w=%d h=%d\n", "PGL_GetTextExtentPoint32", w, h);
  if (size) *size = {w, h};
  return 1;
}

int PGL_GetCharABCWidths(HDC dc, unsigned first, unsigned last, pgltagABC* abc) {
  if (!abc) return 0;
  pgl_s* c = contextOf(dc);
  for (unsigned code = first, i = 0; code <= last; ++code, ++i) {
    char ch = static_cast<char>(code & 0xFF);
    int w = 0, h, base;
    wingettextsize(c, &ch, 1, kPglText8, &w, &h, &base);
    abc[i] = {0, static_cast<uint32_t>(w), 0};
    if (code == 0xFFFFFFFFu) break;
  }
  return 1;
}

int PGL_GetTextMetrics(HDC dc, pgltagTEXTMETRIC* metrics) {
  if (!metrics) return 0;
  metrics->tmPitchAndFamily = PGL_TMPF_TRUETYPE;
  int w = 0, h = 0, base = 0;
  wingettextsize(contextOf(dc), "Alg_$", 5, kPglText8, &w, &h, &base);
  metrics->tmHeight = h;
  metrics->tmMaxCharWidth = w;
  metrics->tmInternalLeading = 0;
  metrics->tmExternalLeading = 0;
  return 1;
}

int PGL_FillRect(HDC dc, const pgltagRECT* rect, HGDIOBJ brush) {
  if (!dc || !brush || !rect) return 0;
  pgl_s* c = dc->dc;
  uint32_t previous = winsetfgcolor(c, brush->brushcolor);
  winfillrect(c, rect->left, rect->top, span(rect->left, rect->right), span(rect->top, rect->bottom));
  winsetfgcolor(c, previous);
  return 1;
}

uint32_t PGL_FastFillRect(HDC dc, const pgltagRECT* rect, uint32_t colour) {
  uint32_t previous = PGL_SetBkColor(dc, colour);
  PGL_ExtTextOutX(dc, 0, 0, rect, nullptr, 0, 0);
  return PGL_SetBkColor(dc, previous);
}

uint32_t PGL_FastFill(HDC dc, int x, int y, int width, int height, uint32_t colour) {
  pgltagRECT r{y, x, clampInt(static_cast<long long>(y) + height), clampInt(static_cast<long long>(x) + width)};
  return PGL_FastFillRect(dc, &r, colour);
}

int PGL_LineTo(HDC dc, int x, int y) {
  if (!dc) return 0;
  if (pglpen_s* pen = dc->pen ? dc->pen->pen() : nullptr) {
    winsetfgcolor(dc->dc, pen->colour);
    windrawline(dc->dc, dc->penx, dc->peny, x, y);
  }
  dc->penx = x;
  dc->peny = y;
  return 1;
}

int PGL_PatBlt(HDC dc, int x, int y, int width, int height, uint32_t) {
  winpatblt(contextOf(dc), x, y, width, height);
  return 1;
}

int PGL_ScrollDC(HDC dc, int dx, int dy, const pgltagRECT* scroll, const pgltagRECT*, void*, pgltagRECT*) {
  if (scroll)
    winscroll(contextOf(dc), dx, dy, scroll->left, scroll->top, span(scroll->left, scroll->right),
              span(scroll->top, scroll->bottom));
  return 1;
}

}  // namespace bv
