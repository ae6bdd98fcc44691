// The runtime's application delegate on the Qt event loop: the 0.1-second update timer,
// the read watch on the host socket, the write watch while output waits, the delayed
// reconnect and the dialog-script timer. Connection errors and alerts are asked through
// the process's blocking prompt, which the window shows as a modal dialog.
//
// The windowed application and brisvale-session both run on it.
#pragma once

#include <functional>
#include <string>

#include "session/runtime/app_delegate.h"
#include "platform/qt/run_loop.h"

namespace bv {

// A one-button question ("title", "message", the button's title) through the prompt;
// unasked: the person did not ask for it (PromptRequest::unasked).
void showOneButtonAlert(const std::string& title, const std::string& message, const std::string& button,
                        bool unasked = false);

class SessionDelegate : public AppDelegate {
 public:
  explicit SessionDelegate(app_s* app);
  ~SessionDelegate() override;
  SessionDelegate(const SessionDelegate&) = delete;
  SessionDelegate& operator=(const SessionDelegate&) = delete;

  void startUpdateTimer() override;
  void stopUpdateTimer() override;
  void useReadSocket(int descriptor) override;
  void watchWriteSocket(int descriptor) override;
  // The next receive pass after the event loop's turn (bytes a TLS connection read ahead).
  void receiveAgain() override;
  void connectButtonPressed(int delayMilliseconds) override;
  // Ends the event loop.
  void appClose() override;
  // "Connection Error" with "Disconnect" (fatal) or "Continue", through the prompt.
  void showError(const std::string& message, bool fatal, bool unasked) override;
  void scheduleDialogTimer(int milliseconds, std::function<void()> fired) override;
  // A one-button question through the prompt, which waits for the person to turn to it.
  void showAlert(const std::string& title, const std::string& message, const std::string& button) override;
  // The session screen's scroll-back range, handed on to the screen that shows it.
  void setScrollbar(int min, int max, int value, int pageStep) override {
    if (scrollbarChanged) scrollbarChanged(min, max, value, pageStep);
  }
  std::function<void(int min, int max, int value, int pageStep)> scrollbarChanged;

  app_s* app() const { return app_; }
  bool updateTimerRunning() const { return updateTimer_.active(); }
  int readDescriptor() const { return readSource_.descriptor(); }
  int writeDescriptor() const { return writeSource_.descriptor(); }
  bool reconnectPending() const { return reconnect_.pending(); }

 protected:
  // Called when the socket has bytes, before the receive pass takes them.
  virtual void beforeReceive() {}

 private:
  app_s* app_;
  RepeatingTimer updateTimer_;
  SocketSource readSource_{SocketSource::Kind::Read};
  SocketSource writeSource_{SocketSource::Kind::Write};
  OneShotTimer reconnect_;
  OneShotTimer dialogTimer_;
  OneShotTimer receiveAgain_;
};

}  // namespace bv
