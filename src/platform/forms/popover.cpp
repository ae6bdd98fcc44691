#include "platform/forms/popover.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace bv {

namespace {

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

MorPopover::MorPopover(QWidget* content, const QString& name, QWidget* window) : QFrame(window), content_(content) {
  installDialogAccessible();
  setAccessibleName(name);
  setAttribute(Qt::WA_DeleteOnClose);
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(content);
  QSize size = content->size().expandedTo(content->minimumSizeHint());
  resize(size.width() + 4, size.height() + 4);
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
  QPoint at = anchor->mapTo(w, corner);
  // Kept inside the window, as much of it as fits.
  at.setX(std::clamp(at.x(), 0, std::max(0, w->width() - width())));
  if (at.y() + height() > w->height()) resize(width(), std::max(100, w->height() - at.y()));
  move(at);
  show();
  raise();
}

void MorPopover::dismiss() {
  dismissing_ = true;
  close();
}

void MorPopover::closeEvent(QCloseEvent* event) {
  QFrame::closeEvent(event);
  qApp->removeEventFilter(this);
  if (!dismissing_) {
    dismissing_ = true;  // once
    emit dismissedByUser();
  }
}

void MorPopover::mousePressEvent(QMouseEvent* event) { event->accept(); }

// A press anywhere else in the popover's window closes it and goes no further; other
// windows (a screen the popover opened) are left alone. Escape inside it closes it.
bool MorPopover::eventFilter(QObject* watched, QEvent* event) {
  if (!isVisible() || !watched->isWidgetType()) return false;
  auto* target = static_cast<QWidget*>(watched);
  if (event->type() == QEvent::MouseButtonPress) {
    if (target->window() != window() || target == this || isAncestorOf(target)) return false;
    close();
    return true;
  }
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
      (target == this || isAncestorOf(target))) {
    close();
    return true;
  }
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
  done_->setFocusPolicy(Qt::NoFocus);
  row->addWidget(done_);
  row->addStretch();
  layout->addWidget(bar);
  layout->addWidget(content, 1);
  connect(done_, &QPushButton::clicked, this, &MorModalScreen::done);
}

}  // namespace bv
