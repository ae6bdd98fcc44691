// Where the screens take their colours from: the desktop's palette, text and background
// alike, so a light or a dark desktop scheme gives readable screens. A part that paints a
// background of its own (the alert's dark face, the session's black screen) sets its text
// colour with it; everything else asks here. What a part is:
//   Page   the ground behind a form's sections, a screen's bar: Window with WindowText.
//   Row    a form's row and what is drawn on it (its title, a switch's note, a flat
//          button's text): Base with Text.
//   Muted  quieter text (a section's header, a footnote, a row's accessory), on a page
//          or a row: between the text and its ground, but still readable.
//   Value  the value a row shows at its right: the desktop's link colour, readable on a row.
//   Fault  a message that tells of a fault: red, readable on a page or a row.
// Text stands at least 4.5:1 against its ground (WCAG's level for text).
#pragma once

#include <QColor>

class QWidget;

namespace bv {

constexpr double kTextContrast = 4.5;

// WCAG's contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);

// The colour moved step by step towards black or white (whichever the grounds stand
// further from) until it stands `ratio` against every one of them.
QColor standingOut(const QColor& colour, std::initializer_list<QColor> grounds, double ratio);

enum class ScreenPart { Page, Row, Muted, Value, Fault };

// A chosen or focused row drawn in the highlight: the desktop's highlight, darkened or
// lightened until its text (the desktop's highlighted text) reads on it.
struct ChosenColours {
  QColor ground, text;
};
ChosenColours chosenColours();

// The text colour of the part, for what cannot be given a palette (a list's own rows).
QColor textColourOf(ScreenPart part);

// Gives the widget the colours of the part from the desktop's palette (and again whenever
// the desktop's palette changes). Page and Row fill the widget's background.
void paintAs(QWidget* widget, ScreenPart part);

}  // namespace bv
