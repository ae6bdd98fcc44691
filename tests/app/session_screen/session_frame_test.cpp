// The session screen over the runtime: every layout case in the phone and tablet
// profiles, rotation by the window's shape, the hidden title bar and its indicator, and
// the two viewing modes (a pinch ends in a terminal of the new size; the wheel and a
// drag scroll the history line by line).
#include "app/session_screen/session_frame.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <memory>

#include "session/config/features.h"
#include "session/config/session_defaults.h"
#include "session/config/mordict.h"
#include "session/runtime/app.h"
#include "app/session_screen/indicator.h"
#include "support/picture_check.h"
#include "support/qt_app.h"
#include "support/test_config.h"
#include "app/session_screen/rules/screen_geometry.h"
#include "app/delegate/session_delegate.h"
#include "app/session_screen/terminal_view.h"
#include "app/session_screen/zoom_scroll_view.h"
#include "lib/pgl/pgl.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/te.h"
#include "lib/te/vid/vid.h"
#include "platform/notify/notifications.h"
#include "platform/settings/user_defaults.h"

namespace bv::test {
namespace {

struct Screen {
  bool phone = false;
  int width = 1024, height = 768;
  std::string layout = "PC English";  // the main layout of both orientations
  std::string keypad = "None";
  std::string external = "None";
  bool hardware = true;
  bool keyboardShown = false;
  bool transparent = false;
  int rows = 25;       // the configuration's rows in every orientation
  bool resize = true;  // "Resize When Hidden"
};

class SessionFrame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensureQtApplication(); }
  void SetUp() override {
    standardUserDefaults().setObject(UserDefaults::prefixed("hideTitleBar"), false);
  }
  void TearDown() override {
    frame.reset();
    if (app) {
      app->delegate = nullptr;
      app_destroy(app);
    }
    delegate.reset();
  }

