// What printing asks of the platform: sending a document to the system's printer,
// saving it as PDF, handing a message to the desktop's mail program, encoding a screen
// picture, and telling the person about a job that failed. The platform implements it
// over CUPS and Qt (src/platform/print). Whoever makes a session record hands it the
// service its jobs go to (app_s.printService); tests hand in a recording one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/mail/mail_message.h"

namespace bv {

// One page of a text job: its lines, each at most the job's column count long.
struct PrintPage {
  std::vector<std::u32string> lines;
};

// A document to print or save: text pages, or a picture (the bytes of a PNG, JPEG or
// PDF file) drawn on one page.
struct PrintDocument {
  std::string name;  // the job's name
  int lines = 65;    // lines and columns a page is sized for
  int columns = 80;
  std::vector<PrintPage> pages;
  bool image = false;
  int imageType = 1;       // 1 PNG, 2 JPEG, 3 PDF
  std::string imageBytes;  // the picture file's bytes
  bool duplex = true;      // two-sided (long edge) when the printer supports it
  // The person asked for it (their Print Screen), not the host: a question it raises, or
  // joins, is theirs and takes the keys as every question they raise does.
  bool personAsked = false;
};

enum class PrintResult {
  Done,       // the printer (or print server) took the job
  Busy,       // the printer answered busy: try again later
  Failed,     // the job was refused or could not be sent; reason says why
  NoPrinter,  // there is no printer to send to
  Cancelled,  // the person cancelled the print dialog: the job is dropped
};

struct PrintOutcome {
  PrintResult result = PrintResult::Done;
  std::string reason;
};

// What the person chose for a failed job.
enum class PrintDecision { Retry, SaveAsPdf, Discard };

class PrintService : public MailService {
 public:
  virtual ~PrintService() = default;
  // Sends the document to the system's default printer; done is called once, on the
  // main loop, with the outcome of this attempt (the caller retries a busy printer).
  virtual void print(const PrintDocument& document, std::function<void(PrintOutcome)> done) = 0;
  // The next try of the same document at a printer that answered busy: to the printer and
  // with the choices of the last try (the person is not asked again).
  virtual void printAgain(const PrintDocument& document, std::function<void(PrintOutcome)> done) {
    print(document, std::move(done));
  }
  // Writes the document as a PDF file at path: into the file this program made there for it
  // (a name it chose and holds, HeldFileName), else into a file made new (never over a file
  // that is there: a name another program took is refused); false with the reason.
  virtual bool savePdf(const PrintDocument& document, const std::string& path, std::string* reason) = 0;
  // The PNG picture re-encoded as type 2 (JPEG, best quality) or 3 (a one-page PDF the
  // picture's size); empty when it cannot be done.
  virtual std::string encodeImage(const std::string& png, int type) = 0;
  // A job that could not be printed: tell the person why (noPrinter: there is none,
  // saving as PDF is the way out) and call decide once with their choice; the capture
  // is kept until then. A PDF is saved where the person chose (pdfPath).
  virtual void jobFailed(const PrintDocument& job, const std::string& reason, bool noPrinter,
                         std::function<void(PrintDecision, const std::string& pdfPath)> decide) = 0;
  // Calls fn once on the main loop after the milliseconds (the retry of a busy printer).
  virtual void after(int milliseconds, std::function<void()> fn) = 0;
  // A busy printer's next try: again is called once on the main loop after the
  // milliseconds, as after does, and the job (held, not copied) is kept as a PDF when the
  // program ends first.
  virtual void printAgainLater(std::shared_ptr<const PrintDocument> job, int milliseconds, std::function<void()> again) {
    (void)job;
    after(milliseconds, std::move(again));
  }
  // A print job for the mail program: the message is handed on as mailLater does, and the
  // job itself (held, not copied) is kept as a PDF when the program ends before the mail
  // program took it.
  virtual void mailJob(std::shared_ptr<const PrintDocument> job, const MailMessage& message,
                       std::function<void(bool taken, const std::string& reason)> done) {
    (void)job;
    mailLater(message, std::move(done));
  }
  // (end(): what waits for the person, the printer or the mail program is kept as a PDF
  // or told, a job on its way given a bounded time.)
  // The program is ending (its close has gone through): what the session would tell the
  // person now is seen by nobody, and waits for the end's own telling.
  virtual bool ending() const { return false; }
};

// How long to wait before the next try at a printer that answered busy, in
// milliseconds, after `attempts` tries; -1: give up (reported as a failure).
int printBusyRetryDelay(int attempts);

// The point size of the page font: from start down in steps of half a point while
// tooBig says the page's lines or columns do not fit, never below kPrintFontFloor.
inline constexpr double kPrintFontFloor = 4.0;
double printFontSize(double start, const std::function<bool(double size)>& tooBig);

}  // namespace bv
