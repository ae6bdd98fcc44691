#include "app/provisioning/remote_config.h"

#include <QLineEdit>
#include <QProgressBar>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "app/alerts/alert_panel.h"
#include "app/alerts/outside_work.h"
#include "lib/tedebug/trace.h"
#include "session/config/config_model.h"
#include "session/config/file_store.h"
#include "session/exchange/export_model.h"

namespace bv {
namespace {

UserDefaults& defaults() { return standardUserDefaults(); }

// The built-in values of the options a prefixed user default may replace.
const std::pair<const char*, const char*> kBuiltIn[] = {
    {"CFBundleIdentifier", kBrisvaleBundleIdentifier},
    {"CFBundleVersion", kBrisvaleBundleVersion},
    {"CFBundleShortVersionString", kBrisvaleShortVersion},
};

std::string textOf(const DefaultValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "1" : "0";
  if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return std::to_string(static_cast<int64_t>(*d));
  return "";
}

// A remote option read by the rules a server's value for it passes (types and ranges).
std::optional<DefaultValue> checkedOption(const std::string& name) {
  std::optional<RemoteSetting> s = remoteSetting(name, MorRemoteConfig::configOption(name), nullptr);
  if (!s) return std::nullopt;
  return s->value;
}

}  // namespace

PromptRequest MorAgreementRequest(const std::string& question) {
  PromptRequest r;
  r.title = "Configuration Import";
  r.message = question;
  r.useTextField = false;
  r.cancelTitle = "No";
  r.okTitle = "Yes";
  // Every import question asks to replace or remove what the device holds: Return keeps it.
  r.destroys = true;
  return r;
}

MorRemoteConfig::MorRemoteConfig(MorConfigModel& config, QWidget* window, bool tablet, BlockingPrompt* prompt)
    : config_(config), window_(window), tablet_(tablet), prompt_(prompt) {}

bool MorRemoteConfig::agreed(const std::string& question) {
  const PromptRequest r = MorAgreementRequest(question);
  return (prompt_ ? prompt_->show(r) : showPrompt(r)).result == 1;
}

MorRemoteConfig::~MorRemoteConfig() {
  sendTimer_.cancel();
  if (lastURLRequest_) {
    QObject::disconnect(lastURLRequest_.get(), nullptr, nullptr, nullptr);
    lastURLRequest_->cancel();
  }
  if (state_ == kRemoteSucceeded) storeSettings(successSettings_);
  exportModel_.reset();
  delete panel_.data();
  if (!downloadDir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(downloadDir_, ec);
  }
}

int64_t MorRemoteConfig::now() const { return wallClock ? wallClock() : static_cast<int64_t>(time(nullptr)); }

std::string MorRemoteConfig::configOption(const std::string& name) {
  if (auto v = defaults().object(UserDefaults::prefixed(name))) return textOf(*v);
  for (const auto& [key, value] : kBuiltIn)
    if (name == key) return value;
  return "";
}

void MorRemoteConfig::setConfigOption(const std::string& name, const DefaultValue& value) {
  defaults().setObject(UserDefaults::prefixed(name), value);
  defaults().synchronize();
}

bool MorRemoteConfig::configRequired() {
  auto required = checkedOption("remoteConfigRequired");
  return required && std::get<bool>(*required);
}

bool MorRemoteConfig::remoteCheckRequired() const {
  auto interval = checkedOption("remoteConfigCheckInterval");
  auto last = checkedOption("remoteConfigLastCheckDate");
  return remoteCheckDue(configRequired(), interval ? std::get<int64_t>(*interval) : 0,
                        last ? std::stoll(std::get<std::string>(*last)) : 0, now());
}

bool MorRemoteConfig::remoteCheck() { return remoteCheckRequired() && forceRemoteCheck(); }

bool MorRemoteConfig::forceRemoteCheck() {
  if (configOption("remoteConfigURL").empty()) return false;
  sendInitialRequest();
  return true;
}

MorAlertView& MorRemoteConfig::panel() {
  if (!panel_) {
    panel_ = new MorAlertView(window_, tablet_);
    panel_->buttonPressed = [this](int index) { alertViewButtonPressed(index); };
  }
  return *panel_;
}

void MorRemoteConfig::sendInitialRequest() {
  state_ = kRemoteRequesting;
  MorAlertView& p = panel();
  p.setTitle("Requesting Configuration From Network");
  p.setMessage("");
  p.setCancelButtonTitle("Cancel");
  p.showMessage();
  p.showOneButton();
  p.show();
  sendTimer_.schedule(std::max(1, firstSendDelayMs), [this] { sendJSONRequest(stockRequest()); });
}

RemoteRequest MorRemoteConfig::stockRequest() const {
  RemoteRequest r;
  r.deviceID = config_.deviceID();
  r.bundleID = configOption("CFBundleIdentifier");
  r.version = configOption("CFBundleVersion");
  r.versionString = configOption("CFBundleShortVersionString");
  r.accountCode = configOption("accountCode");
  // The passcode and the configuration-lock password are never sent: only their salted
  // hashes exist, in the secret store, not among these.
  for (const auto& [key, value] : config_.settingsDictionary()) r.allSettings[key] = value;
  return r;
}

void MorRemoteConfig::sendJSONRequest(const RemoteRequest& request) {
  lastRequestState_ = state_;
  if (lastURLRequest_) {
    QObject::disconnect(lastURLRequest_.get(), nullptr, nullptr, nullptr);
    lastURLRequest_->cancel();
  }
  lastURLRequest_ = std::make_unique<MorURLRequest>(remoteRequestJson(request), configOption("remoteConfigURL"));
  MorURLRequest* r = lastURLRequest_.get();
  QObject::connect(r, &MorURLRequest::responseReceived, [this, r] { URLGotResponse(*r); });
  QObject::connect(r, &MorURLRequest::dataReceived, [this, r](std::string_view piece) { URLGotData(*r, piece); });
  // The answer is acted on (settings stored, a download imported) only when no question
  // is up; the transfer itself goes on meanwhile. A request replaced by then, or an
  // exchange ended, has nothing more to say.
  QObject::connect(r, &MorURLRequest::finished, this, [this, r = QPointer<MorURLRequest>(r)] {
    OutsideWorkGate::shared().post(this, "the configuration server's answer", [this, r] {
      if (r && r == lastURLRequest_.get() && !ended_) URLRequestFinished(*r);
    });
  });
  QObject::connect(r, &MorURLRequest::failed, [this, r] { URLRequestFailed(*r); });
  if (!caCertificatesFile.empty()) lastURLRequest_->setCaCertificatesFile(caCertificatesFile);
  lastURLRequest_->setTransferTimeoutMs(transferTimeoutMs);
  lastURLRequest_->go();
}

void MorRemoteConfig::URLGotResponse(MorURLRequest& request) {
  if (TE_Trace_Mask() & kTraceRemoteConfig)
    for (const auto& [name, value] : request.responseHeaders())
      if (MorURLRequest::traceableHeader(name))
        TE_Trace(kTraceRemoteConfig, "%s: Header %s: %s\n", "URLGotResponse", name.c_str(), value.c_str());
  if (request.statusCode() != 200 || request.mimeType() != "application/bvconfig") return;
  state_ = kRemoteDownloading;
  filename_ = request.suggestedFilename();
  fileSizeExpected_ = request.expectedContentLength();
  fileSizeReceived_ = 0;
  TE_Trace(kTraceRemoteConfig, "%s: file download started, [%s] expecting %lld bytes\n", "URLGotResponse",
           filename_.c_str(), static_cast<long long>(fileSizeExpected_));
  MorAlertView& p = panel();
  p.setTitle("Downloading");
  p.setMessage("");
  p.showProgress();
  // Without a length the bar only shows that something is happening.
  if (fileSizeExpected_ > 0)
    p.progressView()->setRange(0, 1000);
  else
    p.progressView()->setRange(0, 0);
  p.progressView()->setValue(0);
}

void MorRemoteConfig::URLGotData(MorURLRequest&, std::string_view piece) {
  if (state_ != kRemoteDownloading) return;
  fileSizeReceived_ += static_cast<int64_t>(piece.size());
  if (fileSizeExpected_ > 0)
    panel().progressView()->setValue(static_cast<int>(std::min<int64_t>(1000, fileSizeReceived_ * 1000 / fileSizeExpected_)));
  TE_Trace(kTraceRemoteConfig, "%s: File download progress, %lld of %lld bytes received\n", "URLGotData",
           static_cast<long long>(fileSizeReceived_), static_cast<long long>(fileSizeExpected_));
}

void MorRemoteConfig::URLRequestFinished(MorURLRequest& request) {
  TE_Trace(kTraceRemoteConfig, "%s: statusCode = %d, totalSize = %lld, mimetype = %s\n", "URLRequestFinished",
           request.statusCode(), static_cast<long long>(request.receivedData().size()), request.mimeType().c_str());
  if (request.statusCode() != 200) {
    completeFailure("status " + std::to_string(request.statusCode()));
    return;
  }
  if (request.mimeType() == "application/json") {
    std::string error;
    std::optional<RemoteReply> reply = parseRemoteReply(request.receivedData(), &error);
    if (!reply) {
      TE_Trace(kTraceRemoteConfig | kTraceErrors, "%s: %s\n", "URLRequestFinished", error.c_str());
      completeFailure(error);
      return;
    }
    handleReply(*reply);
  }
  if (state_ == kRemoteDownloading) handleDownloadedFile(request.receivedData());
}

void MorRemoteConfig::URLRequestFailed(MorURLRequest& request) {
  // No reply at all (network, certificate, time-out, size cap): the person may retry.
  lastProblem_ = request.connectionError();
  TE_Trace(kTraceRemoteConfig | kTraceErrors, "%s: %s\n", "URLRequestFailed", lastProblem_.c_str());
  if (state_ == kRemoteDownloading) state_ = lastRequestState_;
  MorAlertView& p = panel();
  p.setTitle("Failed Communication");
  // An address that is not https was never asked: the person is told so, not that the
  // server kept silent.
  std::string scheme = request.url().substr(0, 7);
  for (char& c : scheme) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  p.setMessage(scheme == "http://" ? "The configuration server was not asked: its address is http, and http addresses "
                                     "are refused; only https addresses are used."
                                   : "The configuration server did not answer: " + lastProblem_);
  p.setCancelButtonTitle("Cancel");
  p.setOkButtonTitle("Retry");
  p.showMessage();
  p.showTwoButtons();
  state_ = kRemoteFailedRetry;
}

void MorRemoteConfig::storeSettings(const std::vector<RemoteSetting>& settings) {
  bool features = false;
  for (const RemoteSetting& s : settings) {
    if (s.needsAgreement) {
      const std::string question =
          s.name == "featureSet" ? "The configuration server asks to change the features switched on in this application. Allow it?"
                                 : "The configuration server asks to change the provisioning address to " +
                                       std::get<std::string>(s.value) + ". Allow it?";
      if (!agreed(question)) {
        TE_Trace(kTraceRemoteConfig | kTraceErrors, "%s: %s not accepted\n", "storeSettings", s.name.c_str());
        continue;
      }
    }
    setConfigOption(s.name, s.value);
    features = features || s.name == "featureSet";
  }
  if (features) config_.loadFeatureSet();
}

void MorRemoteConfig::handleReply(const RemoteReply& reply) {
  for (const std::string& refused : reply.refused)
    TE_Trace(kTraceRemoteConfig | kTraceErrors, "%s: refused %s\n", "handleReply", refused.c_str());
  storeSettings(reply.newSettings);
  for (const RemoteSetting& s : reply.successSettings) {
    auto same = std::find_if(successSettings_.begin(), successSettings_.end(),
                             [&](const RemoteSetting& kept) { return kept.name == s.name; });
    if (same != successSettings_.end())
      *same = s;
    else
      successSettings_.push_back(s);
  }
  MorAlertView& p = panel();
  switch (reply.type) {
    case RemoteReply::Type::Failure:
      TE_Trace(kTraceRemoteConfig | kTraceErrors, "%s: Failed with %s, \"%s\"\n", "handleReply",
               reply.failRetry ? "retry possible" : "no retry possible", reply.failMessage.c_str());
      p.setTitle(reply.failTitle);
      p.setMessage(reply.failMessage);
      p.setCancelButtonTitle(reply.failCancel);
      p.setOkButtonTitle("Retry");
      p.showMessage();
      if (reply.failRetry) {
        p.showTwoButtons();
        state_ = kRemoteFailedRetry;
      } else {
        p.showOneButton();
        state_ = reply.failExit ? kRemoteFailedExit : kRemoteFailed;
      }
      break;
    case RemoteReply::Type::Question:
      state_ = kRemoteQuestion;
      p.setTitle(reply.questionTitle);
      p.textField()->setText("");
      if (!reply.questionMessage.empty()) {
        p.setMessage(reply.questionMessage);
        p.showMessage();
      } else if (reply.questionText) {
        p.setMessage("");
        p.showEntryProtected(reply.questionSecure);
        p.textField()->setText(QString::fromStdString(*reply.questionText));
      } else {
        p.setMessage("");
        p.showMessage();
      }
      p.setCancelButtonTitle(reply.questionCancel);
      if (!reply.questionOK.empty()) {
        p.setOkButtonTitle(reply.questionOK);
        p.showTwoButtons();
      } else {
        p.setOkButtonTitle("OK");
        p.showOneButton();
      }
      questionCookie_ = reply.questionCookie;
      break;
    case RemoteReply::Type::Other:
      break;
  }
}

void MorRemoteConfig::handleDownloadedFile(const std::string& data) {
  auto cannotProcess = [this] {
    TE_Trace(kTraceRemoteConfig | kTraceErrors, "%s: Could not write received file of size %lld to file %s\n",
             "handleDownloadedFile", static_cast<long long>(fileSizeReceived_), filename_.c_str());
    showFailure("Could not process file", "", true, kRemoteFailed);
  };
  // A private folder for the download; the name is already a bare one.
  if (downloadDir_.empty()) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/brisvale-download-XXXXXX";
    if (mkdtemp(pattern.data())) downloadDir_ = pattern;
  }
  if (filename_.empty() || downloadDir_.empty()) return cannotProcess();
  const std::string path = downloadDir_ + "/" + filename_;
  if (!MorExportModel::canImportFile(path)) {
    TE_Trace(kTraceErrors, "%s: Unsupported file received, %s\n", "handleDownloadedFile", filename_.c_str());
    showFailure("Unsupported file received", "", true, kRemoteFailed);
    return;
  }
  if (!MorFileHandler::replaceFile(path, data)) return cannotProcess();
  exportModel_ = std::make_unique<MorExportModel>(config_, path);
  exportModel_->setAgreeHook([this](const std::string& question) { return agreed(question); });
  exportModel_->setTrustedSource(true);  // it came from the configured server
  // The person closed the program over one of its questions: nothing more is written.
  exportModel_->setStopHook([] { return OutsideWorkGate::shared().ending(); });
  if (importDownloadedFile()) downloadSucceeded();
}

