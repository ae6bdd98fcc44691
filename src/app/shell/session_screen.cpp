#include "app/shell/session_screen.h"

#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "app/alerts/alert_panel.h"
#include "app/shell/rules/shell_rules.h"
#include "session/keylayouts/keyboard_file.h"
#include "session/config/features.h"
#include "session/config/mordict.h"
#include "session/runtime/app.h"
#include "session/config/features.h"
#include "app/onscreen_keyboard/keyboard_controller.h"
#include "app/settings_screens/printer_setup.h"
#include "app/session_screen/terminal_view.h"
#include "app/session_screen/text_input.h"
#include "app/session_screen/zoom_scroll_view.h"
#include "lib/te/te/emulate_index.h"
#include "platform/notify/notifications.h"
#include "platform/scanner/scanner_names.h"
#include "platform/scanner/scanner_sled.h"
#include "platform/forms/button_room.h"
#include "platform/forms/plain_label.h"
#include "platform/forms/screen_colours.h"

namespace bv {

namespace {

constexpr const char* kLeastWidth = "bvLeastWidth";
constexpr const char* kAlsoShows = "bvAlsoShows";
constexpr int kBarButtonHeight = 30;

// A bar button as wide as the screen gives it (least) or as its text needs, whichever is
// more; one that changes its text keeps the room for each it shows (alsoShows).
void fitBarButton(QPushButton* b) {
  b->setFixedSize(buttonWidth(b, b->property(kLeastWidth).toInt(), b->property(kAlsoShows).toStringList()),
                  kBarButtonHeight);
}

QPushButton* barButton(const char* title, const char* name, int least, QWidget* parent,
                       const QStringList& alsoShows = {}) {
  auto* b = new QPushButton(title, parent);
  b->setAccessibleName(name);
  b->setProperty(kLeastWidth, least);
  b->setProperty(kAlsoShows, alsoShows);
  fitBarButton(b);
  // Reached by Tab (Ctrl+Tab from the terminal); a click leaves the focus in the terminal.
  b->setFocusPolicy(Qt::TabFocus);
  return b;
}

}  // namespace

SessionScreen::SessionScreen(app_s* app, SessionDelegate* delegate, const ScreenGeometry& geometry,
                             MorKeyboardCatalog& catalog, const MorFeatureList& features, QWidget* parent)
    : MorFrame(app, delegate, geometry, parent, std::make_unique<MorControllerKeyboards>(geometry, catalog, features)),
      app_(app),
      catalog_(catalog),
      keyboardController_(&static_cast<MorControllerKeyboards*>(keyboards())->controller()) {
  keyboardController_->setDelegate(this);
  // Keys the key map changed are drawn anew; the layout pass follows.
  connect(keyboardController_, &MorKeyboardViewController::keysChanged, this, [this] { redisplay(); });
  // The hardware keyboard's keys go to the terminal view, whose text input takes them
  // into the key road. No focus by a click: Qt gives a click's focus to the first
  // ancestor that takes one, and a tap on an on-screen key (which takes none) would move
  // the focus here, out of the address field or a toolbar control, into the page.
  setFocusPolicy(Qt::TabFocus);
  setFocusProxy(teView());
  MorAlertView::setFocusHome(this);  // after an alert whose control has gone, the keys come here
  teView()->setAccessibleName("Terminal");
  teView()->textInput().setModifiers(this);
  teView()->textInput().setPrintScreen([this] { printScreenKey(app_, browserMode()); });
  // The desktop's way to print the screen: the terminal's context menu (its entry names
  // the shortcut, Ctrl+Shift+P, which the text input takes).
  teView()->setContextMenuEntries([this](QMenu& menu) {
    if (browserMode() || !app_feature_on(app_, MOR_FEATURE_PRINT_SCREEN)) return;
    if (!menu.isEmpty()) menu.addSeparator();
    QAction* print = menu.addAction("Print Screen", this, [this] { printScreenKey(app_, browserMode()); });
    print->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    print->setShortcutContext(Qt::WidgetShortcut);  // shown in the menu; the key is the text input's
  });
  // A double tap on the terminal toggles the on-screen keyboard, a triple tap brings the
  // title bar back, a two-finger double tap scans a barcode with the camera.
  teView()->setActions({[this] { setOnScreenKeyboard(!keyboardVisible()); }, [this] { showTitleBar(); },
                        [this] { scanBarcode(nullptr); }});

  QWidget* bar = titleBar();
  bar->setAccessibleName("Navigation Bar");
  paintAs(bar, ScreenPart::Page);  // its title is drawn on it, its buttons are the desktop's
  configure_ = barButton("Configure", "Configure", 90, bar);
  title_ = plainLabel(bar);
  title_->setAlignment(Qt::AlignCenter);
  title_->setAccessibleName("Title");
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  row_ = new QWidget(bar);
  keyboard_ = barButton("\u2328", "Keyboard", 40, row_, {"\u2328\u2193"});
  macro_ = barButton("Macro", "Macro", 80, row_);
  scroll_ = barButton("\u2195", "Scroll", 40, row_);
  scroll_->setCheckable(true);
  connect_ = barButton("Connect", "Connect", 85, row_, {"Disconnect"});
  connect_->installEventFilter(this);
  keyboard_->installEventFilter(this);
  bar->installEventFilter(this);
  scrollView()->installEventFilter(this);
  status_ = plainLabel(this);
  status_->setAccessibleName("Connection State");
  status_->setStyleSheet("color: rgb(200,200,200); background: transparent;");
  setBarButtons({keyboard_, macro_, scroll_, connect_}, false);
  setKeyboardType(2);
  showDisconnected(true);
}

void SessionScreen::magStripeScanned(const MorMagStripeScanNotificationData& card) {
  // A magnetic-stripe read types the tracks the session enables.
  std::string text = magStripeTextOf(card.track1, card.track2, card.track3);
  if (!text.empty()) typeText(QString::fromStdString(text).toStdU16String());
}

SessionScreen::~SessionScreen() {
  if (keyboardController_->delegate() == this) keyboardController_->setDelegate(nullptr);
}

void SessionScreen::setBarButtons(const std::vector<QWidget*>& buttons, bool phone) {
  barButtons_ = buttons;
  phone_ = phone;
  for (QPushButton* b : {configure_, keyboard_, macro_, scroll_, connect_}) {
    fitBarButton(b);
    if (b != configure_) b->hide();
  }
  std::vector<ViewSize> sizes;
  for (QWidget* w : buttons) sizes.push_back({w->width(), w->height()});
  ButtonRow row = createButtonRow(sizes, phone);
  for (size_t i = 0; i < buttons.size(); ++i) {
    buttons[i]->move(row.x[i], 0);
    buttons[i]->show();
  }
  row_->resize(row.width, row.height);
  rowWidth_ = row.width;
  // A row that comes to need a second line of the bar (or no longer does) lays the
  // screen out again under the bar's new height.
  const bool twoLines = barTwoLines();
  layoutBar();
  if (twoLines != twoLines_) {
    twoLines_ = twoLines;
    redisplay();
  }
}

bool SessionScreen::barTwoLines() const {
  return configure_ && !browserMode() && 6 + configure_->width() + 6 + rowWidth_ > width();
}

// Too narrow for Configure, the title and the buttons on one line: the buttons take a
// second line below.
int SessionScreen::titleBarHeightAt(int least) const {
  barLine_ = least;
  return barTwoLines() && row_ ? least + row_->height() + 6 : least;
}

void SessionScreen::changeEvent(QEvent* event) {
  MorFrame::changeEvent(event);
  // Another font or style (the desktop's changed): the buttons take the room their text
  // needs now.
  if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && configure_)
    setBarButtons(barButtons_, phone_);
}

