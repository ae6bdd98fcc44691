// The "Debug Settings" screen (MorDebugMenu): one switch per trace category this device
// shows, each change stored and applied to the trace at once, and the log's maintenance:
// mail it, view it, delete it, its size.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>

#include "session/config/debug_options.h"
#include "session/mail/mail_message.h"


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
  Q_OBJECT

 public:
  // "Email Debug Log" hands its message to `mail`.
  MorDebugMenu(const MorFeatureList& features, std::string appTitle, MailService& mail, QWidget* parent = nullptr);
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

 signals:
  // The log viewer (in a page with its way back) to be shown over this screen; going back
  // from it asks the same for this screen (or the page it was pushed in). Unconnected, the
  // viewer opens as a window of its own.
  void pushScreen(QWidget* screen);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void mailLog();
  void viewLog();
  void confirmDelete();
  // destructive: the button that destroys what the person has, never the default (-1: none).
  void showAlert(const QString& title, const QString& message, const QStringList& buttons,
                 std::function<void(int)> dismissed = {}, int destructive = -1);
  std::string appTitle_;
  MailService& mail_;
  MorDebugSettings settings_;
  MorForm* form_;
  MorAlertView* alertView_ = nullptr;
};

}  // namespace bv
