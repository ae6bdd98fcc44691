#include "session/printing/printing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "lib/pgl/pgl.h"
#include "lib/tcs/tcs.h"
#include "lib/te/te/apphooks.h"
#include "lib/tedebug/trace.h"
#include "lib/util/strings.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/config/mordict.h"
#include "session/config/setting_ranges.h"
#include "session/printing/print_config.h"
#include "session/printing/print_state.h"
#include "session/runtime/app.h"

namespace bv {
namespace {

constexpr int kDefaultLines = 65;
constexpr int kDefaultColumns = 80;

bool anyPrintFeature(const app_s* app) {
  return app_feature_on(app, MOR_FEATURE_PRINT_SCREEN) || app_feature_on(app, MOR_FEATURE_PRINT_TRANSPARENT);
}

// The program's title as the session's configuration model gives it, as a name is shown
// (a received configuration sets it): a job's name and a mail's subject are shown to the
// person by the print dialog, the printer's queue and the mail program.
std::string appTitle(const app_s* app) {
  return MorFileHandler::shownName(app->configModel ? app->configModel->appTitle() : "Brisvale");
}

PrintState& state(app_s* app) {
  if (!app->printState) {
    app->printState = std::make_shared<PrintState>();
    app->printState->app = app;
  }
  return *app->printState;
}

// The job being captured; none while a dropped job runs (it captures nothing).
PrintJobState* openJob(app_s* app) {
  PrintJobState* job = app && app->printState ? app->printState->job.get() : nullptr;
  return job && !job->dropped ? job : nullptr;
}

// The printer configuration of a job: the session's "printScreenHash" or
// "printTransHash" names it; an empty name takes the built-in default. Empty when the
// named configuration is not among the session's printer configurations.
std::optional<StringDict> chooseConfig(app_s* app, bool printScreen, bool trace) {
  const char* fn = "app_print_start";
  std::string name = app->dict ? app->dict->stringValueForKey(printScreen ? "printScreenHash" : "printTransHash") : "";
  if (trace)
    TE_Trace(kTracePrinter, printScreen ? "%s: Using print screen config\n" : "%s: Using transparent print config\n", fn);
  if (name.empty()) {
    if (trace) TE_Trace(kTracePrinter, "%s: Blank filename, using default printer config\n", fn);
    return MorPrintConfigModel::defaultPrinterConfig();
  }
  if (StringDict* d = app->printers ? app->printers->printerConfigWithFilename(name) : nullptr) return *d;
  return std::nullopt;
}

std::string jobName(const app_s* app) { return appTitle(app) + " Print"; }

// The destinations whose jobs wait for something outside the session (the printer and
// its dialog, the mail program) and so join the jobs that wait: "AirPrint" and "Email".
bool waitsForOthers(int destination) { return destination == 1 || destination == 2; }

void writeValue(PrintJobState& job, uint32_t value) {
  if (job.writeFailed || job.dropped) return;
  if (job.fileOffset + 4 > kPrintCaptureLimit) {
    TE_Trace(kTracePrinter | kTraceErrors, "%s: the job reached %lld bytes: the rest is not captured\n",
             "app_print_add_chattr", static_cast<long long>(kPrintCaptureLimit));
    job.writeFailed = true;
    job.capped = true;
    return;
  }
  unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  if (!job.capture.write(b, 4)) {
    job.writeError = errno ? errno : EIO;
    TE_Trace(kTracePrinter | kTraceErrors, "%s: cannot write the capture file (%s)\n", "app_print_add_chattr",
             strerror(job.writeError));
    job.writeFailed = true;
    return;
  }
  job.fileOffset += 4;
}

void newPage(PrintJobState& job) {
  if (job.pageCount > 0) writeValue(job, 12);
  ++job.pageCount;
  job.printCurrentLine = 0;
  if (job.hasOffsets) job.pageOffsets.push_back(job.fileOffset);
  TE_Trace(kTracePrinter, "%s: Page count is now %d at temp file offset 0x%llx\n", "app_print_newpage", job.pageCount,
           static_cast<unsigned long long>(job.fileOffset));
}

// One code point with the paging rules.
void addCodePoint(PrintJobState& job, uint32_t u) {
  if (job.pageCount == 0) newPage(job);
  bool control = u == 0 || u == 9 || u == 10 || u == 12 || u == 13;
  if (!control && job.printCurrentCol >= job.printCols) {
    job.printCurrentCol = 0;
    ++job.printCurrentLine;
  }
  if (job.printCurrentLine >= job.printLines) newPage(job);
  switch (u) {
    case 0: return;
    case 9:
      addCodePoint(job, ' ');
      addCodePoint(job, ' ');
      return;
    case 10:
      ++job.printCurrentLine;
      writeValue(job, 10);
      return;
    case 12: job.printCurrentLine = job.printLines; return;
    case 13:
      job.printCurrentCol = 0;
      writeValue(job, 13);
      return;
    default:
      writeValue(job, u);
      ++job.printCurrentCol;
  }
}

// The value a character adds to the capture. Only the values 0, 9, 10, 12 and 13
// themselves are controls: a character whose low byte is one of them (U+010A, a cell
// with attributes) is a character. Other control codes mean nothing on a page drawn by
// the program and are dropped.
uint32_t printableOrControl(app_s* app, int character) {
  switch (character) {
    case 0: case 9: case 10: case 12: case 13: return static_cast<uint32_t>(character);
    default: break;
  }
  uint32_t u = print_chattr_to_unicode(app, character);
  return u < 0x20 || u == 0x7F ? 0 : u;
}

// Host bytes of a UTF-8 session are decoded before they are captured: a character
// beyond ASCII arrives as itself, not as the bytes of its encoding. A byte that breaks
// a sequence stands for U+FFFD and is then taken on its own.
void addUtf8Byte(app_s* app, PrintJobState& job, int byte) {
  if (job.u8need > 0) {
    if ((byte & 0xC0) == 0x80) {
      job.u8value = (job.u8value << 6) | static_cast<uint32_t>(byte & 0x3F);
      if (--job.u8need == 0) addCodePoint(job, job.u8value);
      return;
    }
    job.u8need = 0;
    addCodePoint(job, 0xFFFD);
  }
  if (byte < 0x80) return addCodePoint(job, printableOrControl(app, byte));
  if (byte >= 0xC2 && byte <= 0xDF) job.u8need = 1, job.u8value = byte & 0x1F;
  else if (byte >= 0xE0 && byte <= 0xEF) job.u8need = 2, job.u8value = byte & 0x0F;
  else if (byte >= 0xF0 && byte <= 0xF4) job.u8need = 3, job.u8value = byte & 0x07;
  else addCodePoint(job, 0xFFFD);
}

std::vector<uint32_t> decodeUtf8(const std::string& text) {
  std::vector<uint32_t> out;
  PrintJobState scratch;
  for (unsigned char b : text) {
    if (scratch.u8need > 0 && (b & 0xC0) == 0x80) {
      scratch.u8value = (scratch.u8value << 6) | (b & 0x3F);
      if (--scratch.u8need == 0) out.push_back(scratch.u8value);
      continue;
    }
    if (scratch.u8need > 0) scratch.u8need = 0, out.push_back(0xFFFD);
    if (b < 0x80) out.push_back(b);
    else if (b >= 0xC2 && b <= 0xDF) scratch.u8need = 1, scratch.u8value = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) scratch.u8need = 2, scratch.u8value = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4) scratch.u8need = 3, scratch.u8value = b & 0x07;
    else out.push_back(0xFFFD);
  }
  return out;
}

