#include "platform/forms/accessible_list.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QListWidget>
#include <QPointer>
#include <map>

namespace bv {

namespace {

// The lists whose rows open, and how.
std::map<const QObject*, std::function<void(int)>>& openers() {
  static std::map<const QObject*, std::function<void(int)>> lists;
  return lists;
}

class RowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  RowAccessible(QListWidget* list, int row) : list_(list), row_(row) {}
  bool isValid() const override { return list_ && row_ < list_->count(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    QListWidgetItem* item = isValid() ? list_->item(row_) : nullptr;
    if (!item || t != QAccessible::Name) return {};
    QString name = item->data(Qt::AccessibleTextRole).toString();
    return name.isEmpty() ? item->text() : name;
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    QRect r = list_->visualItemRect(list_->item(row_));
    return QRect(list_->viewport()->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    QListWidgetItem* item = list_->item(row_);
    s.selectable = s.focusable = true;
    s.selected = item->isSelected();
    s.focused = list_->hasFocus() && list_->currentRow() == row_;
    QRect r = list_->visualItemRect(item);
    s.invisible = !list_->isVisible() || item->isHidden();
    s.offscreen = s.invisible || !list_->viewport()->rect().intersects(r);
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  // The default action, the first, opens the row.
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name != pressAction() || !isValid()) return;
    auto it = openers().find(list_.data());
    if (it != openers().end()) it->second(row_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<QListWidget> list_;
  int row_;
};

class ListAccessible : public QAccessibleWidget {
 public:
  explicit ListAccessible(QListWidget* list) : QAccessibleWidget(list, QAccessible::List) {}
  ~ListAccessible() override {
    for (auto& [row, id] : rows_) QAccessible::deleteAccessibleInterface(id);
  }
  QListWidget* list() const { return static_cast<QListWidget*>(widget()); }
  int childCount() const override { return list()->count(); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= list()->count()) return nullptr;
    auto it = rows_.find(index);
    if (it == rows_.end())
      it = rows_.emplace(index, QAccessible::registerAccessibleInterface(new RowAccessible(list(), index))).first;
    return QAccessible::accessibleInterface(it->second);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (const auto& [row, id] : rows_)
      if (QAccessible::accessibleInterface(id) == child) return row;
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    QPoint at = list()->viewport()->mapFromGlobal(QPoint(x, y));
    QListWidgetItem* item = list()->itemAt(at);
    return item ? child(list()->row(item)) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    return list()->hasFocus() && list()->currentRow() >= 0 ? child(list()->currentRow()) : nullptr;
  }

 private:
  mutable std::map<int, QAccessible::Id> rows_;
};

QAccessibleInterface* listAccessible(const QString&, QObject* object) {
  if (!object || !openers().count(object)) return nullptr;
  return new ListAccessible(static_cast<QListWidget*>(object));
}

}  // namespace

void openRowsOnPress(QListWidget* list, std::function<void(int row)> open) {
  static const bool installed = (QAccessible::installFactory(listAccessible), true);
  (void)installed;
  openers()[list] = std::move(open);
  QObject::connect(list, &QObject::destroyed, [list] { openers().erase(list); });
  // With a screen reader running, Qt made the list's usual interface as the list was
  // made: it gives way to this one.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(list);
  if (made && !dynamic_cast<ListAccessible*>(made)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace bv
