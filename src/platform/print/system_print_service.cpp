#include "platform/print/system_print_service.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "lib/os/paths.h"
#include "lib/os/places.h"
#include "lib/os/print_folder.h"
#include "platform/print/cups_destination.h"
#include "platform/print/mail_handoff.h"
#include "platform/print/pdf_pages.h"
#include "platform/qt/run_loop.h"

namespace bv {
namespace {

// Writes the bytes into the file this program made at path for them (newPrintFolderFile),
// else into a file made new there (a name the person chose); one not written whole goes.
bool writeNew(const std::string& path, const std::string& bytes, std::string* reason) {
  FileDescriptor fd = take_held_file(path);
  if (!fd.valid()) fd = FileDescriptor(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    if (reason) *reason = "cannot create " + path + ": " + strerror(errno);
    return false;
  }
  if (!(write_whole(fd.get(), bytes) && fd.close())) {
    if (reason) *reason = "cannot write " + path + ": " + strerror(errno);
    unlink(path.c_str());
    return false;
  }
  return true;
}

// How long a job given up still has to leave the print server's calls.
constexpr std::chrono::milliseconds kPrintCancelWait{2000};
// How long a question about the printers given up still has: the library leaves a request
// only at its next wait, and finds the printers with two (a silent server's took 2.5 s).
constexpr std::chrono::milliseconds kPrinterQuestionCancelWait{10000};

}  // namespace

// What the main loop shares with a thread that talks to the print server: the thread writes
// its answer and sets done; the main loop reads the answer once done is set, or gives the
// thread up when the service ends first.
struct SystemPrintService::ServerCall {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  bool serviceGone = false;  // nothing more is posted to the main loop
  std::atomic<bool> cancel{false};  // the print server's calls give up

  // The service ends: the thread's calls to the print server give up; one that cannot leave
  // them within the wait (a connect that hangs) is cancelled where it blocks, so nothing of
  // the program it uses goes before it. The thread is joined.
  void giveUp(std::unique_lock<std::mutex>& lock, std::thread& thread, std::chrono::milliseconds wait) {
    serviceGone = true;
    cancel = true;
    const bool left = ended.wait_for(lock, wait, [&] { return done; });
    lock.unlock();
    if (!left) pthread_cancel(thread.native_handle());
    if (thread.joinable()) thread.join();
  }

