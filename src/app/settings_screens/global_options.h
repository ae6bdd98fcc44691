// Global Options: the app-wide settings (passcode lock and configuration lock with their
// grace times, rotation lock, title bar, idle timeout, keep-alives) and the raw editor of
// a flat dictionary of settings (MorDictionaryEditViewController), which refuses a key or
// value that would break its line in a file.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/util/stringdict.h"
#include "platform/notify/notifications.h"

class QLabel;
class QPushButton;

namespace bv {

class MailService;
class MorConfigModel;
class MorForm;
class MorFormRow;
class MorPrintConfigModel;
class MorScreenPresenter;
class MorRemoteConfig;
class MorSimpleSelector;

// The page "Online Documentation" opens when the setting "documentationUrl" names no
// other (a placeholder a site replaces by its own).
inline constexpr const char* kMorDocumentationUrl = "https://brisvale.example/docs/";
std::string MorDocumentationUrl();

// The grace-time texts by stored index 0 to 4.
const QStringList& graceTimeTexts();

class MorDictionaryEditViewController : public QWidget {
  Q_OBJECT

 public:
  explicit MorDictionaryEditViewController(QWidget* parent = nullptr);
  // The edited dictionary (not owned): every accepted change goes into it at once.
  void setDictionary(StringDict* dictionary);
  // Adds an entry; false (with the message shown) when the key or value cannot be stored.
  bool addItem(const QString& key, const QString& value);
  MorForm* form() const { return form_; }
  QLabel* problemLabel() const { return problem_; }

 private:
  void rebuild();
  bool refuse(const std::optional<std::string>& problem);
  StringDict* dictionary_ = nullptr;
  MorForm* form_;
  QLabel* problem_;
};

class MorConfigEntryViewController : public QWidget {
  Q_OBJECT

 public:
  // The options are the configuration model's (its switches decide which are offered);
  // printers: the printer configurations its "Printers" row edits.
  MorConfigEntryViewController(MorConfigModel& config, MorPrintConfigModel& printers, bool phone,
                               QWidget* parent = nullptr);
  ~MorConfigEntryViewController() override;

  // What the screen asks of the application.
  std::function<void()> addNewConfiguration;
  // A masked prompt; nullopt when cancelled.
  std::function<std::optional<std::string>(const QString& title)> passwordWithTitle;
  // The passcode pad: training asks the code twice; nullopt when cancelled.
  std::function<std::optional<std::string>(bool training)> passcodePad;
  // The mail hand-off Debug Settings sends its log through (not owned); the desktop's
  // mail program until one is handed in.
  void setMailService(MailService& mail) { mail_ = &mail; }
  // Phone: the way back to the configuration list (a back button when set).
  void setOnBack(std::function<void()> back);
  // Opens a page in the desktop's browser ("Online Documentation"): xdg-open by default.
  std::function<void(const std::string& url)> openUrl;
  // The attached scanner sled's information (none when unset or nothing is attached): the
  // "Scanner Information" section, kept up to date as sleds come and go.
  std::function<std::optional<UserInfo>()> scannerInfo;
  // A sled came, went or told its battery: the section follows what scannerInfo gives.
  void scannersChanged();
  // The app-wide settings the raw editor edits (not owned).
  std::function<StringDict*()> settingsDictionary;
  // Called on each remote-configuration exchange before it starts (tests).
  std::function<void(MorRemoteConfig&)> prepareRemoteConfig;
  // "Reprovision": a check at once when a server is configured (whatever the interval).
  void performRemoteConfig();
  MorRemoteConfig* remoteConfig() const { return remote_.get(); }
  // "Export Configurations": the export screen with every type, overwrite and the
  // password option ticked.
  void exportSettings();

  void initializeCells();
  void setEnablePasscode(bool on);
  void setEnableConfigLock(bool on);
  void didSelectCell(MorFormRow* row);
  void selectedIndex(int index, const QString& text, MorSimpleSelector* selector);
  MorForm* form() const { return form_; }
  QWidget* shownPicker() const;

 signals:
  // The configuration lock was switched on or off.
  void configLockChanged(bool on);
  // A screen to show over this one (the phone, and what has no row to stand beside),
  // and taken away; unconnected, screens stand in popovers.
  void pushScreen(QWidget* screen);
  void popScreen(QWidget* screen);

 private:
  void show(QWidget* screen, MorFormRow* from);
  void dismiss();
  void tellLockUnchanged(const char* what, const std::string& why);
  bool hasScreenStack() const;
  MorConfigModel& model() const { return config_; }
  bool featureOn(int feature) const;
  MorConfigModel& config_;
  MorPrintConfigModel& printers_;
  bool phone_;
  QPushButton* back_;
  bool enablePasscode_ = false;
  bool enableConfigLock_ = false;
  MorForm* form_;
  MailService* mail_;
  MorScreenPresenter* shown_;  // the screen shown from a row, a child
  std::unique_ptr<ScopedObserver> featuresObserver_;
  std::unique_ptr<MorRemoteConfig> remote_;
  std::string scannerText() const;
  std::string shownScannerText_;
};

}  // namespace bv
