// What the session runtime asks of the application around it: the update timer, the
// socket watch, reconnecting, ending the application, the notifications around a
// configuration push, row and column choice, the macro state and error reports.
//
// The Qt application implements it; the headless driver (brisvale-session) and the
// tests implement it too. Every message has a harmless default.
#pragma once

#include <functional>
#include <string>

namespace bv {

struct app_s;

class AppDelegate {
 public:
  virtual ~AppDelegate() = default;

  // A repeating 0.1-second timer whose every tick calls app_update_timer.
  virtual void startUpdateTimer() {}
  virtual void stopUpdateTimer() {}
  // A descriptor > 0: call app_oncom whenever it is readable; 0: stop watching. The
  // watch never owns or closes the descriptor.
  virtual void useReadSocket(int descriptor) { (void)descriptor; }
  // A receive pass stopped on its budget while the connection still holds bytes it read
  // ahead (TLS), which no readable socket will announce: call app_oncom again once the
  // event loop has had its turn. Without it the update timer's next tick does.
  virtual void receiveAgain() {}
  // A descriptor > 0: output waits for room in the socket, call app_onwritable whenever
  // it is writable; 0: stop watching. The watch never owns or closes the descriptor.
  // Without it the waiting output goes out on the update timer's ticks.
  virtual void watchWriteSocket(int descriptor) { (void)descriptor; }
  // Connect again after the delay (automatic reconnect).
  virtual void connectButtonPressed(int delayMilliseconds) { (void)delayMilliseconds; }
  // End the application.
  virtual void appClose() {}
  virtual void appBeforeSetSafeValues() {}
  virtual void appAfterSetSafeValues() {}
  // Choose app_s.rows and app_s.cols from app_s.layoutRows for the orientation and
  // keyboard state. The default takes the first pair when it is set.
  virtual void setRowsCols(app_s* app);
  // The session screen's scroll bar (app_update_scrollbar).
  virtual void setScrollbar(int min, int max, int value, int pageStep) {
    (void)min, (void)max, (void)value, (void)pageStep;
  }
  // Macro recorder and player state.
  virtual void macroWillStartRecordingTo(const std::string& path, app_s* app, void* file) {
    (void)path, (void)app, (void)file;
  }
  virtual void macroWillStartPlayback(const std::string& path, app_s* app) { (void)path, (void)app; }
  virtual void macroDidStopRecordingTo(const std::string& path, app_s* app) { (void)path, (void)app; }
  virtual void macroDidStopPlayback(const std::string& path, app_s* app) { (void)path, (void)app; }
  // A connection error: a blocking report with "Disconnect" (fatal) or "Continue".
  // unasked: the host raised it after it had spoken (PromptRequest::unasked).
  virtual void showError(const std::string& message, bool fatal, bool unasked) {
    (void)message, (void)fatal, (void)unasked;
  }
  // The dialog-script interpreter's one-shot timer: call fired once after the
  // milliseconds. A new call replaces the pending timer; milliseconds <= 0 only cancel
  // it. Without a timer a wait notices its time-out at the next host byte only.
  virtual void scheduleDialogTimer(int milliseconds, std::function<void()> fired) {
    (void)milliseconds, (void)fired;
  }
  // An alert with a title, a message and one button ("Macro Timeout").
  virtual void showAlert(const std::string& title, const std::string& message, const std::string& button) {
    (void)title, (void)message, (void)button;
  }
};

}  // namespace bv
