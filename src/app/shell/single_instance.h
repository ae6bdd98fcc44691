// One running instance per documents directory: the first launch listens on a local
// socket in a private directory (0700, owned by the user); a second launch hands its
// file to the first and ends.
//
// The listener serves a bounded number of hand-off connections at once and leaves the
// rest waiting in the system's small queue; a connection that sends no complete line
// within the idle time is dropped. It never gives up its socket: when it cannot accept
// (out of descriptors) it tries again a moment later, so a flood of idle connections
// cannot make a later launch a second instance on the same documents.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

namespace bv {

// The bounds of the listener.
struct SingleInstanceLimits {
  int connections = 8;  // hand-off connections served at once
  int backlog = 8;      // connections the system keeps waiting beyond those
  int idleMs = 3000;    // a connection without a complete line in this time is dropped
};

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  using Limits = SingleInstanceLimits;

  // What handOff achieved.
  enum class HandOff { Handed, NoInstance, Busy };

  // The socket's directory: $XDG_RUNTIME_DIR/brisvale, else /tmp/brisvale-UID; made
  // 0700 and refused when another user owns it or others may enter it.
  static std::string socketDirectory(std::string* error = nullptr);
  // The socket of the documents directory's instance.
  static std::string socketPath(const std::string& documents, std::string* error = nullptr);

  SingleInstance();
  ~SingleInstance() override;

  // Hands the file (may be empty) to a running instance: true when one took it.
  static bool handToRunning(const std::string& socket, const std::string& file, int timeoutMs = 2000);
  // Hands the file over, trying again while an instance listens but has no room for it,
  // up to waitMs: Handed, NoInstance (none listens on the socket), or Busy (one listens
  // but did not take the file in time).
  static HandOff handOff(const std::string& socket, const std::string& file, int waitMs = 10000);
  // Whether an instance listens on the socket (it takes or queues a connection).
  static bool listening(const std::string& socket);

  // Listens for later launches; each file they hand in goes to opened. False (with the
  // reason) when it cannot listen; anotherInstance() then tells whether an instance
  // already listens on that socket. A socket file left by an instance that ended is
  // replaced.
  bool listen(const std::string& socket, std::function<void(const std::string&)> opened, std::string* error,
              Limits limits = Limits());
  bool anotherInstance() const { return anotherInstance_; }
  // The hand-off connections open now.
  int connections() const { return open_; }

 private:
  void acceptPending();
  void serve(int fd);
  void closeListener();

  std::function<void(const std::string&)> opened_;
  Limits limits_;
  int listenFd_ = -1;
  std::string path_;
  unsigned long socketInode_ = 0;  // the socket file this instance made, removed at the end
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer retry_;  // accepting again after the system refused a descriptor
  int open_ = 0;
  bool anotherInstance_ = false;
};

}  // namespace bv
