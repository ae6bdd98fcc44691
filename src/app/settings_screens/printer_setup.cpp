#include "app/settings_screens/printer_setup.h"

#include <sys/stat.h>

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "app/alerts/alert_panel.h"
#include "app/alerts/outside_work.h"
#include "app/settings_screens/pickers.h"
#include "lib/os/files.h"
#include "lib/os/paths.h"
#include "lib/util/strings.h"
#include "platform/print/pdf_pages.h"
#include "platform/print/system_print_service.h"
#include "session/config/features.h"
#include "session/printing/printing.h"
#include "session/runtime/app.h"

namespace bv {
namespace {

// What a question or dialog says when its one answer settles several waiting jobs.
std::string answerIsForAll(size_t jobs) {
  return "The answer is for all " + groupedCount(jobs) + " print jobs that wait.";
}

// Whose a question about waiting jobs is. The host's jobs alone: it waits for the person
// to turn to it, so keys typed for the terminal answer nothing. Once it holds a job the
// person asked for (their Print Screen) it is theirs and takes the keys as every question
// they raise does; their press joining a question the host's jobs opened is their turn to
// it.
struct Whose {
  bool person = false;
  // The job joins: true when it makes the question the person's.
  bool joins(const PrintDocument& job) { return !person && (person = job.personAsked); }
};

// The files of jobs saved with one answer: the first where the person chose, the others
// beside it ("NAME 2.pdf", "NAME 3.pdf", ...), each name taken by making its file, so that
// another program saving beside the same file at the same moment takes names of its own.
// The names are held until this goes: one no save filled is free again then.
class PdfPaths {
 public:
  explicit PdfPaths(std::string chosen) : chosen_(std::move(chosen)) {
    const size_t slash = chosen_.rfind('/');
    folder_ = slash == std::string::npos ? "." : chosen_.substr(0, slash);
    stem_ = chosen_.substr(slash == std::string::npos ? 0 : slash + 1);
    if (stem_.size() > 4 && QString::fromStdString(stem_.substr(stem_.size() - 4)).compare(".pdf", Qt::CaseInsensitive) == 0)
      stem_.resize(stem_.size() - 4);
  }
  // The next file's path. Where no file can be made beside the first (a full disk), the
  // next name's: the save makes it itself and tells why it cannot.
  std::string next() {
    if (first_) {
      first_ = false;
      return chosen_;
    }
    const auto nameAt = [&](int n) { return stem_ + " " + std::to_string(n) + ".pdf"; };
    NewFile file = make_new_file(folder_, nameAt, nullptr, n_);
    if (!file.made()) return folder_ + "/" + nameAt(n_);
    n_ = file.index + 1;
    held_.emplace_back(std::move(file));
    return held_.back().path();
  }

