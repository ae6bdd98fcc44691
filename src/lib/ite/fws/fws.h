// The IBM character-cell screen: one record (IbmScreen) per IBM engine holds the cell grid,
// the attribute runs, fonts, colours, caret, status line and selection, and the fws_
// calls store text into it and paint it through the device-context API. The 3270 and
// 5250 engines draw only through these calls.
//
// Rows count from the bottom: row 0 is the bottom line, row maxRow the top line; rows
// above maxRow are scroll-back. The grid has a fixed stride of 132 cells. Pixel
// rectangles are {top, left, bottom, right} with bottom and right exclusive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/pgl/pgl_api.h"

namespace bv {

constexpr int kFwsStride = 132;
constexpr int kFwsOutside = 32766;  // coordinate of a cell or pixel outside the view

// Attribute bits of a cell.
enum : uint8_t {
  kFwsUnderline = 0x01,
  kFwsBold = 0x02,
  kFwsItalic = 0x04,
  kFwsReverse = 0x08,
  kFwsApl = 0x20,
  kFwsRunStart = 0x80,
};

// Run flags.
enum : uint32_t { kFwsRunFont = 0x01, kFwsRunColour = 0x1000 };

// Output flags.
enum : int { kFwsKeepVisible = 0x01, kFwsStoreOnly = 0x02 };

// One face at one height: eight variants by attribute (plain, italic, underline slot,
// underline-slot italic, then the same in bold).
struct FwsFontSet {
  struct Variant {
    HGDIOBJ font = nullptr;
    int width = 0;
    int height = 0;
  };
  HWND window = nullptr;  // the window the fonts are selected into
  char face[32] = {};
  int height = 0;
  int width = 0;
  Variant variants[8];
  ~FwsFontSet();
};
using FwsFontRef = std::shared_ptr<FwsFontSet>;

// An attribute run: from its column onward (in reading order) the cells take its font
// set; a colour run also colours colorLength cells from its column.
struct FwsRun {
  int column = 0;
  uint32_t flags = 0;
  FwsFontRef font;
  int colorLength = 0;
  uint32_t textColor = 0;
  uint32_t backColor = 0;
};

// Up to three cell rectangles shown inverted.
struct FwsCellRect {
  int top = 0, left = 0, bottom = 0, right = 0;  // rows from the bottom; inclusive
};
struct FwsHighlight {
  FwsCellRect bounds;
  FwsCellRect rects[3];
  int count = 0;
};

// Optional autosize table: rows of {height, count, widths}, ordered by height.
struct SIZETABLE {
  int height = 0;
  int count = 0;
  int widths[20] = {};
};

struct IbmScreen;
using FwsRunCallback = void (*)(HWND, int row, FwsRun* run);
using FwsSizeCallback = void (*)(HWND, int cellWidth, int fontHeight, int cellWidth2);
using FwsScrollCallback = void (*)(IbmScreen*);

struct IbmScreen {
  // Screen half.
  HWND hwnd = nullptr;
  uint32_t statusUsesRgbMap = 0;
  int32_t hScrollHeight = 0, vScrollWidth = 0;
  uint8_t selectionShown = 0;
  int32_t selTop = 0, selLeft = 0, selBottom = 0, selRight = 0;
  int32_t selAnchorX = 0, selAnchorY = 0, selCurrentX = 0, selCurrentY = 0;
  uint32_t dcAttr = 0;
  int32_t fontHeight = 0;
  uint8_t clearAttr = 0;
  uint8_t attr = 0;
  uint8_t reverseScreen = 0;
  std::vector<FwsFontRef> fontList;
  FwsRun baseRun;
  uint8_t autosize = 0;
  HWND autosizeWindow = nullptr;
  const SIZETABLE* sizeTable = nullptr;
  int sizeTableRows = 0;
  int32_t autosizeColumns = 0;
  FwsRunCallback runCallback = nullptr;
  FwsSizeCallback sizeCallback = nullptr;
  FwsScrollCallback scrollCallback = nullptr;
  pgltagLOGFONT screenFont, aplFont, asianFont;
  int32_t fontQuality = 0;
  char previousFace[64] = {};
  int32_t caretCol = 0, caretRow = 0;
  int8_t scrollBarMode = 0;
  uint8_t viewMoved = 0;
  uint8_t blockCaret = 0;
  uint8_t caretWanted = 0;
  uint8_t hasFocus = 0;
  uint8_t steadyCaret = 0;
  uint8_t caretDrawn = 0;
  uint8_t caretEnabled = 0;
  int32_t caretEndY = 0, caretLeft = 0, caretStartY = 0, caretRight = 0;
  uint32_t highlightActive = 0;
  FwsHighlight highlight;
  uint32_t tracking = 0;
  HDC dc = nullptr;
  HGDIOBJ stockFont = nullptr;
  uint8_t state = 0;  // 0x01 initialised, 0x02 drawing on
  int32_t cellWidth = 0, cellHeight = 0;
  int32_t glyphWidth = 0, glyphHeight = 0;
  HGDIOBJ gapPenText = nullptr, gapPenBack = nullptr;
  uint8_t gapPenIsBack = 0;
  int32_t gapHeight = 0;
  HGDIOBJ currentFont = nullptr;
  HGDIOBJ systemFont = nullptr, aplFontHandle = nullptr, asianFontHandle = nullptr;
  std::string systemFaceName, aplFaceName, asianFaceName;
  int32_t colorMode = 0;
  uint32_t textColor = 0, backColor = 0;
  uint32_t workspaceColor = 0, workspacePatternColor = 0;
  int32_t workspacePattern = 0;
  uint32_t dcTextColor = 0, dcBackColor = 0;
  int32_t dcNesting = 0;
  uint8_t paintValid = 0;
  uint32_t caretMoved = 0;
  uint32_t wrapPending = 0;
  uint8_t monospaceFont = 0;
  int32_t originX = 0, originY = 0;
  uint8_t controlsActive = 0;
  int32_t topInset = 0, rightInset = 0;
  const char* statusText2 = nullptr;
  uint16_t shiftOutGlyph = 0, shiftInGlyph = 0, hiddenGlyph = 0;
  uint8_t redrawSuppressed = 0;
  uint8_t initialising = 0;
  uint8_t resizeNesting = 0;
  int32_t windowWidth = 0, windowHeight = 0;
  int32_t columns = 0, rows = 0;
  int32_t rowStride = 0;
  int32_t bufferRows = 0;
  int32_t lastStrideCol = 0;
  int32_t topBufferRow = 0;
  std::vector<uint16_t> cells;
  std::vector<uint8_t> attrs;
  std::vector<std::vector<FwsRun>> runLines;  // per buffer row, sorted by column
  int32_t scrollbackLines = 0;
  int32_t scrollRegion[4] = {};         // top row, left column, bottom row, right column
  int32_t defaultScrollRegion[4] = {};
  uint8_t vScrollShown = 0, hScrollShown = 0;
  int32_t hScrollMax = 0, vScrollMax = 0, hScrollPos = 0, vScrollPos = 0;
  uint8_t crImpliesLf = 0;
  uint8_t wrap = 0;
  uint8_t lfImpliesCr = 0;
  int32_t yOffset = 0, xOffset = 0;
  int32_t maxVisibleCols = 0, maxVisibleRows = 0;
  int32_t viewTop = 0, viewLeft = 0, viewBottom = 0, viewRight = 0;
  int32_t maxCol = 0, maxRow = 0;
  int32_t visibleCols = 0, visibleRows = 0;
  int32_t scrollBatch = 0;
  std::string statusShown;  // what the status line shows now (empty: to be painted)

