// The application delegate of `brisvale`: makes the application's objects (the
// configuration model over its file store and feature switches, the keyboard catalogue
// over the user key map), builds the window (root, session screen with its navigation
// bar, configuration screens) and carries the connection duties between the screens and
// the session runtime (applying and connecting configurations, the socket watch, the
// update timer, errors, the session and configuration modes). The life cycle (passcode,
// background time, files handed in, rotation) is MorLifeCycle's, the bar's buttons and
// popovers MorSessionBar's.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/delegate/session_delegate.h"
#include "app/macro_screens/macro_screen.h"
#include "app/session_screen/rules/screen_geometry.h"
#include "app/shell/config_list.h"
#include "app/shell/crash_reporter.h"
#include "platform/scanner/scanner_model.h"
#include "app/shell/life_cycle.h"
#include "app/shell/session_bar.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/keylayouts/keyboard_catalog.h"
#include "session/keylayouts/user_keymap.h"
#include "session/macros/macro_model.h"
#include "session/printing/print_config.h"
#include "session/printing/print_service.h"

class QMainWindow;

namespace bv {

class MorTopViewController;
class MorSplitViewController;
class MorDetailViewController;
class MorConfigViewController;
class MorAlertEntry;
class SessionScreen;

struct ApplicationOptions {
  bool phone = false;
  // The window's screen geometry (the session screen and its keyboards are laid out by it).
  ScreenGeometry geometry;
  // Wall-clock seconds (the passcode stamp); the system's when empty.
  std::function<int64_t()> wallClock;
  // The runtime's clock (connect limit, background time); the system's when null.
  Clock* clock = nullptr;
  // Where appClose goes; QCoreApplication::exit(0) when empty.
  std::function<void()> exit;
  // Whether the machine has a camera (camera scanning follows it); asks Qt Multimedia when empty.
  std::function<bool()> hasCamera;
  // The crash reports' folder (the documents' "crashes" when empty), the report server's
  // authorities (the system's when empty), the mail hand-off of the crash reporter and
  // Debug Settings (the desktop's mail program when null; not owned).
  std::string crashDirectory;
  std::string crashServerCaFile;
  MailService* mail = nullptr;
  // The serial scanner ports attached now (MorSerialScannerPorts when empty), looked at
  // every scannerPollMs on the scanner hub's own thread.
  std::function<std::vector<std::string>()> scannerPorts;
  int scannerPollMs = 2000;
  // The keyboard-wedge scanners' devices attached now (MorWedgeScannerDevices when empty).
  std::function<std::vector<std::string>()> wedgeDevices;
  // Where the session's print jobs go (not owned); the print dialog and the system's
  // printers (makePrintService) when null.
  PrintService* printService = nullptr;
};

class MorApplication : public QObject, public SessionDelegate, public ConfigListHost {
  Q_OBJECT

 public:
  enum Mode { kModeSession = 1, kModeConfig = 2, kModeMacro = 3, kModeKeyEdit = 4 };
  // The least the window may be made: room for every screen, and for an alert's box of
  // stacked buttons with a few lines of text above them.
  static constexpr int kLeastWindowWidth = 320, kLeastWindowHeight = 300;

  explicit MorApplication(ApplicationOptions options = {});
  ~MorApplication() override;

  // Start-up (didFinishLaunching): builds the window and applies the last configuration.
  void launch();
  QMainWindow* window() const { return window_.get(); }
  MorTopViewController* topView() const { return topView_; }
  SessionScreen* frame() const { return frame_; }
  // The configuration screens, made on first use.
  MorConfigViewController* configViewController() {
    makeConfigScreens();
    return configList_;
  }
  MorSplitViewController* configSplitViewController() {
    makeConfigScreens();
    return split_;
  }
  int mode() const { return mode_; }
  // Whether the window's first frame is out and what waited for it has run (the camera
  // looked for, the scanners' discovery started).
  bool afterFirstFrameDone() const { return firstFrameDone_; }
  app_s* appRecord() const { return app(); }
  MorLifeCycle& lifeCycle() { return lifeCycle_; }
  MorCrashReporter& crashReporter() { return *crashReporter_; }
  MorScannerModel& scanners() { return scanners_; }
  // The bar's buttons and popovers (made by launch).
  MorSessionBar& sessionBar() { return *bar_; }
  MorKeyboardCatalog& keyboards() { return keyboards_; }
  MorUserKeymap& keymap() { return keymap_; }
  MorConfigModel& configModel() { return configs_; }
  MorFeatureList& features() { return features_; }
  MorFileHandler& files() { return files_; }
  MorPrintConfigModel& printers() { return printers_; }
  MorMacroModel& macros() { return macros_; }

  // Ends the process: observers of the will-terminate notification first.
  void appClose() override;
  // The program is asked to end from outside (SIGTERM, SIGINT, SIGHUP): the person's quit
  // whose close goes through, no question asked; with no window shown, the program's end.
  void quitWithoutAsking();
  // The end of a run, once its event loop has returned (the questions' own loops gone
  // with it, their jobs kept as PDF): the session's connection ends (a job the host left
  // open joins what waits), the print service keeps what has not gone out or tells it
  // (a job on its way given a bounded time), the print files' waiting notes are written
  // or told, and what the quit's question did not say is kept for the next start. Every
  // way the program ends comes here once (brisvale_main); later calls do nothing.
  void endOfRun();

