#include <cstdio>

#include "lib/tedebug/trace.h"
#include "pgl_fixture.h"

namespace bv::testing {
namespace {

using raster::pixelOf;
constexpr uint32_t kRed = 0xFF0000FF;
constexpr uint32_t kGreen = 0xFF00FF00;

using PglContext = PglTest;

TEST_F(PglContext, OpenGivesAZeroedScreenOfTheAskedSize) {
  EXPECT_EQ(ctx->screen->xres, kWidth);
  EXPECT_EQ(ctx->screen->yres, kHeight);
  EXPECT_EQ(ctx->screen->pitch, kWidth * 4);
  EXPECT_EQ(countAll(0), kWidth * kHeight);
  EXPECT_EQ(ctx->window->dc, ctx);
  EXPECT_EQ(ctx->window->wnd, ctx);
  EXPECT_EQ(wingethwnd(ctx), ctx->window);
  EXPECT_EQ(ctx->fontcalcmode, 1);
  EXPECT_EQ(ctx->fontcalclength, 11);
  EXPECT_FALSE(ctx->screen->state.useBackground);  // the layers above fill text backgrounds
}

TEST_F(PglContext, SameSizeKeepsThePixelsAndTheViewsBitmap) {
  winsetfgcolor(ctx, kRed);
  winfillrect(ctx, 0, 0, 10, 10);
  uint8_t* memory = ctx->screen->addr;
  winsetsize(ctx, kWidth, kHeight);
  EXPECT_EQ(ctx->screen->addr, memory);
  EXPECT_EQ(pixel(5, 5), pixelOf(kRed));
  EXPECT_TRUE(frame.backings.empty());
}

TEST_F(PglContext, NewSizeGivesAClearedScreenToTheView) {
  winsetfgcolor(ctx, kRed);
  winfillrect(ctx, 0, 0, 10, 10);
  winsetsize(ctx, 64, 48);
  ASSERT_EQ(frame.backings.size(), 1u);
  EXPECT_EQ(frame.backings[0].memory, ctx->screen->addr);
  EXPECT_EQ(frame.backings[0].width, 64);
  EXPECT_EQ(frame.backings[0].height, 48);
  EXPECT_EQ(countAll(0), 64 * 48);
  // The kit starts again from its defaults: white foreground, whole screen as clip.
  EXPECT_EQ(ctx->screen->state.fgRgb, 0xFFFFFFFFu);
  EXPECT_EQ(ctx->screen->state.clip, (raster::Rect{0, 0, 64, 48}));
  EXPECT_TRUE(fb_updateregion(ctx->screen)->empty());
  int x, y, w, h;
  wingetclientrect(ctx, &x, &y, &w, &h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
}

TEST_F(PglContext, PaintCopiesTheBoundingBoxOfEverythingDrawnOnce) {
  clearRegion();
  winpaint(ctx, 0);
  EXPECT_TRUE(frame.blits.empty());  // nothing drawn: nothing copied
  winsetfgcolor(ctx, kGreen);
  winfillrect(ctx, 2, 3, 4, 5);
  winfillrect(ctx, 100, 70, 10, 5);
  winpaint(ctx, 0);
  ASSERT_EQ(frame.blits.size(), 1u);
  const auto& b = frame.blits[0];
  EXPECT_EQ(b.dstx, 2);
  EXPECT_EQ(b.dsty, 3);
  EXPECT_EQ(b.srcx, 2);
  EXPECT_EQ(b.srcy, 3);
  EXPECT_EQ(b.srcw, 108);
  EXPECT_EQ(b.srch, 72);
  EXPECT_EQ(b.stride, kWidth * 4);
  EXPECT_EQ(b.data, ctx->screen->addr);
  EXPECT_TRUE(fb_updateregion(ctx->screen)->empty());
  winpaint(ctx, 0);
  EXPECT_EQ(frame.blits.size(), 1u);
}

TEST_F(PglContext, RepaintRequestsAreInPointsAndFollowTheZoomedView) {
  raster::Rect r{20, 10, 40, 30};
  g_retinaScale = 2.0;
  winsetrepaint(ctx, &r);
  ASSERT_EQ(frame.invalidated.size(), 1u);
  EXPECT_EQ(frame.invalidated[0], (PglRectF{10, 5, 10, 10}));

  // Zoomed, the rectangle stays in the view's own points, cut to its bounds, wherever the
  // view sits in its scroll view (pushed up by the on-screen keyboard, or panned).
  frame.zoom = true;
  frame.bounds = {0, 0, 14, 100};
  winsetrepaint(ctx, &r);
  EXPECT_EQ(frame.invalidated[1], (PglRectF{10, 5, 4, 10}));
  frame.bounds = {0, 0, 5, 5};  // the rectangle lies outside the view
  winsetrepaint(ctx, &r);
  EXPECT_EQ(frame.invalidated[2], PglRectF{});

  winsetrepaint(ctx, nullptr);
  EXPECT_EQ(frame.redrawAll, 1);
  ctx->frame = nullptr;  // before launch, requests go nowhere
  winsetrepaint(ctx, &r);
  winsetrepaint(ctx, nullptr);
  EXPECT_EQ(frame.invalidated.size(), 3u);
}

TEST_F(PglContext, RepaintRequestsAreTraced) {
  std::string log = std::string(getenv("BRISVALE_HOME") ? getenv("BRISVALE_HOME") : "/tmp") + "/pgl-trace.log";
  system(("mkdir -p \"$(dirname '" + log + "')\" && rm -f '" + log + "'").c_str());
  TE_Trace_SetOutputFile(log.c_str());
  int32_t route = TE_Trace_SetRoute(kRouteLogFile);
  uint32_t mask = TE_Trace_SetMask(kTraceDrawing);
  bool stamps = TE_Trace_SetShowTraceTime(false);
  raster::Rect r{20, 10, 40, 30};  // left, top, right, bottom
  winsetrepaint(ctx, &r);
  winsetrepaint(ctx, nullptr);
  TE_Trace_SetMask(mask);
  TE_Trace_SetRoute(route);
  TE_Trace_SetShowTraceTime(stamps);
  TE_Trace_SetOutputFile(log.c_str());  // closes the log
  FILE* f = fopen(log.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char text[256] = {};
  size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  EXPECT_EQ(std::string(text, n), "winsetrepaint: 10 20 30 40\nwinsetrepaint: Redraw all\n");
}

TEST_F(PglContext, WritesTheFramebufferAsAPicture) {
  winsetfgcolor(ctx, kRed);
  winfillrect(ctx, 1, 2, 3, 4);
  std::string path = std::string(getenv("BRISVALE_HOME") ? getenv("BRISVALE_HOME") : "/tmp") + "/fb.png";
  system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
  std::string error;
  ASSERT_EQ(winwritepng(ctx, path.c_str(), &error), 1) << error;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(raster::readPng(path, px, w, h));
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
  EXPECT_EQ(px[2 * kWidth + 1], pixelOf(kRed));
  EXPECT_EQ(px[0], 0xFF000000u);
  EXPECT_EQ(winwritepng(nullptr, path.c_str(), &error), 0);
  EXPECT_EQ(winwritepng(ctx, "/nonexistent-dir/fb.png", &error), 0);
  EXPECT_FALSE(error.empty());
}

TEST_F(PglContext, ContextsKeepTheirOwnColoursClipSizeAndDirtyRegion) {
  pgl_s* other = wininit(nullptr);
  winopen(other, nullptr, 30, 20);
  winsetfgcolor(ctx, kRed);
  winsetcliprect(ctx, 0, 0, 10, 10);
  clearRegion();
  winfillrect(ctx, 0, 0, 5, 5);
  raster::Region* mine = fb_updateregion(ctx->screen);

  winsetfgcolor(other, kGreen);
  EXPECT_NE(fb_updateregion(other->screen), mine);
  winfillrect(other, 0, 0, 30, 20);
  EXPECT_EQ(other->screen->pixel(29, 19), pixelOf(kGreen));  // its clip is its whole screen
  EXPECT_EQ(mine->count(), 1);
  int x, y, w, h;
  wingetclientrect(ctx, &x, &y, &w, &h);  // each its own size
  EXPECT_EQ(w, kWidth);
  wingetclientrect(other, &x, &y, &w, &h);
  EXPECT_EQ(w, 30);
  winsetsize(other, kWidth, kHeight);  // the other's size is not this one's: a new screen
  EXPECT_EQ(other->screen->xres, kWidth);

  winfillrect(ctx, 0, 0, 50, 50);  // red, clipped to 10 x 10
  EXPECT_EQ(pixel(9, 9), pixelOf(kRed));
  EXPECT_EQ(pixel(10, 10), 0u);
  EXPECT_EQ(mine->bounds(), (raster::Rect{0, 0, 10, 10}));
  winfree(other);
  EXPECT_EQ(pgl_contextswap(ctx), ctx);
}

TEST_F(PglContext, SwapRefusesMissingContextsAndScreens) {
  EXPECT_EQ(pgl_contextswap(nullptr), nullptr);
  pgl_s* bare = wininit(nullptr);
  EXPECT_EQ(pgl_contextswap(bare), nullptr);
  winsetfgcolor(bare, kRed);  // draws nothing, crashes nothing
  winfillrect(bare, 0, 0, 5, 5);
  winfree(bare);
}

TEST_F(PglContext, ResizeTakesEffectOnceAndOnlyWithAController) {
  std::vector<std::tuple<int, int, int>> calls;
  pgl_sethooks(ctx, {[&](app_s*, int w, int h, int force) { calls.emplace_back(w, h, force); }, {}, {}, {}});
  g_retinaScale = 2.0;
  ctx->frame = nullptr;
  winresize(ctx, 50, 40);
  EXPECT_TRUE(calls.empty());
  ctx->frame = &frame;
  winresize(ctx, 50, 40);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::make_tuple(100, 80, 1));
  EXPECT_EQ(ctx->screen->xres, 100);
  winresize(ctx, 60, 60);
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(PglContext, ClientRectTakesTheViewOriginAndTheScreenSize) {
  frame.bounds = {3.7, 9.2, 0, 0};
  int x, y, w, h;
  wingetclientrect(ctx, &x, &y, &w, &h);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 9);
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
}

TEST_F(PglContext, PlatformServices) {
  int ticks = 0, beeps = 0;
  app_s* owner = reinterpret_cast<app_s*>(0x1234);
  ctx->owner = owner;
  app_s* seen = nullptr;
  pgl_sethooks(ctx, {{}, [&](app_s* a) { seen = a; return ++ticks; }, [](int argc, char**) { return argc + 1; },
                [&] { ++beeps; }});
  EXPECT_EQ(winontimer(ctx), 1);
  EXPECT_EQ(seen, owner);
  EXPECT_EQ(winontimer(nullptr), 0);
  EXPECT_EQ(winmainloop(ctx, 2, nullptr), 3);
  EXPECT_EQ(winsetargs(7), 7);
  EXPECT_EQ(PGL_MessageBeep(0), 1);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(winsetcurcolor(ctx, 0xFF102030), 0);
  EXPECT_EQ(ctx->caretcolor, 0x102030u);
  uint32_t t1 = wingettickcount(), t2 = wingettickcount();
  EXPECT_LE(t1, t2);
  EXPECT_LT(t2, 600000u);  // counted from the first call in this process
  EXPECT_GE(PGL_GetTickCount(), t2);
}

}  // namespace
}  // namespace bv::testing
