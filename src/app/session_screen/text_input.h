// The text input of a terminal view: the desktop keyboard's key presses and the input
// method's commit strings go the key road into the session runtime (app_onkey), as the
// session screen's rules say (key_road.h).
//
// The desktop gives key events directly, so no hidden text view with a sentinel text
// is needed: each key press is turned into the same units, with the same external flag,
// as that view would have reported. The view that owns it keeps the keyboard focus.
#pragma once

#include <QObject>
#include <functional>
#include <string_view>

#include "app/session_screen/rules/key_road.h"

class QKeyEvent;
class QWidget;

namespace bv {

struct app_s;

class MorTextInput : public QObject {
  Q_OBJECT

 public:
  // Watches the view's key and input-method events.
  MorTextInput(app_s* app, QWidget* view);
  ~MorTextInput() override;

  // Session settings "bsdel" and "externalNLCR".
  void setBsdel(bool on) { bsdel_ = on; }
  bool bsdel() const { return bsdel_; }
  void setExternalNLCR(bool on) { externalNLCR_ = on; }
  bool externalNLCR() const { return externalNLCR_; }
  // The keyboard controller's Ctrl and Alt (none: nothing held).
  void setModifiers(KeyModifiers* modifiers) { modifiers_ = modifiers; }
  // The print-screen key's action (the session screen's printScreen:).
  void setPrintScreen(std::function<void()> action) { printScreen_ = std::move(action); }
  // The desktop's paste keys (Shift+Insert, Ctrl+Shift+V): the view's paste.
  void setPaste(std::function<void()> action) { paste_ = std::move(action); }
  // The desktop's context-menu keys (the Menu key, Shift+F10): the view's context menu.
  void setContextMenu(std::function<void()> action) { contextMenu_ = std::move(action); }
  // Runs before every key, commit string and typed text: the view's tap that still waits
  // for a second one is decided first, so letters typed right after a click go where the
  // click put the cursor.
  void setBeforeKeys(std::function<void()> action) { beforeKeys_ = std::move(action); }

  // The key road: each unit of the text to app_onkey. external: from the desktop
  // keyboard or its input method. Every road types through here: the desktop keyboard,
  // the on-screen keyboards, a paste and a scanner.
  void insertText(std::u16string_view text, bool external);
  // The backspace key: the road's backspace (BS, DEL with bsdel, the bs key in the IBM
  // modes), as for a deleted character of the system keyboard.
  void deleteBackward();
  void insertUpArrowKey();
  void insertDownArrowKey();
  void insertRightArrowKey();
  void insertLeftArrowKey();
  void insertEscapeKey();
  // c with bits 0x60 cleared, typed.
  void insertControlCharacter(int c);
  // One unit typed from the desktop keyboard; NUL included (Ctrl+`).
  void insertCharacter(int c);

  // A key press of the view; true when it was typed.
  bool keyPress(QKeyEvent* event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool focusKey(const QKeyEvent* event);

  app_s* app_;
  QWidget* view_;
  bool bsdel_ = false;
  bool externalNLCR_ = false;
  KeyModifiers* modifiers_ = nullptr;
  std::function<void()> printScreen_;
  std::function<void()> paste_;
  std::function<void()> contextMenu_;
  std::function<void()> beforeKeys_;
};

}  // namespace bv
