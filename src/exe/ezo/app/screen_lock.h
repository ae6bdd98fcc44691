// The desktop's screen lock: the screen saver's ActiveChanged signal on the session bus
// (the freedesktop and the GNOME names). A locked screen counts as the background.
#pragma once

#include <QObject>
#include <functional>

namespace bv {

class ScreenLockWatch : public QObject {
  Q_OBJECT

 public:
  explicit ScreenLockWatch(std::function<void(bool locked)> changed, QObject* parent = nullptr);
  // False when there is no session bus to listen on.
  bool listening() const { return listening_; }

 public slots:
  void activeChanged(bool active);

 private:
  std::function<void(bool)> changed_;
  bool listening_ = false;
};

}  // namespace bv
