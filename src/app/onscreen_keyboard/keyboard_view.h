// The on-screen keyboard view: named layouts of the current layout file as rows of key
// views, laid out for the view's size, one shown at a time; and what a press or release
// of a key does (shift, lock and Ctrl keys, repeat, double taps, macro keys, hide, print
// screen, scan) with the text it types going to the keyboard delegate.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "platform/qt/hold_timer.h"
#include "session/keylayouts/keyboard_catalog.h"


class QInputEvent;

namespace bv {

class MorFeatureList;
class MorKey;

// What the keyboard tells its owner: the session screen in normal use, a capturing
// screen while keys are being chosen. The defaults do nothing.
class MorKeyboardDelegate {
 public:
  virtual ~MorKeyboardDelegate() = default;
  // A capturing delegate hears keyDown of ordinary keys and nothing is typed.
  virtual bool capturesKeys() const { return false; }
  virtual void keyDown(MorKey* key) { (void)key; }
  // A delegate that takes no text leaves it to the focused text field.
  virtual bool takesText() const { return true; }
  virtual void insertText(const std::u16string& text) { (void)text; }
  virtual void applyKeyDown(const std::u16string& text) { (void)text; }
  virtual void applyKeyUp() {}
  virtual void hideKeyboard(MorKey* key) { (void)key; }
  virtual void printScreen(MorKey* key) { (void)key; }
  virtual void scanBarcode(MorKey* key) { (void)key; }
  // Scanned http and https texts, whole, for a delegate that opens them itself.
  virtual bool takesScannedURL() const { return false; }
  virtual void insertScannedURL(const std::string& url) { (void)url; }
  virtual void mapKey(MorKey* key) { (void)key; }
};

// The macros bound to key values (the macro model sets it once for the process).
class MorKeyMacros {
 public:
  virtual ~MorKeyMacros() = default;
  // The label of the macro bound to the value; empty when none is.
  virtual std::string macroLabelForKeyValue(uint16_t value) = 0;
  // Plays the macro bound to the value; false when none is.
  virtual bool playMacroForKeyValue(uint16_t value) = 0;
};

class MorKeyboard : public QWidget {
  Q_OBJECT

 public:
  // Rows of key views; a key view another keyboard view took over may go with that view.
  using Layout = std::vector<std::vector<QPointer<MorKey>>>;

  // Draws the layouts of the catalogue's current file (the catalogue outlives the view);
  // the switches decide what the special keys do.
  MorKeyboard(MorKeyboardCatalog& catalog, const MorFeatureList& features, QWidget* parent = nullptr,
              bool phone = false);
  ~MorKeyboard() override;

  static void setKeyMacros(MorKeyMacros* macros);
  static MorKeyMacros* keyMacros();
  // Applies the user key map to the current layout file.
  void reloadKeymap();
  MorKeyboardCatalog& catalog() const { return catalog_; }

  bool isPhone() const { return phone_; }
  MorKeyboardDelegate* delegate = nullptr;
  bool showBackgroundGradient = false;
  QSizeF keyboardSize;

  // ---- layouts and display ----
  void loadKeys(const std::string& name) { loadKeys(name, name); }
  void loadKeys(const std::string& name, const std::string& storeAsName);
  // Lays out one stored layout for a view of the given size; null when not stored.
  MorKeyboardModel* layout(const std::string& name, QSize view);
  // No name: every stored layout, then the current one shown again. A name: the stored
  // layouts whose names begin with it; keyboardSize grows to the named one's size.
  void layoutAll(const std::string* name = nullptr);
  void showKeyboard(const std::string& name, int animate = 0);
  void showLayout(const std::string& show, const std::string* hide, int animate);
  void clearLayout(const std::string& name);
  void clearAllLayouts();
  MorKey* keyWithValue(uint16_t value) const;
  void redisplayKeyWithValue(uint16_t value);
  void updateMacroLabelForKey(uint16_t value);
  const std::string& currentLayout() const { return currentLayout_; }
  const std::map<std::string, Layout>& keyboards() const { return keyboards_; }
  // The height the current layout wants at a width (its keys as large as the width
  // allows); 0 when nothing is shown.
  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override { return true; }
  QSize sizeHint() const override;