 private:
  std::string chosen_, folder_, stem_;
  bool first_ = true;
  int n_ = 2;
  std::vector<HeldFileName> held_;
};

class FailedJobQuestions;

// The windowed program's print service: a job for the printer is shown in the print
// dialog first (printer, copies, pages, two-sided). One dialog is open at a time, and as
// the failed jobs' question does, it gathers: the jobs that wait when it opens and those
// that come while it is open are all answered by it (the pages chosen are the first
// job's; the others print whole). Once the person presses Print they go to the printer
// they chose through CUPS, with only the options that printer supports, and a busy
// printer's next try goes to the same printer with the same choices; "Print to File"
// writes the PDFs where they said. Where no printer exists the job is not an error: saving
// it as PDF is offered instead.
class DialogPrintService : public SystemPrintService {
 public:
  ~DialogPrintService() override { DialogPrintService::end(); }
  // The program ends: a job the dialog has not been shown for yet (one the ending's own
  // disconnect closed among them) is never begun; it is kept as a PDF, as are the failed
  // jobs whose question had not come yet.
  void end() override;
  void setQuestions(std::shared_ptr<FailedJobQuestions> questions) { questions_ = std::move(questions); }
  // From the close that went through: the questions and the dialog keep their jobs before
  // the service's own end.
  bool ending() const override { return OutsideWorkGate::shared().ending() || SystemPrintService::ending(); }
  void print(const PrintDocument& document, std::function<void(PrintOutcome)> done) override {
    Waiting job{document, &document, std::move(done)};
    // Past the end the server is asked nothing more: the job is kept.
    if (ended_) {
      keepAtEnd(job, "was not printed before the program ended");
      return job.done({PrintResult::Cancelled, ""});
    }
    if (asking_) {
      asking_->push_back(std::move(job));
      if (dialog_) dialog_->setWindowTitle(dialogTitle(asking_->size()));
      if (askingWhose_.joins(document) && dialog_) turnToWaitingQuestion(*dialog_);
      return;
    }
    waiting_.push_back(std::move(job));
    settleLater();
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
  // Jobs are settled from the main loop, never inside the engine's handling of the
  // host's bytes that ended them. The print server is never asked on the window's thread:
  // whether it has a printer is asked on a thread of the print kit, with a job's bounded
  // wait, and the print dialog opens only once the server has answered that it has one.
  void settleLater() {
    if (settling_) return;
    settling_ = true;
    later([this] {
      settling_ = false;
      lookUp();
    });
  }
  // One question to the server at a time; the jobs that come meanwhile wait for its answer.
  void lookUp() {
    if (busy_ || waiting_.empty()) return;
    busy_ = true;
    askPrinters([this, alive = std::weak_ptr<bool>(alive_)](const PrinterList& printers) {
      if (!alive.expired()) answered(printers);
    });
  }
  void answered(const PrinterList& printers) {
    if (printers.answered && !printers.names.empty()) return later([this, printers] { showDialog(printers); });
    // No printer, or a server that did not answer: there is no dialog to wait for.
    settleEachLater(printers.answered ? PrintOutcome{PrintResult::NoPrinter, kNoPrinter}
                                      : PrintOutcome{PrintResult::Failed, printers.problem},
                    waiting_.size());
  }
  // The jobs the answer is for, one a turn of the loop, so one answered while the question
  // about the ones before is open joins that question (FailedJobQuestions).
  void settleEachLater(const PrintOutcome& outcome, size_t jobs) {
    later([this, outcome, jobs] {
      if (jobs == 0 || waiting_.empty()) return settled();
      Waiting job = std::move(waiting_.front());
      waiting_.pop_front();
      settleEachLater(outcome, jobs - 1);
      job.done(outcome);
    });
  }
  // The print dialog, one at a time, for every job that waits.
  void showDialog(const PrinterList& printers) {
    std::vector<Waiting> jobs(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
    waiting_.clear();
    const std::weak_ptr<bool> alive = alive_;
    if (!jobs.empty()) ask(std::move(jobs), printers);
    if (!alive.expired()) settled();
  }
  // Jobs that came after the answer ask the server again.
  void settled() {
    busy_ = false;
    if (!waiting_.empty()) settleLater();
  }
  // Calls fn on the main loop while the service is there.
  void later(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [alive = std::weak_ptr<bool>(alive_), fn = std::move(fn)] {
      if (!alive.expired()) fn();
    }, Qt::QueuedConnection);
  }

  static void keepAtEnd(const Waiting& job, const std::string& why) {
    keepPrintJobAtEnd(renderPrintPdf(job.document), job.document.name, printJobAtEnd(job.document.name), why);
  }

  static QString dialogTitle(size_t jobs) {
    return jobs > 1 ? QString::fromStdString("Print: " + answerIsForAll(jobs)) : QString("Print");
  }

  // The print dialog for the jobs, once the print server has said it has these printers.
  void ask(std::vector<Waiting> jobs, const PrinterList& printers) {
    auto settleAll = [&jobs](const PrintOutcome& outcome) {
      for (Waiting& job : jobs) job.done(outcome);
    };
    const PrintDocument& first = jobs.front().document;
    QPrinter printer;  // the system's default printer
    printer.setDocName(QString::fromStdString(first.name));
    printer.setCreator("Brisvale");
    if (first.duplex && printers.defaultDuplex) printer.setDuplex(QPrinter::DuplexLongSide);
    const int pages = first.image ? 1 : std::max<int>(1, static_cast<int>(first.pages.size()));
    printer.setFromTo(1, pages);
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setWindowTitle(dialogTitle(jobs.size()));
    dialog.setAccessibleName("Print Dialog");
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, pages > 1);
    dialog.setMinMax(1, pages);
    // Every control a person or a test driver reaches has a name.
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
      if (button->accessibleName().isEmpty()) button->setAccessibleName(button->text().remove('&'));
    int result;
    {
      // The dialog's own loop is a question, and the dialog says what waits for it.
      const OutsideWorkGate::Hold question(waitingWorkNoteIn(&dialog));
      // Jobs that come while it is open join it.
      asking_ = &jobs;
      dialog_ = &dialog;
      askingWhose_ = {};
      for (const Waiting& job : jobs) askingWhose_.joins(job.document);
      execWaitingForPerson(dialog, askingWhose_.person);
      result = dialog.result();
      asking_ = nullptr;
      dialog_ = nullptr;
    }
    // The program ended while the dialog waited (its end closes it): no answer was given,
    // and the jobs are kept as PDF.
    if (OutsideWorkGate::shared().ending()) {
      for (Waiting& job : jobs) {
        keepAtEnd(job, "waited for the print dialog when the program ended");
        job.done({PrintResult::Cancelled, ""});
      }
      return;
    }
    if (result != QDialog::Accepted) return settleAll({PrintResult::Cancelled, ""});
    Choice choice;
    if (printer.printRange() == QPrinter::PageRange) {
      choice.fromPage = printer.fromPage();
      choice.toPage = printer.toPage();
    }
    if (printer.outputFormat() == QPrinter::PdfFormat) {
      // "Print to File": Qt writes the PDFs itself, the first where the person said and
      // the others beside it; no printer is involved.
      PdfPaths paths(printer.outputFileName().toStdString());
      for (Waiting& job : jobs) {
        const bool firstJob = &job == &jobs.front();
        printer.setOutputFileName(QString::fromStdString(paths.next()));
        if (!paintPrintDocument(job.document, printer, firstJob ? choice.fromPage : 0, firstJob ? choice.toPage : 0))
          job.done({PrintResult::Failed, "The file " + printer.outputFileName().toStdString() + " could not be written."});
        else
          job.done({PrintResult::Done, ""});
      }
      return;
    }
    choice.destination = printer.printerName().toStdString();
    choice.copies = std::max(1, printer.copyCount());
    choice.duplex = printer.duplex() != QPrinter::DuplexNone;
    for (Waiting& job : jobs) {
      chosen_[job.key] = choice;
      send(job.document, choice, forget(job.key, std::move(job.done)));
      choice.fromPage = choice.toPage = 0;  // the pages chosen are the first job's
    }
  }

