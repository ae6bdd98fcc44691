// A message the program hands to the desktop's mail program: a print job, an exported
// archive, the debug log or a crash report. Plain data; a MailService sends it (the
// platform's is the xdg-email hand-off of src/platform/print/mail_handoff).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bv {

struct MailAttachment {
  std::string name;      // "PrintJob.txt" ...
  std::string mimeType;  // "text/plain; charset=utf-8" ...
  std::string path;      // the file to attach
};

struct MailMessage {
  std::string recipient;  // empty: none
  std::string subject;
  std::string body;       // plain text
  std::vector<MailAttachment> attachments;
  // What keeps the attachments' files while they are wanted (a print job's private
  // folder, removed when the last holder lets go): a service holds the message, and so
  // this, until the mail program it started is done with it.
  std::shared_ptr<const void> attachmentsKept;
};

// What hands a message on: the platform implements it over the desktop's mail program,
// tests record what they are handed.
class MailService {
 public:
  virtual ~MailService() = default;
  // Hands the message to the desktop's mail program; false with the reason.
  virtual bool mail(const MailMessage& message, std::string* reason) = 0;
  // Hands the message on without waiting for the mail program: done is called once, with
  // whether the program took it (and why not); the attachments' files stay until then,
  // the program's end included (the message is held until then, attachmentsKept with it).
  // The plain service waits for mail() itself.
  virtual void mailLater(const MailMessage& message, std::function<void(bool taken, const std::string& reason)> done) {
    std::string reason;
    const bool taken = mail(message, &reason);
    done(taken, reason);
  }
  // The program ends: what waits is kept or told (a mail program running given a bounded
  // time); nothing is answered after it.
  virtual void end() {}
};

}  // namespace bv