  // On the thread, once the server has had its say: store keeps the answer under the lock,
  // and then runs on the main loop while the service is there.
  void answer(const std::function<void()>& store, QObject* loop, std::weak_ptr<bool> alive,
              std::function<void()> then) {
    std::lock_guard lock(mutex);
    store();
    done = true;
    ended.notify_all();
    if (!serviceGone)
      QMetaObject::invokeMethod(loop, [alive = std::move(alive), then = std::move(then)] {
        if (auto a = alive.lock(); a && *a) then();
      }, Qt::QueuedConnection);
  }
};

// The job on the sender thread. The thread reads the job and writes the outcome; the main
// loop keeps the job when the program ends first.
struct SystemPrintService::Sender : ServerCall {
  Queued job;
  PrintOutcome outcome;
};

// The printers asked for on the asker thread.
struct SystemPrintService::Asker : ServerCall {
  PrinterList list;
};

SystemPrintService::SystemPrintService() : alive_(std::make_shared<bool>(true)) {}

SystemPrintService::~SystemPrintService() { SystemPrintService::end(); }

std::string printJobAtEnd(const std::string& jobName) { return "the print job \"" + jobName + "\""; }

void tellKeptAtEnd(const std::string& what, const std::string& why, const std::string& path, const std::string& reason) {
  if (reason.empty())
    tellAtProgramEnd(what + " " + why + "; it was saved as " + path, true);
  else
    tellAtProgramEnd(what + " " + why + " and could not be saved: " + reason);
}

namespace {
// A job that waited for a busy printer's next try when the program ended.
void keepWaitingForNextTry(const PrintDocument& job) {
  keepPrintJobAtEnd(renderPrintPdf(job), job.name, printJobAtEnd(job.name),
                    "waited for the busy printer's next try when the program ended");
}
}  // namespace

void keepPrintJobAtEnd(const std::string& pdf, const std::string& jobName, const std::string& what,
                       const std::string& why) {
  std::string reason;
  const HeldFileName file = pdf.empty() ? HeldFileName() : newPrintFolderFile(jobName, &reason);
  if (pdf.empty()) reason = "its pages could not be made";
  if (!file.path().empty() && writeNew(file.path(), pdf, &reason)) {
    notePrintServiceFile(file.path());
    reason.clear();
  } else if (reason.empty()) {
    reason = "it could not be written";
  }
  tellKeptAtEnd(what, why, file.path(), reason);
}

void SystemPrintService::end() {
  if (ended_) return;
  ended_ = true;
  *alive_ = false;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kPrintEndingWaitMs);
  auto keep = [](const Queued& job, const std::string& why) {
    keepPrintJobAtEnd(job.pdf, job.title, printJobAtEnd(job.title), why);
  };
  // A question about the printers holds nothing that could be lost: it is given up first,
  // while the job on its way goes on within its own wait.
  if (asker_) {
    std::unique_lock lock(asker_->mutex);
    asker_->giveUp(lock, askerThread_, kPrinterQuestionCancelWait);
  }
  asker_.reset();
  askedBy_.clear();
  if (sender_) {
    std::unique_lock lock(sender_->mutex);
    const bool ended = sender_->ended.wait_until(lock, deadline, [&] { return sender_->done; });
    sender_->serviceGone = true;
    if (!ended)
      keep(sender_->job, "did not go out before the program ended");
    else if (sender_->outcome.result != PrintResult::Done)
      keep(sender_->job, "was not printed (" + sender_->outcome.reason + ")");
    // A print server that does not answer within the wait is given up.
    sender_->giveUp(lock, senderThread_, kPrintCancelWait);
  }
  if (senderThread_.joinable()) senderThread_.join();
  sender_.reset();
  for (const auto& [wait, job] : std::exchange(nextTries_, {})) keepWaitingForNextTry(*job);
  for (const Queued& job : queue_) keep(job, "did not go out before the program ended");
  queue_.clear();
  mails_.end(deadline);
}

void SystemPrintService::print(const PrintDocument& document, std::function<void(PrintOutcome)> done) {
  Choice choice;
  choice.duplex = document.duplex;
  send(document, choice, std::move(done));
}

void SystemPrintService::send(const PrintDocument& document, const Choice& choice,
                              std::function<void(PrintOutcome)> done) {
  std::string pdf = renderPrintPdf(document, choice.fromPage, choice.toPage);
  if (pdf.empty()) {
    done({PrintResult::Failed, "The pages could not be made."});
    return;
  }
  // Past the end nothing more goes to the printer: the job is kept.
  if (ended_)
    return keepPrintJobAtEnd(pdf, document.name, printJobAtEnd(document.name), "did not go out before the program ended");
  queue_.push_back({std::move(pdf), document.name, choice, std::move(done)});
  if (!sending_) startNext();
}

void SystemPrintService::startNext() {
  if (queue_.empty()) return;
  sending_ = true;
  auto sender = std::make_shared<Sender>();
  sender->job = std::move(queue_.front());
  queue_.pop_front();
  sender_ = sender;
  QObject* loop = QCoreApplication::instance();
  // The CUPS calls block while they talk to the server: a thread of their own keeps the
  // session running meanwhile. The answer comes back on the main loop; the thread is
  // joined there, or when the service goes.
  senderThread_ = std::thread([sender, loop, alive = std::weak_ptr<bool>(alive_), this] {
    const Queued& job = sender->job;
    PrintOutcome outcome =
        cupsPrintPdf(job.pdf, job.title, job.choice.duplex, job.choice.destination, job.choice.copies, &sender->cancel);
    sender->answer([&] { sender->outcome = std::move(outcome); }, loop, alive, [this] { sent(); });
  });
}

void SystemPrintService::sent() {
  if (!sender_) return;
  senderThread_.join();  // it has given its outcome: it ends at once
  std::shared_ptr<Sender> sender = std::move(sender_);
  sending_ = false;
  std::weak_ptr<bool> alive = alive_;
  sender->job.done(sender->outcome);
  if (auto a = alive.lock(); a && *a && !sending_) startNext();
}

