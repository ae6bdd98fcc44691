// Scroll-back ring of page 0 and resizing of the screen with re-wrapping.
#pragma once

#include "lib/te/te/te.h"

namespace bv {

int sbinit(te* t, int lines);  // 0, or 204 without memory
void sbrelease(te* t);
void sbaddline(te* t, int row);
void sbdisplay(te* t, int back);
void sbreset(te* t);
void sbvsline(te* t, int first, int last);

void vsetsize(te* t, int rows, int cols, int force);
void _vsetsize(te* t, int rows, int cols, int force, int rewrap);
// A screen row (0 and up) or a history line (-1 newest); null outside.
tecell* _resizeGetVScreenLine(te* t, int row);
int _resizeGetVLAttr(te* t, int row);
void tesetlog(te* t, int rows, int cols);

}  // namespace bv
