#include "app/session_screen/text_input.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QWidget>

#include "session/config/features.h"
#include "session/runtime/app.h"
#include "session/runtime/screen_access.h"
#include "lib/tedebug/trace.h"

namespace bv {

namespace {

// The character a key stands for when typed with Ctrl: the key's own ASCII code where
// it has one in 0x40 to 0x7F (Ctrl+[ and Ctrl+` included), else none.
int ctrlBase(const QKeyEvent* e) {
  int key = e->key();
  if (key >= 0x40 && key <= 0x7F) return key;
  return -1;
}

bool ctrlOnly(Qt::KeyboardModifiers m) {
  return (m & Qt::ControlModifier) && !(m & (Qt::AltModifier | Qt::MetaModifier));
}

// Keys without text the road knows.
enum class Special { None, Up, Down, Right, Left, Escape, Backspace, Return };

Special specialOf(int key) {
  static const struct {
    int key;
    Special special;
  } table[] = {
      {Qt::Key_Up, Special::Up},         {Qt::Key_Down, Special::Down},        {Qt::Key_Right, Special::Right},
      {Qt::Key_Left, Special::Left},     {Qt::Key_Escape, Special::Escape},    {Qt::Key_Backspace, Special::Backspace},
      {Qt::Key_Return, Special::Return}, {Qt::Key_Enter, Special::Return},
  };
  for (const auto& row : table)
    if (row.key == key) return row.special;
  return Special::None;
}

// The keys every Linux terminal pastes with: Shift+Insert and Ctrl+Shift+V.
bool isPasteKey(const QKeyEvent* e) {
  const Qt::KeyboardModifiers m = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  return (e->key() == Qt::Key_Insert && m == Qt::ShiftModifier) ||
         (e->key() == Qt::Key_V && m == (Qt::ControlModifier | Qt::ShiftModifier));
}

// The keys every desktop opens a context menu with: the Menu key and Shift+F10. Neither
// types anything into a terminal here.
bool isContextMenuKey(const QKeyEvent* e) {
  const Qt::KeyboardModifiers m = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  return (e->key() == Qt::Key_Menu && m == Qt::NoModifier) || (e->key() == Qt::Key_F10 && m == Qt::ShiftModifier);
}

// The session screen's print-screen shortcut, where desktop terminals have it: the
// hardware Print key belongs to the window manager on most desktops.
bool isPrintScreenShortcut(const QKeyEvent* e) {
  const Qt::KeyboardModifiers m = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  return e->key() == Qt::Key_P && m == (Qt::ControlModifier | Qt::ShiftModifier);
}

}  // namespace

MorTextInput::MorTextInput(app_s* app, QWidget* view) : QObject(view), app_(app), view_(view) {
  view_->setAttribute(Qt::WA_InputMethodEnabled);
  view_->setFocusPolicy(Qt::StrongFocus);
  view_->installEventFilter(this);
}

MorTextInput::~MorTextInput() {
  if (view_) view_->removeEventFilter(this);
}

void MorTextInput::insertText(std::u16string_view text, bool external) {
  if (!app_ || text.empty()) return;
  if (beforeKeys_) beforeKeys_();
  KeyRoadSettings s;
  s.mode = app_->mode;
  s.bsdel = bsdel_;
  s.externalNLCR = externalNLCR_;
  s.externalKeymap = app_->externalKeymapTable;
  s.printScreen = app_feature_on(app_, MOR_FEATURE_PRINT_SCREEN);
  std::vector<KeyRoadStep> steps = keyRoad(text, external, s, modifiers_);
  // What the keys draw themselves (an IBM field's text) is shown at once.
  ShownDrawingPass pass(app_);
  for (const KeyRoadStep& step : steps) {
    if (step.kind == KeyRoadStep::PrintScreen) {
      if (printScreen_) printScreen_();
    } else {
      app_onkey(app_, step.key);
    }
  }
}

void MorTextInput::deleteBackward() { insertText(u"\b", false); }

void MorTextInput::insertUpArrowKey() {
  TE_Trace(kTraceKeys, "%s: Keyboard Up\n", "MorTextInput::insertUpArrowKey");
  insertCharacter(kKeyUpArrow);
}
void MorTextInput::insertDownArrowKey() {
  TE_Trace(kTraceKeys, "%s: Keyboard Down\n", "MorTextInput::insertDownArrowKey");
  insertCharacter(kKeyDownArrow);
}
void MorTextInput::insertRightArrowKey() {
  TE_Trace(kTraceKeys, "%s: Keyboard Right\n", "MorTextInput::insertRightArrowKey");
  insertCharacter(kKeyRightArrow);
}
void MorTextInput::insertLeftArrowKey() {
  TE_Trace(kTraceKeys, "%s: Keyboard Left\n", "MorTextInput::insertLeftArrowKey");
  insertCharacter(kKeyLeftArrow);
}

void MorTextInput::insertEscapeKey() { insertControlCharacter('{'); }

void MorTextInput::insertControlCharacter(int c) {
  c &= ~0x60;
  TE_Trace(kTraceKeys, "%s: Control Character(%x)\n", "MorTextInput::insertControlCharacter", c);
  insertCharacter(c);
}

void MorTextInput::insertCharacter(int c) {
  char16_t unit = static_cast<char16_t>(c);
  insertText(std::u16string_view(&unit, 1), true);
}

bool MorTextInput::keyPress(QKeyEvent* e) {
  if (paste_ && isPasteKey(e)) {
    paste_();
    return true;
  }
  if (contextMenu_ && isContextMenuKey(e)) {
    contextMenu_();
    return true;
  }
  if (printScreen_ && isPrintScreenShortcut(e) && app_feature_on(app_, MOR_FEATURE_PRINT_SCREEN)) {
    printScreen_();
    return true;
  }
  switch (specialOf(e->key())) {
    case Special::Up: insertUpArrowKey(); return true;
    case Special::Down: insertDownArrowKey(); return true;
    case Special::Right: insertRightArrowKey(); return true;
    case Special::Left: insertLeftArrowKey(); return true;
    case Special::Escape: insertEscapeKey(); return true;
    case Special::Backspace: deleteBackward(); return true;
    // Return types a line feed, as the system keyboard does; the road makes it CR.
    case Special::Return: insertText(u"\n", true); return true;
    case Special::None: break;
  }
  if (ctrlOnly(e->modifiers())) {
    int base = ctrlBase(e);
    if (base >= 0) {
      insertControlCharacter(base);
      return true;
    }
  }
  QString text = e->text();
  if (text.isEmpty()) return false;
  insertText(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()), true);
  return true;
}

