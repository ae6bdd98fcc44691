// The gesture recognisers under the offscreen platform, driven by QTest mouse and touch
// events: of single, double and triple taps exactly one fires per sequence, each only
// after the ones it waits for failed; the two-finger double tap fires alone; a held press
// is a long press and no tap; two fingers or Ctrl with the wheel pinch; watching
// recognisers see the touches of widgets inside theirs and leave them to those widgets.
#include "platform/qt/gestures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/finger.h"

namespace bv {
namespace {

// Short times keep the tests quick; the rules are the same at any length.
constexpr GestureTimings kTimings{150, 300, 10, 100, 1.1};

class Gestures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "brisvale-test";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete touch;
    touch = nullptr;
  }
  void SetUp() override {
    widget = std::make_unique<QWidget>();
    widget->resize(400, 300);
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    if (!touch) touch = QTest::createTouchDevice();
    gestures = new GestureRecognizers(widget.get(), kTimings);
    // The terminal view's taps: the triple tap alone, the double tap waits for it to
    // fail, the single tap for the double; the two-finger double tap alone.
    int triple = gestures->addTap(1, 3, [this](QPointF) { fired.push_back("triple"); });
    int twice = gestures->addTap(1, 2, [this](QPointF) { fired.push_back("double"); });
    int once = gestures->addTap(1, 1, [this](QPointF p) {
      fired.push_back("single");
      singleAt = p;
    });
    gestures->requireToFail(twice, triple);
    gestures->requireToFail(once, twice);
    gestures->addTap(2, 2, [this](QPointF) { fired.push_back("two-finger double"); });
  }
  void TearDown() override { widget.reset(); }

  void click(QPoint at) { QTest::mouseClick(widget.get(), Qt::LeftButton, {}, at); }
  void touchTap(const std::vector<QPoint>& fingers) { bv::test::tapByFinger(widget.get(), touch, fingers); }
  // Lets every pending sequence end: runs the loop until the recognisers wait for no
  // time of theirs (a bound for a failing test only).
  void settle() { EXPECT_TRUE(QTest::qWaitFor([&] { return gestures->settled(); }, 30000)) << "a gesture never ended"; }

  std::unique_ptr<QWidget> widget;
  static inline QPointingDevice* touch = nullptr;  // one for the suite, as QTest asks
  GestureRecognizers* gestures = nullptr;  // owned by the widget
  std::vector<std::string> fired;
  QPointF singleAt;
};

using Fired = std::vector<std::string>;

