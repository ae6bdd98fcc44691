// The graphics context: the drawing context of one session. It joins the raster kit's
// memory screen (the framebuffer), the session record that owns the context and the
// terminal view that shows the framebuffer. Everything a session draws with lives in
// its context and its screen (colours, clip box, dirty region, caret, hooks), so
// several sessions draw side by side in one process.
//
// Every drawing call of the upper tiers checks the context has a screen
// (pgl_contextswap), draws and asks for a repaint of what it touched (winsetrepaint),
// which reaches the terminal view through the session screen controller (PglFrame).
// The `win` drawing tier and the terminal fonts are declared here too. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "lib/pgl/frame.h"
#include "platform/raster/font.h"
#include "platform/raster/region.h"
#include "platform/raster/screen.h"

namespace bv {

struct app_s;        // the session record (the runtime's)
struct pgltagHWND;   // the window and device-context record (pgl_api.h)
struct pgl_s;

// The runtime and platform calls a context makes; all optional.
struct PglHooks {
  std::function<void(app_s*, int width, int height, int force)> onresize;  // app_onresize
  std::function<int(app_s*)> ontimer;                                      // app_ontimer
  std::function<int(int argc, char** argv)> mainloop;  // the application's event loop
  std::function<void()> beep;                          // the bell
};
// Installs the context's hooks.
void pgl_sethooks(pgl_s* context, PglHooks hooks);

// The application's report of a connection error (the delegate's showError:fatal:).
using ShowErrorHandler = std::function<void(const std::string& message, bool fatal)>;

// The graphics context.
struct pgl_s {
  app_s* owner = nullptr;
  uint32_t fgcolor = 0;          // last colour given to winsetfgcolor
  uint32_t bgcolor = 0;          // last colour given to winsetbgcolor
  int caretheight = 0;           // device pixels
  int caretwidth = 0;
  int caretx = 0;                // left edge in the framebuffer
  int carety = 0;                // top edge
  int caretcount = 0;            // show count
  int caretblink = 0;            // ms; 0xFFFF = steady
  int caretvisible = 0;          // the terminal view draws the caret while set
  int resized = 0;               // winresize has run once
  raster::Screen* screen = nullptr;
  int width = 0, height = 0;     // the client size before a screen is made (winsetsizelater)
  PglFrame* frame = nullptr;     // the session screen controller
  pgltagHWND* window = nullptr;  // the window/device-context record
  raster::Font* font = nullptr;  // current kit font of text drawing and measuring
  app_s* widget = nullptr;       // the session record again (the owner)
  uint32_t caretcolor = 0;       // 0x00BBGGRR fill colour of the caret
  int caretcolorset = 0;
  pgltagHWND* caretwindow = nullptr;  // the window that made the caret (PGL_CreateCaret)
  PglHooks hooks;                     // pgl_sethooks
  ShowErrorHandler showerror;         // setShowErrorHandler; none: the prompt alone
  // Font size calculation.
  int fontcalcmode = 0;
  const uint16_t* fontcalcsample = nullptr;
  int fontcalclength = 0;
  int fontcalcencoding = 0;
};

// The application's main context (set by main); the calls that name no window fall
// back to it when no engine window has the focus.
extern pgl_s* gPGL;
// Device pixels per point: 1.0 or 2.0, set once at launch with the screen geometry.
extern double g_retinaScale;

// Memory screen driver.
extern const raster::Screen scrdev;  // template: the size before a context's first winsetsize
raster::Screen* fb_open(const raster::Screen& templ);
void fb_close(raster::Screen* device);
void fb_update(raster::Screen* device, int x, int y, int width, int height);
// The dirty region of a screen this driver opened; none without a screen.
raster::Region* fb_updateregion(raster::Screen* device);
const raster::ScreenDriver& fb_driver();

// Context.
pgl_s* wininit(app_s* app);
// Closes the screen and frees the context and its window record (tests and tools; the
// application's context lives until the process ends).
void winfree(pgl_s* context);
void winopen(pgl_s* context, void* ignored, int width, int height);
app_s* winsetframe(pgl_s* context, PglFrame* frame, int keep);
void winsetsize(pgl_s* context, int width, int height);
// A context with a window record and a client size but no screen yet: it draws nothing
// until winsetsize makes its screen (once, at the size its view gives).
void winsetsizelater(pgl_s* context, int width, int height);
void winresize(pgl_s* context, int width, int height);
// The context when it has a screen to draw on, else none. The drawing state lives in
// the context's screen, so nothing is switched.
pgl_s* pgl_contextswap(pgl_s* context);

// Repaint. Rectangles here are {left, top, right, bottom}, device pixels, exclusive.
void winsetrepaint(pgl_s* context, const raster::Rect* rect);
void winpaint(pgl_s* context, int unused);
void wingetclientrect(pgl_s* context, int* x, int* y, int* width, int* height);

// Writes the framebuffer as a PNG picture (tools and tests); 0 with a message in error
// when there is no screen or the file cannot be written.
int winwritepng(pgl_s* context, const char* path, std::string* error = nullptr);

// Platform services.
int winmainloop(pgl_s* context, int argc, char** argv);
int winsetargs(int argc);
int winontimer(pgl_s* context);
uint32_t wingettickcount();
int winsetcurcolor(pgl_s* context, uint32_t colour);
void winmessagebeep(pgl_s* context);

// Drawing tier. Colours are 0xAABBGGRR.
uint32_t winsetfgcolor(pgl_s* context, uint32_t colour);
uint32_t winsetbgcolor(pgl_s* context, uint32_t colour);
void windrawline(pgl_s* context, int x1, int y1, int x2, int y2);
void winfillrect(pgl_s* context, int x, int y, int width, int height);
void winpatblt(pgl_s* context, int x, int y, int width, int height);
void winscroll(pgl_s* context, int dx, int dy, int left, int top, int width, int height);
raster::Font* wincreatefont(pgl_s* context, const char* face, int height, int width, int attributes);
raster::Font* winsetfont(pgl_s* context, raster::Font* font);
int winsetcliprect(pgl_s* context, int top, int left, int bottom, int right);
int winclearcliprect(pgl_s* context);
void windrawtext(pgl_s* context, int x, int y, const void* text, int count, uint32_t flags);
// winfillrect of (x, y, width, height) in the background colour, then windrawtext at
// (tx, ty) in the foreground colour: text on its own background, in one pass over the
// pixels where it can be.
void winfilltext(pgl_s* context, int x, int y, int width, int height, int tx, int ty, const void* text, int count,
                 uint32_t flags);
void wingettextsize(pgl_s* context, const void* text, int count, uint32_t flags, int* width,
                    int* height, int* baseline);
// A pass of drawing; its repaints are shown at its end, at once when now is set (the
// few cells of an echoed key) or at the next paint of the window system.
pgl_s* winbeginpaint(pgl_s* context);
pgl_s* winendpaint(pgl_s* context, bool now = false);

// Text flags (raster kit): encoding in the low four bits; baseline placement.
constexpr uint32_t kPglText8 = 0;
constexpr uint32_t kPglText16 = 2;
constexpr uint32_t kPglTextBaseline = 0x2000000;

// Terminal fonts.
void font_setFontSizeCalc(pgl_s* context, int mode);
raster::Font* font_createfont(pgl_s* context, const char* face, int height, int width, int attributes);
raster::Font* font_createfont_internal(pgl_s* context, const char* face, int height, int width,
                                       int attributes);
// A newly allocated path (free it), or null.
char* font_findfont(const char* face, int height, int width);
void font_gettextsize(pgl_s* context, const void* text, int count, uint32_t flags, int* width,
                      int* height, int* baseline);
void font_drawtext(pgl_s* context, int x, int y, const void* text, int count, uint32_t flags);
void font_unloadfont(pgl_s* context, raster::Font* font);

// Column width of a Unicode character: 0, 1 or 2; -1 for control characters.
int mk_wcwidth(uint32_t ucs);
// The same by the range tables' searches alone, without the look-up of whole blocks (for
// the test that holds the two the same).
int mk_wcwidth_searched(uint32_t ucs);

}  // namespace bv
