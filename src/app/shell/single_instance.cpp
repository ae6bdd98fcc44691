#include "app/shell/single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/shell/rules/instance_name.h"
#include "lib/tedebug/trace.h"

namespace bv {

namespace {
constexpr int kMaxMessage = 8192;
// After the system refused a descriptor, the listener tries again this much later.
constexpr int kAcceptRetryMs = 200;
// Between two hand-off attempts to an instance that has no room yet.
constexpr unsigned long kHandOffPauseMs = 100;

bool privateDirectory(const std::string& path, std::string* error) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = "cannot make " + path;
    return false;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
    if (error) *error = path + " is not a private directory of this user";
    return false;
  }
  return true;
}

bool socketAddress(const std::string& path, sockaddr_un& address) {
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  memcpy(address.sun_path, path.c_str(), path.size());
  return true;
}

}  // namespace

std::string SingleInstance::socketDirectory(std::string* error) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  std::string dir = runtime && *runtime ? std::string(runtime) + "/brisvale" : "/tmp/brisvale-" + std::to_string(getuid());
  return privateDirectory(dir, error) ? dir : std::string();
}

std::string SingleInstance::socketPath(const std::string& documents, std::string* error) {
  std::string dir = socketDirectory(error);
  if (dir.empty()) return {};
  return dir + "/" + instanceSocketName(documents);
}

SingleInstance::SingleInstance() {
  retry_.setSingleShot(true);
  QObject::connect(&retry_, &QTimer::timeout, this, [this] { acceptPending(); });
}

SingleInstance::~SingleInstance() {
  // The connections go first, without their end reaching this half-destroyed object.
  for (QLocalSocket* peer : findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly)) {
    peer->disconnect(this);
    delete peer;
  }
  closeListener();
}

void SingleInstance::closeListener() {
  notifier_.reset();
  if (listenFd_ < 0) return;
  ::close(listenFd_);
  listenFd_ = -1;
  // Only the socket file this instance made: a later instance may have replaced it.
  struct stat st {};
  if (lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == socketInode_) unlink(path_.c_str());
}

bool SingleInstance::handToRunning(const std::string& socket, const std::string& file, int timeoutMs) {
  QLocalSocket peer;
  peer.connectToServer(QString::fromStdString(socket));
  if (!peer.waitForConnected(timeoutMs)) return false;
  QByteArray message = QByteArray::fromStdString(file) + '\n';
  peer.write(message);
  if (!peer.waitForBytesWritten(timeoutMs)) return false;
  // The running instance answers once it has the file.
  if (!peer.waitForReadyRead(timeoutMs)) return false;
  return peer.readAll().startsWith("ok");
}

bool SingleInstance::listening(const std::string& socket) {
  sockaddr_un address;
  if (!socketAddress(socket, address)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  int result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int error = result == 0 ? 0 : errno;
  ::close(fd);
  // Refused: a socket file without a listener; missing: none. A full queue (EAGAIN) is
  // a listener that has no room yet.
  return result == 0 || (error != ECONNREFUSED && error != ENOENT && error != ENOTDIR);
}

SingleInstance::HandOff SingleInstance::handOff(const std::string& socket, const std::string& file, int waitMs) {
  QElapsedTimer clock;
  clock.start();
  while (true) {
    const int left = std::max(1, waitMs - static_cast<int>(clock.elapsed()));
    if (handToRunning(socket, file, std::min(left, 2000))) return HandOff::Handed;
    if (!listening(socket)) return HandOff::NoInstance;
    if (clock.elapsed() >= waitMs) return HandOff::Busy;
    QThread::msleep(kHandOffPauseMs);
  }
}

bool SingleInstance::listen(const std::string& socket, std::function<void(const std::string&)> opened,
                            std::string* error, Limits limits) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    return false;
  };
  closeListener();
  anotherInstance_ = false;
  opened_ = std::move(opened);
  limits_ = limits;
  path_ = socket;
  sockaddr_un address;
  if (!socketAddress(socket, address)) return fail("the socket path is too long: " + socket);
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) return fail(std::string("socket: ") + strerror(errno));
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EADDRINUSE) return fail("cannot listen on " + socket + ": " + strerror(errno));
    if (listening(socket)) {
      anotherInstance_ = true;
      return fail("another instance listens on " + socket);
    }
    // A socket left by an instance that ended without removing it.
    unlink(socket.c_str());
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      return fail("cannot listen on " + socket + ": " + strerror(errno));
  }
  chmod(socket.c_str(), 0600);
  struct stat st {};
  if (lstat(socket.c_str(), &st) == 0) socketInode_ = st.st_ino;
  if (::listen(listenFd_, std::max(1, limits_.backlog)) != 0) {
    const std::string why = std::string("listen: ") + strerror(errno);
    closeListener();
    return fail(why);
  }
  notifier_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { acceptPending(); });
  return true;
}

void SingleInstance::acceptPending() {
  if (listenFd_ < 0 || !notifier_) return;
  while (open_ < limits_.connections) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      serve(fd);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    // Out of descriptors or memory: the connection stays queued; try again shortly and
    // keep the socket.
    TE_Trace(kTraceErrors, "%s: accept: %s\n", "SingleInstance", strerror(errno));
    notifier_->setEnabled(false);
    retry_.start(kAcceptRetryMs);
    return;
  }
  // At the bound the rest wait in the system's queue until a connection ends.
  notifier_->setEnabled(open_ < limits_.connections && !retry_.isActive());
}

void SingleInstance::serve(int fd) {
  auto* peer = new QLocalSocket(this);
  if (!peer->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
    ::close(fd);
    delete peer;
    return;
  }
  ++open_;
  QObject::connect(peer, &QObject::destroyed, this, [this] {
    --open_;
    if (notifier_ && !retry_.isActive()) notifier_->setEnabled(true);
  });
  QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
  // A connection that says nothing complete in time is dropped, freeing its place.
  auto* idle = new QTimer(peer);
  idle->setSingleShot(true);
  QObject::connect(idle, &QTimer::timeout, peer, [peer] {
    TE_Trace(kTraceInternal, "%s: an idle hand-off connection dropped\n", "SingleInstance");
    peer->abort();
    peer->deleteLater();
  });
  idle->start(limits_.idleMs);
  QObject::connect(peer, &QLocalSocket::readyRead, this, [this, peer, idle] {
    if (!peer->canReadLine()) {
      if (peer->bytesAvailable() > kMaxMessage) {
        peer->abort();
        peer->deleteLater();
      }
      return;
    }
    idle->stop();
    const QByteArray line = peer->readLine(kMaxMessage + 1);
    if (!line.endsWith('\n')) {  // longer than a message may be
      peer->abort();
      peer->deleteLater();
      return;
    }
    std::string file = line.trimmed().toStdString();
    peer->write("ok\n");
    peer->flush();
    // One file per connection: it ends once the answer is out.
    peer->disconnectFromServer();
    TE_Trace(kTraceInternal, "%s: a second launch handed in \"%s\"\n", "SingleInstance", file.c_str());
    if (opened_) opened_(file);
  });
}

}  // namespace bv
