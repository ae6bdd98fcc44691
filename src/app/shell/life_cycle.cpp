#include "app/shell/life_cycle.h"

#include <QEvent>
#include <QEventLoop>
#include <QMainWindow>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <ctime>
#include <filesystem>

#include "app/alerts/alert_panel.h"
#include "app/alerts/outside_work.h"
#include "app/shell/rules/last_end.h"
#include "app/provisioning/remote_config.h"
#include "app/shell/navigation.h"
#include "app/shell/pin_view.h"
#include "app/shell/screen_lock.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/runtime/app.h"
#include "app/delegate/session_delegate.h"
#include "lib/os/places.h"
#include "lib/pgl/prompt.h"
#include "lib/tedebug/trace.h"
#include "platform/secrets/secret_store.h"
#include "platform/notify/notifications.h"
#include "session/exchange/export_model.h"
#include "session/exchange/received_config.h"
#include "platform/settings/user_defaults.h"

namespace bv {

namespace {

constexpr int kPasscodeDelayMs = 100;
constexpr int kAutoConnectDelayMs = 500;
constexpr int kOpenFileDelayMs = 500;
constexpr int kRemoteCheckDelayMs = 100;
constexpr int kBackgroundPollMs = 1000;
constexpr uint32_t kTraceLifeCycle = kTraceScanner | kTraceConnection | kTraceInternal;

UserDefaults& defaults() { return standardUserDefaults(); }

// A file handed in that is not imported (the program ends first) stays where it is, and
// the debug log names it.
void notImported(const std::string& path, const std::string& why) {
  TE_Trace(kTraceErrors, "%s: %s was not imported (%s); the file is left where it was\n", "importFile", path.c_str(),
           why.c_str());
}

// A file handed in as the person is told of it while it waits: its bare name, as every
// name from outside is shown (the path's folders are no business of the message).
std::string handedName(const std::string& handed) {
  std::string name = handed;
  if (handed.find("://") != std::string::npos) {
    const QUrl url(QString::fromStdString(handed));
    if (url.isLocalFile()) name = url.toLocalFile().toStdString();
  }
  const std::string bare = std::filesystem::path(name).filename().string();
  return MorFileHandler::shownName(bare.empty() ? name : bare);
}

// True once the program is ending, when the file's import stops where it is; named.
bool stoppedByTheEnd(const std::string& path) {
  if (!OutsideWorkGate::shared().ending()) return false;
  notImported(path, "the program is ending");
  return true;
}

// An import stops where it is once the program is ending: nothing more is asked or written.
void stopAtTheEnd(MorExportModel& model) {
  model.setStopHook([] { return OutsideWorkGate::shared().ending(); });
}

// The pad's answer to a code checked against the stored passcode; nothing when it matches
// (or none is set) and the caller goes on. A passcode the store cannot read lets nobody
// through: the pad stays and the person is told why.
std::optional<PinAnswer> passcodeRefusal(GuardedSecret& guard, const std::string& code) {
  switch (guard.check(code)) {
    case GuardedSecret::Check::Wait:
      return PinAnswer{false, guard.waitSeconds()};
    case GuardedSecret::Check::Wrong:
      return PinAnswer{false, 0};
    case GuardedSecret::Check::Unreadable:
      tellSecretNotChecked("Passcode Not Checked", "passcode", guard.whyUnreadable());
      return PinAnswer{false, 0, true};
    case GuardedSecret::Check::Match:
    case GuardedSecret::Check::NotSet:
      break;
  }
  return std::nullopt;
}

// The passcode pad asked by Global Options: it waits in a nested loop (timers and sockets
// go on) until the code is given or the pad is cancelled. Checking compares with the
// stored passcode here, so the pad counts the wrong attempts itself.
class PasscodeQuestion : public PinPadDelegate {
 public:
  PasscodeQuestion(MorConfigModel& model, std::function<int64_t()> wallNow)
      : model_(model), wallNow_(std::move(wallNow)) {}
  std::optional<std::string> ask(MorTopViewController* root, bool phone, bool training) {
    auto* pad = new MorPinViewController(root, phone, this, training);
    const OutsideWorkGate::Hold question(waitingWorkNoteIn(pad));  // the pad says what waits for it
    root->presentModal(pad);
    loop_.exec();
    root->dismissModal();
    return answer_;
  }
  PinAnswer morPinViewEntry(const std::string& code) override {
    GuardedSecret guard = model_.passcodeGuard(wallNow_);
    if (std::optional<PinAnswer> refused = passcodeRefusal(guard, code)) return *refused;
    finish(code);
    return {true, 0};
  }
  void morPinViewCancel() override { finish(std::nullopt); }
  void morPinViewTrainingEntry(const std::string& code) override { finish(code); }
  void morPinViewTrainingCancel() override { finish(std::nullopt); }

