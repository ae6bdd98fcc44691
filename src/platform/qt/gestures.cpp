#include "platform/qt/gestures.h"

#include <QMouseEvent>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace bv {

namespace {
double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }
}  // namespace

GestureRecognizers::GestureRecognizers(QWidget* target, GestureTimings timings, GestureMode mode)
    : QObject(target), target_(target), timings_(timings), mode_(mode) {
  if (mode_ == GestureMode::Own) {
    target_->setAttribute(Qt::WA_AcceptTouchEvents);
    target_->installEventFilter(this);
  } else {
    watchTree(target_);
  }
}

// (The widgets inside a watched one drop the filter by themselves as it goes: they may
// be going too.)
GestureRecognizers::~GestureRecognizers() { target_->removeEventFilter(this); }

void GestureRecognizers::watchTree(QWidget* root) {
  root->installEventFilter(this);
  for (QWidget* w : root->findChildren<QWidget*>()) w->installEventFilter(this);
}

bool GestureRecognizers::settled() const {
  return !intervalTimer_.pending() && !longPressTimer_.pending() && !wheelEndTimer_.pending();
}

int GestureRecognizers::addTap(int fingers, int taps, TapAction action) {
  taps_.push_back({fingers, taps, std::move(action), {}});
  return static_cast<int>(taps_.size()) - 1;
}

void GestureRecognizers::requireToFail(int tap, int other) {
  if (tap >= 0 && tap < int(taps_.size()) && other >= 0 && other < int(taps_.size()))
    taps_[tap].waitsFor.push_back(other);
}

void GestureRecognizers::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (!enabled) {
    pressCancelled();
    panEnd(true);
    seqCount_ = 0;
    intervalTimer_.cancel();
    if (pinchActive_ || wheelPinchActive_) pinchEnd(true);
  }
}

// ---------------------------------------------------------------------------
// Presses and tap sequences

void GestureRecognizers::pressBegan(QPointF at, int fingers) {
  pressing_ = true;
  pressIsTap_ = true;
  longPressActive_ = false;
  pressFingers_ = fingers;
  pressStart_ = at;
  // A finger that lands far from the last tap starts a sequence of its own.
  if (seqCount_ > 0 && distance(at, seqAt_) > timings_.allowableMovement * 4) endSequence();
  intervalTimer_.cancel();
  longPressTimer_.schedule(timings_.longPressMs, [this] { longPressDue(); });
}

void GestureRecognizers::pressFingers(int fingers) {
  if (!pressing_ || fingers <= pressFingers_) return;
  pressFingers_ = fingers;
  longPressTimer_.cancel();  // a long press is made with one finger
}

void GestureRecognizers::pressMoved(QPointF at) {
  if (!pressing_) return;
  if (longPressActive_) {
    if (longPress_) longPress_(GesturePhase::Changed, at);
    return;
  }
  if (distance(at, pressStart_) > timings_.allowableMovement) notATap();
}

void GestureRecognizers::notATap() {
  if (!pressing_ || longPressActive_) return;
  longPressTimer_.cancel();
  if (pressIsTap_) {
    pressIsTap_ = false;
    endSequence();
  }
}

void GestureRecognizers::pressEnded(QPointF at) {
  if (!pressing_) return;
  pressing_ = false;
  longPressTimer_.cancel();
  if (longPressActive_) {
    longPressActive_ = false;
    if (longPress_) longPress_(GesturePhase::Ended, at);
    return;
  }
  if (pressIsTap_) {
    seqAt_ = pressStart_;
    tapEnded(pressFingers_);
  }
}

void GestureRecognizers::pressCancelled() {
  if (!pressing_) return;
  pressing_ = false;
  longPressTimer_.cancel();
  if (longPressActive_) {
    longPressActive_ = false;
    if (longPress_) longPress_(GesturePhase::Cancelled, pressStart_);
  }
  if (pressIsTap_) endSequence();
  pressIsTap_ = false;
}

void GestureRecognizers::longPressDue() {
  if (!pressing_ || pressFingers_ != 1) return;
  // Held too long for a tap: whatever the sequence had gets its answer now.
  if (pressIsTap_) {
    pressIsTap_ = false;
    endSequence();
  }
  if (!longPress_) return;
  longPressActive_ = true;
  longPress_(GesturePhase::Began, pressStart_);
}

void GestureRecognizers::startSequence(int fingers) {
  seqFingers_ = fingers;
  seqCount_ = 0;
  for (Tap& t : taps_) t.state = t.fingers == fingers ? TapState::Possible : TapState::Failed;
}

