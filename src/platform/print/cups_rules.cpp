#include "platform/print/cups_destination.h"

#include <cups/cups.h>

namespace bv {

std::vector<std::pair<std::string, std::string>> printJobOptions(bool duplexWanted, bool duplexSupported) {
  std::vector<std::pair<std::string, std::string>> options;
  if (duplexWanted && duplexSupported) options.emplace_back(CUPS_SIDES, CUPS_SIDES_TWO_SIDED_PORTRAIT);
  return options;
}

bool printerAnsweredBusy(int ippStatus, int httpStatus) {
  // A queue that is not accepting jobs for now (paused by its administrator) is a
  // passing state as well: the job is tried again rather than lost.
  return ippStatus == IPP_STATUS_ERROR_BUSY || ippStatus == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ||
         ippStatus == IPP_STATUS_ERROR_TEMPORARY || ippStatus == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS ||
         httpStatus == HTTP_STATUS_SERVICE_UNAVAILABLE;
}

}  // namespace bv
