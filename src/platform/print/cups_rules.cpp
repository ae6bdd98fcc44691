#include "platform/print/cups_destination.h"

#include <cups/cups.h>

#include <algorithm>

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

JobOnServer jobOnServer(int jobState, const std::vector<std::string>& stateReasons, int documents) {
  if (jobState == IPP_JSTATE_CANCELED || jobState == IPP_JSTATE_ABORTED) return JobOnServer::Stopped;
  if (jobState == IPP_JSTATE_COMPLETED) return JobOnServer::HasDocument;
  if (documents >= 0) return documents > 0 ? JobOnServer::HasDocument : JobOnServer::WaitsForDocument;
  // A server that does not count documents holds a job whose document has not come with
  // one of these reasons (a job held for a time of day or by an operator has its document).
  auto told = [&](const char* reason) {
    return std::find(stateReasons.begin(), stateReasons.end(), reason) != stateReasons.end();
  };
  if (jobState == IPP_JSTATE_HELD && (told("job-incoming") || told("job-data-insufficient")))
    return JobOnServer::WaitsForDocument;
  return JobOnServer::HasDocument;
}

}  // namespace bv