std::string readWhole(int fd) {
  std::string out;
  if (lseek(fd, 0, SEEK_SET) < 0) return out;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Output

// What is told of the jobs dropped while others waited (the count forgotten); empty when
// none were.
std::string takeDropped(PrintState& st) {
  if (st.droppedJobs == 0) return {};
  const int64_t dropped = std::exchange(st.droppedJobs, 0);
  const size_t waited = std::exchange(st.waitingWhenDropped, 0);
  return "While " + groupedCount(waited) + (waited == 1 ? " print job" : " print jobs") +
         " waited to go out, the host sent " + groupedCount(static_cast<uint64_t>(dropped)) + " more. " +
         (dropped == 1 ? "It was" : "They were") + " not kept.";
}

// Jobs dropped while others waited are told once, when nothing waits any more: by then
// the count is whole, and the person has answered for the ones that were kept. Once the
// program is ending a notice reaches nobody: the end tells them (app_print_take_untold_dropped).
void tellDropped(PrintState& st) {
  if (st.droppedJobs == 0 || !st.sent.empty() || !st.app) return;
  if (st.app->printService && st.app->printService->ending()) return;
  const std::string message = takeDropped(st);
  app_s* app = st.app;
  // A connected session tells it at its next tick; after the disconnect nothing ticks.
  if (app->connection || !app->delegate)
    app_print_notice(app, message);
  else
    app->delegate->showAlert("Printing Stopped", message, "OK");
}

void finishJob(const std::shared_ptr<PrintState>& st, const std::shared_ptr<SentJob>& sent) {
  auto& list = st->sent;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (*it == sent) {
      list.erase(it);
      break;
    }
  // The job's private folder with its capture goes with the last reference.
  tellDropped(*st);
}

// Whether a job of captureSize bytes would be dropped rather than wait with the ones
// waiting: they fill the count or the bytes a session keeps (a job alone always waits).
// A dropped one is counted, to be told as the host's. A screen print the person asked
// for is theirs, one a key press: it always waits.
bool dropInsteadOfWaiting(PrintState& st, size_t captureSize, bool personAsked, const char* fn) {
  if (personAsked) return false;
  int64_t waitingBytes = 0;
  for (const auto& job : st.sent) waitingBytes += static_cast<int64_t>(job->captureSize);
  if (st.sent.empty() || (st.sent.size() < kPrintJobsWaitingLimit &&
                          waitingBytes + static_cast<int64_t>(captureSize) <= kPrintWaitingBytesLimit))
    return false;
  ++st.droppedJobs;
  st.waitingWhenDropped = std::max(st.waitingWhenDropped, st.sent.size());
  TE_Trace(kTracePrinter | kTraceErrors, "%s: %zu jobs (%lld bytes) wait: a job of %zu bytes is dropped\n", fn,
           st.sent.size(), static_cast<long long>(waitingBytes), captureSize);
  return true;
}

// A job that is to wait for the print service (or for the person's answer) joins the
// ones waiting, or is dropped with its capture.
std::shared_ptr<SentJob> waitingJob(app_s* app, std::unique_ptr<PrivateFolder> folder, PrintDocument document,
                                    size_t captureSize) {
  PrintState& st = state(app);
  if (dropInsteadOfWaiting(st, captureSize, document.personAsked, "app_print_end")) return nullptr;
  auto sent = std::make_shared<SentJob>();
  sent->service = app->printService;
  sent->document = std::make_shared<const PrintDocument>(std::move(document));
  sent->captureSize = captureSize;
  sent->folder = std::move(folder);  // the capture stays until the job is done or dropped
  st.sent.push_back(sent);
  return sent;
}

void submit(const std::shared_ptr<PrintState>& st, const std::shared_ptr<SentJob>& sent);

void failed(const std::shared_ptr<PrintState>& st, const std::shared_ptr<SentJob>& sent, const PrintOutcome& outcome) {
  PrintService* service = sent->service;
  bool noPrinter = outcome.result == PrintResult::NoPrinter;
  TE_Trace(kTracePrinter | kTraceErrors, "%s: job of %zu pages not printed: %s\n", "app_print_end",
           sent->document->pages.size(), outcome.reason.c_str());
  if (!service) return finishJob(st, sent);
  std::weak_ptr<PrintState> weakState = st;
  std::weak_ptr<SentJob> weakJob = sent;
  sent->waitingForDecision = true;
  service->jobFailed(*sent->document, outcome.reason, noPrinter,
                     [weakState, weakJob](PrintDecision decision, const std::string& pdfPath) {
                       auto st = weakState.lock();
                       auto job = weakJob.lock();
                       if (!st || !job || !job->waitingForDecision) return;
                       job->waitingForDecision = false;
                       PrintService* service = job->service;
                       if (decision == PrintDecision::Retry && service) {
                         job->attempts = 0;
                         return submit(st, job);
                       }
                       if (decision == PrintDecision::SaveAsPdf && service) {
                         std::string reason;
                         bool saved = service->savePdf(*job->document, pdfPath, &reason);
                         TE_Trace(kTracePrinter, "%s: job saved as PDF: %s\n", "app_print_end",
                                  saved ? "done" : reason.c_str());
                         if (!saved) return failed(st, job, {PrintResult::Failed, reason});
                       } else {
                         TE_Trace(kTracePrinter, "%s: failed job discarded\n", "app_print_end");
                       }
                       finishJob(st, job);
                     });
}

void submit(const std::shared_ptr<PrintState>& st, const std::shared_ptr<SentJob>& sent) {
  PrintService* service = sent->service;
  if (!service) return failed(st, sent, {PrintResult::Failed, "Printing is not available."});
  std::weak_ptr<PrintState> weakState = st;
  std::weak_ptr<SentJob> weakJob = sent;
  const bool again = sent->attempts++ > 0;  // a busy printer's next try
  auto send = again ? &PrintService::printAgain : &PrintService::print;
  (service->*send)(*sent->document, [weakState, weakJob](PrintOutcome outcome) {
    auto st = weakState.lock();
    auto job = weakJob.lock();
    if (!st || !job) return;
    if (outcome.result == PrintResult::Done) {
      TE_Trace(kTracePrinter, "%s: job of %zu pages (%zu bytes) printed\n", "app_print_end", job->document->pages.size(),
               job->captureSize);
      return finishJob(st, job);
    }
    if (outcome.result == PrintResult::Cancelled) {
      TE_Trace(kTracePrinter, "%s: job of %zu pages cancelled\n", "app_print_end", job->document->pages.size());
      return finishJob(st, job);
    }
    if (outcome.result == PrintResult::Busy) {
      int delay = printBusyRetryDelay(job->attempts);
      TE_Trace(kTracePrinter, "%s: printer busy (try %d)\n", "app_print_end", job->attempts);
      PrintService* service = job->service;
      if (delay >= 0 && service) {
        service->printAgainLater(job->document, delay, [weakState, weakJob] {
          auto st = weakState.lock();
          auto job = weakJob.lock();
          if (st && job) submit(st, job);
        });
        return;
      }
      outcome.result = PrintResult::Failed;
      if (outcome.reason.empty()) outcome.reason = "The printer stayed busy.";
    }
    failed(st, job, outcome);
  });
}

// The job's pages or picture, as the printer gets them and as a PDF keeps them.
PrintDocument documentOf(const app_s* app, const PrintJobState& job, std::string bytes) {
  PrintDocument document;
  document.name = jobName(app);
  document.lines = job.printLines;
  document.columns = job.printCols;
  document.personAsked = job.printScreen;  // a screen print is only ever the person's
  if (job.printScreen && job.printScreenType != 0) {
    document.image = true;
    document.imageType = job.printScreenType;
    document.imageBytes = std::move(bytes);
  } else {
    document.pages = printPagesFromCapture(bytes, job.pageOffsets, job.printCols);
  }
  return document;
}

void sendToPrinter(app_s* app, std::unique_ptr<PrintJobState> job, std::string bytes) {
  PrintDocument document = documentOf(app, *job, std::move(bytes));
  auto sent = waitingJob(app, std::move(job->folder), std::move(document), static_cast<size_t>(job->fileOffset));
  if (sent) submit(app->printState, sent);
}

// The job goes to the mail program as one of the jobs that wait, and is done once the
// program has ended; one the program did not take is put to the person like a failed
// print. Its private folder with the attachments stays while the program runs, however
// long the job or the session lasts: the message holds it too.
void sendMail(app_s* app, std::unique_ptr<PrintJobState> job, const StringDict& config, const std::string& bytes) {
  PrintService* service = app->printService;
  if (!service) {
    TE_Trace(kTracePrinter | kTraceErrors, "%s: no mail program\n", "app_print_end");
    return;
  }
  MailMessage message;
  std::string subject = config.value("emailSubject");
  message.subject = subject.empty() ? appTitle(app) + " Print Job" : subject;
  message.recipient = config.value("emailAddress");
  PrivateFolder& folder = *job->folder;
  auto attach = [&](const std::string& name, const std::string& type, const std::string& content) {
    if (folder.writeNewFile(name, content)) message.attachments.push_back({name, type, folder.path() + "/" + name});
  };
  if (job->printScreen && job->printScreenType != 0) {
    static const struct { const char* name; const char* type; } kImages[] = {
        {"PrintJob.png", "image/png"}, {"PrintJob.jpg", "image/jpeg"}, {"PrintJob.pdf", "application/pdf"}};
    int i = job->printScreenType == 1 ? 0 : job->printScreenType == 2 ? 1 : 2;
    attach(kImages[i].name, kImages[i].type, bytes);
  } else {
    std::string text = printTextFromCapture(bytes);
    if (config.value("emailText") == "1") message.body = text;
    if (config.value("emailAttachment") == "1") attach("PrintJob.txt", "text/plain; charset=utf-8", text);
  }
  // Saving the text or picture is the way out when the mail program does not take it.
  auto sent = waitingJob(app, std::move(job->folder), documentOf(app, *job, bytes), bytes.size());
  if (!sent) return;
  message.attachmentsKept = sent->folder;
  std::weak_ptr<PrintState> weakState = app->printState;
  std::weak_ptr<SentJob> weakJob = sent;
  service->mailJob(sent->document, message, [weakState, weakJob, size = bytes.size()](bool taken, const std::string& reason) {
    auto st = weakState.lock();
    auto job = weakJob.lock();
    TE_Trace(kTracePrinter, "%s: e-mail of %zu bytes: %s\n", "app_print_end", size,
             taken ? "handed over" : reason.c_str());
    if (!st || !job) return;
    if (taken) return finishJob(st, job);
    failed(st, job, {PrintResult::Failed, reason});
  });
}

}  // namespace

