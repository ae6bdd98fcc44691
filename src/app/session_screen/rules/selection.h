// Text selection rules as plain functions: the word a long press selects, how a
// selection is kept in order while its handles move, the cell rectangles a selection is
// drawn and repainted in, and the text a copy takes.
//
// Cells are (column, row), both from 0; a point with a negative coordinate is no
// selection. No Qt here: the terminal view and its tests share these rules.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "session/runtime/screen_access.h"

namespace bv {

struct app_s;

struct CellPoint {
  int column = -1;
  int row = -1;
  bool valid() const { return column >= 0 && row >= 0; }  // isValidCopyPoint
  bool operator==(const CellPoint&) const = default;
};

// highlightType: a line selection runs like text from the start to the end; a block
// selection is the rectangle between them.
enum HighlightType : int { kHighlightBlock = 0, kHighlightLine = 1 };

struct Selection {
  CellPoint start;  // (-1, -1): none
  CellPoint end;    // inclusive
  int type = kHighlightLine;
  bool exists() const { return start.column >= 0; }
};

// Inclusive cell rectangle; `empty` stands for the null rectangle.
struct CellRect {
  int left = 0, top = 0, right = -1, bottom = -1;
  bool empty() const { return right < left || bottom < top; }
  bool operator==(const CellRect&) const = default;
};

// What the rules read of a screen.
class SelectionScreen {
 public:
  virtual ~SelectionScreen() = default;
  virtual int columns() const = 0;
  virtual int rows() const = 0;
  // The character the cell shows (Unicode, whole).
  virtual uint32_t charAt(int row, int column) const = 0;
  // The row runs on into the next one (a wrapped line).
  virtual bool rowContinues(int row) const { (void)row; return false; }
  // The cell is the second half of a wide character, which the cell before shows.
  virtual bool secondHalf(int row, int column) const { (void)row, (void)column; return false; }
};

// The session's screen in its emulation mode: the character engine's cells as they show
// through the code page, or the IBM screen's cell bytes.
class AppSelectionScreen : public SelectionScreen {
 public:
  explicit AppSelectionScreen(app_s* app) : screen_(app) {}
  int columns() const override { return screen_.columns(); }
  int rows() const override { return screen_.rows(); }
  uint32_t charAt(int row, int column) const override { return screen_.charAt(row, column); }
  bool rowContinues(int row) const override { return screen_.rowContinues(row); }
  bool secondHalf(int row, int column) const override { return screen_.secondHalf(row, column); }

 private:
  ScreenAccess screen_;
};

// Cell geometry in framebuffer pixels (getEmuSize, getCharSize, getOffset).
struct CellGeometry {
  int columns = 0, rows = 0;
  int cellWidth = 0, cellHeight = 0;
  int offsetLeft = 0, offsetTop = 0;
};

// viewToRowCol: the cell under a pixel, clamped to the screen on every side (a point
// left of or above the screen is in column or row 0).
CellPoint cellAtPixel(double x, double y, const CellGeometry& g);

// First and last column of the word under a long press: a run of blanks when a blank
// was pressed, else a run of ASCII letters and digits; a pressed character of neither
// class (punctuation, anything from 0x80) is selected alone.
struct ColumnRange {
  int first, last;
  bool operator==(const ColumnRange&) const = default;
};
ColumnRange wordAt(const SelectionScreen& screen, CellPoint pressed);

// updateHighlightStart:End: — the new points clamped to the screen and kept in order:
// a start that moved may not pass the end, an end that moved may not precede the start
// (a line selection by rows then columns on one row, a block selection per coordinate).
Selection normaliseSelection(CellPoint start, CellPoint end, const Selection& stored, int columns, int rows);

// viewRectFromHighlight: the cells to repaint around a selection (rows may lie outside
// the screen).
CellRect highlightArea(const Selection& s, int columns);
// The pieces a selection is drawn in: top, middle, bottom for a line selection (empty
// where there is none), the rectangle alone for a block selection.
std::array<CellRect, 3> highlightPieces(const Selection& s, int columns);

// One row's text from column c0 to c1 (cells off the screen skipped), with a line end
// unless the range reaches the last column of a row that runs on.
std::u32string rowText(const SelectionScreen& screen, int row, int c0, int c1);
// What copy: puts on the clipboard: the selection's rows joined, without one final line
// end; empty for no selection.
std::u32string selectionText(const SelectionScreen& screen, const Selection& s);

}  // namespace bv
