#include "app/shell/application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>
#include <variant>

#include "app/onscreen_keyboard/keyboard_controller.h"
#include "app/shell/navigation.h"
#include "platform/camera/barcode_reader.h"
#include "platform/crash/crash_collector.h"
#include "platform/scanner/scanner_model.h"
#include "app/shell/session_screen.h"
#include "session/connections/connection.h"
#include "app/macro_screens/macro_screen.h"
#include "session/config/mordict.h"
#include "session/printing/printing.h"
#include "session/runtime/app.h"
#include "session/runtime/screen_access.h"
#include "app/alerts/alert_entry.h"
#include "app/alerts/alert_panel.h"
#include "app/alerts/outside_work.h"
#include "app/session_screen/terminal_view.h"
#include "platform/forms/popover.h"
#include "app/onscreen_keyboard/keyboard_controller.h"
#include "app/provisioning/remote_config.h"
#include "app/settings_screens/printer_setup.h"
#include "app/shell/rules/last_end.h"
#include "lib/os/print_folder.h"
#include "lib/os/system.h"
#include "lib/pgl/prompt.h"
#include "lib/tedebug/trace.h"
#include "platform/notify/notifications.h"
#include "platform/print/mail_handoff.h"
#include "platform/secrets/secret_store.h"
#include "session/exchange/export_model.h"
#include "platform/settings/user_defaults.h"

namespace bv {

namespace {

UserDefaults& defaults() { return standardUserDefaults(); }

app_s* createRecord(Clock* clock) {
  app_s* app = app_create(nullptr, true);  // its screen is made at the view's size
  if (clock) app->clock = clock;
  return app;
}

// The app-wide settings as "Edit Settings" shows them: without the prefix, as text.
StringDict settingsForEditing(const PropertyDictionary& settings) {
  StringDict d;
  const std::string prefix = kMorrantDefaultsPrefix;
  for (const auto& [key, value] : settings) {
    std::string text = std::visit(
        [](const auto& v) -> std::string {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, bool>) return v ? "1" : "0";
          else if constexpr (std::is_same_v<T, int64_t>) return std::to_string(v);
          else if constexpr (std::is_same_v<T, double>) return std::to_string(v);
          else if constexpr (std::is_same_v<T, std::string>) return v;
          else {
            std::string list;
            for (const auto& [name, on] : v) list += (list.empty() ? "" : ",") + name + "=" + (on ? "1" : "0");
            return list;
          }
        },
        value);
    // A value that would break its line is left out rather than shown cut.
    if (text.find_first_of("\r\n") != std::string::npos) continue;
    d.set(key.substr(prefix.size()), text);
  }
  return d;
}

MorLifeCycle::Options lifeCycleOptions(const ApplicationOptions& options) {
  return MorLifeCycle::Options{options.phone, options.wallClock};
}

}  // namespace

// The crash offer comes a moment after the activation, once the window is up.
constexpr int kCrashOfferDelayMs = 500;
// What waits for the first frame runs this long after its paint, and at the latest this
// long after launch.
constexpr int kAfterFirstFrameMs = 100;
constexpr int kAfterFirstFrameLimitMs = 2000;

static MorCrashReporter::Options crashReporterOptions(const ApplicationOptions& o) {
  MorCrashReporter::Options c;
  c.directory = o.crashDirectory.empty() ? MorCrashCollector::defaultDirectory() : o.crashDirectory;
  c.logPath = MorFileHandler::debugLogFilePath();
  c.banner = std::string("Brisvale ") + MorCrashCollector::programVersion();
  c.caFile = o.crashServerCaFile;
  return c;
}

