#include "platform/print/cups_destination.h"

#include "lib/os/driver.h"

namespace bv {

namespace {
constexpr const char* kCupsLibrary = "libbrisvale-cups.so";
constexpr const char* kCupsEntry = "bv_cups_print_pdf_v2";
using PrintEntry = void (*)(const std::string& pdf, const std::string& title, bool duplex,
                            const std::string& destination, int copies, const std::atomic<bool>* cancel,
                            PrintOutcome* outcome);
constexpr const char* kPrintersEntry = "bv_cups_printers_v1";
using PrintersEntry = void (*)(const std::atomic<bool>* cancel, PrinterList* list);
}  // namespace

PrintOutcome cupsPrintPdf(const std::string& pdf, const std::string& title, bool duplex, const std::string& destination,
                          int copies, const std::atomic<bool>* cancel) {
  std::string why;
  auto print = reinterpret_cast<PrintEntry>(LoadPluginEntry(kCupsLibrary, kCupsEntry, &why));
  if (!print) return {PrintResult::Failed, "Printing is not installed: " + why};
  PrintOutcome outcome;
  print(pdf, title, duplex, destination, copies, cancel, &outcome);
  return outcome;
}

PrinterList cupsPrinters(const std::atomic<bool>* cancel) {
  std::string why;
  auto printers = reinterpret_cast<PrintersEntry>(LoadPluginEntry(kCupsLibrary, kPrintersEntry, &why));
  PrinterList list;
  if (!printers) {
    list.answered = false;
    list.problem = "Printing is not installed: " + why;
    return list;
  }
  printers(cancel, &list);
  return list;
}

}  // namespace bv
