// Screen buffer operations: every change an emulation makes to the cells of the current
// page goes through these, which change the cells and line attributes first and then
// tell the video bridge what to draw. Rows and columns are 0-based screen coordinates;
// every row and column handed in is bounded to the buffer.
#pragma once

#include <cstdint>
#include <cstring>

#include "lib/te/te/te.h"
#include "lib/te/vid/vid.h"

namespace bv {

// Attribute state saved by attroff and given back by attron.
struct teattrsave {
  uint32_t attr = 0;
  uint32_t fillattr = 0;
  int32_t protect = 0;
  int32_t attrx = 0;
  int32_t insert = 0;
};

// The character printed last. A combining mark joins the cell printing has just left
// (te.justprinted) only while nothing but printing has placed the cursor or changed a
// cell since: the placements and the changes of cells in this file forget it for every
// other road (a move, even to where the cursor stood, an erase, insert, delete or
// scroll), and printing sets it after its own steps. Anything else between a character
// and its mark (a rendition, a mode, a report, a string, a repaint) leaves it.
inline void EmForgetPrinted(te* t) { t->justprinted = false; }
// What every placement of the cursor does besides moving it: a waiting wrap ends, and
// the character printed last is no longer the mark's.
inline void EmCursorPlaced(te* t) {
  t->wrappending = 0;
  EmForgetPrinted(t);
}

// Cursor and wrap.
// The status line is the buffer row below the screen rows. A cursor on it stays there
// until the emulation leaves the line: moves keep its row, and a line feed or a wrap
// never scrolls the screen or reaches its rows.
inline bool onStatusLine(const te* t) { return t->statline && t->row >= t->rows; }
void cgoto(te* t);
// Moves the cursor to (row, col), counted from the region's origin in origin mode, within
// the margins and the rows shown (a cursor on the status line keeps its row; from the
// screen an address never reaches the status line); the video cursor follows.
void cposBounded(te* t, int row, int col);
// The same, with the usual case inline (no origin mode, no status line, a single-width row
// and a place inside the buffer): host output positions the cursor more often than it
// does anything else but print.
inline void cpos(te* t, int row, int col) {
  const int cols = t->cols < t->bufcols ? t->cols : t->bufcols;
  if ((t->orgrow | t->orgcol | t->statline) != 0 || static_cast<unsigned>(row) >= static_cast<unsigned>(t->bufrows) ||
      static_cast<unsigned>(col) >= static_cast<unsigned>(cols) || (t->lineattr[row] & kLineSizeMask)) [[unlikely]] {
    cposBounded(t, row, col);
    return;
  }
  EmCursorPlaced(t);
  t->row = row;
  t->col = col;
  // The window takes a position only while drawing is on, or through a bridge of its own.
  if (t->vidon || t->vidbridge) VidPos(t, row, col);
  t->pixx = col * t->cellw;
}
// Usable columns of a row for a cursor in column col: half the screen width on a
// double-width row; up to the right margin while margins are in force and the cursor
// stands at or left of it; else the screen width; at least 1. Outside the margins the
// cursor writes and steps on to the screen's edge, inside them up to the margins. Inline,
// as printing asks for every character.
inline int usableColsAt(const te* t, int row, int col) {
  int cols = t->cols < t->bufcols ? t->cols : t->bufcols;
  if (cols < 1) [[unlikely]]
    cols = 1;
  if (static_cast<unsigned>(row) >= static_cast<unsigned>(t->bufrows)) [[unlikely]]
    row = row < 0 || t->bufrows < 1 ? 0 : t->bufrows - 1;
  if (t->lineattr[row] & kLineSizeMask) return cols / 2 > 1 ? cols / 2 : 1;
  if (t->regionset && col <= t->right) return t->right + 1 < 1 ? 1 : (t->right + 1 > cols ? cols : t->right + 1);
  return cols;
}
// Usable columns of a row up to the right margin (a cursor at the row's start).
inline int usableCols(const te* t, int row) { return usableColsAt(t, row, 0); }
// Usable columns of the cursor row from the cursor's column.
inline int fvcols(const te* t) { return usableColsAt(t, t->row, t->col); }
// Where the cursor's stretch of its row starts: the left margin while margins are in
// force and the cursor stands at or right of it, else column 0. A carriage return and a
// wrap take the cursor there, and a step left stops there.
inline int lineStartCol(const te* t) { return t->regionset && t->col >= t->left ? t->left : 0; }
// Whether the cursor stands between the left and the right margin (without margins:
// always), the only place where an insert makes room.
inline bool insideMargins(const te* t) { return !t->regionset || (t->col >= t->left && t->col <= t->right); }
// A move along the cursor row that the window takes by a control character of its own
// (BS, CR) rather than by a position: a placement as cgoto's.
inline void cstep(te* t, int col, int ch) {
  EmCursorPlaced(t);
  t->col = col;
  VidOutChar(t, ch);
}
void dowrap(te* t, int linefeed);
void newline(te* t);
// `te.wrappending`: a character written in the last column stays under the cursor, and a
// wrap waits for the next character (kWrapWaits). Where the ANSI family writes there
// without automatic wrap, the next character overwrites it (kWrapLastColumn: only a
// combining mark needs to know). Every placement ends either (EmCursorPlaced).
constexpr uint8_t kWrapWaits = 1;
constexpr uint8_t kWrapLastColumn = 2;
// Ends what the last column left, for the character now printed. That character decides
// by the mode in force when it comes: the waiting wrap comes with automatic wrap on
// (switching the mode off and on again in between keeps it); with the mode off the
// character takes the last column again.
inline void EmWrapForCharacter(te* t) {
  const bool wrap = t->wrappending == kWrapWaits && t->autowrap;
  t->wrappending = 0;
  if (wrap) dowrap(t, 0);
}

// Attributes and colours.
// Colour mode: attributes carry their colours (otherwise the normal colours, 0xFF).
inline bool EmColorMode(const te* t) { return (t->features & kFeatColor) != 0; }
void attroff(te* t, teattrsave* saved);
void attron(te* t, const teattrsave* saved);
// The default attribute: the normal colours of class 0 (the normal colours without colour
// mode), with the erase protection in force where the variant keeps it.
inline uint32_t EmGetDefaultAttr(const te* t) {
  const uint32_t attr = (t->features & kFeatKeepEraseProtect) ? (t->attr & kCellEraseProtect) : 0;
  return attr | (EmColorMode(t) ? (t->cat[0].colour & kCellColorMask) : 0xFF000000u);
}
uint32_t EmGetDefDefaultAttr(te* t);
// The colours an attribute's class has now; a class with the normal colours takes those
// of class 0. Inline: every colour change of the host asks for them.
inline uint32_t EmGetInuseColor(const te* t, uint32_t attr) {
  uint32_t colour = t->cat[(attr >> 20) & 0xF].colour & kCellColorMask;
  if (colour == 0xFF000000u) colour = t->cat[0].colour & kCellColorMask;
  return colour;
}
inline uint32_t EmGetColorBits(const te* t, uint32_t attr) {
  if (!EmColorMode(t)) return (attr & 0xFFFFFF) | 0xFF000000u;
  return (attr & 0xFFFFFF) | EmGetInuseColor(t, attr);
}
uint32_t EmGetDefColorBits(te* t, uint32_t attr);
// Stores a cell at the cursor column of a row's cells (none: only shown) and shows it at
// the video cursor: the one path of a character or blank that is both stored and drawn.
inline void EmPutCell(te* t, tecell* cells, tecell cell) {
  if (cells) cells[t->col] = cell;
  EmOutChar(t, cell);
}
// Wide characters: a write, erase, insert or delete over columns first to end - 1 of a
// row that takes one half of a wide character leaves the other half a blank in its
// attribute, stored and drawn (EmSplitWide). Inline, as printing asks before every write.
void EmSplitWide(te* t, int row, int first, int end);
inline void EmMendWide(te* t, int row, const tecell* cells, int first, int end) {
  if (first < end && ((cells[first] & kCellWideRight) | (cells[end - 1] & kCellWide)) != 0) [[unlikely]]
    EmSplitWide(t, row, first, end);
}
// Blanks every half without its other half in a row of cols cells (after its cells were
// moved or cut by other means); true when one was blanked.
bool EmMendWideCells(tecell* cells, int cols);
// The physical attribute an attribute is drawn with: its class's display flags (the
// protected class added for a protected cell) with the colours the cell shows, class
// colours, brightness and swap applied. The one place that works out the colour of an
// attribute, for the screen (EmSetColorAndAttr) and for the video bridge's clears.
inline uint32_t EmPhysAttr(const te* t, uint32_t attr) {
  uint32_t classattr = attr;
  if (attr & kCellProtected) classattr |= t->protattr;
  int cls = static_cast<int>((classattr >> 20) & 0xF);
  uint32_t flags = t->cat[cls].flags;
  if (flags >= kPhysUseDefault) flags = t->defcat[cls].flags;
  uint32_t colour = (attr & kCellColorMask) == 0xFF000000u ? (t->cat[cls].colour & kCellColorMask) : (attr & kCellColorMask);
  // A class with the normal colours takes those of class 0, before brightness and swap.
  if (colour == 0xFF000000u) colour = t->cat[0].colour & kCellColorMask;
  if (flags & kPhysBright) colour |= 0x08000000u;
  if (flags & kPhysNormal) colour &= ~0x08000000u;
  flags &= ~(kPhysBright | kPhysNormal);
  if (flags & kPhysSwap) {
    uint32_t fg = (colour >> 24) & 0xF;
    uint32_t bg = (colour >> 28) & 0xF;
    colour = (fg << 28) | (bg << 24);
    flags &= ~kPhysSwap;
  }
  return (flags & ~kCellColorMask) | colour;
}
// The attribute in force, and the video layer's while drawing is on (with drawing off the
// video layer takes none).
inline void EmSetColorAndAttr(te* t, uint32_t attr) {
  if (t->vidon) VidSetAttr(t, EmPhysAttr(t, attr));
  t->attr = attr & ~kCellLowMask;
}
// Whether the record has a window (or a bridge painting for it) that keeps a class brush:
// without one the brush is not kept anywhere, and the host's colour changes, as random as
// its renditions, need not ask which brush they would make.
inline bool EmTakesBrush(const te* t) { return (t->dc != nullptr) | (t->vidbridge != nullptr); }
// The same after the window's class brush (the background of later clears) follows an
// attribute of class 0; without colour mode the attribute keeps the normal colours.
inline void EmSetAttr(te* t, uint32_t attr) {
  if (!EmColorMode(t)) {
    if (EmTakesBrush(t) && !(attr & kCellClassMask)) vidSetClassBrush(t, (t->attr & kCellReverse) ? t->fgrgb : t->bgrgb);
    attr = (attr & 0x00FFFFFF) | 0xFF000000u;
  } else if (EmTakesBrush(t) && !(attr & kCellClassMask)) {
    vidSetClassBrush(t, t->rgbmap[(attr >> 28) & 0xF]);
  }
  EmSetColorAndAttr(t, attr);
}

// A run of attribute changes of which only the last must reach the video layer (one SGR
// with a reset and several colours). set() keeps a step in te.attr as EmSetAttr leaves
// it; finish() hands the last step, or a final attribute, to EmSetAttr once, with the
// window brush an earlier step of class 0 chose. Without colour mode every step goes to
// EmSetAttr at once: there the brush of a step depends on the step before.
class AttrSteps {
 public:
  explicit AttrSteps(te* t) : t_(t), batch_(EmColorMode(t)) {}
  void set(uint32_t attr) {
    if (!batch_) {
      EmSetAttr(t_, attr);
      return;
    }
    if (!pending_ && t_->vidon) drawCollected();
    t_->attr = attr & ~kCellLowMask;
    pending_ = true;
    if (!(attr & kCellClassMask)) {
      brush_ = true;
      brushAttr_ = attr;
    }
  }
  void finish() {
    if (pending_) finish(t_->attr);
  }
  void finish(uint32_t attr) {
    // EmSetAttr sets the brush itself for an attribute of class 0.
    if (brush_ && EmTakesBrush(t_) && (attr & kCellClassMask)) vidSetClassBrush(t_, t_->rgbmap[(brushAttr_ >> 28) & 0xF]);
    pending_ = brush_ = false;
    EmSetAttr(t_, attr);
  }