 private:
  void finish(std::optional<std::string> answer) {
    answer_ = std::move(answer);
    loop_.quit();
  }
  MorConfigModel& model_;
  std::function<int64_t()> wallNow_;
  QEventLoop loop_;
  std::optional<std::string> answer_;
};

}  // namespace

void tellSecretNotChecked(const std::string& title, const std::string& what, const std::string& why) {
  showOneButtonAlert(title,
                     "The " + what + " could not be read from the secret store: " + why + ". Try again once it answers.",
                     "OK");
}

bool tryAgainAfterWrongPassword() {
  PromptRequest again;
  again.title = "Invalid Password";
  again.message = "The supplied password is not correct. Would you like to try again?";
  again.useTextField = false;
  again.cancelTitle = "Cancel";
  again.okTitle = "Try Again";
  return showPrompt(again).result == 1;
}

MorLifeCycle::MorLifeCycle(app_s* app, MorConfigModel& config, Options options, QObject* parent)
    : QObject(parent),
      app_(app),
      config_(config),
      options_(std::move(options)),
      keeper_(*app->clock),
      backgroundTimer_(kBackgroundPollMs, [this] { pollBackground(); }) {
  importFile = [this](const std::string& path) { return defaultImport(path); };
  agree = [](const std::string& question) { return showPrompt(MorAgreementRequest(question)).result == 1; };
}

MorLifeCycle::~MorLifeCycle() {
  for (const Arriving& file : arriving_) notImported(file.path, "the program ended first");
  for (const std::string& path : pendingFiles_) notImported(path, "the program ended before the passcode was given");
  if (screenLock_) config_.setIdleTimerDisabledHook(nullptr);
  if (window_) window_->removeEventFilter(this);
}

int64_t MorLifeCycle::wallNow() const {
  return options_.wallClock ? options_.wallClock() : static_cast<int64_t>(time(nullptr));
}

void MorLifeCycle::attachWindow(QMainWindow* window, MorTopViewController* root) {
  window_ = window;
  root_ = root;
  window_->installEventFilter(this);
  screenLock_ = std::make_unique<ScreenLockWatch>([this](bool locked) {
    if (locked)
      applicationDidEnterBackground();
    else if (!window_->isMinimized())
      applicationWillEnterForeground();
  });
  config_.setIdleTimerDisabledHook([this](bool disabled) { screenLock_->setInhibited(disabled); });
}

void MorLifeCycle::handleInvalidPIN() {
  MorConfigModel& model = config_;
  if (!model.files().firstRun()) return;
  // A new installation does not inherit a lock from an earlier one.
  // One the store will not remove stays (the pad still opens with it) and is traced.
  auto traceKept = [](const char* what) {
    TE_Trace(kTraceErrors, "A new installation keeps the earlier %s: %s\n", what, secretStore().whyRefused().c_str());
  };
  if (model.features().on(MOR_FEATURE_PASSCODE) && model.hasPasscode() && !model.setPasscode("")) traceKept("passcode");
  if (model.features().on(MOR_FEATURE_CONFIG_LOCK) && model.hasConfigLockPassword() && !model.setConfigLockPassword(""))
    traceKept("configuration password");
}

void MorLifeCycle::lockUntilPasscode() {
  locked_ = config_.features().on(MOR_FEATURE_PASSCODE) && config_.hasPasscode();
}

void MorLifeCycle::rememberAutoReconnect() { savedAutoReconnect_ = app_->autoreconnect; }

// ---------------------------------------------------------------------------
// Activation, passcode and automatic connect

void MorLifeCycle::applicationDidBecomeActive() {
  TE_Trace(kTraceLifeCycle, "%s:\n", "applicationDidBecomeActive");
  lastWarning_.clear();
  keeper_.enterForeground();
  app_->autoreconnect = savedAutoReconnect_;
  emit becameActive();
  // The exchange at launch runs first; its end resumes the start-up.
  if (haveRemoteConfig_) return;
  didBecomeActive();
}

void MorLifeCycle::didBecomeActive() {
  passcodeTimer_.schedule(kPasscodeDelayMs, [this] { passcodeCheck(); });
  emit activated();
}

void MorLifeCycle::remoteConfigCheck() {
  if (!config_.features().on(MOR_FEATURE_REMOTE_CONFIG)) return;
  remote_ = std::make_unique<MorRemoteConfig>(config_, window_, !options_.phone);
  remote_->wallClock = [this] { return wallNow(); };
  connect(remote_.get(), &MorRemoteConfig::finished, this, [this, remote = remote_.get()] { remoteConfigureFinished(*remote); });
  if (prepareRemoteConfig) prepareRemoteConfig(*remote_);
  haveRemoteConfig_ = remote_->remoteCheckRequired();
  if (!haveRemoteConfig_) {
    remote_.reset();
    return;
  }
  remoteTimer_.schedule(kRemoteCheckDelayMs, [this] {
    if (remote_->remoteCheck()) return;
    // Due, but no server is configured: nothing will report back, so start-up goes on.
    TE_Trace(kTraceRemoteConfig | kTraceErrors, "%s: a check is due but no server is set\n", "remoteConfigCheck");
    remote_.reset();
    haveRemoteConfig_ = false;
    didBecomeActive();
  });
}

void MorLifeCycle::remoteConfigureFinished(MorRemoteConfig& remote) {
  const int state = remote.state();
  if (state == kRemoteFailedExit || (MorRemoteConfig::configRequired() && state != kRemoteSucceeded)) {
    QTimer::singleShot(0, this, [this] { emit closeWanted(); });
    return;
  }
  // Released from the event loop: this runs inside the exchange's own callbacks.
  QTimer::singleShot(0, this, [this] {
    remote_.reset();
    haveRemoteConfig_ = false;
    didBecomeActive();
  });
}

void MorLifeCycle::activateSoon() {
  activationDue_ = true;
  QTimer::singleShot(0, this, [this] {
    activationDue_ = false;
    applicationDidBecomeActive();
  });
}

void MorLifeCycle::passcodeCheck() {
  MorConfigModel& model = config_;
  if (model.features().on(MOR_FEATURE_PASSCODE) && model.hasPasscode()) {
    std::string key = UserDefaults::prefixed("passcodeTimeout");
    std::optional<int64_t> stamp;
    if (defaults().hasKey(key)) stamp = defaults().integerForKey(key);
    if (!withinGrace(model.passcodeTimeoutIndex(), stamp, wallNow())) {
      if (pin_) return;  // already asking
      pin_ = new MorPinViewController(root_, options_.phone, this, false);
      root_->presentModal(pin_);
      return;
    }
  }
  performAutoconnectOrConfig();
}

PinAnswer MorLifeCycle::morPinViewEntry(const std::string& code) {
  GuardedSecret guard = config_.passcodeGuard([this] { return wallNow(); });
  if (std::optional<PinAnswer> refused = passcodeRefusal(guard, code)) return *refused;
  pin_ = nullptr;
  root_->dismissModal();
  performAutoconnectOrConfig();
  emit unlocked();
  return {true, 0};
}

void MorLifeCycle::morPinViewCancel() {
  QTimer::singleShot(0, this, [this] { emit closeWanted(); });
}

std::optional<std::string> MorLifeCycle::askPasscode(bool training) {
  PasscodeQuestion question(config_, [this] { return wallNow(); });
  return question.ask(root_, options_.phone, training);
}

void MorLifeCycle::performAutoconnectOrConfig() {
  locked_ = false;
  // An activation can come while a question is up (the window restored under it): what
  // follows waits for the answer, and files handed in later come after it.
  OutsideWorkGate::shared().post(this, "the start-up's imports and automatic connect", [this] { startUp(); });
}

void MorLifeCycle::startUp() {
  checkForBakedInConfig();
  // Unlocked: the files handed in meanwhile go in now. They waited behind the passcode
  // pad: their questions wait for the person to turn to them.
  while (!pendingFiles_.empty()) {
    std::string path = pendingFiles_.front();
    pendingFiles_.pop_front();
    const OutsideWorkGate::AsksUnasked waited;
    importFile(path);
  }
  tellTheLastEnd();
  if (crashReportPending && crashReportPending()) {
    emit crashReportDue();
    return;
  }
  if (autoConnectFilename_ && !requireConfig_) {
    StringDict* d = config_.dictionaryWithFilename(*autoConnectFilename_);
    autoConnectFilename_.reset();
    if (d) {
      TE_Trace(kTraceConnection, "%s: attempting autoconnect\n", "performAutoconnectOrConfig");
      StringDict copy = *d;
      autoConnectTimer_.schedule(kAutoConnectDelayMs, [this, copy] { emit autoConnectDue(copy); });
    } else {
      TE_Trace(kTraceConnection | kTraceErrors, "%s: attempting autoconnect, failed to find dictionary\n",
               "performAutoconnectOrConfig");
    }
  } else if (requireConfig_) {
    requireConfig_ = false;
    emit configurationsWanted();
  }
}

void MorLifeCycle::tellTheLastEnd() {
  LastEndNote told = lastEndNote();
  if (told.lines.empty() || lastEnd_) return;
  auto* notice = new MorAlertView(MorAlertView::hostWindow(window_));
  notice->setAccessibleName("When Brisvale Last Ended");
  notice->setTitle("When Brisvale Last Ended");
  notice->setMessage(lastEndMessage(told.lines));
  notice->setButtonTitles({"OK"});
  // Only the person's OK forgets what was told: a quit or a signal that ends the program
  // over it leaves it unread, for the next start (a quit the person cancels shows it again).
  notice->setStaysThroughAClose(true);
  notice->buttonPressed = [notice, told = std::move(told)](int) {
    forgetLastEnd(told);
    notice->dismiss();
    notice->deleteLater();
  };
  lastEnd_ = notice;
  notice->show();
}

// ---------------------------------------------------------------------------
// Files handed in

void MorLifeCycle::openFile(const std::string& path) {
  if (locked_) {
    pendingFiles_.push_back(path);
    return;
  }
  // Handed in while a question is up, it is imported after the answer: an import inside
  // the question would change the configurations under the code that asked it. It counts
  // as having waited for the question even when that is answered within the moment
  // before it is posted: its questions wait for the person to turn to them.
  arriving_.push_back({path, OutsideWorkGate::shared().held()});
  QTimer::singleShot(kOpenFileDelayMs, this, [this] {
    const Arriving next = arriving_.front();  // the timers fire in the order they were set
    arriving_.pop_front();
    const std::string path = next.path;
    OutsideWorkGate::shared().post(
        this, "the import of " + handedName(path),
        [this, path] {
          if (locked_) {
            pendingFiles_.push_back(path);
            return;
          }
          importFile(path);
        },
        [path](const std::string& why) { notImported(path, why); }, next.waited);
  });
}

bool MorLifeCycle::defaultImport(const std::string& handed) {
  namespace fs = std::filesystem;
  // A file address is its path; any other address is not fetched (nothing would be
  // imported from it).
  std::string path = handed;
  if (handed.find("://") != std::string::npos) {
    const QUrl url(QString::fromStdString(handed));
    if (!url.isLocalFile()) {
      TE_Trace(kTraceErrors, "%s: not a file address, ignored\n", "importFile");
      return false;
    }
    path = url.toLocalFile().toStdString();
  }
  // A second launch hands in a full path; any other name (a relative or binary one
  // written to the hand-off socket) would be looked up wherever this process happens to be.
  if (!fs::path(path).is_absolute()) {
    TE_Trace(kTraceErrors, "%s: not a full path: %s\n", "importFile", path.c_str());
    showOneButtonAlert("Import Failed", "The file name is not a full path.", "OK");
    return false;
  }
  if (!MorExportModel::canImportFile(path)) {
    TE_Trace(kTraceErrors, "%s: cannot import %s\n", "importFile", path.c_str());
    showOneButtonAlert("Import Failed", "This kind of file cannot be imported.", "OK");
    return false;
  }
  // A session configuration file joins the list under a name of its own, so it never
  // replaces one of the same name; its password handle belongs to another installation.
  if (fs::path(path).extension() == ".tpx") {
    std::string error;
    ReceivedWith with;
    std::optional<StringDict> d = MorFileHandler::tryLoadFile(path, &error, &with.leftOutReading);
    if (!d || d->empty()) {
      showOneButtonAlert("Import Failed", error.empty() ? "The file holds no configuration." : error, "OK");
      return false;
    }
    d->remove("Filename");
    if (!d->has("ConfigTitle")) d->set("ConfigTitle", fs::path(path).stem().string());
    // Alone, it brings nothing it may name of this device: its password handle, an
    // auto-login macro or an SSH key of this device, and a certificate password, are
    // dropped (and told); so is what a configuration file cannot carry.
    with.lent = config_.getDefaultSettings();
    const std::string title = d->value("ConfigTitle");
    const auto notImported = [&](const std::string& why) {
      showOneButtonAlert("Import Failed",
                         MorFileHandler::shownText("The configuration " + MorFileHandler::shownName(title) +
                                                   " was not imported: " + why + "."),
                         "OK");
      return false;
    };
    const ReceivedCheck check = keepOnlyWhatCameAlong(*d, with);
    if (!check.refused.empty()) return notImported(check.refused);
    const ToldList& leftOut = check.leftOut;
    // Stored only as the store reads it back: one whose file would be larger than the
    // reading takes (text grown as UTF-8) is refused before anything is asked.
    if (std::optional<std::string> large = MorFileHandler::tooLargeToStore(*d)) return notImported(*large);
    // One row per title: it takes the place of the saved configuration of its title
    // when the person agrees (its stored password stays behind).
    if (const StringDict* same = config_.dictionaryWithTitle(title)) {
      if (!agree("The imported file replaces the configuration " + MorFileHandler::shownName(title) +
                 ". Replace it?")) {
        stoppedByTheEnd(path);
        return false;
      }
      d->set("Filename", same->value("Filename"));
    }
    if (std::string why; !config_.files().writeDictionary(*d, &why))
      return notImported(why.empty() ? "it could not be stored" : why);
    config_.loadTpxFiles();
    showOneButtonAlert("Import Finished",
                       MorExportModel::summary({{MorExportModel::Arrived::Configuration, title}}, {}, leftOut), "OK");
    return true;
  }
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    showOneButtonAlert("Import Failed", path + " does not exist or is not a file.", "OK");
    return false;
  }
  // Every other kind goes through the export model; the file itself is only read.
  MorExportModel model(config_, path);
  model.setAgreeHook(agree);
  stopAtTheEnd(model);
  const int imported = importWithModel(model);
  if (imported == -1) stoppedByTheEnd(path);
  if (imported == 0) showOneButtonAlert("Import Failed", model.failure(), "OK");
  if (imported == 1) showOneButtonAlert("Import Finished", model.summary(), "OK");
  return imported == 1;
}

