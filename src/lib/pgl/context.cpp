// The graphics context: creation, the memory screen's life, the kit state switch,
// repaint requests and the platform services reached through the `win` prefix.
#include <chrono>
#include <cstdlib>
#include <new>

#include "lib/pgl/pgl.h"
#include "lib/pgl/pgl_api.h"
#include "lib/tedebug/trace.h"
#include "platform/raster/png_writer.h"

namespace bv {
namespace {

PglHooks g_hooks;
pgl_s* g_currentContext = nullptr;

void saveKitState(pgl_s* c) {
  const raster::DrawState& k = raster::drawState();
  c->savedregion = fb_updateregion;
  c->savedfgpixel = k.fgPixel;
  c->savedfgrgb = k.fgRgb;
  c->savedbgpixel = k.bgPixel;
  c->savedbgrgb = k.bgRgb;
  c->savedclipminx = k.clip.left;
  c->savedclipminy = k.clip.top;
  c->savedclipmaxx = k.clip.right;
  c->savedclipmaxy = k.clip.bottom;
}

}  // namespace

pgl_s* gPGL = nullptr;
double g_retinaScale = 1.0;

void pgl_sethooks(PglHooks hooks) { g_hooks = std::move(hooks); }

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
  if (g_currentContext == context) g_currentContext = nullptr;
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
  context->widget = context->owner;  // app_get_widget: the session record
  context->frame = frame;
  return context->widget;
}

void winsetsize(pgl_s* context, int width, int height) {
  if (!context) return;
  if (context->screen && scrdev.xres == width && scrdev.yres == height) return;
  if (context->screen) {
    pgl_contextswap(context);
    raster::closeScreen(context->screen);
    context->screen = nullptr;
  }
  pgl_contextfree();
  scrdev.xres = width;
  scrdev.yres = height;
  scrdev.pixtype = raster::kPixelType8888;
  context->screen = raster::openScreen(fb_driver(), scrdev);
  if (!context->screen) {
    TE_Trace(kTraceErrors, "%s: cannot open a screen of %d x %d\n", "winsetsize", width, height);
    return;
  }
  pgl_contextsetpgl(context);
  pgl_contextswap(context);
  if (context->frame) context->frame->allocateBackingWithMemory(context->screen->addr, width, height);
  // The layers above fill text backgrounds themselves.
  raster::setUseBackground(false);
}

void winresize(pgl_s* context, int width, int height) {
  if (!context || !context->frame || context->resized) return;
  int w = static_cast<int>(width * g_retinaScale), h = static_cast<int>(height * g_retinaScale);
  winsetsize(context, w, h);
  if (g_hooks.onresize) g_hooks.onresize(context->owner, w, h, 1);
  context->resized = 1;
}

pgl_s* pgl_contextswap(pgl_s* context) {
  if (!context || !context->screen) return nullptr;
  if (g_currentContext == context) return context;
  if (g_currentContext) saveKitState(g_currentContext);
  fb_updateregion = context->savedregion;
  raster::DrawState& k = raster::drawState();
  k.clip = {context->savedclipminx, context->savedclipminy, context->savedclipmaxx,
            context->savedclipmaxy};
  raster::setForegroundColor(context->screen, context->savedfgrgb);
  raster::setBackgroundColor(context->screen, context->savedbgrgb);
  g_currentContext = context;
  return context;
}

void pgl_contextsetpgl(pgl_s* context) {
  if (context) saveKitState(context);
}

void pgl_contextfree() { g_currentContext = nullptr; }

void winsetrepaint(pgl_s* context, const raster::Rect* rect) {
  if (!context) return;
  if (!rect) {
    TE_Trace(kTraceDrawing, "%s: Redraw all\n", "winsetrepaint");
    if (context->frame) context->frame->setNeedsDisplay();
    return;
  }
  TE_Trace(kTraceDrawing, "%s: %d %d %d %d\n", "winsetrepaint", rect->top, rect->left, rect->bottom,
           rect->right);
  double scale = g_retinaScale > 0 ? g_retinaScale : 1.0;
  PglRectF r;
  r.x = rect->left / scale;
  r.y = rect->top / scale;
  r.width = rect->right / scale - r.x;
  r.height = rect->bottom / scale - r.y;
  if (!context->frame) return;  // before launch links the controller, requests are lost
  if (context->frame->zoomMode()) {
    PglRectF f = context->frame->viewFrame();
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
  if (!pgl_contextswap(context) || !fb_updateregion) return;
  if (fb_updateregion->empty()) {
    fb_updateregion->clear();
    return;
  }
  raster::Rect box = fb_updateregion->bounds();
  if (context->frame)
    context->frame->blit(box.left, box.top, context->screen->addr, box.left, box.top, box.width(),
                         box.height(), context->screen->pitch);
  fb_updateregion->clear();
}

void wingetclientrect(pgl_s* context, int* x, int* y, int* width, int* height) {
  PglRectF bounds;
  if (context && context->frame) bounds = context->frame->viewBounds();
  if (x) *x = static_cast<int>(bounds.x);
  if (y) *y = static_cast<int>(bounds.y);
  if (width) *width = scrdev.xres;
  if (height) *height = scrdev.yres;
}

int winwritepng(pgl_s* context, const char* path, std::string* error) {
  if (!context || !context->screen || !path) {
    if (error) *error = "no screen to write";
    return 0;
  }
  return raster::writePng(path, *context->screen, error) ? 1 : 0;
}

int winmainloop(pgl_s*, int argc, char** argv) {
  return g_hooks.mainloop ? g_hooks.mainloop(argc, argv) : 0;
}

int winsetargs(int argc) { return argc; }

int winontimer(pgl_s* context) {
  if (!context || !g_hooks.ontimer) return 0;
  return g_hooks.ontimer(context->owner);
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

void winmessagebeep() {
  if (g_hooks.beep) g_hooks.beep();
}

}  // namespace bv