// ---------------------------------------------------------------------------

void app_print_install_hooks(app_s* app) {
  if (!app || !app->te) return;
  TeAppHooks hooks = te_app_hooks(app->te);
  hooks.pmopen = app_pmopen;
  hooks.WritePrintJob = app_WritePrintJob;
  hooks.ClosePrintJob = app_ClosePrintJob;
  hooks.printLimitReached = [](te* t, const std::string& message) {
    app_print_notice(static_cast<app_s*>(t->app), message);
  };
  hooks.printFileStopped = [](te* t, const PrintFileStopped& stop) {
    auto* app = static_cast<app_s*>(t->app);
    // A file not noted still takes the print: printing did not stop.
    if (stop.why == PrintFileStop::NotNoted || stop.why == PrintFileStop::NotKept)
      app_alert_later(app, "Print File Not Noted", app_print_file_stopped_text(stop));
    else
      app_print_notice(app, app_print_file_stopped_text(stop));
  };
  te_set_app_hooks(app->te, &hooks);
}

void* app_pmopen(te* t) {
  if (!t || !t->app) return nullptr;
  auto* app = static_cast<app_s*>(t->app);
  if (!anyPrintFeature(app)) return nullptr;
  if (app_print_job_open(app)) return nullptr;  // one job at a time
  state(app).printScreen = false;
  return app_print_start(app, -1, -1);
}

