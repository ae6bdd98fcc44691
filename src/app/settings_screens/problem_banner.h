// The red line a settings screen shows under its title when it refuses what it holds, how
// a refusal is shown on it, and the check a number field tells its refusals by.
#pragma once

#include <QLabel>
#include <QString>
#include <functional>

#include "platform/forms/plain_label.h"
#include "session/config/whole_number.h"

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

// What a field told is taken back: the line goes when it still says that.
inline void takeBackOn(QLabel* banner, const QString& told) {
  if (banner->text() == told) banner->hide();
}

// A number field's own check (MorFormRow::setCheck): the rule and the words of the save's.
inline std::function<QString(const QString&)> numberCheck(NumberRange range) {
  return [range](const QString& typed) {
    return QString::fromStdString(numberProblem(range, typed.toStdString()).value_or(std::string()));
  };
}

}  // namespace bv