TEST_F(Gestures, EachTapSequenceFiresOnlyItsOwnAction) {
  struct Case {
    const char* name;
    bool byTouch;
    int taps;
    int fingers;
    Fired want;
  } cases[] = {
      {"one click", false, 1, 1, {"single"}},
      {"two clicks", false, 2, 1, {"double"}},
      {"three clicks", false, 3, 1, {"triple"}},
      {"four clicks: a triple, then a new sequence", false, 4, 1, {"triple", "single"}},
      {"one touch", true, 1, 1, {"single"}},
      {"two touches", true, 2, 1, {"double"}},
      {"three touches", true, 3, 1, {"triple"}},
      {"two-finger tap", true, 1, 2, {}},
      {"two-finger double tap", true, 2, 2, {"two-finger double"}},
      {"three-finger double tap (nothing listens)", true, 2, 3, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fired.clear();
    for (int i = 0; i < k.taps; ++i) {
      if (k.byTouch) {
        std::vector<QPoint> fingers;
        for (int f = 0; f < k.fingers; ++f) fingers.push_back(QPoint(100 + 40 * f, 100));
        touchTap(fingers);
      } else {
        click(QPoint(100, 100));
      }
    }
    settle();
    EXPECT_EQ(fired, k.want);
  }
}

// The terminal's order: the triple tap fires at once; the double tap only once the triple
// tap failed (the pause after the second tap); the single tap only after the double
// tap failed.
TEST_F(Gestures, WaitingTapsFireOnlyAfterTheOthersFailed) {
  click(QPoint(50, 60));
  EXPECT_EQ(fired, Fired{}) << "the single tap waits for the double tap to fail";
  settle();
  EXPECT_EQ(fired, Fired{"single"});
  EXPECT_EQ(singleAt, QPointF(50, 60));

  fired.clear();
  click(QPoint(50, 60));
  click(QPoint(50, 60));
  EXPECT_EQ(fired, Fired{}) << "the double tap waits for the triple tap to fail";
  settle();
  EXPECT_EQ(fired, Fired{"double"});

  fired.clear();
  for (int i = 0; i < 3; ++i) click(QPoint(50, 60));
  EXPECT_EQ(fired, Fired{"triple"}) << "nothing to wait for";
}

// Something the person does in between (a key) decides a waiting sequence at once, as
// its pause would have: the tap it would have fired fires now, and the next tap starts a
// sequence of its own.
TEST_F(Gestures, SettlingDecidesAWaitingSequenceAtOnce) {
  gestures->settleTaps();
  EXPECT_EQ(fired, Fired{}) << "nothing waited";

  click(QPoint(50, 60));
  gestures->settleTaps();
  EXPECT_EQ(fired, Fired{"single"});
  EXPECT_EQ(singleAt, QPointF(50, 60));
  EXPECT_TRUE(gestures->settled());

  fired.clear();
  click(QPoint(50, 60));
  click(QPoint(50, 60));
  gestures->settleTaps();
  EXPECT_EQ(fired, Fired{"double"}) << "the double tap, not the single";

  // A tap, then a press still held when the sequence is decided: the press ends a tap of
  // a new sequence.
  fired.clear();
  click(QPoint(50, 60));
  QTest::mousePress(widget.get(), Qt::LeftButton, {}, QPoint(50, 60));
  gestures->settleTaps();
  EXPECT_EQ(fired, Fired{"single"});
  QTest::mouseRelease(widget.get(), Qt::LeftButton, {}, QPoint(50, 60));
  settle();
  EXPECT_EQ(fired, (Fired{"single", "single"}));
}

TEST_F(Gestures, TapsTooFarApartInTimeOrPlaceAreSeparateSequences) {
  click(QPoint(50, 60));
  settle();
  click(QPoint(50, 60));
  settle();
  EXPECT_EQ(fired, (Fired{"single", "single"}));

  fired.clear();
  click(QPoint(50, 60));
  click(QPoint(300, 250));
  settle();
  EXPECT_EQ(fired, (Fired{"single", "single"}));
}

TEST_F(Gestures, APressThatMovesIsNoTap) {
  QTest::mousePress(widget.get(), Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseMove(widget.get(), QPoint(140, 100));
  QTest::mouseRelease(widget.get(), Qt::LeftButton, {}, QPoint(140, 100));
  settle();
  EXPECT_EQ(fired, Fired{});
}

TEST_F(Gestures, AHeldPressIsALongPressAndNoTap) {
  std::vector<std::pair<GesturePhase, QPointF>> phases;
  gestures->setLongPress([&](GesturePhase p, QPointF at) { phases.push_back({p, at}); });
  for (bool byTouch : {false, true}) {
    SCOPED_TRACE(byTouch ? "touch" : "mouse");
    phases.clear();
    fired.clear();
    if (byTouch) {
      QTest::touchEvent(widget.get(), touch).press(0, QPoint(120, 80));
      ASSERT_TRUE(QTest::qWaitFor([&] { return !phases.empty(); }, 30000)) << "held: a long press";
      QTest::touchEvent(widget.get(), touch).move(0, QPoint(160, 90));
      QTest::touchEvent(widget.get(), touch).release(0, QPoint(160, 90));
    } else {
      QTest::mousePress(widget.get(), Qt::LeftButton, {}, QPoint(120, 80));
      ASSERT_TRUE(QTest::qWaitFor([&] { return !phases.empty(); }, 30000)) << "held: a long press";
      QTest::mouseMove(widget.get(), QPoint(160, 90));
      QTest::mouseRelease(widget.get(), Qt::LeftButton, {}, QPoint(160, 90));
    }
    settle();
    ASSERT_EQ(phases.size(), 3u);
    EXPECT_EQ(phases[0].first, GesturePhase::Began);
    EXPECT_EQ(phases[0].second, QPointF(120, 80));
    EXPECT_EQ(phases[1].first, GesturePhase::Changed);
    EXPECT_EQ(phases[1].second, QPointF(160, 90));
    EXPECT_EQ(phases[2].first, GesturePhase::Ended);
    EXPECT_EQ(fired, Fired{});
  }
  // A short press stays a tap.
  phases.clear();
  click(QPoint(120, 80));
  settle();
  EXPECT_TRUE(phases.empty());
  EXPECT_EQ(fired, Fired{"single"});
}

TEST_F(Gestures, TwoFingersPinch) {
  std::vector<std::pair<GesturePhase, double>> phases;
  gestures->setPinch([&](GesturePhase p, double s, QPointF) { phases.push_back({p, s}); });
  QTest::touchEvent(widget.get(), touch).press(0, QPoint(150, 100)).press(1, QPoint(250, 100));
  for (int step = 1; step <= 5; ++step)
    QTest::touchEvent(widget.get(), touch).move(0, QPoint(150 - 10 * step, 100)).move(1, QPoint(250 + 10 * step, 100));
  QTest::touchEvent(widget.get(), touch).release(0, QPoint(100, 100)).release(1, QPoint(300, 100));
  settle();
  ASSERT_GE(phases.size(), 3u);
  EXPECT_EQ(phases.front().first, GesturePhase::Began);
  EXPECT_EQ(phases[1].first, GesturePhase::Changed);
  EXPECT_EQ(phases.back().first, GesturePhase::Ended);
  EXPECT_DOUBLE_EQ(phases.back().second, 2.0);
  EXPECT_EQ(fired, Fired{}) << "a pinch is no tap";
}

// Two fingers moving sideways together pan (and do not pinch); spreading fingers pinch
// (and do not pan).
TEST_F(Gestures, TwoFingersPanSidewaysButNotWhilePinching) {
  std::vector<std::pair<GesturePhase, QPointF>> pans;
  int pinches = 0;
  gestures->setTwoFingerPan([&](GesturePhase p, QPointF t) { pans.push_back({p, t}); });
  gestures->setPinch([&](GesturePhase, double, QPointF) { ++pinches; });
  QTest::touchEvent(widget.get(), touch).press(0, QPoint(100, 100)).press(1, QPoint(100, 160));
  for (int step = 1; step <= 4; ++step)
    QTest::touchEvent(widget.get(), touch).move(0, QPoint(100 + 30 * step, 100)).move(1, QPoint(100 + 30 * step, 160));
  QTest::touchEvent(widget.get(), touch).release(0, QPoint(220, 100)).release(1, QPoint(220, 160));
  settle();
  ASSERT_GE(pans.size(), 3u);
  EXPECT_EQ(pans.front().first, GesturePhase::Began);
  EXPECT_EQ(pans[1].first, GesturePhase::Changed);
  EXPECT_EQ(pans.back(), std::make_pair(GesturePhase::Ended, QPointF(120, 0)));
  EXPECT_EQ(pinches, 0);
  EXPECT_EQ(fired, Fired{}) << "a pan is no tap";

  pans.clear();
  QTest::touchEvent(widget.get(), touch).press(0, QPoint(150, 100)).press(1, QPoint(250, 100));
  for (int step = 1; step <= 5; ++step)
    QTest::touchEvent(widget.get(), touch).move(0, QPoint(150 - 10 * step, 100)).move(1, QPoint(250 + 10 * step, 100));
  QTest::touchEvent(widget.get(), touch).release(0, QPoint(100, 100)).release(1, QPoint(300, 100));
  settle();
  EXPECT_TRUE(pans.empty());
  EXPECT_GT(pinches, 0);
}

// One finger of a touch that moves pans: the movements add up to the way it went.
TEST_F(Gestures, OneFingerPans) {
  std::vector<GesturePhase> phases;
  QPointF moved;
  gestures->setPan([&](GesturePhase p, QPointF delta) {
    phases.push_back(p);
    moved += delta;
  });
  QTest::touchEvent(widget.get(), touch).press(0, QPoint(100, 200));
  for (int step = 1; step <= 4; ++step) QTest::touchEvent(widget.get(), touch).move(0, QPoint(100, 200 - 15 * step));
  QTest::touchEvent(widget.get(), touch).release(0, QPoint(100, 140));
  settle();
  ASSERT_EQ(phases.size(), 5u);
  EXPECT_EQ(phases.front(), GesturePhase::Began);
  EXPECT_EQ(phases[1], GesturePhase::Changed);
  EXPECT_EQ(phases.back(), GesturePhase::Ended);
  EXPECT_EQ(moved, QPointF(0, -60));
  EXPECT_EQ(fired, Fired{}) << "a pan is no tap";
}

TEST_F(Gestures, CtrlWheelPinchesAndThePlainWheelPassesOn) {
  std::vector<std::pair<GesturePhase, double>> phases;
  gestures->setPinch([&](GesturePhase p, double s, QPointF) { phases.push_back({p, s}); });
  auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
    QWheelEvent e(QPointF(100, 100), widget->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, delta),
                  Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget.get(), &e);
    return e.isAccepted();
  };
  struct PassOn : QWidget {
    int wheels = 0;
    void wheelEvent(QWheelEvent*) override { ++wheels; }
  };
  wheel(120, Qt::ControlModifier);
  wheel(120, Qt::ControlModifier);
  wheel(-120, Qt::ControlModifier);
  settle();  // the quiet time ends the pinch
  ASSERT_EQ(phases.size(), 4u);
  EXPECT_EQ(phases[0].first, GesturePhase::Began);
  EXPECT_NEAR(phases[0].second, 1.1, 1e-9);
  EXPECT_NEAR(phases[1].second, 1.21, 1e-9);
  EXPECT_NEAR(phases[2].second, 1.1, 1e-9);
  EXPECT_EQ(phases[3].first, GesturePhase::Ended);
  EXPECT_NEAR(phases[3].second, 1.1, 1e-9);

  // A wheel without Ctrl is no pinch: the widget itself gets it (history scrolling).
  phases.clear();
  PassOn scroller;
  GestureRecognizers other(&scroller, kTimings);
  other.setPinch([&](GesturePhase p, double s, QPointF) { phases.push_back({p, s}); });
  QWheelEvent plain(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&scroller, &plain);
  EXPECT_EQ(scroller.wheels, 1);
  EXPECT_TRUE(phases.empty());
}

