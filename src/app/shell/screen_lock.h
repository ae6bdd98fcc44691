// The desktop's screen lock: the screen saver's ActiveChanged signal on the session bus
// (the freedesktop and the GNOME names); a locked screen counts as the background. Also
// the idle timer: inhibiting the screen saver keeps the screen from locking on its own.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>

namespace bv {

class ScreenLockWatch : public QObject {
  Q_OBJECT

 public:
  explicit ScreenLockWatch(std::function<void(bool locked)> changed, QObject* parent = nullptr);
  // False when there is no session bus to listen on.
  bool listening() const { return listening_; }
  // Asks the screen saver not to start (true) or lifts that again; false when no screen
  // saver answered.
  bool setInhibited(bool inhibited);

 public slots:
  void activeChanged(bool active);

 private:
  std::function<void(bool)> changed_;
  bool listening_ = false;
  uint32_t cookie_ = 0;
};

}  // namespace bv
