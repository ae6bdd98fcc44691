#include "platform/print/mail_handoff.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

MailService& desktopMailService() {
  static DesktopMailService service;
  return service;
}

}  // namespace bv
