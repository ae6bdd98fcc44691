// A message handed to the desktop's mail program through xdg-email (xdg-utils).
#pragma once

#include <sys/types.h>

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

// The desktop's mail program as a service (stateless: one serves the whole process).
class DesktopMailService : public MailService {
 public:
  bool mail(const MailMessage& message, std::string* reason) override { return handToMailProgram(message, reason); }
};
MailService& desktopMailService();

}  // namespace bv
