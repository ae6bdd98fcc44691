// The graphics context: creation, the memory screen's life, repaint requests and the
// platform services reached through the `win` prefix.
#include <chrono>
#include <cstdlib>
#include <new>

#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"
#include "lib/tedebug/trace.h"
#include "platform/raster/png_writer.h"

namespace bv {

pgl_s* gPGL = nullptr;
// The screen's scale is one per process: every session is shown on the same device.
double g_retinaScale = 1.0;

void pgl_sethooks(pgl_s* context, PglHooks hooks) {
  if (context) context->hooks = std::move(hooks);
}

pgl_s* wininit(app_s* app) {
  auto* c = new pgl_s;
  c->widget = app;
  font_setFontSizeCalc(c, 1);
  c->owner = app;
  return c;
}

void winfree(pgl_s* context) {
  if (!context) return;
  if (context->screen) {
    pgl_contextswap(context);
    raster::closeScreen(context->screen);
  }
  if (gPGL == context) gPGL = nullptr;
  // The current font belongs to whoever made it (a font object, as a rule).
  context->font = nullptr;
  pgl_windowfree(context);
  delete context;
}

void winopen(pgl_s* context, void*, int width, int height) {
  winsetframe(context, nullptr, 0);
  winsetsize(context, width, height);
}

app_s* winsetframe(pgl_s* context, PglFrame* frame, int keep) {
  if (!context) return nullptr;
  if (!keep) {
    pgltagHWND* w = new pgltagHWND{};
    w->dc = context;
    w->wnd = context;
    pgl_windowfree(context);  // a second frame replaces the record (never happens at run time)
    context->window = w;
  }
  context->widget = context->owner;  // the session record
  context->frame = frame;
  return context->widget;
}

void winsetsizelater(pgl_s* context, int width, int height) {
  if (!context || context->screen) return;
  winsetframe(context, nullptr, 0);
  context->width = width;
  context->height = height;
}

void winsetsize(pgl_s* context, int width, int height) {
  if (!context) return;
  context->width = context->height = 0;  // the screen's size from now on
  if (context->screen && context->screen->xres == width && context->screen->yres == height) return;
  if (context->screen) {
    raster::closeScreen(context->screen);
    context->screen = nullptr;
  }
  raster::Screen templ = scrdev;
  templ.xres = width;
  templ.yres = height;
  templ.pixtype = raster::kPixelType8888;
  context->screen = raster::openScreen(fb_driver(), templ);
  if (!context->screen) {
    TE_Trace(kTraceErrors, "%s: cannot open a screen of %d x %d\n", "winsetsize", width, height);
    return;
  }
  if (context->frame) context->frame->allocateBackingWithMemory(context->screen->addr, width, height);
  // The layers above fill text backgrounds themselves.
  raster::setUseBackground(context->screen, false);
}

void winresize(pgl_s* context, int width, int height) {
  if (!context || !context->frame || context->resized) return;
  int w = static_cast<int>(width * g_retinaScale), h = static_cast<int>(height * g_retinaScale);
  winsetsize(context, w, h);
  if (context->hooks.onresize) context->hooks.onresize(context->owner, w, h, 1);
  context->resized = 1;
}

pgl_s* pgl_contextswap(pgl_s* context) { return context && context->screen ? context : nullptr; }

void winsetrepaint(pgl_s* context, const raster::Rect* rect) {
  if (!context) return;
  if (!rect) {
    TE_Trace(kTraceDrawing, "%s: Redraw all\n", "winsetrepaint");
    if (context->frame) context->frame->setNeedsDisplay();
    return;
  }
  TE_Trace(kTraceDrawing, "%s: %d %d %d %d\n", "winsetrepaint", rect->top, rect->left, rect->bottom,
           rect->right);
  if (!context->frame) return;  // before launch links the controller, requests are lost
  double scale = g_retinaScale > 0 ? g_retinaScale : 1.0;
  PglRectF r;
  if (scale == 1.0) {  // the common case, without four divisions per drawing call
    r = {static_cast<double>(rect->left), static_cast<double>(rect->top),
         static_cast<double>(rect->right) - rect->left, static_cast<double>(rect->bottom) - rect->top};
  } else {
    r.x = rect->left / scale;
    r.y = rect->top / scale;
    r.width = rect->right / scale - r.x;
    r.height = rect->bottom / scale - r.y;
  }
  // Zoomed, the view may be larger or smaller than the framebuffer: what lies outside it
  // is not asked for. Its own bounds, not its frame: the view moves within its scroll
  // view as the person pans (or the on-screen keyboard pushes it up), and the rectangle
  // shifted by that place asked for the wrong rows and dropped the lowest ones.
  if (context->frame->zoomMode()) {
    PglRectF f = context->frame->viewBounds();
    double left = std::max(r.x, f.x), top = std::max(r.y, f.y);
    double right = std::min(r.x + r.width, f.x + f.width);
    double bottom = std::min(r.y + r.height, f.y + f.height);
    if (right <= left || bottom <= top)
      r = PglRectF{};  // outside the view: an empty invalidation
    else
      r = {left - f.x, top - f.y, right - left, bottom - top};
  }
  context->frame->setNeedsDisplayInRect(r);
}

void winpaint(pgl_s* context, int) {
  if (!pgl_contextswap(context)) return;
  raster::Region* dirty = fb_updateregion(context->screen);
  if (dirty->empty()) {
    dirty->clear();
    return;
  }
  raster::Rect box = dirty->bounds();
  if (context->frame)
    context->frame->blit(box.left, box.top, context->screen->addr, box.left, box.top, box.width(),
                         box.height(), context->screen->pitch);
  dirty->clear();
}

void wingetclientrect(pgl_s* context, int* x, int* y, int* width, int* height) {
  PglRectF bounds;
  if (context && context->frame) bounds = context->frame->viewBounds();
  if (x) *x = static_cast<int>(bounds.x);
  if (y) *y = static_cast<int>(bounds.y);
  const raster::Screen& s = context && context->screen ? *context->screen : scrdev;
  bool later = context && !context->screen && context->width > 0;
  if (width) *width = later ? context->width : s.xres;
  if (height) *height = later ? context->height : s.yres;
}

int winwritepng(pgl_s* context, const char* path, std::string* error) {
  if (!context || !context->screen || !path) {
    if (error) *error = "no screen to write";
    return 0;
  }
  return raster::writePng(path, *context->screen, error) ? 1 : 0;
}

int winmainloop(pgl_s* context, int argc, char** argv) {
  return context && context->hooks.mainloop ? context->hooks.mainloop(argc, argv) : 0;
}

int winsetargs(int argc) { return argc; }

int winontimer(pgl_s* context) {
  if (!context || !context->hooks.ontimer) return 0;
  return context->hooks.ontimer(context->owner);
}

uint32_t wingettickcount() {
  using clock = std::chrono::steady_clock;
  static const clock::time_point start = clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

int winsetcurcolor(pgl_s* context, uint32_t colour) {
  if (!context) return 0;
  context->caretcolor = colour & 0x00FFFFFF;  // the top byte is ignored: the caret is opaque
  context->caretcolorset = 1;
  return 0;
}

void winmessagebeep(pgl_s* context) {
  if (context && context->hooks.beep) context->hooks.beep();
}

}  // namespace bv
