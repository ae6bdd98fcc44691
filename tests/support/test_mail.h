// A mail service whose hand-off each test decides: it records, reads the attachments,
// or refuses with a reason.
#pragma once

#include <functional>
#include <string>

#include "session/mail/mail_message.h"

namespace bv::test {

struct TestMail : MailService {
  std::function<bool(const MailMessage&, std::string* reason)> handOff;
  bool mail(const MailMessage& message, std::string* reason) override {
    return handOff ? handOff(message, reason) : false;
  }
};

}  // namespace bv::test
