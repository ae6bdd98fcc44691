// The "Export Settings" screen: the kinds of data to export (ticked rows), an optional
// password for an encrypted archive and the import options that travel with it, and
// "Begin Export", which builds the archive and hands it to the person: to the desktop's
// mail program as an attachment, or (without one) as a file saved where they choose.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/print/mail_handoff.h"
#include "session/mail/mail_message.h"

namespace bv {

class MorConfigModel;
class MorForm;
class MorFormRow;

// What Global Options starts the screen with: every type, everything, overwrite and the
// password option.
inline constexpr uint32_t kMorExportTypesInitial = 0x6400007f;

// The mail program's stand-in for a composer: true when one can take a message; without
// one, when showError is set, "Cannot Send Email" is shown and false returned.
bool mailPickerWithErrorMessage(bool showError);

class MorExportViewController : public QWidget {
  Q_OBJECT

 public:
  MorExportViewController(MorConfigModel& config, QWidget* parent = nullptr);

  uint32_t exportTypes() const { return exportTypes_; }
  void setExportTypes(uint32_t types);
  // Marks every row by the export word; after each tap and when the screen shows.
  void updateSections();
  void didSelectCell(MorFormRow* row);
  // Builds the archive and hands it on (nothing when the passwords do not do): to the mail
  // program when there is one, else (or asked for a file) saved where the person chooses;
  // either way the person is told where it is.
  void exportSettings(bool toFile = false);
  bool passwordsOK();
  // Whether passwords and secure texts go into the archive (only when it is encrypted).
  bool secretsTravel() const;
  MorForm* form() const { return form_; }

  // Replaceable (tests): whether mail can be sent, the mail program, the save dialog
  // (an empty answer is a cancel).
  // Without a mail program the archive is simply saved, so nothing is said about mail.
  std::function<bool()> mailPicker = [] { return mailPickerWithErrorMessage(false); };
  MailService* mailService = &desktopMailService();
  std::function<std::string(const std::string& suggestedName)> askSaveFileName;
  // The archive was sent or saved: back to Global Options.
  std::function<void()> leave;
  // Where the last mailed archive waits for the mail program (a private folder).
  std::string lastMailedArchive() const { return lastMailed_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void mailArchive(const std::string& data);
  MorConfigModel& config_;
  uint32_t exportTypes_ = 0;
  QString password1_, password2_;
  MorForm* form_;
  std::string lastMailed_;
};

}  // namespace bv
