// The red line a settings screen shows under its title when it refuses what it holds, and
// how a refusal is shown on it.
#pragma once

#include <QLabel>
#include <QString>

#include "platform/forms/plain_label.h"

namespace bv {

inline QLabel* problemBanner(QWidget* parent) {
  auto* l = plainLabel(parent);
  l->setAccessibleName("Problem");
  l->setWordWrap(true);
  l->setStyleSheet("color: white; background: rgb(200,40,40); padding: 6px;");
  l->hide();
  return l;
}

inline void showProblemOn(QLabel* banner, const QString& message) {
  banner->setText(message);
  // A screen reader hears the reason with the line's name, not the name alone.
  banner->setAccessibleDescription(message);
  banner->show();
}

}  // namespace bv
