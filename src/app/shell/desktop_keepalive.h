// What the desktop offers a program that keeps a connection in the background: a sleep
// inhibitor of systemd-logind (org.freedesktop.login1 Inhibit on the system bus, held by
// the descriptor it hands back), desktop notifications (org.freedesktop.Notifications on
// the session bus) and TCP keep-alive on the host socket. Calls go out without waiting,
// so a missing service never stalls the window.
#pragma once

#include <QObject>
#include <string>

namespace bv {

class MorSleepInhibitor : public QObject {
  Q_OBJECT

 public:
  explicit MorSleepInhibitor(QObject* parent = nullptr);
  ~MorSleepInhibitor() override;
  // Asks logind for a "sleep" block; held once its descriptor came back.
  void acquire(const std::string& why);
  // Gives it back (the descriptor is closed); a request still under way is dropped.
  void release();
  bool held() const { return fd_ >= 0; }
  bool wanted() const { return wanted_; }

 private:
  int fd_ = -1;
  bool wanted_ = false;
  unsigned generation_ = 0;  // a reply to an older request is not taken
};

// A desktop notification with the application's name; nothing when there is no service.
void MorPostDesktopNotification(const std::string& summary, const std::string& body);

// TCP keep-alive on a connected socket (probes after a minute of silence).
bool MorSetTcpKeepAlive(int socket, bool on);

}  // namespace bv
