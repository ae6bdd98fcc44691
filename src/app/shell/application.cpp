#include "app/shell/application.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QWindowStateChangeEvent>
#include <ctime>
#include <filesystem>

#include "app/shell/navigation.h"
#include "app/shell/pin_view.h"
#include "app/shell/popover.h"
#include "app/shell/screen_lock.h"
#include "app/shell/session_screen.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/connections/connection.h"
#include "session/keylayouts/keyboard_file.h"
#include "app/macro_screens/macro_screen.h"
#include "session/config/mordict.h"
#include "session/runtime/app.h"
#include "app/alerts/alert_entry.h"
#include "app/onscreen_keyboard/key_view.h"
#include "app/onscreen_keyboard/keyboard_controller.h"
#include "app/session_screen/terminal_view.h"
#include "lib/pgl/pgl.h"
#include "lib/pgl/prompt.h"
#include "lib/te/te/te.h"
#include "lib/tedebug/trace.h"
#include "platform/settings/user_defaults.h"

namespace bv {

namespace {

constexpr int kPasscodeDelayMs = 100;
constexpr int kAutoConnectDelayMs = 500;
constexpr int kOpenFileDelayMs = 500;
constexpr int kBackgroundPollMs = 1000;
constexpr uint32_t kTraceLifeCycle = kTraceScanner | kTraceConnection | kTraceInternal;

UserDefaults& defaults() { return standardUserDefaults(); }

app_s* createRecord(Clock* clock) {
  app_s* app = app_create();
  if (clock) app->clock = clock;
  return app;
}

// The pad's answer to a code checked against the stored passcode; nothing when it matches
// (or none is set) and the caller goes on.
std::optional<PinAnswer> passcodeRefusal(GuardedSecret& guard, const std::string& code) {
  switch (guard.check(code)) {
    case GuardedSecret::Check::Wait:
      return PinAnswer{false, guard.waitSeconds()};
    case GuardedSecret::Check::Wrong:
      return PinAnswer{false, 0};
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
    root->presentModal(new MorPinViewController(root, phone, this, training));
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

MorApplication::MorApplication(ApplicationOptions options)
    : SessionDelegate(createRecord(options.clock)),
      options_(std::move(options)),
      keeper_(*app()->clock),
      backgroundTimer_(kBackgroundPollMs, [this] { pollBackground(); }) {
  importFile = [this](const std::string& path) { return defaultImport(path); };
  app()->configModel = &configs_;
}

MorApplication::~MorApplication() {
  if (screenLock_) configs_.setIdleTimerDisabledHook(nullptr);
  installMacroModel(nullptr);
  app_s* record = app();
  if (record->connection) app_disconnect_ex(record, 0, false, false);
  if (blockingPrompt() == prompt_.get()) setBlockingPrompt(nullptr);
  record->delegate = nullptr;
  window_.reset();
  app_destroy(record);
}

int64_t MorApplication::wallNow() const {
  return options_.wallClock ? options_.wallClock() : static_cast<int64_t>(time(nullptr));
}

// ---------------------------------------------------------------------------
// Start-up

void MorApplication::launch() {
  app_s* record = app();
  files_.truncateDebugLog();
  features_.setLaunchFeatures(false);
  model().loadFeatureSet();
  handleInvalidPIN();
  record->delegate = this;
  installMacroModel(record);
  // The macro button's popover holds the session's macro screen (tests may put their own).
  if (!macroScreenFactory_)
    macroScreenFactory_ = [](MorApplication& application, bool characterMode) {
      return makeMacroScreen(application.app(), &application.frame()->keyboardController(), characterMode ? 1 : 0);
    };

  window_ = std::make_unique<QMainWindow>();
  window_->setWindowTitle("Brisvale");
  window_->setAccessibleName("Brisvale");
  topView_ = new MorTopViewController(configs_);
  window_->setCentralWidget(topView_);
  if (options_.phone)
    window_->resize(375, 667);
  else
    window_->resize(1024, 768);
  prompt_ = std::make_unique<MorAlertEntry>(window_.get());
  setBlockingPrompt(prompt_.get());

  g_retinaScale = options_.geometry.pixelScale;
  frame_ = openSessionScreen(record, this, options_.geometry, keyboards_, features_, topView_);
  configList_ = new MorConfigViewController(this, configs_, keyboards_, options_.phone, false);
  detail_ = new MorDetailViewController();
  split_ = new MorSplitViewController(configList_, detail_, options_.phone, topView_);
  split_->hide();
  if (MorConfigEntryViewController* options = configList_->globalOptions()) {
    options->passcodePad = [this](bool training) {
      PasscodeQuestion question(configs_, [this] { return wallNow(); });
      return question.ask(topView_, options_.phone, training);
    };
    options->passwordWithTitle = [](const QString& title) -> std::optional<std::string> {
      PromptRequest r;
      r.title = title.toStdString();
      r.message = std::string(22, ' ');
      r.isPassword = true;
      PromptResult answer = showPrompt(r);
      if (answer.result == 0) return std::nullopt;
      return answer.text;
    };
    // The tablet's detail pane shows Global Options until the list pushes the editor.
    if (!options_.phone) detail_->setRoot(options);
  }
  QObject::connect(frame_->configureButton(), &QPushButton::clicked, this, [this] { config(); });
  QObject::connect(frame_->connectButton(), &QPushButton::clicked, this, [this] { connectButtonTapped(); });
  frame_->onConnectLongPress = [this] { connectButtonTapped(true); };
  frame_->onKeyboardLongPress = [this] { toggleKeyboardLongPress(); };
  frame_->onMapKey = [this](MorKey* key) { mapKey(key); };
  QObject::connect(frame_->keyboardButton(), &QPushButton::clicked, this, [this] { toggleKeyboard(); });
  QObject::connect(frame_->scrollButton(), &QPushButton::clicked, this, [this] { toggleScroll(); });
  QObject::connect(frame_->macroButton(), &QPushButton::clicked, this, [this] { macro(); });
  topView_->onRotate = [this](int orientation) { rotate(orientation); };
  topView_->onDismissed = [this] {
    if (mode_ != kModeConfig) frame_->redisplay();
  };

  frame_->showDisconnected(true);
  std::string current = defaults().stringForKey(UserDefaults::prefixed("currentConfig"));
  StringDict* configuration = model().dictionaryWithFilename(current);
  if (features_.on(MOR_FEATURE_AUTOCONNECT)) {
    std::string automatic = defaults().stringForKey(UserDefaults::prefixed("autoConnectFilename"));
    if (!automatic.empty()) autoConnectFilename_ = automatic;
  }
  if (!configuration) configuration = model().dictionaryWithTitle("Default");
  realRotation_ = 1;
  mode_ = kModeSession;
  if (configuration) {
    StringDict applied = *configuration;
    setTEUsingDictionary(applied, true);
    if (features_.on(MOR_FEATURE_WEB) && applied.value("configType") == "2") requireConfig_ = true;
  }
  app_draw_banner(record);
  window_->installEventFilter(this);
  screenLock_ = std::make_unique<ScreenLockWatch>([this](bool locked) {
    if (locked)
      applicationDidEnterBackground();
    else if (!window_->isMinimized())
      applicationWillEnterForeground();
  });
  configs_.setIdleTimerDisabledHook([this](bool disabled) { screenLock_->setInhibited(disabled); });
  window_->show();
  rotate(orientationOfSize(topView_->width(), topView_->height()));
  updateNavigationBar();
  frame_->setFocus();
  launched_ = true;
  locked_ = features_.on(MOR_FEATURE_PASSCODE) && model().hasPasscode();
  callAfter(0, [this] { applicationDidBecomeActive(); });
}

void MorApplication::handleInvalidPIN() {
  if (!files_.firstRun()) return;
  // A new installation does not inherit a lock from an earlier one.
  if (features_.on(MOR_FEATURE_PASSCODE) && model().hasPasscode()) model().setPasscode("");
  if (features_.on(MOR_FEATURE_CONFIG_LOCK) && model().hasConfigLockPassword()) model().setConfigLockPassword("");
}

// ---------------------------------------------------------------------------
// Activation, passcode and automatic connect

void MorApplication::applicationDidBecomeActive() {
  TE_Trace(kTraceLifeCycle, "%s:\n", "applicationDidBecomeActive");
  lastWarning_.clear();
  keeper_.enterForeground();
  app()->autoreconnect = savedAutoReconnect_;
  if (haveRemoteConfig_) return;
  passcodeTimer_.schedule(kPasscodeDelayMs, [this] { passcodeCheck(); });
  if (mode_ == kModeSession) frame_->redisplay();
}

void MorApplication::passcodeCheck() {
  if (features_.on(MOR_FEATURE_PASSCODE) && model().hasPasscode()) {
    std::string key = UserDefaults::prefixed("passcodeTimeout");
    std::optional<int64_t> stamp;
    if (defaults().hasKey(key)) stamp = defaults().integerForKey(key);
    if (!withinGrace(model().passcodeTimeoutIndex(), stamp, wallNow())) {
      if (pin_) return;  // already asking
      pin_ = new MorPinViewController(topView_, options_.phone, this, false);
      topView_->presentModal(pin_);
      return;
    }
  }
  performAutoconnectOrConfig();
}

PinAnswer MorApplication::morPinViewEntry(const std::string& code) {
  GuardedSecret guard = model().passcodeGuard([this] { return wallNow(); });
  if (std::optional<PinAnswer> refused = passcodeRefusal(guard, code)) return *refused;
  pin_ = nullptr;
  topView_->dismissModal();
  performAutoconnectOrConfig();
  frame_->redisplay();
  frame_->setFocus();
  return {true, 0};
}

void MorApplication::morPinViewCancel() { callAfter(0, [this] { appClose(); }); }

void MorApplication::performAutoconnectOrConfig() {
  locked_ = false;
  // Unlocked: the files handed in meanwhile go in now.
  while (!pendingFiles_.empty()) {
    std::string path = pendingFiles_.front();
    pendingFiles_.pop_front();
    importFile(path);
  }
  if (autoConnectFilename_ && !requireConfig_) {
    StringDict* d = model().dictionaryWithFilename(*autoConnectFilename_);
    autoConnectFilename_.reset();
    if (d) {
      TE_Trace(kTraceConnection, "%s: attempting autoconnect\n", "performAutoconnectOrConfig");
      StringDict copy = *d;
      autoConnectTimer_.schedule(kAutoConnectDelayMs, [this, copy] { connectUsingDictionary(copy); });
    } else {
      TE_Trace(kTraceConnection | kTraceErrors, "%s: attempting autoconnect, failed to find dictionary\n",
               "performAutoconnectOrConfig");
    }
  } else if (requireConfig_) {
    requireConfig_ = false;
    config();
  }
}

void MorApplication::openFile(const std::string& path) {
  if (locked_) {
    pendingFiles_.push_back(path);
    return;
  }
  callAfter(kOpenFileDelayMs, [this, path] {
    if (locked_) {
      pendingFiles_.push_back(path);
      return;
    }
    importFile(path);
  });
}

bool MorApplication::defaultImport(const std::string& path) {
  // A session configuration file joins the list under a name of its own; archives need
  // the export model.
  if (std::filesystem::path(path).extension() != ".tpx") {
    TE_Trace(kTraceErrors, "%s: cannot import %s\n", "importFile", path.c_str());
    showAlert("Import Failed", "This kind of file cannot be imported.", "OK");
    return false;
  }
  std::string error;
  std::optional<StringDict> d = MorFileHandler::tryLoadFile(path, &error);
  if (!d || d->empty()) {
    showAlert("Import Failed", error.empty() ? "The file holds no configuration." : error, "OK");
    return false;
  }
  d->remove("Filename");
  d->remove("passwordHash");
  if (!d->has("ConfigTitle")) d->set("ConfigTitle", std::filesystem::path(path).stem().string());
  if (!files_.writeDictionary(*d)) {
    showAlert("Import Failed", "The configuration could not be stored.", "OK");
    return false;
  }
  model().loadTpxFiles();
  return true;
}

// ---------------------------------------------------------------------------
// Background and the end

void MorApplication::applicationDidEnterBackground() {
  if (background_) return;
  background_ = true;
  TE_Trace(kTraceLifeCycle, "%s:\n", "applicationDidEnterBackground");
  savedAutoReconnect_ = app()->autoreconnect;
  app()->autoreconnect = false;
  if (features_.on(MOR_FEATURE_PASSCODE)) {
    defaults().setObject(UserDefaults::prefixed("passcodeTimeout"), wallNow());
    // Until the next activation has checked the passcode, files handed in wait.
    locked_ = model().hasPasscode();
  }
  keeper_.enterBackground(isConnected(), model().backgroundOperation(), model().backgroundAdvOperation());
  if (keeper_.taskRunning() || keeper_.warningAt()) backgroundTimer_.start();
}

void MorApplication::applicationWillEnterForeground() {
  if (!background_) return;
  background_ = false;
  TE_Trace(kTraceLifeCycle, "%s:\n", "applicationWillEnterForeground");
  keeper_.stopBackgroundTask();
  backgroundTimer_.stop();
  applicationDidBecomeActive();
}

void MorApplication::pollBackground() {
  for (BackgroundKeeper::Event e : keeper_.poll()) {
    if (e == BackgroundKeeper::Event::Warning) {
      lastWarning_ = model().appTitle() + "'s connection will terminate in 90 seconds";
      NotificationCenter::defaultCenter().post(MorBackgroundWarningNotification, this,
                                               {{"message", lastWarning_}});
      if (window_) window_->setWindowTitle(QString::fromStdString(lastWarning_));
    } else {
      // The background time is over: the platform would suspend us and the host
      // connection would die; it ends here cleanly instead, without a reconnect.
      if (app()->connection) app_disconnect_ex(app(), 0, false, false);
    }
  }
  if (!keeper_.taskRunning() && !keeper_.warningAt()) backgroundTimer_.stop();
}

void MorApplication::applicationWillTerminate() {
  if (features_.on(MOR_FEATURE_PASSCODE)) defaults().setObject(UserDefaults::prefixed("passcodeTimeout"), int64_t{0});
  defaults().synchronize();
  if (app()->connection) app_disconnect_ex(app(), 0, false, false);
}

void MorApplication::appClose() {
  NotificationCenter::defaultCenter().post(MorApplicationWillTerminateNotification);
  applicationWillTerminate();
  if (options_.exit)
    options_.exit();
  else
    QCoreApplication::exit(0);
}

bool MorApplication::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_.get() && event->type() == QEvent::WindowStateChange) {
    // Minimised counts as the background, as a locked screen does.
    if (window_->isMinimized())
      applicationDidEnterBackground();
    else
      applicationWillEnterForeground();
  }
  return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Configurations and connections

void MorApplication::setTEUsingDictionary(const StringDict& configuration, bool redisplay) {
  std::string title = getTitleWithDictionary(configuration, model(), options_.phone);
  if (window_) window_->setWindowTitle(QString::fromStdString(title));
  if (frame_) frame_->setTitle(title);
  std::string filename = configuration.value("Filename");
  defaults().setObject(UserDefaults::prefixed("currentConfig"), filename);
  app_set_te_using_dictionary(app(), app_dictionary_from_configuration(configuration).release());
  model().setConfiguredWith(filename);
  savedAutoReconnect_ = app()->autoreconnect;
  if (frame_) frame_->useDictionary(configuration, redisplay);
  updateNavigationBar();
}

void MorApplication::connectUsingDictionary(const StringDict& configuration) {
  app_s* record = app();
  if (features_.on(MOR_FEATURE_PREVENT_DISCONNECT) && record->preventDisconnect && isConnected()) return;
  dismissConnectPop();
  std::string filename = configuration.value("Filename");
  defaults().setObject(UserDefaults::prefixed("currentConfig"), filename);
  std::string title = getTitleWithDictionary(configuration, model(), options_.phone);
  if (window_) window_->setWindowTitle(QString::fromStdString(title));
  frame_->setTitle(title);
  if (isConnected()) {
    disconnect();
    if (record->closeAfterDisconnect) return;  // the application is ending
  }
  frame_->showDisconnected(false);
  model().setConfiguredWith(filename);
  frame_->useDictionary(configuration, true);
  if (configList_) configList_->reloadTable();
  app_connect_using_dictionary(record, app_dictionary_from_configuration(configuration).release());
  if (!record->connection) frame_->showDisconnected(true);
}

bool MorApplication::isConnected() const {
  return app()->connection && app()->socket != 0;
}

std::optional<std::string> MorApplication::connectedTo() const {
  if (!isConnected()) return std::nullopt;
  return model().configuredWith();
}

std::optional<std::string> MorApplication::configuredWith() const { return model().configuredWith(); }

void MorApplication::connectButtonPressed(int delayMilliseconds) {
  // The runtime's reconnect after a drop: as a tap on the Connect button.
  reconnectTimer_.schedule(delayMilliseconds > 0 ? delayMilliseconds : 1, [this] { conndisconn(); });
}

void MorApplication::connectButtonTapped(bool longPress) {
  if (isConnected()) {
    if (longPress) return;
    if (features_.on(MOR_FEATURE_PREVENT_DISCONNECT) && app()->preventDisconnect) {
      showAlert("Cannot Disconnect", "Disconnection must be performed by the host.", "OK");
      return;
    }
    if (options_.phone) return conndisconn();
    disconnectCancel();
    disconnectPop_ = new MorDiscConfirmViewController(
        options_.phone, [this] { conndisconn(); }, [this] { disconnectCancel(); }, window_.get());
    disconnectPop_->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(disconnectPop_, &QObject::destroyed, this, [this](QObject* gone) {
      if (gone == disconnectPop_) disconnectPop_ = nullptr;
    });
    disconnectPop_->presentFrom(frame_->connectButton());
    return;
  }
  if (!longPress || options_.phone) return conndisconn();
  // The connection picker: at most one.
  if (connectPop_ && connectPop_->isVisible()) return;
  dismissConnectPop();
  connectPop_ = new QFrame(window_.get(), Qt::Popup);
  connectPop_->setAccessibleName("Connection Picker Popover");
  connectPop_->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(connectPop_);
  layout->setContentsMargins(2, 2, 2, 2);
  connectPicker_ = new MorConfigViewController(this, configs_, keyboards_, options_.phone, true, connectPop_);
  layout->addWidget(connectPicker_);
  connectPop_->resize(320, 400);
  QObject::connect(connectPop_, &QObject::destroyed, this, [this](QObject* gone) {
    if (gone == connectPop_) {
      connectPop_ = nullptr;
      connectPicker_ = nullptr;
    }
  });
  QPushButton* anchor = frame_->connectButton();
  connectPop_->move(anchor->mapToGlobal(QPoint(anchor->width() - connectPop_->width(), anchor->height())));
  connectPop_->show();
}

void MorApplication::dismissConnectPop() {
  // Deleted once the loop is back (the picker may be what called).
  if (QWidget* pop = connectPop_) {
    connectPop_ = nullptr;
    connectPicker_ = nullptr;
    pop->close();
  }
}

void MorApplication::toggleKeyboardLongPress() {
  int type = frame_->keyboardType() == 0 ? 2 : 0;
  if (type != 0) return frame_->setOnScreenKeyboard(false);
  // Shown again: opaque, and so it stays for this orientation of the configuration.
  std::optional<std::string> file = model().configuredWith();
  if (file && model().dictionaryWithFilename(*file)) {
    const bool portrait = realRotation_ == 1 || realRotation_ == 2;
    model().setValueForKeyInDictionaryWithFilename("0", portrait ? "kbdTransparentP" : "kbdTransparentL", *file);
    model().saveDictionaryWithFilename(*file, false);
    frame_->useDictionary(*model().dictionaryWithFilename(*file), false);
  }
  frame_->setOnScreenKeyboard(true);
}

void MorApplication::conndisconn() {
  disconnectCancel();
  if (isConnected()) return disconnect();
  StringDict* d = model().configuredDictionary();
  if (d && !d->value("node").empty()) {
    frame_->showDisconnected(false);
    connectUsingDictionary(StringDict(*d));
  } else {
    config();
  }
}

void MorApplication::disconnect() {
  if (features_.on(MOR_FEATURE_PREVENT_DISCONNECT) && app()->preventDisconnect) {
    showAlert("Cannot Disconnect", "Disconnection must be performed by the host.", "OK");
    return;
  }
  appDisconnect();
}

void MorApplication::appDisconnect() {
  app_s* record = app();
  bool close = app_should_close_on_disconnect(record);
  app_disconnect_ex(record, 0, false, close);
  if (record->closeAfterDisconnect) appClose();
}

void MorApplication::disconnectCancel() {
  if (QWidget* pop = disconnectPop_) {
    disconnectPop_ = nullptr;
    pop->close();
  }
}

void MorApplication::useReadSocket(int descriptor) {
  SessionDelegate::useReadSocket(descriptor);
  if (descriptor > 0) {
    TE_Trace(kTraceConnection, "%s: Received socket %d for input\n", "useReadSocket", descriptor);
    frame_->showDisconnected(false);
    return;
  }
  TE_Trace(kTraceConnection, "%s: Received NULL socket, removing the read watch\n", "useReadSocket");
  frame_->showDisconnected(true);
  keeper_.stopBackgroundTask();
  disconnectCancel();
  if (configList_) configList_->reloadTable();
}

void MorApplication::showError(const std::string& message, bool fatal) {
  SessionDelegate::showError(message, fatal);
  // The only button of a fatal error disconnects; later, out of the connection's own code.
  if (fatal)
    callAfter(0, [this] {
      if (app()->connection && app()->socket != -2) appDisconnect();
    });
}

// ---------------------------------------------------------------------------
// Screens

void MorApplication::emulate() {
  mode_ = kModeSession;
  frame_->show();
  frame_->raise();
  split_->hide();
  if (topView_->presented()) topView_->presented()->raise();
  frame_->redisplay();
  frame_->setFocus();
}

void MorApplication::config() {
  if (model().isConfigLocked(wallNow())) {
    for (;;) {
      PromptRequest r;
      r.title = "Configuration Password";
      r.message = std::string(13, ' ');
      r.isPassword = true;
      PromptResult answer = showPrompt(r);
      if (answer.result == 0) return;
      if (model().configLockGuard([this] { return wallNow(); }).check(answer.text) == GuardedSecret::Check::Match) break;
      PromptRequest again;
      again.title = "Invalid Password";
      again.message = "The supplied password is not correct. Would you like to try again?";
      again.useTextField = false;
      again.cancelTitle = "Cancel";
      again.okTitle = "Try Again";
      if (showPrompt(again).result == 0) return;
    }
  }
  model().setLastConfigTime(wallNow());
  mode_ = kModeConfig;
  split_->setGeometry(topView_->rect());
  split_->show();
  split_->raise();
  if (topView_->presented()) topView_->presented()->raise();
  frame_->hide();
  configList_->refreshCurrent();
  configList_->setFocus();
}

void MorApplication::showDetail(QWidget* editor) {
  detail_->push(editor);
  split_->showDetail(true);
}

void MorApplication::popDetailToRoot() {
  detail_->popToRoot();
  split_->showDetail(false);
}

QWidget* MorApplication::macroScreen() {
  return macroScreenFactory_ ? macroScreenFactory_(*this, app()->mode == kModeCharacter) : nullptr;
}

void MorApplication::rotate(int orientation) {
  if (orientation == realRotation_) return;
  disconnectCancel();
  dismissKeyboardPop();
  dismissMacroPop();
  realRotation_ = orientation;
  if (app()->mode == kModeCharacter) app_set_rows_cols(app());
}

void MorApplication::setRowsCols(app_s* record) {
  if (record->mode == kMode3270 || record->mode == kMode5250) return;
  // The pairs: portrait with keyboard, portrait without, landscape with, landscape
  // without. The system keyboard counts as hidden on a desktop.
  const bool portrait = realRotation_ == 1 || realRotation_ == 2;
  const int pair = portrait ? 1 : 3;
  if (record->te && record->te->mode132) return;
  if (record->layoutRows[pair * 2] > 0 && record->layoutRows[pair * 2 + 1] > 0) {
    record->rows = record->layoutRows[pair * 2];
    record->cols = record->layoutRows[pair * 2 + 1];
  } else {
    AppDelegate::setRowsCols(record);
  }
}

// The macro button: red "Recording", green "Playing", dark grey "Macro" otherwise; a
// recording or playback that starts (and a playback that ends) brings the session screen.
void MorApplication::macroWillStartRecordingTo(const std::string&, app_s*, void*) {
  setMacroButtonState("Recording", "rgb(200,30,30)", true);
}
void MorApplication::macroDidStopRecordingTo(const std::string&, app_s*) {
  setMacroButtonState("Macro", "rgb(70,70,70)", false);
}
void MorApplication::macroWillStartPlayback(const std::string&, app_s*) {
  setMacroButtonState("Playing", "rgb(30,150,30)", true);
}
void MorApplication::macroDidStopPlayback(const std::string&, app_s*) {
  setMacroButtonState("Macro", "rgb(70,70,70)", true);
}

void MorApplication::setMacroButtonState(const char* title, const char* colour, bool toSession) {
  if (!frame_) return;
  QPushButton* b = frame_->macroButton();
  b->setText(title);
  b->setStyleSheet(QString("QPushButton { color: white; background: %1; border-radius: 4px; }").arg(colour));
  if (!toSession) return;
  dismissMacroPop();
  if (mode_ != kModeSession) emulate();
}

void MorApplication::updateNavigationBar() {
  if (!frame_) return;
  std::vector<QWidget*> buttons{frame_->keyboardButton()};
  if (features_.on(MOR_FEATURE_MACRO) && !options_.phone) buttons.push_back(frame_->macroButton());
  if (app()->mode == kModeCharacter) buttons.push_back(frame_->scrollButton());
  if (!options_.phone) buttons.push_back(frame_->connectButton());
  frame_->setBarButtons(buttons, options_.phone);
  if (StringDict* d = model().configuredDictionary()) frame_->setTitle(getTitleWithDictionary(*d, model(), options_.phone));
}

// ---------------------------------------------------------------------------
// The bar's popovers: layout picker, key editor, macro screen

QWidget* MorApplication::presentPopover(QWidget* screen, const char* name, QWidget* anchor,
                                        std::function<void(QWidget*)> closed) {
  if (options_.phone) {
    auto* modal = new MorModalScreen(screen, name, "Done", nullptr);
    QObject::connect(modal->doneButton(), &QPushButton::clicked, this, [modal, closed] {
      if (closed) closed(modal);
    });
    topView_->presentModal(modal);
    return modal;
  }
  auto* pop = new MorPopover(screen, name, window_.get());
  pop->dismissedByUser = [pop, closed] {
    if (closed) closed(pop);
  };
  pop->presentFrom(anchor);
  return pop;
}

void MorApplication::closePopover(QPointer<QWidget>& field) {
  QWidget* pop = field;
  field = nullptr;
  if (!pop) return;
  if (options_.phone) {
    if (topView_->presented() == pop) topView_->dismissModal();
  } else if (auto* p = dynamic_cast<MorPopover*>(pop)) {
    p->dismiss();
  }
}

void MorApplication::toggleKeyboard() {
  if (!options_.phone) {
    if (keyboardPop_ && keyboardPop_->isVisible()) return;
    dismissKeyboardPop();
  }
  const bool portrait = realRotation_ == 1 || realRotation_ == 2;
  const KeyboardLayoutNames& names = frame_->layoutNames(portrait);
  int mask = keyboardPickerMask(portrait, features_.on(MOR_FEATURE_KEY_REMAP), features_.on(MOR_FEATURE_CAMERA_SCAN));
  auto* picker = new MorKeybPicker(keyboards_, &frame_->keyboardController(), mask, static_cast<int>(app()->mode), names.main, names.keypad, names.external);
  frame_->setOnScreenKeyboard(true);
  frame_->redisplay();
  // The slider shows transparency, the keyboard keeps its opacity.
  picker->setKbdTransparent(frame_->isKeyboardTransparent());
  picker->setKbdAlpha(1.0f - static_cast<float>(frame_->kbdAlpha()));
  picker->delegate = this;
  picker->scanBarcode = [this] {
    dismissKeyboardPop();
    frame_->redisplay();
    frame_->keyboardController().zBarScan();
  };
  // Keys to remap are chosen on the session's own layouts.
  if (MorKeyRemapSection* remap = picker->remapSection()) {
    auto own = [](const std::string& name) { return name == kSystemKeyboardLayout ? std::string() : name; };
    remap->capturePortrait = own(frame_->layoutNames(true).main);
    remap->captureLandscape = own(frame_->layoutNames(false).main);
  }
  picker->resize(320, 480);
  keyboardPicker_ = picker;
  keyboardPop_ = presentPopover(picker, options_.phone ? "Keyboards" : "Keyboards Popover", frame_->keyboardButton(),
                                [this](QWidget*) {
                                  if (options_.phone) iPhoneKeyboardSelected();
                                });
}

void MorApplication::iPhoneKeyboardSelected() {
  dismissKeyboardPop();
  frame_->resetSavedWidthHeight();
  frame_->redisplay();
}

void MorApplication::dismissKeyboardPop() { closePopover(keyboardPop_); }

void MorApplication::layoutSelected(const std::string& name, int layoutType) {
  MorKeyboardFile* file = keyboards_.keyboardFile();
  if (!file || file->layouts.empty()) return;  // no layout file loaded
  if (MorKeyboardModel* layout = file->getKeyboard(name)) layoutType = layout->layoutType;
  std::optional<std::string> tpx = model().configuredWith();
  if (!tpx || !model().dictionaryWithFilename(*tpx)) return;
  model().setValueForKeyInDictionaryWithFilename(name, layoutKeyForType(layoutType, realRotation_), *tpx);
  frame_->useDictionary(*model().dictionaryWithFilename(*tpx), true);
  model().saveDictionaryWithFilename(*tpx, true);
}

void MorApplication::transparentValueChanged(float slider, bool on) {
  if (!options_.phone && !keyboardPop_) return;
  TransparencyChange change =
      transparencyChange(slider, on, frame_->isKeyboardTransparent(), static_cast<float>(frame_->kbdAlpha()));
  if (!change.save()) return;
  std::optional<std::string> tpx = model().configuredWith();
  const bool stored = tpx && model().dictionaryWithFilename(*tpx);
  if (change.setTransparent) {
    frame_->setKeyboardTransparent(on);
    if (stored) model().setValueForKeyInDictionaryWithFilename(on ? "1" : "0", transparentKeyFor(realRotation_), *tpx);
  }
  if (change.setAlpha) {
    if (stored) model().setValueForKeyInDictionaryWithFilename(alphaText(change.alpha), alphaKeyFor(realRotation_), *tpx);
    frame_->setKbdAlpha(change.alpha);
  }
  if (stored) model().saveDictionaryWithFilename(*tpx, false);
  frame_->redisplay();
}

void MorApplication::toggleScroll() {
  if (app()->mode != kModeCharacter) return;
  frame_->setZoomMode(!frame_->scrollButton()->isChecked());
}

void MorApplication::mapKey(MorKey* key) {
  if (!key || !key->macroLabel.empty()) return;  // a macro key is not remapped here
  dismissKeyEditPop();
  auto* editor = new MorKeyEditViewController(key, keymap_);
  editor->delegate = this;
  keyEditor_ = editor;
  editPop_ = presentPopover(editor, options_.phone ? "Edit Key" : "Edit Key Popover", frame_->keyboardButton(),
                            [this](QWidget* pop) { popoverControllerDidDismissPopover(pop); });
  editor->keySends->setFocus();
  mode_ = kModeKeyEdit;
}

void MorApplication::mapKeyReset(MorKeyEditViewController* editor) {
  if (!editor) return;
  if (editor->wasReset)
    editor->apply();  // drops the key's entry and tells every keyboard
  else if (editor->key())
    MorPostKeymapChanged(editor->key()->realKeyValue());
  dismissKeyEditPop();
  // No editor is left open: the session screen is what shows.
  if (mode_ == kModeKeyEdit) mode_ = kModeSession;
}

void MorApplication::dismissKeyEditPop() {
  keyEditor_ = nullptr;
  closePopover(editPop_);
}

void MorApplication::macro() {
  dismissMacroPop();
  if (!macroScreenFactory_) return;
  QWidget* screen = macroScreenFactory_(*this, app()->mode == kModeCharacter);
  if (!screen) return;
  macroPop_ = presentPopover(screen, options_.phone ? "Macros" : "Macro Popover", frame_->macroButton(),
                             [this](QWidget* pop) { popoverControllerDidDismissPopover(pop); });
  mode_ = kModeMacro;
}

void MorApplication::dismissMacroPop() {
  closePopover(macroPop_);
  if (mode_ == kModeMacro) mode_ = kModeSession;
}

void MorApplication::popoverControllerDidDismissPopover(QWidget* popover) {
  if (popover && popover == macroPop_) {
    if (options_.phone) closePopover(macroPop_);
    macroPop_ = nullptr;
    frame_->setFocus();
    mode_ = kModeSession;
    return;
  }
  if (!popover || popover != editPop_) return;
  if (keyEditor_) keyEditor_->apply();
  dismissKeyEditPop();
  if (mode_ == kModeKeyEdit) mode_ = kModeSession;
  frame_->setFocus();
}

bool MorApplication::showingPopover() const {
  auto showing = [](const QWidget* w) { return w && w->isVisible(); };
  return showing(keyboardPop_) || showing(macroPop_) || showing(disconnectPop_) || showing(connectPop_) ||
         showing(editPop_);
}

}  // namespace bv
