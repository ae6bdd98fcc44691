// The SSH key screen "Private/Public Keys" (MorKeyMenu): the app-wide switches for
// public-key authentication and for keeping the pass phrase, copying and mailing the
// public key, deleting all keys, and making a new key pair under a pass phrase. The
// values and actions live in MorKeySettings; this is the form over them.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "app/settings_screens/rules/key_generation.h"

class QPushButton;

namespace bv {

class MorAlertView;
class MorForm;
class MorFormRow;

class MorKeyMenu : public QWidget {
  Q_OBJECT

 public:
  // appTitle: the application's name the mailed public key is sent under.
  explicit MorKeyMenu(std::string appTitle, QWidget* parent = nullptr);
  ~MorKeyMenu() override;

  void didSelectCell(MorFormRow* row);
  void saveSettings() { settings_.saveSettings(); }
  MorKeySettings& settings() { return settings_; }
  MorForm* form() const { return form_; }
  // The alert on show, or null.
  MorAlertView* alertView() const { return alertView_; }
  // Shown with a back button when set.
  void setOnBack(std::function<void()> back);
  // Opens a URL (the mailto: of "Email public key"); the desktop's handler by default.
  std::function<void(const std::string& url)> openUrl;

 private:
  void showAlert(const MorKeyAlert& alert);
  std::string appTitle_;
  MorKeySettings settings_;
  MorForm* form_;
  QPushButton* back_;
  MorAlertView* alertView_ = nullptr;
};

}  // namespace bv
