#include "pgl_fixture.h"

namespace bv::testing {
namespace {

class PglWindow : public PglTest {};

TEST_F(PglWindow, FocusDcAndRectangles) {
  EXPECT_EQ(PGL_GetFocus(), ctx->window);
  EXPECT_EQ(PGL_GetDC(ctx->window), ctx->window);
  EXPECT_EQ(PGL_ReleaseDC(ctx->window, dc), 1);
  pgltagRECT r{1, 2, 3, 4};
  EXPECT_EQ(PGL_GetClientRect(nullptr, &r), 0);
  EXPECT_EQ(PGL_GetClientRect(ctx->window, &r), 1);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.bottom, kHeight);
  EXPECT_EQ(r.right, kWidth);
  frame.bounds = {5, 6, 0, 0};
  EXPECT_EQ(PGL_GetWindowRect(ctx->window, &r), 1);
  EXPECT_EQ(r.top, 6);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.bottom, 6 + kHeight);
  EXPECT_EQ(r.right, 5 + kWidth);
  pgltagRECT a{1, 2, 3, 4}, b{1, 2, 3, 4}, c{1, 2, 3, 5};
  EXPECT_EQ(PGL_EqualRect(&a, &b), 1);
  EXPECT_EQ(PGL_EqualRect(&a, &c), 0);
}

TEST_F(PglWindow, InvalidationTurnsTheRectangleAround) {
  frame.forget();
  pgltagRECT r{10, 20, 30, 40};  // top, left, bottom, right
  EXPECT_EQ(PGL_InvalidateRect(ctx->window, &r, 1), 1);
  ASSERT_EQ(frame.invalidated.size(), 1u);
  EXPECT_EQ(frame.invalidated[0], (PglRectF{20, 10, 20, 20}));  // x 20-39, y 10-29
  EXPECT_EQ(PGL_InvalidateRect(ctx->window, nullptr, 0), 1);
  EXPECT_EQ(frame.redrawAll, 1);
  EXPECT_EQ(PGL_InvalidateRect(nullptr, &r, 0), 0);
  EXPECT_EQ(PGL_UpdateWindow(ctx->window), 1);
  EXPECT_EQ(frame.redrawAll, 2);
}

TEST_F(PglWindow, PaintBracketsReportTheDirtyBox) {
  clearRegion();
  pgltagPAINTSTRUCT ps;
  ps.rcPaint = {9, 9, 9, 9};
  EXPECT_EQ(PGL_BeginPaint(ctx->window, &ps), ctx->window);
  EXPECT_EQ(ps.rcPaint.top + ps.rcPaint.left + ps.rcPaint.bottom + ps.rcPaint.right, 0);
  winsetfgcolor(ctx, 0xFFFFFFFF);
  winfillrect(ctx, 3, 4, 5, 6);
  PGL_BeginPaint(ctx->window, &ps);
  EXPECT_EQ(ps.rcPaint.top, 4);
  EXPECT_EQ(ps.rcPaint.left, 3);
  EXPECT_EQ(ps.rcPaint.bottom, 10);
  EXPECT_EQ(ps.rcPaint.right, 8);
  EXPECT_FALSE(fb_updateregion(ctx->screen)->empty());  // not emptied
  EXPECT_EQ(PGL_EndPaint(ctx->window, &ps), 0);
  pgltagRECT u{1, 1, 1, 1};
  EXPECT_EQ(PGL_GetUpdateRect(ctx->window, &u, 0), 0);
  EXPECT_EQ(u.top + u.left + u.bottom + u.right, 0);
}

TEST_F(PglWindow, ShowingClampsTheCountToOne) {
  EXPECT_EQ(winshowcaret(ctx), 1);
  EXPECT_EQ(winshowcaret(ctx), 1);
  EXPECT_EQ(wingetcaretcount(ctx), 1);
  EXPECT_EQ(winhidecaret(ctx), 1);
  EXPECT_EQ(wingetcaretcount(ctx), 0);
  EXPECT_EQ(ctx->caretvisible, 0);
}

TEST_F(PglWindow, HidingTwiceNeedsTwoShows) {
  winshowcaret(ctx);
  EXPECT_EQ(winhidecaret(ctx), 1);
  EXPECT_EQ(winhidecaret(ctx), 0);
  EXPECT_EQ(wingetcaretcount(ctx), -1);
  EXPECT_EQ(winshowcaret(ctx), 0);
  EXPECT_EQ(ctx->caretvisible, 0);
  EXPECT_EQ(wingetcaretcount(ctx), 0);
  EXPECT_EQ(winshowcaret(ctx), 1);
  EXPECT_EQ(ctx->caretvisible, 1);
}