int MorLifeCycle::importWithModel(MorExportModel& model) {
  if (model.import()) return 1;
  if (model.stopped()) return -1;
  if (model.haveImportFile() && model.requirePassword()) return importEncryptedFile(model);
  return 0;
}

int MorLifeCycle::importEncryptedFile(MorExportModel& model) {
  // As many tries as the person wants; cancel leaves the archive unimported. The question
  // names the file; a wrong password is told before it is asked again.
  for (;;) {
    PromptRequest r;
    r.title = "Configuration Password";
    r.message = "Enter the password of \"" + std::filesystem::path(model.path()).filename().string() + "\".";
    r.isPassword = true;
    PromptResult answer = showPrompt(r);
    if (answer.result == 0) return -1;
    model.setPassword(std::move(answer.text));
    if (model.import()) return 1;
    if (model.stopped()) return -1;
    if (!model.requirePassword()) return 0;
    if (!tryAgainAfterWrongPassword()) return -1;
  }
}

void MorLifeCycle::checkForBakedInConfig() {
  namespace fs = std::filesystem;
  const std::string key = UserDefaults::prefixed("copiedBakedConfig");
  if (defaults().boolForKey(key)) return;
  std::vector<std::string> archives;
  std::error_code ec;
  for (fs::directory_iterator it(bundle_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError) && it->path().extension() == ".bvconfig") archives.push_back(it->path().string());
  }
  if (ec && ec != std::errc::no_such_file_or_directory)
    TE_Trace(kTraceErrors, "checkForBakedInConfig: %s: %s\n", bundle_dir().c_str(), ec.message().c_str());
  std::sort(archives.begin(), archives.end());
  int last = 1;
  for (const std::string& archive : archives) {
    MorExportModel model(config_, archive);
    model.setAgreeHook(agree);
    stopAtTheEnd(model);
    model.setTrustedSource(true);  // shipped with the installation
    last = importWithModel(model);
  }
  if (archives.empty() || last == 1) {
    defaults().setObject(key, true);
    defaults().synchronize();
  }
}