MorApplication::MorApplication(ApplicationOptions options)
    : SessionDelegate(createRecord(options.clock)),
      options_(std::move(options)),
      lifeCycle_(app(), configs_, lifeCycleOptions(options_)) {
  app()->configModel = &configs_;
  connect(&lifeCycle_, &MorLifeCycle::activated, this, [this] {
    if (mode_ == kModeSession) frame_->redisplay();
  });
  connect(&lifeCycle_, &MorLifeCycle::unlocked, this, [this] {
    frame_->redisplay();
    focusScreenHome();
  });
  connect(&lifeCycle_, &MorLifeCycle::autoConnectDue, this,
          [this](const StringDict& configuration) { connectUsingDictionary(configuration); });
  connect(&lifeCycle_, &MorLifeCycle::configurationsWanted, this, [this] { config(); });
  connect(&lifeCycle_, &MorLifeCycle::closeWanted, this, [this] { appClose(); });
  connect(&lifeCycle_, &MorLifeCycle::rotated, this, [this](int orientation) { rotated(orientation); });
  crashReporter_ = std::make_unique<MorCrashReporter>(crashReporterOptions(options_), mail());
  lifeCycle_.crashReportPending = [this] { return crashReporter_->haveCrashReport(); };
  connect(&lifeCycle_, &MorLifeCycle::crashReportDue, this, [this] {
    QTimer::singleShot(kCrashOfferDelayMs, this, [this] { crashReporter_->handleCrashReport(); });
  });
  // A key held down as the window goes away must not go on repeating; the sleds rest.
  connect(&lifeCycle_, &MorLifeCycle::enteredBackground, this, [this] {
    if (frame_) frame_->keyboardController().resetKeyboards();
    scanners_.applicationDidEnterBackground();
  });
  connect(&lifeCycle_, &MorLifeCycle::becameActive, this, [this] {
    if (features_.on(MOR_FEATURE_SCANNER)) scanners_.applicationDidBecomeActive();
  });
}

MorApplication::~MorApplication() {
  setSecretLossListener(nullptr);
  MorFileHandler::setNotKeptListener(nullptr);
  if (MorKeyboard::keyMacros() == &macroKeys_) MorKeyboard::setKeyMacros(nullptr);
  macros_.setApp(nullptr);
  app_s* record = app();
  if (record->connection) app_disconnect_ex(record, 0, false, false);
  if (blockingPrompt() == prompt_.get()) setBlockingPrompt(nullptr);
  record->delegate = nullptr;
  bar_.reset();
  // The screens shown over the session go before the session screen: they may hold its
  // keyboard controller (the layout picker's key capture).
  std::vector<QPointer<QWidget>> over;
  for (QWidget* w : window_->findChildren<MorModalScreen*>()) over.emplace_back(w);
  for (QWidget* w : window_->findChildren<MorPopover*>()) over.emplace_back(w);
  for (QPointer<QWidget>& w : over) delete w.data();
  window_.reset();
  // Screens let go of by deleteLater go now, while the printer configurations and the
  // macros they save to are still there.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  app_destroy(record);
}

bool MorApplication::eventFilter(QObject* watched, QEvent* event) {
  // The window's first paint: what was left for after it runs once the frame is out.
  if (event->type() == QEvent::Paint && !firstFrameDone_ && window_ && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == window_.get()) {
    startupMark("first frame painting");
    QCoreApplication::instance()->removeEventFilter(this);
    // The painted frame goes to the display only when the event loop next waits (the
    // window system's requests are sent then): the work starts a moment after the paint.
    QTimer::singleShot(0, this, [this] { QTimer::singleShot(kAfterFirstFrameMs, this, [this] { afterFirstFrame(); }); });
  }
  if (event->type() == QEvent::Close && window_ && watched == window_.get()) {
    // The person asks to quit: nothing that waits at a question up begins until the close
    // is decided (the answers the close gives the questions would start it).
    OutsideWorkGate& gate = OutsideWorkGate::shared();
    gate.quitAsked();
    if (answerQuestionsForClose()) {
      event->ignore();
      return true;
    }
    if (bar_ && !closeConfirmed_ && isConnected()) {
      event->ignore();
      // The question says where what has not gone out will be kept.
      const int jobs = app_print_jobs_not_out(app());
      bar_->confirmClose(
          [this, jobs] {
            closeConfirmed_ = true;
            foretoldJobs_ = jobs;
            window_->close();
          },
          [] { OutsideWorkGate::shared().quitCancelled(); }, quitKeepsText(jobs, printFolderPath()));
      return true;
    }
    // The close goes through: the program ends, and what waits never begins.
    gate.quitConfirmed();
  }
  return QObject::eventFilter(watched, event);
}

