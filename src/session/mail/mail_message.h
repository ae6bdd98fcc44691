// A message the program hands to the desktop's mail program: a print job, an exported
// archive, the debug log or a crash report. Plain data; the platform's mail hand-off
// (src/platform/print/mail_handoff) sends it.
#pragma once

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
};

}  // namespace bv