// ---------------------------------------------------------------------------
// Background and the end

void MorLifeCycle::applicationDidEnterBackground() {
  if (background_) return;
  background_ = true;
  TE_Trace(kTraceLifeCycle, "%s:\n", "applicationDidEnterBackground");
  savedAutoReconnect_ = app_->autoreconnect;
  app_->autoreconnect = false;
  emit enteredBackground();
  if (config_.features().on(MOR_FEATURE_PASSCODE)) {
    defaults().setObject(UserDefaults::prefixed("passcodeTimeout"), wallNow());
    // Until the next activation has checked the passcode, files handed in wait.
    locked_ = config_.hasPasscode();
  }
  const bool connected = app_->connection && app_->socket != 0;
  keeper_.enterBackground(connected, config_.backgroundOperation(), config_.backgroundAdvOperation());
  // Sleep Keepalive: the machine does not sleep under the session, and the connection
  // probes its host. (Movement Keepalive needs nothing more: no location is collected.)
  if (connected && config_.backgroundOperation()) {
    inhibitor_.acquire("A host session stays connected in the background");
    if (app_->socket > 0) MorSetTcpKeepAlive(app_->socket, true);
  }
  if (keeper_.taskRunning() || keeper_.warningAt()) backgroundTimer_.start();
}

void MorLifeCycle::applicationWillEnterForeground() {
  if (!background_) return;
  background_ = false;
  TE_Trace(kTraceLifeCycle, "%s:\n", "applicationWillEnterForeground");
  keeper_.stopBackgroundTask();
  backgroundTimer_.stop();
  inhibitor_.release();
  applicationDidBecomeActive();
}

