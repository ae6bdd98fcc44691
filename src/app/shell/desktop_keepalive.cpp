#include "app/shell/desktop_keepalive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include "lib/tedebug/trace.h"

namespace bv {

MorSleepInhibitor::MorSleepInhibitor(QObject* parent) : QObject(parent) {}

MorSleepInhibitor::~MorSleepInhibitor() { release(); }

void MorSleepInhibitor::acquire(const std::string& why) {
  if (wanted_) return;
  wanted_ = true;
  const unsigned generation = ++generation_;
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                     "org.freedesktop.login1.Manager", "Inhibit");
  call << QString("sleep") << QString("Brisvale") << QString::fromStdString(why) << QString("block");
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
    watcher->deleteLater();
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
    if (reply.isError()) {
      TE_Trace(kTraceErrors, "%s: no sleep inhibitor: %s\n", "acquire", reply.error().message().toUtf8().constData());
      return;
    }
    if (generation != generation_ || !wanted_ || fd_ >= 0) return;  // released meanwhile
    fd_ = ::dup(reply.value().fileDescriptor());
  });
}

void MorSleepInhibitor::release() {
  wanted_ = false;
  ++generation_;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void MorPostDesktopNotification(const std::string& summary, const std::string& body) {
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                     "org.freedesktop.Notifications", "Notify");
  call << QString("Brisvale") << uint(0) << QString("brisvale") << QString::fromStdString(summary)
       << QString::fromStdString(body) << QStringList() << QVariantMap() << int(-1);
  QDBusConnection::sessionBus().asyncCall(call);
}

bool MorSetTcpKeepAlive(int socket, bool on) {
  int value = on ? 1 : 0;
  if (setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &value, sizeof value) != 0) return false;
  if (!on) return true;
  int idle = 60, interval = 20, count = 6;
  setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  return true;
}

}  // namespace bv
