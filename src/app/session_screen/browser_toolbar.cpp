#include "app/session_screen/browser_toolbar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

#include "platform/forms/button_room.h"
#include "platform/forms/screen_colours.h"

namespace bv {

MorBrowserToolbar::MorBrowserToolbar(QWidget* parent) : QWidget(parent) {
  setAccessibleName("Browser Toolbar");
  paintAs(this, ScreenPart::Page);  // its flat buttons' text is drawn on it
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 4, 6, 4);
  auto button = [this, row](const char* title, const char* name, void (MorBrowserToolbar::*tapped)()) {
    auto* b = new QPushButton(QString::fromUtf8(title), this);
    b->setAccessibleName(name);
    // Reached by Tab; a click leaves the focus in the page.
    b->setFocusPolicy(Qt::TabFocus);
    b->setFlat(std::string(name) != "Config");
    QObject::connect(b, &QPushButton::clicked, this, tapped);
    row->addWidget(b);
    buttons_.push_back(b);
    return b;
  };
  // The arrows as wide as the bar gives them, or as the desktop's font needs.
  for (QPushButton* arrow : {button("\u25C0", "Back", &MorBrowserToolbar::backTapped),
                             button("\u25B6", "Forward", &MorBrowserToolbar::forwardTapped)})
    arrow->setFixedWidth(buttonWidth(arrow, 40));
  button("Config", "Config", &MorBrowserToolbar::configTapped);
  urlField_ = new QLineEdit(this);
  urlField_->setAccessibleName("URL");
  urlField_->setMinimumWidth(100);
  urlField_->setFixedHeight(32);
  urlField_->setStyleSheet("QLineEdit { background: white; color: black; border: 1px solid #999; border-radius: 6px;"
                           " font-size: 17px; padding: 0 6px; }");
  QObject::connect(urlField_, &QLineEdit::returnPressed, this, &MorBrowserToolbar::addressEntered);
  row->addWidget(urlField_, 1);
  historyKeys(this);
  hide();
}

void MorBrowserToolbar::historyKeys(QWidget* on) {
  const struct {
    QKeySequence keys;
    void (MorBrowserToolbar::*signal)();
  } history[] = {{QKeySequence(Qt::ALT | Qt::Key_Left), &MorBrowserToolbar::backTapped},
                 {QKeySequence(Qt::ALT | Qt::Key_Right), &MorBrowserToolbar::forwardTapped}};
  for (const auto& h : history) {
    auto* shortcut = new QShortcut(h.keys, on);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, this, h.signal);
  }
}

void MorBrowserToolbar::setPage(QWidget* page) {
  if (page == page_) return;
  page_ = page;
  if (!page) return;
  // The page takes Tab for its own fields: Ctrl+Tab leaves it for the bar, as it leaves
  // the terminal.
  const struct {
    QKeySequence keys;
    bool first;
  } leave[] = {{QKeySequence(Qt::CTRL | Qt::Key_Tab), true},
               {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), false}};
  for (const auto& l : leave) {
    auto* shortcut = new QShortcut(l.keys, page);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, this, [this, first = l.first] {
      emit barWanted();
      focusControl(first);
    });
  }
  historyKeys(page);
}

void MorBrowserToolbar::enableClearButton() {
  if (urlField_->isClearButtonEnabled()) return;
  urlField_->setClearButtonEnabled(true);
  // The clear button is the field's own tool button: named and reached by Tab too.
  for (QToolButton* clear : urlField_->findChildren<QToolButton*>()) {
    clear->setAccessibleName("Clear Address");
    clear->setToolTip("Clear Address");
    clear->setFocusPolicy(Qt::TabFocus);
    buttons_.push_back(clear);
  }
}

std::vector<QWidget*> MorBrowserToolbar::controls() const {
  std::vector<QWidget*> all{buttons_.begin(), buttons_.begin() + 3};
  all.push_back(urlField_);
  all.insert(all.end(), buttons_.begin() + 3, buttons_.end());
  return all;
}

bool MorBrowserToolbar::editingAddress() const { return urlField_->hasFocus(); }

void MorBrowserToolbar::typeIntoAddress(const std::u16string& text) {
  if (text == u"\r" || text == u"\n") {
    emit urlField_->returnPressed();
    return;
  }
  if (text == u"\b") {
    urlField_->backspace();
    return;
  }
  urlField_->insert(QString::fromStdU16String(text));
}

void MorBrowserToolbar::focusControl(bool first) {
  std::vector<QWidget*> all = controls();
  if (first) {
    for (QWidget* w : all)
      if (w->isVisible() && w->isEnabled()) return w->setFocus(Qt::TabFocusReason);
  } else {
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if ((*it)->isVisible() && (*it)->isEnabled()) return (*it)->setFocus(Qt::BacktabFocusReason);
  }
}

// Tab walks the bar's controls; past either end it goes into the page.
bool MorBrowserToolbar::focusNextPrevChild(bool next) {
  std::vector<QWidget*> all;
  for (QWidget* w : controls())
    if (w->isVisible() && w->isEnabled()) all.push_back(w);
  QWidget* focus = focusWidget();
  auto at = std::find(all.begin(), all.end(), focus);
  if (at == all.end()) return QWidget::focusNextPrevChild(next);
  const long i = (at - all.begin()) + (next ? 1 : -1);
  if (i >= 0 && i < static_cast<long>(all.size())) {
    all[static_cast<size_t>(i)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  } else if (page_ && page_->isVisible()) {
    page_->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  } else {
    focusControl(next);
  }
  return true;
}

}  // namespace bv
