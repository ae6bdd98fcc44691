// What the Wyse 50 family, the Wyse 60 and PC-TERM share: cursor motions that honour
// protect mode, the clears of unprotected positions, the printer controller of their
// host streams, the status-line entry, the block sends and the Wyse 50 keyboard.
//
// Every row and column these take from the host is bounded to the screen (the status
// line is the buffer row below the screen rows, present when te.statline is 1).
#pragma once

#include <cstdint>

#include "lib/te/em/protected_cells.h"
#include "lib/te/te/te.h"

namespace bv::wyse {

// Screen bounds and the protected-cell searches, by their plain names.
using namespace cells;

// Variant bits of the Wyse 50 family (`te.variant`) and the groups its handlers test.
enum : uint32_t {
  kADM1 = 0x01,
  kTVI912 = 0x02,
  kTVI925 = 0x04,
  kTVI950 = 0x08,
  kWYSE50 = 0x10,
  kADDSVP = 0x20,
  kWYCOL = 0x40,

  kWyGroup925 = 0x4C,             // TVI925, TVI950, WYCOL: graphics table A, ESC $, ESC K, ESC `, line locks (ESC ! 1, 2)
  kWyGroup950 = 0x48,             // TVI950, WYCOL: no ESC 8 and ESC 9 graphics; ESC n, ESC o
  kWyGroupTeleVideo = 0x4E,       // TVI912, TVI925, TVI950, WYCOL: ESC @ prints with display
  kWyGroupWyse50Set = 0x30,       // WYSE50, ADDSVP: ESC H, ESC K erase, ESC `, ESC z
  kWyGroupDC2Print = 0x5E,        // all but ADM1 and ADDSVP: DC2 starts printing
  kWyGroupBang = 0x7C,            // all but ADM1 and TVI912: ESC !
  kWyGroupProtectClear = 0x4D,    // ADM1, TVI925, TVI950, WYCOL: ESC + in protect mode
  kWyGroupPrevPage = 0x5C,        // TVI925, TVI950, WYSE50, WYCOL: ESC J
  kWyGroupInsertOff = 0x58,       // TVI950, WYSE50, WYCOL: ESC r
  kWyGroupInsertOn = 0x14,        // TVI925, WYSE50: ESC q
  kWyGroupClearProtectOff = 0x11, // ADM1, WYSE50: a clear of all turns protect mode off
  kWyGroupTVI912_925 = 0x06,      // TVI912, TVI925: ESC p
};

// Display attribute bits of a cell: blank, dim, underline, blink, reverse.
constexpr uint32_t kDisplayBits = kCellInvisible | kCellClassMask;
// The attribute of a Wyse attribute code (the character after ESC G): bit 0 blank alone,
// else bit 1 blink, bit 2 reverse, bit 3 underline, bit 6 dim.
uint32_t attrOfCode(int code);
// The code of a cell's display attributes, as ESC G sends it back: "0" + 1 blank + 2
// blink + 4 reverse + 8 underline.
int codeOfAttr(uint32_t cell);

// Cursor motions. up and down wrap between the top and bottom rows, right and left
// wrap between rows and from the last row to row 0; with protect they honour protect
// mode (right and home forward, left backward to an unprotected position).
void cursorUp(te* t);
void cursorDown(te* t);
void cursorRight(te* t, bool protect);
void cursorLeft(te* t, bool protect);
void cursorHome(te* t, bool protect);
void lineFeed(te* t);                      // newline, then in protect mode forward
void carriageReturn(te* t);                // column 0, then in protect mode forward
// A line feed only moves the cursor: protect mode keeps it from scrolling the screen.
inline bool lineFeedOnlyMoves(const te* t) { return t->protect && !t->regionset; }
void nextUnprotected(te* t);               // from the cursor's own cell; home when none
void prevUnprotected(te* t);
void nextProtected(te* t);
void reverseLineFeed(te* t);
// Tab in protect mode: to the next protected position, then the next unprotected one.
void protectedTab(te* t);
// The next tab stop after the cursor on its row; -1 when none follows.
int nextTabStop(te* t);

// The first steps of a character write: in protect mode a protected cursor position
// moves on to the next unprotected one; false (the bell rang) when that is protected too.
bool writablePosition(te* t);
// The glyph of a character through the engine's character-set hook.
uint16_t glyphOf(te* t, int ch);
// Insert mode: the glyph goes in at the cursor, which advances; at the last column the
// next inserted character first wraps.
void insertGlyph(te* t, uint16_t glyph);
// Writes a cell of a status entry at the cursor and moves on; false when the entry
// ended (statusDone) at the row end.
bool statusPut(te* t, tecell cell, void (*statusDone)(te*));
// Draws the cell under the cursor; the window is left on it.
void drawCursorCell(te* t);
// The cursor advance after a written character: the next column (the window follows),
// past the last column the end of a status entry (statusDone), a wrap with autowrap, or
// the last column.
void advance(te* t, void (*statusDone)(te*));

// Clears. The Wyse fill character is te.wyfill (32 normally).
void clearAll(te* t, bool protectOff);
void clearUnprotected(te* t);              // fill with te.wyfill when it is not a blank
void clearUnprotectedFill(te* t, tecell fill);
void eraseUnprotectedEol(te* t);
// The same with blanks of one attribute instead of the cells' own.
void eraseUnprotectedEolWith(te* t, uint32_t attr);
void clearToEos(te* t);
void clearProtectedBlanks(te* t);

// Printer controller of the host stream. Starts printing of a kind (1 DC2/CAN, 2 ESC `,
// 3 ESC @), with or without display. Returns true when the character was taken by the
// printer and goes no further. escBEnds: ESC B also ends printing (ADM1).
void startPrint(te* t, int kind, bool display);
bool printerTakes(te* t, int ch, bool escBEnds);
void printScreen(te* t);                   // print screen, then the print terminator

// Status-line entry: open (creating the status line when needed; clear it when asked)
// and put the cursor on it at col with count characters allowed. Returns false when no
// status line could be made: the entry text is then dropped.
bool statusOpen(te* t, bool clear, int col, int count, uint32_t clearAttr);
void statusEnd(te* t);
void statusRemove(te* t);

// Replies and sends.
void reply(te* t, const char* bytes, int length);
void replyCursor(te* t, bool withPage);    // page + "0", row + 32, column + 32, CR

// Block sends.
int sendattr(te* t, tecell cell);
int sendl(te* t, int row, int first, int last, uint32_t mask, tecell* previous, bool stopAtEnd);
void sendblock(te* t, uint32_t mask, bool fromMarker);
void tvsend(te* t, int type, uint32_t mask);
// The block-send entry of the procedure tables: 13, 15, 16 send; others are output.
int blockEntry(te* t, int type, void (*out)(te*, int));

// Key strings built in te.keyesc (ESC and a character; one character), and the
// programmed string of a slot (null when it holds none).
const char* escKey(te* t, char c);
const char* oneKey(te* t, char c);
const char* programmed(te* t, int slot);

// The Wyse 50 family keyboard.
const char* wy50emkey(te* t, int key);
const char* wykey(te* t, int keybyte);
void prepareKeys(te* t, bool adds);

// Glyph maps of table A (TVI925, TVI950, WYCOL) and table B (the others), translated
// codes 512 + code-page 437 value.
extern const uint16_t kGraphicsA[16];
extern const uint16_t kGraphicsB[16];
constexpr uint16_t kTranslatedBlank = 544;

}  // namespace bv::wyse
