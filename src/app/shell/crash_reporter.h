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

class MorCrashReporter : public QObject {
 public:
  struct Options {
    std::string directory;  // the collector's report folder
    std::string appTitle = "Brisvale";
    std::string banner;     // the program's banner line (the upload's "appname")
    std::string logPath;    // the trace log
    std::string caFile;     // authorities of the report server (the system's when empty)
    // Hands a message to the desktop's mail program; xdg-email when empty.
    std::function<bool(const MailMessage&, std::string* reason)> sendMail;
    // Reads the pending report with its symbols (MorCrashCollector::pendingReport when
    // empty); called on a worker thread, never the window's.
    std::function<std::optional<std::string>(const std::string& directory, std::string* error)> readReport;
  };
  explicit MorCrashReporter(Options options);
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

 private:
  void webSubmit();
  void postReport(const std::string& report);
  void mailReport();
  void mailReportText(const std::string& report);
  void uploadEnded(bool ok, const std::string& why);
  void URLRequestFinished(MorURLRequest& request);
  void URLRequestFailed(MorURLRequest& request);
  // Reads the report off the window's thread (addr2line may take a while); `then` runs on
  // the window's thread with it. A report that cannot be read is traced and purged, and
  // `then` is not called.
  void withCrashData(std::function<void(const std::string& report)> then);
  std::optional<std::string> privateCopy(const std::string& data, const std::string& name);
  void closeProgress();

  Options options_;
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
