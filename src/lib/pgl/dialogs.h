// The graphics layer's blocking dialogs, which the connections and the runtime use
// for questions and connection errors.
#pragma once

#include <string>

#include "lib/pgl/pgl.h"  // pgl_s, ShowErrorHandler
#include "lib/pgl/prompt.h"

namespace bv {

// Shows a connection error: "Connection Error" with "Disconnect" (fatal) or "Continue".
// Does nothing without a context.
void winshowfatalerror(pgl_s* context, int fatal, const char* message);
// A text prompt; a null result when cancelled. flags (when given): 1 when confirmed,
// plus 2 when the toggle was on. The caller owns the returned text.
char* wingetentry(pgl_s* context, const char* title, int password, const char* ignored,
                  const char* toggleText, int* flags);
// "Unknown server" with "No" and "Yes"; 1 for yes.
int winshowyesno(pgl_s* context, const char* ignored, const char* message);

// The application's error report for one context (the delegate's showError:fatal:).
// Without one (or after a null handler) the "Connection Error" prompt shows; the
// application installs its own to disconnect after a fatal one.
void setShowErrorHandler(pgl_s* context, ShowErrorHandler handler);

}  // namespace bv
