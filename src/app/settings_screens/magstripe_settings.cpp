#include "app/settings_screens/magstripe_settings.h"
#include "app/settings_screens/pickers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "platform/forms/forms.h"

namespace bv {

bool MorMagstripeConfigModel::get(const char* key) const {
  return dictionary && std::atoi(dictionary->value(key).c_str()) != 0;
}

void MorMagstripeConfigModel::set(const char* key, bool on) {
  if (dictionary) dictionary->set(key, on ? "1" : "0");
}

MorMagstripeMenu::MorMagstripeMenu(StringDict* dictionary, QWidget* parent)
    : QWidget(parent), configModel_(dictionary) {
  const QString title = "Magstripe Reader Settings";
  setAccessibleName(title);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  back_ = addTitleBar(this, column, title, "Back", "Back to Settings");
  tableModel_ = new MorForm(this);
  column->addWidget(tableModel_, 1);

  auto bind = [this](const char* key) {
    return FormBinding{[this, key] { return QString::number(configModel_.get(key)); },
                       [this, key](const QString& v) { configModel_.set(key, v.toInt() != 0); }};
  };
  MorFormSection* tracks = tableModel_->addSection("Card Data Tracks");
  tableModel_->addRow(tracks, FormRowKind::Switch, "Track 1", bind(kMagScanTrack1));
  tableModel_->addRow(tracks, FormRowKind::Switch, "Track 2", bind(kMagScanTrack2));
  tableModel_->addRow(tracks, FormRowKind::Switch, "Track 3", bind(kMagScanTrack3));
  MorFormSection* scan = tableModel_->addSection("Scan Settings");
  tableModel_->addRow(scan, FormRowKind::Switch, "Scan Send CR", bind(kMagScanSendCR));
  tableModel_->reloadValues();
}

void MorMagstripeMenu::setOnBack(std::function<void()> back) {
  back_->setVisible(bool(back));
  back_->disconnect();
  if (back) QObject::connect(back_, &QPushButton::clicked, this, [back] { back(); });
}

}  // namespace bv