void MorLifeCycle::pollBackground() {
  for (BackgroundKeeper::Event e : keeper_.poll()) {
    if (e == BackgroundKeeper::Event::Warning) {
      const std::string title = MorFileHandler::shownName(config_.appTitle());
      lastWarning_ = title + "'s connection will terminate in 90 seconds";
      if (window_) window_->setWindowTitle(QString::fromStdString(lastWarning_));
      MorPostDesktopNotification(title, lastWarning_);
      emit backgroundWarning(QString::fromStdString(lastWarning_));
    } else {
      // The background time is over: the platform would suspend us and the host
      // connection would die; it ends here cleanly instead, without a reconnect.
      if (app_->connection) app_disconnect_ex(app_, 0, false, false);
      inhibitor_.release();
    }
  }
  if (!keeper_.taskRunning() && !keeper_.warningAt()) backgroundTimer_.stop();
}

void MorLifeCycle::applicationWillTerminate() {
  if (config_.features().on(MOR_FEATURE_PASSCODE))
    defaults().setObject(UserDefaults::prefixed("passcodeTimeout"), int64_t{0});
  defaults().synchronize();
  if (app_->connection) app_disconnect_ex(app_, 0, false, false);
  inhibitor_.release();
}

bool MorLifeCycle::eventFilter(QObject* watched, QEvent* event) {
  // The type first: while the window is destroyed its children's removal passes through
  // here, and the window is no QMainWindow any more.
  if (event->type() == QEvent::WindowStateChange && watched == window_) {
    // Minimised counts as the background, as a locked screen does.
    if (window_->isMinimized())
      applicationDidEnterBackground();
    else
      applicationWillEnterForeground();
  }
  return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Rotation

void MorLifeCycle::rotate(int orientation) {
  if (orientation == realRotation_) return;
  realRotation_ = orientation;
  emit rotated(orientation);
}

}  // namespace bv
