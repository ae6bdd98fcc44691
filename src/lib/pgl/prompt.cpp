#include "lib/pgl/prompt.h"

namespace bv {
namespace {
BlockingPrompt* g_prompt = nullptr;
}

void setBlockingPrompt(BlockingPrompt* prompt) { g_prompt = prompt; }

BlockingPrompt* blockingPrompt() { return g_prompt; }

PromptResult showPrompt(const PromptRequest& request) {
  if (!g_prompt) return PromptResult{0, "", request.useToggle, false};
  return g_prompt->show(request);
}

PromptResult ScriptedPrompt::show(const PromptRequest& request) {
  asked_.push_back(request);
  PromptResult r;
  r.useToggle = request.useToggle;
  if (answers_.empty()) {
    ++unanswered_;
    return r;
  }
  Answer a = std::move(answers_.front());
  answers_.pop_front();
  r.result = a.result;
  r.text = a.result ? a.text : "";
  r.toggleState = request.useToggle && a.toggleState;
  return r;
}

}  // namespace bv
