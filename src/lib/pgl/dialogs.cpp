#include "lib/pgl/dialogs.h"

#include <cstring>

#include "lib/pgl/prompt.h"

namespace bv {

void setShowErrorHandler(pgl_s* context, ShowErrorHandler handler) {
  if (context) context->showerror = std::move(handler);
}

void showConnectionErrorPrompt(const std::string& message, bool fatal, bool unasked) {
  PromptRequest r;
  r.unasked = unasked;
  r.title = "Connection Error";
  r.message = message;
  r.useTextField = false;
  r.cancelTitle = fatal ? "Disconnect" : "Continue";
  r.okTitle.clear();
  showPrompt(r);
}

void winshowfatalerror(pgl_s* context, int fatal, const char* message) {
  if (!context) return;
  if (context->showerror)
    context->showerror(message ? message : "", fatal != 0);
  else
    showConnectionErrorPrompt(message ? message : "", fatal != 0, false);
}

char* wingetentry(pgl_s* context, const char* title, int password, const char* ignored,
                  const char* toggleText, int* flags) {
  (void)context;
  (void)ignored;  // the message is not shown: the prompt has room for its controls only
  PromptRequest r;
  r.title = title ? title : "";
  r.message = toggleText ? " \n \n \n" : std::string(18, ' ');
  r.isPassword = password != 0;
  if (toggleText) {
    r.useToggle = true;
    r.toggleState = false;
    r.toggleMsg = toggleText;
  }
  PromptResult answer = showPrompt(r);
  if (flags) *flags = (answer.result ? 1 : 0) | (answer.useToggle && answer.toggleState ? 2 : 0);
  char* copy = answer.result ? strdup(answer.text.c_str()) : nullptr;
  if (password) explicit_bzero(answer.text.data(), answer.text.size());  // the caller wipes the copy
  return copy;
}

int winshowyesno(pgl_s* context, const char* ignored, const char* message) {
  (void)context;
  (void)ignored;
  PromptRequest r;
  r.title = "Unknown server";
  r.message = message ? message : "";
  r.useTextField = false;
  r.cancelTitle = "No";
  r.okTitle = "Yes";
  // Trusting a key takes a deliberate choice: Return answers "No".
  r.defaultButton = 0;
  return showPrompt(r).result == 1 ? 1 : 0;
}

}  // namespace bv
