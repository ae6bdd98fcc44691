#include "app/onscreen_keyboard/key_editor.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "session/keylayouts/keyboard_file.h"
#include "session/keylayouts/user_keymap.h"
#include "app/onscreen_keyboard/key_view.h"
#include "app/onscreen_keyboard/keyboard_controller.h"
#include "app/onscreen_keyboard/rules/keyboard_placement.h"
#include "app/onscreen_keyboard/rules/layout_choice.h"

namespace bv {

namespace {

QString qt(const std::u16string& s) { return QString::fromStdU16String(s); }

}  // namespace

MorKeyEditViewController::MorKeyEditViewController(MorKey* key, MorUserKeymap& keymap, QWidget* parent)
    : QWidget(parent), key_(key), keymap_(keymap) {
  MorSystemKeyboard::shared().setRequireKeyboard(true);
  setWindowTitle("Edit Key");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(8, 8, 8, 8);
  auto* form = new QFormLayout();
  form->setLabelAlignment(Qt::AlignRight);
  keySends = new QLineEdit(this);
  label = new QLineEdit(this);
  shiftLabel = new QLineEdit(this);
  form->addRow("Sends", keySends);
  form->addRow("Label", label);
  form->addRow("Shift Label", shiftLabel);
  outer->addLayout(form);
  resetButton = new QPushButton("Reset Key", this);
  outer->addWidget(resetButton);
  QObject::connect(resetButton, &QPushButton::clicked, this, [this] { keyReset(); });

  // Sizes and positions are shown, not stored.
  advancedView = new QWidget(this);
  auto* advanced = new QFormLayout(advancedView);
  labelPosition = new QSpinBox(advancedView);
  shiftPosition = new QSpinBox(advancedView);
  labelSize = new QSpinBox(advancedView);
  shiftSize = new QSpinBox(advancedView);
  for (QSpinBox* b : {labelPosition, shiftPosition}) b->setRange(0, 9);
  for (QSpinBox* b : {labelSize, shiftSize}) b->setRange(4, 60);
  advanced->addRow("Label Position", labelPosition);
  advanced->addRow("Shift Position", shiftPosition);
  advanced->addRow("Label Size", labelSize);
  advanced->addRow("Shift Size", shiftSize);
  outer->addWidget(advancedView);
  advancedView->hide();

  if (MorKeyModel* m = key_ ? key_->keyModel() : nullptr) {
    labelPosition->setValue(m->labelPosition);
    shiftPosition->setValue(m->shiftLabelPosition);
    labelSize->setValue(int(m->fontSize));
    shiftSize->setValue(int(m->shiftFontSize));
    label->setText(qt(key_->label()));
    shiftLabel->setText(qt(key_->shiftLabel()));
    keySends->setText(QString::fromStdString(keySendsText(m->keyChar, key_->remapped(), m->getKeyString())));
  }
  resize(320, 160);
  keySends->setFocus();
}

MorKeyEditViewController::~MorKeyEditViewController() {
  MorSystemKeyboard::shared().setRequireKeyboard(false);
}

void MorKeyEditViewController::keyReset() {
  wasReset = true;
  if (delegate) delegate->mapKeyReset(this);
}

void MorKeyEditViewController::apply() {
  if (!key_) return;
  key_->remappedFontSize = 0;
  uint16_t value = key_->realKeyValue();
  if (wasReset) {
    if (key_->keyModel()) key_->keyModel()->setRemapped(false);
    keymap_.unmapUserKey(value);
  } else {
    std::string sends = keySends->text().toStdString();
    std::string newLabel = label->text().toStdString();
    keymap_.mapUserKey(value, &sends, &newLabel);
  }
  emit keyRemapped(value);
}

}  // namespace bv