 private:
  // Text collected so far is drawn with the attribute it was written with (a line feed
  // in it clears the new row with te.attr), before the first step changes it.
  void drawCollected();

  te* t_;
  bool batch_;
  bool pending_ = false;
  bool brush_ = false;
  uint32_t brushAttr_ = 0;
};
void EmMapColor(te* t, uint32_t classattr, int colour, int setdefault);
void _EmMapColor(te* t, uint32_t classattr, int colour, int setdefault);
inline void EmCopyColorMap(tecat* destination, const tecat* source) { std::memcpy(destination, source, sizeof(tecat) * 16); }
// The colour map of the classes as the defaults have it.
inline void EmResetColorMap(te* t) { EmCopyColorMap(t->cat, t->defcat); }

// Pages and size.
void selpage(te* t, int page, int redraw);
void selnext(te* t);
void selprev(te* t);
void set132col(te* t, int mode);
void setvlines(te* t, int rows);

// Clearing and erasing.
void vclear(te* t);
void vclear2(te* t, int tohistory);
void vclreol(te* t, int row, int col);
void _vclreol(te* t, int row, int col, int resetattr);
void vclrbol(te* t, int row, int col);
void _vclrbol(te* t, int row, int col, int resetattr);
void vclreos(te* t, int row, int col);
void verasech(te* t, int row, int col, int count);

// Insert, delete and scroll.
void vinsert(te* t, int ch, int advance);
// Inserts count cells (taking te.attr) at the cursor; the cursor then moves advance right.
void vinsertcells(te* t, const tecell* cells, int count, int advance);
void vdelete(te* t, int count);
void viline(te* t, int row);
void vdline(te* t, int row);
void vdscroll(te* t, int row);
void vuscroll(te* t, int row, int draw);
void vsline(te* t, int first, int last, int left, int right);

// Redraw.
void vredraw(te* t);
void _vredraw(te* t, int firstrow, int firstcol, int endrow, int endcol, int cleared);
// Stores a cell at the cursor and repaints that cell as the buffer holds it: the one path
// of a cell write in the families whose cells carry their field's look (Wyse, TVI, ADM,
// PC-TERM, IBM 3151), where a cell is drawn from the buffer, not as text in the attribute in force.
inline void EmPutCursorCell(te* t, tecell cell) {
  t->rowptr[t->row][t->col] = cell;
  _vredraw(t, t->row, t->col, t->row + 1, t->col + 1, 0);
}
// Stores and draws cells[0 .. last - first] into columns first to last of the cursor row.
void _vreline(te* t, const tecell* cells, int first, int last);
void testdisp(te* t, int ch);
void vbell(te* t);

}  // namespace bv