// The window closed (by the window manager or Alt+F4) over questions: each is answered
// with its cancel button, the one that keeps what the person has, and the close comes
// again once their askers have let go: then it goes as any close does (asking first
// while a session is still connected, never over a question). A question shown as a
// window of its own (the host's, raised while another program had the keys) is the
// program's as well: left up, it would keep the program from ending.
bool MorApplication::answerQuestionsForClose() {
  std::vector<QPointer<MorAlertView>> open;
  for (MorAlertView* alert : MorAlertView::shown())
    if (alert->window() == window_.get() || alert->isWindow()) open.emplace_back(alert);
  if (open.empty()) return false;
  for (const QPointer<MorAlertView>& alert : open)
    if (alert) alert->close();
  QTimer::singleShot(0, window_.get(), &QWidget::close);
  return true;
}

MailService& MorApplication::mail() const { return options_.mail ? *options_.mail : desktopMailService(); }

int64_t MorApplication::wallNow() const {
  return options_.wallClock ? options_.wallClock() : static_cast<int64_t>(time(nullptr));
}

// ---------------------------------------------------------------------------
// Start-up

void MorApplication::launch() {
  app_s* record = app();
  files_.truncateDebugLog();
  // Camera scanning waits for the camera, which is looked for once the window shows.
  features_.setLaunchFeatures(false);
  model().loadFeatureSet();
  lifeCycle_.handleInvalidPIN();
  record->delegate = this;
  installMacroModel(macros_, macroKeys_);
  if (!options_.printService) ownPrintService_ = makePrintService();
  installPrinting(record, options_.printService ? *options_.printService : *ownPrintService_, printers_);
  // The macro button's popover holds the session's macro screen (tests may put their own).
  if (!macroScreenFactory_)
    macroScreenFactory_ = [](MorApplication& application, bool characterMode) {
      return makeMacroScreen(application.macros(), &application.frame()->keyboardController(), characterMode ? 1 : 0);
    };

  window_ = std::make_unique<QMainWindow>();
  window_->setWindowTitle("Brisvale");
  window_->setAccessibleName("Brisvale");
  window_->installEventFilter(this);
  // Alt+F4 closes the window where no window manager takes the key first (the private
  // display the headless run serves): the window manager's close, whatever screen or
  // question is over the session (a question does not hold the key back).
  auto* closeKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), window_.get());
  closeKey->setContext(Qt::WindowShortcut);
  connect(closeKey, &QShortcut::activated, window_.get(), &QWidget::close);
  topView_ = new MorTopViewController(configs_);
  configs_.setOrientationSource(
      [view = QPointer<MorTopViewController>(topView_)] { return view ? view->orientation() : 1; });
  window_->setCentralWidget(topView_);
  window_->setMinimumSize(kLeastWindowWidth, kLeastWindowHeight);
  if (options_.phone)
    window_->resize(375, 667);
  else
    window_->resize(1024, 768);
  prompt_ = std::make_unique<MorAlertEntry>(window_.get());
  setBlockingPrompt(prompt_.get());

  ScreenAccess::setPixelScale(options_.geometry.pixelScale);
  startupMark("window made");
  frame_ = openSessionScreen(record, this, options_.geometry, keyboards_, features_, topView_);
  frame_->config = [this] { config(); };
  // A session's mode moved the keys' home (browser and terminal in turn): the shown
  // session screen gives it the focus.
  connect(frame_, &MorFrame::focusHomeChanged, this, [this] {
    if (mode_ != kModeConfig) focusScreenHome();
  });
  // The machine's scanner sleds (the hub starts none until told).
  connectScannerHub(scanners_, *frame_);
  startupMark("session screen made");
  MorSessionBar::Parts bar;
  bar.app = record;
  bar.frame = frame_;
  bar.root = topView_;
  bar.window = window_.get();
  bar.host = this;
  bar.config = &configs_;
  bar.keyboards = &keyboards_;
  bar.keymap = &keymap_;
  bar.printers = &printers_;
  bar.macros = &macros_;
  bar.phone = options_.phone;
  bar_ = std::make_unique<MorSessionBar>(bar);
  frame_->showingPopover = [this] { return bar_->showingPopover(); };
  connect(bar_.get(), &MorSessionBar::configureTapped, this, [this] { config(); });
  connect(bar_.get(), &MorSessionBar::connectOrDisconnect, this, [this] {
    const bool connecting = !isConnected();
    conndisconn();
    // The session the person's Connect starts has the keys, not the button pressed (which
    // reads Disconnect now).
    if (connecting && mode_ == kModeSession) focusScreenHome();
  });
  connect(bar_.get(), &MorSessionBar::macroScreenShown, this, [this] { mode_ = kModeMacro; });
  connect(bar_.get(), &MorSessionBar::macroScreenGone, this, [this](bool closedByPerson) {
    if (closedByPerson || mode_ == kModeMacro) mode_ = kModeSession;
  });
  connect(bar_.get(), &MorSessionBar::keyEditorShown, this, [this] { mode_ = kModeKeyEdit; });
  connect(bar_.get(), &MorSessionBar::keyEditorGone, this, [this] {
    if (mode_ == kModeKeyEdit) mode_ = kModeSession;
  });
  connect(bar_.get(), &MorSessionBar::sessionScreenWanted, this, [this] {
    if (mode_ != kModeSession) emulate();
  });
  connect(topView_, &MorTopViewController::rotated, &lifeCycle_, &MorLifeCycle::rotate);
  connect(topView_, &MorTopViewController::modalDismissed, this, [this] {
    if (mode_ != kModeConfig) frame_->redisplay();
    focusScreenHome();
  });

  frame_->showDisconnected(true);
  std::string current = defaults().stringForKey(UserDefaults::prefixed("currentConfig"));
  StringDict* configuration = model().dictionaryWithFilename(current);
  if (features_.on(MOR_FEATURE_AUTOCONNECT)) {
    std::string automatic = defaults().stringForKey(UserDefaults::prefixed("autoConnectFilename"));
    if (!automatic.empty()) lifeCycle_.setAutoConnectFilename(automatic);
  }
  if (!configuration) configuration = model().dictionaryWithTitle("Default");
  lifeCycle_.setRealRotation(1);
  mode_ = kModeSession;
  if (configuration) {
    StringDict applied = *configuration;
    setTEUsingDictionary(applied, true);
    if (features_.on(MOR_FEATURE_WEB) && applied.value("configType") == "2") lifeCycle_.setRequireConfig(true);
  }
  app_draw_banner(record);
  startupMark("configuration applied");
  lifeCycle_.attachWindow(window_.get(), topView_);
  window_->show();
  // Stored passwords the secret store lost (a damaged store, a missing key) are told once,
  // in the window, with the place of the damaged file; after the store's operation, from
  // the event loop.
  startupMark("window shown");
  setSecretLossListener([this](const SecretLoss& loss) {
    QTimer::singleShot(0, this, [this, message = loss.message] { showAlert("Stored Passwords Lost", message, "OK"); });
  });
  // A save that had to leave settings out (a file cannot carry them) says which, in the
  // window, from the event loop once the save's own work is done.
  // The first few, then how many more.
  // It answers what the person just did (Done, Connect, a save): it takes the keys.
  MorFileHandler::setNotKeptListener([this](const ToldList& notKept) {
    QTimer::singleShot(0, this, [message = notKept.text()] { showOneButtonAlert("Settings Not Saved", message, "OK", false); });
  });
  lifeCycle_.rotate(orientationOfSize(topView_->width(), topView_->height()));
  bar_->updateNavigationBar();
  focusScreenHome();
  codepageObserver_ = std::make_unique<ScopedObserver>(MorCodepageWasChangedNotification, nullptr,
                                                       [this](const Notification&) { codepageWasChanged(); });
  keyboardsObserver_ = std::make_unique<ScopedObserver>(MorKeyboardsWereChangedNotification, nullptr,
                                                        [this](const Notification&) { keyboardsWereChanged(); });
  // A scanner trace switched on shows the sleds at once, not at the next battery poll.
  debugSettingsObserver_ = std::make_unique<ScopedObserver>(MorDebugSettingsChangedNotification, nullptr,
                                                            [this](const Notification&) { scanners_.debugSettingsChanged(); });
  lifeCycle_.lockUntilPasscode();
  lifeCycle_.remoteConfigCheck();
  lifeCycle_.activateSoon();
  // What the first window need not wait for comes after its first frame (or a moment
  // later, should it never paint).
  QCoreApplication::instance()->installEventFilter(this);
  QTimer::singleShot(kAfterFirstFrameLimitMs, this, [this] { afterFirstFrame(); });
}

