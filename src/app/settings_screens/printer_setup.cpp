#include "app/settings_screens/printer_setup.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <deque>
#include <map>
#include <memory>

#include "app/alerts/alert_panel.h"
#include "app/alerts/outside_work.h"
#include "app/settings_screens/pickers.h"
#include "lib/os/paths.h"
#include "platform/print/pdf_pages.h"
#include "platform/print/system_print_service.h"
#include "session/config/features.h"
#include "session/printing/printing.h"
#include "session/runtime/app.h"

namespace bv {
namespace {

// The windowed program's print service: a job for the printer is shown in the print
// dialog first (printer, copies, pages, two-sided), one dialog at a time. Once the person
// presses Print it goes to the printer they chose through CUPS, with only the options that
// printer supports, and a busy printer's next try goes to the same printer with the same
// choices; "Print to File" writes the PDF where they said. Where no printer exists the job
// is not an error: saving it as PDF is offered instead.
class DialogPrintService : public SystemPrintService {
 public:
  void print(const PrintDocument& document, std::function<void(PrintOutcome)> done) override {
    waiting_.push_back({document, &document, std::move(done)});
    showNextLater();
  }
  void printAgain(const PrintDocument& document, std::function<void(PrintOutcome)> done) override {
    auto it = chosen_.find(&document);
    if (it == chosen_.end()) return print(document, std::move(done));
    send(document, it->second, forget(&document, std::move(done)));
  }

 private:
  struct Waiting {
    PrintDocument document;  // a copy: the session may end while the dialog waits
    const void* key;         // the job's own document, which its next tries hand in
    std::function<void(PrintOutcome)> done;
  };
  // The choice stays for the busy printer's next try, and goes with any other outcome.
  std::function<void(PrintOutcome)> forget(const void* key, std::function<void(PrintOutcome)> done) {
    return [this, alive = std::weak_ptr<bool>(alive_), key, done = std::move(done)](PrintOutcome outcome) {
      if (!alive.expired() && outcome.result != PrintResult::Busy) chosen_.erase(key);
      done(std::move(outcome));
    };
  }
  // The dialog runs from the main loop, never inside the engine's handling of the host's
  // bytes that ended the job.
  void showNextLater() {
    if (showing_ || waiting_.empty()) return;
    showing_ = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.expired()) return;
      Waiting job = std::move(waiting_.front());
      waiting_.pop_front();
      ask(job.document, job.key, std::move(job.done));
      if (alive.expired()) return;
      showing_ = false;
      showNextLater();
    }, Qt::QueuedConnection);
  }

  void ask(const PrintDocument& document, const void* key, std::function<void(PrintOutcome)> done) {
    if (QPrinterInfo::availablePrinterNames().isEmpty())
      return done({PrintResult::NoPrinter, "There is no printer on this computer."});
    QPrinter printer;  // the system's default printer
    printer.setDocName(QString::fromStdString(document.name));
    printer.setCreator("Brisvale");
    if (document.duplex && QPrinterInfo(printer).supportedDuplexModes().contains(QPrinter::DuplexLongSide))
      printer.setDuplex(QPrinter::DuplexLongSide);
    const int pages = document.image ? 1 : std::max<int>(1, static_cast<int>(document.pages.size()));
    printer.setFromTo(1, pages);
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setWindowTitle("Print");
    dialog.setAccessibleName("Print Dialog");
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, pages > 1);
    dialog.setMinMax(1, pages);
    // Every control a person or a test driver reaches has a name.
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
      if (button->accessibleName().isEmpty()) button->setAccessibleName(button->text().remove('&'));
    const OutsideWorkGate::Hold question;  // the dialog's own loop is a question
    if (dialog.exec() != QDialog::Accepted) return done({PrintResult::Cancelled, ""});
    Choice choice;
    if (printer.printRange() == QPrinter::PageRange) {
      choice.fromPage = printer.fromPage();
      choice.toPage = printer.toPage();
    }
    if (printer.outputFormat() == QPrinter::PdfFormat) {
      // "Print to File": Qt writes the PDF itself; no printer is involved.
      if (!paintPrintDocument(document, printer, choice.fromPage, choice.toPage))
        return done({PrintResult::Failed, "The file " + printer.outputFileName().toStdString() + " could not be written."});
      return done({PrintResult::Done, ""});
    }
    choice.destination = printer.printerName().toStdString();
    choice.copies = std::max(1, printer.copyCount());
    choice.duplex = printer.duplex() != QPrinter::DuplexNone;
    chosen_[key] = choice;
    send(document, choice, forget(key, std::move(done)));
  }

  std::deque<Waiting> waiting_;
  std::map<const void*, Choice> chosen_;
  bool showing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Asks where to save the job as PDF; empty when the person cancels.
std::string askPdfPath(const std::string& jobName) {
  const OutsideWorkGate::Hold question;  // the file dialog's own loop is a question
  QString path = QFileDialog::getSaveFileName(QApplication::activeWindow(), "Save as PDF",
                                              desktopSaveFolder() + "/" + QString::fromStdString(bareFileName(jobName, "Print")) + ".pdf",
                                              "PDF (*.pdf)");
  return path.toStdString();
}

void askAboutFailedJob(const std::string& jobName, const std::string& reason, bool noPrinter,
                       std::function<void(PrintDecision, const std::string&)> decide) {
  // Without a printer, saving the job as PDF is offered; it is not an error. The first
  // button drops the job, the second (the default) tries again or saves.
  MorAlertView box(MorAlertView::hostWindow(QApplication::activeWindow()));
  const std::string title = noPrinter ? "Save as PDF" : "Print Failed";
  box.setAccessibleName(QString::fromStdString(title));
  box.setTitle(title);
  box.setMessage((noPrinter ? "Save " + jobName + " as PDF?" : jobName + " was not printed.") +
                 (reason.empty() ? "" : "\n" + reason));
  if (noPrinter)
    box.setButtonTitles({"Cancel", "Save as PDF…"});
  else
    box.setButtonTitles({"Discard", "Try Again", "Save as PDF…"});
  const int pressed = box.exec();
  const int save = noPrinter ? 1 : 2;
  if (!noPrinter && pressed == 1) return decide(PrintDecision::Retry, "");
  if (pressed == save) {
    std::string path = askPdfPath(jobName);
    // A cancelled file dialog leaves the job waiting: the question comes again.
    if (path.empty()) return askAboutFailedJob(jobName, reason, noPrinter, std::move(decide));
    return decide(PrintDecision::SaveAsPdf, path);
  }
  decide(PrintDecision::Discard, "");
}

}  // namespace

std::unique_ptr<PrintService> makePrintService() {
  auto service = std::make_unique<DialogPrintService>();
  service->setFailureHandler(askAboutFailedJob);
  return service;
}

void installPrinting(app_s* app, PrintService& service, MorPrintConfigModel& printers) {
  app->printService = &service;
  app->printers = &printers;
  app_print_install_hooks(app);
}

void printScreenKey(app_s* app, bool browserMode) {
  if (!app || browserMode || !app_feature_on(app, MOR_FEATURE_PRINT_SCREEN)) return;
  app_print_screen(app);
}

}  // namespace bv
