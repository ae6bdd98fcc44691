// The application's life cycle: each activation with the passcode check and the
// automatic connect, files handed in (imported at once, or once the passcode pad has let
// the person in), the background time (a minimised window or a locked screen counts as
// the background) and the end, and the window's turns under the rotation lock.
//
// The application makes it with the session record and its configuration model, gives it
// the window once that is built (attachWindow) and hears what it asks for through its
// signals.
#pragma once

#include "app/shell/desktop_keepalive.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/rules/pin_pad.h"
#include "app/shell/rules/shell_rules.h"
#include "lib/util/stringdict.h"
#include "platform/qt/run_loop.h"

namespace bv {

struct app_s;
class Clock;
class MorConfigModel;
class MorExportModel;
class MorPinViewController;
class MorRemoteConfig;
class MorTopViewController;
class ScreenLockWatch;

// Tells the person that the password given is not correct and asks whether to try again
// (the configuration lock, an encrypted archive): true for "Try Again".
bool tryAgainAfterWrongPassword();
// Tells the person that a lock's secret (what: "passcode", "configuration password")
// could not be read from the secret store, and why: nothing was checked.
void tellSecretNotChecked(const std::string& title, const std::string& what, const std::string& why);

class MorLifeCycle : public QObject, public PinPadDelegate {
  Q_OBJECT

 public:
  struct Options {
    bool phone = false;
    // Wall-clock seconds (the passcode stamp); the system's when empty.
    std::function<int64_t()> wallClock;
  };

  MorLifeCycle(app_s* app, MorConfigModel& config, Options options, QObject* parent = nullptr);
  ~MorLifeCycle() override;

  // The window is built: the passcode pad goes over its root, the window's state and the
  // screen lock are watched, the idle timer follows its option.
  void attachWindow(QMainWindow* window, MorTopViewController* root);
  // At launch: a new installation does not inherit a lock from an earlier one.
  void handleInvalidPIN();
  // At launch: the configuration to connect automatically (when the feature is on) and
  // whether the configuration screens must come first.
  void setAutoConnectFilename(std::optional<std::string> filename) { autoConnectFilename_ = std::move(filename); }
  void setRequireConfig(bool require) { requireConfig_ = require; }
  // At the end of the launch: files handed in wait until the passcode is given.
  void lockUntilPasscode();

  // At launch, before the first activation: a remote-configuration exchange when one is
  // due; the passcode check and the automatic connect wait until it ends.
  void remoteConfigCheck();
  bool haveRemoteConfig() const { return haveRemoteConfig_; }
  MorRemoteConfig* remoteConfig() const { return remote_.get(); }
  // Called on each new exchange before it starts (tests: the authorities, the pauses).
  std::function<void(MorRemoteConfig&)> prepareRemoteConfig;

  // Activation, passcode and automatic connect.
  void applicationDidBecomeActive();
  // The launch's activation, from the event loop.
  void activateSoon();
  // True while the launch's activation or an activation's delayed passcode check has yet
  // to run (tests wait for it rather than for a time).
  bool activationPending() const { return activationDue_ || passcodeTimer_.pending(); }
  void passcodeCheck();
  void performAutoconnectOrConfig();
  bool pinShowing() const { return pin_ != nullptr; }
  MorPinViewController* pinController() const { return pin_; }
  PinAnswer morPinViewEntry(const std::string& code) override;
  void morPinViewCancel() override;
  // The passcode pad asked by Global Options, in a nested loop until given or cancelled;
  // training asks the code twice.
  std::optional<std::string> askPasscode(bool training);

  // A file handed in (command line or a second launch): imported at once, or once the
  // passcode pad has let the person in; while a question is up, once it is answered
  // (files handed in meanwhile follow in the order they came). One the program ends
  // before importing stays where it is, named in the debug log.
  void openFile(const std::string& path);
  std::function<bool(const std::string&)> importFile;  // replaceable (tests)
  // One import through the export model: 1 imported, 0 failed, -1 cancelled (or stopped
  // by the program's end: nothing is asked or written after it). An
  // encrypted archive asks "Configuration Password" while the password is wrong, until it
  // opens or the person cancels; a damaged envelope ends the asking.
  int importWithModel(MorExportModel& model);
  int importEncryptedFile(MorExportModel& model);
  // The archives shipped in the bundle's top folder, imported once (again at the next
  // activation when the last one failed).
  void checkForBakedInConfig();
  // Asked before an import changes what needs the person's agreement (the certificates,
  // the feature set, the passcode): a yes/no question through the prompt by default.
  std::function<bool(const std::string& question)> agree;
  const std::deque<std::string>& pendingFiles() const { return pendingFiles_; }