  // IBM half: what the screen itself reads (status line, colour roles); the engines add
  // their own state beside the record.
  uint8_t fixedSize = 0;
  uint8_t destructiveBackspace = 0;
  int32_t screenRows = 0, screenCols = 0;
  char statusText[116] = {};
  uint32_t fgColors[13] = {};
  uint32_t bgColors[13] = {};
  uint32_t rgbMap[19] = {};
  int32_t autosizeOn = 0;

  ~IbmScreen();
};

// Set-up and size.
IbmScreen* StdInit(IbmScreen* r, HWND window);
void freestdio(IbmScreen* r);
void fws_prime(IbmScreen* r);    // acquire the drawing context (nested)
void fws_release(IbmScreen* r);  // release it
int fws_scrsize(IbmScreen* r, int size[2]);  // {columns, rows}, clamped in place
int fws_set_scrollbacklines(IbmScreen* r, int n);
int sizewnd(IbmScreen* r);
// The screen after its window changed size: with autosize on, the font set is fitted to
// the new client area (the window's cell size), then the visible window of cells is
// recomputed; drawing is held meanwhile and on afterwards. 1 when the cell size changed.
// Both IBM engines take a resize through it.
int fws_fitwindow(IbmScreen* r);
int GetClientRectEx(IbmScreen* r, HWND window, pgltagRECT* rect);
int GetWindowRectEx(IbmScreen* r, HWND window, pgltagRECT* rect);
// The window width / height that shows maxVisibleCols + 1 columns / maxVisibleRows + 1
// rows (and the status strip); while redrawSuppressed, the last window size.
int stdio_maxwidth(IbmScreen* r);
int stdio_maxheight(IbmScreen* r);

// Fonts and colours.
int fws_newfontIndirectBasic(IbmScreen* r, pgltagLOGFONT* font, int flags, int redraw);
int fws_newfontIndirectBasicEx(IbmScreen* r, pgltagLOGFONT* font, int flags, int redraw, int autosize,
                               const SIZETABLE* table, int tableRows, int columns, FwsRunCallback runCb,
                               FwsSizeCallback sizeCb);
int change_to_newfont(IbmScreen* r, pgltagLOGFONT* font, int flags, int redraw, int autosize,
                      const SIZETABLE* table, int tableRows, int columns, FwsRunCallback runCb,
                      FwsSizeCallback sizeCb);
int fws_autosize(IbmScreen* r, int redraw, int on, const SIZETABLE* table, int tableRows, int columns,
                 FwsRunCallback runCb, FwsSizeCallback sizeCb);
void set_system_font_name(IbmScreen* r, const char* face);
void set_apl_font_name(IbmScreen* r, const char* face);
void set_asian_font_name(IbmScreen* r, const char* face);
void newattr(IbmScreen* r, int columns);
void fws_newfgc(IbmScreen* r, uint32_t colour);
void fws_newbgc(IbmScreen* r, uint32_t colour);
void fws_newwc(IbmScreen* r, uint32_t colour);
void fws_newwpc(IbmScreen* r, uint32_t colour);
void fws_newwpattern(IbmScreen* r, int pattern);
void fws_setcolormode(IbmScreen* r, int mode);
void fws_setattr(IbmScreen* r, int bits);
void fws_addattr(IbmScreen* r, int bits);
void fws_subattr(IbmScreen* r, int bits);
int fws_setcolor(IbmScreen* r, int row, int column, int length, uint32_t text, uint32_t back);
void fws_resetcolor(IbmScreen* r, int row, int column, int length);
// Colours a row at once: its earlier colour runs give way to the spans (in column order,
// not overlapping), as fws_setcolor span by span would leave them; the cells are
// repainted once. 0 when nothing was coloured.
struct FwsColorSpan {
  int column, length;
  uint32_t text, back;
};
int fws_setrowcolors(IbmScreen* r, int row, const FwsColorSpan* spans, int count);
// The run in effect at a cell (null outside the buffer).
const FwsRun* get_posattr(IbmScreen* r, int row, int column);
// The colour run covering a cell, or null.
const FwsRun* fws_colorrun(IbmScreen* r, int row, int column);
void fws_enumextattr(IbmScreen* r, FwsRunCallback fn);

// Painting.
void stdiopaint(IbmScreen* r, const pgltagRECT* rect);
// The whole window painted now: the cells, the workspace around them and the status
// line. A resize gives the window new pixels that hold nothing: both IBM engines repaint
// it whole after one.
void fws_paintwindow(IbmScreen* r);
void lineout(IbmScreen* r, int row, int column, int length, int hideCaret);
void update_screen_now(IbmScreen* r);
int fws_setredraw(IbmScreen* r, int on);
int fws_cp_to_x_np(IbmScreen* r, int column);
int fws_cp_to_y_np(IbmScreen* r, int row);
int fws_x_to_cp(IbmScreen* r, int x);
int fws_y_to_cp(IbmScreen* r, int y);
pgltagRECT GetTextRect(IbmScreen* r);
// The status strip below the cells.
pgltagRECT fws_statusrect(IbmScreen* r);
void paintStatus(IbmScreen* r);
// The Unicode character a cell shows (line-drawing cells: the box character they draw).
uint16_t fws_shown(IbmScreen* r, int row, int column);
// The Unicode character of a code of the graphic character set (after Graphic Escape):
// the box character of a line-drawing code, an APL symbol, or the code itself.
uint16_t fws_graphicchar(uint8_t code);

// Caret.
int fws_showcaret(IbmScreen* r, int on);
void fws_caretpos(IbmScreen* r, int column, int row, int keepVisible);
void fws_blockcaret(IbmScreen* r, int block, int steady);
void caret_blink(IbmScreen* r, void* ignored = nullptr);
int fws_cbaselock(IbmScreen* r, int ignored);
int fws_getx(IbmScreen* r);
int fws_gety(IbmScreen* r);
void fws_do_focus(IbmScreen* r);
void fws_undo_focus(IbmScreen* r);

// Text output and scroll region.
int fws_puts(IbmScreen* r, const char* text, int length, int flags);
int fws_puts_uc16(IbmScreen* r, const uint16_t* text, int bytes, int flags);
void fws_clearscreen(IbmScreen* r);
int fws_setscrl(IbmScreen* r, const int32_t* region);
int fws_setwrapline(IbmScreen* r, int on);

// Selection, highlight, copy and search.
void fws_startselection(IbmScreen* r, int x, int y, int clear);
int fws_updateselection(IbmScreen* r, int x, int y);
void fws_endselection(IbmScreen* r, int x, int y);
int fws_selected(IbmScreen* r);
inline void TN3270_StartSelection(IbmScreen* r, int x, int y, int clear) { fws_startselection(r, x, y, clear); }
inline int TN3270_UpdateSelection(IbmScreen* r, int x, int y) { return fws_updateselection(r, x, y); }
inline void TN3270_EndSelection(IbmScreen* r, int x, int y) { fws_endselection(r, x, y); }
int TN3270_ClearSelection(IbmScreen* r);
void fws_select(IbmScreen* r, int kind);
// The text of the selection as the cells show it (UTF-8, CR LF after rows when more
// than one row is selected); whoever copies puts it on its own clipboard.
std::string fws_selectiontext(IbmScreen* r);
// Highlights cells (row from the bottom, first column, count) of one row; 0 when out of
// the screen.
int fws_hilight_cells(IbmScreen* r, int row, int column, int count);
int IBM_MatchString(int rows, int columns, const uint16_t* cells, int row, int column, const char* text);
// Finds UTF-8 text as the screen shows it, from (row, column) forwards (reading order)
// or backwards, wrapping at the screen's end; the match is highlighted. 1 with the
// match's start in *foundRow, *foundCol, else 0.
int fws_search(IbmScreen* r, const char* text, int row, int column, int backwards, int* foundRow, int* foundCol);

}  // namespace bv
