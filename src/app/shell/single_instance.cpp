#include "app/shell/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <cstdlib>

#include "session/config/hash.h"
#include "lib/tedebug/trace.h"

namespace bv {

namespace {
constexpr int kMaxMessage = 8192;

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
}  // namespace

std::string SingleInstance::socketDirectory(std::string* error) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  std::string dir = runtime && *runtime ? std::string(runtime) + "/brisvale" : "/tmp/brisvale-" + std::to_string(getuid());
  return privateDirectory(dir, error) ? dir : std::string();
}

std::string SingleInstance::socketPath(const std::string& documents, std::string* error) {
  std::string dir = socketDirectory(error);
  if (dir.empty()) return {};
  return dir + "/instance-" + hashString(documents).substr(0, 16);
}

SingleInstance::~SingleInstance() = default;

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

bool SingleInstance::listen(const std::string& socket, std::function<void(const std::string&)> opened,
                            std::string* error) {
  opened_ = std::move(opened);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(QString::fromStdString(socket))) {
    // A socket left by an instance that ended without closing it.
    QLocalServer::removeServer(QString::fromStdString(socket));
    if (!server_->listen(QString::fromStdString(socket))) {
      if (error) *error = server_->errorString().toStdString();
      return false;
    }
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
      QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      QObject::connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        if (peer->bytesAvailable() > kMaxMessage) {
          peer->abort();
          return;
        }
        if (!peer->canReadLine()) return;
        std::string file = peer->readLine().trimmed().toStdString();
        peer->write("ok\n");
        peer->flush();
        TE_Trace(kTraceInternal, "%s: a second launch handed in \"%s\"\n", "SingleInstance", file.c_str());
        if (opened_) opened_(file);
      });
    }
  });
  return true;
}

}  // namespace bv
