// The keyboard's look and keys of every push and tool button of the application, flat
// ones (the rows of the form screens, the browser's back and forward) included: the
// focused button is drawn with a ring, and Return or Enter on it presses it as Space does.
#pragma once

class QColor;
class QWidget;

namespace bv {

// Watches the application's buttons from now on; installing it again does nothing.
void installButtonFocus();

// The ring's colour for this button: the palette's highlight, darkened or lightened until
// it stands out from the background the button is drawn on.
QColor focusRingColour(const QWidget* button);

}  // namespace bv
