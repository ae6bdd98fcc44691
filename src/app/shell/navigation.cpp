#include "app/shell/navigation.h"

#include <algorithm>

#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>

#include "app/shell/rules/shell_rules.h"
#include "platform/forms/button_room.h"
#include "platform/forms/plain_label.h"
#include "platform/forms/screen_colours.h"
#include "session/config/config_model.h"
#include "platform/settings/user_defaults.h"

namespace bv {

MorTopViewController::MorTopViewController(MorConfigModel& config, QWidget* parent)
    : QWidget(parent), config_(config) {
  setAccessibleName("Brisvale");
  loadLockedOrientation();
  lockObserver_ = std::make_unique<ScopedObserver>(MorRotationLockChangedNotification, &config_,
                                                   [this](const Notification&) { loadLockedOrientation(); });
}

MorTopViewController::~MorTopViewController() = default;

void MorTopViewController::loadLockedOrientation() {
  if (config_.rotationLock()) {
    int64_t stored = standardUserDefaults().integerForKey(UserDefaults::prefixed("rotationLock"));
    lock_.lockedRotation = stored != 0 ? static_cast<int>(stored) : 1;
  } else {
    lock_.lockedRotation = 0;
  }
  lock_.finishedRotation = orientation_ == lock_.lockedRotation;
}

void MorTopViewController::resizeEvent(QResizeEvent* event) {
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->setGeometry(rect());
  int turned = orientationOfSize(event->size().width(), event->size().height());
  if (turned == orientation_ || !lock_.shouldAutorotateTo(turned)) return;
  inRotation_ = true;
  lock_.currentRotation = turned;
  if (turned == lock_.lockedRotation) lock_.finishedRotation = true;
  orientation_ = turned;
  emit rotated(turned);
  inRotation_ = false;
}

void MorTopViewController::presentModal(QWidget* screen) {
  if (presented_) presented_->deleteLater();
  presented_ = screen;
  screen->setParent(this);
  screen->setGeometry(rect());
  screen->show();
  screen->raise();
}

void MorTopViewController::dismissModal() {
  if (inDismiss_ || !presented_) return;
  inDismiss_ = true;
  presented_->hide();
  presented_->deleteLater();
  presented_ = nullptr;
  emit modalDismissed();
  inDismiss_ = false;
}

// ---------------------------------------------------------------------------

MorDetailViewController::MorDetailViewController(QWidget* parent) : QStackedWidget(parent) {
  setAccessibleName("Detail");
  auto* root = new QWidget(this);
  root->setAccessibleName("Detail Root");
  addWidget(root);
}

void MorDetailViewController::push(QWidget* screen) {
  if (indexOf(screen) < 0) addWidget(screen);
  setCurrentWidget(screen);
}

void MorDetailViewController::popToRoot() { setCurrentIndex(0); }

void MorDetailViewController::setRoot(QWidget* root) {
  QWidget* old = widget(0);
  if (old == root) return;
  insertWidget(0, root);
  if (old) {
    removeWidget(old);
    old->deleteLater();
  }
  setCurrentIndex(0);
}

// ---------------------------------------------------------------------------

MorSplitViewController::MorSplitViewController(QWidget* master, MorDetailViewController* detail, bool phone,
                                               QWidget* parent)
    : QWidget(parent), master_(master), detail_(detail), phone_(phone) {
  setAccessibleName("Configuration Screens");
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::black);  // the one-point gap between the panes
  setPalette(p);
  master_->setParent(this);
  detail_->setParent(this);
  paintAs(master_, ScreenPart::Page);
  paintAs(detail_, ScreenPart::Page);
}

namespace {

// A pane's first control the keys reach.
QWidget* firstControl(const QWidget* pane) {
  for (QWidget* w : pane->findChildren<QWidget*>())
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) return w;
  return nullptr;
}

// The keyboard follows the pane that shows: a focus left in the hidden one moves to the
// shown pane's first control.
void focusInto(QWidget* pane) {
  QWidget* focus = QApplication::focusWidget();
  if (focus && (focus == pane || pane->isAncestorOf(focus)) && focus->isVisible()) return;
  if (focus && focus->window() != pane->window()) return;
  if (QWidget* first = firstControl(pane)) first->setFocus(Qt::OtherFocusReason);
}

}  // namespace

QWidget* MorSplitViewController::focusHome(QWidget* listHome) const {
  if (!master_->isVisibleTo(this) && detail_->isVisibleTo(this)) return firstControl(detail_);
  return listHome;
}

void MorSplitViewController::showDetail(bool shown) {
  detailShown_ = shown;
  layOut();
}

void MorSplitViewController::resizeEvent(QResizeEvent*) { layOut(); }

