#include "app/shell/crash_reporter.h"

#include <fcntl.h>
#include <unistd.h>

#include <QPointer>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <cerrno>
#include <thread>

#include "app/alerts/alert_panel.h"
#include "lib/os/files.h"
#include "lib/pgl/prompt.h"
#include "lib/tedebug/trace.h"
#include "platform/crash/crash_collector.h"
#include "platform/crash/crash_upload.h"
#include "platform/settings/user_defaults.h"

namespace bv {

namespace {

// A question with two buttons: 1 for the second.
// A question whose Return answers with the first button, the one that sends nothing: a
// report leaves only by a choice the person made.
int ask(const std::string& title, const std::string& message, const std::string& first, const std::string& second) {
  PromptRequest r;
  r.title = title;
  r.message = message;
  r.useTextField = false;
  r.cancelTitle = first;
  r.okTitle = second;
  r.defaultButton = 0;
  return showPrompt(r).result;
}

}  // namespace

namespace {

struct CollectorReportReader : MorCrashReportReader {
  std::optional<std::string> pendingReport(const std::string& directory, std::string* error) const override {
    return MorCrashCollector::pendingReport(directory, error);
  }
};

}  // namespace

MorCrashReporter::MorCrashReporter(Options options, MailService& mail,
                                   std::shared_ptr<const MorCrashReportReader> reader)
    : options_(std::move(options)),
      mail_(mail),
      reader_(reader ? std::move(reader) : std::make_shared<CollectorReportReader>()) {}

MorCrashReporter::~MorCrashReporter() {
  if (request_) request_->cancel();
  closeProgress();
}

std::string MorCrashReporter::serverUrl() {
  return standardUserDefaults().stringForKey(UserDefaults::prefixed("crashReportServer"), kMorCrashReportServer);
}

std::string MorCrashReporter::mailAddress() {
  return standardUserDefaults().stringForKey(UserDefaults::prefixed("crashReportAddress"), kMorCrashReportAddress);
}

bool MorCrashReporter::haveCrashReport() const {
  return !MorCrashCollector::collectionDisabled() && MorCrashCollector::hasPendingReport(options_.directory);
}

void MorCrashReporter::withCrashData(std::function<void(const std::string& report)> then) {
  if (reading_) reading_->deleteLater();  // an earlier read's answer is no longer wanted
  reading_ = new QFutureWatcher<ReadReport>(this);
  QFutureWatcher<ReadReport>* watcher = reading_;
  QObject::connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, then = std::move(then)] {
    if (watcher != reading_) return;
    const ReadReport read = watcher->result();
    reading_ = nullptr;
    watcher->deleteLater();
    if (!read.report) {
      TE_Trace(kTraceErrors, "%s: Could not load crash report: %s\n", "crashData", read.error.c_str());
      MorCrashCollector::purgePendingReport(options_.directory);
      return;
    }
    then(*read.report);
  });
  // The worker holds only its own copies: the reporter may go before it ends.
  QPromise<ReadReport> promise;
  watcher->setFuture(promise.future());
  std::thread([promise = std::move(promise), reader = reader_, directory = options_.directory]() mutable {
    promise.start();
    ReadReport r;
    r.report = reader->pendingReport(directory, &r.error);
    promise.addResult(std::move(r));
    promise.finish();
  }).detach();
}

void MorCrashReporter::handleCrashReport() {
  if (!haveCrashReport() || uploading() || reading_) return;
  if (ask("Crash Detected",
          "A crash has been detected. Would you like to send the crash log to the Brisvale developers for debugging "
          "purposes?",
          "Do Not Send", "Send Report") == 0) {
    MorCrashCollector::purgePendingReport(options_.directory);
    return;
  }
  // The trace log can show what the program was doing: it goes only when the person says so.
  withLog_ = false;
  if (MorCrashLogTail(options_.logPath))
    withLog_ = ask("Include Debug Log", "Send the end of the debug log with the report as well?", "No", "Include") == 1;
  if (ask("Submission Method", "Submit via Email or Web?", "Email", "Web") == 0) {
    mailReport();
    return;
  }
  PromptRequest r;
  r.title = "Contact Email Address";
  r.message = std::string(21, ' ');
  r.cancelTitle = "Send w/o Email";
  r.okTitle = "Send";
  PromptResult contact = showPrompt(r);
  email_ = contact.result == 1 && !contact.text.empty() ? contact.text : "Unknown User";
  webSubmit();
}

void MorCrashReporter::webSubmit() {
  withCrashData([this](const std::string& report) { postReport(report); });
}

