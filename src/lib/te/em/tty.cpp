// The dumb terminal: printable bytes, backspace, tab, line feed and carriage return;
// every other control is shown and not stored.
#include <cctype>
#include <cstring>

#include "lib/te/te/emulations.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/screen.h"
#include "lib/te/te/scrollback.h"
#include "lib/te/vid/vid.h"

namespace bv {
namespace {

int rowLimit(const te* t) { return t->bufrows; }
int colLimit(const te* t) { return t->bufcols; }

// The row advances; past the last row no-scroll mode goes to row 0, otherwise the top
// row goes to the scroll-back and the buffer scrolls up by one without drawing (the
// video layer scrolls on its own LF).
// Returns true when the buffer scrolled.
bool advanceRow(te* t) {
  if (t->row + 1 < rowLimit(t)) {
    ++t->row;
    return false;
  }
  if (t->wraptop) {
    t->row = 0;
    cgoto(t);
    return false;
  }
  t->row = rowLimit(t) - 1;
  sbaddline(t, 0);  // the line leaving the top is kept in the scroll-back
  vuscroll(t, 0, 0);
  return true;
}

void ttyemout(te* t, int byte) {
  byte &= 0xFF;
  // The cursor may have been left anywhere by the record's owner: keep it in the buffer.
  if (t->row < 0 || t->row >= rowLimit(t)) t->row = rowLimit(t) - 1;
  if (t->col < 0 || t->col >= colLimit(t)) t->col = colLimit(t) - 1;
  tecell* cells = t->rowptr[t->row];
  if (!cells) return;
  switch (byte) {
    case 8:
      if (t->col > 0) --t->col;
      VidOutChar(t, 8);
      return;
    case 9: {
      // Tab stops every 8 columns; a tab never passes the last column.
      int target = (t->col / 8 + 1) * 8;
      if (target > colLimit(t) - 1) target = colLimit(t) - 1;
      for (; t->col < target; ++t->col) {
        EmPutCell(t, cells, t->attr | kCellBlank);
      }
      return;
    }
    case 10:
      // The line ends here: its row no longer continues on the next.
      t->lineattr[t->row] &= static_cast<uint8_t>(~kLineContinued);
      if (t->row + 1 >= rowLimit(t) && t->wraptop) {
        t->row = 0;
        cgoto(t);
        return;
      }
      advanceRow(t);
      VidOutChar(t, 10);
      return;
    case 13:
      t->col = 0;
      VidOutChar(t, 13);
      return;
    default:
      break;
  }
  if (byte < 32 || byte == 127) {
    EmOutChar(t, static_cast<uint32_t>(byte));
    return;
  }
  if (t->wraptop && t->row == rowLimit(t) - 1 && t->col == colLimit(t) - 1) return;
  EmPutCell(t, cells, static_cast<uint32_t>(byte) | t->attr);
  if (++t->col >= colLimit(t)) {
    // An automatic wrap: the row continues on the next (re-wrapped on a resize).
    t->lineattr[t->row] |= kLineContinued;
    t->col = 0;
    advanceRow(t);
  }
}

const char* ttyemkey(te* t, int key) {
  switch (key) {
    case 308: return "\x7f";
    case 316: return "/";
    case 319: return "\b";
    default: return defkey(t, key);
  }
}

int ttyemblk(te* t, int code) {
  (void)t, (void)code;
  return 0;
}

int ttyeminit(te* t, const char* name) {
  if (name) {
    if (strcasecmp(name, "tty") == 0) {
      t->variant = 1;
      t->termname = "vt100";
      t->features = 0;
    } else if (!t->variant) {
      return -1;
    }
  }
  t->prff = 0;
  t->outmap = nullptr;
  t->outhook = nullptr;
  return 0;
}

}  // namespace

const emproc_s ttyproc = {ttyemout, ttyemkey, ttyemblk, ttyeminit};

}  // namespace bv