  // ---- key handling ----
  void keyDown(MorKey* key) { keyDown(key, false); }
  void keyDown(MorKey* key, bool isRepeat);
  // A press an input event brought (the mouse's, a finger's): the key goes down at the
  // event's own time, which measures a double tap however late the program reads it.
  void keyDownByEvent(MorKey* key, const QInputEvent* event);
  void keyUp(MorKey* key);
  void keyPressTimer();
  void stopKeyPressTimer();
  bool keyTimerPending() const;
  int keyTimerInterval() const;
  void updateShift(const std::string& identifier, bool selected);
  void redrawShift(const std::string& identifier);
  void deselectAll();
  // Control is a modifier of its own, beside the shift keys' pages: a tap holds it for
  // the next typed key, a double tap locks it until Ctrl is tapped again, held it lasts
  // while it is held. It never joins a shift key's group, and a shift never ends it.
  bool isCtrlPressed() const;
  // Whether Control applies to the character being typed; a Control held for one key
  // ends here (a locked or held one stays). A shift waiting for the next key stays.
  bool checkClearCtrlKey();
  const std::string& shiftId() const { return shiftId_; }
  const std::string& singleShiftId() const { return singleShiftId_; }
  // The key's modifier waits for the next typed key (drawn so, not as locked): a Ctrl key
  // while Control holds for one key, a shift key while a one-shot shift is armed.
  bool waitsForNextKey(const MorKey& key) const;
  MorKey* ctrlKey() const { return ctrlKey_.data(); }
  bool capsLock() const { return capsLock_; }

  // The media clock in seconds (tests set their own) and the input click.
  std::function<double()> clock;
  std::function<void()> inputClick;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  Layout* stored(const std::string& name);
  void forEachKey(const std::string& layoutName, const std::function<void(MorKey*)>& f);
  void startKeyTimer(MorKey* key, int milliseconds);
  MorKey* keyAt(QPoint point);
  // A key of the shift group the identifier names: a shift key of that identifier, never
  // a Ctrl key (whose identifier is its own page's name, the shifted page's group name).
  static bool inShiftGroup(const MorKey* key, const std::string& identifier);
  // A Ctrl key's press and release.
  void ctrlKeyDown(MorKey* key, double now, bool byEvent);
  void ctrlKeyUp(MorKey* key);
  // The Ctrl keys of the shown page drawn as Control stands.
  void showCtrl();

  MorKeyboardCatalog& catalog_;
  const MorFeatureList& features_;
  bool phone_ = false;
  std::map<std::string, Layout> keyboards_;
  std::string currentLayout_;
  // Key handling state.
  std::string shiftId_;
  std::string singleShiftId_;
  QPointer<MorKey> ctrlKey_;
  // Off; Held: a Ctrl key is down (its release makes it Once, or Off when another key
  // was pressed meanwhile); Once: for the next typed key; Locked: by a double tap.
  enum class Ctrl { Off, Held, Once, Locked };
  Ctrl ctrl_ = Ctrl::Off;
  bool capsLock_ = false;
  HoldTimer keyTimer_;  // a key held repeats; a double tap held asks to remap
  QPointer<MorKey> timerKey_;
  QPointer<MorKey> lastKeyPressed_;
  double lastKeyPressTime_ = 0;
  bool lastPressByEvent_ = false;         // lastKeyPressTime_ is an event's time, not the clock's
  std::optional<double> pressEventTime_;  // the event's, in seconds, while its press is handled
  QPointer<MorKey> mouseKey_;  // the key the mouse button went down on
  std::map<int, QPointer<MorKey>> touchKeys_;  // the key each finger went down on
};

}  // namespace bv