  static constexpr const char* kNoPrinter = "There is no printer on this computer.";
  std::deque<Waiting> waiting_;
  std::vector<Waiting>* asking_ = nullptr;  // the jobs the open dialog answers
  Whose askingWhose_;
  QPrintDialog* dialog_ = nullptr;
  std::map<const void*, Choice> chosen_;
  bool settling_ = false;
  bool ended_ = false;
  bool busy_ = false;  // the server asked, its answer being settled, or the dialog open
  std::shared_ptr<FailedJobQuestions> questions_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Asks where to save the job as PDF; empty when the person cancels.
std::string askPdfPath(const std::string& jobName) {
  // The file dialog's own loop is a question, and the dialog says what waits for it.
  const OutsideWorkGate::Hold question(waitingWorkNoteIn(nullptr));
  QString path = QFileDialog::getSaveFileName(QApplication::activeWindow(), "Save as PDF",
                                              desktopSaveFolder() + "/" + QString::fromStdString(bareFileName(jobName, "Print")) + ".pdf",
                                              "PDF (*.pdf)");
  return path.toStdString();
}

// The question about jobs that were not printed. One is open at a time: a job that fails
// while it is open joins it when it is of the same kind (no printer, or a failed print),
// and the one answer settles every job it holds, so a host that prints again and again
// never stacks question over question. A job of the other kind waits for its own
// question, which comes after this one is answered.
//
// A quit never answers it: the window's close puts it aside until the close is decided,
// and a close the person cancels leaves it waiting. Once the program ends (a close gone
// through, the last window, the host's close) every job it holds or that fails after is
// kept as a PDF in the print folder, through the session's own save, and told.
class FailedJobQuestions : public std::enable_shared_from_this<FailedJobQuestions> {
 public:
  using Decide = std::function<void(PrintDecision, const std::string&)>;

