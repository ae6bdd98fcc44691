// What both video bridges (the painting pipeline and the recording stand-in) share, so
// that the engine's tests on the stand-in see the record exactly as the pipeline
// leaves it.
#pragma once

#include <cstdint>

#include "lib/te/te/te.h"

namespace bv {

// The record's video fields at the start of a window: 25 x 80, no status line, caret
// shown as a block, cells 8 x 13, nothing drawn yet, drawing off. The window and its
// graphics objects are the bridge's own business.
void VidInitRecord(te* t, void* hwnd);

// The character code a cell shows: blank when invisible, the code itself when already
// translated, else through the output hook, the input table or the cell's own code.
// Inline: it runs for every character drawn.
inline int EmCellCode(te* t, uint32_t cell) {
  if (cell & kCellInvisible) return 544;  // the blank of the code space
  if (cell & kCellTranslated) return static_cast<int>(cell & kCellCodeMask);
  if (t->outhook) return t->outhook(t, static_cast<uint16_t>(cell & kCellCodeMask));
  if ((cell & 0x600) == 0) return t->incp ? t->incp[cell & 0xFF] : static_cast<int>(cell & 0xFF);
  return static_cast<int>(cell & kCellCodeMask);
}

}  // namespace bv
