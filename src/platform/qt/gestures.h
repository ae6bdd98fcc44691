// Gesture recognisers over a widget's touch and mouse events: taps and multi-taps with
// one to three fingers, a long press and a pinch (two fingers, or Ctrl with the wheel).
//
// Tap recognisers may wait for others to fail: a double tap that waits for the triple
// tap fires only once the sequence ended after two taps, so of single, double and triple
// taps exactly one fires per sequence. Actions are plain callbacks; the recognisers know
// nothing of what they start.
//
// Recognisers own their widget's touches and mouse presses, or only watch: watching
// recognisers see the touches of the widget and of every widget inside it (made later
// too, as a web engine makes its input widget), take none of them away, and leave the
// mouse and the wheel alone.
#pragma once

#include <QObject>
#include <QPointF>
#include <functional>
#include <memory>
#include <vector>

#include "platform/qt/hold_timer.h"

class QWidget;
class QEvent;

namespace bv {

enum class GesturePhase { Began, Changed, Ended, Cancelled };
enum class GestureMode { Own, Watch };

struct GestureTimings {
  int multiTapIntervalMs = 350;   // longest pause between the taps of one sequence
  int longPressMs = 500;          // a press held this long is a long press, not a tap
  double allowableMovement = 10;  // points a finger may move and still tap or press
  int wheelPinchEndMs = 300;      // a Ctrl+wheel pinch ends after this quiet time
  double wheelStepScale = 1.1;    // scale per wheel notch (120 eighths of a degree)
};

class GestureRecognizers : public QObject {
  Q_OBJECT

 public:
  using TapAction = std::function<void(QPointF)>;
  using LongPressAction = std::function<void(GesturePhase, QPointF)>;
  // The scale is relative to the distance at the start of the pinch.
  using PinchAction = std::function<void(GesturePhase, double scale, QPointF centre)>;
  // One finger of a touch that moves away: the movement since the last call. (A mouse
  // drag is left to the widget and its parents.)
  using PanAction = std::function<void(GesturePhase, QPointF delta)>;
  // Two fingers moving together sideways, their distance kept (else it is a pinch): the
  // translation of their centre on the screen since the pan began (the pan may move the
  // widget under the fingers).
  using TwoFingerPanAction = std::function<void(GesturePhase, QPointF translation)>;

  explicit GestureRecognizers(QWidget* target, GestureTimings timings = {}, GestureMode mode = GestureMode::Own);
  ~GestureRecognizers() override;

  // A recogniser of `taps` taps with `fingers` fingers; its handle.
  int addTap(int fingers, int taps, TapAction action);
  // The tap recogniser `tap` fires only after `other` failed in the same sequence.
  void requireToFail(int tap, int other);
  void setLongPress(LongPressAction action) { longPress_ = std::move(action); }
  void setPinch(PinchAction action) { pinch_ = std::move(action); }
  void setPan(PanAction action) { pan_ = std::move(action); }
  void setTwoFingerPan(TwoFingerPanAction action) { twoFingerPan_ = std::move(action); }
  void setEnabled(bool enabled);
  bool enabled() const { return enabled_; }
  const GestureTimings& timings() const { return timings_; }
  // No tap sequence, long press or wheel pinch waits for its time: every gesture begun
  // has been decided (tests wait for this rather than for a time).
  bool settled() const;
  // Decides a tap sequence that waits for more taps now, as if its interval had passed:
  // what it would have fired then fires now. Something the person does in between (a
  // key) ends the sequence, so a tap acts before what follows it.
  void settleTaps() { endSequence(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class TapState { Possible, Waiting, Fired, Failed };
  struct Tap {
    int fingers;
    int taps;
    TapAction action;
    std::vector<int> waitsFor;
    TapState state = TapState::Possible;
  };

  // A press: fingers down, possibly a tap.
  void pressBegan(QPointF at, int fingers);
  void pressFingers(int fingers);
  void pressMoved(QPointF at);
  void notATap();
  void pressEnded(QPointF at);
  void pressCancelled();
  void longPressDue();
  void tapEnded(int fingers);
  void endSequence();
  void resolve();
  void startSequence(int fingers);

  void watchTree(QWidget* root);
  bool watchedEvent(QEvent* event);
  void touchEvent(QEvent* event);
  bool wheelEvent(QEvent* event);
  void pinchUpdate(double distance, QPointF centre);
  void pinchEnd(bool cancelled);
  void panMove(QPointF at);
  void panEnd(bool cancelled);
  void twoFingerPanMove(QPointF centre, double distance);
  void twoFingerPanEnd(bool cancelled);

  QWidget* target_;
  GestureTimings timings_;
  GestureMode mode_;
  bool enabled_ = true;
  std::vector<Tap> taps_;
  LongPressAction longPress_;
  PinchAction pinch_;
  PanAction pan_;
  TwoFingerPanAction twoFingerPan_;

  // The press in progress.
  bool pressing_ = false;
  bool pressIsTap_ = false;
  bool longPressActive_ = false;
  int pressFingers_ = 0;
  QPointF pressStart_;
  // The tap sequence in progress.
  int seqFingers_ = 0;
  int seqCount_ = 0;
  QPointF seqAt_;
  // One-finger touch pan.
  bool panActive_ = false;
  QPointF panLast_;
  // Two-finger pan.
  bool twoPanActive_ = false;
  bool twoPanStarted_ = false;
  QPointF twoPanStart_, twoPanLast_;
  double twoPanStartDistance_ = 0;
  // Two-finger pinch.
  bool pinchActive_ = false;
  double pinchStartDistance_ = 0;
  double pinchScale_ = 1;
  QPointF pinchCentre_;
  // Ctrl+wheel pinch.
  bool wheelPinchActive_ = false;
  double wheelScale_ = 1;

  // The person's timing: a late-read release or tap is not taken for a pause or a hold.
  HoldTimer intervalTimer_;
  HoldTimer longPressTimer_;
  HoldTimer wheelEndTimer_;
};

}  // namespace bv
