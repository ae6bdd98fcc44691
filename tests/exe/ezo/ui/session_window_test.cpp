// The pieces of the session window together against a real telnet host on loopback:
// the delegate runs the runtime from the event loop, the terminal view shows the screen,
// and a blocking prompt up on screen stops nothing: host output that arrives meanwhile
// is read and shown.
#include <QPushButton>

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

}  // namespace
}  // namespace bv::test