bool MorRemoteConfig::importDownloadedFile() {
  if (!exportModel_) {
    TE_Trace(kTraceErrors, "%s: No export model ready for import\n", "importDownloadedFile");
    return false;
  }
  state_ = kRemoteInstalling;
  MorAlertView& p = panel();
  p.setTitle("Installing Config");
  p.setMessage("");
  p.showMessage();
  if (exportModel_->import()) {
    exportModel_.reset();
    return true;
  }
  if (exportModel_->stopped()) {
    TE_Trace(kTraceRemoteConfig, "%s: %s not imported, the program is ending\n", "importDownloadedFile", filename_.c_str());
    return false;
  }
  if (exportModel_->requirePassword()) {
    p.setTitle("Download Requires Password");
    state_ = kRemotePassword;
    p.setCancelButtonTitle("Cancel");
    p.setOkButtonTitle("Import");
    p.textField()->setText("");
    p.showEntryProtected(true);
    p.showTwoButtons();
    return false;
  }
  // A file refused for what it is (damaged, past a limit) says why, as the desktop's import does.
  const std::string failure = exportModel_->failure();
  if (exportModel_->damaged() || exportModel_->refusedWhole()) {
    TE_Trace(kTraceErrors, "%s: %s not imported: %s\n", "importDownloadedFile", filename_.c_str(), failure.c_str());
    showFailure("Import Failed", failure, true, kRemoteFailed);
    return false;
  }
  TE_Trace(kTraceErrors, "%s: Unsupported file received, %s\n", "importDownloadedFile", filename_.c_str());
  showFailure("Unsupported file received", "", true, kRemoteFailed);
  return false;
}