  // The background and the end.
  void applicationDidEnterBackground();
  void applicationWillEnterForeground();
  void applicationWillTerminate();
  bool inBackground() const { return background_; }
  // The background time's events, due on the runtime's clock (a timer polls while it runs).
  void pollBackground();
  BackgroundKeeper& background() { return keeper_; }
  // The sleep inhibitor held while a session stays connected in the background under
  // Sleep Keepalive.
  MorSleepInhibitor& sleepInhibitor() { return inhibitor_; }
  const std::string& lastBackgroundWarning() const { return lastWarning_; }
  ScreenLockWatch* screenLock() const { return screenLock_.get(); }
  // The session's own automatic reconnect, kept while it is switched off in the background.
  void rememberAutoReconnect();
  // The session ended its connection: no background time is needed for it.
  void connectionEnded() {
    keeper_.stopBackgroundTask();
    inhibitor_.release();
  }
  // Whether a crash report waits to be offered (none when unset).
  std::function<bool()> crashReportPending;

  // The window's orientation (1, 2 portrait, 3, 4 landscape) as the root turned under the
  // rotation lock.
  void rotate(int orientation);
  int realRotation() const { return realRotation_; }
  void setRealRotation(int orientation) { realRotation_ = orientation; }

 signals:
  // Activated with the session screen up: it is laid out again.
  void activated();
  // The passcode pad let the person in.
  void unlocked();
  // The automatic connect is due with this configuration.
  void autoConnectDue(const bv::StringDict& configuration);
  // The configuration screens must come (a configuration whose kind is not chosen yet).
  void configurationsWanted();
  // The passcode pad was cancelled: the application ends.
  void closeWanted();
  // The window turned to a new orientation.
  void rotated(int orientation);
  // Every activation (the scanner sleds start).
  void becameActive();
  // The program went to the background: key repeat stops.
  void enteredBackground();
  // An activation found a crash report of an earlier run (after the passcode): it is
  // offered, and this activation does nothing else.
  void crashReportDue();
  // The background time ends in 90 seconds (the message also becomes the window's title).
  void backgroundWarning(const QString& message);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int64_t wallNow() const;
  void didBecomeActive();
  void remoteConfigureFinished(MorRemoteConfig& remote);
  bool defaultImport(const std::string& path);
  // The start-up's imports (shipped archives, files handed in while locked), then what
  // the last end kept, the crash report's offer or the automatic connect.
  void startUp();
  // What the last end kept or could not keep and no question said: "When Brisvale Last
  // Ended", until the person answers it (then it is forgotten).
  void tellTheLastEnd();

  app_s* app_;
  MorConfigModel& config_;
  Options options_;
  // A QWidget pointer: the filter still sees events while the window is being destroyed,
  // when it is no longer a QMainWindow.
  QPointer<QWidget> window_;
  MorTopViewController* root_ = nullptr;
  MorPinViewController* pin_ = nullptr;
  QPointer<QWidget> lastEnd_;  // the last end's notice while it is up
  std::unique_ptr<ScreenLockWatch> screenLock_;
  int realRotation_ = 1;
  bool haveRemoteConfig_ = false;
  bool requireConfig_ = false;
  bool savedAutoReconnect_ = false;
  bool background_ = false;
  bool locked_ = false;  // the passcode has to be given before anything handed in goes on
  std::optional<std::string> autoConnectFilename_;
  std::deque<std::string> pendingFiles_;
  // Handed in, in their short wait before the import is posted; waited: a question was
  // up when it came.
  struct Arriving {
    std::string path;
    bool waited = false;
  };
  std::deque<Arriving> arriving_;
  BackgroundKeeper keeper_;
  MorSleepInhibitor inhibitor_;
  RepeatingTimer backgroundTimer_;
  OneShotTimer passcodeTimer_;
  bool activationDue_ = false;  // the launch's activation is queued
  OneShotTimer autoConnectTimer_;
  std::string lastWarning_;
  std::unique_ptr<MorRemoteConfig> remote_;
  OneShotTimer remoteTimer_;
};

}  // namespace bv