void MorApplication::afterFirstFrame() {
  if (firstFrameDone_) return;
  firstFrameDone_ = true;
  QCoreApplication::instance()->removeEventFilter(this);
  // Qt Multimedia's list of cameras loads its media back end (and the camera plugin
  // library): tens of milliseconds. A camera found turns camera scanning on, unless the
  // stored feature set says otherwise, and the keyboards are laid out again for the scan
  // key.
  const bool camera = options_.hasCamera ? options_.hasCamera() : MorCameraAvailable();
  if (features_.setFound(MOR_FEATURE_CAMERA_SCAN, camera)) {
    NotificationCenter::defaultCenter().post(MorFeaturesChangedNotification, &configs_);
    safeReloadKeyboards();
  }
  startupMark("camera looked for");
  if (features_.on(MOR_FEATURE_SCANNER)) {
    // Keyboard-wedge scanners: known scanner makers' devices and the one the person chose.
    scanners_.wedgeDevices = options_.wedgeDevices ? options_.wedgeDevices : [] {
      const UserDefaults& settings = standardUserDefaults();
      return MorWedgeScannerDevices("/sys", settings.stringForKey(UserDefaults::prefixed("scannerWedgeDevice")),
                                    MorWedgeScannerVendors(settings.stringForKey(UserDefaults::prefixed("scannerWedgeVendors"))));
    };
    scanners_.startDiscovery(options_.scannerPorts ? options_.scannerPorts : [] { return MorSerialScannerPorts(); },
                             options_.scannerPollMs);
  }
  startupMark("scanners looked for");
}