  void ask(const PrintDocument& job, const std::string& reason, bool noPrinter, Decide decide) {
    if (OutsideWorkGate::shared().ending()) return keepAtEnd(job.name, reason, decide);
    auto same = [&](const Asking& a) { return a.noPrinter == noPrinter; };
    // An open question answered already (it has gone, its loop returning once the questions
    // opened over it meanwhile have) settles only the jobs it held: this one asks anew.
    if (open_ && same(*open_) && !(box_ && box_->answered())) {
      open_->decides.push_back(std::move(decide));
      if (box_) box_->setMessage(message(*open_));
      if (open_->whose.joins(job) && box_) box_->turnTo();
      return;
    }
    for (Asking& later : later_)
      if (same(later)) {
        later.whose.joins(job);
        return later.decides.push_back(std::move(decide));
      }
    later_.push_back({job.name, reason, noPrinter, {}, {}});
    later_.back().whose.joins(job);
    later_.back().decides.push_back(std::move(decide));
    if (!open_ && !delivering_) askNext();
  }

 private:
  struct Asking {
    std::string jobName, reason;
    bool noPrinter = false;
    std::vector<Decide> decides;  // every job the answer is for
    Whose whose;
  };

  static std::string message(const Asking& a) {
    std::string text = a.noPrinter ? "Save " + a.jobName + " as PDF?" : a.jobName + " was not printed.";
    if (!a.reason.empty()) text += "\n" + a.reason;
    if (a.decides.size() > 1) text += "\n" + answerIsForAll(a.decides.size());
    return text;
  }

