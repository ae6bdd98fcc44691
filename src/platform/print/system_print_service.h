// The print service of the program and of brisvale-session: documents to the system's
// default printer through CUPS, on a thread of its own so a slow printer never holds the
// screen; PDF and pictures through Qt; mail through xdg-email. What the person is told
// of a failed job, and how they answer, is the owner's (the windowed application shows
// a question; the headless driver reports it and saves the job as PDF).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "session/printing/print_service.h"

namespace bv {

class SystemPrintService : public PrintService {
 public:
  using FailureHandler = std::function<void(const std::string& jobName, const std::string& reason, bool noPrinter,
                                            std::function<void(PrintDecision, const std::string&)> decide)>;
  SystemPrintService();
  ~SystemPrintService() override;

  void print(const PrintDocument& document, std::function<void(PrintOutcome)> done) override;
  bool savePdf(const PrintDocument& document, const std::string& path, std::string* reason) override;
  bool mail(const MailMessage& message, std::string* reason) override;
  std::string encodeImage(const std::string& png, int type) override;
  void jobFailed(const std::string& jobName, const std::string& reason, bool noPrinter,
                 std::function<void(PrintDecision, const std::string&)> decide) override;
  void after(int milliseconds, std::function<void()> fn) override;

  void setFailureHandler(FailureHandler handler) { failure_ = std::move(handler); }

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
  // Jobs go to the printer one after another, in the order they were printed.
  void startNext();
  FailureHandler failure_;
  std::deque<Queued> queue_;
  bool sending_ = false;
  std::shared_ptr<bool> alive_;
};

// A free path for a PDF of the job in the print folder of the program's own
// (documents/"prints", made 0700): "NAME N.pdf" with the first N no file has; empty with
// the reason. savePdf creates the file new (never over one that is there, never through
// a link).
std::string newPrintFolderPath(const std::string& jobName, std::string* reason);

}  // namespace bv
