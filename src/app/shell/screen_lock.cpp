#include "app/shell/screen_lock.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace bv {

ScreenLockWatch::ScreenLockWatch(std::function<void(bool)> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  struct Name {
    const char* path;
    const char* interface;
  };
  for (Name n : {Name{"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
                 Name{"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"}})
    listening_ |= bus.connect(QString(), n.path, n.interface, "ActiveChanged", this, SLOT(activeChanged(bool)));
}

bool ScreenLockWatch::setInhibited(bool inhibited) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusInterface saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", bus);
  if (!saver.isValid()) return false;
  if (inhibited && cookie_ == 0) {
    QDBusReply<uint32_t> reply = saver.call("Inhibit", "Brisvale", "A host session runs");
    if (!reply.isValid()) return false;
    cookie_ = reply.value();
  } else if (!inhibited && cookie_ != 0) {
    saver.call("UnInhibit", cookie_);
    cookie_ = 0;
  }
  return true;
}

void ScreenLockWatch::activeChanged(bool active) {
  if (changed_) changed_(active);
}

}  // namespace bv
