#include "platform/forms/button_room.h"

#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <algorithm>

namespace bv {

int textRoom(const QPushButton* button) { return textRoom(button, button->text()); }

int textRoom(const QPushButton* button, const QString& text) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.features = QStyleOptionButton::None;
  if (button->isFlat()) option.features |= QStyleOptionButton::Flat;
  if (button->autoDefault() || button->isDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
  if (button->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
  QSize contents = button->fontMetrics().size(Qt::TextShowMnemonic, text);
  if (!button->icon().isNull()) {
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    contents.rwidth() += option.iconSize.width() + 4;
  }
  // The style's frame and margins around the words; the option carries no text, so a
  // style's floor for a dialog's buttons (80 pixels in Fusion) is left out: a bar's "+"
  // keeps its narrow box.
  return button->style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, button).width();
}

int buttonWidth(const QPushButton* button, int least, const QStringList& alsoShows) {
  int width = std::max(least, textRoom(button));
  for (const QString& text : alsoShows) width = std::max(width, textRoom(button, text));
  return width;
}

ButtonFlowLayout::ButtonFlowLayout(int gap, QWidget* parent) : QLayout(parent), gap_(gap) {
  setContentsMargins(0, 0, 0, 0);
}

ButtonFlowLayout::~ButtonFlowLayout() {
  for (QLayoutItem* item : items_) delete item;
}

void ButtonFlowLayout::addButton(QPushButton* button, int least, const QStringList& alsoShows) {
  addChildWidget(button);
  items_.push_back(new QWidgetItem(button));
  least_.push_back(least);
  alsoShows_.push_back(alsoShows);
  invalidate();
}

void ButtonFlowLayout::addItem(QLayoutItem* item) {
  items_.push_back(item);
  least_.push_back(0);
  alsoShows_.emplace_back();
}

int ButtonFlowLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* ButtonFlowLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<size_t>(index)] : nullptr;
}

QLayoutItem* ButtonFlowLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<size_t>(index)];
  items_.erase(items_.begin() + index);
  least_.erase(least_.begin() + index);
  alsoShows_.erase(alsoShows_.begin() + index);
  return item;
}

int ButtonFlowLayout::widthOf(int index) const {
  QLayoutItem* item = items_[static_cast<size_t>(index)];
  const int least = least_[static_cast<size_t>(index)];
  if (auto* button = qobject_cast<QPushButton*>(item->widget()))
    return buttonWidth(button, least, alsoShows_[static_cast<size_t>(index)]);
  return std::max(least, item->sizeHint().width());
}

std::vector<ButtonFlowLayout::Place> ButtonFlowLayout::places(int width) const {
  std::vector<Place> out;
  size_t rowStart = 0;
  // What a row leaves of the width is shared among its buttons, as a bar's row fills it.
  auto fill = [&] {
    if (width >= QWIDGETSIZE_MAX || rowStart >= out.size()) return;
    const int n = static_cast<int>(out.size() - rowStart), spare = std::max(0, width - (out.back().rect.right() + 1));
    for (int k = 0; k < n; ++k) {
      QRect& r = out[rowStart + static_cast<size_t>(k)].rect;
      r.translate(spare * k / n, 0);
      r.setWidth(r.width() + spare * (k + 1) / n - spare * k / n);
    }
  };
  int x = 0, y = 0, rowHeight = 0;
  for (int i = 0; i < count(); ++i) {
    QLayoutItem* item = items_[static_cast<size_t>(i)];
    if (item->isEmpty()) continue;
    const int w = widthOf(i), h = item->sizeHint().height();
    if (x > 0 && x + w > width) {
      fill();
      rowStart = out.size();
      x = 0;
      y += rowHeight + gap_;
      rowHeight = 0;
    }
    out.push_back({QRect(x, y, w, h), item});
    x += w + gap_;
    rowHeight = std::max(rowHeight, h);
  }
  fill();
  return out;
}

QSize ButtonFlowLayout::sizeHint() const {
  int width = 0, height = 0;
  for (const Place& p : places(QWIDGETSIZE_MAX)) {
    width = std::max(width, p.rect.right() + 1);
    height = std::max(height, p.rect.bottom() + 1);
  }
  return QSize(width, height);
}

// As narrow as its widest button: the others go to rows of their own.
QSize ButtonFlowLayout::minimumSize() const {
  int widest = 0;
  for (int i = 0; i < count(); ++i)
    if (!items_[static_cast<size_t>(i)]->isEmpty()) widest = std::max(widest, widthOf(i));
  return QSize(widest, heightForWidth(widest));
}

int ButtonFlowLayout::heightForWidth(int width) const {
  int height = 0;
  for (const Place& p : places(width)) height = std::max(height, p.rect.bottom() + 1);
  return height;
}

void ButtonFlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  for (const Place& p : places(rect.width())) p.item->setGeometry(p.rect.translated(rect.topLeft()));
}

}  // namespace bv