TEST_F(PglWindow, CaretCallsRepaintOnlyTheCaret) {
  EXPECT_EQ(PGL_CreateCaret(nullptr, nullptr, 8, 2), 0);
  EXPECT_EQ(PGL_CreateCaret(ctx->window, nullptr, 8, 2), 1);
  EXPECT_EQ(ctx->caretwindow, ctx->window);
  frame.forget();
  EXPECT_EQ(PGL_SetCaretPosEx(ctx->window, 16, 30), 1);
  ASSERT_EQ(frame.invalidated.size(), 2u);
  EXPECT_EQ(frame.invalidated[0], (PglRectF{0, 0, 8, 2}));    // where it was
  EXPECT_EQ(frame.invalidated[1], (PglRectF{16, 30, 8, 2}));  // where it is
  EXPECT_EQ(PGL_ShowCaret(ctx->window), 1);
  EXPECT_EQ(frame.invalidated.back(), (PglRectF{16, 30, 8, 2}));
  EXPECT_EQ(PGL_HideCaret(ctx->window), 1);
  EXPECT_EQ(frame.invalidated.size(), 4u);
  EXPECT_EQ(frame.redrawAll, 0);
  EXPECT_EQ(PGL_SetCaretPosEx(nullptr, 1, 1), 1);
  EXPECT_EQ(PGL_ShowCaret(nullptr), 0);
}

TEST_F(PglWindow, BlinkTimeBelongsToTheCaretWindow) {
  EXPECT_EQ(PGL_GetCaretBlinkTime(), 0xFFFFu);
  EXPECT_EQ(PGL_SetCaretBlinkTime(500), 1);  // no caret window: nowhere to keep it
  EXPECT_EQ(PGL_GetCaretBlinkTime(), 0xFFFFu);
  PGL_CreateCaret(ctx->window, nullptr, 8, 2);
  PGL_SetCaretBlinkTime(530);
  EXPECT_EQ(PGL_GetCaretBlinkTime(), 530u);
  EXPECT_EQ(wingetcaretblinktime(ctx), 530);
  EXPECT_EQ(wingetcaretblinktime(nullptr), 0);
  EXPECT_EQ(wingetcaretcount(nullptr), 0);
}

