// Our own crash collector. Handlers for the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) are installed early; on a fault the handler writes a short text report into a
// file it opened in advance (the signal's name, the fault address, the program's version,
// the program's file and load address, the return addresses of the stack), then lets the
// signal kill the program as it would have. Nothing else goes into a report: no memory
// contents, environment, screen, settings or typed text.
//
// The handler is async-signal-safe: write(2), rename(2) (never over a report that waits:
// place_new_file) and its own number formatting, on a stack of its own (a stack overflow
// still reports).
//
// Each program on the documents folder prepares a file of its own ("writing.crash", else
// "writing N.crash", its name taken by making it, held locked while the program runs): no
// program empties, writes into or removes another's. A report written while another
// waits stays under its own name, and the next start lets it wait in its turn. Names of functions and source
// lines are found on the next start, from the program's own file, by addr2line (binutils).
#pragma once

#include <optional>
#include <string>

namespace bv {

class MorCrashCollector {
 public:
  // The report folder (made private) and the version the report names. Installs the
  // handlers; false with the reason when the folder or the file cannot be prepared.
  static bool enable(const std::string& directory, const std::string& version, std::string* error = nullptr);
  // Puts the signals' default actions back and drops the prepared file (collection off).
  static void disable();
  // Whether a report of an earlier run waits in the folder.
  static bool hasPendingReport(const std::string& directory);
  // The pending report as text, its return addresses followed by the functions and source
  // lines they fall in; nullopt (error set) when it cannot be read or is not a report the
  // handler writes (a number that is none, more frames than it takes). It runs addr2line:
  // a window calls it from a worker thread.
  static std::optional<std::string> pendingReport(const std::string& directory, std::string* error = nullptr);
  // The program's report folder (the documents' "crashes") and version.
  static std::string defaultDirectory();
  static const char* programVersion();
  // The person's choice, the user default "crashReportDisabled" (absent: collecting).
  // Switching it applies at once: the handlers are put in or taken out.
  static bool collectionDisabled();
  static void setCollectionDisabled(bool disabled);
  // Removes the pending report.
  static void purgePendingReport(const std::string& directory);
  // The pending report's path.
  static std::string pendingPath(const std::string& directory) { return directory + "/pending.crash"; }
};

}  // namespace bv