void SystemPrintService::askPrinters(std::function<void(const PrinterList&)> done) {
  if (ended_) return;
  askedBy_.push_back(std::move(done));
  if (asker_) return;  // the question on its way answers this caller too
  auto asker = std::make_shared<Asker>();
  asker_ = asker;
  QObject* loop = QCoreApplication::instance();
  // As a job's, the print server's answer is waited for on a thread of its own and comes
  // back on the main loop; the thread is joined there, or when the service ends.
  askerThread_ = std::thread([asker, loop, alive = std::weak_ptr<bool>(alive_), this] {
    PrinterList list = cupsPrinters(&asker->cancel);
    asker->answer([&] { asker->list = std::move(list); }, loop, alive, [this] { asked(); });
  });
}

void SystemPrintService::asked() {
  if (!asker_) return;
  askerThread_.join();  // it has given its answer: it ends at once
  const std::shared_ptr<Asker> asker = std::move(asker_);
  std::vector<std::function<void(const PrinterList&)>> callers;
  callers.swap(askedBy_);
  const std::weak_ptr<bool> alive = alive_;
  for (auto& done : callers) {
    if (auto a = alive.lock(); !a || !*a) return;
    done(asker->list);
  }
}

bool SystemPrintService::savePdf(const PrintDocument& document, const std::string& path, std::string* reason) {
  std::string pdf = renderPrintPdf(document);
  if (pdf.empty()) {
    if (reason) *reason = "The pages could not be made.";
    return false;
  }
  if (!writeNew(path, pdf, reason)) return false;
  // A saved print is the print service's: no configuration's printing ever opens it.
  notePrintServiceFile(path);
  return true;
}

bool SystemPrintService::mail(const MailMessage& message, std::string* reason) {
  return handToMailProgram(message, reason);
}

void SystemPrintService::mailLater(const MailMessage& message, std::function<void(bool, const std::string&)> done) {
  mails_.mailLater(message, std::move(done));
}

void SystemPrintService::mailJob(std::shared_ptr<const PrintDocument> job, const MailMessage& message,
                                 std::function<void(bool, const std::string&)> done) {
  // Held until the mail is done: the session may let go of the job before the program ends.
  mails_.mailLater(message, std::move(done), [job = std::move(job), subject = message.subject](const std::string& why) {
    keepPrintJobAtEnd(renderPrintPdf(*job), job->name, "the e-mail \"" + subject + "\"", why);
  });
}

std::string SystemPrintService::encodeImage(const std::string& png, int type) { return encodeScreenImage(png, type); }

void SystemPrintService::jobFailed(const PrintDocument& job, const std::string& reason, bool noPrinter,
                                   std::function<void(PrintDecision, const std::string&)> decide) {
  if (failure_) return failure_(job, reason, noPrinter, std::move(decide));
  decide(PrintDecision::Discard, "");
}

void SystemPrintService::after(int milliseconds, std::function<void()> fn) { callAfter(milliseconds, std::move(fn)); }

void SystemPrintService::printAgainLater(std::shared_ptr<const PrintDocument> job, int milliseconds,
                                         std::function<void()> again) {
  // Past the end there is no next try: the job is kept.
  if (ended_) return keepWaitingForNextTry(*job);
  const uint64_t wait = ++lastTry_;
  nextTries_.emplace(wait, std::move(job));
  callAfter(milliseconds, [alive = std::weak_ptr<bool>(alive_), this, wait, again = std::move(again)] {
    if (auto a = alive.lock(); !a || !*a) return;  // the end kept the job
    nextTries_.erase(wait);
    again();
  });
}

HeldFileName newPrintFolderFile(const std::string& jobName, std::string* reason) {
  std::string folder = printFolderPath();
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    if (reason) *reason = "cannot make " + folder + ": " + strerror(errno);
    return {};
  }
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (reason) *reason = folder + " is not a folder";
    return {};
  }
  const std::string stem = bareFileName(jobName, "Print");
  return HeldFileName(make_new_file(folder, [&](int n) { return stem + " " + std::to_string(n) + ".pdf"; }, reason, 1));
}

}  // namespace bv