// The configuration screens (the list, Global Options and the detail pane) are hidden
// until the person opens Configure; they are made then, not at launch.
void MorApplication::makeConfigScreens() {
  if (configList_) return;
  configList_ = new MorConfigViewController(this, configs_, keyboards_, printers_, macros_, options_.phone, false);
  detail_ = new MorDetailViewController();
  split_ = new MorSplitViewController(configList_, detail_, options_.phone, topView_);
  split_->hide();
  // One pane at a time on a narrow window: Global Options from the list, as the phone's row.
  connect(split_, &MorSplitViewController::rootWanted, configList_, &MorConfigViewController::showGlobalOptions);
  if (MorConfigEntryViewController* options = configList_->globalOptions()) {
    options->scannerInfo = [this] { return scanners_.scannerInfo(); };
    connect(&scanners_, &MorScannerModel::scannerDisconnected, options, &MorConfigEntryViewController::scannersChanged);
    connect(&scanners_, &MorScannerModel::scannerConnected, options, &MorConfigEntryViewController::scannersChanged);
    connect(&scanners_, &MorScannerModel::batteryLevelChanged, options, &MorConfigEntryViewController::scannersChanged);
    options->initializeCells();
    options->passcodePad = [this](bool training) { return lifeCycle_.askPasscode(training); };
    options->setMailService(mail());
    options->passwordWithTitle = [](const QString& title) -> std::optional<std::string> {
      PromptRequest r;
      r.title = title.toStdString();
      r.message = std::string(22, ' ');
      r.isPassword = true;
      PromptResult answer = showPrompt(r);
      if (answer.result == 0) return std::nullopt;
      return answer.text;
    };
    options->prepareRemoteConfig = [this](MorRemoteConfig& remote) {
      if (lifeCycle_.prepareRemoteConfig) lifeCycle_.prepareRemoteConfig(remote);
    };
    options->settingsDictionary = [this] {
      rawSettings_ = settingsForEditing(model().settingsDictionary());
      return &rawSettings_;
    };
    options->initializeCells();  // "Edit Settings" has its dictionary now
    // The tablet's detail pane shows Global Options until the list pushes the editor.
    if (!options_.phone) detail_->setRoot(options);
  }
}