TEST_F(PglWindow, BlinkTickTogglesABlinkingCaretAndRunsTheTimerWork) {
  int timers = 0;
  pgl_sethooks(ctx, {{}, [&](app_s*) { return ++timers; }, {}, {}});
  handle_blink(ctx);  // no caret window yet: nothing
  EXPECT_EQ(timers, 0);
  PGL_CreateCaret(ctx->window, nullptr, 8, 2);
  PGL_SetCaretBlinkTime(530);
  winshowcaret(ctx);
  std::vector<int> visible;
  for (int i = 0; i < 4; ++i) {
    handle_blink(ctx);
    visible.push_back(ctx->caretvisible);
  }
  EXPECT_EQ(visible, (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(timers, 4);

  PGL_SetCaretBlinkTime(0xFFFF);  // steady: stays visible, repainted on each tick
  for (int i = 0; i < 3; ++i) {
    handle_blink(ctx);
    EXPECT_EQ(ctx->caretvisible, 1);
  }

  // Hidden by someone else: the tick's own hide and show leave it hidden.
  winhidecaret(ctx);
  winhidecaret(ctx);
  handle_blink(ctx);
  EXPECT_EQ(ctx->caretvisible, 0);
}

TEST_F(PglWindow, BlinkTickIgnoresOtherContexts) {
  int timers = 0;
  pgl_sethooks(ctx, {{}, [&](app_s*) { return ++timers; }, {}, {}});
  pgl_s* other = wininit(nullptr);
  winopen(other, nullptr, 10, 10);
  PGL_CreateCaret(other->window, nullptr, 8, 2);
  EXPECT_EQ(other->caretwindow, other->window);
  EXPECT_EQ(ctx->caretwindow, nullptr);  // another context's caret is not this one's
  handle_blink(ctx);
  EXPECT_EQ(timers, 0);
  winfree(other);
}

// A screen that names its window gets its fonts and its bell from that window's context,
// whichever window has the focus; without a window, from the main context.
TEST_F(PglWindow, ANamedWindowMakesItsFontsAndRingsItsBell) {
  int focusBeeps = 0, otherBeeps = 0;
  pgl_sethooks(ctx, {{}, {}, {}, [&] { ++focusBeeps; }});
  pgl_s* other = wininit(nullptr);
  winopen(other, nullptr, 40, 40);
  pgl_sethooks(other, {{}, {}, {}, [&] { ++otherBeeps; }});
  ASSERT_EQ(PGL_GetFocus(), ctx->window);
  pgltagLOGFONT lf;
  lf.lfHeight = 12;
  lf.lfWidth = 7;
  lf.lfWeight = 400;
  lf.lfCharSet = 2;
  snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "DejaVu Sans Mono");
  HGDIOBJ mine = PGL_CreateFontIndirectIn(other->window, &lf);
  HGDIOBJ focus = PGL_CreateFontIndirect(&lf);
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(mine->context, other);
  EXPECT_EQ(focus->context, ctx);
  EXPECT_EQ(PGL_MessageBeepIn(other->window), 1);
  EXPECT_EQ(otherBeeps, 1);
  EXPECT_EQ(focusBeeps, 0);
  PGL_MessageBeep(0);
  EXPECT_EQ(focusBeeps, 1);
  pgl_s* main = gPGL;
  gPGL = other;
  EXPECT_EQ(pgl_windowcontext(nullptr), other);
  PGL_MessageBeepIn(nullptr);
  EXPECT_EQ(otherBeeps, 2);
  gPGL = main;
  PGL_DeleteObject(mine);
  PGL_DeleteObject(focus);
  winfree(other);
}

TEST_F(PglWindow, SystemMetricsAndTimedCallbacks) {
  EXPECT_EQ(PGL_GetSystemMetrics(0), 2048);
  EXPECT_EQ(PGL_GetSystemMetrics(1), 1920);
  EXPECT_EQ(PGL_GetSystemMetrics(2), 0);
  EXPECT_EQ(PGL_GetSystemMetrics(-1), 0);
  int token;
  EXPECT_EQ(WinStartTimedCallbackProc(&token, 500, nullptr), &token);
  EXPECT_EQ(WinStopTimedCallbackProc(&token), &token);
}

TEST_F(PglWindow, StubsGiveTheirFixedAnswersAndTouchNothing) {
  pgltagRECT r{1, 2, 3, 4}, a{0, 0, 5, 5}, b{1, 1, 2, 2};
  pgltagPOINT p{7, 8};
  EXPECT_EQ(PGL_GetClipBox(dc, &r), 0);
  EXPECT_EQ(r.top + r.left + r.bottom + r.right, 10);
  EXPECT_EQ(PGL_IntersectRect(&r, &a, &b), 0);
  EXPECT_EQ(PGL_SubtractRect(&r, &a, &b), 0);
  EXPECT_EQ(r.top + r.left + r.bottom + r.right, 10);
  EXPECT_EQ(PGL_ScreenToClient(ctx->window, &p), 0);
  EXPECT_EQ(p.x + p.y, 15);
  EXPECT_EQ(PGL_SetViewportOrgEx(dc, 1, 1, &p), 0);
  EXPECT_EQ(p.x + p.y, 15);
  const int zeros[] = {
      static_cast<int>(PGL_GetWindowLong(ctx->window, 0)), PGL_ShowScrollBar(ctx->window, 0, 1),
      PGL_ScrollWindow(ctx->window, 0, 1, &a, &b), PGL_MoveWindow(ctx->window, 0, 0, 1, 1, 1),
      PGL_GetParent(ctx->window) != nullptr, PGL_IsZoomed(ctx->window),
      PGL_SetTextCharacterExtra(dc, 3), PGL_MessageBox(ctx->window, "t", "c", 0),
      PGL_InvertRect(dc, &a), static_cast<int>(PGL_SendMessage(ctx->window, 1, 2, 3)),
      PGL_SetScrollRange(ctx->window, 0, 0, 9, 1), PGL_SetScrollPos(ctx->window, 0, 3, 1),
      PGL_ValidateRect(ctx->window, &a), PGL_IsIconic(ctx->window),
      PGL_GetStockObject(16) != nullptr, PGL_GetScrollPos(ctx->window, 0),
      PGL_CreateRectRgnIndirect(&a) != nullptr, PGL_CreateRectRgn(0, 0, 1, 1) != nullptr,
      PGL_CombineRgn(nullptr, nullptr, nullptr, 1), PGL_InvalidateRgn(ctx->window, nullptr, 1),
      PGL_SetMapMode(dc, 1), PGL_SetClipboardData(1, nullptr) != nullptr,
      PGL_WritePrinter(nullptr, "x", 1, nullptr), PGL_SetBkMode(dc, 1),
      static_cast<int>(PGL_GetSysColor(5)), PGL_SelectClipRgn(dc, nullptr),
      PGL_IntersectClipRect(dc, 0, 0, 5, 5), PGL_GetObject(nullptr, 4, &p)};
  for (size_t i = 0; i < sizeof zeros / sizeof zeros[0]; ++i) EXPECT_EQ(zeros[i], 0) << i;
  const int ones[] = {PGL_OpenClipboard(ctx->window), PGL_CloseClipboard(), PGL_EmptyClipboard(),
                      PGL_ReleaseCapture(), PGL_EndPagePrinter(nullptr), PGL_EndPage(dc),
                      PGL_ClosePrinter(nullptr), PGL_EndDocPrinter(nullptr), EPrint(nullptr),
                      ECapture(nullptr), EPrintStop(nullptr)};
  for (size_t i = 0; i < sizeof ones / sizeof ones[0]; ++i) EXPECT_EQ(ones[i], 1) << i;
  int brush;
  EXPECT_EQ(PGL_SetClassBrush(&brush, nullptr), &brush);
  EXPECT_EQ(PGL_SetCapture(ctx->window), ctx->window);
  EXPECT_EQ(PGL_DrawBitmapTile(dc, 0, 0, 1, 1, nullptr), dc);
  EXPECT_EQ(countAll(0), kWidth * kHeight);  // nothing drawn by any of them
}

}  // namespace
}  // namespace bv::testing
