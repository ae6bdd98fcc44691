// The session screen's navigation bar and what its buttons open: the keyboard button's
// layout picker (a popover under the button on the tablet, a modal screen with "Done" on
// the phone) and its long press, the key editor of a remapped key, the macro button's
// screen and its states while a macro records or plays, the scroll button, and the
// Connect button with the tablet's disconnect confirmation and connection picker. Every
// one of them is shown through the forms layer's popover (MorPopover, MorModalScreen).
//
// The application makes it once the session screen is built and hears through its
// signals what belongs to the application: the configuration screens, connecting and
// disconnecting, and the modes the popovers stand for.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "app/alerts/outside_work.h"
#include "app/onscreen_keyboard/key_editor.h"
#include "app/onscreen_keyboard/layout_picker.h"

class QWidget;

namespace bv {

struct app_s;
class ConfigListHost;
class MorConfigModel;
class MorConfigViewController;
class MorDiscConfirmViewController;
class MorKeyboardCatalog;
class MorMacroModel;
class MorPrintConfigModel;
class MorTopViewController;
class MorUserKeymap;
class SessionScreen;

class MorSessionBar : public QObject, public MorKeybPickerDelegate, public MorKeyEditDelegate {
  Q_OBJECT

 public:
  struct Parts {
    app_s* app = nullptr;
    SessionScreen* frame = nullptr;        // holds the bar's buttons
    MorTopViewController* root = nullptr;  // presents the phone's modal screens
    QWidget* window = nullptr;             // holds the tablet's popovers
    ConfigListHost* host = nullptr;        // the connection picker's host; the macro screen
    MorConfigModel* config = nullptr;
    MorKeyboardCatalog* keyboards = nullptr;
    MorUserKeymap* keymap = nullptr;
    MorPrintConfigModel* printers = nullptr;  // the connection picker's editor
    MorMacroModel* macros = nullptr;
    bool phone = false;
  };

  explicit MorSessionBar(const Parts& parts, QObject* parent = nullptr);
  ~MorSessionBar() override;

  // The buttons shown for the session's mode and the features, and the title.
  void updateNavigationBar();
  // The window turned: its popovers close; the layouts chosen are the orientation's.
  void rotated(int orientation);

  // The Connect button. Connected: the disconnect confirmation (tablet) or at once
  // (phone), unless the host forbids it. Disconnected: connect to the configuration in use;
  // a long press on the tablet opens the connection picker instead (at most one).
  void connectButtonTapped(bool longPress = false);
  // The window is closing: while connected the person is asked as for Disconnect (the
  // confirmation by the Connect button, or at the window's top left where it is not
  // shown); "Disconnect" disconnects and then runs `close`, Cancel and Escape keep the
  // session and the window. A host that forbids disconnecting keeps both as well. Once
  // the question goes without "Disconnect" (in any way, or is not asked), `stay` runs.
  // said: what the question says above its buttons (what the quit keeps); none when empty.
  void confirmClose(std::function<void()> close, std::function<void()> stay, const std::string& said = "");
  // A button whose press would end the live session (the bar's Connect, the
  // configuration list's): "Cannot Disconnect" where the host forbids it, else the
  // disconnect confirmation by the button (under it where `underAnchor`, else at the
  // window's top left). "Disconnect" disconnects, then runs `confirmed`; once the question
  // goes without it, or is refused, `stay` runs.
  void confirmDisconnect(QWidget* anchor, bool underAnchor, std::function<void()> confirmed,
                         std::function<void()> stay = nullptr, const std::string& said = "");
  MorDiscConfirmViewController* disconnectPop() const { return disconnectPop_; }
  void disconnectCancel();
  QWidget* connectPop() const { return connectPop_; }
  MorConfigViewController* connectPicker() const { return connectPicker_; }
  void dismissConnectPop();

  // The keyboard button's tap: the layout picker (a popover under the button on the
  // tablet, at most one; a modal screen with "Done" on the phone), the keyboard shown.
  void toggleKeyboard();
  MorKeybPicker* keyboardPicker() const { return keyboardPicker_; }
  QWidget* keyboardPop() const { return keyboardPop_; }
  void iPhoneKeyboardSelected();
  void dismissKeyboardPop();
  // A long press on the keyboard button: the keyboard flips between shown (opaque, stored
  // in the configuration) and hidden.
  void toggleKeyboardLongPress();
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

  // The macro button's popover with the session's macro screen (the host's); without one
  // the button only shows the recorder's and player's states.
  void macro();
  QWidget* macroPop() const { return macroPop_; }
  void dismissMacroPop();
  // The macro button: red "Recording", green "Playing", dark grey "Macro" otherwise; a
  // recording or playback that starts (and a playback that ends) brings the session screen.
  void setMacroButtonState(const char* title, const char* colour, bool toSession);
  // A person closed the macro or key-edit popover.
  void popoverControllerDidDismissPopover(QWidget* popover);
  // Whether a popover of the bar shows (the layout picker, the macro screen, the
  // disconnect confirmation, the connection picker or the key editor).
  bool showingPopover() const;

 signals:
  void configureTapped();
  // Connect to the configuration in use, or disconnect.
  void connectOrDisconnect();
  // The macro screen or the key editor came or went (the application's modes).
  void macroScreenShown();
  void macroScreenGone(bool closedByPerson);
  void keyEditorShown();
  void keyEditorGone();
  // A macro started (or its playback ended): the session screen comes.
  void sessionScreenWanted();

 private:
  // The disconnect confirmation by the anchor; `confirmed` runs after "Disconnect".
  // `stay` runs once the question goes without "Disconnect".
  void askDisconnect(QWidget* anchor, bool underAnchor, std::function<void()> confirmed,
                     std::function<void()> stay = nullptr, const std::string& said = "");
  // Where the host forbids disconnecting, says so ("Cannot Disconnect") and is true.
  bool disconnectRefused();
  // The Disconnect question went without a yes: its `stay` runs (once).
  void disconnectDeclined();
  // Shows a screen as the bar's popover under the anchor (tablet) or as a modal screen
  // with "Done" (phone); `closed` hears the person close it.
  QWidget* presentPopover(QWidget* screen, const char* name, QWidget* anchor, std::function<void(QWidget*)> closed);
  void closePopover(QPointer<QWidget>& pop);
  bool portrait() const { return rotation_ == 1 || rotation_ == 2; }

  Parts parts_;
  SessionScreen* frame_;
  int rotation_ = 1;
  MorDiscConfirmViewController* disconnectPop_ = nullptr;
  // The Disconnect question holds back work from outside while it is up (a file handed
  // in meanwhile is imported once it is answered), and says what waits.
  std::unique_ptr<OutsideWorkGate::Hold> disconnectHold_;
  const QObject* disconnectHeldBy_ = nullptr;  // the popover the hold lasts with
  std::function<void()> afterDisconnect_;  // what the shown confirmation's yes does after disconnecting
  std::function<void()> afterStay_;        // what its going without a yes does
  QWidget* connectPop_ = nullptr;
  MorConfigViewController* connectPicker_ = nullptr;
  QPointer<QWidget> keyboardPop_, macroPop_, editPop_;
  QPointer<MorKeybPicker> keyboardPicker_;
  QPointer<MorKeyEditViewController> keyEditor_;
};

}  // namespace bv
