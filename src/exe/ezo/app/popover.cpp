#include "exe/ezo/app/popover.h"

#include <QCloseEvent>
#include <algorithm>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace bv {

MorPopover::MorPopover(QWidget* content, const char* name, QWidget* window)
    : QFrame(window, Qt::Popup), content_(content) {
  setAccessibleName(name);
  setAttribute(Qt::WA_DeleteOnClose);
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(content);
  QSize size = content->size().expandedTo(content->minimumSizeHint());
  resize(size.width() + 4, size.height() + 4);
}

void MorPopover::presentFrom(QWidget* anchor) {
  QPoint at = anchor->mapToGlobal(QPoint(anchor->width() - width(), anchor->height()));
  // Kept inside the window the anchor is in.
  if (QWidget* w = anchor->window()) {
    QRect area(w->mapToGlobal(QPoint(0, 0)), w->size());
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - width())));
  }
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
  if (!dismissing_ && dismissedByUser) {
    dismissing_ = true;  // once
    dismissedByUser();
  }
}

MorModalScreen::MorModalScreen(QWidget* content, const char* name, const char* doneTitle, std::function<void()> done)
    : content_(content) {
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
  QObject::connect(done_, &QPushButton::clicked, this, [done = std::move(done)] {
    if (done) done();
  });
}

}  // namespace bv