void MorCrashReporter::postReport(const std::string& report) {
  CrashUpload upload{options_.banner, email_, report, std::nullopt};
  if (withLog_) upload.logTail = MorCrashLogTail(options_.logPath);
  const std::string boundary = MorCrashRandomBoundary();
  request_ = std::make_unique<MorURLRequest>(MorCrashUploadBody(upload, boundary), serverUrl());
  request_->contentTypeHeader = "multipart/form-data; boundary=" + boundary;
  request_->acceptHeader.reset();
  request_->userAgentHeader = "MorCrashReporter";
  request_->setTransferTimeoutMs(60000);
  if (!options_.caFile.empty()) request_->setCaCertificatesFile(options_.caFile);
  MorURLRequest* r = request_.get();
  QObject::connect(r, &MorURLRequest::finished, this, [this, r] { URLRequestFinished(*r); });
  QObject::connect(r, &MorURLRequest::failed, this, [this, r] { URLRequestFailed(*r); });
  // A window of its own that leaves the others usable while the upload goes on.
  progress_ = new MorAlertView(nullptr);
  progress_->setAccessibleName("Submitting Report");
  progress_->setTitle("Submitting Report");
  progress_->setButtonTitles({"Cancel"});
  progress_->showProgress();
  progress_->progressView()->setRange(0, 0);  // no measure of the upload: a busy bar
  progress_->buttonPressed = [this](int) { cancelUpload(); };
  progress_->setModal(false);
  progress_->show();
  request_->go();
}

void MorCrashReporter::cancelUpload() {
  const bool running = bool(request_);
  if (running) {
    request_->cancel();
    request_.reset();
  }
  closeProgress();
  if (running) emit uploadCancelled();
}

void MorCrashReporter::closeProgress() {
  if (!progress_) return;
  progress_->dismiss();
  progress_->deleteLater();
  progress_ = nullptr;
}

void MorCrashReporter::URLRequestFinished(MorURLRequest& r) {
  const int status = r.statusCode();
  if (status != 200) {
    TE_Trace(kTraceErrors, "%s: Failed to load URL, status code %d (%s)\n", "didReceiveResponse", status,
             r.statusMessage().c_str());
    endUpload(false);
    return;
  }
  endUpload(true);
}

void MorCrashReporter::URLRequestFailed(MorURLRequest& r) {
  TE_Trace(kTraceErrors, "%s: Connection failed! Error - %s %s\n", "didFailWithError", r.connectionError().c_str(),
           MorURLRequest::traceableUrl(r.url()).c_str());
  endUpload(false);
}

void MorCrashReporter::endUpload(bool ok) {
  // Dropped from the event loop's own call (the request's callback is still on the stack),
  // or with the reporter when the loop never comes back to it.
  ended_ = std::move(request_);
  QMetaObject::invokeMethod(this, [this] { ended_.reset(); }, Qt::QueuedConnection);
  closeProgress();
  if (ok) MorCrashCollector::purgePendingReport(options_.directory);
  emit uploadEnded(ok);
  if (ok) {
    PromptRequest r;
    r.title = "Submission Completed";
    r.useTextField = false;
    r.cancelTitle = "";
    r.okTitle = "OK";
    showPrompt(r);
    return;
  }
  // A failed upload never loses the report: Cancel keeps it for the next activation.
  if (ask("Submission Failed", "We were unable to contact the crash submission server.", "Cancel", "Try Again") == 1)
    QMetaObject::invokeMethod(this, [this] { webSubmit(); }, Qt::QueuedConnection);
}

std::optional<std::string> MorCrashReporter::privateCopy(const std::string& data, const std::string& name) {
  const std::string dir = options_.directory + "/outgoing";
  if (!ensure_private_dir(dir)) return std::nullopt;
  const std::string path = dir + "/" + name;
  if (!write_private_file(path, data)) return std::nullopt;
  return path;
}

void MorCrashReporter::mailReport() {
  withCrashData([this](const std::string& report) { mailReportText(report); });
}

void MorCrashReporter::mailReportText(const std::string& report) {
  MailMessage m;
  m.recipient = mailAddress();
  m.subject = options_.appTitle + " Crash Log";
  m.body = "Crash log follows\n\n";
  std::optional<std::string> reportFile = privateCopy(report, options_.appTitle + ".crash");
  std::optional<std::string> tail = withLog_ ? MorCrashLogTail(options_.logPath) : std::nullopt;
  std::optional<std::string> logFile = tail ? privateCopy(*tail, "debug.log") : std::nullopt;
  auto told = [self = QPointer(this)](bool handed, const std::string& reason) {
    if (self) self->mailed(handed, reason);
  };
  if (!reportFile || (tail && !logFile)) return told(false, "The crash report could not be prepared for mailing.");
  m.attachments.push_back({options_.appTitle + ".crash", "application/octet-stream", *reportFile});
  if (logFile) m.attachments.push_back({"debug.log", "text/plain", *logFile});
  // The window keeps answering while the mail program runs.
  mail_.mailLater(m, told);
}

void MorCrashReporter::mailed(bool handed, const std::string& reason) {
  if (!handed) {
    PromptRequest r;
    r.title = "Cannot Send Email";
    r.message = reason;
    r.useTextField = false;
    r.cancelTitle = "";
    showPrompt(r);
    return;  // the report stays for the next activation
  }
  // The mail program may still be open with the message: the report goes only once the
  // person says it went.
  if (ask("Crash Report", "Was the crash report sent?", "Not Yet", "Sent") == 1)
    MorCrashCollector::purgePendingReport(options_.directory);
}

}  // namespace bv
