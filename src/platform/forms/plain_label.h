// Every label of the application is made here: its text shows as it stands, never as
// markup. Labels carry text from outside (configuration titles, file names, host names,
// page texts); QLabel's automatic format would draw a title "<h1><font color=red>…" as
// the program's own heading. The check `plain_labels` finds a label made elsewhere.
#pragma once

#include <QLabel>

namespace bv {

inline QLabel* plainLabel(const QString& text, QWidget* parent = nullptr) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

inline QLabel* plainLabel(QWidget* parent = nullptr) { return plainLabel(QString(), parent); }

}  // namespace bv
