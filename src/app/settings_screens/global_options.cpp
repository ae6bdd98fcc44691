#include "app/settings_screens/global_options.h"
#include "app/settings_screens/problem_banner.h"

#include <QLabel>
#include <QMetaMethod>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProcess>
#include <QTextBrowser>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "session/config/config_model.h"
#include "session/config/features.h"
#include "app/settings_screens/rules/editor_rules.h"
#include "app/provisioning/remote_config.h"
#include "app/settings_screens/export_screen.h"
#include "app/settings_screens/debug_settings.h"
#include "app/settings_screens/key_menu.h"
#include "app/settings_screens/legal_screen.h"
#include "app/settings_screens/pickers.h"
#include "app/settings_screens/printer_config_screen.h"
#include "platform/forms/forms.h"
#include "platform/forms/popover.h"
#include "platform/print/mail_handoff.h"
#include "platform/scanner/scanner_model.h"
#include "platform/settings/user_defaults.h"
#include "session/config/file_store.h"
#include "platform/forms/plain_label.h"
#include "app/alerts/alert_panel.h"
#include "platform/secrets/secret_store.h"

namespace bv {

std::string MorDocumentationUrl() {
  return standardUserDefaults().stringForKey(UserDefaults::prefixed("documentationUrl"), kMorDocumentationUrl);
}

namespace {

enum Tag {
  kTagSSHKeys = 0,
  kTagAdd = 11,
  kTagDebug = 12,
  kTagExport = 13,
  kTagDocumentation = 15,
  kTagPrinters = 16,
  kTagRequirePasscode = 17,
  kTagLegal = 18,
  kTagRequirePassword = 19,
  kTagEditSettings = 20,
  kTagReprovision = 21,
  kTagScannerInfo = 30,
};

// One entry as the file would hold it.
std::optional<std::string> entryProblem(const std::string& key, const std::string& value) {
  StringDict one;
  one.set(key, value);
  return configurationProblem(one);
}

}  // namespace

const QStringList& graceTimeTexts() {
  static const QStringList texts = {"Immediately", "After 1 minute", "After 2 minutes", "After 5 minutes",
                                    "After 10 minutes"};
  return texts;
}

// ---------------------------------------------------------------------------

MorDictionaryEditViewController::MorDictionaryEditViewController(QWidget* parent) : QWidget(parent) {
  setAccessibleName("Configuration Edit");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  problem_ = problemBanner(this);
  column->addWidget(problem_);
  form_ = new MorForm(this);
  column->addWidget(form_, 1);
}

void MorDictionaryEditViewController::setDictionary(StringDict* dictionary) {
  dictionary_ = dictionary;
  rebuild();
}

bool MorDictionaryEditViewController::refuse(const std::optional<std::string>& problem) {
  problem_->setVisible(problem.has_value());
  if (problem) problem_->setText(QString::fromStdString(*problem));
  return problem.has_value();
}

bool MorDictionaryEditViewController::addItem(const QString& key, const QString& value) {
  if (!dictionary_) return false;
  std::string k = key.toStdString(), v = value.toStdString();
  if (refuse(dictionary_->has(k) ? std::optional<std::string>("The setting " + MorFileHandler::shownKey(k) + " is there already.")
                                 : entryProblem(k, v)))
    return false;
  dictionary_->set(k, v);
  rebuild();
  return true;
}

void MorDictionaryEditViewController::rebuild() {
  form_->clear();
  if (!dictionary_) return;
  MorFormSection* section = form_->addSection("Configuration Edit");
  for (const auto& entry : dictionary_->entries()) {
    std::string key = entry.first;
    form_->addRow(section, FormRowKind::Text, QString::fromStdString(MorFileHandler::shownKey(key)),
                  {[this, key] { return QString::fromStdString(dictionary_->value(key)); },
                   [this, key](const QString& v) {
                     // A value that would break its line is not taken; the entry keeps its value.
                     if (!refuse(entryProblem(key, v.toStdString()))) dictionary_->set(key, v.toStdString());
                   }});
  }
  MorFormSection* add = form_->addSection("");
  auto* key = form_->addRow(add, FormRowKind::Text, "New Key");
  auto* value = form_->addRow(add, FormRowKind::Text, "New Value");
  form_->addRow(add, FormRowKind::Plain, "Add New Item")->setTag(1);
  form_->didSelectCell = [this, key, value](MorFormRow* row) {
    if (row->tag() == 1) addItem(key->shownValue(), value->shownValue());
  };
}

// ---------------------------------------------------------------------------

MorConfigEntryViewController::MorConfigEntryViewController(MorConfigModel& config, MorPrintConfigModel& printers,
                                                           bool phone, QWidget* parent)
    : QWidget(parent), config_(config), printers_(printers), phone_(phone), mail_(&desktopMailService()) {
  setAccessibleName(phone ? "Options" : "Global Options");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  back_ = addTitleBar(this, column, phone ? "Options" : "Global Options", "Configurations", "Back to Configurations",
                      QMargins(8, 4, 8, 4));
  form_ = new MorForm(this);
  form_->didSelectCell = [this](MorFormRow* row) { didSelectCell(row); };
  column->addWidget(form_, 1);
  shown_ = new MorScreenPresenter(this, "Back to Options");
  forwardScreenStack(shown_, this);
  initializeCells();
  // The desktop's opener picks the browser; nothing waits for it.
  openUrl = [](const std::string& url) { QProcess::startDetached("xdg-open", {QString::fromStdString(url)}); };
  featuresObserver_ = std::make_unique<ScopedObserver>(MorFeaturesChangedNotification, &config_,
                                                       [this](const Notification&) { initializeCells(); });
}

void MorConfigEntryViewController::scannersChanged() {
  // Rebuilt only when what it shows changes (the battery is polled).
  if (scannerText() != shownScannerText_) initializeCells();
}

MorConfigEntryViewController::~MorConfigEntryViewController() { dismiss(); }

QWidget* MorConfigEntryViewController::shownPicker() const { return shown_->shown(); }

bool MorConfigEntryViewController::hasScreenStack() const {
  return isSignalConnected(QMetaMethod::fromSignal(&MorConfigEntryViewController::pushScreen));
}

bool MorConfigEntryViewController::featureOn(int feature) const { return config_.features().on(feature); }

void MorConfigEntryViewController::setOnBack(std::function<void()> back) {
  back_->setVisible(bool(back));
  back_->disconnect();
  if (back) QObject::connect(back_, &QPushButton::clicked, this, [back] { back(); });
}

void MorConfigEntryViewController::initializeCells() {
  form_->clear();
  if (model().passcodeTimeoutIndex() >= 5) model().setPasscodeTimeoutIndex(0);
  if (model().configLockTimeoutIndex() >= 5) model().setConfigLockTimeoutIndex(0);
  // A lock the store cannot read shows off; any change of it is refused with the reason.
  enablePasscode_ = model().passcodeGuard().state() == GuardedSecret::State::Set;
  enableConfigLock_ = model().configLockGuard().state() == GuardedSecret::State::Set;
  MorFormSection* s = form_->addSection("");
  form_->addRow(s, FormRowKind::Plain, "Add New Configuration")->setTag(kTagAdd);
  const std::string allow = UserDefaults::prefixed("allowUserRemoteConfig");
  if (featureOn(MOR_FEATURE_REMOTE_CONFIG) &&
      (!standardUserDefaults().hasKey(allow) || standardUserDefaults().boolForKey(allow)))
    form_->addRow(s, FormRowKind::Plain, "Reprovision")->setTag(kTagReprovision);
  if (featureOn(MOR_FEATURE_TE)) form_->addRow(s, FormRowKind::Plain, "Manage SSH Keys");
  if (featureOn(MOR_FEATURE_PRINT_SCREEN) || featureOn(MOR_FEATURE_PRINT_TRANSPARENT))
    form_->addRow(s, FormRowKind::Plain, "Printer Settings")->setTag(kTagPrinters);
  form_->addRow(s, FormRowKind::Plain, "Debug Settings")->setTag(kTagDebug);
  form_->addRow(s, FormRowKind::Plain, "Export Configurations")->setTag(kTagExport);
  form_->addRow(s, FormRowKind::Plain, "Online Documentation")->setTag(kTagDocumentation);
  using Get = std::function<QString()>;
  using Set = std::function<void(const QString&)>;
  auto sw = [&](const char* title, Get get, Set set) { form_->addRow(s, FormRowKind::Switch, title, {get, set}); };
  auto flag = [](bool on) { return QString::number(on); };
  if (featureOn(MOR_FEATURE_PASSCODE)) {
    sw("Passcode Lock", [this, flag] { return flag(enablePasscode_); },
       [this](const QString& v) { setEnablePasscode(v.toInt() != 0); });
    form_->addRow(s, FormRowKind::Label, "Require Passcode",
                  {[this] { return graceTimeTexts()[model().passcodeTimeoutIndex()]; }, {}})
        ->setTag(kTagRequirePasscode);
  }
  if (featureOn(MOR_FEATURE_CONFIG_LOCK)) {
    sw("Configuration Lock", [this, flag] { return flag(enableConfigLock_); },
       [this](const QString& v) { setEnableConfigLock(v.toInt() != 0); });
    form_->addRow(s, FormRowKind::Label, "Require Password",
                  {[this] { return graceTimeTexts()[model().configLockTimeoutIndex()]; }, {}})
        ->setTag(kTagRequirePassword);
  }
  if (featureOn(MOR_FEATURE_ROTATION_LOCK))
    sw("Rotation Lock", [this, flag] { return flag(model().rotationLock()); },
       [this](const QString& v) { model().setRotationLock(v.toInt() != 0, 1); });
  if (featureOn(MOR_FEATURE_TITLE_BAR_HIDE))
    sw("Hide Title Bar", [this, flag] { return flag(model().hideTitleBar()); },
       [this](const QString& v) { model().setHideTitleBar(v.toInt() != 0); });
  if (featureOn(MOR_FEATURE_IDLETIMEOUT))
    sw("Idle Timeout", [this, flag] { return flag(model().idleTimeoutEnabled()); },
       [this](const QString& v) { model().setIdleTimeoutEnabled(v.toInt() != 0); });
  if (featureOn(MOR_FEATURE_BACKGROUND))
    sw("Sleep Keepalive", [this, flag] { return flag(model().backgroundOperation()); },
       [this](const QString& v) { model().setBackgroundOperation(v.toInt() != 0); });
  if (featureOn(MOR_FEATURE_BACKGROUND_ADV))
    sw("Movement Keepalive", [this, flag] { return flag(model().backgroundAdvOperation()); },
       [this](const QString& v) { model().setBackgroundAdvOperation(v.toInt() != 0); });
  if (featureOn(MOR_FEATURE_CONFIG_EDIT))
    form_->addRow(form_->addSection("Advanced Settings"), FormRowKind::Plain, "Edit Settings")
        ->setTag(kTagEditSettings);
  if (MorFormRow* edit = form_->row("Edit Settings")) edit->setAvailable(bool(settingsDictionary));
  if (featureOn(MOR_FEATURE_5250)) form_->addRow(form_->addSection(""), FormRowKind::Plain, "Legal")->setTag(kTagLegal);
  // Last, and only while a sled is attached.
  shownScannerText_ = scannerText();
  if (!shownScannerText_.empty())
    form_->addRow(form_->addSection("Scanner Information"), FormRowKind::Plain, QString::fromStdString(shownScannerText_))
        ->setTag(kTagScannerInfo);
  form_->reloadValues();
}

std::string MorConfigEntryViewController::scannerText() const {
  std::optional<UserInfo> info = featureOn(MOR_FEATURE_SCANNER) && scannerInfo ? scannerInfo() : std::nullopt;
  return info ? MorScannerInfoText(*info) : std::string();
}

// The secret store refused to change a lock (or to read it): the switch stays as it was
// and says why.
void MorConfigEntryViewController::tellLockUnchanged(const char* what, const std::string& why) {
  MorAlertView box(MorAlertView::hostWindow(window()));
  box.setAccessibleName("Not Changed");
  box.setTitle("Not Changed");
  box.setMessage(std::string(what) + " could not be changed in the secret store: " + why + ".");
  box.setButtonTitles({"OK"});
  box.exec();
}

namespace {

// A lock's switch shows what the store holds; while the store cannot say, the lock as it
// was before the person flipped the switch to `flipped`.
void showLock(bool& shown, GuardedSecret::State state, bool flipped) {
  shown = state == GuardedSecret::State::Unreadable ? !flipped : state == GuardedSecret::State::Set;
}

}  // namespace

void MorConfigEntryViewController::setEnablePasscode(bool on) {
  GuardedSecret guard = model().passcodeGuard();
  switch (guard.state()) {
    case GuardedSecret::State::Unreadable:
      tellLockUnchanged("The passcode", guard.whyUnreadable());
      break;
    case GuardedSecret::State::NotSet:
      if (on) {
        std::optional<std::string> code = passcodePad ? passcodePad(true) : std::nullopt;
        if (code && !code->empty() && !model().setPasscode(*code))
          tellLockUnchanged("The passcode", secretStore().whyRefused());
      }
      break;
    case GuardedSecret::State::Set:
      if (!on) {
        // The right code turns the lock off; a wrong one or a cancel leaves it on.
        std::optional<std::string> code = passcodePad ? passcodePad(false) : std::nullopt;
        GuardedSecret::Check c = code ? guard.check(*code) : GuardedSecret::Check::Wrong;
        if (c == GuardedSecret::Check::Unreadable)
          tellLockUnchanged("The passcode", guard.whyUnreadable());
        else if (c == GuardedSecret::Check::Match && !model().setPasscode(""))
          tellLockUnchanged("The passcode", secretStore().whyRefused());
      }
      break;
  }
  showLock(enablePasscode_, guard.state(), on);
  form_->reloadValues();
}

void MorConfigEntryViewController::setEnableConfigLock(bool on) {
  auto ask = [this](const char* title) { return passwordWithTitle ? passwordWithTitle(title) : std::nullopt; };
  const char* what = "The configuration password";
  GuardedSecret guard = model().configLockGuard();
  switch (guard.state()) {
    case GuardedSecret::State::Unreadable:
      tellLockUnchanged(what, guard.whyUnreadable());
      break;
    case GuardedSecret::State::NotSet:
      while (on) {
        std::optional<std::string> first = ask("Configuration Password");
        if (!first) break;
        std::optional<std::string> second = ask("Reenter Password");
        if (!second) break;
        if (*first == *second && !first->empty()) {
          if (!model().setConfigLockPassword(*first)) tellLockUnchanged(what, secretStore().whyRefused());
          break;
        }
      }
      break;
    case GuardedSecret::State::Set:
      while (!on) {
        std::optional<std::string> given = ask("Configuration Password");
        if (!given) break;
        GuardedSecret::Check c = guard.check(*given);
        if (c == GuardedSecret::Check::Unreadable) {
          tellLockUnchanged(what, guard.whyUnreadable());
          break;
        }
        if (c == GuardedSecret::Check::Match) {
          if (!model().setConfigLockPassword("")) tellLockUnchanged(what, secretStore().whyRefused());
          break;
        }
      }
      break;
  }
  showLock(enableConfigLock_, guard.state(), on);
  emit configLockChanged(enableConfigLock_);
  form_->reloadValues();
}

void MorConfigEntryViewController::didSelectCell(MorFormRow* row) {
  switch (row->tag()) {
    case kTagAdd:
      if (addNewConfiguration) addNewConfiguration();
      break;
    case kTagRequirePasscode:
    case kTagRequirePassword: {
      auto* s = new MorSimpleSelector(row->tag(), "", graceTimeTexts());
      s->setCurrentIndex(row->tag() == kTagRequirePasscode ? model().passcodeTimeoutIndex() : model().configLockTimeoutIndex());
      connect(s, &MorSimpleSelector::selected, this, &MorConfigEntryViewController::selectedIndex);
      show(s, row);
      break;
    }
    case kTagPrinters: {
      auto* printers = makePrinterConfigScreen(phone_, model().features(), printers_);
      if (hasScreenStack()) forwardScreenStack(printers, this);
      show(printers, nullptr);
      break;
    }
    case kTagReprovision:
      performRemoteConfig();
      break;
    case kTagExport:
      exportSettings();
      break;
    case kTagDebug: {
      auto* debug = new MorDebugMenu(model().features(), model().appTitle(), *mail_);
      if (hasScreenStack()) connect(debug, &MorDebugMenu::pushScreen, this, &MorConfigEntryViewController::pushScreen);
      show(debug, nullptr);
      break;
    }
    case kTagDocumentation:
      if (openUrl) openUrl(MorDocumentationUrl());
      break;
    case kTagLegal:
      show(makeLegalScreen(), nullptr);
      break;
    case kTagEditSettings:
      if (settingsDictionary) {
        auto* editor = new MorDictionaryEditViewController();
        editor->setDictionary(settingsDictionary());
        show(editor, nullptr);
      }
      break;
    default:
      // Its tag is 0, which rows without a tag of their own carry too: known by its title.
      if (row->title() == "Manage SSH Keys") {
        show(new MorKeyMenu(model().appTitle()), nullptr);  // pushed below a back button of its own page
      }
      break;
  }
}

void MorConfigEntryViewController::performRemoteConfig() {
  if (remote_) return;  // one exchange at a time
  remote_ = std::make_unique<MorRemoteConfig>(model(), window(), !phone_);
  // Released from the event loop: the exchange ends inside its own callbacks.
  connect(remote_.get(), &MorRemoteConfig::finished, this, [this] { QTimer::singleShot(0, this, [this] { remote_.reset(); }); });
  if (prepareRemoteConfig) prepareRemoteConfig(*remote_);
  if (!remote_->forceRemoteCheck()) remote_.reset();
}

void MorConfigEntryViewController::exportSettings() {
  auto* screen = new MorExportViewController(model());
  screen->setExportTypes(kMorExportTypesInitial);
  screen->mailService = mail_;
  screen->leave = [this] { QTimer::singleShot(0, this, [this] { dismiss(); }); };
  show(screen, nullptr);
}

void MorConfigEntryViewController::selectedIndex(int index, const QString&, MorSimpleSelector* selector) {
  if (selector->tag() == kTagRequirePasscode) model().setPasscodeTimeoutIndex(index);
  else model().setConfigLockTimeoutIndex(index);
  dismiss();
  form_->reloadValues();
}

void MorConfigEntryViewController::show(QWidget* screen, MorFormRow* from) {
  if ((phone_ || !from) && hasScreenStack()) {
    shown_->push(screen);
    return;
  }
  // Tablet: a popover beside the tapped row.
  screen->resize(320, 260);
  shown_->popOver(screen, from, screen->accessibleName() + " Popover");
}

void MorConfigEntryViewController::dismiss() { shown_->close(); }

}  // namespace bv
