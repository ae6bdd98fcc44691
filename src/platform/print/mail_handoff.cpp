#include "platform/print/mail_handoff.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/qt/run_loop.h"

extern char** environ;

namespace bv {

std::vector<std::string> xdgEmailArguments(const MailMessage& message) {
  std::vector<std::string> args{"xdg-email", "--utf8", "--subject", message.subject};
  if (!message.body.empty()) args.insert(args.end(), {"--body", message.body});
  for (const MailAttachment& a : message.attachments) args.insert(args.end(), {"--attach", a.path});
  // A recipient that looks like an option is not one.
  if (!message.recipient.empty() && message.recipient[0] != '-') args.push_back(message.recipient);
  return args;
}

pid_t startMailProgram(const MailMessage& message, std::string* reason) {
  std::vector<std::string> args = xdgEmailArguments(message);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int error = posix_spawnp(&pid, "xdg-email", nullptr, nullptr, argv.data(), environ);
  if (error == 0) return pid;
  if (reason)
    *reason = error == ENOENT ? "There is no mail program (xdg-email is not installed)."
                              : std::string("The mail program could not be started: ") + strerror(error);
  return -1;
}

bool mailProgramEnded(pid_t pid, bool wait, bool* taken, std::string* reason) {
  int status = 0;
  pid_t got;
  while ((got = waitpid(pid, &status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (got == 0) return false;
  const bool ok = got == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (taken) *taken = ok;
  if (!ok && reason) {
    int code = got == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // xdg-email's exit codes: 3 a required tool is missing, 4 the action failed.
    *reason = code == 3 ? "There is no mail program set up on this computer."
                        : "The mail program could not take the message (xdg-email exit " + std::to_string(code) + ").";
  }
  return true;
}

bool handToMailProgram(const MailMessage& message, std::string* reason) {
  pid_t pid = startMailProgram(message, reason);
  bool taken = false;
  return pid > 0 && mailProgramEnded(pid, true, &taken, reason) && taken;
}

namespace {
constexpr int kMailPollMs = 20;
constexpr int kMailEndingWaitMs = 5000;
}  // namespace

namespace {
struct EndTold {
  std::mutex mutex;
  std::vector<ToldAtProgramEnd> lines;
};
EndTold& endTold() {
  static EndTold told;
  return told;
}
}  // namespace

void tellAtProgramEnd(const std::string& text, bool kept) {
  fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
  EndTold& told = endTold();
  std::lock_guard lock(told.mutex);
  told.lines.push_back({text, kept});
}

std::vector<ToldAtProgramEnd> takeToldAtProgramEnd() {
  EndTold& told = endTold();
  std::lock_guard lock(told.mutex);
  return std::exchange(told.lines, {});
}

MailQueue::MailQueue() : alive_(std::make_shared<bool>(true)) {}

MailQueue::~MailQueue() {
  *alive_ = false;
  end(std::chrono::steady_clock::now() + std::chrono::milliseconds(kMailEndingWaitMs));
}

void MailQueue::mailLater(const MailMessage& message, Done done, Keep keep) {
  mails_.push_back({message, std::move(done), std::move(keep)});
  // Started from the main loop: the answer never comes inside the caller.
  if (mails_.size() == 1)
    callAfter(0, [alive = std::weak_ptr<bool>(alive_), this] {
      if (auto a = alive.lock(); a && *a) startNext();
    });
}

void MailQueue::startNext() {
  std::vector<std::pair<Mail, std::string>> unstarted;
  while (pid_ < 0 && !mails_.empty()) {
    std::string reason;
    pid_ = startMailProgram(mails_.front().message, &reason);
    if (pid_ > 0) break;
    unstarted.emplace_back(std::move(mails_.front()), reason);
    mails_.pop_front();
  }
  if (pid_ > 0 && !polling_) {
    polling_ = true;
    callAfter(kMailPollMs, [alive = std::weak_ptr<bool>(alive_), this] {
      if (auto a = alive.lock(); a && *a) poll();
    });
  }
  std::weak_ptr<bool> alive = alive_;
  for (auto& [mail, reason] : unstarted)
    if (!alive.expired()) mail.done(false, reason);
}

void MailQueue::poll() {
  polling_ = false;
  bool taken = false;
  std::string reason;
  if (pid_ > 0 && mailProgramEnded(pid_, false, &taken, &reason)) {
    pid_ = -1;
    Mail ended = std::move(mails_.front());
    mails_.pop_front();
    startNext();
    return ended.done(taken, reason);
  }
  startNext();  // polls again while the program runs
}

void MailQueue::end(std::chrono::steady_clock::time_point deadline) {
  if (pid_ > 0) {
    bool taken = false;
    std::string reason;
    bool ended = false;
    while (!(ended = mailProgramEnded(pid_, false, &taken, &reason)) && std::chrono::steady_clock::now() < deadline)
      usleep(kMailPollMs * 1000);
    if (!ended) {
      kill(pid_, SIGKILL);
      mailProgramEnded(pid_, true, &taken, &reason);
      reason = "the mail program did not finish before the program ended";
    }
    // The reason is a sentence of its own elsewhere; here it goes on.
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    if (!taken) notSent(mails_.front(), "was not sent: " + reason);
    mails_.pop_front();
    pid_ = -1;
  }
  for (const Mail& mail : mails_) notSent(mail, "was not handed to the mail program before the program ended");
  mails_.clear();
}

void MailQueue::notSent(const Mail& mail, const std::string& why) {
  if (mail.keep) return mail.keep(why);
  tellAtProgramEnd("the e-mail \"" + mail.message.subject + "\" " + why);
}

void DesktopMailService::end() {
  queue_.end(std::chrono::steady_clock::now() + std::chrono::milliseconds(kMailEndingWaitMs));
}

MailService& desktopMailService() {
  static DesktopMailService service;
  return service;
}

}  // namespace bv
