// The CUPS side of printing, in its own plugin library ("libbrisvale-cups.so" beside the
// program): libcups brings GnuTLS, Avahi and Kerberos, which a start without a print job
// need not map (cups_destination.cpp loads it for the first job).
#include <cups/cups.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/print/cups_destination.h"

namespace bv {
namespace {

struct DestDeleter {
  void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
struct InfoDeleter {
  void operator()(cups_dinfo_t* i) const { cupsFreeDestInfo(i); }
};

// A connection of the job's own to the print server (the one CUPS_SERVER, client.conf or
// the default names): a server that stops answering is waited for in short steps, and
// given up once the program ends (cancel) or after a minute of silence.
class ServerConnection {
 public:
  explicit ServerConnection(const std::atomic<bool>* cancel) : cancel_(cancel) {
    http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMs, nullptr);
    if (http_) httpSetTimeout(http_, kStepSeconds, keepWaiting, this);
  }
  ~ServerConnection() { close(); }
  void close() {
    if (http_) httpClose(http_);
    http_ = nullptr;
  }
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;
  // Without a server to connect to, the library's own connection (a destination it
  // finds another way) is used.
  http_t* get() const { return http_ ? http_ : CUPS_HTTP_DEFAULT; }
  // Whether the last request had the server's answer (an HTTP status came back). The
  // library's own connection cannot be asked: what the library reports is taken.
  bool answered() const { return !http_ || httpGetStatus(http_) >= HTTP_STATUS_OK; }
  // Why the last request had no answer, as the person reads it after "did not answer: ".
  std::string whyNoAnswer() const {
    if (cancel_ && cancel_->load()) return "the program ended first";
    if (silentSteps_ >= kSilentSteps) return "it was silent for a minute";
    const int error = http_ ? httpError(http_) : 0;
    switch (error) {
      case 0:
      case EPIPE:  // the library's word for a connection the server closed
        return "it closed the connection";
      case ECONNRESET:
        return "the connection was reset";
      default:
        return strerror(error);
    }
  }
  // The outcome of a request that failed: the server's own answer when it gave one (busy
  // answers told apart), else what did not happen ("The print server did not answer")
  // and why.
  PrintOutcome problem(const std::string& notDone = "The print server did not answer",
                       const std::string& refused = "The printer refused the job.") const {
    if (!answered()) return {PrintResult::Failed, notDone + ": " + whyNoAnswer() + "."};
    // After a request that failed without an answer of the server's, the library's status
    // is not the server's word ("successful-ok", "Success"): it is never told as one.
    const int ipp = cupsLastError();
    const std::string said = ipp > IPP_STATUS_OK_EVENTS_COMPLETE ? cupsLastErrorString() : "";
    if (printerAnsweredBusy(ipp, http_ ? httpGetStatus(http_) : HTTP_STATUS_NONE))
      return {PrintResult::Busy, said.empty() ? "The printer is busy." : said};
    return {PrintResult::Failed, said.empty() ? refused : said};
  }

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

// What the print server says of a job, read back over a connection of its own (the
// job's may be dead). A job still waiting there for its document is cancelled: it would
// only wait on the server until the server gives it up.
struct JobCheck {
  bool told = false;  // the server answered with the job's state
  JobOnServer state = JobOnServer::WaitsForDocument;
  std::string why;  // when not told: why ("it closed the connection", the server's status)
};

JobCheck checkJob(cups_dest_t* dest, int job, const std::atomic<bool>* cancel) {
  ServerConnection http(cancel);
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  if (const char* uri = cupsGetOption("printer-uri-supported", dest->num_options, dest->options)) {
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
  } else {
    const std::string jobUri = "ipp://localhost/jobs/" + std::to_string(job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, jobUri.c_str());
  }
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  static const char* const kWanted[] = {"job-state", "job-state-reasons", "number-of-documents"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, kWanted);
  std::unique_ptr<ipp_t, decltype(&ippDelete)> response(cupsDoRequest(http.get(), request, "/"), ippDelete);
  JobCheck check;
  ipp_attribute_t* state = response ? ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM) : nullptr;
  if (!response) {
    check.why = http.answered() ? "it could not be asked" : http.whyNoAnswer();
    return check;
  }
  if (const ipp_status_t status = ippGetStatusCode(response.get()); status > IPP_STATUS_OK_EVENTS_COMPLETE || !state) {
    check.why = !state && status <= IPP_STATUS_OK_EVENTS_COMPLETE ? "it did not tell the job's state"
                                                                  : std::string("it answered ") + ippErrorString(status);
    return check;
  }
  std::vector<std::string> reasons;
  if (ipp_attribute_t* r = ippFindAttribute(response.get(), "job-state-reasons", IPP_TAG_KEYWORD))
    for (int i = 0; i < ippGetCount(r); ++i) reasons.emplace_back(ippGetString(r, i, nullptr));
  ipp_attribute_t* documents = ippFindAttribute(response.get(), "number-of-documents", IPP_TAG_INTEGER);
  check.told = true;
  check.state = jobOnServer(ippGetInteger(state, 0), reasons, documents ? ippGetInteger(documents, 0) : -1);
  if (check.state == JobOnServer::WaitsForDocument) cupsCancelDestJob(http.get(), dest, job);
  return check;
}

constexpr const char* kNotWhole = "The print server did not get the whole document";

PrintOutcome printPdf(const std::string& pdf, const std::string& title, bool duplex, const std::string& destination,
                      int copies, const std::atomic<bool>* cancel) {
  ServerConnection http(cancel);
  std::unique_ptr<cups_dest_t, DestDeleter> dest(
      cupsGetNamedDest(http.get(), destination.empty() ? nullptr : destination.c_str(), nullptr));
  // Only a server that answered can say it has no such printer.
  if (!dest && !http.answered()) return http.problem();
  if (!dest && !destination.empty()) return {PrintResult::Failed, "The printer " + destination + " is not there any more."};
  if (!dest) return {PrintResult::NoPrinter, "No printer is set up on this computer."};
  std::unique_ptr<cups_dinfo_t, InfoDeleter> info(cupsCopyDestInfo(http.get(), dest.get()));
  if (!info) return http.problem();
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
  if (created != IPP_STATUS_OK || job <= 0) {
    cupsFreeOptions(count, options);
    return http.problem();
  }
  // After the document the library reports the last status it had, which a connection
  // that went leaves at the job's creation: the document counts as the server's only
  // once the server says so, in its answer to the document or in the job's state read
  // back over a connection of its own.
  PrintOutcome sending;
  if (cupsStartDestDocument(http.get(), dest.get(), info.get(), job, title.c_str(), CUPS_FORMAT_PDF, count, options,
                            1) != HTTP_STATUS_CONTINUE) {
    sending = http.problem(kNotWhole);
  } else {
    bool written = true;
    for (size_t at = 0; at < pdf.size() && written; at += 65536) {
      size_t n = std::min<size_t>(65536, pdf.size() - at);
      written = cupsWriteRequestData(http.get(), pdf.data() + at, n) == HTTP_STATUS_CONTINUE;
    }
    const bool finished = cupsFinishDestDocument(http.get(), dest.get(), info.get()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    if (!written || !finished || !http.answered())
      sending = http.problem(kNotWhole);
    else if (http.get() == CUPS_HTTP_DEFAULT)  // it cannot tell the server's answer from a connection that went
      sending = {PrintResult::Failed, std::string(kNotWhole) + "."};
  }
  cupsFreeOptions(count, options);
  const bool serverSaidDone = sending.result == PrintResult::Done;
  const bool serverRefused = !serverSaidDone && http.answered() && http.get() != CUPS_HTTP_DEFAULT;
  http.close();  // one connection at a time
  const JobCheck check = checkJob(dest.get(), job, cancel);
  if (check.told) {
    switch (check.state) {
      case JobOnServer::HasDocument:
        return {};
      case JobOnServer::Stopped:
        return {PrintResult::Failed, "The print server stopped the job."};
      case JobOnServer::WaitsForDocument:
        return serverSaidDone ? PrintOutcome{PrintResult::Failed, std::string(kNotWhole) + "."} : sending;
    }
  }
  // The server could not be asked: its own answer to the document is its word.
  if (serverSaidDone || serverRefused) return sending;
  return {PrintResult::Failed, "The print server did not confirm that it has the document: " + check.why + "."};
}

// The printers the print server has, the default one and whether it prints two-sided,
// over a connection of their own: a server that stops answering is given up as a job's
// requests are, and only a server that answered can say it has no printer.
PrinterList printers(const std::atomic<bool>* cancel) {
  ServerConnection http(cancel);
  PrinterList list;
  auto notAnswered = [&] {
    list = PrinterList{false, http.problem().reason, {}, {}, false};
    return list;
  };
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(http.get(), &dests);
  const std::unique_ptr<cups_dest_t, std::function<void(cups_dest_t*)>> owned(
      dests, [count](cups_dest_t* d) { cupsFreeDests(count, d); });
  if (count <= 0) return http.answered() ? list : notAnswered();
  for (int i = 0; i < count; ++i)
    list.names.push_back(dests[i].instance ? std::string(dests[i].name) + "/" + dests[i].instance : dests[i].name);
  cups_dest_t* chosen = cupsGetDest(nullptr, nullptr, count, dests);
  if (chosen) list.defaultName = list.names[static_cast<size_t>(chosen - dests)];
  // Without a default, the first is the one whose two sides are asked after.
  if (!chosen) chosen = dests;
  std::unique_ptr<cups_dinfo_t, InfoDeleter> info(cupsCopyDestInfo(http.get(), chosen));
  if (!info && !http.answered()) return notAnswered();
  list.defaultDuplex =
      info && cupsCheckDestSupported(http.get(), chosen, info.get(), CUPS_SIDES, CUPS_SIDES_TWO_SIDED_PORTRAIT) != 0;
  return list;
}

}  // namespace
}  // namespace bv

extern "C" __attribute__((visibility("default"))) void bv_cups_printers_v1(const std::atomic<bool>* cancel,
                                                                           bv::PrinterList* list) {
  *list = bv::printers(cancel);
}

extern "C" __attribute__((visibility("default"))) void bv_cups_print_pdf_v2(
    const std::string& pdf, const std::string& title, bool duplex, const std::string& destination, int copies,
    const std::atomic<bool>* cancel, bv::PrintOutcome* outcome) {
  *outcome = bv::printPdf(pdf, title, duplex, destination, copies, cancel);
}
