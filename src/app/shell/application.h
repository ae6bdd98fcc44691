// The application delegate of `brisvale`: builds the window (root, session screen,
// configuration screens), runs the life cycle (start-up, each activation with the
// passcode check and the automatic connect, files handed in, the background and the end),
// and carries the connection duties between the screens and the session runtime
// (applying and connecting configurations, the socket watch, the update timer, errors,
// the session and configuration modes) and the navigation bar's buttons.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/config_list.h"
#include "app/shell/rules/pin_pad.h"
#include "app/shell/rules/shell_rules.h"
#include "app/onscreen_keyboard/key_editor.h"
#include "app/onscreen_keyboard/layout_picker.h"
#include "app/delegate/session_delegate.h"
#include "app/session_screen/rules/screen_geometry.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/keylayouts/keyboard_catalog.h"
#include "session/keylayouts/user_keymap.h"
#include "platform/notify/notifications.h"

class QMainWindow;

namespace bv {

class MorTopViewController;
class MorSplitViewController;
class MorDetailViewController;
class MorDiscConfirmViewController;
class MorConfigViewController;
class MorPinViewController;
class MorAlertEntry;
class SessionScreen;
class ScreenLockWatch;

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
};

class MorApplication : public QObject,
                       public SessionDelegate,
                       public ConfigListHost,
                       public PinPadDelegate,
                       public MorKeybPickerDelegate,
                       public MorKeyEditDelegate {
 public:
  enum Mode { kModeSession = 1, kModeConfig = 2, kModeMacro = 3, kModeKeyEdit = 4 };

  explicit MorApplication(ApplicationOptions options = {});
  ~MorApplication() override;

  // Start-up (didFinishLaunching): builds the window and applies the last configuration.
  void launch();
  QMainWindow* window() const { return window_.get(); }
  MorTopViewController* topView() const { return topView_; }
  SessionScreen* frame() const { return frame_; }
  MorConfigViewController* configViewController() const { return configList_; }
  MorSplitViewController* configSplitViewController() const { return split_; }
  int mode() const { return mode_; }
  app_s* appRecord() const { return app(); }
  MorKeyboardCatalog& keyboards() { return keyboards_; }
  MorConfigModel& configModel() { return configs_; }
  MorFeatureList& features() { return features_; }
  MorFileHandler& files() { return files_; }
  MorUserKeymap& keymap() { return keymap_; }

  // Life cycle.
  void applicationDidBecomeActive();
  void applicationDidEnterBackground();
  void applicationWillEnterForeground();
  void applicationWillTerminate();
  bool inBackground() const { return background_; }
  ScreenLockWatch* screenLock() const { return screenLock_.get(); }
  void passcodeCheck();
  void performAutoconnectOrConfig();
  // A file handed in (command line or a second launch): imported at once, or once the
  // passcode pad has let the user in.
  void openFile(const std::string& path);
  std::function<bool(const std::string&)> importFile;  // replaceable (tests)
  const std::deque<std::string>& pendingFiles() const { return pendingFiles_; }
  bool pinShowing() const { return pin_ != nullptr; }
  MorPinViewController* pinController() const { return pin_; }
  // Ends the process: observers of the will-terminate notification first.
  void appClose() override;
  // The background time's events, due on the runtime's clock (a timer polls while it runs).
  void pollBackground();
  BackgroundKeeper& background() { return keeper_; }
  const std::string& lastBackgroundWarning() const { return lastWarning_; }

  // Connections.
  void setTEUsingDictionary(const StringDict& configuration, bool redisplay) override;
  void connectUsingDictionary(const StringDict& configuration) override;
  bool isConnected() const override;
  std::optional<std::string> connectedTo() const override;
  std::optional<std::string> configuredWith() const override;
  void connectButtonPressed(int delayMilliseconds) override;  // reconnect after a drop
  void connectButtonTapped(bool longPress = false);
  // A long press on the keyboard button: the keyboard flips between shown (opaque, stored
  // in the configuration) and hidden.
  void toggleKeyboardLongPress();
  void conndisconn();
  void disconnect() override;
  void appDisconnect();
  void disconnectCancel();
  void useReadSocket(int descriptor) override;
  void showError(const std::string& message, bool fatal) override;
  void emulate() override;
  void config();
  void showDetail(QWidget* editor) override;
  void popDetailToRoot() override;
  QWidget* macroScreen() override;
  void rotate(int orientation);
  void setRowsCols(app_s* app) override;
  void appAfterSetSafeValues() override { updateNavigationBar(); }
  // The macro button's states while the runtime records or plays a macro.
  void macroWillStartRecordingTo(const std::string& path, app_s* app, void* file) override;
  void macroDidStopRecordingTo(const std::string& path, app_s* app) override;
  void macroWillStartPlayback(const std::string& path, app_s* app) override;
  void macroDidStopPlayback(const std::string& path, app_s* app) override;
  void updateNavigationBar();

  // The keyboard button's tap: the layout picker (a popover under the button on the
  // tablet, at most one; a modal screen with "Done" on the phone), the keyboard shown.
  void toggleKeyboard();
  MorKeybPicker* keyboardPicker() const { return keyboardPicker_; }
  QWidget* keyboardPop() const { return keyboardPop_; }
  void iPhoneKeyboardSelected();
  void dismissKeyboardPop();
  // The picker's choices: the layout stored for its kind and the orientation, the
  // transparency and opacity of the orientation's keyboard.
  using MorKeybPickerDelegate::layoutSelected;
  void layoutSelected(const std::string& name, int layoutType) override;
  void transparentValueChanged(float alpha, bool on) override;
  // The scroll button: zoom while it is not selected, scroll-back while it is.
  void toggleScroll();

  // Key editing: a key of the on-screen keyboard edited in a popover (the tablet) or a
  // modal screen (the phone); closing it stores the key's new text and label in the user
  // key map (or drops its entry after a reset).
  void mapKey(MorKey* key);
  void mapKeyReset(MorKeyEditViewController* editor) override;
  MorKeyEditViewController* keyEditor() const { return keyEditor_; }
  QWidget* editPop() const { return editPop_; }
  void dismissKeyEditPop();

  // The macro button's popover. The macro screen comes from the factory (its argument:
  // true in the character-terminal mode); without one the button only shows the
  // recorder's and player's states.
  using MacroScreenFactory = std::function<QWidget*(MorApplication& application, bool characterMode)>;
  void setMacroScreenFactory(MacroScreenFactory factory) { macroScreenFactory_ = std::move(factory); }
  void macro();
  QWidget* macroPop() const { return macroPop_; }
  void dismissMacroPop();
  // A person closed the macro or key-edit popover.
  void popoverControllerDidDismissPopover(QWidget* popover);
  // Whether a popover of the bar shows (the layout picker, the macro screen, the
  // disconnect confirmation, the connection picker or the key editor).
  bool showingPopover() const;
  void setMacroButtonState(const char* title, const char* colour, bool toSession);
  int realRotation() const { return realRotation_; }
  MorDiscConfirmViewController* disconnectPop() const { return disconnectPop_; }
  // The tablet's connection picker (a long press on Connect while disconnected).
  QWidget* connectPop() const { return connectPop_; }
  MorConfigViewController* connectPicker() const { return connectPicker_; }
  void dismissConnectPop();

  // Passcode pad.
  PinAnswer morPinViewEntry(const std::string& code) override;
  void morPinViewCancel() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int64_t wallNow() const;
  // Shows a screen as the bar's popover under the anchor (tablet) or as a modal screen
  // with "Done" (phone); `closed` hears the person close it. The answer is what the
  // popover field keeps.
  QWidget* presentPopover(QWidget* screen, const char* name, QWidget* anchor, std::function<void(QWidget*)> closed);
  void closePopover(QPointer<QWidget>& pop);
  void handleInvalidPIN();
  bool defaultImport(const std::string& path);

  MorConfigModel& model() { return configs_; }
  const MorConfigModel& model() const { return configs_; }

  ApplicationOptions options_;
  // The application's configuration objects, handed to the screens and the session
  // record; made with the application, after the user defaults are in place.
  MorFileHandler files_;
  MorFeatureList features_;
  MorConfigModel configs_{files_, features_};
  // The keyboards' files: they outlive the window, whose key views point into them.
  MorUserKeymap keymap_;
  MorKeyboardCatalog keyboards_{keymap_};
  std::unique_ptr<QMainWindow> window_;
  MorTopViewController* topView_ = nullptr;
  SessionScreen* frame_ = nullptr;
  MorConfigViewController* configList_ = nullptr;
  MorDetailViewController* detail_ = nullptr;
  MorSplitViewController* split_ = nullptr;
  MorDiscConfirmViewController* disconnectPop_ = nullptr;
  MorPinViewController* pin_ = nullptr;
  QWidget* connectPop_ = nullptr;
  QPointer<QWidget> keyboardPop_, macroPop_, editPop_;
  QPointer<MorKeybPicker> keyboardPicker_;
  QPointer<MorKeyEditViewController> keyEditor_;
  MacroScreenFactory macroScreenFactory_;
  MorConfigViewController* connectPicker_ = nullptr;
  std::unique_ptr<MorAlertEntry> prompt_;
  std::unique_ptr<ScreenLockWatch> screenLock_;
  int mode_ = kModeSession;
  int realRotation_ = 1;
  bool haveRemoteConfig_ = false;
  bool requireConfig_ = false;
  bool savedAutoReconnect_ = false;
  bool background_ = false;
  bool launched_ = false;
  bool locked_ = false;  // the passcode has to be given before anything handed in goes on
  std::optional<std::string> autoConnectFilename_;
  std::deque<std::string> pendingFiles_;
  BackgroundKeeper keeper_;
  RepeatingTimer backgroundTimer_;
  OneShotTimer passcodeTimer_;
  OneShotTimer autoConnectTimer_;
  OneShotTimer reconnectTimer_;
  std::string lastWarning_;
  std::vector<std::unique_ptr<ScopedObserver>> observers_;
};

// The notification posted just before the process ends (appClose, termination).
inline constexpr const char* MorApplicationWillTerminateNotification = "MorApplicationWillTerminateNotification";
inline constexpr const char* MorBackgroundWarningNotification = "MorBackgroundWarningNotification";

}  // namespace bv
