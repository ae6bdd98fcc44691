// The keyboard's look and keys of the application's controls. Whatever has the keyboard
// focus shows it with a ring that stands at least 3:1 against what it is drawn on (WCAG's
// level for the parts of a control), on a light and a dark desktop scheme alike:
//   a push or tool button, flat ones (the rows of the form screens, the browser's back
//     and forward) included: the ring inside its edge, against its face as the style
//     paints it, or against what lies behind a flat one;
//   a list or a tree: the ring on its current row, against the row's ground;
//   a text area: the ring inside its edge, against its ground;
//   a check box, a text field, a spin box, a slider, a combo box: the ring just around
//     it, against what the window paints there.
// Return or Enter on a focused button presses it as Space does.
#pragma once

class QColor;
class QWidget;

namespace bv {

// Watches the application's controls from now on; installing it again does nothing.
void installFocusMarks();

// The ring's colour for this button: the palette's highlight, darkened or lightened until
// it stands out from the background the button is drawn on.
QColor focusRingColour(const QWidget* button);

}  // namespace bv
