// The "Debug Settings" screen (MorDebugMenu): one switch per trace category this device
// shows, each change stored and applied to the trace at once, and the log's maintenance:
// mail it, view it, delete it, its size.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>

#include "session/config/debug_options.h"
#include "session/printing/print_service.h"


namespace bv {

class MorAlertView;
class MorFeatureList;
class MorForm;
class MorFormRow;

// Where the debug log is mailed to when the setting "supportAddress" names no other (a
// placeholder a site replaces by its own).
inline constexpr const char* kMorSupportAddress = "support@brisvale.example";
std::string MorSupportAddress();

class MorDebugMenu : public QWidget {
 public:
  MorDebugMenu(const MorFeatureList& features, std::string appTitle, QWidget* parent = nullptr);
  ~MorDebugMenu() override;

  MorForm* form() const { return form_; }
  MorDebugSettings& settings() { return settings_; }
  void didSelectCell(MorFormRow* row);
  // The rows again from the stored choices, the log's size with them.
  void initializeCells();
  // The "Log Size" row's text from the log as it is now.
  void refreshLogSize();
  // The alert on show ("Delete Log File", a mail failure), or null.
  MorAlertView* alertView() const { return alertView_; }

  // Hands a message to the desktop's mail program (xdg-email by default); false with the
  // reason when it could not.
  std::function<bool(const MailMessage&, std::string* reason)> sendMail;
  // Shows the log viewer over this screen (a new window when unset); going back from the
  // viewer shows this screen (or the page it was pushed in) the same way.
  std::function<void(QWidget*)> pushScreen;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void mailLog();
  void viewLog();
  void confirmDelete();
  void showAlert(const QString& title, const QString& message, const QStringList& buttons,
                 std::function<void(int)> dismissed = {});
  std::string appTitle_;
  MorDebugSettings settings_;
  MorForm* form_;
  MorAlertView* alertView_ = nullptr;
};

}  // namespace bv
