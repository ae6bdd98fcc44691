// The device-context API: a small imitation of the Win32 GDI and window calls through
// which the engines draw. One record, pgltagHWND, is both the window handle and the device
// context; fonts, brushes and pens are reference-counted objects. Every call ends in the
// `win` drawing tier on the graphics context the record points to.
//
// Conventions: rectangles are {top, left, bottom, right} with right and bottom exclusive
// (not Win32's order); colours are 0x00BBGGRR and are stored opaque (0xFF000000 added);
// coordinates are device pixels of the framebuffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/pgl/pgl.h"

namespace bv {

struct pgltagRECT {
  int32_t top = 0;
  int32_t left = 0;
  int32_t bottom = 0;
  int32_t right = 0;
};

struct pgltagPOINT {
  int32_t x = 0;
  int32_t y = 0;
};

struct pgltagSIZE {
  int32_t cx = 0;
  int32_t cy = 0;
};

struct pgltagABC {
  int32_t abcA = 0;
  uint32_t abcB = 0;
  int32_t abcC = 0;
};

// Win32 TEXTMETRIC layout.
struct pgltagTEXTMETRIC {
  int32_t tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading, tmAveCharWidth,
      tmMaxCharWidth, tmWeight, tmOverhang, tmDigitizedAspectX, tmDigitizedAspectY;
  uint8_t tmFirstChar, tmLastChar, tmDefaultChar, tmBreakChar, tmItalic, tmUnderlined, tmStruckOut,
      tmPitchAndFamily, tmCharSet;
};

// Win32 LOGFONT layout. The layer reads height, width, weight, character set and face.
struct pgltagLOGFONT {
  int32_t lfHeight = 0;
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  char lfFaceName[32] = {};
};

enum : int { PGL_OBJ_FONT = 1, PGL_OBJ_BRUSH = 2, PGL_OBJ_PEN = 3 };
constexpr int PGL_FW_BOLD = 700;
constexpr int PGL_SYMBOL_CHARSET = 2;
constexpr int PGL_ETO_OPAQUE = 2;
constexpr int PGL_ETO_CLIPPED = 4;
constexpr int PGL_TMPF_TRUETYPE = 4;

// Pen record: only the colour is used when drawing; lines are one pixel wide.
struct pglpen_s {
  uint32_t colour = 0;
  int zero1 = 0;
  int halfwidth = 0;
  int style = 0;
  int zero2 = 0;
};

// A GDI object: font, brush or pen.
struct pglobj_s {
  int kind = 0;             // PGL_OBJ_...
  uint32_t brushcolor = 0;  // brushes: opaque colour
  void* payload = nullptr;  // fonts: raster::Font (none when the face has no file); pens: pglpen_s
  pgl_s* context = nullptr; // fonts: the graphics context the font was made on
  int cellwidth = 0;        // fonts: requested character width
  int cellheight = 0;       // fonts: requested character height
  int ascent = 0;           // fonts: cell top to baseline
  int weight = 0;           // fonts: requested weight
  int references = 0;       // 1 at creation

