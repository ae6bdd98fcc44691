// The blocking prompt: a question to the person that returns only once answered.
//
// The user interface installs a prompt that runs a nested event loop; tests and the
// command-line tools install a ScriptedPrompt that answers from a queue.
#pragma once

#include <deque>
#include <string>

namespace bv {

struct PromptRequest {
  std::string title;
  std::string message;
  bool useTextField = true;
  bool isPassword = false;  // hides the typed characters
  std::string cancelTitle = "Cancel";
  std::string okTitle = "OK";
  bool useToggle = false;   // an on/off switch with a label
  bool toggleState = false;
  std::string toggleMsg;
  // The button Return answers with (0 or 1); -1: the last one shown.
  int defaultButton = -1;
  // The confirm button destroys or replaces what the person has (a delete, a replace):
  // Return answers with the cancel button, whatever defaultButton says.
  bool destroys = false;
  // Not asked by the person's step (the session raised it, from the host's bytes or its
  // own state): it waits for the person to turn to it, and what they type meanwhile goes
  // on where it was going.
  bool unasked = false;
};

struct PromptResult {
  int result = 0;         // 0 the cancel button, 1 the confirm button
  std::string text;       // the entered text, empty when cancelled
  bool useToggle = false;
  bool toggleState = false;
};

class BlockingPrompt {
 public:
  virtual ~BlockingPrompt() = default;
  virtual PromptResult show(const PromptRequest& request) = 0;
};

// The process's prompt; without one every question is answered as cancelled.
void setBlockingPrompt(BlockingPrompt* prompt);
BlockingPrompt* blockingPrompt();
PromptResult showPrompt(const PromptRequest& request);
// A connection error's prompt: "Connection Error" with "Disconnect" (fatal) or
// "Continue"; the default report of a context without one of the application's.
// unasked: the host raised it while the person may be typing for the terminal.
void showConnectionErrorPrompt(const std::string& message, bool fatal, bool unasked);

// Answers prompts from a queue, in order; an empty queue cancels and is recorded as
// unanswered. Every request is kept for inspection.
class ScriptedPrompt : public BlockingPrompt {
 public:
  struct Answer {
    int result = 1;
    std::string text;
    bool toggleState = false;
  };
  void push(Answer answer) { answers_.push_back(std::move(answer)); }
  void pushText(const std::string& text) { push({1, text, false}); }
  void pushCancel() { push({0, "", false}); }
  PromptResult show(const PromptRequest& request) override;

  std::deque<Answer> answers_;
  std::deque<PromptRequest> asked_;
  int unanswered_ = 0;
};

}  // namespace bv
