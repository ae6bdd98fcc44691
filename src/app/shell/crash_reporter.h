// The crash reporter (MorCrashReporter): at an activation with a report of an earlier run
// pending (after the passcode), it asks the person whether to send it, by mail or by an
// upload to the report server, and whether the trace log's tail may go with it. Nothing is
// sent without that consent. The report is removed once declined, uploaded, or confirmed
// as mailed; a failed or cancelled upload keeps it for the next activation.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/url_request.h"
#include "session/mail/mail_message.h"

namespace bv {

class MorAlertView;

// Where the reports go when no setting names another server ("crashReportServer"), and
// the mail address when none names another ("crashReportAddress"). Both are placeholders
// a site replaces by its own.
inline constexpr const char* kMorCrashReportServer = "https://brisvale.example/crashreport.php";
inline constexpr const char* kMorCrashReportAddress = "crashes@brisvale.example";

// Reads the pending report with its symbols; called on a worker thread, never the
// window's. The collector's (MorCrashCollector::pendingReport) unless another is handed in.
class MorCrashReportReader {
 public:
  virtual ~MorCrashReportReader() = default;
  virtual std::optional<std::string> pendingReport(const std::string& directory, std::string* error) const = 0;
};

class MorCrashReporter : public QObject {
  Q_OBJECT

 public:
  struct Options {
    std::string directory;  // the collector's report folder
    std::string appTitle = "Brisvale";
    std::string banner;     // the program's banner line (the upload's "appname")
    std::string logPath;    // the trace log
    std::string caFile;     // authorities of the report server (the system's when empty)
  };
  // The report is mailed through `mail`; `reader` (the collector's when null) is shared
  // with the worker that reads, which may outlive the reporter.
  MorCrashReporter(Options options, MailService& mail, std::shared_ptr<const MorCrashReportReader> reader = nullptr);
  ~MorCrashReporter() override;

  // The upload address: the setting "crashReportServer", else kMorCrashReportServer.
  static std::string serverUrl();
  // The mail address: the setting "crashReportAddress", else kMorCrashReportAddress.
  static std::string mailAddress();

  bool haveCrashReport() const;
  // The offer, its questions blocking prompts; an upload goes on in the event loop.
  void handleCrashReport();
  bool uploading() const { return bool(request_); }
  // "Cancel" on the "Submitting Report" alert: the upload stops, the report stays.
  void cancelUpload();
  MorAlertView* progressAlert() const { return progress_; }

 signals:
  // An upload came to its end: the server took the report (it is removed), or the
  // exchange failed (it is kept).
  void uploadEnded(bool succeeded);
  // The person stopped the upload; the report stays.
  void uploadCancelled();

 private:
  void webSubmit();
  void postReport(const std::string& report);
  void mailReport();
  void mailReportText(const std::string& report);
  // The mail program's answer: a failure is told, a hand-off asks whether it went.
  void mailed(bool handed, const std::string& reason);
  void endUpload(bool ok);
  void URLRequestFinished(MorURLRequest& request);
  void URLRequestFailed(MorURLRequest& request);
  // Reads the report off the window's thread (addr2line may take a while); `then` runs on
  // the window's thread with it. A report that cannot be read is traced and purged, and
  // `then` is not called.
  void withCrashData(std::function<void(const std::string& report)> then);
  std::optional<std::string> privateCopy(const std::string& data, const std::string& name);
  void closeProgress();

  Options options_;
  MailService& mail_;
  std::shared_ptr<const MorCrashReportReader> reader_;
  std::string email_;
  bool withLog_ = false;
  std::unique_ptr<MorURLRequest> request_;
  std::unique_ptr<MorURLRequest> ended_;  // the finished request, until the event loop drops it
  struct ReadReport {
    std::optional<std::string> report;
    std::string error;
  };
  QFutureWatcher<ReadReport>* reading_ = nullptr;  // the read under way, a child
  MorAlertView* progress_ = nullptr;
};

}  // namespace bv