void MorSplitViewController::layOut() {
  const int w = width(), h = height();
  if (phone_) {
    master_->setGeometry(0, 0, w, h);
    // The detail pane waits beside the visible area until it shows a screen. The list it
    // covers is hidden meanwhile: no key reaches a control the person cannot see.
    detail_->setGeometry(detailShown_ ? 0 : w + 1, 0, w, h);
    detail_->raise();
    master_->setVisible(!detailShown_);
    if (detailShown_) focusInto(detail_);
    return;
  }
  // Black shows only as the one-point gap between two panes; one pane's bar is the page.
  if (onePane()) {
    paintAs(this, ScreenPart::Page);
  } else {
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
  }
  if (!onePane()) {
    if (back_) back_->hide();
    if (toRoot_) toRoot_->hide();
    master_->setGeometry(0, 0, kMasterWidth, h);
    detail_->setGeometry(kMasterWidth + 1, 0, std::max(0, w - kMasterWidth - 1), h);
    master_->show();
    detail_->show();
    return;
  }
  if (!back_) {
    back_ = new QPushButton("Configurations", this);
    back_->setAccessibleName("Back to Configurations");
    connect(back_, &QPushButton::clicked, this, [this] { showDetail(false); });
    toRoot_ = new QPushButton(detail_->widget(0) ? detail_->widget(0)->accessibleName() : QString("Options"), this);
    toRoot_->setAccessibleName(toRoot_->text());
    connect(toRoot_, &QPushButton::clicked, this, [this] { emit rootWanted(); });
  }
  // The root's name may have come since (Global Options takes the root's place late).
  if (QWidget* root = detail_->widget(0)) {
    toRoot_->setText(root->accessibleName());
    toRoot_->setAccessibleName(root->accessibleName());
  }
  constexpr int kBar = 36;
  QWidget* shown = detailShown_ ? static_cast<QWidget*>(detail_) : master_;
  master_->setVisible(!detailShown_);
  detail_->setVisible(detailShown_);
  back_->setVisible(detailShown_);
  toRoot_->setVisible(!detailShown_);
  if (detailShown_) {
    back_->setGeometry(6, 3, back_->sizeHint().width() + 12, kBar - 6);
    detail_->setGeometry(0, kBar, w, std::max(0, h - kBar));
  } else {
    master_->setGeometry(0, 0, w, std::max(0, h - kBar));
    toRoot_->setGeometry(0, h - kBar, w, kBar);
  }
  focusInto(shown);
}

// ---------------------------------------------------------------------------

MorDiscConfirmViewController::MorDiscConfirmViewController(bool phone, const QString& message, QWidget* parent)
    : QWidget(parent) {
  setAccessibleName("Disconnect Confirmation");
  if (!message.isEmpty()) {
    // Plain text, as it stands (a folder's name comes from outside), read out by its words.
    message_ = plainLabel(message, this);
    message_->setWordWrap(true);
    message_->setAccessibleName(message);
  }
  auto* yes = new QPushButton("Disconnect", this);
  yes->setAccessibleName("Confirm Disconnect");
  auto* no = new QPushButton("Cancel", this);
  no->setAccessibleName("Cancel");
  // The answer that keeps the session is the default: the question opens with the keys on
  // Cancel, and Return there, like Escape anywhere in it (the popover's keys), cancels.
  no->setDefault(true);
  yes_ = yes;
  no_ = no;
  phone_ = phone;
  layOut();
  connect(yes, &QPushButton::clicked, this, &MorDiscConfirmViewController::disconnectConfirmed);
  connect(no, &QPushButton::clicked, this, &MorDiscConfirmViewController::cancelled);
}

// Each button as wide as the question gives it or as its text needs; a message above
// them as wide as its longest word, and a few words a line at least.
void MorDiscConfirmViewController::layOut() {
  yes_->setFixedSize(buttonWidth(yes_, 85), 30);
  no_->setFixedSize(buttonWidth(no_, 80), 30);
  ButtonRow row = createButtonRow({{yes_->width(), 30}, {no_->width(), 30}}, phone_, 36);
  int width = row.width, top = 0;
  if (message_) {
    constexpr int kMargin = 6, kLeastText = 260;
    const QFontMetrics metrics(message_->font());
    int longestWord = 0;
    for (const QString& word : message_->text().split(QRegularExpression("\\s")))
      longestWord = std::max(longestWord, metrics.horizontalAdvance(word));
    const int text = std::max({kLeastText, longestWord + 4, row.width - 2 * kMargin});
    message_->setFixedSize(text, message_->heightForWidth(text));
    message_->move(kMargin, kMargin);
    width = text + 2 * kMargin;
    top = kMargin + message_->height();
  }
  // The buttons keep their row at the right.
  const int shift = width - row.width;
  yes_->move(shift + row.x[0], top + 3);
  no_->move(shift + row.x[1], top + 3);
  int height = top + row.height;
  if (work_ && !work_->text().isEmpty()) {
    constexpr int kMargin = 6;
    const int text = width - 2 * kMargin;
    work_->setFixedSize(text, work_->heightForWidth(text));
    work_->move(kMargin, height);
    height += work_->height() + kMargin;
  }
  setFixedSize(width, height);
}

void MorDiscConfirmViewController::setWaitingWork(const QString& told) {
  if (!work_) {
    if (told.isEmpty()) return;
    work_ = plainLabel(this);
    work_->setWordWrap(true);
    QFont italic = work_->font();
    italic.setItalic(true);
    work_->setFont(italic);
  }
  work_->setText(told);
  work_->setAccessibleName(told);
  work_->setVisible(!told.isEmpty());
  layOut();
}

void MorDiscConfirmViewController::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) layOut();
}

}  // namespace bv
