#include "platform/print/cups_destination.h"

#include "lib/os/driver.h"

namespace bv {

namespace {
constexpr const char* kCupsLibrary = "libbrisvale-cups.so";
constexpr const char* kCupsEntry = "bv_cups_print_pdf_v1";
using PrintEntry = void (*)(const std::string& pdf, const std::string& title, bool duplex,
                            const std::string& destination, int copies, PrintOutcome* outcome);
}  // namespace

PrintOutcome cupsPrintPdf(const std::string& pdf, const std::string& title, bool duplex, const std::string& destination,
                          int copies) {
  std::string why;
  auto print = reinterpret_cast<PrintEntry>(LoadPluginEntry(kCupsLibrary, kCupsEntry, &why));
  if (!print) return {PrintResult::Failed, "Printing is not installed: " + why};
  PrintOutcome outcome;
  print(pdf, title, duplex, destination, copies, &outcome);
  return outcome;
}

}  // namespace bv