int app_WritePrintJob(void* handle, int character) {
  if (!handle) return 0;
  auto* app = static_cast<app_s*>(handle);
  if (app->printState && app->printState->job && app->printState->job->dropped) return 1;
  PrintJobState* job = openJob(app);
  if (!job) return 0;
  // Host bytes of a UTF-8 session are decoded; screen cells and other sessions' bytes
  // go through the code page.
  if (app->te && app->te->mbmode && character >= 0 && character < 0x100)
    addUtf8Byte(app, *job, character);
  else
    app_print_add_chattr(app, character);
  if (job->capped) {
    app_print_notice(app, "The host printed more than " + std::to_string(kPrintCaptureLimit / 4 / (1024 * 1024)) +
                              " million characters into a print job. The rest was not printed.");
    job->capped = false;  // the engine ends the job at this failure: told once
  }
  if (job->writeError) {
    app_print_notice(app, "The print job could not be written to its temporary file: " +
                              std::string(strerror(job->writeError)) + ". It holds " +
                              groupedCount(static_cast<uint64_t>(job->fileOffset / 4)) +
                              " characters; the rest of what the host printed was not printed.");
    job->writeError = 0;  // as above
  }
  return job->writeFailed ? 0 : 1;
}

void app_print_notice(app_s* app, const std::string& message) { app_alert_later(app, "Printing Stopped", message); }

