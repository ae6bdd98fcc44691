// A message handed to the desktop's mail program through xdg-email (xdg-utils).
#pragma once

#include <string>
#include <vector>

#include "session/mail/mail_message.h"

namespace bv {

// The xdg-email arguments for the message (no shell is involved: each is one argument).
std::vector<std::string> xdgEmailArguments(const MailMessage& message);
// Runs xdg-email and waits for it; false with the reason when it is missing or fails.
bool handToMailProgram(const MailMessage& message, std::string* reason);

}  // namespace bv
