// Window calls, the caret and its blink tick, and the Win32 calls that have no meaning
// here and answer with fixed values.
#include "lib/pgl/pgl_api.h"

namespace bv {
namespace {

pgl_s* windowContext(HWND window) { return window ? window->wnd : nullptr; }

raster::Rect caretRect(const pgl_s* c) {
  return raster::rectOf(c->caretx, c->carety, c->caretwidth, c->caretheight);
}

void repaintCaret(pgl_s* c) {
  raster::Rect r = caretRect(c);
  winsetrepaint(c, &r);
}

// The graphics context of the focus window's caret, or none.
pgl_s* caretContext() {
  pgl_s* c = pgl_focuscontext();
  return c && c->caretwindow ? c->caretwindow->wnd : nullptr;
}

}  // namespace

pgltagHWND* g_current_te = nullptr;

pgl_s* pgl_windowcontext(HWND window) { return window && window->wnd ? window->wnd : gPGL; }

pgl_s* pgl_focuscontext() { return pgl_windowcontext(g_current_te); }

void pgl_windowfree(pgl_s* context) {
  if (!context || !context->window) return;
  if (g_current_te == context->window) g_current_te = nullptr;
  if (context->caretwindow == context->window) context->caretwindow = nullptr;
  delete context->window;
  context->window = nullptr;
}

HWND wingethwnd(pgl_s* context) { return context ? context->window : nullptr; }
HWND PGL_GetFocus() { return g_current_te; }
HDC PGL_GetDC(HWND window) { return window; }
int PGL_ReleaseDC(HWND, HDC) { return 1; }

int PGL_GetClientRect(HWND window, pgltagRECT* rect) {
  if (!window) return 0;
  int x, y, w, h;
  wingetclientrect(window->wnd, &x, &y, &w, &h);
  if (rect) *rect = {0, 0, h, w};
  return 1;
}

int PGL_GetWindowRect(HWND window, pgltagRECT* rect) {
  int x = 0, y = 0, w = 0, h = 0;
  wingetclientrect(windowContext(window), &x, &y, &w, &h);
  if (rect) *rect = {y, x, y + h, x + w};
  return 1;
}

int PGL_EqualRect(const pgltagRECT* a, const pgltagRECT* b) {
  if (!a || !b) return 0;
  return a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}

int PGL_UpdateWindow(HWND window) {
  winsetrepaint(windowContext(window), nullptr);
  return 1;
}

int PGL_InvalidateRect(HWND window, const pgltagRECT* rect, int) {
  if (!window) return 0;
  if (rect) {
    raster::Rect r{rect->left, rect->top, rect->right, rect->bottom};
    winsetrepaint(window->wnd, &r);
  } else {
    winsetrepaint(window->wnd, nullptr);
  }
  return 1;
}

HDC PGL_BeginPaint(HWND window, pgltagPAINTSTRUCT* paint) {
  pgl_s* c = windowContext(window);
  if (pgl_contextswap(c) && paint) {
    raster::Rect box = fb_updateregion(c->screen)->bounds();
    paint->rcPaint = {box.top, box.left, box.bottom, box.right};
  }
  return window;
}

int PGL_EndPaint(HWND, const pgltagPAINTSTRUCT*) { return 0; }

int PGL_GetUpdateRect(HWND window, pgltagRECT* rect, int) {
  pgl_contextswap(windowContext(window));
  if (rect) *rect = {0, 0, 0, 0};
  return 0;
}

// Caret.

int PGL_CreateCaret(HWND window, void*, int width, int height) {
  if (!window) return 0;
  winsetcaretsize(window->wnd, width, height);
  if (window->wnd) window->wnd->caretwindow = window;
  return 1;
}

int PGL_SetCaretPosEx(HWND window, int x, int y) {
  if (window) winsetcaretpos(window->wnd, x, y);
  return 1;
}

int PGL_ShowCaret(HWND window) { return winshowcaret(windowContext(window)) & 0xFF; }
int PGL_HideCaret(HWND window) { return winhidecaret(windowContext(window)) & 0xFF; }

int PGL_SetCaretBlinkTime(unsigned milliseconds) {
  if (pgl_s* c = caretContext()) winsetcaretblink(c, static_cast<int>(milliseconds));
  return 1;
}

unsigned PGL_GetCaretBlinkTime() {
  pgl_s* c = caretContext();
  return c ? static_cast<unsigned>(c->caretblink) : 0xFFFF;
}

void winsetcaretsize(pgl_s* context, int width, int height) {
  if (!context) return;
  context->caretwidth = width;
  context->caretheight = height;
}

void winsetcaretpos(pgl_s* context, int x, int y) {
  if (!context) return;
  repaintCaret(context);
  context->caretx = x;
  context->carety = y;
  repaintCaret(context);
}

int winhidecaret(pgl_s* context) {
  if (!context) return 0;
  context->caretvisible = 0;
  int before = context->caretcount--;
  if (before != 1) return 0;
  repaintCaret(context);
  return 1;
}

int winshowcaret(pgl_s* context) {
  if (!context) return 0;
  int before = context->caretcount++;
  if (before < 0) return 0;
  context->caretvisible = 1;
  context->caretcount = 1;  // showing never counts past one
  repaintCaret(context);
  return 1;
}

int winsetcaretblink(pgl_s* context, int milliseconds) {
  if (context) context->caretblink = milliseconds;
  return 1;
}

int wingetcaretblinktime(pgl_s* context) { return context ? context->caretblink : 0; }
int wingetcaretcount(pgl_s* context) { return context ? context->caretcount : 0; }

void handle_blink(pgl_s* context) {
  if (!context || !context->caretwindow || context->caretwindow != context->window) return;
  winhidecaret(context);
  winontimer(context);
  winshowcaret(context);
  handle_caret(context);
}

void handle_caret(pgl_s* context) {
  if (!context || !context->caretwindow || !context->caretwindow->wnd ||
      context->caretwindow->wnd->caretblink == 0xFFFF)
    return;
  if (context->caretcount < 1)
    winshowcaret(context);
  else
    winhidecaret(context);
}

// Other calls.

uint32_t PGL_GetTickCount() { return wingettickcount(); }

int PGL_MessageBeep(unsigned) { return PGL_MessageBeepIn(g_current_te); }

int PGL_MessageBeepIn(HWND window) {
  winmessagebeep(pgl_windowcontext(window));
  return 1;
}

int PGL_GetSystemMetrics(int index) {
  switch (index) {
    case 0: return 2048;  // screen width
    case 1: return 1920;  // screen height
    default: return 0;
  }
}

// The engines' blinking is driven by the blink tick; no timer is started.
PglTimedProc WinStartTimedCallbackProc(PglTimedProc procedure, int, void*) { return procedure; }
PglTimedProc WinStopTimedCallbackProc(PglTimedProc procedure) { return procedure; }

// Fixed answers.
long PGL_GetWindowLong(HWND, int) { return 0; }
int PGL_ShowScrollBar(HWND, int, int) { return 0; }
int PGL_ScrollWindow(HWND, int, int, const pgltagRECT*, const pgltagRECT*) { return 0; }
int PGL_MoveWindow(HWND, int, int, int, int, int) { return 0; }
HWND PGL_GetParent(HWND) { return nullptr; }
int PGL_ScreenToClient(HWND, pgltagPOINT*) { return 0; }
int PGL_IsZoomed(HWND) { return 0; }
int PGL_SetTextCharacterExtra(HDC, int) { return 0; }
int PGL_MessageBox(HWND, const char*, const char*, unsigned) { return 0; }
int PGL_InvertRect(HDC, const pgltagRECT*) { return 0; }
int PGL_IntersectRect(pgltagRECT*, const pgltagRECT*, const pgltagRECT*) { return 0; }
int PGL_SubtractRect(pgltagRECT*, const pgltagRECT*, const pgltagRECT*) { return 0; }
long PGL_SendMessage(HWND, unsigned, uintptr_t, intptr_t) { return 0; }
int PGL_SetScrollRange(HWND, int, int, int, int) { return 0; }
int PGL_SetScrollPos(HWND, int, int, int) { return 0; }
int PGL_ValidateRect(HWND, const pgltagRECT*) { return 0; }
int PGL_IsIconic(HWND) { return 0; }
HGDIOBJ PGL_GetStockObject(int) { return nullptr; }
int PGL_GetScrollPos(HWND, int) { return 0; }
void* PGL_CreateRectRgnIndirect(const pgltagRECT*) { return nullptr; }
void* PGL_CreateRectRgn(int, int, int, int) { return nullptr; }
int PGL_CombineRgn(void*, void*, void*, int) { return 0; }
int PGL_InvalidateRgn(HWND, void*, int) { return 0; }
int PGL_SetMapMode(HDC, int) { return 0; }
int PGL_SetViewportOrgEx(HDC, int, int, pgltagPOINT*) { return 0; }
void* PGL_SetClipboardData(unsigned, void*) { return nullptr; }
int PGL_WritePrinter(void*, const void*, unsigned, unsigned*) { return 0; }
int PGL_SetBkMode(HDC, int) { return 0; }
uint32_t PGL_GetSysColor(int) { return 0; }
int PGL_SelectClipRgn(HDC, void*) { return 0; }
int PGL_IntersectClipRect(HDC, int, int, int, int) { return 0; }
int PGL_GetClipBox(HDC, pgltagRECT*) { return 0; }
int PGL_GetObject(HGDIOBJ, int, void*) { return 0; }
int PGL_OpenClipboard(HWND) { return 1; }
int PGL_CloseClipboard() { return 1; }
int PGL_EmptyClipboard() { return 1; }
int PGL_ReleaseCapture() { return 1; }
int PGL_EndPagePrinter(void*) { return 1; }
int PGL_EndPage(HDC) { return 1; }
int PGL_ClosePrinter(void*) { return 1; }
int PGL_EndDocPrinter(void*) { return 1; }
int EPrint(void*) { return 1; }
int ECapture(void*) { return 1; }
int EPrintStop(void*) { return 1; }
void* PGL_SetClassBrush(void* first, void*) { return first; }
HWND PGL_SetCapture(HWND window) { return window; }
HDC PGL_DrawBitmapTile(HDC dc, int, int, int, int, void*) { return dc; }

}  // namespace bv