void GestureRecognizers::tapEnded(int fingers) {
  if (seqCount_ > 0 && fingers != seqFingers_) endSequence();
  if (seqCount_ == 0) startSequence(fingers);
  ++seqCount_;
  int most = 0;
  for (Tap& t : taps_) {
    if (t.fingers != fingers) continue;
    most = std::max(most, t.taps);
    if (t.taps == seqCount_ && t.state == TapState::Possible) t.state = TapState::Waiting;
    else if (t.taps < seqCount_ && t.state == TapState::Waiting) t.state = TapState::Failed;
  }
  resolve();
  if (seqCount_ >= most) {
    endSequence();
  } else {
    intervalTimer_.schedule(timings_.multiTapIntervalMs, [this] { endSequence(); });
  }
}

void GestureRecognizers::endSequence() {
  intervalTimer_.cancel();
  if (seqCount_ == 0) return;
  for (Tap& t : taps_)
    if (t.state == TapState::Possible) t.state = TapState::Failed;
  resolve();
  for (Tap& t : taps_)
    if (t.state == TapState::Waiting) t.state = TapState::Failed;
  seqCount_ = 0;
}

// Waiting recognisers fire once everything they wait for failed, and fail when one of
// those succeeded. Firing may let others fire, so repeat until nothing changes.
void GestureRecognizers::resolve() {
  QPointF at = seqAt_;
  for (bool changed = true; changed;) {
    changed = false;
    for (Tap& t : taps_) {
      if (t.state != TapState::Waiting) continue;
      bool allFailed = true, oneSucceeded = false;
      for (int other : t.waitsFor) {
        TapState s = taps_[other].state;
        if (s != TapState::Failed) allFailed = false;
        if (s == TapState::Fired) oneSucceeded = true;
      }
      if (oneSucceeded) {
        t.state = TapState::Failed;
        changed = true;
      } else if (allFailed) {
        t.state = TapState::Fired;
        changed = true;
        if (t.action) t.action(at);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Events

bool GestureRecognizers::eventFilter(QObject* watched, QEvent* event) {
  if (mode_ == GestureMode::Watch) return watchedEvent(event);
  if (watched != target_ || !enabled_) return false;
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      touchEvent(event);
      event->accept();
      return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
      auto* m = static_cast<QMouseEvent*>(event);
      // Mouse events made from touches were seen as touches already.
      if (m->source() != Qt::MouseEventNotSynthesized) return false;
      if (event->type() == QEvent::MouseMove) {
        if (m->buttons() & Qt::LeftButton) pressMoved(m->position());
      } else if (m->button() == Qt::LeftButton) {
        if (event->type() == QEvent::MouseButtonRelease) {
          pressEnded(m->position());
        } else {
          pressBegan(m->position(), 1);
        }
      }
      return false;
    }
    case QEvent::Wheel:
      return wheelEvent(event);
    default:
      return false;
  }
}

// Watching: every widget made inside the target is watched too, and no touch is taken.
// (A touch that a widget leaves goes on to its parent, and is seen again: the same
// points again, which change nothing.)
bool GestureRecognizers::watchedEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::ChildAdded:
      if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) watchTree(child);
      return false;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      if (enabled_) touchEvent(event);
      return false;
    default:
      return false;
  }
}

void GestureRecognizers::touchEvent(QEvent* event) {
  auto* e = static_cast<QTouchEvent*>(event);
  if (event->type() == QEvent::TouchCancel) {
    pressCancelled();
    panEnd(true);
    twoFingerPanEnd(true);
    if (pinchActive_) pinchEnd(true);
    return;
  }
  const auto& points = e->points();
  // A watched widget's points are its own: taken to the target's.
  auto position = [this](const QEventPoint& p) {
    return mode_ == GestureMode::Watch ? target_->mapFromGlobal(p.globalPosition()) : p.position();
  };
  int down = 0;
  QPointF first;
  std::vector<QPointF> held, heldOnScreen;
  for (const QEventPoint& p : points) {
    if (p.state() == QEventPoint::Released) continue;
    if (down == 0) first = position(p);
    ++down;
    held.push_back(position(p));
    heldOnScreen.push_back(p.globalPosition());
  }
  if (event->type() == QEvent::TouchBegin) {
    pressBegan(points.isEmpty() ? QPointF() : position(points.first()), std::max(down, 1));
  } else {
    pressFingers(down);
  }
  if (held.size() >= 2) {
    pressFingers(int(held.size()));
    QPointF centre = (held[0] + held[1]) / 2;
    const double d = distance(held[0], held[1]);
    if (!twoPanActive_) pinchUpdate(d, centre);
    twoFingerPanMove((heldOnScreen[0] + heldOnScreen[1]) / 2, d);
  } else {
    if (pinchActive_ || pinchStartDistance_ > 0) pinchEnd(false);
    twoFingerPanEnd(false);
  }
  if (event->type() == QEvent::TouchEnd || down == 0) {
    panEnd(false);
    pressEnded(points.isEmpty() ? pressStart_ : position(points.first()));
  } else if (down == 1) {
    pressMoved(first);
    if (pressFingers_ == 1 && !longPressActive_ && !pinchActive_) panMove(first);
  } else {
    // Several fingers: a tap only while none of them wanders off.
    for (const QEventPoint& p : points)
      if (distance(p.position(), p.pressPosition()) > timings_.allowableMovement) notATap();
  }
}