  // Connections.
  void setTEUsingDictionary(const StringDict& configuration, bool redisplay) override;
  void connectUsingDictionary(const StringDict& configuration) override;
  bool isConnected() const override;
  std::optional<std::string> connectedTo() const override;
  std::optional<std::string> configuredWith() const override;
  void connectButtonPressed(int delayMilliseconds) override;  // reconnect after a drop
  void conndisconn();
  void disconnect() override;
  void appDisconnect();
  void useReadSocket(int descriptor) override;
  void showError(const std::string& message, bool fatal, bool unasked) override;
  void emulate() override;
  void config();
  void showDetail(QWidget* editor) override;
  void popDetailToRoot() override;
  // The session bar's question, by the configuration list's button.
  void confirmDisconnect(QWidget* anchor, std::function<void()> confirmed) override;
  // The macro screen of the macro button and the configuration list's "Macros" row, from
  // the factory (its argument: true in the character-terminal mode); none without one.
  using MacroScreenFactory = std::function<QWidget*(MorApplication& application, bool characterMode)>;
  void setMacroScreenFactory(MacroScreenFactory factory) { macroScreenFactory_ = std::move(factory); }
  QWidget* macroScreen() override;
  void setRowsCols(app_s* app) override;
  void appAfterSetSafeValues() override;
  // The macro button's states while the runtime records or plays a macro.
  void macroWillStartRecordingTo(const std::string& path, app_s* app, void* file) override;
  void macroDidStopRecordingTo(const std::string& path, app_s* app) override;
  void macroWillStartPlayback(const std::string& path, app_s* app) override;
  void macroDidStopPlayback(const std::string& path, app_s* app) override;
  // An import replaced the code pages or the keyboard files: those in use reload at once.
  void codepageWasChanged();
  void keyboardsWereChanged();
  void safeReloadKeyboards();

 signals:
  // Just before the process ends (appClose, or the end of the run however it came).
  void willTerminate();

 protected:
  // Closing the window while connected asks as Disconnect does (the session bar).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The process's end as the screens hear of it (the passcode asked at the next start, the
  // settings written, the sleep inhibitor and the scanners let go), once whichever way the
  // program ends: appClose, the window's close, a signal.
  void terminate();
  MorConfigModel& model() { return configs_; }
  const MorConfigModel& model() const { return configs_; }
  int64_t wallNow() const;
  // The mail hand-off of the options, else the desktop's.
  MailService& mail() const;
  // The window's orientation changed (the life cycle's rotation).
  void rotated(int orientation);
  void makeConfigScreens();
  // After a screen change: the shown screen's focus home takes the keys (the one rule).
  void focusScreenHome();
  void giveFocusHome();
  // After the window's first frame: the camera looked for, the scanners' discovery started.
  void afterFirstFrame();
  // The window's close over questions: true when there were some (answered as cancelled;
  // the close comes again once they have gone).
  bool answerQuestionsForClose();

  ApplicationOptions options_;
  // The application's configuration objects, handed to the screens and the session
  // record; made with the application, after the user defaults are in place.
  MorFileHandler files_;
  MorFeatureList features_;
  MorConfigModel configs_{files_, features_};
  // The keyboards' files: they outlive the window, whose key views point into them.
  MorUserKeymap keymap_;
  MorKeyboardCatalog keyboards_{keymap_};
  // The printer configurations and the macros, handed to the session record, the screens
  // and the keyboards' macro keys; the print service made at launch when the options give
  // none.
  MorPrintConfigModel printers_;
  MorMacroModel macros_{app()};
  MorMacroKeys macroKeys_{macros_};
  std::unique_ptr<PrintService> ownPrintService_;
  MorLifeCycle lifeCycle_;
  std::unique_ptr<MorCrashReporter> crashReporter_;
  // The attached scanner sleds: started while the application is active.
  MorScannerModel scanners_;
  std::unique_ptr<QMainWindow> window_;
  MorTopViewController* topView_ = nullptr;
  SessionScreen* frame_ = nullptr;
  std::unique_ptr<MorSessionBar> bar_;
  bool closeConfirmed_ = false;  // the person said "Disconnect" to closing the window
  int foretoldJobs_ = 0;         // the jobs the confirmed quit's question said it keeps
  bool runEnded_ = false;
  bool terminated_ = false;  // the work of the process's end has run
  bool firstFrameDone_ = false;
  bool focusSettling_ = false;  // the focus is given again once the change has settled
  MorConfigViewController* configList_ = nullptr;
  MorDetailViewController* detail_ = nullptr;
  MorSplitViewController* split_ = nullptr;
  MacroScreenFactory macroScreenFactory_;
  std::unique_ptr<MorAlertEntry> prompt_;
  int mode_ = kModeSession;
  OneShotTimer reconnectTimer_;
  std::unique_ptr<ScopedObserver> codepageObserver_, keyboardsObserver_, debugSettingsObserver_;
  StringDict rawSettings_;  // what "Edit Settings" shows: a copy, never written back
  std::optional<std::string> sessionFilename_;  // the configuration the screen's last session was with
};

}  // namespace bv