std::string app_print_file_stopped_text(const PrintFileStopped& stop) {
  const std::string file = "\"" + MorFileHandler::shownName(stop.file) + "\"";
  switch (stop.why) {
    case PrintFileStop::NotOwn:
      return "The host printed to the file " + file +
             ", which this configuration did not make. The file was kept as it was, and what the host printed was "
             "not saved.";
    case PrintFileStop::NotNoted:
    case PrintFileStop::NotKept: {
      // One file, or the first of several.
      const bool one = stop.files <= 1;
      const std::string made =
          one ? "The print file " + file + " was made, but the record of who made it"
              : "The print file " + file + " and " + groupedCount(static_cast<uint64_t>(stop.files - 1)) + " other" +
                    (stop.files == 2 ? "" : "s") + " were made, but the record of who made them";
      const std::string them = one ? "the file" : "them";
      if (stop.why == PrintFileStop::NotKept)
        return made + " could not be written (" + stop.error + "). What the host printed is in " +
               (one ? "it" : "them") + ", but this configuration will not print into " + them + " again.";
      return made + " could not be written (" + stop.error + "). What the host prints goes on into " + them +
             " while the program runs, and the record is written once it can be; if the program ends before, this "
             "configuration will not print into " + them + " again.";
    }
    case PrintFileStop::NotOpened:
      return "The print file " + (stop.file.empty() ? std::string() : file + " ") + "could not be opened (" +
             stop.error + "). What the host printed was not saved.";
    case PrintFileStop::NotWritten:
      break;
  }
  return "The print file " + file + " could not be written: " + stop.error + ". It holds " +
         groupedCount(static_cast<uint64_t>(std::max<int64_t>(stop.holds, 0))) +
         " bytes; the rest of what the host printed was not saved.";
}

void app_ClosePrintJob(void* handle) {
  if (handle) app_print_end(static_cast<app_s*>(handle));
}

bool app_print_job_open(const app_s* app) { return app && app->printState && app->printState->job; }

int app_print_pending(const app_s* app) {
  return app && app->printState ? static_cast<int>(app->printState->sent.size()) : 0;
}