void GestureRecognizers::pinchUpdate(double d, QPointF centre) {
  pinchCentre_ = centre;
  if (pinchStartDistance_ <= 0) {
    pinchStartDistance_ = std::max(d, 1.0);
    pinchScale_ = 1;
    return;
  }
  pinchScale_ = d / pinchStartDistance_;
  if (!pinchActive_) {
    if (std::abs(d - pinchStartDistance_) <= timings_.allowableMovement) return;
    pinchActive_ = true;
    notATap();
    if (pinch_) pinch_(GesturePhase::Began, pinchScale_, centre);
    return;
  }
  if (pinch_) pinch_(GesturePhase::Changed, pinchScale_, centre);
}

void GestureRecognizers::panMove(QPointF at) {
  if (!panActive_) {
    if (distance(at, pressStart_) <= timings_.allowableMovement) return;
    panActive_ = true;
    panLast_ = at;
    if (pan_) pan_(GesturePhase::Began, at - pressStart_);
    return;
  }
  QPointF delta = at - panLast_;
  panLast_ = at;
  if (pan_) pan_(GesturePhase::Changed, delta);
}

void GestureRecognizers::panEnd(bool cancelled) {
  if (!panActive_) return;
  panActive_ = false;
  if (pan_) pan_(cancelled ? GesturePhase::Cancelled : GesturePhase::Ended, QPointF());
}

void GestureRecognizers::twoFingerPanMove(QPointF centre, double d) {
  if (!twoPanStarted_) {
    twoPanStarted_ = true;
    twoPanStart_ = twoPanLast_ = centre;
    twoPanStartDistance_ = d;
    return;
  }
  twoPanLast_ = centre;
  const QPointF t = centre - twoPanStart_;
  if (!twoPanActive_) {
    // A pinch already under way, or fingers spreading, is no pan.
    if (pinchActive_ || std::abs(d - twoPanStartDistance_) > timings_.allowableMovement) return;
    if (std::abs(t.x()) <= timings_.allowableMovement) return;
    twoPanActive_ = true;
    notATap();
    if (twoFingerPan_) twoFingerPan_(GesturePhase::Began, t);
    return;
  }
  if (twoFingerPan_) twoFingerPan_(GesturePhase::Changed, t);
}

void GestureRecognizers::twoFingerPanEnd(bool cancelled) {
  const bool active = twoPanActive_;
  twoPanActive_ = twoPanStarted_ = false;
  if (active && twoFingerPan_)
    twoFingerPan_(cancelled ? GesturePhase::Cancelled : GesturePhase::Ended, twoPanLast_ - twoPanStart_);
}

bool GestureRecognizers::wheelEvent(QEvent* event) {
  auto* w = static_cast<QWheelEvent*>(event);
  if (!(w->modifiers() & Qt::ControlModifier)) return false;
  int delta = w->angleDelta().y();
  if (delta == 0) return true;
  wheelScale_ *= std::pow(timings_.wheelStepScale, delta / 120.0);
  pinchCentre_ = w->position();
  if (!wheelPinchActive_) {
    wheelPinchActive_ = true;
    if (pinch_) pinch_(GesturePhase::Began, wheelScale_, pinchCentre_);
  } else if (pinch_) {
    pinch_(GesturePhase::Changed, wheelScale_, pinchCentre_);
  }
  wheelEndTimer_.schedule(timings_.wheelPinchEndMs, [this] { pinchEnd(false); });
  return true;
}

void GestureRecognizers::pinchEnd(bool cancelled) {
  GesturePhase phase = cancelled ? GesturePhase::Cancelled : GesturePhase::Ended;
  if (wheelPinchActive_) {
    wheelEndTimer_.cancel();
    wheelPinchActive_ = false;
    double s = wheelScale_;
    wheelScale_ = 1;
    if (pinch_) pinch_(phase, s, pinchCentre_);
  }
  if (pinchActive_) {
    pinchActive_ = false;
    if (pinch_) pinch_(phase, pinchScale_, pinchCentre_);
  }
  pinchStartDistance_ = 0;
}

}  // namespace bv
