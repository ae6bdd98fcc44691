// Printing in the windowed application: the system's print service installed for the
// session, a failed job put to the person (try again, save as PDF, drop it), and the
// print-screen key's action.
#pragma once

namespace bv {

struct app_s;

// Installs the print service and the engine's print hooks on the session (null: takes
// the service away again, at the end).
void installPrinting(app_s* app);
// The keyboard's print-screen key (the session screen's printScreen:): prints the screen
// when the feature is on and the session is a terminal (a browser session prints nothing).
void printScreenKey(app_s* app, bool browserMode);

}  // namespace bv
