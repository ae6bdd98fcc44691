#include "platform/qt/run_loop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <utility>

namespace bv {

SocketSource::SocketSource(Kind kind) : kind_(kind) {}

SocketSource::~SocketSource() { stop(); }

void SocketSource::watch(int descriptor, std::function<void()> ready) {
  stop();
  if (descriptor <= 0) return;
  descriptor_ = descriptor;
  ready_ = std::make_shared<std::function<void()>>(std::move(ready));
  notifier_ = new QSocketNotifier(descriptor, kind_ == Kind::Read ? QSocketNotifier::Read : QSocketNotifier::Write);
  // The call holds its own reference: the callback may replace or stop this watch.
  QObject::connect(notifier_, &QSocketNotifier::activated, [call = ready_] {
    if (*call) (*call)();
  });
}

void SocketSource::stop() {
  if (notifier_) {
    notifier_->setEnabled(false);
    QObject::disconnect(notifier_, nullptr, nullptr, nullptr);
    notifier_->deleteLater();  // it may be inside its own signal
    notifier_ = nullptr;
  }
  ready_.reset();
  descriptor_ = 0;
}

RepeatingTimer::RepeatingTimer(int intervalMilliseconds, std::function<void()> tick)
    : timer_(std::make_unique<QTimer>()), tick_(std::move(tick)) {
  timer_->setInterval(intervalMilliseconds);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] {
    if (tick_) tick_();
  });
}

RepeatingTimer::~RepeatingTimer() = default;
void RepeatingTimer::start() { timer_->start(); }
void RepeatingTimer::stop() { timer_->stop(); }
bool RepeatingTimer::active() const { return timer_->isActive(); }

OneShotTimer::OneShotTimer() : timer_(std::make_unique<QTimer>()) {
  timer_->setSingleShot(true);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] {
    // Taken out first: the call may schedule the next one.
    std::function<void()> run = std::move(fired_);
    fired_ = nullptr;
    if (run) run();
  });
}

OneShotTimer::~OneShotTimer() = default;

void OneShotTimer::schedule(int milliseconds, std::function<void()> fired) {
  cancel();
  if (milliseconds <= 0) return;
  fired_ = std::move(fired);
  timer_->start(milliseconds);
}

void OneShotTimer::cancel() {
  timer_->stop();
  fired_ = nullptr;
}

bool OneShotTimer::pending() const { return timer_->isActive(); }

void callAfter(int milliseconds, std::function<void()> call) {
  QTimer::singleShot(milliseconds < 0 ? 0 : milliseconds, QCoreApplication::instance(), std::move(call));
}

bool runEventsUntil(const std::function<bool()>& done, int timeoutMilliseconds) {
  if (done()) return true;
  QDeadlineTimer deadline(timeoutMilliseconds);
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(2);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done() || deadline.hasExpired()) loop.quit();
  });
  poll.start();
  loop.exec();
  return done();
}

namespace {
double g_animationFactor = 1.0;
}

double animationDurationFactor() { return g_animationFactor; }
void setAnimationDurationFactor(double factor) { g_animationFactor = factor < 0 ? 0 : factor; }
int animationDuration(int milliseconds) { return static_cast<int>(milliseconds * g_animationFactor + 0.5); }

}  // namespace bv