void MorRemoteConfig::downloadSucceeded() {
  setConfigOption("remoteConfigRequired", false);
  setConfigOption("remoteConfigLastCheckDate", std::to_string(now()));
  end(kRemoteSucceeded);
}

void MorRemoteConfig::showFailure(const std::string& title, const std::string& message, bool oneButton, int state) {
  MorAlertView& p = panel();
  p.setTitle(title);
  p.setMessage(message);
  p.setCancelButtonTitle("OK");
  p.showMessage();
  if (oneButton) p.showOneButton();
  state_ = state;
}

void MorRemoteConfig::completeFailure(const std::string& why) {
  lastProblem_ = why;
  TE_Trace(kTraceRemoteConfig | kTraceErrors, "%s: Complete JSON response failure\n", "completeFailure");
  end(kRemoteFailed);
}

void MorRemoteConfig::end(int state) {
  sendTimer_.cancel();
  if (panel_) panel_->dismiss();
  state_ = state;
  if (ended_) return;
  ended_ = true;
  emit finished();
}

void MorRemoteConfig::alertViewButtonPressed(int index) {
  switch (state_) {
    case kRemoteFailed:
    case kRemoteFailedExit:
      end(state_);
      break;
    case kRemoteDownloading:
    case kRemoteRequesting:
    case kRemoteInstalling:
      sendTimer_.cancel();
      if (lastURLRequest_) lastURLRequest_->cancel();
      end(kRemoteCancelled);
      break;
    case kRemoteFailedRetry:
      if (index == 0) {
        end(kRemoteCancelled);
      } else if (lastRequestState_ == kRemoteRequesting) {
        sendInitialRequest();
      } else {
        TE_Trace(kTraceRemoteConfig | kTraceErrors, "%s: Could not recover from state %d for retry\n",
                 "alertViewButtonPressed", lastRequestState_);
        end(kRemoteFailedRetry);
      }
      break;
    case kRemotePassword:
      if (!exportModel_) {
        TE_Trace(kTraceErrors, "%s: No export model ready for password\n", "alertViewButtonPressed");
        break;
      }
      if (index == 0) {
        end(kRemoteCancelled);
        break;
      }
      exportModel_->setPassword(panel().textField()->text().toStdString());
      if (importDownloadedFile()) downloadSucceeded();
      break;
    case kRemoteQuestion: {
      RemoteRequest r = stockRequest();
      r.answer = true;
      r.replyText = panel().textField()->text().toStdString();
      r.replyCanceled = index == 0;
      r.cookie = questionCookie_;
      sendJSONRequest(r);
      break;
    }
    default:
      break;
  }
}

}  // namespace bv
