#include "app/delegate/session_delegate.h"

#include <QCoreApplication>

#include "session/runtime/app.h"
#include "lib/pgl/prompt.h"

namespace bv {

namespace {
constexpr int kUpdateIntervalMs = 100;
}

SessionDelegate::SessionDelegate(app_s* app)
    : app_(app), updateTimer_(kUpdateIntervalMs, [this] { app_update_timer(app_); }) {}

SessionDelegate::~SessionDelegate() = default;

void SessionDelegate::startUpdateTimer() { updateTimer_.start(); }
void SessionDelegate::stopUpdateTimer() { updateTimer_.stop(); }

void SessionDelegate::useReadSocket(int descriptor) {
  readSource_.watch(descriptor, [this] {
    beforeReceive();
    app_oncom(app_);
  });
}

void SessionDelegate::receiveAgain() {
  // The pass runs only while the bytes are still there (a socket event may have come first).
  receiveAgain_.schedule(1, [this] {
    if (app_->receiveDue) app_oncom(app_);
  });
}

void SessionDelegate::watchWriteSocket(int descriptor) {
  writeSource_.watch(descriptor, [this] { app_onwritable(app_); });
}

void SessionDelegate::connectButtonPressed(int delayMilliseconds) {
  // A zero delay still goes through the loop: the caller may be inside the disconnect.
  reconnect_.schedule(delayMilliseconds > 0 ? delayMilliseconds : 1, [this] { app_connect(app_); });
}

void SessionDelegate::appClose() { QCoreApplication::exit(0); }

void SessionDelegate::showError(const std::string& message, bool fatal, bool unasked) {
  showConnectionErrorPrompt(message, fatal, unasked);
}

void SessionDelegate::scheduleDialogTimer(int milliseconds, std::function<void()> fired) {
  dialogTimer_.schedule(milliseconds, std::move(fired));
}

// The session's alerts come from the host's bytes or the session's own state (printing
// stopped, a macro timed out), never as the answer to what the person just did.
void SessionDelegate::showAlert(const std::string& title, const std::string& message, const std::string& button) {
  showOneButtonAlert(title, message, button, true);
}

void showOneButtonAlert(const std::string& title, const std::string& message, const std::string& button, bool unasked) {
  PromptRequest r;
  r.title = title;
  r.message = message;
  r.useTextField = false;
  r.cancelTitle = button;
  r.okTitle.clear();
  r.unasked = unasked;
  showPrompt(r);
}

}  // namespace bv
