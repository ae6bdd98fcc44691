// Screen bounds of the block-mode terminals (the Wyse family, PC-TERM, the IBM 3101/3151)
// and the search for protected and unprotected cells that their protect modes share.
//
// Every row and column these take is bounded to the screen (the status line is the
// buffer row below the screen rows, present when te.statline is 1).
#pragma once

#include <cstdint>

#include "lib/te/te/te.h"

namespace bv::cells {

// Bounds.
int screenCols(const te* t);
int lastRow(const te* t);                  // last screen row (the status line not counted)
// A row the host names for the cursor, on the screen rows: past the last row it is the
// last row. Only the status-line entry takes the cursor onto the status line.
int screenRow(const te* t, int row);
bool onStatus(const te* t);                // the cursor is on the status line
bool cellProtected(const te* t, int row, int col);
void clampCursor(te* t);                   // the cursor inside the screen or the status line
// Bounded, with cgoto. A cursor on the status line may move along it; from the screen
// rows a move never reaches it (the last screen row instead).
void moveTo(te* t, int row, int col);
// A cursor address from the host: a screen position wherever the cursor stands (an
// address leaves the status line), a row past the last screen row being the last.
void addressTo(te* t, int row, int col);

// Searches.
// From the cursor's own cell, forward (step 1) or backward (-1) over the screen rows,
// wrapping, to the first cell whose protection is 'wanted'; false (the cursor stays)
// when there is none. Protect mode searches on every host byte: the cost is at most one
// vector pass over the cells.
bool findProtection(te* t, int step, bool wanted);
// Whether a screen row holds an unprotected position.
bool anyUnprotected(te* t);
// A whole read through emout, byte by byte. A protect-mode search that found nothing is
// remembered for the following bytes of the read while each of them changes no cell, so
// a host that leaves no position to find pays for one search per read, not per byte.
void feedRead(te* t, const uint8_t* bytes, int count, void (*emout)(te*, int));
// The byte being read only moves the cursor (or rings the bell): called by the parser
// before it obeys such a byte. A motion that may change cells (a scroll) is not one.
void motionByte(te* t);
// The byte being read changes cells after all (a character is written).
void cellsChange(te* t);

}  // namespace bv::cells
