// Provisioning from a configuration server: the device and its app-wide settings are
// posted as JSON; the server answers with settings to store, a question, a failure or a
// configuration archive to download and import. A non-blocking panel over the window
// shows each step and takes the person's answers; questions that need the person's
// agreement go through the blocking prompt handed in. When the exchange ends, `finished`
// is emitted once and the owner reads the final state.
//
// Nothing the server sends is trusted blindly: https only with verified certificates
// (MorURLRequest), settings through the allow-list of remote_reply, the server's address
// and the feature switches only after the person agrees, downloads under a bare name in a
// private folder that is removed afterwards. The passcode and the configuration-lock
// password are never sent. A network failure or a server that stops answering ends in a
// failure with "Retry", never in a panel that waits for ever.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>

#include "app/alerts/alert_panel.h"
#include "app/provisioning/remote_reply.h"
#include "lib/pgl/prompt.h"
#include "platform/net/url_request.h"
#include "platform/qt/run_loop.h"

class QWidget;

namespace bv {

class MorConfigModel;
class MorExportModel;

enum MorRemoteState {
  kRemoteRequesting = 1,
  kRemoteDownloading = 2,
  kRemoteInstalling = 3,
  kRemotePassword = 4,
  kRemoteQuestion = 5,
  kRemoteCancelled = 96,
  kRemoteFailedRetry = 97,
  kRemoteFailed = 98,
  kRemoteFailedExit = 99,
  kRemoteSucceeded = 100,
};

// The yes/no question asked before a provisioning server or an imported file changes
// what needs the person's agreement (the server's address, the features, certificates).
PromptRequest MorAgreementRequest(const std::string& question);

class MorRemoteConfig : public QObject {
  Q_OBJECT

 public:
  // The panel covers the window. Agreement is asked of `prompt` (the process's blocking
  // prompt when null): before the server's address or the feature switches change, and
  // before a downloaded archive replaces certificates; without a yes such changes are
  // refused.
  MorRemoteConfig(MorConfigModel& config, QWidget* window, bool tablet = true, BlockingPrompt* prompt = nullptr);
  // Writes the success settings when the exchange succeeded.
  ~MorRemoteConfig() override;

  // The authorities the server's certificate must chain to; the system's when empty.
  std::string caCertificatesFile;
  // The pause before the first request (the panel shows first).
  int firstSendDelayMs = 2000;
  // Each exchange's transfer time-out.
  int transferTimeoutMs = 30000;
  // Wall-clock seconds (when a check is next due); the system's when empty. A value, not
  // an event: the owner's own clock, fixed by tests.
  std::function<int64_t()> wallClock;

  // The remote options: the prefixed user default, else the built-in value, else "".
  static std::string configOption(const std::string& name);
  static void setConfigOption(const std::string& name, const DefaultValue& value);
  // "remoteConfigRequired" reads true.
  static bool configRequired();
  bool remoteCheckRequired() const;
  // Starts an exchange when one is due (or always) and a server is configured.
  bool remoteCheck();
  bool forceRemoteCheck();

  int state() const { return state_; }
  int lastRequestState() const { return lastRequestState_; }
  // A request is being sent or waits to be (its reply not yet handled).
  bool requestRunning() const { return sendTimer_.pending() || (lastURLRequest_ && lastURLRequest_->running()); }
  MorAlertView& panel();
  // A panel button: 0 cancel, 1 OK.
  void alertViewButtonPressed(int index);
  // The texts the last failure traced (for tests).
  const std::string& lastProblem() const { return lastProblem_; }

  // The request's signals.
  void URLGotResponse(MorURLRequest& request);
  void URLGotData(MorURLRequest& request, std::string_view piece);
  void URLRequestFinished(MorURLRequest& request);
  void URLRequestFailed(MorURLRequest& request);

 signals:
  // remoteConfigureFinished: once per ended exchange; the owner reads state() and releases
  // the object from the event loop (this comes from inside the exchange's own calls).
  void finished();

 private:
  bool agreed(const std::string& question);
  void sendInitialRequest();
  RemoteRequest stockRequest() const;
  void sendJSONRequest(const RemoteRequest& request);
  void handleReply(const RemoteReply& reply);
  void handleDownloadedFile(const std::string& data);
  bool importDownloadedFile();
  void downloadSucceeded();
  void storeSettings(const std::vector<RemoteSetting>& settings);
  void completeFailure(const std::string& why);
  void showFailure(const std::string& title, const std::string& message, bool oneButton, int state);
  void end(int state);
  int64_t now() const;

  MorConfigModel& config_;
  QPointer<QWidget> window_;
  bool tablet_;
  BlockingPrompt* prompt_;
  QPointer<MorAlertView> panel_;  // a child of the window, which may go first
  int state_ = 0;
  int lastRequestState_ = 0;
  std::unique_ptr<MorURLRequest> lastURLRequest_;
  std::string filename_;
  int64_t fileSizeExpected_ = 0, fileSizeReceived_ = 0;
  std::unique_ptr<MorExportModel> exportModel_;
  std::string downloadDir_;  // the private folder of a downloaded archive
  std::optional<std::string> questionCookie_;
  std::vector<RemoteSetting> successSettings_;
  std::string lastProblem_;
  OneShotTimer sendTimer_;
  bool ended_ = false;
};

}  // namespace bv
