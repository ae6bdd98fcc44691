#include "app/shell/navigation.h"

#include <QPushButton>
#include <QResizeEvent>

#include "app/shell/rules/shell_rules.h"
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
  master_->setAutoFillBackground(true);
  detail_->setAutoFillBackground(true);
  QPalette light = master_->palette();
  light.setColor(QPalette::Window, QColor(235, 237, 242));
  master_->setPalette(light);
  detail_->setPalette(light);
}

void MorSplitViewController::showDetail(bool shown) {
  detailShown_ = shown;
  resizeEvent(nullptr);
}

void MorSplitViewController::resizeEvent(QResizeEvent*) {
  const int w = width(), h = height();
  if (phone_) {
    master_->setGeometry(0, 0, w, h);
    // The detail pane waits beside the visible area until it shows a screen.
    detail_->setGeometry(detailShown_ ? 0 : w + 1, 0, w, h);
    detail_->raise();
    return;
  }
  master_->setGeometry(0, 0, 320, h);
  detail_->setGeometry(321, 0, std::max(0, w - 321), h);
}

// ---------------------------------------------------------------------------

MorDiscConfirmViewController::MorDiscConfirmViewController(bool phone, QWidget* parent) : QWidget(parent) {
  setAccessibleName("Disconnect Confirmation");
  auto* yes = new QPushButton("Disconnect", this);
  yes->setAccessibleName("Confirm Disconnect");
  yes->setFixedSize(85, 30);
  yes->setDefault(true);  // Return disconnects, Escape cancels (the popover's keys)
  auto* no = new QPushButton("Cancel", this);
  no->setAccessibleName("Cancel");
  no->setFixedSize(80, 30);
  ButtonRow row = createButtonRow({{85, 30}, {80, 30}}, phone, 36);
  yes->move(row.x[0], 3);
  no->move(row.x[1], 3);
  setFixedSize(row.width, row.height);
  connect(yes, &QPushButton::clicked, this, &MorDiscConfirmViewController::disconnectConfirmed);
  connect(no, &QPushButton::clicked, this, &MorDiscConfirmViewController::cancelled);
}

}  // namespace bv
