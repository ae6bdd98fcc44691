#include "app/settings_screens/debug_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/alerts/alert_panel.h"
#include "app/delegate/session_delegate.h"
#include "app/settings_screens/pickers.h"
#include "lib/os/files.h"
#include "platform/crash/crash_collector.h"
#include "platform/forms/forms.h"
#include "platform/settings/user_defaults.h"
#include "session/config/file_store.h"

namespace bv {

std::string MorSupportAddress() {
  return standardUserDefaults().stringForKey(UserDefaults::prefixed("supportAddress"), kMorSupportAddress);
}

namespace {

enum Tag { kTagEmail = 1, kTagDelete = 2, kTagView = 3, kTagLogSize = 5 };

QString q(const std::string& s) { return QString::fromStdString(s); }

// A private copy of the log under the name the mail shows, in a private folder of the
// debug folder: the mail program reads it after we return, so it stays until the next mail.
std::optional<std::string> privateCopy(const std::string& data, const std::string& name) {
  const std::string dir = MorFileHandler::debugLogPath() + "/outgoing";
  if (!ensure_private_dir(dir)) return std::nullopt;
  const std::string path = dir + "/" + name;
  if (!write_private_file(path, data)) return std::nullopt;
  return path;
}

}  // namespace

MorDebugMenu::MorDebugMenu(const MorFeatureList& features, std::string appTitle, MailService& mail, QWidget* parent)
    : QWidget(parent), appTitle_(std::move(appTitle)), mail_(mail), settings_(features) {
  setAccessibleName("Debug Settings");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  addTitleBar(this, column, "Debug Settings", "Back", "Back to Options", QMargins(8, 4, 8, 4));
  form_ = new MorForm(this);
  form_->didSelectCell = [this](MorFormRow* row) { didSelectCell(row); };
  column->addWidget(form_, 1);
  initializeCells();
}

MorDebugMenu::~MorDebugMenu() = default;

void MorDebugMenu::initializeCells() {
  settings_.loadDebugValues();
  form_->clear();
  MorFormSection* options = form_->addSection("Debug Options");
  for (const DebugCategory* c : settings_.shownCategories()) {
    std::string key = c->key;
    form_->addRow(options, FormRowKind::Switch, c->title,
                  {[this, key] { return QString::number(settings_.value(key)); },
                   [this, key](const QString& v) { settings_.setValue(key, v.toInt() != 0); }});
  }
  MorFormSection* crashes = form_->addSection("Crash Reports");
  form_->addRow(crashes, FormRowKind::Switch, "Collect Crash Reports",
                {[] { return QString::number(!MorCrashCollector::collectionDisabled()); },
                 [](const QString& v) { MorCrashCollector::setCollectionDisabled(v.toInt() == 0); }});
  MorFormSection* maintenance = form_->addSection("Maintenance");
  form_->addRow(maintenance, FormRowKind::Plain, "Email Debug Log")->setTag(kTagEmail);
  form_->addRow(maintenance, FormRowKind::Plain, "View Debug Log")->setTag(kTagView);
  form_->addRow(maintenance, FormRowKind::Plain, "Delete Debug Log")->setTag(kTagDelete);
  // The size is told, not pressed.
  form_->addRow(maintenance, FormRowKind::Info, q(MorDebugLogSizeString(MorFileHandler::fileSize(MorFileHandler::debugLogFilePath()))))
      ->setTag(kTagLogSize);
  form_->reloadValues();
}

void MorDebugMenu::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Appearing: the stored choices and the log's size again.
  settings_.loadDebugValues();
  form_->reloadValues();
  refreshLogSize();
}

void MorDebugMenu::refreshLogSize() {
  for (MorFormRow* r : form_->rows())
    if (r->tag() == kTagLogSize)
      r->setTitle(q(MorDebugLogSizeString(MorFileHandler::fileSize(MorFileHandler::debugLogFilePath()))));
}

void MorDebugMenu::hideEvent(QHideEvent* event) {
  settings_.saveSettings();
  QWidget::hideEvent(event);
}

void MorDebugMenu::didSelectCell(MorFormRow* row) {
  switch (row->tag()) {
    case kTagEmail: mailLog(); break;
    case kTagView: viewLog(); break;
    case kTagDelete: confirmDelete(); break;
    default: break;
  }
}

void MorDebugMenu::mailLog() {
  MailMessage m;
  m.recipient = MorSupportAddress();
  m.subject = MorFileHandler::shownName(appTitle_) + " Debug Trace";
  m.body = "Debug trace log\n\n";
  MorFileHandler store;
  if (MorFileHandler::fileSize(MorFileHandler::debugLogFilePath()) > 0) {
    std::optional<std::string> copy = privateCopy(store.debugLogData(), "debug.txt");
    if (!copy) {
      showAlert("Cannot Send Email", "The debug log could not be prepared for mailing.", {"OK"});
      return;
    }
    m.attachments.push_back({"debug.txt", "text/plain", *copy});
  }
  // The window keeps answering while the mail program runs.
  mail_.mailLater(m, [self = QPointer(this)](bool taken, const std::string& reason) {
    if (taken) return;
    if (self)
      self->showAlert("Cannot Send Email", q(reason), {"OK"});
    else
      showOneButtonAlert("Cannot Send Email", reason, "OK");
  });
}

void MorDebugMenu::viewLog() {
  auto* viewer = new QPlainTextEdit();
  viewer->setAccessibleName("Debug Log");
  viewer->setReadOnly(true);
  MorFileHandler store;
  viewer->setPlainText(QString::fromUtf8(store.debugLogData()));
  if (isSignalConnected(QMetaMethod::fromSignal(&MorDebugMenu::pushScreen))) {
    // The viewer's page has its way back (the button, Escape, Alt+Left).
    // Back shows this screen again (its own page, when it was pushed in one).
    auto page = std::make_shared<QPointer<QWidget>>();
    QPointer<QWidget> returnTo = parentWidget() ? parentWidget() : this;
    *page = pageWithBack(viewer, "Back to Debug Settings", [page, returnTo, self = QPointer<MorDebugMenu>(this)] {
      QWidget* shown = *page;
      if (!shown) return;
      if (returnTo && self) emit self->pushScreen(returnTo);
      shown->hide();
      shown->deleteLater();
    });
    emit pushScreen(*page);
    viewer->setFocus(Qt::OtherFocusReason);  // the page's keys (Escape, Alt+Left) work at once
  } else {
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->resize(size());
    viewer->show();
  }
}

void MorDebugMenu::confirmDelete() {
  showAlert(
      "Delete Log File", "Are you sure you want to delete your log file?", {"Cancel", "Delete"},
      [this](int i) {
        if (i == 0) return;
        MorFileHandler store;
        store.deleteDebugLog();
        refreshLogSize();
      },
      1);
}

void MorDebugMenu::showAlert(const QString& title, const QString& message, const QStringList& buttons,
                             std::function<void(int)> dismissed, int destructive) {
  if (alertView_) alertView_->deleteLater();
  auto* box = new MorAlertView(window());
  alertView_ = box;
  box->setAccessibleName(title);
  box->setTitle(title.toStdString());
  box->setMessage(message.toStdString());
  std::vector<std::string> titles;
  for (const QString& b : buttons) titles.push_back(b.toStdString());
  box->setButtonTitles(titles);
  box->setDestructiveButton(destructive);
  box->buttonPressed = [this, box, dismissed](int i) {
    if (alertView_ == box) alertView_ = nullptr;
    box->dismiss();
    box->deleteLater();
    if (dismissed) dismissed(i);
  };
  box->show();
}

}  // namespace bv
