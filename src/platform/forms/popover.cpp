#include "platform/forms/popover.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace bv {

namespace {

bool inside(const QWidget* screen, const QWidget* w) { return w == screen || screen->isAncestorOf(w); }

constexpr int kFrame = 2;  // the popover's frame around its screen

// True when the target lies in a widget stacked above the screen in their window (a
// question shown over a popover): its keys and presses are its own, not the screen's.
bool stackedAbove(const QWidget* target, const QWidget* screen) {
  if (inside(screen, target)) return false;
  for (const QWidget* a = target; a->parentWidget(); a = a->parentWidget()) {
    if (a->isAncestorOf(screen)) return false;
    const QWidget* parent = a->parentWidget();
    if (!parent->isAncestorOf(screen)) continue;
    // a and the screen's branch meet under this parent: the later child is the upper.
    const QWidget* b = screen;
    while (b->parentWidget() != parent) b = b->parentWidget();
    const QObjectList& order = parent->children();
    return order.indexOf(a) > order.indexOf(b);
  }
  return false;
}

// The screen's default button: the first shown one marked as the default.
QPushButton* defaultButtonOf(QWidget* screen) {
  for (QPushButton* b : screen->findChildren<QPushButton*>())
    if (b->isDefault() && b->isVisibleTo(screen) && b->isEnabled()) return b;
  return nullptr;
}

// Moves the keyboard focus into a screen as it shows: to its default button, else its
// first control that takes the focus by Tab, else (a chooser with nothing to choose) the
// screen itself, so the keys never reach what lies under it. Returns the widget that had
// it before.
QWidget* takeFocus(QWidget* screen, QPushButton* preferred) {
  QWidget* before = QApplication::focusWidget();
  if (before && inside(screen, before)) return nullptr;
  QWidget* to = preferred;
  if (!to)
    for (QWidget* w : screen->findChildren<QWidget*>())
      if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(screen) && w->isEnabled()) {
        to = w;
        break;
      }
  if (!to) to = screen;
  to->setFocus(Qt::PopupFocusReason);
  return before;
}

// A control Tab moves the focus to (as Qt's own chain chooses them).
bool tabStop(const QWidget* screen, const QWidget* w) {
  return inside(screen, w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisibleTo(screen) &&
         w->isEnabled() && !w->focusProxy();
}

// Tab and Shift+Tab go round the screen's own controls in the window's focus order and never
// leave it: a screen shown over another keeps the keys while it stays. With nothing in it to
// focus (a chooser with nothing to choose) the focus stays where it is.
void tabWithin(QWidget* screen, QWidget* from, bool forward) {
  if (!inside(screen, from)) from = screen;
  QWidget* w = from;
  do {
    w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
    if (tabStop(screen, w)) {
      w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return;
    }
  } while (w != from);
}

// Gives the focus back to where it was when it is still inside the going screen (or lost).
void giveFocusBack(QWidget* screen, QWidget* before) {
  QWidget* now = QApplication::focusWidget();
  if (before && before->isVisible() && (!now || inside(screen, now))) before->setFocus(Qt::PopupFocusReason);
}

// Screen readers see a popover and a modal screen as the dialogs they are (a plain
// frame before, its confirmation buttons with nothing to say what asked).
QAccessibleInterface* dialogAccessible(const QString& className, QObject* object) {
  if ((className == QLatin1String("bv::MorPopover") || className == QLatin1String("bv::MorModalScreen")) &&
      object && object->isWidgetType())
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Dialog);
  return nullptr;
}

void installDialogAccessible() {
  static const bool installed = (QAccessible::installFactory(dialogAccessible), true);
  (void)installed;
}

}  // namespace

bool answerScreenKey(QWidget* screen, QWidget* target, const QKeyEvent* key, QPushButton* defaultButton,
                     const std::function<void()>& close) {
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  if (key->key() == Qt::Key_Escape) {
    close();
    return true;
  }
  if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
    // A text area that takes Tab as a character keeps it.
    auto* area = qobject_cast<QPlainTextEdit*>(target);
    auto* rich = qobject_cast<QTextEdit*>(target);
    if (inside(screen, target) && ((area && !area->isReadOnly() && !area->tabChangesFocus()) ||
                                   (rich && !rich->isReadOnly() && !rich->tabChangesFocus())))
      return false;
    tabWithin(screen, target, key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
    return true;
  }
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  if (!inside(screen, target)) return false;
  // Text fields and lists keep their own Return.
  if (qobject_cast<QLineEdit*>(target) || qobject_cast<QTextEdit*>(target) || qobject_cast<QPlainTextEdit*>(target) ||
      qobject_cast<QAbstractItemView*>(target) || (target->parentWidget() && qobject_cast<QAbstractItemView*>(target->parentWidget())))
    return false;
  if (auto* button = qobject_cast<QAbstractButton*>(target); button && button->isEnabled()) {
    button->click();
    return true;
  }
  if (!defaultButton) return false;
  defaultButton->click();
  return true;
}