// The bar's items within the title bar, whatever size the layout pass gave it.
void SessionScreen::layoutBar() {
  QWidget* bar = titleBar();
  const bool twoLines = barTwoLines();
  // The first line: Configure and the title, and the buttons unless they have a line of their own.
  const int h = twoLines ? std::min(barLine_, bar->height()) : bar->height();
  configure_->move(6, (h - configure_->height()) / 2);
  row_->move(std::max(0, bar->width() - row_->width()), twoLines ? h : (h - row_->height()) / 2);
  int left = configure_->x() + configure_->width() + 6;
  title_->setGeometry(left, 0, std::max(0, (twoLines ? bar->width() - 6 : row_->x()) - left), h);
  // The connection state sits at the bottom of the terminal, above a shown keyboard;
  // a keyboard laid over the whole terminal leaves it no room.
  int bottom = scrollView()->geometry().bottom() + 1;
  if (keyboardVisible() && !lastLayout().hideKeyboard)
    bottom = std::min(bottom, height() - static_cast<int>(keyboards()->keyboardSize().height));
  status_->setGeometry(8, bottom - 24, width() - 16, 20);
  status_->setVisible((disconnected_ || connecting_) && !browserMode() && bottom - 24 >= bar->geometry().bottom() + 1);
  status_->raise();
}

void SessionScreen::resizeEvent(QResizeEvent* event) {
  MorFrame::resizeEvent(event);
  layoutBar();
}

void SessionScreen::setKeyboardType(int type) {
  keyboardType_ = type;
  keyboard_->setText(type == 0 ? QString::fromUtf8("\u2328") : QString::fromUtf8("\u2328\u2193"));
  keyboard_->setAccessibleDescription(type == 0 ? "Keyboard shown" : "Keyboard hidden");
}