// A widget that takes touches (as a web engine's input widget does), counting them.
struct Toucher : QWidget {
  explicit Toucher(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_AcceptTouchEvents); }
  bool event(QEvent* e) override {
    if (e->type() != QEvent::TouchBegin && e->type() != QEvent::TouchUpdate && e->type() != QEvent::TouchEnd)
      return QWidget::event(e);
    ++touches;
    e->accept();
    return true;
  }
  int touches = 0;
};

using Pans = std::vector<std::pair<GesturePhase, QPointF>>;

// Two fingers from (x, 100) and (x, 160) sideways by dx in steps of 30 on the window,
// lifted where they went.
void twoFingerSwipe(QWidget* window, QPointingDevice* touch, int x, int dx) {
  const int steps = std::abs(dx) / 30, way = dx < 0 ? -30 : 30;
  QTest::touchEvent(window, touch).press(0, QPoint(x, 100)).press(1, QPoint(x, 160));
  for (int step = 1; step <= steps; ++step)
    QTest::touchEvent(window, touch).move(0, QPoint(x + way * step, 100)).move(1, QPoint(x + way * step, 160));
  QTest::touchEvent(window, touch).release(0, QPoint(x + dx, 100)).release(1, QPoint(x + dx, 160));
}

// A watching recogniser sees the touches of the widgets inside its own, also of those
// made after it (as a page's input widget is), also where a touch goes on from a widget
// that leaves it to its parent, and every touch still reaches its widget.
TEST_F(Gestures, WatchingRecognisersSeeTouchesInsideAndTakeNone) {
  auto* host = new QWidget(widget.get());
  host->setGeometry(50, 50, 300, 200);
  host->show();
  auto* watching = new GestureRecognizers(host, kTimings, GestureMode::Watch);
  Pans pans;
  watching->setTwoFingerPan([&](GesturePhase p, QPointF t) { pans.push_back({p, t}); });
  // Made later, two deep: the inner one takes no touches, so they go on to the outer.
  auto* outer = new Toucher(host);
  outer->setGeometry(0, 0, 300, 200);
  auto* inner = new QWidget(outer);
  inner->setAttribute(Qt::WA_AcceptTouchEvents);
  inner->setGeometry(0, 0, 300, 200);
  outer->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return inner->isVisible(); }, 10000));

  twoFingerSwipe(widget.get(), touch, 100, 120);
  settle();
  EXPECT_EQ(outer->touches, 6) << "the touches were taken from the widget under the fingers";
  EXPECT_EQ(pans, (Pans{{GesturePhase::Began, {30, 0}},
                        {GesturePhase::Changed, {60, 0}},
                        {GesturePhase::Changed, {90, 0}},
                        {GesturePhase::Changed, {120, 0}},
                        {GesturePhase::Ended, {120, 0}}}));

  // Once the recognisers go, the widgets are no longer watched.
  delete watching;
  pans.clear();
  twoFingerSwipe(widget.get(), touch, 100, 120);
  settle();
  EXPECT_TRUE(pans.empty());
}