std::string app_print_take_untold_dropped(app_s* app) {
  return app && app->printState ? takeDropped(*app->printState) : std::string();
}

int app_print_jobs_not_out(const app_s* app) {
  const PrintJobState* open = app && app->printState ? app->printState->job.get() : nullptr;
  return app_print_pending(app) + (open && !open->dropped ? 1 : 0);
}

std::string app_print_capture_path(const app_s* app) {
  const PrintJobState* job = app && app->printState ? app->printState->job.get() : nullptr;
  return job ? job->capture.path() : std::string();
}

app_s* app_print_start(app_s* app, int lines, int columns) {
  if (!app || !anyPrintFeature(app)) return nullptr;
  const char* fn = "app_print_start";
  PrintState& st = state(app);
  if (st.job) {
    TE_Trace(kTracePrinter | kTraceErrors, "%s: a job is open already\n", fn);
    return nullptr;
  }
  auto job = std::make_unique<PrintJobState>();
  job->printScreen = st.printScreen;
  std::optional<StringDict> config = chooseConfig(app, job->printScreen, true);
  if (config) {
    // The slot the engine prints through is the selected one, and the key press and
    // time-out that release a held job read that slot: the same one is set here.
    if (!job->printScreen && app->te) {
      bv::te* t = app->te;
      if (t->prnsel < 0 || t->prnsel >= kTePrnSlots) t->prnsel = 0;
      teprn& slot = t->prn[t->prnsel];
      slot.ignorestop = 0;
      slot.stopmode = 0;
      slot.pause = 0;
      if (printConfigBool(*config, "spoolPrintJob")) {
        TE_Trace(kTracePrinter, "%s: spoolPrintJob is ON\n", fn);
        slot.ignorestop = 1;
        if (printConfigBool(*config, "spoolPrintKeypress")) {
          slot.stopmode |= 0x01;
          TE_Trace(kTracePrinter, "%s:   spoolPrintKeypress is ON\n", fn);
        }
        if (printConfigBool(*config, "spoolPrintTimeout")) {
          slot.stopmode |= 0x02;
          slot.pause = settingInRange("spoolPrintTimeoutValue", printConfigInt(*config, "spoolPrintTimeoutValue"));
          if (slot.pause < 1) slot.pause = 1;
          TE_Trace(kTracePrinter, "%s:   spoolPrintTimeout is ON (%d seconds)\n", fn, slot.pause);
        }
      }
    }
    job->printScreenType = printConfigInt(*config, kPrintScreenType);
    job->destination = printConfigInt(*config, kPrintDestination);
    // A job for the printer or the mail program while the waiting ones are as many as a
    // session keeps is dropped before anything is captured: a host's burst costs no more
    // than its count.
    if (waitsForOthers(job->destination) && dropInsteadOfWaiting(st, 0, job->printScreen, fn)) {
      job->dropped = true;
      st.job = std::move(job);
      return app;
    }
  } else {
    TE_Trace(kTracePrinter | kTraceErrors, "%s: Failed to get print dictionary\n", fn);
  }
  std::string error;
  job->folder = PrivateFolder::create("brisvale-print", &error);
  if (!job->folder || !job->capture.open(*job->folder, "Print", &error)) {
    TE_Trace(kTracePrinter | kTraceErrors, "%s: cannot make the capture file: %s\n", fn, error.c_str());
    return nullptr;
  }
  TE_Trace(kTracePrinter, "%s: Using %s as a temp file\n", fn, job->capture.path().c_str());
  job->hasOffsets = !(job->printScreen && job->printScreenType != 0);
  if (job->hasOffsets) job->pageOffsets.reserve(20);
  job->printLines = lines == -1 ? kDefaultLines : lines;
  job->printCols = columns == -1 ? kDefaultColumns : columns;
  // Host printing uses the configuration's page size when it has a sound one.
  if (config && !job->printScreen && lines == -1 && columns == -1) {
    int rows = printConfigInt(*config, "rows"), cols = printConfigInt(*config, "columns");
    if (rows >= 10 && rows <= 80) job->printLines = rows;
    if (cols >= 10 && cols <= 132) job->printCols = cols;
  }
  if (job->printLines < 1) job->printLines = kDefaultLines;
  if (job->printCols < 1) job->printCols = kDefaultColumns;
  st.job = std::move(job);
  return app;
}

void app_print_add_chattr(app_s* app, int character) {
  PrintJobState* job = openJob(app);
  if (!job || !anyPrintFeature(app)) return;
  if (job->pageCount == 0) TE_Trace(kTracePrinter, "%s: No pages defined, calling app_print_newpage()\n", "app_print_add_chattr");
  addCodePoint(*job, printableOrControl(app, character));
}

