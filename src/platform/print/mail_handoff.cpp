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

bool handToMailProgram(const MailMessage& message, std::string* reason) {
  std::vector<std::string> args = xdgEmailArguments(message);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int error = posix_spawnp(&pid, "xdg-email", nullptr, nullptr, argv.data(), environ);
  if (error != 0) {
    if (reason)
      *reason = error == ENOENT ? "There is no mail program (xdg-email is not installed)."
                                : std::string("The mail program could not be started: ") + strerror(error);
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (reason) {
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // xdg-email's exit codes: 3 a required tool is missing, 4 the action failed.
    *reason = code == 3 ? "There is no mail program set up on this computer."
                        : "The mail program could not take the message (xdg-email exit " + std::to_string(code) + ").";
  }
  return false;
}

MailService& desktopMailService() {
  static DesktopMailService service;
  return service;
}

}  // namespace bv
