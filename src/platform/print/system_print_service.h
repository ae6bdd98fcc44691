// The print service of the program and of brisvale-session: documents to the system's
// default printer through CUPS, on a thread of its own so a slow printer never holds the
// screen; PDF and pictures through Qt; mail through xdg-email. What the person is told
// of a failed job, and how they answer, is the owner's (the windowed application shows
// a question; the headless driver reports it and saves the job as PDF).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/os/files.h"
#include "platform/print/cups_destination.h"
#include "platform/print/mail_handoff.h"
#include "session/printing/print_service.h"

namespace bv {

class SystemPrintService : public PrintService {
 public:
  using FailureHandler = std::function<void(const PrintDocument& job, const std::string& reason, bool noPrinter,
                                            std::function<void(PrintDecision, const std::string&)> decide)>;
  SystemPrintService();
  ~SystemPrintService() override;

  void print(const PrintDocument& document, std::function<void(PrintOutcome)> done) override;
  bool savePdf(const PrintDocument& document, const std::string& path, std::string* reason) override;
  bool mail(const MailMessage& message, std::string* reason) override;
  void mailLater(const MailMessage& message, std::function<void(bool, const std::string&)> done) override;
  void mailJob(std::shared_ptr<const PrintDocument> job, const MailMessage& message,
               std::function<void(bool, const std::string&)> done) override;
  std::string encodeImage(const std::string& png, int type) override;
  void jobFailed(const PrintDocument& job, const std::string& reason, bool noPrinter,
                 std::function<void(PrintDecision, const std::string&)> decide) override;
  void after(int milliseconds, std::function<void()> fn) override;
  void printAgainLater(std::shared_ptr<const PrintDocument> job, int milliseconds, std::function<void()> again) override;
  bool ending() const override { return ended_; }
  // The program ends: the job being sent and the mail program running get a bounded time
  // to finish (kPrintEndingWaitMs); what did not go out (a job waiting for a busy
  // printer's next try among them) is kept as a PDF in the print folder, or told. Nothing
  // is answered after it; the service's end does it too.
  void end() override;

  void setFailureHandler(FailureHandler handler) { failure_ = std::move(handler); }

  // Asks the print server for its printers on a thread of the service's own, with a job's
  // bounded wait, and calls done with the answer on the main loop: the window never waits
  // for the server. One question is asked at a time; a caller who asks while it is open
  // gets its answer. Nothing is answered once the service has ended.
  void askPrinters(std::function<void(const PrinterList&)> done);

 protected:
  // Where a job goes and how: the destination (empty: the system's default), copies,
  // two-sided, the pages (counted from 1; 0: the first or the last).
  struct Choice {
    std::string destination;
    int copies = 1;
    bool duplex = true;
    int fromPage = 0, toPage = 0;
  };
  // Makes the PDF of the chosen pages and queues it for the chosen destination.
  void send(const PrintDocument& document, const Choice& choice, std::function<void(PrintOutcome)> done);

 private:
  struct Queued {
    std::string pdf, title;
    Choice choice;
    std::function<void(PrintOutcome)> done;
  };
  struct ServerCall;  // what the main loop shares with a thread that talks to the print server
  struct Sender;      // the job on the sender thread and its outcome
  struct Asker;       // the printers asked for and the answer
  // Jobs go to the printer one after another, in the order they were printed.
  void startNext();
  // The outcome of the job on the sender thread, once it has come (on the main loop).
  void sent();
  // The print server's printers, once the asker thread has them (on the main loop).
  void asked();
  FailureHandler failure_;
  bool ended_ = false;
  std::deque<Queued> queue_;
  // The jobs waiting for a busy printer's next try, by the number of their wait.
  std::map<uint64_t, std::shared_ptr<const PrintDocument>> nextTries_;
  uint64_t lastTry_ = 0;
  bool sending_ = false;
  std::shared_ptr<Sender> sender_;
  std::thread senderThread_;
  std::shared_ptr<Asker> asker_;
  std::thread askerThread_;
  std::vector<std::function<void(const PrinterList&)>> askedBy_;
  MailQueue mails_;
  std::shared_ptr<bool> alive_;
};

// How long the end of the program waits for a job being sent or a mail program running.
inline constexpr int kPrintEndingWaitMs = 5000;

// A job that did not go out before the program ended (what: "the print job "NAME"", "the
// e-mail "SUBJECT""; why: what became of it), its PDF saved in the print folder and
// told either way (tellAtProgramEnd).
void keepPrintJobAtEnd(const std::string& pdf, const std::string& jobName, const std::string& what,
                       const std::string& why);
// The print job's words in what the end tells.
std::string printJobAtEnd(const std::string& jobName);
// Tells the end's keeping of a job: saved at path, else not saved for the reason.
void tellKeptAtEnd(const std::string& what, const std::string& why, const std::string& path, const std::string& reason);

// The file for a PDF of the job in the print folder of the program's own
// (documents/"prints", made 0700): "NAME N.pdf" with the first N no file has, the name
// taken by making the file (make_new_file), so that programs keeping jobs on one documents
// folder at the same moment each take a name of their own. It is held for savePdf, which
// writes into it; none is held (the reason set) when no file can be made there.
HeldFileName newPrintFolderFile(const std::string& jobName, std::string* reason);

}  // namespace bv
