// The terminal view under the offscreen platform: it shows the framebuffer without a
// copy, repaints what the engine drew and nothing more, and draws the blinking caret.
// The picture of a VT screen is compared with a reference picture (BV_UPDATE_PICTURES=1
// writes it anew for a person to look at).
#include "app/session_screen/terminal_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QElapsedTimer>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "session/config/features.h"
#include "session/config/session_defaults.h"
#include "session/config/mordict.h"
#include "lib/util/stringdict.h"
#include "session/runtime/app.h"
#include "session/runtime/ibm_engines.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/te.h"
#include "lib/pgl/pgl_api.h"
#include "lib/te/vid/vid.h"
#include "support/qt_app.h"
#include "support/test_config.h"

namespace bv {
namespace {

// Records what the view copies and how often it paints.
class RecordingView : public MorView {
 public:
  using MorView::MorView;
  void blit(int dstx, int dsty, const void* data, int x, int y, int w, int h, int stride) override {
    blits.push_back(QRect(x, y, w, h));
    MorView::blit(dstx, dsty, data, x, y, w, h, stride);
  }
  std::vector<QRect> blits;
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent* event) override {
    ++paints;
    MorView::paintEvent(event);
  }
};

class TerminalView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::ensureQtApplication();
  }
  void SetUp() override {
    g_retinaScale = 1.0;
    app = app_create();
    app->configModel = &config.model;
    // A VT100 session with the configuration's defaults, as the application sets it up.
    StringDict configuration = defaultDictionaryForMode(0, DeviceIdiom::Tablet, "view");
    configuration.set("emulate", "10");
    app_set_te_using_dictionary(app, app_dictionary_from_configuration(configuration).release());
    view = std::make_unique<RecordingView>(app);
    view->attach();
    view->resize(view->sizeHint());
  }
  void TearDown() override {
    view.reset();
    app_destroy(app);
  }
  void feed(const std::string& bytes) {
    ttyoutbuf(app->te, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    ttflush(app->te);
  }
  // The framebuffer with the caret over it, as the view must show it.
  QImage expectedPicture() {
    QImage image = view->imageFromBacking().convertToFormat(QImage::Format_RGB32);
    pgl_s* c = app->pgl;
    if (c->caretvisible && app->te->sbview == 0) {
      QPainter p(&image);
      p.fillRect(QRect(c->caretx, c->carety, c->caretwidth, c->caretheight),
                 QColor(c->caretcolor & 0xFF, (c->caretcolor >> 8) & 0xFF, (c->caretcolor >> 16) & 0xFF));
    }
    return image;
  }
  static int differingPixels(const QImage& a, const QImage& b, int tolerance) {
    if (a.size() != b.size()) return a.width() * a.height() + 1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
            std::abs(qBlue(p) - qBlue(q)) > tolerance)
          ++n;
      }
    return n;
  }

  test::TestConfig config;
  app_s* app = nullptr;
  std::unique_ptr<RecordingView> view;
};

TEST_F(TerminalView, ShowsTheFramebufferWithoutACopy) {
  ASSERT_NE(app->pgl->screen, nullptr);
  EXPECT_EQ(app->pgl->frame, view.get());
  EXPECT_EQ(view->backing().constBits(), app->pgl->screen->addr);
  EXPECT_EQ(view->sizeHint(), QSize(app->pgl->screen->xres, app->pgl->screen->yres));
  EXPECT_EQ(view->accessibleName(), "Terminal");
}

// A VT screen with colours, attributes, line drawing and a scroll region: the grab is
// the framebuffer's picture with the caret, and matches the reference picture.
TEST_F(TerminalView, PictureOfAVtScreen) {
  feed("\x1b[2J\x1b[H\x1b[1mBrisvale\x1b[0m terminal view\r\n"
       "\x1b[31mred \x1b[32mgreen \x1b[34;47mblue on white\x1b[0m \x1b[7mreverse\x1b[0m \x1b[4munderline\x1b[0m\r\n"
       "\x1b(0lqqqqk\r\nx    x\r\nmqqqqj\x1b(B\r\n"
       "\x1b[10;5H\x1b[44;33m status \x1b[0m\x1b[12;1H$ ");
  QImage grab = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(differingPixels(grab, expectedPicture(), 0), 0);

  const std::string reference = std::string(BV_TEST_DATA) + "/terminal_view_vt.png";
  if (getenv("BV_UPDATE_PICTURES")) grab.save(QString::fromStdString(reference));
  QImage expected(QString::fromStdString(reference));
  ASSERT_FALSE(expected.isNull()) << "no reference picture " << reference;
  // Font rasterising may differ by a shade between FreeType builds.
  EXPECT_LE(differingPixels(grab, expected.convertToFormat(QImage::Format_RGB32), 8), grab.width() * grab.height() / 1000);
}

// Host output repaints the cells it changed, not the whole view.
TEST_F(TerminalView, RepaintsOnlyWhatTheEngineDrew) {
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  QApplication::processEvents();
  view->blits.clear();
  feed("\x1b[5;10HX");
  QApplication::processEvents();
  ASSERT_FALSE(view->blits.empty());
  const int cellw = app->te->cellw, cellh = app->te->cellh;
  for (const QRect& r : view->blits) {
    EXPECT_LE(r.height(), 2 * cellh) << "a blit of " << r.width() << " x " << r.height();
    EXPECT_LE(r.width(), 4 * cellw) << "a blit of " << r.width() << " x " << r.height();
  }
  QImage grab = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(differingPixels(grab, expectedPicture(), 0), 0);
}