void app_print_addline_chattr(app_s* app, const tecell* cells, int count) {
  PrintJobState* job = openJob(app);
  if (!job) return;
  if (job->pageCount == 0) newPage(*job);
  for (int i = 0; cells && i < count; ++i) {
    if (cells[i] & kCellWideRight) continue;  // a wide character prints once
    uint32_t u = print_chattr_to_unicode(app, static_cast<int>(cells[i] & kCellPrintBits));
    // A cell never holds a line or page end: whatever its code, it takes one column.
    if (u < 0x20) u = ' ';
    writeValue(*job, u);
  }
  app_print_add_chattr(app, 13);
  app_print_add_chattr(app, 10);
}

void app_print_newpage(app_s* app) {
  if (PrintJobState* job = openJob(app)) newPage(*job);
}

uint32_t print_chattr_to_unicode(app_s* app, int cell) {
  if (!app) return static_cast<uint32_t>(cell & 0xFF);
  if (app->mode != kModeCharacter) return static_cast<uint32_t>(cell & 0xFFFF);
  bv::te* t = app->te;
  uint32_t value = static_cast<uint32_t>(cell);
  if (value & kCellInvisible) return ' ';
  int code;
  if (value & kCellTranslated) {
    code = static_cast<int>(value & 0xFFF);
  } else if (t && t->outhook) {
    code = t->outhook(t, static_cast<uint16_t>(value & 0xFFFF));
  } else if ((value & 0x600) == 0) {
    code = t && t->incp ? t->incp[value & 0xFF] : static_cast<int>(value & 0xFF) + kTcsFirst;
  } else {
    code = static_cast<int>(value & 0x7FF);
  }
  if (code >= kTcsFirst && code < kTcsFirst + 32) return static_cast<uint32_t>(code - kTcsFirst);
  if (code >= kTcsFirst && code < kTcsFirst + kTcsReverseCount) {
    uint32_t u = t && t->tcsuni ? t->tcsuni[code - kTcsFirst] : 0;
    return u ? u : static_cast<uint32_t>((code - kTcsFirst) & 0xFF);
  }
  // A code outside the translated range: its own low byte, as a host byte would be.
  return static_cast<uint32_t>(code & 0xFF);
}

void app_print_screen_image(app_s* app) {
  PrintJobState* job = openJob(app);
  if (!job || !app->pgl) return;
  // The IBM caret is drawn into the framebuffer: hidden while the picture is taken.
  bool caretWasOn = false;
  if (app->mode != kModeCharacter && app->ibm) caretWasOn = app->ibm->showCaret(false);
  std::string png = job->folder->path() + "/screen.png";
  std::string error;
  int ok = winwritepng(app->pgl, png.c_str(), &error);
  if (app->mode != kModeCharacter && app->ibm && caretWasOn) app->ibm->showCaret(true);
  if (!ok) {
    TE_Trace(kTracePrinter | kTraceErrors, "%s: cannot take the screen picture: %s\n", "app_print_screen_image",
             error.c_str());
    return;
  }
  std::string bytes = job->folder->readFile("screen.png");
  job->folder->removeFile("screen.png");
  // The system's printer always gets the PNG (it draws it on a page itself).
  int type = job->destination == 1 ? 1 : job->printScreenType;
  if (type == 1) {
    job->printScreenType = 1;
  } else if (PrintService* service = app->printService) {
    std::string encoded = service->encodeImage(bytes, type == 2 ? 2 : 3);
    if (encoded.empty()) {
      TE_Trace(kTracePrinter | kTraceErrors, "%s: cannot encode the picture; it is sent as PNG\n", "app_print_screen_image");
      job->printScreenType = 1;
    } else {
      bytes = std::move(encoded);
    }
  } else {
    job->printScreenType = 1;
  }
  for (size_t at = 0; at < bytes.size() && !job->writeFailed; at += 1024) {
    size_t n = std::min<size_t>(1024, bytes.size() - at);
    if (!job->capture.write(bytes.data() + at, n)) job->writeFailed = true;
    job->fileOffset += static_cast<int64_t>(n);
  }
}