  void askNext() {
    if (later_.empty()) return;
    // The person may quit while the question is open: what it holds lives until it ends.
    const std::shared_ptr<FailedJobQuestions> self = shared_from_this();
    auto asking = std::make_shared<Asking>(std::move(later_.front()));
    later_.pop_front();
    open_ = asking;
    PrintDecision decision = PrintDecision::Discard;
    std::string path;
    // Without a printer, saving the job as PDF is offered; it is not an error. The first
    // button drops the job, the second (the default) tries again or saves.
    const int save = asking->noPrinter ? 1 : 2;
    bool answered = false;
    bool ending = false;  // the program ended while it was asked: nobody answered
    for (;;) {
      MorAlertView box(MorAlertView::hostWindow(QApplication::activeWindow()));
      const std::string title = asking->noPrinter ? "Save as PDF" : "Print Failed";
      box.setAccessibleName(QString::fromStdString(title));
      // Once they have answered (a file dialog cancelled brings it back) it is theirs.
      box.setWaitsForPerson(!answered && !asking->whose.person);
      box.setTitle(title);
      box.setMessage(message(*asking));
      if (asking->noPrinter)
        box.setButtonTitles({"Cancel", "Save as PDF…"});
      else
        box.setButtonTitles({"Discard", "Try Again", "Save as PDF…"});
      box.setStaysThroughAClose(true);
      box_ = &box;
      const int pressed = box.exec();
      box_ = nullptr;
      answered = true;
      if (OutsideWorkGate::shared().ending()) {
        ending = true;
        break;
      }
      if (!asking->noPrinter && pressed == 1) {
        decision = PrintDecision::Retry;
      } else if (pressed == save) {
        path = askPdfPath(asking->jobName);
        // A cancelled file dialog leaves the jobs waiting: the question comes again.
        if (path.empty()) continue;
        decision = PrintDecision::SaveAsPdf;
      }
      break;
    }
    // Answers are handed on with nothing open: a job the answer does not settle (a PDF
    // that could not be written) asks again after this.
    open_.reset();
    delivering_ = true;
    if (ending) {
      for (Decide& decide : asking->decides) keepAtEnd(asking->jobName, asking->reason, decide);
      delivering_ = false;
      return end();  // what waited behind it too: nothing more is asked
    }
    PdfPaths paths(path);
    for (Decide& decide : asking->decides) decide(decision, decision == PrintDecision::SaveAsPdf ? paths.next() : "");
    delivering_ = false;
    if (!later_.empty())
      QMetaObject::invokeMethod(QCoreApplication::instance(), [weak = weak_from_this()] {
        if (auto self = weak.lock(); self && !self->open_ && !self->delivering_) self->askNext();
      }, Qt::QueuedConnection);
  }

 public:
  // The program ends: the jobs that wait for a question of their own are kept.
  void end() {
    std::deque<Asking> left;
    left.swap(later_);
    for (Asking& later : left)
      for (Decide& decide : later.decides) keepAtEnd(later.jobName, later.reason, decide);
  }

 private:
  // The program ends: the job is saved as PDF in the print folder by the session (decide),
  // and told. A save that fails comes back here as a failed job while it is kept
  // (keeping_): it is told and dropped, never tried again.
  void keepAtEnd(const std::string& jobName, const std::string& reason, const Decide& decide) {
    const std::string what = printJobAtEnd(jobName);
    const std::string why = "waited for the person when the program ended";
    if (keeping_) {
      saveFailed_ = true;
      tellKeptAtEnd(what, why, "", reason.empty() ? "it could not be written" : reason);
      return decide(PrintDecision::Discard, "");
    }
    std::string whyNot;
    const HeldFileName file = newPrintFolderFile(jobName, &whyNot);
    if (file.path().empty()) {
      tellKeptAtEnd(what, why, "", whyNot);
      return decide(PrintDecision::Discard, "");
    }
    keeping_ = true;
    saveFailed_ = false;
    decide(PrintDecision::SaveAsPdf, file.path());
    keeping_ = false;
    // Said only once the file is written: a session already gone saves nothing (and the
    // name it held is free again).
    if (!saveFailed_) tellKeptAtEnd(what, why, file.path(), file.taken() ? "" : "the session had ended");
  }

  std::shared_ptr<Asking> open_;
  MorAlertView* box_ = nullptr;
  bool delivering_ = false;
  bool keeping_ = false;     // a job is being saved at the program's end
  bool saveFailed_ = false;  // and its save came back failed
  std::deque<Asking> later_;
};

void DialogPrintService::end() {
  ended_ = true;
  std::deque<Waiting> left;
  left.swap(waiting_);
  for (const Waiting& job : left) keepAtEnd(job, "was not printed before the program ended");
  if (questions_) questions_->end();
  SystemPrintService::end();
}

}  // namespace

std::unique_ptr<PrintService> makePrintService() {
  auto service = std::make_unique<DialogPrintService>();
  auto questions = std::make_shared<FailedJobQuestions>();
  service->setQuestions(questions);
  service->setFailureHandler([questions](const PrintDocument& job, const std::string& reason, bool noPrinter,
                                         FailedJobQuestions::Decide decide) {
    questions->ask(job, reason, noPrinter, std::move(decide));
  });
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
