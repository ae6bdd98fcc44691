#include "platform/qt/hold_timer.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QTimer>
#include <cstring>

#include "platform/qt/run_loop.h"

namespace bv {

namespace {

// How long the program waits for the display server to hand back what it has sent: the
// server answers at once unless the machine is stalled, and a key's repeat or a long
// press waits no longer than this for a stalled one.
constexpr int kInputCatchUpMs = 1000;

// On an X display: a message the program sends itself through the server comes back
// after every event the server made before it (a release, the next tap). The round trip
// alone is not enough: the events it brings in may still wait, unread by the window
// system's reader thread, when the program looks.
class InputMark : public QAbstractNativeEventFilter {
 public:
  explicit InputMark(xcb_connection_t* c) : connection_(c) {
    const char name[] = "_BRISVALE_INPUT_MARK";
    xcb_intern_atom_reply_t* a =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (!a || !screen) {
      free(a);
      return;
    }
    atom_ = a->atom;
    free(a);
    // A window of this program's own, never shown: a message sent to it with no event
    // mask comes to this program alone.
    window_ = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~InputMark() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  }
  bool usable() const { return window_ != 0; }

  // True once every event the server had made when this was called has been delivered.
  bool catchUp() {
    const uint32_t mark = ++sent_;
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window_;
    message.type = atom_;
    message.data.data32[0] = mark;
    xcb_send_event(connection_, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
    const bool caughtUp = runEventsUntil([&] { return received_ >= mark; }, kInputCatchUpMs);
    // The events read with the mark may still wait in Qt's own queue of window-system
    // events (a release read in the same batch is handed to its window a turn later):
    // sync() delivers them now.
    QGuiApplication::sync();
    return caughtUp;
  }

  bool nativeEventFilter(const QByteArray& type, void* event, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* e = static_cast<const xcb_generic_event_t*>(event);
    if ((e->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    auto* m = static_cast<const xcb_client_message_event_t*>(event);
    if (m->window != window_ || m->type != atom_) return false;
    if (m->data.data32[0] > received_) received_ = m->data.data32[0];
    return true;  // the program's own: no window hears it
  }

 private:
  xcb_connection_t* connection_;
  xcb_atom_t atom_ = 0;
  xcb_window_t window_ = 0;
  uint32_t sent_ = 0, received_ = 0;
};

InputMark* xInputMark() {
  static InputMark* mark = [] () -> InputMark* {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return nullptr;
    auto* m = new InputMark(x11->connection());  // lives as long as the connection
    return m->usable() ? m : nullptr;
  }();
  return mark;
}

}  // namespace

void readInputSentSoFar() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  if (InputMark* mark = xInputMark()) {
    mark->catchUp();
    return;
  }
  // Other window systems: a round trip to the server, then the events it brought in.
  QGuiApplication::sync();
}

HoldTimer::HoldTimer() : timer_(std::make_unique<QTimer>()) {
  timer_->setSingleShot(true);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { timedOut(); });
}

HoldTimer::~HoldTimer() = default;

void HoldTimer::schedule(int milliseconds, std::function<void()> fired) {
  cancel();
  if (milliseconds <= 0) return;
  fired_ = std::move(fired);
  timer_->start(milliseconds);
}

void HoldTimer::cancel() {
  ++*changes_;
  timer_->stop();
  fired_ = nullptr;
}

bool HoldTimer::pending() const { return timer_->isActive(); }

int HoldTimer::interval() const { return timer_->isActive() ? timer_->interval() : 0; }

void HoldTimer::timedOut() {
  const std::weak_ptr<unsigned long long> changes = changes_;
  const unsigned long long seen = *changes_;
  readInputSentSoFar();
  // A release read just now (or a new press) has cancelled or rescheduled this call; a
  // window closed by an event read may have taken the timer with it.
  const auto still = changes.lock();
  if (!still || *still != seen) return;
  // Taken out first: the call may schedule the next one.
  std::function<void()> run = std::move(fired_);
  fired_ = nullptr;
  if (run) run();
}

}  // namespace bv
