#include "app/settings_screens/export_screen.h"

#include <QFileDialog>
#include <QPointer>
#include <QVBoxLayout>
#include <unistd.h>

#include "app/alerts/alert_panel.h"
#include "app/alerts/outside_work.h"
#include "app/delegate/session_delegate.h"
#include "app/settings_screens/pickers.h"
#include "platform/forms/forms.h"
#include "platform/print/mail_handoff.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/exchange/export_model.h"

namespace bv {
namespace {

constexpr int kTagBeginExport = 256;
constexpr int kTagSaveExport = 257;
const QString kCheck = QString::fromUtf8("\u2713");

struct TypeRow {
  const char* title;
  uint32_t tag;
};
constexpr TypeRow kDataRows[] = {
    {"Everything", kMorExportEverything},   {"Configurations", kMorExportConfigurations},
    {"Macros", kMorExportMacros},           {"Printer Definitions", kMorExportPrinters},
    {"Passwords", kMorExportPasswords},     {"Keyboard Definitions", kMorExportKeyboards},
    {"Codepages", kMorExportCodepages},     {"Application Settings", kMorExportSettings},
};
constexpr TypeRow kImportRows[] = {
    {"Overwrite Existing Config", kMorImportOverwrite},
    {"Remove Existing Config", kMorImportRemoveAll},
    {"Silent Import", kMorImportSilent},
};

// A row whose tap toggles bits of the export word (the password fields carry tag 0).
bool isSettingRow(uint32_t tag) { return tag < 129 || tag > 0x03ffffff; }

std::string baseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

}  // namespace

bool mailPickerWithErrorMessage(bool showError) {
  // The desktop's mail program is reached through xdg-email.
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/xdg-email";
    if (end > start && access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  if (showError) showOneButtonAlert("Cannot Send Email", "This device is not configured for sending email", "OK");
  return false;
}

MorExportViewController::MorExportViewController(MorConfigModel& config, QWidget* parent)
    : QWidget(parent), config_(config) {
  setAccessibleName("Export Settings");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  addTitleBar(this, column, "Export Settings", "Back", "Back to Options", QMargins(8, 4, 8, 4));
  form_ = new MorForm(this);
  form_->didSelectCell = [this](MorFormRow* row) { didSelectCell(row); };
  column->addWidget(form_, 1);

  MorFormSection* actions = form_->addSection("");
  form_->addRow(actions, FormRowKind::Plain, "Begin Export")->setTag(kTagBeginExport);
  form_->addRow(actions, FormRowKind::Plain, "Save Export As\u2026")->setTag(kTagSaveExport);
  // Each kind is a check box: a screen reader says whether it goes. Passwords go only in
  // an encrypted archive, so without encryption their box shows that they stay.
  auto mark = [this](uint32_t tag) {
    return FormBinding{[this, tag] {
                         const bool held = tag == kMorExportPasswords && !secretsTravel();
                         return (exportTypes_ & tag) && !held ? kCheck : QString();
                       },
                       {}};
  };
  auto addTypes = [&](MorFormSection* section, const auto& rows) {
    for (const TypeRow& r : rows) form_->addRow(section, FormRowKind::Check, r.title, mark(r.tag))->setTag(int(r.tag));
  };
  addTypes(form_->addSection("Data to Export"), kDataRows);
  if (config_.features().on(MOR_FEATURE_EXPORT_SETTINGS)) {
    MorFormSection* options = form_->addSection("Export Options");
    form_->addRow(options, FormRowKind::Check, "Encrypt Export Data", mark(kMorExportEncrypt))
        ->setTag(int(kMorExportEncrypt));
    form_->addRow(options, FormRowKind::SecureText, "Password",
                  {[this] { return password1_; }, [this](const QString& v) { password1_ = v; }});
    form_->addRow(options, FormRowKind::SecureText, "Confirm Password",
                  {[this] { return password2_; }, [this](const QString& v) { password2_ = v; }});
    addTypes(form_->addSection("Import Options"), kImportRows);
  }
  updateSections();
}

bool MorExportViewController::secretsTravel() const {
  return config_.features().on(MOR_FEATURE_EXPORT_SETTINGS) && (exportTypes_ & kMorExportEncrypt);
}

void MorExportViewController::setExportTypes(uint32_t types) {
  exportTypes_ = types;
  updateSections();
}

void MorExportViewController::updateSections() {
  if (MorFormRow* passwords = form_->row("Passwords")) {
    const bool travel = secretsTravel();
    passwords->setEditable(travel);
    passwords->setNote(travel ? QString() : QString("only in an encrypted export"));
  }
  form_->reloadValues();
}

void MorExportViewController::showEvent(QShowEvent* event) {
  updateSections();
  QWidget::showEvent(event);
}

void MorExportViewController::didSelectCell(MorFormRow* row) {
  const uint32_t tag = static_cast<uint32_t>(row->tag());
  if (tag == kTagBeginExport || tag == kTagSaveExport) {
    exportSettings(tag == kTagSaveExport);
    return;
  }
  if (!isSettingRow(tag) || tag == 0) return;
  // "Everything" stands for every type; unticking one type unticks "Everything" too.
  const uint32_t bits = tag == kMorExportEverything ? 0x40ffffffu : tag;
  if (exportTypes_ & tag)
    exportTypes_ &= ~(bits | (tag < 128 ? uint32_t(kMorExportEverything) : 0u));
  else
    exportTypes_ |= bits;
  updateSections();
}

bool MorExportViewController::passwordsOK() {
  if (!config_.features().on(MOR_FEATURE_EXPORT_SETTINGS) || !(exportTypes_ & kMorExportEncrypt)) return true;
  if (password1_ == password2_ && !password1_.isEmpty()) return true;
  showOneButtonAlert("Passwords Required",
                 "A password protecting the exported file is required, and both password fields need to match.",
                 "OK");
  return false;
}

void MorExportViewController::exportSettings(bool toFile) {
  if (!passwordsOK()) return;
  std::optional<std::string> password;
  if (secretsTravel()) password = password1_.toStdString();
  MorExportModel model(config_);
  std::optional<std::string> data = model.exportDataTypes(exportTypes_, password);
  if (password) std::fill(password->begin(), password->end(), '\0');
  const std::string name = MorExportModel::archiveStem(config_.appTitle()) + ".bvconfig";
  if (!data) {
    showOneButtonAlert("Export Failed", "The archive could not be made.", "OK");
    return;
  }
  if (!toFile && mailPicker && mailPicker()) {
    mailArchive(*data);
    return;
  }
  // No mail program, or the person asked for a file: saved where they choose.
  std::string target;
  if (askSaveFileName) {
    target = askSaveFileName(name);
  } else {
    const QString start = desktopSaveFolder() + "/" + QString::fromStdString(name);
    // The file dialog's own loop is a question, and the dialog says what waits for it.
    const OutsideWorkGate::Hold question(waitingWorkNoteIn(nullptr));
    target = QFileDialog::getSaveFileName(this, "Save Export", start, "Configuration archives (*.bvconfig)").toStdString();
  }
  if (target.empty()) return;
  if (!MorFileHandler::replaceFile(target, *data)) {
    showOneButtonAlert("Export Failed", "The archive could not be saved as " + target + ".", "OK");
    return;
  }
  showOneButtonAlert("Export Saved", "The archive was saved as " + target + ".", "OK");
  if (leave) leave();
}

void MorExportViewController::mailArchive(const std::string& data) {
  // The mail program reads the attachment after this returns: it waits in a private
  // folder of the documents under a name of its own, so the next export keeps it.
  std::string error;
  const std::string path = MorExportModel::keepForMail(data, config_.appTitle(), &error);
  if (path.empty()) {
    showOneButtonAlert("Export Failed", "The archive could not be stored for the mail program. " + error, "OK");
    return;
  }
  lastMailed_ = path;
  MailMessage message;
  message.subject = MorFileHandler::shownName(config_.appTitle()) + " Export";
  message.body = "Configuration settings attached:\n\n";
  message.attachments.push_back({baseName(path), "application/zip", path});
  // The window keeps answering while the mail program runs; the person is told once it
  // has ended (the screen may be gone by then).
  mailService->mailLater(message, [self = QPointer(this), path](bool taken, const std::string& reason) {
    if (!taken) {
      showOneButtonAlert("Cannot Send Email", reason + "\nThe archive is kept as " + path + ".", "OK");
      return;
    }
    showOneButtonAlert("Export Ready to Send",
                       "The archive " + baseName(path) + " is attached to a new message in your mail program. A copy is kept as " +
                           path + ".",
                       "OK");
    if (self && self->leave) self->leave();
  });
}

}  // namespace bv