void SessionScreen::setOnScreenKeyboard(bool shown) {
  setHardwareKeyboard(!shown);
  setKeyboardType(shown ? 0 : 2);
  if (shown)
    showKeyboard();
  else
    MorFrame::hideKeyboard();
  layoutBar();
}

void SessionScreen::showConnecting() {
  showDisconnected(false);
  connecting_ = true;
  status_->setText("Connecting");
  status_->setAccessibleDescription(status_->text());
  layoutBar();
}

void SessionScreen::showDisconnected(bool disconnected) {
  disconnected_ = disconnected;
  connecting_ = false;
  connect_->setText(disconnected ? "Connect" : "Disconnect");
  connect_->setAccessibleName(disconnected ? "Connect" : "Disconnect");
  status_->setText(disconnected ? "Disconnected" : "");
  status_->setAccessibleDescription(disconnected ? status_->text() : "Connected");
  MorFrame::showDisconnected(disconnected);
  layoutBar();
}

void SessionScreen::setTitle(const std::string& title) { title_->setText(QString::fromStdString(title)); }
std::string SessionScreen::title() const { return title_->text().toStdString(); }

void SessionScreen::useDictionary(const StringDict& configuration, bool redisplayNow) {
  // The configuration itself: the record may still hold the one before it.
  std::unique_ptr<MorDict> dict = app_dictionary_from_configuration(configuration);
  // The layout file of the configuration's mode holds the layouts its settings name.
  catalog_.setKeyboardFileForMode(static_cast<int>(emulateMode(dict->intValueForKey("emulate"))));
  MorFrame::useDictionary(*dict, redisplayNow);
  // "Scan Send CR": a carriage return after each scanned barcode.
  keyboardController_->scanEnter = dict->intValueForKey("scanEnter") != 0;
  layoutBar();
}

void SessionScreen::reloadKeyboardsForMode(int mode) {
  catalog_.setKeyboardFileForMode(mode);
  reloadKeyboards();
  layoutBar();
}

void SessionScreen::insertText(const std::u16string& text) { typeText(text); }

void SessionScreen::hideKeyboard(MorKey*) { setOnScreenKeyboard(false); }

void SessionScreen::printScreen(MorKey*) { printScreenKey(app_, browserMode()); }

void SessionScreen::scanBarcode(MorKey*) {
  if (app_feature_on(app_, MOR_FEATURE_CAMERA_SCAN)) keyboardController_->zBarScan();
}

bool SessionScreen::isCtrlPressed() { return keyboardController_->isCtrlPressed(); }
void SessionScreen::mapKey(MorKey* key) { emit keyRemapAsked(key); }

bool SessionScreen::isAltPressed() { return keyboardController_->isAltPressed(); }

bool SessionScreen::focusNextPrevChild(bool) { return false; }  // Tab goes to the host

bool SessionScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == titleBar() || watched == scrollView()) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move) layoutBar();
    return MorFrame::eventFilter(watched, event);
  }
  if (watched != connect_ && watched != keyboard_) return MorFrame::eventFilter(watched, event);
  constexpr int kLongPressMs = 500;
  auto* button = static_cast<QPushButton*>(watched);
  if (event->type() == QEvent::MouseButtonPress) {
    longPressed_ = false;
    longPress_.schedule(kLongPressMs, [this, button] {
      longPressed_ = true;
      if (button == connect_)
        emit connectLongPressed();
      else
        emit keyboardLongPressed();
    });
  } else if (event->type() == QEvent::MouseButtonRelease) {
    longPress_.cancel();
    if (longPressed_) {
      // The press was a long one: no click follows.
      button->setDown(false);
      longPressed_ = false;
      return true;
    }
  }
  return MorFrame::eventFilter(watched, event);
}

SessionScreen* openSessionScreen(app_s* app, SessionDelegate* delegate, const ScreenGeometry& geometry,
                                 MorKeyboardCatalog& keyboards, const MorFeatureList& features, QWidget* parent) {
  return new SessionScreen(app, delegate, geometry, keyboards, features, parent);
}

void connectScannerHub(MorScannerModel& hub, SessionScreen& screen) {
  QObject::connect(&hub, &MorScannerModel::magStripeScanned, &screen, &SessionScreen::magStripeScanned);
  QObject::connect(&hub, &MorScannerModel::barcodeScanned, &screen.keyboardController(),
                   &MorKeyboardViewController::enterBarcode);
  QObject::connect(&hub, &MorScannerModel::scannerConnected, &screen, &MorFrame::scannerConnected);
  QObject::connect(&hub, &MorScannerModel::scannerDisconnected, &screen, &MorFrame::scannerDisconnected);
  QObject::connect(&hub, &MorScannerModel::batteryLevelChanged, &screen, &MorFrame::scannerBatteryChanged);
}

}  // namespace bv
