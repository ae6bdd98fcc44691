// A control's focus mark as a person meets it: Tab from control to control until the control
// has the keyboard focus, then the place in a picture with the focus and without it.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QString>
#include <QTest>
#include <QTreeView>
#include <QWidget>
#include <optional>

#include "support/contrast.h"
#include "support/picture_check.h"

namespace bv::test {

// How far the control's focus mark stands out in its window (focusMarkContrast: 3:1 is
// what a person sees), the mark being on the control or on a list's current row; nothing
// when Tab never reaches the control. The picture of the window with the focus on the
// control is saved as `picture` when one is named.
inline std::optional<double> focusMarkOnTab(QWidget* window, QWidget* control, const QString& picture = {}) {
  for (int tabs = 0; tabs < 200 && QApplication::focusWidget() != control; ++tabs)
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
  if (QApplication::focusWidget() != control) return std::nullopt;
  const QImage whole = settledGrab(*window);  // scrolled into view
  if (!picture.isEmpty()) whole.save(picture);
  QRect marked(control->mapTo(window, QPoint(0, 0)), control->size());
  if (auto* view = qobject_cast<QAbstractItemView*>(control)) {
    QRect row = view->visualRect(view->currentIndex());
    if (qobject_cast<QTreeView*>(view)) row.setLeft(0), row.setRight(view->viewport()->width() - 1);  // the whole row
    marked = QRect(view->viewport()->mapTo(window, row.topLeft()), row.size());
  }
  const QRect area = marked.adjusted(-12, -12, 12, 12) & window->rect();
  const QImage focused = window->grab(area).toImage();
  control->clearFocus();
  QCoreApplication::processEvents();
  const QImage unfocused = window->grab(area).toImage();
  control->setFocus(Qt::TabFocusReason);
  return focusMarkContrast(unfocused, focused, marked.translated(-area.topLeft()));
}

}  // namespace bv::test
