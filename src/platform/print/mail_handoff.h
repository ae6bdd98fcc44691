// A message handed to the desktop's mail program through xdg-email (xdg-utils).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/mail/mail_message.h"

namespace bv {

// The xdg-email arguments for the message (no shell is involved: each is one argument).
std::vector<std::string> xdgEmailArguments(const MailMessage& message);
// Runs xdg-email and waits for it; false with the reason when it is missing or fails.
bool handToMailProgram(const MailMessage& message, std::string* reason);
// Starts xdg-email for the message without waiting: its process, or -1 with the reason.
pid_t startMailProgram(const MailMessage& message, std::string* reason);
// Whether the mail program started has ended (reaped; waits only when wait is set): taken
// says whether it took the message, reason why not.
bool mailProgramEnded(pid_t pid, bool wait, bool* taken, std::string* reason);

// Says on the program's standard error what the program's end kept or could not keep
// (kept: a job kept as a PDF in the print folder), and keeps the line for the person:
// the desktop program tells them at its next start what its quit's question did not.
void tellAtProgramEnd(const std::string& text, bool kept = false);
struct ToldAtProgramEnd {
  std::string text;
  bool kept = false;
};
// What the end has told so far, in order; the list is emptied.
std::vector<ToldAtProgramEnd> takeToldAtProgramEnd();

// Messages handed to the mail program one after another, never waited for on the main
// loop: each program is started from the loop and checked every few milliseconds until
// it has ended; then its done is called there with whether it took the message. Each
// message (its attachmentsKept with it) is held until its program has ended, at the
// queue's end too.
class MailQueue {
 public:
  using Done = std::function<void(bool taken, const std::string& reason)>;
  // Keeps what a message stands for when the program ends before the mail program took it
  // (a print job as a PDF), and tells it; why: what became of the message.
  using Keep = std::function<void(const std::string& why)>;
  MailQueue();
  ~MailQueue();  // ends as end() does, the program running given a few seconds
  MailQueue(const MailQueue&) = delete;
  MailQueue& operator=(const MailQueue&) = delete;

  void mailLater(const MailMessage& message, Done done, Keep keep = nullptr);
  // The program running gets until the deadline to end (then it is killed); what did not
  // go out is kept (its keep) or told. No done is called.
  void end(std::chrono::steady_clock::time_point deadline);

 private:
  struct Mail {
    MailMessage message;
    Done done;
    Keep keep;
  };
  void startNext();
  void poll();
  // A message the end leaves unsent: kept, or told.
  static void notSent(const Mail& mail, const std::string& why);
  std::deque<Mail> mails_;
  pid_t pid_ = -1;
  bool polling_ = false;
  std::shared_ptr<bool> alive_;
};

// The desktop's mail program as a service (one serves the whole process).
class DesktopMailService : public MailService {
 public:
  bool mail(const MailMessage& message, std::string* reason) override { return handToMailProgram(message, reason); }
  void mailLater(const MailMessage& message, std::function<void(bool, const std::string&)> done) override {
    queue_.mailLater(message, std::move(done));
  }
  void end() override;

 private:
  MailQueue queue_;
};
MailService& desktopMailService();

}  // namespace bv
