#include "app/settings_screens/printer_setup.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <memory>

#include "platform/print/system_print_service.h"
#include "session/config/features.h"
#include "session/printing/printing.h"
#include "session/runtime/app.h"

namespace bv {
namespace {

std::unique_ptr<SystemPrintService>& service() {
  static std::unique_ptr<SystemPrintService> s;
  return s;
}

// Asks where to save the job as PDF; empty when the person cancels.
std::string askPdfPath(const std::string& jobName) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  QString path = QFileDialog::getSaveFileName(QApplication::activeWindow(), "Save as PDF",
                                              folder + "/" + QString::fromStdString(jobName) + ".pdf", "PDF (*.pdf)");
  return path.toStdString();
}

void askAboutFailedJob(const std::string& jobName, const std::string& reason, bool noPrinter,
                       std::function<void(PrintDecision, const std::string&)> decide) {
  QMessageBox box(QApplication::activeWindow());
  box.setIcon(QMessageBox::Warning);
  box.setWindowTitle(noPrinter ? "No Printer" : "Print Failed");
  box.setText(QString::fromStdString(jobName + " was not printed."));
  box.setInformativeText(QString::fromStdString(reason));
  QPushButton* retry = noPrinter ? nullptr : box.addButton("Try Again", QMessageBox::AcceptRole);
  QPushButton* save = box.addButton("Save as PDF…", QMessageBox::ActionRole);
  QPushButton* drop = box.addButton(noPrinter ? "Cancel" : "Discard", QMessageBox::RejectRole);
  box.setDefaultButton(retry ? retry : save);
  box.exec();
  if (retry && box.clickedButton() == retry) return decide(PrintDecision::Retry, "");
  if (box.clickedButton() == save) {
    std::string path = askPdfPath(jobName);
    // A cancelled file dialog leaves the job waiting: the question comes again.
    if (path.empty()) return askAboutFailedJob(jobName, reason, noPrinter, std::move(decide));
    return decide(PrintDecision::SaveAsPdf, path);
  }
  (void)drop;
  decide(PrintDecision::Discard, "");
}

}  // namespace

void installPrinting(app_s* app) {
  if (!app) {
    setPrintService(nullptr);
    service().reset();
    return;
  }
  if (!service()) {
    service() = std::make_unique<SystemPrintService>();
    service()->setFailureHandler(askAboutFailedJob);
  }
  setPrintService(service().get());
  app_print_install_hooks(app);
}

void printScreenKey(app_s* app, bool browserMode) {
  if (!app || browserMode || !app_feature_on(app, MOR_FEATURE_PRINT_SCREEN)) return;
  app_print_screen(app);
}

}  // namespace bv
