// The painting pipeline's own helpers, shared by its files (vid_*.cpp). The engine sees
// only vid.h.
#pragma once

#include <cstdint>

#include "lib/pgl/pgl_api.h"
#include "lib/tcs/tcs.h"
#include "lib/te/te/te.h"
#include "lib/te/vid/vid_bridge.h"

namespace bv {

// Slot of the run when box-drawing characters are drawn as lines.
constexpr int kVidVectorSlot = 100;
constexpr int kVidFallbackSlot = 20;
constexpr int kVidSlots = 21;
// A font slot's table: 608 font bytes by character code, followed by the Unicode
// character each font byte shows (256 units). Our terminal faces are Unicode faces, so
// a font byte is drawn as the character the code page gives its code.
constexpr int kVidTableBytes = 608;
constexpr int kVidSlotTableBytes = kVidTableBytes + 256 * 2;

inline HDC vidDC(te* t) { return static_cast<HDC>(t->dc); }
inline HWND vidWnd(te* t) { return static_cast<HWND>(t->hwnd); }
inline bool vidHasFocus(te* t) { return t->hwnd && PGL_GetFocus() == vidWnd(t); }

// Size class of a line attribute: 0 normal, 1 double width, 2 and 3 double height.
inline int vidLineSize(int lineattr) { return lineattr < 0 ? 0 : lineattr & kLineSizeMask; }
// Cell width of a row with the given line attribute.
inline int vidRowCellW(te* t, int lineattr) { return vidLineSize(lineattr) ? 2 * t->basecellw : t->basecellw; }
inline uint8_t vidRowAttr(te* t, int row) { return row >= 0 && row < kTeMaxRows ? t->lineattr[row] : 0; }
// The last column the window writes in from column col before a wrap: the right margin
// while left and right margins are in force and col stands at or left of it, else the
// row's last column (as the engine writes on to the screen's edge outside the margins).
inline int vidLastCol(const te* t, int col) {
  return t->regionset && t->lrmm && col <= t->right && t->right < t->bufcols - 1 ? t->right : t->bufcols - 1;
}

// Geometry (vid_window.cpp). Rectangles are {top, left, bottom, right}.
void vidAdjustRect(te* t, pgltagRECT* rect, int extendright, int extendbottom);
int vidAdjustY(te* t, int y);
void vidClrRect(te* t, const pgltagRECT* rect);
void _scroll(te* t, int count, int from, int to);
// Fills a rectangle (window coordinates) with an RGB colour.
void vidFill(te* t, const pgltagRECT* rect, uint32_t rgb);
// The text and background RGB a cell of this attribute is drawn in (as the attribute
// setting of the screen operations works them out).
void vidAttrColours(te* t, uint32_t attr, uint32_t* fg, uint32_t* bg);

// Output (vid_output.cpp).
// ttflush for the pipeline's own callers, which have passed the bridge's check already.
void vidFlush(te* t);
void ttflush2(te* t, int row, int col, const uint8_t* bytes, int count);
// The same for glyphs span cells wide each (a wide character: 2).
void vidDrawRun(te* t, int row, int col, const uint8_t* bytes, int count, int span);
void vidTextOut(te* t, int x, int y, const pgltagRECT* rect, const uint8_t* bytes, int count, int mode, int span = 1);
// The second half of a wide character: its cell, then the character over both halves.
void vidOutWideRight(te* t, int code);
void vidNewLine(te* t);
// The pen's cell taken as where the run starts; the pen's place is clean again.
void vidPixPos(te* t);
// Selects an object into the kept device context and frees the replaced one when
// nothing holds it any more.
void vidSelect(te* t, HGDIOBJ object);

// Fonts (vid_fonts.cpp).
void* vidDetermineFont(te* t, int slot);
int vidSetInuseFont(te* t, int code);
// The font of every character code (by code - 512) as vidSetInuseFont chooses it: a slot
// and the font byte, made again when a slot or the line-drawing choice changed.
const uint16_t* vidFontPicks(te* t);
constexpr uint16_t vidFontPick(int slot, int byte) { return static_cast<uint16_t>(slot << 8 | (byte & 0xFF)); }
constexpr int vidPickSlot(uint16_t pick) { return pick >> 8; }
constexpr int vidPickByte(uint16_t pick) { return pick & 0xFF; }
// A printed code's place in the font picks; a code past the character set takes the
// place the drawing has always used for it.
constexpr int vidPickIndex(int code) { return code >= kTcsFirst && code <= kTcsLast ? code - kTcsFirst : '?'; }
void vidDeleteFont(te* t, int slot);
// The Unicode character a slot's font byte stands for.
uint16_t vidGlyphOf(te* t, int slot, uint8_t byte);

// Line graphics (vid_graphics.cpp): the graphics byte of a character code index
// (code - 512), 0 when none; the drawing program of a graphics byte, 0 when none.
uint8_t TCStoTERMTCS2(int index);
int T2toGraphics(int byte);
// Draws one graphics byte in the cell at x, y of height h (the cell height, or twice it
// on a double-height row), clipped to the cell and to the rectangle's rows.
void vidDrawGraphic(te* t, int byte, int x, int y, int h, const pgltagRECT* clip, uint32_t rgb);

// Blinking (vid_blink.cpp).
void EmDrawBlink(te* t, int firstrow, int firstcol, int endrow, int endcol, int phase);

}  // namespace bv