void MorApplication::codepageWasChanged() {
  app_load_external_keymap(app());
  if (app()->dict) app_load_codepages(app(), app()->dict.get());
  // The user key map is read again with the layouts it lies over: the keys show and send
  // its entries now, and the next remap writes over the file as it is.
  keymap_.freeUserKeymap();
  keymap_.loadUserKeymap();
  keyboardsWereChanged();
}

void MorApplication::keyboardsWereChanged() {
  // The key views point into the parsed files: they let go before the files are forgotten.
  if (frame_) frame_->keyboardController().clearAllLayouts();
  keyboards_.clearKeyfileCache();
  safeReloadKeyboards();
}

void MorApplication::safeReloadKeyboards() {
  if (!frame_) return;
  // The key views let go of their layouts, which are loaded again (the configuration's
  // names are the same, so applying it again would load none).
  frame_->keyboardController().clearAllLayouts();
  frame_->reloadKeyboardsForMode(app()->mode);
}

void MorApplication::endOfRun() {
  if (std::exchange(runEnded_, true)) return;
  // Nothing is asked from here on, however the loop ended.
  OutsideWorkGate::shared().programEnds();
  // A close of the window or a signal ends the loop without appClose: its work runs here.
  terminate();
  app_s* record = app();
  if (record->connection) app_disconnect_ex(record, 0, false, false);
  // What a host's burst dropped while jobs waited and was not told yet: told first, so the
  // next start shows it above the jobs kept.
  if (const std::string dropped = app_print_take_untold_dropped(record); !dropped.empty()) tellAtProgramEnd(dropped);
  if (PrintService* service = options_.printService ? options_.printService : ownPrintService_.get()) service->end();
  mail().end();
  if (std::string why; !writeWaitingPrintNotes(&why)) {
    TE_Trace(kTracePrinter | kTraceErrors, "print files: %s\n", why.c_str());
    tellAtProgramEnd("the record of who made the print files was not written: " + why);
  }
  std::vector<EndLine> told;
  for (ToldAtProgramEnd& line : takeToldAtProgramEnd()) told.push_back({std::move(line.text), line.kept});
  if (std::string why; !keepForTheNextStart(toldAtTheNextStart(told, foretoldJobs_), &why))
    TE_Trace(kTraceErrors, "what the end kept is not kept for the next start: %s\n", why.c_str());
}

void MorApplication::terminate() {
  if (std::exchange(terminated_, true)) return;
  emit willTerminate();
  lifeCycle_.applicationWillTerminate();
  scanners_.applicationWillTerminate();
}

void MorApplication::appClose() {
  terminate();
  if (options_.exit)
    options_.exit();
  else
    OutsideWorkGate::exitProgram(0);  // what waits at a question up now never begins
}

void MorApplication::quitWithoutAsking() {
  closeConfirmed_ = true;  // no "Disconnect Confirmation": the close goes through
  if (window_ && window_->isVisible())
    window_->close();  // what a close answers and keeps, as the person's quit
  else
    appClose();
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
  lifeCycle_.rememberAutoReconnect();
  if (frame_) frame_->useDictionary(configuration, redisplay);
  if (bar_) bar_->updateNavigationBar();
}

