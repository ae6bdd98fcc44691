// The pieces of the session window together against a real telnet host on loopback:
// the delegate runs the runtime from the event loop, the terminal view shows the screen,
// and a blocking prompt up on screen stops nothing: host output that arrives meanwhile
// is read and shown.
#include <QPushButton>

#include "app/session_screen/rules/screen_geometry.h"
#include "app/session_screen/session_frame.h"
#include "app/session_screen/zoom_scroll_view.h"
#include "lib/te/te/te.h"
#include "session_window_fixture.h"

namespace bv::test {
namespace {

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
  MorFrame frame(app, delegate.get(), ScreenGeometry{});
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
