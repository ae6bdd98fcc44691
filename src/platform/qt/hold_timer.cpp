#include "platform/qt/hold_timer.h"

#include <QGuiApplication>
#include <QTimer>

namespace bv {

void readInputSentSoFar() {
  // sync() flushes, makes a round trip to the display server (every event it sent before
  // the answer is then read) and delivers the events read.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::sync();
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