void MorApplication::connectUsingDictionary(const StringDict& configuration) {
  app_s* record = app();
  if (features_.on(MOR_FEATURE_PREVENT_DISCONNECT) && record->preventDisconnect && isConnected()) return;
  bar_->dismissConnectPop();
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
  // Another configuration's host starts on a clean screen: its first line used to follow
  // the last session's prompt. The same configuration again keeps its screen unless its
  // "clearEmulator" asks for a clear; the first session keeps the banner above it.
  const bool another = sessionFilename_ && *sessionFilename_ != filename;
  sessionFilename_ = filename;
  model().setConfiguredWith(filename);
  frame_->useDictionary(configuration, true);
  if (another) app_clear_emulator(record);
  if (configList_) configList_->reloadTable();
  // A browser session loads its address; there is no host to dial.
  if (frame_->browserMode()) {
    frame_->webViewLoadURLWithString(configuration.value("node"), true);
    return;
  }
  app_connect_using_dictionary(record, app_dictionary_from_configuration(configuration).release());
  if (!record->connection) {
    frame_->showDisconnected(true);
  } else if (record->socket == -2) {
    frame_->showConnecting();  // the connect goes on in the run loop
  }
  if (configList_) configList_->connectionChanged();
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

void MorApplication::conndisconn() {
  bar_->disconnectCancel();
  if (isConnected()) return disconnect();
  StringDict* d = model().configuredDictionary();
  if (d && !d->value("node").empty()) {
    frame_->showDisconnected(false);
    connectUsingDictionary(StringDict(*d));
  } else {
    config();
  }
}

void MorApplication::confirmDisconnect(QWidget* anchor, std::function<void()> confirmed) {
  bar_->confirmDisconnect(anchor, true, std::move(confirmed));
}

void MorApplication::disconnect() {
  if (features_.on(MOR_FEATURE_PREVENT_DISCONNECT) && app()->preventDisconnect) {
    showOneButtonAlert("Cannot Disconnect", "Disconnection must be performed by the host.", "OK", false);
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

void MorApplication::useReadSocket(int descriptor) {
  SessionDelegate::useReadSocket(descriptor);
  if (descriptor > 0) {
    TE_Trace(kTraceConnection, "%s: Received socket %d for input\n", "useReadSocket", descriptor);
    frame_->showDisconnected(false);
    if (configList_) configList_->connectionChanged();
    return;
  }
  TE_Trace(kTraceConnection, "%s: Received NULL socket, removing the read watch\n", "useReadSocket");
  frame_->showDisconnected(true);
  lifeCycle_.connectionEnded();
  bar_->disconnectCancel();
  if (configList_) configList_->reloadTable();
}

void MorApplication::showError(const std::string& message, bool fatal, bool unasked) {
  SessionDelegate::showError(message, fatal, unasked);
  // The only button of a fatal error disconnects; later, out of the connection's own code
  // (and never after the application has gone: the call is the application's own).
  if (fatal)
    QTimer::singleShot(0, this, [this] {
      if (app()->connection && app()->socket != -2) appDisconnect();
    });
}

// ---------------------------------------------------------------------------
// Screens

void MorApplication::emulate() {
  mode_ = kModeSession;
  frame_->show();
  frame_->raise();
  if (split_) split_->hide();
  if (topView_->presented()) topView_->presented()->raise();
  frame_->redisplay();
  focusScreenHome();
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
      GuardedSecret guard = model().configLockGuard([this] { return wallNow(); });
      const GuardedSecret::Check check = guard.check(answer.text);
      if (check == GuardedSecret::Check::Match || check == GuardedSecret::Check::NotSet) break;
      if (check == GuardedSecret::Check::Unreadable) {
        tellSecretNotChecked("Password Not Checked", "configuration password", guard.whyUnreadable());
        return;
      }
      if (!tryAgainAfterWrongPassword()) return;
    }
  }
  model().setLastConfigTime(wallNow());
  mode_ = kModeConfig;
  makeConfigScreens();
  split_->setGeometry(topView_->rect());
  split_->show();
  split_->raise();
  if (topView_->presented()) topView_->presented()->raise();
  frame_->hide();
  configList_->refreshCurrent();
  focusScreenHome();
}

// The one rule of the keyboard after a screen change: the shown screen's focus home
// takes the focus, at once (a question that comes up next gives the focus back there)
// and again once the change has settled (a session's mode may change after its screen
// shows, and the page it hides gives its focus away late). A question, a popover or a
// modal screen up holds the keys: it gives them back when it goes. A question that waits
// for the person to turn to it holds none: the screen shown has them.
void MorApplication::focusScreenHome() {
  giveFocusHome();
  if (focusSettling_) return;
  focusSettling_ = true;
  QTimer::singleShot(0, this, [this] {
    focusSettling_ = false;
    giveFocusHome();
  });
}

void MorApplication::giveFocusHome() {
  const std::vector<MorAlertView*> alerts = MorAlertView::shown();
  const bool questionHoldsKeys =
      std::any_of(alerts.begin(), alerts.end(), [](const MorAlertView* a) { return !a->waitingForPerson(); });
  if (questionHoldsKeys || QApplication::activePopupWidget() || topView_->presented()) return;
  QWidget* home = mode_ == kModeConfig && configList_ ? split_->focusHome(configList_->focusHome()) : frame_->focusHome();
  if (home && home->isVisible()) home->setFocus(Qt::OtherFocusReason);
}

void MorApplication::showDetail(QWidget* editor) {
  makeConfigScreens();
  detail_->push(editor);
  split_->showDetail(true);
}

void MorApplication::popDetailToRoot() {
  makeConfigScreens();
  detail_->popToRoot();
  // The tablet's root is Global Options: one pane at a time it shows where the screen
  // over it showed, as it does beside the list. The phone's root is empty: the list.
  split_->showDetail(!options_.phone && split_->detailShown());
  // The list shown again (the phone) has the keyboard, as after every screen change.
  if (!split_->detailShown()) focusScreenHome();
}

QWidget* MorApplication::macroScreen() {
  return macroScreenFactory_ ? macroScreenFactory_(*this, app()->mode == kModeCharacter) : nullptr;
}

void MorApplication::rotated(int) {
  bar_->rotated(lifeCycle_.realRotation());
  if (app()->mode == kModeCharacter) app_set_rows_cols(app());
}

void MorApplication::setRowsCols(app_s* record) {
  if (record->mode == kMode3270 || record->mode == kMode5250) return;
  // The pairs: portrait with keyboard, portrait without, landscape with, landscape
  // without. The system keyboard counts as hidden on a desktop.
  const int rotation = lifeCycle_.realRotation();
  const bool portrait = rotation == 1 || rotation == 2;
  const int pair = portrait ? 1 : 3;
  if (ScreenAccess(record).columns132()) return;
  if (record->layoutRows[pair * 2] > 0 && record->layoutRows[pair * 2 + 1] > 0) {
    record->rows = record->layoutRows[pair * 2];
    record->cols = record->layoutRows[pair * 2 + 1];
  } else {
    AppDelegate::setRowsCols(record);
  }
}

void MorApplication::appAfterSetSafeValues() {
  if (bar_) bar_->updateNavigationBar();
}

void MorApplication::macroWillStartRecordingTo(const std::string&, app_s*, void*) {
  if (bar_) bar_->setMacroButtonState("Recording", "rgb(200,30,30)", true);
}
void MorApplication::macroDidStopRecordingTo(const std::string&, app_s*) {
  if (bar_) bar_->setMacroButtonState("Macro", "rgb(70,70,70)", false);
}
void MorApplication::macroWillStartPlayback(const std::string&, app_s*) {
  if (bar_) bar_->setMacroButtonState("Playing", "rgb(30,150,30)", true);
}
void MorApplication::macroDidStopPlayback(const std::string&, app_s*) {
  if (bar_) bar_->setMacroButtonState("Macro", "rgb(70,70,70)", true);
}

}  // namespace bv
