// Printing in the windowed application: the system's print service installed for the
// session, a failed job put to the person (try again, save as PDF, drop it), and the
// print-screen key's action.
#pragma once

#include <memory>

namespace bv {

struct app_s;
class MorPrintConfigModel;
class PrintService;

// The windowed program's print service: the print dialog, then the chosen printer (or a
// PDF); a failed job is put to the person.
std::unique_ptr<PrintService> makePrintService();
// Hands the session its print service and printer configurations and installs the
// engine's print hooks.
void installPrinting(app_s* app, PrintService& service, MorPrintConfigModel& printers);
// The keyboard's print-screen key (the session screen's printScreen:): prints the screen
// when the feature is on and the session is a terminal (a browser session prints nothing).
void printScreenKey(app_s* app, bool browserMode);

}  // namespace bv