void app_print_end(app_s* app) {
  if (!app || !anyPrintFeature(app) || !app->printState || !app->printState->job) return;
  const char* fn = "app_print_end";
  std::unique_ptr<PrintJobState> job = std::move(app->printState->job);
  if (job->dropped) return;  // counted when it was refused
  std::string bytes = readWhole(job->capture.fd());
  job->capture.close();
  std::optional<StringDict> config = chooseConfig(app, job->printScreen, false);
  if (!config) {
    TE_Trace(kTracePrinter | kTraceErrors, "%s: Failed to get print dictionary\n", fn);
    return;  // the capture goes with the job's folder
  }
  int destination = printConfigInt(*config, kPrintDestination);
  TE_Trace(kTracePrinter, "%s: job of %d pages, %zu bytes, destination %d\n", fn, job->pageCount, bytes.size(),
           destination);
  if (job->writeFailed && bytes.empty()) return;
  switch (destination) {
    case 1: return sendToPrinter(app, std::move(job), std::move(bytes));
    case 2: return sendMail(app, std::move(job), *config, bytes);
    default: return;  // none: the job is dropped, its capture with it
  }
}

void app_print_screen(app_s* app) {
  if (!app || !app_feature_on(app, MOR_FEATURE_PRINT_SCREEN)) return;
  PrintState& st = state(app);
  // A screen print is a job of its own: host printing that is under way stays open and
  // goes on after it.
  std::unique_ptr<PrintJobState> hostJob = std::move(st.job);
  st.printScreen = true;
  int rows, cols;
  if (app->mode == kModeCharacter) {
    rows = app->te->rows;
    cols = app->te->cols;
  } else {
    rows = app->ibm ? app->ibm->screenRows() : 24;
    cols = app->ibm ? app->ibm->screenCols() : 80;
  }
  if (app_print_start(app, rows, cols)) {
    PrintJobState* job = st.job.get();
    if (job->dropped) {
      // refused for want of room: nothing to capture
    } else if (job->printScreenType != 0) {
      app_print_screen_image(app);
    } else if (app->mode == kModeCharacter) {
      bv::te* t = app->te;
      for (int r = 0; r < t->rows && r < t->bufrows; ++r) app_print_addline_chattr(app, t->rowptr[r], std::min(t->cols, t->bufcols));
    } else if (app->ibm) {
      for (int r = 0; r < rows; ++r) {
        std::string line = app->ibm->screenLine(r);
        if (!line.empty()) {
          for (uint32_t u : decodeUtf8(line)) addCodePoint(*job, u < 0x20 ? ' ' : u);
        } else {
          for (int c = 0; c < cols; ++c) app_print_add_chattr(app, app->ibm->cellAt(r, c));
        }
        app_print_add_chattr(app, 13);
        app_print_add_chattr(app, 10);
      }
    }
    app_print_end(app);
  }
  st.printScreen = false;
  st.job = std::move(hostJob);
}

// ---------------------------------------------------------------------------
// Reading the capture back

std::vector<PrintPage> printPagesFromCapture(const std::string& capture, const std::vector<int64_t>& offsets,
                                             int columns) {
  if (columns < 1) columns = kDefaultColumns;
  std::vector<PrintPage> pages;
  const int64_t size = static_cast<int64_t>(capture.size()) / 4 * 4;
  auto valueAt = [&](int64_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(capture.data() + at);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
  };
  std::vector<int64_t> starts = offsets;
  if (starts.empty()) starts.push_back(0);
  for (size_t i = 0; i < starts.size(); ++i) {
    int64_t at = std::clamp<int64_t>(starts[i], 0, size) / 4 * 4;
    int64_t end = i + 1 < starts.size() ? std::clamp<int64_t>(starts[i + 1], at, size) : size;
    PrintPage page;
    size_t line = 0;
    int col = 0;
    auto put = [&](uint32_t u) {
      if (col >= columns) {
        col = 0;
        ++line;
      }
      if (page.lines.size() <= line) page.lines.resize(line + 1);
      std::u32string& text = page.lines[line];
      if (text.size() <= static_cast<size_t>(col)) text.resize(static_cast<size_t>(col) + 1, U' ');
      text[static_cast<size_t>(col)] = static_cast<char32_t>(u);
      ++col;
    };
    for (; at < end; at += 4) {
      uint32_t u = valueAt(at);
      if (u == 12) break;
      if (u == 13) {
        col = 0;
      } else if (u == 10) {
        ++line;
      } else {
        put(u);
      }
    }
    for (auto& text : page.lines)
      while (!text.empty() && text.back() == U' ') text.pop_back();
    while (!page.lines.empty() && page.lines.back().empty()) page.lines.pop_back();
    pages.push_back(std::move(page));
  }
  return pages;
}

std::string printTextFromCapture(const std::string& capture) {
  std::string out;
  for (size_t at = 0; at + 4 <= capture.size(); at += 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(capture.data() + at);
    uint32_t u = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
                 static_cast<uint32_t>(b[3]) << 24;
    if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) u = 0xFFFD;
    appendUtf8(out, u);
  }
  return out;
}

}  // namespace bv
