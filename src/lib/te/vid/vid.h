// The video bridge: what the screen operations and the emulations call to show the
// cell buffer in the window. The engine changes its cells first and then tells the
// bridge what to draw.
//
// The library bv_te_vid implements them over the graphics layer (the device-context
// API). A record may name another bridge (`te.vidbridge`, vid_bridge.h): the tests'
// stand-in bv_te_vidstub keeps the few record fields the engine reads back (geometry,
// video cursor) and records every call (vid_stub.h).
#pragma once

#include <cstdint>

namespace bv {

struct te;

// Output of characters and controls.
void EmOutChar(te* t, uint32_t cell);      // one cell's character at the video cursor
// The characters of count cells one after another, as EmOutChar shows each.
void EmOutCells(te* t, const uint32_t* cells, int count);
void VidOutChar(te* t, int code);          // a control byte, printable byte or character code
void ttflush(te* t);                       // draws and empties the run
void VidBell(te* t);
void vidsync(te* t);                       // flush and move the caret to the video cursor
void vidcurtype(te* t, int type);
void cursoroff(te* t);
void VidSetAttr(te* t, uint32_t physical);
void PhysSetColor(te* t, uint32_t colour);
void VidLineAttr(te* t, int lineattr);
void VidLoadFont(te* t, const char* face, const char* file, const char* table, int slot, int style,
                 int keepwidth);
void vidResizeFonts(te* t, int width, int height);
// Replaces the window's class brush (the background every later clear paints) by a
// solid brush of rgb; the old brush is deleted.
void vidSetClassBrush(te* t, uint32_t rgb);

// Cursor, clears and scrolling of the window.
void VidPos(te* t, int row, int col);
void VidClear(te* t);
void VidClearEx(te* t);
void VidClearEol(te* t, int row, int col);
void VidClearEos(te* t, int row, int col);
void VidInsLine(te* t, int row);
void VidDelLine(te* t, int row);
void VidScrollRegion(te* t, int first, int last);
void VidScrollComplexRegion(te* t, int first, int last, int left, int right);

// Size and set-up.
void VidInit(te* t, void* hwnd);
void vidsetlog(te* t, int rows, int cols, int statline);
int WMSize(te* t, int height, int width);
int vidcalc(te* t, uint32_t winsize);
int vidget_cols(te* t, int* out);
int vidstatline(te* t, int request, int col);

// Blinking and selection.
void vblink(te* t, int on);
void EmStartBlink(te* t);
void EmStopBlink(te* t);
int TimerCB(te* t);
void EmBlink(te* t);
int ClearSelection(te* t);

// Nothing to do: blinking follows the blink tick.
void vidset_blink();
// Double-byte host sets are not in use: always 0.
int vidIsDBCS(te* t, int byte, int use);
// Gives back the fonts, pen and brush the record holds in the window and forgets the
// window (tools and tests that end a session; the application's record lives on).
void vidRelease(te* t);

}  // namespace bv
