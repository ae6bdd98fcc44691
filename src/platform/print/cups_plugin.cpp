// The CUPS side of printing, in its own plugin library ("libbrisvale-cups.so" beside the
// program): libcups brings GnuTLS, Avahi and Kerberos, which a start without a print job
// need not map (cups_destination.cpp loads it for the first job).
#include <cups/cups.h>

#include <atomic>
#include <memory>

#include "platform/print/cups_destination.h"

namespace bv {
namespace {

struct DestDeleter {
  void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
struct InfoDeleter {
  void operator()(cups_dinfo_t* i) const { cupsFreeDestInfo(i); }
};

PrintOutcome lastError(PrintResult kind, http_t* http) {
  int ipp = cupsLastError();
  int status = http ? httpGetStatus(http) : HTTP_STATUS_NONE;
  if (printerAnsweredBusy(ipp, status)) return {PrintResult::Busy, cupsLastErrorString()};
  return {kind, cupsLastErrorString()};
}

// A connection of the job's own to the print server (the one CUPS_SERVER, client.conf or
// the default names): a server that stops answering is waited for in short steps, and
// given up once the program ends (cancel) or after a minute of silence.
class ServerConnection {
 public:
  explicit ServerConnection(const std::atomic<bool>* cancel) : cancel_(cancel) {
    http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMs, nullptr);
    if (http_) httpSetTimeout(http_, kStepSeconds, keepWaiting, this);
  }
  ~ServerConnection() {
    if (http_) httpClose(http_);
  }
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;
  // Without a server to connect to, the library's own connection (a destination it
  // finds another way) is used.
  http_t* get() const { return http_ ? http_ : CUPS_HTTP_DEFAULT; }

 private:
  static constexpr int kConnectMs = 5000;
  static constexpr double kStepSeconds = 0.25;
  static constexpr int kSilentSteps = 240;
  static int keepWaiting(http_t*, void* self) {
    auto* c = static_cast<ServerConnection*>(self);
    return !(c->cancel_ && c->cancel_->load()) && ++c->silentSteps_ < kSilentSteps;
  }
  const std::atomic<bool>* cancel_;
  http_t* http_ = nullptr;
  int silentSteps_ = 0;
};

PrintOutcome printPdf(const std::string& pdf, const std::string& title, bool duplex, const std::string& destination,
                      int copies, const std::atomic<bool>* cancel) {
  ServerConnection http(cancel);
  std::unique_ptr<cups_dest_t, DestDeleter> dest(
      cupsGetNamedDest(http.get(), destination.empty() ? nullptr : destination.c_str(), nullptr));
  if (!dest && !destination.empty()) return {PrintResult::Failed, "The printer " + destination + " is not there any more."};
  if (!dest) return {PrintResult::NoPrinter, "No printer is set up on this computer."};
  std::unique_ptr<cups_dinfo_t, InfoDeleter> info(cupsCopyDestInfo(http.get(), dest.get()));
  if (!info) return lastError(PrintResult::Failed, http.get());
  if (!cupsCheckDestSupported(http.get(), dest.get(), info.get(), "document-format", CUPS_FORMAT_PDF) &&
      cupsFindDestSupported(http.get(), dest.get(), info.get(), "document-format"))
    return {PrintResult::Failed, "The printer does not accept PDF documents."};
  bool duplexSupported = cupsCheckDestSupported(http.get(), dest.get(), info.get(), CUPS_SIDES,
                                                CUPS_SIDES_TWO_SIDED_PORTRAIT) != 0;
  cups_option_t* options = nullptr;
  int count = 0;
  for (const auto& [name, value] : printJobOptions(duplex, duplexSupported))
    count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
  const std::string copiesText = std::to_string(copies);
  if (copies > 1 && cupsCheckDestSupported(http.get(), dest.get(), info.get(), CUPS_COPIES, copiesText.c_str()))
    count = cupsAddOption(CUPS_COPIES, copiesText.c_str(), count, &options);
  int job = 0;
  ipp_status_t created = cupsCreateDestJob(http.get(), dest.get(), info.get(), &job, title.c_str(), count, options);
  PrintOutcome outcome;
  if (created != IPP_STATUS_OK || job <= 0) {
    outcome = lastError(PrintResult::Failed, http.get());
  } else if (cupsStartDestDocument(http.get(), dest.get(), info.get(), job, title.c_str(), CUPS_FORMAT_PDF, count,
                                   options, 1) != HTTP_STATUS_CONTINUE) {
    outcome = lastError(PrintResult::Failed, http.get());
    cupsCancelDestJob(http.get(), dest.get(), job);
  } else {
    bool written = true;
    for (size_t at = 0; at < pdf.size() && written; at += 65536) {
      size_t n = std::min<size_t>(65536, pdf.size() - at);
      written = cupsWriteRequestData(http.get(), pdf.data() + at, n) == HTTP_STATUS_CONTINUE;
    }
    ipp_status_t finished = cupsFinishDestDocument(http.get(), dest.get(), info.get());
    if (!written || finished > IPP_STATUS_OK_EVENTS_COMPLETE) outcome = lastError(PrintResult::Failed, http.get());
  }
  cupsFreeOptions(count, options);
  if (outcome.result == PrintResult::Failed && outcome.reason.empty()) outcome.reason = "The printer refused the job.";
  return outcome;
}

}  // namespace
}  // namespace bv

extern "C" __attribute__((visibility("default"))) void bv_cups_print_pdf_v2(
    const std::string& pdf, const std::string& title, bool duplex, const std::string& destination, int copies,
    const std::atomic<bool>* cancel, bv::PrintOutcome* outcome) {
  *outcome = bv::printPdf(pdf, title, duplex, destination, copies, cancel);
}