// A pan that moves its widget under the fingers (the swipe between terminal and browser
// does) still measures how far the fingers went.
TEST_F(Gestures, TwoFingerPanFollowsTheFingersWhileItsWidgetMoves) {
  auto* moving = new QWidget(widget.get());
  moving->setGeometry(0, 0, 400, 300);
  moving->show();
  for (GestureMode mode : {GestureMode::Own, GestureMode::Watch}) {
    SCOPED_TRACE(mode == GestureMode::Own ? "own" : "watch");
    auto* taker = mode == GestureMode::Watch ? new Toucher(moving) : nullptr;
    if (taker) {
      taker->setGeometry(0, 0, 400, 300);
      taker->show();
    }
    auto* pan = new GestureRecognizers(moving, kTimings, mode);
    Pans pans;
    pan->setTwoFingerPan([&](GesturePhase p, QPointF t) {
      pans.push_back({p, t});
      moving->move(int(t.x()), 0);
    });
    twoFingerSwipe(widget.get(), touch, 100, 180);
    settle();
    ASSERT_FALSE(pans.empty());
    EXPECT_EQ(pans.back(), std::make_pair(GesturePhase::Ended, QPointF(180, 0)));
    delete pan;
    delete taker;
    moving->move(0, 0);
  }
}

TEST_F(Gestures, DisabledRecognisersSeeNothing) {
  gestures->setEnabled(false);
  click(QPoint(100, 100));
  settle();
  EXPECT_EQ(fired, Fired{});
  gestures->setEnabled(true);
  click(QPoint(100, 100));
  settle();
  EXPECT_EQ(fired, Fired{"single"});
}

}  // namespace
}  // namespace bv