// A receive pass as the runtime makes it: the caret taken away, the text drawn, the
// caret shown at its new place.
void drawEcho(app_s* app, const std::string& bytes) {
  winhidecaret(app->pgl);
  ttyoutbuf(app->te, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  ttflush(app->te);
  vidsync(app->te);
  winshowcaret(app->pgl);
}

// An echoed key: everything its pass asked to repaint is painted once, at the pass's
// end and before the event loop turns again, and only its cells; a pass that is not to
// be shown at once leaves the same paint to the loop.
TEST_F(TerminalView, AnEchoIsPaintedOnceWhenItsPassEnds) {
  drawEcho(app, "\x1b[5;10H");
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  QApplication::processEvents();
  for (bool now : {true, false}) {
    SCOPED_TRACE(now ? "at once" : "by the loop");
    view->paints = 0;
    view->blits.clear();
    winbeginpaint(app->pgl);
    drawEcho(app, now ? "X" : "Y");
    EXPECT_EQ(view->paints, 0) << "painted inside the pass";
    winendpaint(app->pgl, now);
    EXPECT_EQ(view->paints, now ? 1 : 0);
    QApplication::processEvents();
    EXPECT_EQ(view->paints, 1);
    ASSERT_FALSE(view->blits.empty());
    for (const QRect& r : view->blits) {
      EXPECT_LE(r.height(), app->te->cellh) << "a blit of " << r.width() << " x " << r.height();
      EXPECT_LE(r.width(), 2 * app->te->cellw) << "a blit of " << r.width() << " x " << r.height();
    }
    QImage grab = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(differingPixels(grab, expectedPicture(), 0), 0);
  }
}

// A pass that waits in an event loop of its own (a prompt's) shows what it has drawn
// meanwhile, and its end paints nothing twice.
TEST_F(TerminalView, APassWaitingInAPromptsLoopShowsWhatItDrew) {
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  QApplication::processEvents();
  view->paints = 0;
  winbeginpaint(app->pgl);
  drawEcho(app, "\x1b[3;3HZ");
  EXPECT_TRUE(runEventsUntil([&] { return view->paints > 0; }, 10000));
  int painted = view->paints;
  winendpaint(app->pgl, true);
  EXPECT_EQ(view->paints, painted);
  QImage grab = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(differingPixels(grab, expectedPicture(), 0), 0);
}

// The blink timer runs at its rate from creation and turns the caret on and off.
TEST_F(TerminalView, CaretBlinks) {
  EXPECT_TRUE(view->blinkTimerRunning());
  EXPECT_EQ(MorView::kBlinkIntervalMs, 530);
  feed("\x1b[3;4H");
  bool before = app->pgl->caretvisible != 0;
  view->handleBlinkTimer();
  bool after = app->pgl->caretvisible != 0;
  EXPECT_NE(before, after);
  QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(differingPixels(shown, expectedPicture(), 0), 0);
  view->handleBlinkTimer();
  EXPECT_EQ(app->pgl->caretvisible != 0, before);
  QImage other = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(differingPixels(other, expectedPicture(), 0), 0);
  EXPECT_GT(differingPixels(shown, other, 0), 0) << "the caret did not change the picture";
  // Scrolled back, no caret is drawn.
  app->te->sbview = 1;
  EXPECT_EQ(differingPixels(view->grab().toImage().convertToFormat(QImage::Format_RGB32),
                            view->imageFromBacking().convertToFormat(QImage::Format_RGB32), 0),
            0);
  app->te->sbview = 0;
  view->stopBlinkTimer();
  EXPECT_FALSE(view->blinkTimerRunning());
}

// An IBM screen that counts its caret's blinks.
class BlinkCountingScreen : public IbmEngine {
 public:
  void gotData(const uint8_t*, int, bool) override {}
  void processKey(int) override {}
  std::string terminalTypeName() override { return "IBM-3278-2"; }
  void caretBlink() override { ++blinks; }
  int blinks = 0;
};

// In the IBM modes the same timer blinks the IBM screen's caret, at the same rate, and
// leaves the character engine's caret alone.
TEST_F(TerminalView, TheIbmScreensCaretBlinksAtTheSameRate) {
  BlinkCountingScreen screen;
  IbmEngine* saved = app->ibm;
  SessionMode savedMode = app->mode;
  app->ibm = &screen;
  app->mode = kMode3270;
  int caret = app->pgl->caretvisible;
  view->stopBlinkTimer();
  view->startBlinkTimer();
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(runEventsUntil([&] { return screen.blinks >= 2; }, 5000));
  // Never faster than the rate, within what Qt allows a coarse timer: a tick may come up
  // to 5 % of its interval early.
  EXPECT_GE(clock.elapsed(), 2 * MorView::kBlinkIntervalMs * 95 / 100);
  EXPECT_EQ(app->pgl->caretvisible, caret);
  app->mode = savedMode;
  app->ibm = saved;
}

// A 3270 session: each tick of the view's timer turns the screen's caret on or off in
// the framebuffer.
TEST_F(TerminalView, TheIbmScreensCaretIsDrawnAndTakenAwayByTheTimer) {
  for (const char* emulate : {"24", "22"}) {
    SCOPED_TRACE(emulate);
    StringDict configuration = defaultDictionaryForMode(emulate[1] == '4' ? 1 : 2, DeviceIdiom::Tablet, "ibm");
    configuration.set("emulate", emulate);
    app_set_te_using_dictionary(app, app_dictionary_from_configuration(configuration).release());
    ASSERT_NE(app->mode, kModeCharacter);
    app_onresize(app, 800, 600, 1);
    view->stopBlinkTimer();
    QImage first = view->imageFromBacking();
    view->handleBlinkTimer();
    QImage second = view->imageFromBacking();
    view->handleBlinkTimer();
    QImage third = view->imageFromBacking();
    EXPECT_NE(first, second);
    EXPECT_EQ(first, third);
  }
}

}  // namespace
}  // namespace bv
