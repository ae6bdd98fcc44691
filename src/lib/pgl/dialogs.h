// The graphics layer's blocking dialogs, which the connections and the runtime use
// for questions and connection errors.
#pragma once

#include <functional>
#include <string>

namespace bv {

struct pgl_s;

// Shows a connection error: "Connection Error" with "Disconnect" (fatal) or "Continue".
// Does nothing without a context.
void winshowfatalerror(pgl_s* context, int fatal, const char* message);
// A text prompt; a null result when cancelled. flags (when given): 1 when confirmed,
// plus 2 when the toggle was on. The caller owns the returned text.
char* wingetentry(pgl_s* context, const char* title, int password, const char* ignored,
                  const char* toggleText, int* flags);
// "Unknown server" with "No" and "Yes"; 1 for yes.
int winshowyesno(pgl_s* context, const char* ignored, const char* message);

// The application's error report (the delegate's showError:fatal:). The default shows
// the "Connection Error" prompt; the application replaces it to disconnect after a fatal one.
using ShowErrorHandler = std::function<void(const std::string& message, bool fatal)>;
void setShowErrorHandler(ShowErrorHandler handler);
// The default report: the prompt alone.
void showConnectionErrorPrompt(const std::string& message, bool fatal);

}  // namespace bv
