#include "exe/ezo/app/screen_lock.h"

#include <QDBusConnection>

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

void ScreenLockWatch::activeChanged(bool active) {
  if (changed_) changed_(active);
}

}  // namespace bv
