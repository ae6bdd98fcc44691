// The blocking prompt of the windowed application: the application's alert (a message,
// one or two buttons, an optional text field masked for passwords and an optional switch
// with a caption), modal over its window. show() returns once it is answered; until then
// a nested event loop runs, so the update timer, the host socket and other prompts keep
// being served.
//
// Controls carry the alert's accessible names: the buttons their titles, the field
// "Password" or "Entry", the switch its caption (or "Switch").
#pragma once

#include "lib/pgl/prompt.h"

class QWidget;

namespace bv {

class MorAlertEntry : public BlockingPrompt {
 public:
  // Prompts cover the parent's window (or the screen shown modally over it); without one
  // each is a window of its own, modal over the whole application.
  explicit MorAlertEntry(QWidget* parent = nullptr) : parent_(parent) {}
  PromptResult show(const PromptRequest& request) override;
  // Prompts shown and not yet answered (nested ones count each).
  int showing() const { return showing_; }

 private:
  QWidget* parent_;
  int showing_ = 0;
};

}  // namespace bv
