#include "platform/print/system_print_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <cerrno>
#include <cstring>
#include <thread>

#include "lib/os/paths.h"
#include "lib/os/places.h"
#include "lib/os/print_folder.h"
#include "platform/print/cups_destination.h"
#include "platform/print/mail_handoff.h"
#include "platform/print/pdf_pages.h"
#include "platform/qt/run_loop.h"

namespace bv {
namespace {

bool writeNew(const std::string& path, const std::string& bytes, std::string* reason) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (reason) *reason = "cannot create " + path + ": " + strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == bytes.size() && close(fd) == 0;
  if (!ok) {
    if (reason) *reason = "cannot write " + path + ": " + strerror(errno);
    unlink(path.c_str());
  }
  return ok;
}

}  // namespace

SystemPrintService::SystemPrintService() : alive_(std::make_shared<bool>(true)) {}
SystemPrintService::~SystemPrintService() { *alive_ = false; }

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
  queue_.push_back({std::move(pdf), document.name, choice, std::move(done)});
  if (!sending_) startNext();
}

void SystemPrintService::startNext() {
  if (queue_.empty()) return;
  sending_ = true;
  Queued job = std::move(queue_.front());
  queue_.pop_front();
  std::weak_ptr<bool> alive = alive_;
  QObject* loop = QCoreApplication::instance();
  // The CUPS calls block while they talk to the server: a thread of their own keeps the
  // session running meanwhile. The answer comes back on the main loop.
  std::thread([job = std::move(job), loop, alive, this]() mutable {
    PrintOutcome outcome =
        cupsPrintPdf(job.pdf, job.title, job.choice.duplex, job.choice.destination, job.choice.copies);
    QMetaObject::invokeMethod(loop, [outcome, done = std::move(job.done), alive, this] {
      auto a = alive.lock();
      if (a && *a) sending_ = false;
      done(outcome);
      if (a && *a && !sending_) startNext();
    }, Qt::QueuedConnection);
  }).detach();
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

std::string SystemPrintService::encodeImage(const std::string& png, int type) { return encodeScreenImage(png, type); }

void SystemPrintService::jobFailed(const std::string& jobName, const std::string& reason, bool noPrinter,
                                   std::function<void(PrintDecision, const std::string&)> decide) {
  if (failure_) return failure_(jobName, reason, noPrinter, std::move(decide));
  decide(PrintDecision::Discard, "");
}

void SystemPrintService::after(int milliseconds, std::function<void()> fn) { callAfter(milliseconds, std::move(fn)); }

std::string newPrintFolderPath(const std::string& jobName, std::string* reason) {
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
  for (int n = 1; n < 10000; ++n) {
    std::string path = folder + "/" + stem + " " + std::to_string(n) + ".pdf";
    if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return path;
  }
  if (reason) *reason = "no free file name in " + folder;
  return {};
}

}  // namespace bv
