#include "app/settings_screens/key_menu.h"
#include "app/settings_screens/pickers.h"

#include "app/alerts/alert_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/forms/forms.h"
#include "platform/forms/plain_label.h"
#include "platform/forms/screen_colours.h"

namespace bv {

namespace {

enum KeyMenuTag { kTagEmail = 1, kTagCopy = 2, kTagDelete = 3, kTagGenerate = 4 };

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

MorKeyMenu::MorKeyMenu(std::string appTitle, QWidget* parent) : QWidget(parent), appTitle_(std::move(appTitle)) {
  setAccessibleName("Private/Public Keys");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  back_ = addTitleBar(this, column, "Private/Public Keys", "Back", "Back");
  form_ = new MorForm(this);
  form_->didSelectCell = [this](MorFormRow* row) { didSelectCell(row); };
  column->addWidget(form_, 1);

  settings_.showAlert = [this](const MorKeyAlert& a) { showAlert(a); };
  settings_.valuesChanged = [this] { form_->reloadValues(); };
  settings_.generating = [](bool busy) {
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
  };
  openUrl = [](const std::string& url) { QDesktopServices::openUrl(QUrl(q(url))); };

  auto flag = [this](bool MorKeySettings::*field) {
    return FormBinding{[this, field] { return QString::number(settings_.*field); },
                       [this, field](const QString& v) {
                         settings_.*field = v.toInt() != 0;
                         settings_.saveSettings();  // a switch takes effect at once
                       }};
  };
  auto index = [this](int MorKeySettings::*field) {
    return FormBinding{[this, field] { return QString::number(settings_.*field); },
                       [this, field](const QString& v) { settings_.*field = v.toInt(); }};
  };
  auto text = [this](std::string MorKeySettings::*field) {
    return FormBinding{[this, field] { return q(settings_.*field); },
                       [this, field](const QString& v) { settings_.*field = v.toStdString(); }};
  };

  MorFormSection* options = form_->addSection("Key Options");
  form_->addRow(options, FormRowKind::Switch, "Use public key", flag(&MorKeySettings::useAuth));
  form_->addRow(options, FormRowKind::Switch, "Save password", flag(&MorKeySettings::storePassword));
  form_->addRow(options, FormRowKind::Plain, "Email public key")->setTag(kTagEmail);
  form_->addRow(options, FormRowKind::Plain, "Copy public key to clipboard")->setTag(kTagCopy);
  form_->addRow(options, FormRowKind::Plain, "Delete all keys")->setTag(kTagDelete);
  auto* footer = plainLabel(
      "Setting \"Save Password\" to Off will delete any saved passwords from your device. You will be prompted for "
      "the password the next time it is required.",
      options);
  footer->setWordWrap(true);
  footer->setStyleSheet("padding: 4px 12px;");
  paintAs(footer, ScreenPart::Muted);
  options->layout()->addWidget(footer);

  MorFormSection* generation = form_->addSection("Key Generation");
  form_->addRow(generation, FormRowKind::Segmented, "Key type", index(&MorKeySettings::keyType))
      ->setSegments({"RSA v2", "DSA"});
  form_->addRow(generation, FormRowKind::Segmented, "Key size", index(&MorKeySettings::keySize))
      ->setSegments({"512", "768", "1024", "2048", "4096"});
  form_->addRow(generation, FormRowKind::SecureText, "Password", text(&MorKeySettings::password1))
      ->setPlaceholder("<Required>");
  form_->addRow(generation, FormRowKind::SecureText, "Password Again", text(&MorKeySettings::password2))
      ->setPlaceholder("<Required>");
  form_->addRow(generation, FormRowKind::Plain, "Generate key")->setTag(kTagGenerate);
  form_->reloadValues();
}

MorKeyMenu::~MorKeyMenu() {
  settings_.showAlert = nullptr;
  settings_.saveSettings();
}

void MorKeyMenu::setOnBack(std::function<void()> back) {
  back_->setVisible(bool(back));
  back_->disconnect();
  if (back) QObject::connect(back_, &QPushButton::clicked, this, [back] { back(); });
}

void MorKeyMenu::didSelectCell(MorFormRow* row) {
  switch (row->tag()) {
    case kTagEmail:
      if (std::optional<std::string> key = settings_.publicKeyToEmail(); key && openUrl)
        openUrl(publicKeyMailUrl(appTitle_, *key));
      break;
    case kTagCopy:
      if (std::optional<std::string> key = settings_.publicKeyToCopy())
        QGuiApplication::clipboard()->setText(QString::fromUtf8(key->data(), qsizetype(key->size())));
      break;
    case kTagDelete:
      settings_.askDeleteAllKeys();
      break;
    case kTagGenerate:
      settings_.generateKey();
      break;
    default:
      break;
  }
}

void MorKeyMenu::showAlert(const MorKeyAlert& alert) {
  if (alertView_) alertView_->deleteLater();
  auto* box = new MorAlertView(window());
  alertView_ = box;
  box->setTitle(alert.title);
  box->setMessage(alert.message);
  box->setButtonTitles(alert.buttons);
  if (alert.destroys) box->setDestructiveButton(1);
  box->buttonPressed = [this, box](int i) {
    if (alertView_ == box) alertView_ = nullptr;
    box->dismiss();
    box->deleteLater();
    settings_.alertDismissed(i);
  };
  box->show();
}

}  // namespace bv