// Tab is the host's: Ctrl+Tab and Ctrl+Shift+Tab move the focus out of the terminal to
// the window's other controls, as in every text area that takes Tab itself.
bool MorTextInput::focusKey(const QKeyEvent* e) {
  if (!(e->modifiers() & Qt::ControlModifier) || (e->key() != Qt::Key_Tab && e->key() != Qt::Key_Backtab)) return false;
  const bool forward = e->key() == Qt::Key_Tab && !(e->modifiers() & Qt::ShiftModifier);
  for (QWidget* w = view_;;) {
    w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
    if (!w || w == view_) return true;
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && w->window() == view_->window() &&
        !w->focusProxy()) {
      w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
}

bool MorTextInput::eventFilter(QObject* watched, QEvent* event) {
  if (watched != view_) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
      // Also the keys that type nothing (the menu, print and paste keys) act after a click.
      if (beforeKeys_) beforeKeys_();
      if (focusKey(static_cast<QKeyEvent*>(event))) return true;
      return keyPress(static_cast<QKeyEvent*>(event));
    case QEvent::ShortcutOverride: {
      // Ctrl+letters and the road's keys belong to the host, not to shortcuts.
      auto* k = static_cast<QKeyEvent*>(event);
      if (specialOf(k->key()) != Special::None || (ctrlOnly(k->modifiers()) && ctrlBase(k) >= 0) ||
          (paste_ && isPasteKey(k)) || (contextMenu_ && isContextMenuKey(k)) || ((k->modifiers() & Qt::ControlModifier) && (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab))) {
        event->accept();
        return true;
      }
      return false;
    }
    case QEvent::InputMethod: {
      auto* im = static_cast<QInputMethodEvent*>(event);
      QString commit = im->commitString();
      if (!commit.isEmpty())
        insertText(std::u16string_view(reinterpret_cast<const char16_t*>(commit.utf16()), commit.size()), true);
      event->accept();
      return true;
    }
    default:
      return false;
  }
}

}  // namespace bv