MorPopover::MorPopover(QWidget* content, const QString& name, QWidget* window) : QFrame(window), content_(content) {
  installDialogAccessible();
  setAccessibleName(name);
  setAttribute(Qt::WA_DeleteOnClose);
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kFrame, kFrame, kFrame, kFrame);
  layout->addWidget(content);
  content->show();  // a kept screen shown before was hidden when its popover went
  wanted_ = content->size().expandedTo(content->minimumSizeHint()) + QSize(2 * kFrame, 2 * kFrame);
  resize(wanted_);
  hide();
  qApp->installEventFilter(this);
}

MorPopover::~MorPopover() {
  if (qApp) qApp->removeEventFilter(this);
}

void MorPopover::presentFrom(QWidget* anchor, Placement placement) {
  QWidget* w = parentWidget();
  const QPoint corner = placement == Placement::BelowRightAligned ? QPoint(anchor->width() - width(), anchor->height())
                       : placement == Placement::BelowFromCentre ? QPoint(anchor->width() / 2, anchor->height())
                                                                 : QPoint(0, 0);
  fitInto(anchor->mapTo(w, corner));
  show();
  raise();
  focusBefore_ = takeFocus(this, defaultButtonOf(content_));
}

void MorPopover::contentResized() {
  wanted_ = content_->size().expandedTo(content_->minimumSizeHint()) + QSize(2 * kFrame, 2 * kFrame);
  if (isVisible()) fitInto(pos());
}

void MorPopover::fitInto(QPoint at) {
  const QSize room = parentWidget()->size();
  const QSize least = content_->minimumSize().expandedTo(content_->minimumSizeHint()) + QSize(2 * kFrame, 2 * kFrame);
  // As large as it asked, as far as the window goes; what does not fit below or beside
  // its anchor goes up or left.
  const QSize size = wanted_.boundedTo(room);
  if (!scrolls_ && (least.width() > size.width() || least.height() > size.height())) {
    // The screen cannot be as small as the window: it scrolls inside the popover. The
    // area itself takes no focus (the screen's controls do).
    scrolls_ = true;
    auto* area = new QScrollArea(this);
    area->setAccessibleName(accessibleName());
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(true);
    delete layout()->replaceWidget(content_, area);  // the old layout item is ours to free
    area->setWidget(content_);
  }
  resize(size);
  move(std::clamp(at.x(), 0, std::max(0, room.width() - size.width())),
       std::clamp(at.y(), 0, std::max(0, room.height() - size.height())));
}

void MorPopover::dismiss() {
  dismissing_ = true;
  close();
}

namespace {

bool agreesToGo(QWidget* screen) {
  auto* refusing = dynamic_cast<MayRefuseToGo*>(screen);
  return !refusing || refusing->mayGo();
}

}  // namespace

void MorPopover::closeEvent(QCloseEvent* event) {
  if (!dismissing_ && !agreesToGo(content_)) {
    event->ignore();  // the person's closing: its screen stays and says why
    return;
  }
  QFrame::closeEvent(event);
  qApp->removeEventFilter(this);
  giveFocusBack(this, focusBefore_);
  if (!dismissing_) {
    dismissing_ = true;  // once
    emit dismissedByUser();
  }
}

void MorPopover::mousePressEvent(QMouseEvent* event) { event->accept(); }

// A press anywhere else in the popover's window closes it and goes no further; other
// windows (a screen the popover opened) are left alone. Keys in its window: Escape
// closes it wherever the focus is, Return answers inside it.
bool MorPopover::eventFilter(QObject* watched, QEvent* event) {
  if (!isVisible() || !watched->isWidgetType()) return false;
  auto* target = static_cast<QWidget*>(watched);
  if (target == parentWidget() && event->type() == QEvent::Resize) {
    fitInto(pos());
    return false;
  }
  if (target->window() != window() || stackedAbove(target, this)) return false;
  if (event->type() == QEvent::MouseButtonPress) {
    if (target == this || isAncestorOf(target)) return false;
    close();
    return true;
  }
  if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    event->accept();  // the key press that follows is the popover's
    return true;
  }
  if (event->type() == QEvent::KeyPress)
    return answerScreenKey(this, target, static_cast<QKeyEvent*>(event), defaultButtonOf(content_), [this] { close(); });
  return false;
}

MorModalScreen::MorModalScreen(QWidget* content, const QString& name, const QString& doneTitle) : content_(content) {
  installDialogAccessible();
  setAccessibleName(name);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QWidget(this);
  bar->setFixedHeight(44);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(6, 0, 6, 0);
  done_ = new QPushButton(doneTitle, bar);
  done_->setAccessibleName(doneTitle);
  // Reached by Tab; a click leaves the focus where it was.
  done_->setFocusPolicy(Qt::TabFocus);
  done_->setDefault(true);
  row->addWidget(done_);
  row->addStretch();
  layout->addWidget(bar);
  layout->addWidget(content, 1);
  connect(done_, &QPushButton::clicked, this, &MorModalScreen::done);
}

void MorModalScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  qApp->installEventFilter(this);
  focusBefore_ = takeFocus(this, done_);
}

void MorModalScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  qApp->removeEventFilter(this);
  giveFocusBack(this, focusBefore_);
}

// The screen covers its window: Escape there is its own, whatever has the focus.
bool MorModalScreen::eventFilter(QObject* watched, QEvent* event) {
  if (!isVisible() || !watched->isWidgetType()) return false;
  auto* target = static_cast<QWidget*>(watched);
  if (target->window() != window() || stackedAbove(target, this)) return false;
  if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    event->accept();
    return true;
  }
  if (event->type() == QEvent::KeyPress)
    return answerScreenKey(this, target, static_cast<QKeyEvent*>(event), done_, [this] { done_->click(); });
  return false;
}

namespace {

// Holds a page's back keys to its back button's being shown: two pages' keys active at
// once (a screen's hidden title bar inside a page's) would be ambiguous, and neither would
// act.
class BackKeys : public QObject {
 public:
  BackKeys(QPushButton* back, std::vector<QPointer<QShortcut>> keys) : QObject(back), keys_(std::move(keys)) {
    back->installEventFilter(this);
    follow(back);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
      follow(static_cast<QWidget*>(watched));
    return false;
  }

 private:
  void follow(const QWidget* back) {
    for (QShortcut* k : keys_)
      if (k) k->setEnabled(!back->isHidden());
  }
  std::vector<QPointer<QShortcut>> keys_;
};

}  // namespace

void pressWithBackKeys(QWidget* page, QPushButton* back) {
  std::vector<QPointer<QShortcut>> keys;
  for (const QKeySequence& sequence : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
    auto* shortcut = new QShortcut(sequence, page);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    // The button does the going, as a click on it would.
    QObject::connect(shortcut, &QShortcut::activated, back, &QPushButton::click);
    keys.emplace_back(shortcut);
  }
  new BackKeys(back, std::move(keys));
}

QWidget* pageWithBack(QWidget* screen, const QString& backName, std::function<void()> back) {
  auto* page = new QWidget();
  page->setAccessibleName(screen->accessibleName());
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  auto* button = new QPushButton("Back", page);
  button->setAccessibleName(backName);
  QObject::connect(button, &QPushButton::clicked, page, [back] { back(); });
  pressWithBackKeys(page, button);
  column->addWidget(button, 0, Qt::AlignLeft);
  column->addWidget(screen, 1);
  screen->show();
  return page;
}

MorScreenPresenter::MorScreenPresenter(QWidget* owner, QString backName)
    : QObject(owner), owner_(owner), backName_(std::move(backName)) {}

MorScreenPresenter::~MorScreenPresenter() {
  if (popover_) popover_->dismiss();
}

void MorScreenPresenter::push(QWidget* screen, bool ownWayBack) {
  close();
  focusBefore_ = QApplication::focusWidget();
  shown_ = screen;
  pushed_ = true;
  if (!ownWayBack)
    page_ = pageWithBack(screen, backName_, [this] {
      if (agreesToGo(shown_)) close();
    });
  emit pushScreen(page_ ? page_.data() : screen);
}

void MorScreenPresenter::popOver(QWidget* screen, QWidget* from, const QString& name) {
  close();
  focusBefore_ = QApplication::focusWidget();
  shown_ = screen;
  // Never shown by itself first: a window of its own, even for a moment, would take the
  // focus back from the popover when the desktop activates it.
  popover_ = new MorPopover(screen, name, owner_->window());
  connect(popover_, &MorPopover::dismissedByUser, this, [this] { close(); });
  if (from)
    popover_->presentFrom(from, MorPopover::Placement::BelowFromCentre);
  else
    popover_->presentFrom(owner_, MorPopover::Placement::OverTopLeft);
}

void MorScreenPresenter::close() {
  QWidget* screen = shown_;
  QWidget* page = page_;
  MorPopover* pop = popover_;
  const bool pushed = pushed_;
  shown_ = page_ = nullptr;
  popover_ = nullptr;
  pushed_ = false;
  if (!screen) return;
  // Hiding the screen that holds the focus would hand it to the window's next control (a
  // bar's button far from the row): it goes back to where it was when the screen came.
  QWidget* focus = QApplication::focusWidget();
  const bool hadFocus = focus && (inside(screen, focus) || (page && inside(page, focus)) || (pop && inside(pop, focus)));
  if (pushed) emit popScreen(page ? page : screen);
  screen->hide();
  if (screen == kept_) screen->setParent(nullptr);
  else if (!page && !pop) screen->deleteLater();
  if (pop) pop->dismiss();  // a screen left in it goes with it
  if (page) page->deleteLater();
  if (hadFocus && focusBefore_ && focusBefore_->isVisible()) focusBefore_->setFocus(Qt::OtherFocusReason);
  focusBefore_ = nullptr;
}

}  // namespace bv