  void open(const Screen& s) {
    DeviceProfile device;
    if (s.phone) {
      device.idiom = DeviceIdiom::Phone;
      device.width = 480;
      device.height = 320;
    }
    app = app_create();
    app->configModel = &config.model;
    delegate = std::make_unique<SessionDelegate>(app);
    app->delegate = delegate.get();
    StringDict c = defaultDictionaryForMode(0, s.phone ? DeviceIdiom::Phone : DeviceIdiom::Tablet, "frame");
    c.set("emulate", "10");
    for (const char* o : {"P", "L"}) {
      c.set(std::string("kbdLayout") + o, s.layout);
      c.set(std::string("kbdKeypadLayout") + o, s.keypad);
      c.set(std::string("kbdExternalLayout") + o, s.external);
      c.set(std::string("kbdTransparent") + o, s.transparent ? "1" : "0");
      c.set(std::string("kbdResize") + o, s.resize ? "1" : "0");
    }
    for (const char* key : {"lines", "pflines", "llines", "lflines"}) c.set(key, std::to_string(s.rows));
    app_set_te_using_dictionary(app, app_dictionary_from_configuration(c).release());
    frame = std::make_unique<MorFrame>(app, delegate.get(), screenGeometryFor(device));
    frame->setHardwareKeyboard(s.hardware);
    frame->resize(s.width, s.height);
    frame->show();
    frame->useDictionary(*app->dict, true);
    if (s.keyboardShown) frame->showKeyboard();
    QApplication::processEvents();
  }
  void type(const std::string& text) {
    ttyoutbuf(app->te, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    ttflush(app->te);
    vidsync(app->te);
    QApplication::processEvents();
  }
  // Every row of the 24 x 80 screen names the picture, so any part of it shows.
  void fillScreen(const std::string& name) {
    std::string text = "\x1b[H\x1b[2J";
    for (int row = 1; row <= 24; ++row) {
      char line[96];
      snprintf(line, sizeof line, "%-10s row %02d  abcdefghijklmnopqrstuvwxyz 0123456789 ABCDEFGHIJKLMNOPQRST%s",
               name.c_str(), row, row < 24 ? "\r\n" : "");
      text += line;
    }
    type(text);
  }
  // The window's picture without the blinking caret.
  QImage picture() {
    app->pgl->caretvisible = 0;
    return frame->grab().toImage();
  }
  QRect viewport() const { return frame->scrollView()->geometry(); }

  TestConfig config;  // the record's configuration model and switches
  app_s* app = nullptr;
  std::unique_ptr<SessionDelegate> delegate;
  std::unique_ptr<MorFrame> frame;
};

// Each layout case in both profiles: the case chosen, the viewport, the terminal size the
// runtime got, the keyboards shown, and the picture of the whole window.
TEST_F(SessionFrame, EveryLayoutCaseInThePhoneAndTabletProfiles) {
  struct Row {
    LayoutCase c;
    Screen screen;
    bool keyboardPanel, keypadPanel;
  };
  const std::string sys = "Standard iPhone";
  auto screen = [&](bool phone, bool portrait, const std::string& layout, bool hardware, bool shown) {
    Screen s;
    s.phone = phone;
    s.width = phone ? 480 : 1024;
    s.height = phone ? 320 : 768;
    if (portrait) std::swap(s.width, s.height);
    s.layout = layout;
    s.hardware = hardware;
    s.keyboardShown = shown;
    s.keypad = "Cursor Keypad";
    s.external = "Function Keys";
    return s;
  };
  for (bool phone : {false, true}) {
    const std::vector<Row> rows = {
        {LayoutCase::P1, screen(phone, true, sys, false, false), false, false},
        {LayoutCase::P2, screen(phone, true, sys, true, false), true, true},
        {LayoutCase::P3, screen(phone, true, "PC English", true, false), true, true},
        {LayoutCase::P4, screen(phone, true, "PC English", false, true), true, true},
        {LayoutCase::P5, screen(phone, true, "PC English", false, false), false, false},
        {LayoutCase::L1, screen(phone, false, sys, false, true), false, true},
        {LayoutCase::L2, screen(phone, false, sys, false, false), false, false},
        {LayoutCase::L3, screen(phone, false, sys, true, false), true, true},
        {LayoutCase::L4, screen(phone, false, "PC English", true, false), true, true},
        {LayoutCase::L5, screen(phone, false, "PC English", false, true), true, true},
        {LayoutCase::L6, screen(phone, false, "PC English", false, false), false, false},
    };
    for (const Row& r : rows) {
      std::string name = std::string(phone ? "phone" : "tablet") + "_" + layoutCaseName(r.c);
      SCOPED_TRACE(name);
      open(r.screen);
      fillScreen(name);
      const LayoutFrames& f = frame->lastLayout();
      EXPECT_EQ(f.layoutCase, r.c);
      EXPECT_EQ(viewport(), QRect(0, 44, int(f.viewport.width), int(f.viewport.height)));
      EXPECT_EQ(app->width, std::max(100, int(f.terminal.width)));
      EXPECT_EQ(app->height, std::max(100, int(f.terminal.height)));
      auto* keys = static_cast<PlaceholderKeyboards*>(frame->keyboards());
      EXPECT_EQ(keys->keyboardView()->isVisible(), r.keyboardPanel);
      EXPECT_EQ(keys->keypadView()->isVisible(), r.keypadPanel);
      // The framebuffer has the terminal's size: the text is laid out for it, not scaled.
      EXPECT_EQ(frame->teView()->backing().width(), app->width);
      expectPicture(picture(), "frame_" + name);
      TearDown();
      app = nullptr;
    }
  }
}

TEST_F(SessionFrame, AResizeAcrossTheSquareIsARotation) {
  Screen s;
  s.layout = "PC English";
  s.hardware = false;
  open(s);
  EXPECT_EQ(frame->realRotation(), 3);
  EXPECT_EQ(frame->lastLayout().layoutCase, LayoutCase::L6);
  int landscapeWidth = app->width, landscapeHeight = app->height;
  frame->resize(1024, 700);  // still landscape: laid out again, no rotation
  EXPECT_EQ(frame->realRotation(), 3);
  EXPECT_EQ(app->height, 700 - 44);
  frame->resize(768, 1024);
  EXPECT_EQ(frame->realRotation(), 1);
  EXPECT_EQ(frame->lastLayout().layoutCase, LayoutCase::P5);
  EXPECT_EQ(app->width, 768);
  EXPECT_EQ(app->height, 1024 - 44);
  // Leaving landscape remembered its terminal size; leaving portrait on a tablet does not.
  EXPECT_EQ(frame->savedSizes().landscapeWidthK, 1024);
  EXPECT_EQ(frame->savedSizes().landscapeHeightK, 656);
  double portraitK = frame->savedSizes().portraitWidthK;
  frame->resize(1024, 768);
  EXPECT_EQ(frame->realRotation(), 3);
  EXPECT_EQ(frame->savedSizes().portraitWidthK, portraitK);
  EXPECT_EQ(app->width, landscapeWidth);
  EXPECT_EQ(app->height, landscapeHeight);
}

TEST_F(SessionFrame, HeldLayoutPassesChangeNothingUntilReleased) {
  Screen s;
  s.hardware = false;
  open(s);
  frame->setHoldRedisplay(true);
  frame->resize(800, 600);
  EXPECT_EQ(app->width, 1024);
  frame->setHoldRedisplay(false);
  frame->redisplay();
  EXPECT_EQ(app->width, 800);
  EXPECT_EQ(app->height, 600 - 44);
}

TEST_F(SessionFrame, ALayoutPassIsAnnouncedBeforeAndAfter) {
  Screen s;
  s.hardware = false;
  open(s);
  std::vector<std::string> seen;
  MorRedisplay did;
  QObject::connect(frame.get(), &MorFrame::willRedisplay, [&](const MorRedisplay&) { seen.push_back("will"); });
  QObject::connect(frame.get(), &MorFrame::didRedisplay, [&](const MorRedisplay& pass) {
    seen.push_back("did");
    did = pass;
  });
  frame->resize(900, 700);
  ASSERT_EQ(seen, (std::vector<std::string>{"will", "did"}));
  EXPECT_EQ(did.teScrollFrame, QRectF(0, 44, 900, 656));
  EXPECT_EQ(did.teEmulatorFrame, QRectF(0, 44, 900, 656));
  EXPECT_FALSE(did.animate);
  EXPECT_EQ(did.maximumZoom, 1.0);
}

TEST_F(SessionFrame, AHiddenTitleBarComesBackByItsIndicatorForThreeSeconds) {
  Screen s;
  s.hardware = false;
  open(s);
  ASSERT_NE(frame->indicator(), nullptr);
  EXPECT_FALSE(frame->indicator()->isVisible());
  frame->setHideTitleBar(true);
  frame->redisplay();
  EXPECT_TRUE(frame->titleBar()->isHidden());
  EXPECT_TRUE(frame->indicator()->isVisible());
  EXPECT_EQ(frame->indicator()->geometry(), QRect(1024 - 30, 0, 30, 30));
  EXPECT_EQ(viewport(), QRect(0, 0, 1024, 768));
  EXPECT_EQ(app->height, 768);
  type("\x1b[H\x1b[2Jtitle bar hidden: the indicator at the top right");
  expectPicture(picture(), "frame_title_bar_hidden");
  QTest::mouseClick(frame->indicator(), Qt::LeftButton);
  EXPECT_TRUE(frame->titleBar()->isVisible());
  EXPECT_EQ(frame->titleBar()->pos(), QPoint(0, 0));
  EXPECT_EQ(app->height, 768);  // shown over the terminal, which keeps its size
  EXPECT_TRUE(runEventsUntil([&] { return frame->titleBar()->isHidden(); }, 4000));
  // Without the feature the setting cannot hide the bar.
  config.features.set(MOR_FEATURE_TITLE_BAR_HIDE, 0);
  frame->setHideTitleBar(true);
  frame->redisplay();
  EXPECT_TRUE(frame->titleBar()->isVisible());
  EXPECT_EQ(app->height, 768 - 44);
}

TEST_F(SessionFrame, TheDisconnectedPictureIsShownOnce) {
  Screen s;
  s.hardware = false;
  open(s);
  auto pictures = [&] {
    int n = 0;
    for (QWidget* w : frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      n += w->accessibleName() == "Disconnected";
    return n;
  };
  config.features.set(MOR_FEATURE_STATUS, 1);
  frame->showDisconnected(true);
  frame->showDisconnected(true);
  EXPECT_EQ(pictures(), 1);
  EXPECT_TRUE(frame->disconnectedShown());
  expectPicture(picture(), "frame_disconnected");
  frame->showDisconnected(false);
  frame->showDisconnected(false);
  EXPECT_EQ(pictures(), 0);
  config.features.set(MOR_FEATURE_STATUS, 0);
  frame->showDisconnected(true);
  EXPECT_EQ(pictures(), 0);
}

// Showing an own keyboard shrinks the terminal to the room left and remembers the size
// without it; hiding it gives that size back and remembers the size with it.
TEST_F(SessionFrame, ShowingAndHidingTheKeyboardRemembersBothSizes) {
  Screen s;
  s.width = 768;
  s.height = 1024;
  s.hardware = false;
  open(s);
  auto* keys = static_cast<PlaceholderKeyboards*>(frame->keyboards());
  ASSERT_EQ(frame->lastLayout().layoutCase, LayoutCase::P5);
  EXPECT_FALSE(keys->keyboardView()->isVisible());
  EXPECT_EQ(app->height, 1024 - 44);
  frame->showKeyboard();
  EXPECT_TRUE(frame->keyboardVisible());
  EXPECT_EQ(frame->lastLayout().layoutCase, LayoutCase::P4);
  EXPECT_TRUE(keys->keyboardView()->isVisible());
  EXPECT_EQ(keys->keyboardView()->geometry(), QRect(0, 1024 - 264, 768, 264));
  EXPECT_EQ(app->height, 1024 - 44 - 264);
  EXPECT_EQ(frame->savedSizes().portraitHeight, 1024 - 44);
  frame->toggleKeyboard();
  EXPECT_FALSE(frame->keyboardVisible());
  EXPECT_EQ(frame->lastLayout().layoutCase, LayoutCase::P5);
  EXPECT_FALSE(keys->keyboardView()->isVisible());
  EXPECT_EQ(app->height, 1024 - 44);
  EXPECT_EQ(frame->savedSizes().portraitHeightK, 1024 - 44 - 264);
}

// Applying the same settings again lays nothing out unless asked; new layout names
// reload the keyboards and lay out.
TEST_F(SessionFrame, TheSameSettingsTwiceLayNothingOut) {
  Screen s;
  s.hardware = false;
  open(s);
  int passes = 0;
  QObject::connect(frame.get(), &MorFrame::didRedisplay, [&] { ++passes; });
  frame->useDictionary(*app->dict, false);
  EXPECT_EQ(passes, 0);
  frame->useDictionary(*app->dict, true);
  EXPECT_EQ(passes, 1);
  app->dict->setStringForKey("kbdLayoutL", "Numeric");
  frame->useDictionary(*app->dict, false);
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(frame->layoutNames(false).main, "Numeric");
}

// A pass that moves the viewport animates it and gives the terminal its size at the end;
// one that keeps the viewport resizes at once.
TEST_F(SessionFrame, AMovedViewportAnimatesAndResizesAtTheEnd) {
  Screen s;
  s.hardware = false;
  open(s);
  setAnimationDurationFactor(1);
  std::vector<bool> animated;
  QObject::connect(frame.get(), &MorFrame::willRedisplay, [&](const MorRedisplay& pass) {
    animated.push_back(pass.animate);
  });
  frame->resize(900, 700);
  EXPECT_TRUE(frame->inAnimation());
  EXPECT_EQ(app->width, 1024);  // not yet
  EXPECT_FALSE(frame->teView()->blinkTimerRunning());
  ASSERT_TRUE(runEventsUntil([&] { return !frame->inAnimation(); }, 3000));
  EXPECT_EQ(app->width, 900);
  EXPECT_EQ(app->height, 656);
  EXPECT_EQ(viewport(), QRect(0, 44, 900, 656));
  EXPECT_TRUE(frame->teView()->blinkTimerRunning());
  frame->redisplay();
  EXPECT_FALSE(frame->inAnimation());
  EXPECT_EQ(animated, (std::vector<bool>{true, false}));
  setAnimationDurationFactor(0);
}

// On the first run the title bar starts hidden on a phone and shown on a tablet, and
// the setting is stored.
TEST_F(SessionFrame, TheFirstRunHidesTheTitleBarOnAPhoneOnly) {
  for (bool phone : {true, false}) {
    standardUserDefaults().removeObject(UserDefaults::prefixed("hideTitleBar"));
    Screen s;
    s.phone = phone;
    s.width = phone ? 480 : 1024;
    s.height = phone ? 320 : 768;
    s.hardware = false;
    std::vector<int> orientations;
    open(s);
    EXPECT_EQ(standardUserDefaults().boolForKey(UserDefaults::prefixed("hideTitleBar")), phone);
    EXPECT_EQ(frame->titleBar()->isHidden(), phone);
    EXPECT_EQ(viewport().y(), phone ? 0 : 44);
    QObject::connect(frame.get(), &MorFrame::rotated, [&](int o) { orientations.push_back(o); });
    frame->resize(s.height, s.width);
    EXPECT_EQ(orientations, std::vector<int>{1});
    TearDown();
    app = nullptr;
  }
}

// History for the scroll-back tests: numbered lines, the last one the live bottom row.
std::string numberedLines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "history " + std::to_string(i) + (i < n ? "\r\n" : "");
  return text;
}

void wheel(QWidget* w, int angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QPointF at(w->width() / 2.0, w->height() / 2.0);
  QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

void drag(QWidget* w, QPointF from, QPointF to) {
  QMouseEvent press(QEvent::MouseButtonPress, from, w->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, to, w->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

TEST_F(SessionFrame, TheWheelAndADragScrollTheHistoryLineByLine) {
  Screen s;
  s.phone = true;
  s.width = 480;
  s.height = 320;
  s.hardware = false;
  open(s);
  ASSERT_EQ(frame->lastLayout().layoutCase, LayoutCase::L6);
  EXPECT_EQ(app->width, 960);  // a phone lays the terminal out at twice its viewport
  type(numberedLines(100));
  te* t = app->te;
  const int range = t->sbcount - t->rows + 1;
  ASSERT_GT(range, 10);
  frame->setZoomMode(false);
  ZoomScrollView* sv = frame->scrollView();
  // The terminal now fills the viewport exactly and shows the live screen.
  EXPECT_EQ(app->width, 480);
  EXPECT_EQ(app->height, 320 - 44);
  EXPECT_EQ(t->sbview, 0);
  EXPECT_EQ(sv->contentSize().height(), range + sv->height());
  EXPECT_EQ(sv->contentOffset().y(), range);
  EXPECT_EQ(frame->teView()->geometry(), QRect(0, 0, sv->width(), sv->height()));

  wheel(sv, 120);  // one step up: the wheel's lines further back
  const int step = QApplication::wheelScrollLines();
  EXPECT_EQ(sv->contentOffset().y(), range - step);
  EXPECT_EQ(t->sbview, step);
  EXPECT_NE(app_screen_text(app).find("history " + std::to_string(100 - 23 - step) + "\n"), std::string::npos);
  // A drag down by two lines' height shows two lines more.
  double line = double(sv->height()) / t->rows;
  drag(sv, {100, 100}, {100, 100 + 2 * line + 1});
  EXPECT_EQ(t->sbview, step + 2);
  // A finger moving up over the terminal by three lines comes three lines forward.
  std::unique_ptr<QPointingDevice> touch(QTest::createTouchDevice());
  QWidget* view = frame->teView();
  QTest::touchEvent(view, touch.get()).press(0, {100, 200});
  QTest::touchEvent(view, touch.get()).move(0, QPoint(100, int(200 - 3 * line - 1)));
  QTest::touchEvent(view, touch.get()).release(0, QPoint(100, int(200 - 3 * line - 1)));
  EXPECT_EQ(t->sbview, step + 2 - 3);
  // The terminal view keeps covering exactly the visible area.
  EXPECT_EQ(frame->teView()->geometry(), QRect(0, 0, sv->width(), sv->height()));
  // The top is the oldest position; back down at the bottom the live screen again.
  sv->setContentOffset({0, 0});
  EXPECT_EQ(t->sbview, range);
  sv->setContentOffset({0, double(range)});
  EXPECT_EQ(t->sbview, 0);
  // Zoom mode ignores the runtime's range.
  frame->setZoomMode(true);
  QSizeF content = sv->contentSize();
  frame->setScrollbarMin(0, 500, 500, 24);
  EXPECT_EQ(sv->contentSize(), content);
}

// With less history than a screen the runtime's range is below 0: nothing to scroll,
// and the content is never smaller than the viewport.
TEST_F(SessionFrame, LessHistoryThanAScreenGivesNoScrollRange) {
  Screen s;
  s.hardware = false;
  open(s);
  type(numberedLines(5));
  ASSERT_LT(app->te->sbcount - app->te->rows + 1, 0);
  frame->setZoomMode(false);
  ZoomScrollView* sv = frame->scrollView();
  EXPECT_EQ(sv->contentSize().height(), sv->height());
  EXPECT_EQ(sv->contentOffset().y(), 0);
  wheel(sv, 120);
  EXPECT_EQ(app->te->sbview, 0);
  EXPECT_NE(app_screen_text(app).find("history 5"), std::string::npos);
}

// The keyboard shown over a session whose cursor is on the last row: the cursor's row
// lies in the viewport and above the keyboard's top, in both profiles and orientations,
// with "Resize When Hidden" on and off, with more rows, after a zoom, and with the pass
// animated as the program runs it (the viewport reaches its height only at the end).
TEST_F(SessionFrame, TheKeyboardNeverHidesTheCursorRow) {
  struct Row {
    const char* name;
    bool phone, portrait;
    int rows;
    bool resize, animated, zoomed;
  };
  const std::vector<Row> rows = {
      {"tablet portrait", false, true, 24, true, false, false},
      {"tablet portrait animated", false, true, 24, true, true, false},
      {"tablet portrait 48 rows fixed", false, true, 48, false, true, false},
      {"tablet landscape", false, false, 24, true, false, false},
      {"tablet landscape animated", false, false, 24, true, true, false},
      {"tablet landscape 48 rows animated", false, false, 48, true, true, false},
      {"tablet landscape fixed animated", false, false, 24, false, true, false},
      {"tablet landscape 27 rows animated", false, false, 27, true, true, false},
      {"phone portrait animated", true, true, 24, true, true, false},
      {"phone portrait zoomed", true, true, 24, true, true, true},
      {"phone landscape", true, false, 24, true, false, false},
      {"phone landscape 43 rows animated", true, false, 43, true, true, false},
      {"phone landscape fixed animated", true, false, 24, false, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Screen s;
    s.phone = r.phone;
    s.width = r.phone ? 480 : 1024;
    s.height = r.phone ? 320 : 768;
    if (r.portrait) std::swap(s.width, s.height);
    s.hardware = false;
    s.rows = r.rows;
    s.resize = r.resize;
    open(s);
    if (r.zoomed) frame->scrollView()->pinch(2);  // zoomed in before the keyboard comes
    // The prompt on the last row, the cursor after it.
    type("\x1b[H\x1b[2Jtop\x1b[" + std::to_string(r.rows) + ";1Hlast>");
    ASSERT_EQ(app->te->row, r.rows - 1);
    setAnimationDurationFactor(r.animated ? 1 : 0);
    frame->showKeyboard();
    ASSERT_TRUE(runEventsUntil([&] { return !frame->inAnimation(); }, 3000));
    setAnimationDurationFactor(0);
    ASSERT_EQ(app->te->row, r.rows - 1);
    auto* keys = static_cast<PlaceholderKeyboards*>(frame->keyboards());
    ASSERT_TRUE(keys->keyboardView()->isVisible());
    const int keyboardTop = keys->keyboardView()->mapTo(frame.get(), QPoint(0, 0)).y();
    const int cellHeight = app->te->cellh;  // points: the tests' screens have one pixel a point
    const QPoint rowTop = frame->teView()->mapTo(frame.get(), QPoint(0, app->te->row * cellHeight));
    const QRect row(rowTop, QSize(1, cellHeight));
    EXPECT_GE(row.top(), viewport().top());
    EXPECT_LE(row.bottom(), viewport().bottom());
    EXPECT_LE(row.bottom(), keyboardTop);
    if (r.name == std::string("tablet landscape animated")) expectPicture(picture(), "frame_keyboard_cursor_row");
    TearDown();
    app = nullptr;
  }
}

TEST_F(SessionFrame, APinchEndsInAResizeAtTheNewSize) {
  Screen s;
  s.phone = true;
  s.width = 480;
  s.height = 320;
  s.hardware = false;
  open(s);
  fillScreen("pinched");
  ZoomScrollView* sv = frame->scrollView();
  EXPECT_DOUBLE_EQ(sv->minimumZoomScale(), 0.5);
  EXPECT_DOUBLE_EQ(sv->maximumZoomScale(), 1.0);
  // Ctrl+wheel over the terminal one step down: when the wheel rests, smaller by a
  // tenth, laid out again, not scaled.
  wheel(frame->teView(), -120, Qt::ControlModifier);
  ASSERT_TRUE(runEventsUntil([&] { return app->width != 960; }, 3000));
  EXPECT_EQ(app->width, int(960 / 1.1));
  EXPECT_EQ(app->height, int(552 / 1.1));
  EXPECT_EQ(frame->teView()->width(), app->width);
  EXPECT_EQ(frame->teView()->backing().width(), app->width);
  EXPECT_EQ(frame->teView()->backing().height(), app->height);
  // The limits are measured against the pinched width before it is cut to whole points.
  EXPECT_NEAR(sv->minimumZoomScale(), 480 / (960 / 1.1), 1e-9);
  EXPECT_NEAR(sv->maximumZoomScale(), 960 / (960 / 1.1), 1e-9);
  EXPECT_NE(app_screen_text(app).find("pinched"), std::string::npos);
  // Beyond the layout's range: held at the smallest terminal (the height cut to whole
  // points at each pinch).
  sv->pinch(0.1);
  EXPECT_EQ(app->width, 480);
  EXPECT_NEAR(app->height, 276, 1);
  // Two fingers moving apart to twice their distance: twice the size, up to the largest.
  std::unique_ptr<QPointingDevice> touch(QTest::createTouchDevice());
  QWidget* view = frame->teView();
  QTest::touchEvent(view, touch.get()).press(0, {200, 100}).press(1, {240, 100});
  QTest::touchEvent(view, touch.get()).move(0, {180, 100}).move(1, {260, 100});
  QTest::touchEvent(view, touch.get()).release(0, {180, 100}).release(1, {260, 100});
  EXPECT_EQ(app->width, 960);
  EXPECT_NEAR(app->height, 552, 2);
  // In scroll-back mode a pinch does nothing.
  frame->setZoomMode(false);
  int w = app->width;
  wheel(sv, 120, Qt::ControlModifier);
  wheel(frame->teView(), 120, Qt::ControlModifier);
  QTest::qWait(500);
  EXPECT_EQ(app->width, w);
}

}  // namespace
}  // namespace bv::test
