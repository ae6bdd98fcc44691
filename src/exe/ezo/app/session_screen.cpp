#include "exe/ezo/app/session_screen.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "exe/ezo/app/shell_rules.h"
#include "exe/ezo/runtime/app.h"
#include "exe/ezo/ui/terminal_view.h"

namespace bv {

namespace {

constexpr int kBarHeight = 44;

// Key codes of the named keys (the key road takes 0xF000 plus the code).
struct NamedKey {
  int qtKey;
  int code;
};
constexpr NamedKey kNamedKeys[] = {
    {Qt::Key_Up, 276},     {Qt::Key_Down, 277},   {Qt::Key_Right, 278},  {Qt::Key_Left, 279},
    {Qt::Key_Home, 280},   {Qt::Key_End, 298},    {Qt::Key_PageUp, 296}, {Qt::Key_PageDown, 297},
    {Qt::Key_Insert, 300}, {Qt::Key_Delete, 301}, {Qt::Key_F1, 256},     {Qt::Key_F2, 257},
    {Qt::Key_F3, 258},     {Qt::Key_F4, 259},     {Qt::Key_F5, 260},     {Qt::Key_F6, 261},
    {Qt::Key_F7, 262},     {Qt::Key_F8, 263},     {Qt::Key_F9, 264},     {Qt::Key_F10, 265},
    {Qt::Key_F11, 266},    {Qt::Key_F12, 267},
};

QPushButton* barButton(const char* title, const char* name, int width, QWidget* parent) {
  auto* b = new QPushButton(title, parent);
  b->setAccessibleName(name);
  b->setFixedSize(width, 30);
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

}  // namespace

std::vector<int> keyUnitsForEvent(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text) {
  for (const NamedKey& k : kNamedKeys)
    if (k.qtKey == qtKey) return {0xF000 + k.code};
  switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return {'\r'};
    case Qt::Key_Backspace:
      return {8};
    case Qt::Key_Tab:
      return {9};
    case Qt::Key_Escape:
      return {27};
    default:
      break;
  }
  if ((modifiers & Qt::ControlModifier) && qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return {qtKey - Qt::Key_A + 1};
  std::vector<int> units;
  for (QChar c : text) units.push_back(c.unicode());
  return units;
}

SessionScreen::SessionScreen(app_s* app, QWidget* parent) : QWidget(parent), app_(app) {
  setAccessibleName("Session");
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  bar_ = new QWidget(this);
  bar_->setAccessibleName("Navigation Bar");
  bar_->setAutoFillBackground(true);
  QPalette barPalette = bar_->palette();
  barPalette.setColor(QPalette::Window, QColor(200, 205, 215));
  bar_->setPalette(barPalette);
  configure_ = barButton("Configure", "Configure", 90, bar_);
  title_ = new QLabel(bar_);
  title_->setAlignment(Qt::AlignCenter);
  title_->setAccessibleName("Title");
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  row_ = new QWidget(bar_);
  keyboard_ = barButton("\u2328", "Keyboard", 40, row_);
  macro_ = barButton("Macro", "Macro", 80, row_);
  scroll_ = barButton("\u2195", "Scroll", 40, row_);
  scroll_->setCheckable(true);
  connect_ = barButton("Connect", "Connect", 85, row_);
  connect_->installEventFilter(this);
  keyboard_->installEventFilter(this);
  status_ = new QLabel(this);
  status_->setAccessibleName("Connection State");
  status_->setStyleSheet("color: rgb(200,200,200); background: transparent;");
  view_ = new MorView(app, this);
  view_->attach();
  view_->setFocusPolicy(Qt::NoFocus);
  view_->setAccessibleName("Terminal");
  setBarButtons({keyboard_, macro_, scroll_, connect_}, false);
  setKeyboardType(2);
  showDisconnected(true);
}

SessionScreen::~SessionScreen() = default;

void SessionScreen::setBarButtons(const std::vector<QWidget*>& buttons, bool phone) {
  for (QWidget* w : {static_cast<QWidget*>(keyboard_), static_cast<QWidget*>(macro_), static_cast<QWidget*>(scroll_),
                     static_cast<QWidget*>(connect_)})
    w->hide();
  std::vector<ViewSize> sizes;
  for (QWidget* w : buttons) sizes.push_back({w->width(), w->height()});
  ButtonRow row = createButtonRow(sizes, phone);
  for (size_t i = 0; i < buttons.size(); ++i) {
    buttons[i]->move(row.x[i], 0);
    buttons[i]->show();
  }
  row_->resize(row.width, row.height);
  rowWidth_ = row.width;
  layoutBar();
}

void SessionScreen::layoutBar() {
  bar_->setGeometry(0, 0, width(), kBarHeight);
  configure_->move(6, (kBarHeight - 30) / 2);
  row_->move(width() - row_->width(), (kBarHeight - row_->height()) / 2);
  int left = configure_->x() + configure_->width() + 6;
  title_->setGeometry(left, 0, std::max(0, row_->x() - left), kBarHeight);
  QSize hint = view_->sizeHint();
  view_->setGeometry(0, kBarHeight, std::max(hint.width(), width()), std::max(hint.height(), height() - kBarHeight));
  status_->setGeometry(8, height() - 24, width() - 16, 20);
  status_->raise();
}

void SessionScreen::resizeEvent(QResizeEvent*) { layoutBar(); }

void SessionScreen::mousePressEvent(QMouseEvent* event) {
  setFocus();
  QWidget::mousePressEvent(event);
}

void SessionScreen::setKeyboardType(int type) {
  keyboardType_ = type;
  keyboard_->setText(type == 0 ? QString::fromUtf8("\u2328") : QString::fromUtf8("\u2328\u2193"));
  keyboard_->setAccessibleDescription(type == 0 ? "Keyboard shown" : "Keyboard hidden");
}

void SessionScreen::showDisconnected(bool disconnected) {
  disconnected_ = disconnected;
  connect_->setText(disconnected ? "Connect" : "Disconnect");
  connect_->setAccessibleName(disconnected ? "Connect" : "Disconnect");
  status_->setText(disconnected ? "Disconnected" : "");
  status_->setVisible(disconnected);
}

void SessionScreen::setTitle(const std::string& title) { title_->setText(QString::fromStdString(title)); }
std::string SessionScreen::title() const { return title_->text().toStdString(); }

void SessionScreen::useDictionary(const StringDict&, bool redisplay) {
  layoutBar();
  if (redisplay) this->redisplay();
}

void SessionScreen::redisplay() {
  layoutBar();
  view_->setNeedsDisplay();
}

bool SessionScreen::focusNextPrevChild(bool) { return false; }  // Tab goes to the host

bool SessionScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched != connect_ && watched != keyboard_) return QWidget::eventFilter(watched, event);
  constexpr int kLongPressMs = 500;
  auto* button = static_cast<QPushButton*>(watched);
  if (event->type() == QEvent::MouseButtonPress) {
    longPressed_ = false;
    longPress_.schedule(kLongPressMs, [this, button] {
      longPressed_ = true;
      const std::function<void()>& held = button == connect_ ? onConnectLongPress : onKeyboardLongPress;
      if (held) held();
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
  return QWidget::eventFilter(watched, event);
}

void SessionScreen::keyPressEvent(QKeyEvent* event) {
  std::vector<int> units = keyUnitsForEvent(event->key(), event->modifiers(), event->text());
  if (units.empty()) return QWidget::keyPressEvent(event);
  for (int unit : units) app_onkey(app_, unit);
}

SessionScreen* openSessionScreen(app_s* app, QWidget* parent) { return new SessionScreen(app, parent); }

}  // namespace bv
