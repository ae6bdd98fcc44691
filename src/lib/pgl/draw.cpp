// The `win` drawing tier: each call makes the context current, draws with the raster
// kit and asks for a repaint of what it touched.
#include <algorithm>
#include <ctime>

#include "lib/pgl/pgl.h"
#include "lib/tedebug/trace.h"

namespace bv {
namespace {

// Out-of-range fills are reported at most once a minute for the whole process.
void fillWarning(pgl_s* c, int x, int y, int w, int h) {
  static time_t lastReport = 0;
  time_t now = time(nullptr);
  if (now - lastReport <= 60 && lastReport != 0) return;
  lastReport = now;
  TE_Trace(kTraceErrors, "%s: WARNING, winfillrect called with out of bounds parameters\n", "winfillrect_warning");
  TE_Trace(kTraceErrors, "%s: psd->xres = %d psd->yres = %d x = %d y = %d w = %d h = %d (%lld/%lld)\n",
           "winfillrect_warning", c->screen->xres, c->screen->yres, x, y, w, h,
           static_cast<long long>(x) + w, static_cast<long long>(y) + h);
}

}  // namespace

uint32_t winsetfgcolor(pgl_s* context, uint32_t colour) {
  if (!pgl_contextswap(context)) return 0;
  raster::setForegroundColor(context->screen, colour);
  uint32_t previous = context->fgcolor;
  context->fgcolor = colour;
  return previous;
}

uint32_t winsetbgcolor(pgl_s* context, uint32_t colour) {
  if (!pgl_contextswap(context)) return 0;
  uint32_t previous = context->bgcolor;
  if (colour != context->bgcolor) {
    raster::setBackgroundColor(context->screen, colour);
    context->bgcolor = colour;
  }
  return previous;
}

void windrawline(pgl_s* context, int x1, int y1, int x2, int y2) {
  if (!pgl_contextswap(context)) return;
  raster::drawLine(context->screen, x1, y1, x2, y2);
  // The end point is drawn, so the request covers it: a horizontal or vertical line is
  // not an empty rectangle the view could ignore.
  raster::Rect r = raster::rectOf(std::min(x1, x2), std::min(y1, y2),
                                  static_cast<long long>(std::max(x1, x2)) - std::min(x1, x2) + 1,
                                  static_cast<long long>(std::max(y1, y2)) - std::min(y1, y2) + 1);
  winsetrepaint(context, &r);
}

void winfillrect(pgl_s* context, int x, int y, int width, int height) {
  if (!pgl_contextswap(context)) return;
  if (x < 0 || y < 0) return;
  raster::Rect asked = raster::rectOf(x, y, width, height);
  const raster::Screen* s = context->screen;
  if (static_cast<long long>(x) + width > s->xres) {
    fillWarning(context, x, y, width, height);
    width = s->xres - x;
  }
  if (static_cast<long long>(y) + height > s->yres) {
    fillWarning(context, x, y, width, height);
    height = s->yres - y;
  }
  raster::fillRect(context->screen, x, y, width, height);
  winsetrepaint(context, &asked);
}

void winfilltext(pgl_s* context, int x, int y, int width, int height, int tx, int ty, const void* text, int count,
                 uint32_t flags) {
  if (!pgl_contextswap(context)) return;
  // The one pass takes 16-bit text inside the screen; a traced drawing goes the long way
  // so that its trace is written.
  if (x < 0 || y < 0 || !context->font || !text || count <= 0 || (flags & 0xF) != kPglText16 ||
      (TE_Trace_Mask() & kTraceDrawing)) {
    uint32_t textColour = winsetfgcolor(context, context->bgcolor);
    winfillrect(context, x, y, width, height);
    winsetfgcolor(context, textColour);
    windrawtext(context, tx, ty, text, count, flags);
    return;
  }
  raster::Rect asked = raster::rectOf(x, y, width, height);
  const raster::Screen* s = context->screen;
  if (static_cast<long long>(x) + width > s->xres || static_cast<long long>(y) + height > s->yres)
    fillWarning(context, x, y, width, height);
  raster::drawTextOver(context->screen, context->font, asked, context->bgcolor, tx, ty, text, count,
                       kPglText16 | (flags & ~0xFu));
  winsetrepaint(context, &asked);
}

void winpatblt(pgl_s* context, int x, int y, int width, int height) {
  if (!pgl_contextswap(context)) return;
  if (width == 0 || height == 0) return;
  long long left = x, top = y, w = width, h = height;
  if (w < 0) {
    left += w;
    w = -w;
  }
  if (h < 0) {
    top += h;
    h = -h;
  }
  raster::Rect r = raster::intersect(raster::rectOf(left, top, w, h), context->screen->bounds());
  if (!r.empty())
    raster::blit(context->screen, r.left, r.top, r.width(), r.height(), context->screen, r.left, r.top,
                 raster::Rop::InvertDest);
  winsetrepaint(context, nullptr);
}

void winscroll(pgl_s* context, int dx, int dy, int left, int top, int width, int height) {
  (void)dx;  // every caller scrolls vertically
  if (!pgl_contextswap(context)) return;
  raster::Screen* s = context->screen;
  // Only the part of the rectangle on the screen has pixels to move; a shift beyond the
  // rectangle moves nothing.
  raster::Rect r = raster::intersect(raster::rectOf(left, top, width, height), s->bounds());
  if (!r.empty() && dy < 0 && dy > -r.height())
    raster::blit(s, r.left, r.top, r.width(), r.height() + dy, s, r.left, r.top - dy, raster::Rop::Copy);
  else if (!r.empty() && dy > 0 && dy < r.height())
    raster::blit(s, r.left, r.top + dy, r.width(), r.height() - dy, s, r.left, r.top, raster::Rop::Copy);
  // The uncovered band keeps its old pixels; the caller repaints it.
  winsetrepaint(context, nullptr);
}

raster::Font* wincreatefont(pgl_s* context, const char* face, int height, int width, int attributes) {
  return font_createfont(context, face, height, width, attributes);
}

raster::Font* winsetfont(pgl_s* context, raster::Font* font) {
  if (!context) return nullptr;
  raster::Font* previous = context->font;
  context->font = font;
  return previous;
}

int winsetcliprect(pgl_s* context, int top, int left, int bottom, int right) {
  if (!pgl_contextswap(context)) return 0;
  return raster::pushClipRect(context->screen, {left, top, right, bottom}) ? 1 : 0;
}

int winclearcliprect(pgl_s* context) {
  if (!pgl_contextswap(context)) return 0;
  return raster::popClipRect(context->screen) ? 1 : 0;
}

void windrawtext(pgl_s* context, int x, int y, const void* text, int count, uint32_t flags) {
  font_drawtext(context, x, y, text, count, flags);
}

void wingettextsize(pgl_s* context, const void* text, int count, uint32_t flags, int* width,
                    int* height, int* baseline) {
  font_gettextsize(context, text, count, flags, width, height, baseline);
}

pgl_s* winbeginpaint(pgl_s* context) {
  if (context && context->frame) context->frame->beginDrawingPass();
  return context;
}

pgl_s* winendpaint(pgl_s* context, bool now) {
  if (context && context->frame) context->frame->endDrawingPass(now);
  return context;
}

}  // namespace bv