  raster::Font* kitfont() const { return kind == PGL_OBJ_FONT ? static_cast<raster::Font*>(payload) : nullptr; }
  pglpen_s* pen() const { return kind == PGL_OBJ_PEN ? static_cast<pglpen_s*>(payload) : nullptr; }
};

// The window and device-context record.
struct pgltagHWND {
  pglobj_s* font = nullptr;
  pglobj_s* brush = nullptr;
  pglobj_s* pen = nullptr;
  uint32_t textcolor = 0;  // opaque
  uint32_t bkcolor = 0;    // opaque
  int penx = 0;
  int peny = 0;
  pgl_s* dc = nullptr;     // graphics context of the device-context calls
  pgl_s* wnd = nullptr;    // graphics context of the window calls: the same
};

using HWND = pgltagHWND*;
using HDC = pgltagHWND*;
using HGDIOBJ = pglobj_s*;

// Win32 PAINTSTRUCT layout; only the paint rectangle is written.
struct pgltagPAINTSTRUCT {
  HDC hdc = nullptr;
  int fErase = 0;
  pgltagRECT rcPaint;
  int fRestore = 0;
  int fIncUpdate = 0;
  uint8_t rgbReserved[32] = {};
};

// The window record of the most recently created character-engine session: the focus
// window and the context fonts are created on. The character engine's video sets it when
// it starts. There is one keyboard focus in the process. The IBM screens never rely on
// it: they name their window in every call (the …In forms below).
extern pgltagHWND* g_current_te;
// The focus window's graphics context, else the main one (gPGL): where the calls that
// name no window (the caret blink time, the bell, new fonts) act.
pgl_s* pgl_focuscontext();
// The window's graphics context, else the main one (gPGL).
pgl_s* pgl_windowcontext(HWND window);

// Frees the context's window record (and forgets it as focus or caret window).
void pgl_windowfree(pgl_s* context);

// Objects.
HGDIOBJ PGL_CreateFontIndirect(const pgltagLOGFONT* font);
// The font made on the named window's context rather than the focus window's.
HGDIOBJ PGL_CreateFontIndirectIn(HWND window, const pgltagLOGFONT* font);
HGDIOBJ PGL_CreateSolidBrush(uint32_t colour);
HGDIOBJ PGL_CreatePen(int style, int width, uint32_t colour);
HGDIOBJ PGL_SelectObject(HDC dc, HGDIOBJ object);
int PGL_DeleteObject(HGDIOBJ object);
void* PGL_LocalAlloc(unsigned flags, size_t size);
void* PGL_GlobalAlloc(unsigned flags, size_t size);
void* PGL_LocalLock(void* block);
void* PGL_GlobalLock(void* block);
int PGL_LocalUnlock(void* block);
int PGL_GlobalUnlock(void* block);
void* PGL_LocalFree(void* block);
void* PGL_GlobalFree(void* block);
int PGL_DeleteDC(HDC dc);

// Colours and position.
uint32_t PGL_SetTextColor(HDC dc, uint32_t colour);
uint32_t PGL_SetBkColor(HDC dc, uint32_t colour);
uint32_t PGL_GetTextColor(HDC dc);
int PGL_MoveToEx(HDC dc, int x, int y, pgltagPOINT* previous);

// Text.
int PGL_ExtTextOutA(HDC dc, int x, int y, unsigned options, const pgltagRECT* clip, const char* text,
                    int count, const int* advances = nullptr);
int PGL_ExtTextOutW(HDC dc, int x, int y, unsigned options, const pgltagRECT* clip,
                    const uint16_t* text, int count, const int* advances = nullptr);
int PGL_ExtTextOutX(HDC dc, int x, int y, const pgltagRECT* clip, const void* text, int count,
                    int encoding);
int PGL_TextOut(HDC dc, int x, int y, const char* text, int count);
int PGL_GetTextExtentPoint32(HDC dc, const char* text, int count, pgltagSIZE* size);
int PGL_GetCharABCWidths(HDC dc, unsigned first, unsigned last, pgltagABC* abc);
int PGL_GetTextMetrics(HDC dc, pgltagTEXTMETRIC* metrics);

// Filling, lines and blits.
int PGL_FillRect(HDC dc, const pgltagRECT* rect, HGDIOBJ brush);
uint32_t PGL_FastFillRect(HDC dc, const pgltagRECT* rect, uint32_t colour);
uint32_t PGL_FastFill(HDC dc, int x, int y, int width, int height, uint32_t colour);
int PGL_LineTo(HDC dc, int x, int y);
int PGL_PatBlt(HDC dc, int x, int y, int width, int height, uint32_t rop);
int PGL_ScrollDC(HDC dc, int dx, int dy, const pgltagRECT* scroll, const pgltagRECT* clip = nullptr,
                 void* region = nullptr, pgltagRECT* update = nullptr);

// Window calls.
HWND wingethwnd(pgl_s* context);
HWND PGL_GetFocus();
HDC PGL_GetDC(HWND window);
int PGL_ReleaseDC(HWND window, HDC dc);
int PGL_GetClientRect(HWND window, pgltagRECT* rect);
int PGL_GetWindowRect(HWND window, pgltagRECT* rect);
int PGL_EqualRect(const pgltagRECT* a, const pgltagRECT* b);
int PGL_UpdateWindow(HWND window);
int PGL_InvalidateRect(HWND window, const pgltagRECT* rect, int erase);
HDC PGL_BeginPaint(HWND window, pgltagPAINTSTRUCT* paint);
int PGL_EndPaint(HWND window, const pgltagPAINTSTRUCT* paint);
int PGL_GetUpdateRect(HWND window, pgltagRECT* rect, int erase);

// Caret.
int PGL_CreateCaret(HWND window, void* bitmap, int width, int height);
int PGL_SetCaretPosEx(HWND window, int x, int y);
int PGL_ShowCaret(HWND window);
int PGL_HideCaret(HWND window);
int PGL_SetCaretBlinkTime(unsigned milliseconds);
unsigned PGL_GetCaretBlinkTime();
void winsetcaretsize(pgl_s* context, int width, int height);
void winsetcaretpos(pgl_s* context, int x, int y);
int winhidecaret(pgl_s* context);
int winshowcaret(pgl_s* context);
int winsetcaretblink(pgl_s* context, int milliseconds);
int wingetcaretblinktime(pgl_s* context);
int wingetcaretcount(pgl_s* context);
void handle_blink(pgl_s* context);
void handle_caret(pgl_s* context);

// Other calls.
uint32_t PGL_GetTickCount();
int PGL_MessageBeep(unsigned type);
// The bell of the named window's context rather than the focus window's.
int PGL_MessageBeepIn(HWND window);
int PGL_GetSystemMetrics(int index);
using PglTimedProc = void*;
PglTimedProc WinStartTimedCallbackProc(PglTimedProc procedure, int milliseconds = 0, void* data = nullptr);
PglTimedProc WinStopTimedCallbackProc(PglTimedProc procedure);

// Calls with no meaning here, each with its fixed answer; out-parameters stay untouched.
long PGL_GetWindowLong(HWND window, int index);
int PGL_ShowScrollBar(HWND window, int bar, int show);
int PGL_ScrollWindow(HWND window, int dx, int dy, const pgltagRECT* rect, const pgltagRECT* clip);
int PGL_MoveWindow(HWND window, int x, int y, int width, int height, int repaint);
HWND PGL_GetParent(HWND window);
int PGL_ScreenToClient(HWND window, pgltagPOINT* point);
int PGL_IsZoomed(HWND window);
int PGL_SetTextCharacterExtra(HDC dc, int extra);
int PGL_MessageBox(HWND window, const char* text, const char* caption, unsigned type);
int PGL_InvertRect(HDC dc, const pgltagRECT* rect);
int PGL_IntersectRect(pgltagRECT* out, const pgltagRECT* a, const pgltagRECT* b);
int PGL_SubtractRect(pgltagRECT* out, const pgltagRECT* a, const pgltagRECT* b);
long PGL_SendMessage(HWND window, unsigned message, uintptr_t wparam, intptr_t lparam);
int PGL_SetScrollRange(HWND window, int bar, int min, int max, int redraw);
int PGL_SetScrollPos(HWND window, int bar, int pos, int redraw);
int PGL_ValidateRect(HWND window, const pgltagRECT* rect);
int PGL_IsIconic(HWND window);
HGDIOBJ PGL_GetStockObject(int index);
int PGL_GetScrollPos(HWND window, int bar);
void* PGL_CreateRectRgnIndirect(const pgltagRECT* rect);
void* PGL_CreateRectRgn(int left, int top, int right, int bottom);
int PGL_CombineRgn(void* dest, void* a, void* b, int mode);
int PGL_InvalidateRgn(HWND window, void* region, int erase);
int PGL_SetMapMode(HDC dc, int mode);
int PGL_SetViewportOrgEx(HDC dc, int x, int y, pgltagPOINT* previous);
void* PGL_SetClipboardData(unsigned format, void* data);
int PGL_WritePrinter(void* printer, const void* data, unsigned length, unsigned* written);
int PGL_SetBkMode(HDC dc, int mode);
uint32_t PGL_GetSysColor(int index);
int PGL_SelectClipRgn(HDC dc, void* region);
int PGL_IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int PGL_GetClipBox(HDC dc, pgltagRECT* rect);
int PGL_GetObject(HGDIOBJ object, int size, void* out);
int PGL_OpenClipboard(HWND window);
int PGL_CloseClipboard();
int PGL_EmptyClipboard();
int PGL_ReleaseCapture();
int PGL_EndPagePrinter(void* printer);
int PGL_EndPage(HDC dc);
int PGL_ClosePrinter(void* printer);
int PGL_EndDocPrinter(void* printer);
int EPrint(void* te);
int ECapture(void* te);
int EPrintStop(void* te);
void* PGL_SetClassBrush(void* first, void* second = nullptr);
HWND PGL_SetCapture(HWND window);
HDC PGL_DrawBitmapTile(HDC dc, int x, int y, int width, int height, void* bitmap);

}  // namespace bv
