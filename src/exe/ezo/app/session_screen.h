// The session screen of the application: the navigation bar (Configure, the title, and
// the row of keyboard, macro, scroll and Connect buttons) over the terminal view, which
// takes the hardware keyboard's keys into the key road.
//
// openSessionScreen() makes it; everything else reaches it through SessionScreen, so the
// session screen controller can take its place in that one function.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "lib/util/stringdict.h"
#include "platform/qt/run_loop.h"

class QLabel;
class QPushButton;

namespace bv {

struct app_s;
class MorView;

// The hardware keyboard's key as the units the key road takes (text units, or a key
// value of the named keys such as 0xF114 for the up arrow); empty for keys it ignores.
std::vector<int> keyUnitsForEvent(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text);

class SessionScreen : public QWidget {
 public:
  SessionScreen(app_s* app, QWidget* parent);
  ~SessionScreen() override;

  MorView* view() const { return view_; }
  QWidget* navigationBar() const { return bar_; }
  QPushButton* configureButton() const { return configure_; }
  QPushButton* connectButton() const { return connect_; }
  QPushButton* keyboardButton() const { return keyboard_; }
  QPushButton* scrollButton() const { return scroll_; }
  QPushButton* macroButton() const { return macro_; }
  // Called when the Connect or the keyboard button is held for half a second (its click
  // is then dropped).
  std::function<void()> onConnectLongPress;
  std::function<void()> onKeyboardLongPress;
  // The keyboard button's glyph: 0 keyboard shown, 2 keyboard hidden.
  int keyboardType() const { return keyboardType_; }
  void setKeyboardType(int type);

  void showDisconnected(bool disconnected);
  bool disconnectedShown() const { return disconnected_; }
  void setTitle(const std::string& title);
  std::string title() const;
  void useDictionary(const StringDict& configuration, bool redisplay);
  void redisplay();
  // Lays the right-hand buttons out in the order given (the others are hidden).
  void setBarButtons(const std::vector<QWidget*>& buttons, bool phone);
  int barButtonsWidth() const { return rowWidth_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void layoutBar();
  app_s* app_;
  MorView* view_ = nullptr;
  QWidget* bar_ = nullptr;
  QWidget* row_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* configure_ = nullptr;
  QPushButton* keyboard_ = nullptr;
  QPushButton* scroll_ = nullptr;
  QPushButton* connect_ = nullptr;
  QPushButton* macro_ = nullptr;
  bool disconnected_ = true;
  OneShotTimer longPress_;
  bool longPressed_ = false;
  int keyboardType_ = 2;
  int rowWidth_ = 0;
};

// The one place the session screen is made.
SessionScreen* openSessionScreen(app_s* app, QWidget* parent);

}  // namespace bv
