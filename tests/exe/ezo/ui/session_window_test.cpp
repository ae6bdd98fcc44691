// The pieces of the session window together against a real telnet host on loopback:
// the delegate runs the runtime from the event loop, the terminal view shows the screen,
// and a blocking prompt up on screen stops nothing: host output that arrives meanwhile
// is read and shown.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "exe/ezo/config/features.h"
#include "exe/ezo/config/session_defaults.h"
#include "exe/ezo/peer.h"
#include "exe/ezo/runtime/app.h"
#include "exe/ezo/ui/alert_entry.h"
#include "exe/ezo/ui/screen_geometry.h"
#include "exe/ezo/ui/session_delegate.h"
#include "exe/ezo/ui/session_frame.h"
#include "exe/ezo/ui/zoom_scroll_view.h"
#include "lib/te/te/te.h"
#include "exe/ezo/ui/terminal_view.h"
#include "lib/util/stringdict.h"
#include "exe/ezo/ui/qt_app.h"

namespace bv::test {
namespace {

class SessionWindow : public ConnectionTest {
 protected:
  static void SetUpTestSuite() {
    ensureQtApplication();
  }
  void SetUp() override {
    ConnectionTest::SetUp();
    MorSetLaunchFeatures(false);
    g_retinaScale = 1.0;
    app = app_create();
    delegate = std::make_unique<SessionDelegate>(app);
    app->delegate = delegate.get();
    view = std::make_unique<MorView>(app);
    view->attach();
    view->resize(view->sizeHint());
    setBlockingPrompt(&dialogs);
  }
  void TearDown() override {
    setBlockingPrompt(nullptr);
    if (app->connection) app_disconnect(app);
    view.reset();
    app->delegate = nullptr;
    delegate.reset();
    app_destroy(app);
    ConnectionTest::TearDown();
  }
  bool connectTo(int port) {
    StringDict configuration = defaultDictionaryForMode(0, DeviceIdiom::Tablet, "loopback");
    configuration.set("emulate", "10");
    configuration.set("node", "127.0.0.1");
    configuration.set("port", std::to_string(port));
    app_set_te_using_dictionary(app, app_dictionary_from_configuration(configuration).release());
    app_connect_using_dictionary(app, app_dictionary_from_configuration(configuration).release());
    return runEventsUntil([&] { return app->socket > 0 || !app->connection; }, 15000) && app->socket > 0;
  }
  bool screenShows(const std::string& text, int timeoutMs = 5000) {
    return runEventsUntil([&] { return app_screen_text(app).find(text) != std::string::npos; }, timeoutMs);
  }
  // The view's picture without the caret equals the framebuffer's.
  bool viewShowsTheFramebuffer() {
    app->pgl->caretvisible = 0;
    return view->grab().toImage().convertToFormat(QImage::Format_RGB32) ==
           view->imageFromBacking().convertToFormat(QImage::Format_RGB32);
  }

  app_s* app = nullptr;
  std::unique_ptr<SessionDelegate> delegate;
  std::unique_ptr<MorView> view;
  MorAlertEntry dialogs;
};

TEST_F(SessionWindow, HostOutputIsShownWhileAPromptWaits) {
  PeerProcess peer;
  int port = startScriptedPeer(peer, {"sendtext ready", "expecttext go", "sleep 200",
                                      "sendtext \x1b[3;1Hwhile the question is up", "expecttext done", "close"});
  ASSERT_GT(port, 0);
  ASSERT_TRUE(connectTo(port));
  ASSERT_TRUE(screenShows("ready"));
  for (char c : std::string("go")) app_onkey(app, c);
  bool seenInside = false;
  bool pictureInside = false;
  callAfter(0, [&] {
    // Inside the prompt's own loop.
    seenInside = screenShows("while the question is up");
    pictureInside = viewShowsTheFramebuffer();
    for (QWidget* w : QApplication::topLevelWidgets())
      for (auto* b : w->findChildren<QPushButton*>())
        if (b->accessibleName() == "OK" && b->isVisible()) b->click();
  });
  delegate->showAlert("Macro Timeout", "The host did not answer in time", "OK");
  EXPECT_TRUE(seenInside);
  EXPECT_TRUE(pictureInside);
  for (char c : std::string("done")) app_onkey(app, c);
  ASSERT_TRUE(runEventsUntil([&] { return !app->connection; }, 5000));
  EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
}

// The session screen over the same road: host output shows in its terminal view, the
// typed keys reach the host, and the history the host scrolled off is the scroll range
// the runtime hands to the screen through the delegate.
TEST_F(SessionWindow, TheSessionScreenShowsTheHostAndScrollsItsHistory) {
  std::string lines;
  for (int i = 1; i <= 60; ++i) lines += "host line " + std::to_string(i) + (i < 60 ? "\r\n" : "");
  QByteArray hex = QByteArray::fromStdString(lines).toHex();
  PeerProcess peer;
  int port = startScriptedPeer(peer, {"send " + hex.toStdString(), "expecttext ok", "close"});
  ASSERT_GT(port, 0);
  ASSERT_TRUE(connectTo(port));
  app_set_screensize({});
  MorFrame frame(app, delegate.get());
  frame.setHardwareKeyboard(false);
  frame.resize(1024, 768);
  frame.show();
  frame.useDictionary(*app->dict, true);
  ASSERT_TRUE(screenShows("host line 60"));
  QApplication::processEvents();
  EXPECT_EQ(app->width, 1024);
  EXPECT_EQ(frame.teView()->backing().width(), 1024);
  app->pgl->caretvisible = 0;
  EXPECT_EQ(frame.teView()->grab().toImage().convertToFormat(QImage::Format_RGB32),
            frame.teView()->imageFromBacking().convertToFormat(QImage::Format_RGB32));

  frame.setZoomMode(false);
  te* t = app->te;
  int range = t->sbcount - t->rows + 1;
  ASSERT_GT(range, 0);
  EXPECT_EQ(frame.scrollView()->contentSize().height(), range + frame.scrollView()->height());
  frame.scrollView()->setContentOffset({0, double(range - 10)});
  EXPECT_EQ(t->sbview, 10);
  EXPECT_NE(app_screen_text(app).find("host line " + std::to_string(60 - 23 - 10) + "\n"), std::string::npos);
  frame.scrollView()->setContentOffset({0, double(range)});
  EXPECT_EQ(t->sbview, 0);

  for (char c : std::string("ok")) app_onkey(app, c);
  ASSERT_TRUE(runEventsUntil([&] { return !app->connection; }, 5000));
  EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
}

}  // namespace
}  // namespace bv::test
