// The session screen of the application: the session screen controller (MorFrame) with
// the navigation bar's items (Configure, the title, and the row of keyboard, macro,
// scroll and Connect buttons) in its title bar, the terminal view taking the hardware
// keyboard's keys into the key road through its text input, and the keyboard
// controller's on-screen keyboards in its keyboard seam, typing through the same road.
//
// openSessionScreen() makes it; everything else reaches it through SessionScreen.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/session_screen/rules/key_road.h"
#include "app/onscreen_keyboard/key_view.h"
#include "app/onscreen_keyboard/keyboard_view.h"
#include "app/session_screen/session_frame.h"
#include "lib/util/stringdict.h"
#include "platform/qt/hold_timer.h"
#include "platform/qt/run_loop.h"
#include "platform/scanner/scanner_model.h"
#include "platform/scanner/scanner_sled.h"

class QLabel;
class QPushButton;

namespace bv {

struct app_s;
class MorFeatureList;
class MorKeyboardCatalog;
class MorKeyboardViewController;
class MorView;
class ScopedObserver;
class SessionDelegate;

class SessionScreen : public MorFrame, public MorKeyboardDelegate, public KeyModifiers {
  Q_OBJECT

 public:
  // A magnetic-stripe read (the scanner hub's magStripeScanned): the enabled tracks typed.
  void magStripeScanned(const MorMagStripeScanNotificationData& card);
  SessionScreen(app_s* app, SessionDelegate* delegate, const ScreenGeometry& geometry, MorKeyboardCatalog& keyboards,
                const MorFeatureList& features, QWidget* parent);
  ~SessionScreen() override;

  MorView* view() const { return teView(); }
  // The window's on-screen keyboards (owned through the keyboard seam).
  MorKeyboardViewController& keyboardController() const { return *keyboardController_; }
  QWidget* navigationBar() const { return titleBar(); }
  QPushButton* configureButton() const { return configure_; }
  QPushButton* connectButton() const { return connect_; }
  QPushButton* keyboardButton() const { return keyboard_; }
  QPushButton* scrollButton() const { return scroll_; }
  QPushButton* macroButton() const { return macro_; }
  // The keyboard button's glyph: 0 keyboard shown, 2 keyboard hidden.
  int keyboardType() const { return keyboardType_; }
  void setKeyboardType(int type);
  // Shows or hides the on-screen keyboard. The desktop always has a hardware keyboard;
  // asking for the on-screen one counts as putting the hardware keyboard aside, so the
  // session's own layout comes instead of its external-keyboard layout.
  void setOnScreenKeyboard(bool shown);
  bool onScreenKeyboard() const { return keyboardVisible(); }

  void showDisconnected(bool disconnected);
  // While a connect is under way the state says so ("Connecting"); the connect's end
  // shows connected or disconnected.
  void showConnecting();
  bool connectingShown() const { return connecting_; }
  bool disconnectedShown() const { return disconnected_; }
  QLabel* connectionStateLabel() const { return status_; }
  void setTitle(const std::string& title);
  std::string title() const;
  // The session's screen settings from the record's dictionary, with the keyboards of
  // the session's mode.
  void useDictionary(const StringDict& configuration, bool redisplay);
  // The keyboards of a mode again, from its layout file and the user key map as they are
  // now: the layouts the configuration named, shown at once.
  void reloadKeyboardsForMode(int mode);
  // Lays the right-hand buttons out in the order given (the others are hidden).
  void setBarButtons(const std::vector<QWidget*>& buttons, bool phone);
  int barButtonsWidth() const { return rowWidth_; }

  // MorKeyboardDelegate: the on-screen keys type through the view's text input, or into
  // the page in browser mode.
  using MorFrame::hideKeyboard;
  void insertText(const std::u16string& text) override;
  void applyKeyDown(const std::u16string& text) override { MorFrame::applyKeyDown(text); }
  void applyKeyUp() override { MorFrame::applyKeyUp(); }
  bool takesScannedURL() const override { return true; }
  void insertScannedURL(const std::string& url) override { MorFrame::insertScannedURL(url); }
  // The page's "/keyboard" module shows and hides the on-screen keyboard as its button does.
  void showKeyboardForPage() override { setOnScreenKeyboard(true); }
  void hideKeyboardForPage() override { setOnScreenKeyboard(false); }
  void hideKeyboard(MorKey* key) override;
  void printScreen(MorKey* key) override;
  // The scan key and the terminal's two-finger double tap: the camera reader, while
  // camera scanning is on (a camera was found); otherwise nothing.
  void scanBarcode(MorKey* key) override;
  // KeyModifiers: the Ctrl and Alt keys of the shown keyboards.
  bool isCtrlPressed() override;
  bool isAltPressed() override;
  void mapKey(MorKey* key) override;

 signals:
  // The Connect or the keyboard button was held for half a second (its click is then
  // dropped).
  void connectLongPressed();
  void keyboardLongPressed();
  // A key of the on-screen keyboard asks to be remapped.
  void keyRemapAsked(bv::MorKey* key);

 protected:
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  int titleBarHeightAt(int least) const override;

 private:
  void layoutBar();
  bool barTwoLines() const;
  app_s* app_;
  MorKeyboardCatalog& catalog_;
  MorKeyboardViewController* keyboardController_;
  QWidget* row_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* configure_ = nullptr;
  QPushButton* keyboard_ = nullptr;
  QPushButton* scroll_ = nullptr;
  QPushButton* connect_ = nullptr;
  QPushButton* macro_ = nullptr;
  bool disconnected_ = true;
  bool connecting_ = false;
  HoldTimer longPress_;  // the person's hold, not the program's lateness
  bool longPressed_ = false;
  int keyboardType_ = 2;
  int rowWidth_ = 0;
  std::vector<QWidget*> barButtons_;
  bool phone_ = false;
  bool twoLines_ = false;
  mutable int barLine_ = 44;  // the first line's height, the geometry's bar height
};

// The one place the session screen is made.
// The scanner hub's reads type into the session screen (barcodes through its keyboard
// controller, card reads as the session's tracks), its sled's battery shows in the title
// bar's indicator.
void connectScannerHub(MorScannerModel& hub, SessionScreen& screen);

SessionScreen* openSessionScreen(app_s* app, SessionDelegate* delegate, const ScreenGeometry& geometry,
                                 MorKeyboardCatalog& keyboards, const MorFeatureList& features, QWidget* parent);

}  // namespace bv
