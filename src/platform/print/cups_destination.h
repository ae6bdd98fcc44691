// A PDF document to the system's default printer through the CUPS destination API. The
// default is CUPS's: the PRINTER or LPDEST variable, the lpoptions default, else the print
// server's (CUPS_SERVER and client.conf name the server), as for every CUPS client.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "session/printing/print_service.h"

namespace bv {

// Sends the PDF as one job to the named destination (empty: the default); blocks while it
// talks to the server or printer, and gives up soon after cancel is set. Copies and
// two-sided printing are asked for only where the destination supports them.
PrintOutcome cupsPrintPdf(const std::string& pdf, const std::string& title, bool duplex,
                          const std::string& destination = "", int copies = 1,
                          const std::atomic<bool>* cancel = nullptr);

// What the print server says of its printers, asked with the bounded wait of a job's own
// connection (a thread of the print kit asks it: the window never waits for the server).
// A server nobody listens on has none; one that takes the connection and does not answer
// is not taken for one without printers.
struct PrinterList {
  bool answered = true;  // the printers are known (false: problem says why not)
  std::string problem;   // "The print server did not answer: it was silent for a minute.", ...
  std::vector<std::string> names;  // "NAME" or "NAME/INSTANCE"
  std::string defaultName;         // the one a job without a choice goes to (empty: none)
  bool defaultDuplex = false;      // it prints two-sided (long edge)
};
// Asks the print server (the one CUPS_SERVER, client.conf or the default names) for its
// printers; blocks while it talks to the server, and gives up soon after cancel is set.
PrinterList cupsPrinters(const std::atomic<bool>* cancel = nullptr);

// The job's options: two-sided printing is asked for only when the printer supports it
// (a printer refuses a job with an option it does not support).
std::vector<std::pair<std::string, std::string>> printJobOptions(bool duplexWanted, bool duplexSupported);

// Whether an IPP status or HTTP status says "busy, try later".
bool printerAnsweredBusy(int ippStatus, int httpStatus);

// What the print server's own account of a job (its job-state, job-state-reasons and,
// where it tells it, number-of-documents; -1 when it does not) says: it has the document
// and prints it, it still waits for the document (it never came whole), or the job was
// stopped there (cancelled or aborted). The state decides: a completed job was printed,
// whatever number of documents the server keeps for it afterwards (many keep none once
// printed); for a job not yet done the number tells apart one still waiting for its
// document.
enum class JobOnServer { HasDocument, WaitsForDocument, Stopped };
JobOnServer jobOnServer(int jobState, const std::vector<std::string>& stateReasons, int documents);

}  // namespace bv
