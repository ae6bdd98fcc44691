// The application delegate drives the runtime from the Qt event loop alone: connect,
// host output to the screen, keys to the host, output that waits for room, the
// dialog timer, alerts through the prompt, and the end of the connection.
#include "app/delegate/session_delegate.h"

#include <unistd.h>

#include <QCoreApplication>
#include <fstream>

#include "session/config/features.h"
#include "session/connections/peer.h"
#include "session/runtime/app.h"
#include "session/runtime/runtime_fixture.h"
#include "platform/qt/run_loop.h"

namespace bv::test {
namespace {

class SessionDelegateTest : public ConnectionTest {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_ui_session_delegate";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
  void SetUp() override {
    ConnectionTest::SetUp();
    app = app_create();
    app->configModel = &config.model;
    delegate = std::make_unique<SessionDelegate>(app);
    app->delegate = delegate.get();
  }
  void TearDown() override {
    if (app->connection) app_disconnect(app);
    app->delegate = nullptr;
    delegate.reset();
    app_destroy(app);
    ConnectionTest::TearDown();
  }
  // Connects to the host on loopback; only the event loop runs the connect.
  bool connectTo(int port) {
    auto* d = new MorDict();
    d->setStringForKey("node", "127.0.0.1");
    d->setIntForKey("port", port);
    d->setIntForKey("emulate", 10);
    app_connect_using_dictionary(app, d);
    return runEventsUntil([&] { return app->socket > 0 || !app->connection; }, 15000) && app->socket > 0;
  }
  bool screenShows(const std::string& text, int timeoutMs = 30000) {
    return runEventsUntil([&] { return app_screen_text(app).find(text) != std::string::npos; }, timeoutMs);
  }
  void type(const std::string& text) {
    for (unsigned char c : text) app_onkey(app, c);
  }

  TestConfig config;  // the record's configuration model and switches
  app_s* app = nullptr;
  std::unique_ptr<SessionDelegate> delegate;
};

TEST_F(SessionDelegateTest, HostOutputAndKeysRunOnTheEventLoop) {
  PeerProcess peer;
  int port = startScriptedPeer(
      peer, {"sendtext login: ", "expecttext guest\r", "sendtext \x1b[2;1Hwelcome \x1b[1mguest", "sleep 300",
             "send 0D 0A", "sendtext bye", "expecttext end", "close"});
  ASSERT_GT(port, 0);
  ASSERT_TRUE(connectTo(port));
  EXPECT_TRUE(delegate->updateTimerRunning());
  EXPECT_EQ(delegate->readDescriptor(), app->socket);
  ASSERT_TRUE(screenShows("login:"));
  type("guest\r");
  ASSERT_TRUE(screenShows("welcome guest"));
  EXPECT_EQ(app_screen_text(app).find("welcome"), app_screen_text(app).find('\n') + 1) << "second row";
  ASSERT_TRUE(screenShows("bye"));
  // The host hangs up (having read all we sent, so the end is a plain close): the
  // watches go.
  type("end");
  ASSERT_TRUE(runEventsUntil([&] { return !app->connection; }, 5000));
  EXPECT_EQ(delegate->readDescriptor(), 0);
  EXPECT_EQ(delegate->writeDescriptor(), 0);
  EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
}

// Output larger than the socket takes waits for room; the write watch sends the rest
// while the event loop runs, and the host gets every byte in order.
// A connection holding more than a pass takes, read ahead where no socket announces it
// (as TLS holds a record): the passes follow one another on the event loop, each one
// piece, without the update timer's help.
TEST_F(SessionDelegateTest, BytesReadAheadAreTakenPassAfterPass) {
  int quiet[2];  // a descriptor to watch that never becomes readable
  ASSERT_EQ(pipe(quiet), 0);
  static int watched;
  watched = quiet[0];
  app_set_connection_factory([](int) -> MorConnection* {
    auto* c = new FakeConnection();
    c->makeResult = watched;
    return FakeConnection::last = c;
  });
  auto* d = new MorDict();
  d->setStringForKey("node", "127.0.0.1");
  d->setIntForKey("port", 23);
  d->setIntForKey("emulate", 10);
  app_connect_using_dictionary(app, d);
  FakeConnection* host = FakeConnection::last;
  ASSERT_TRUE(runEventsUntil([&] { return app->socket > 0; }, 5000));
  delegate->stopUpdateTimer();
  std::string text;
  for (int i = 0; text.size() < 5000; ++i) text += "line " + std::to_string(i) + "\r\n";
  host->chunks.push_back(text + "the end");
  const int readsBefore = host->reads;
  app_oncom(app);  // the socket's report
  EXPECT_EQ(host->reads - readsBefore, 1) << "one piece a pass";
  EXPECT_TRUE(app->receiveDue);
  ASSERT_TRUE(runEventsUntil([&] { return host->chunks.empty() && !app->receiveDue; }, 5000));
  EXPECT_GE(host->reads - readsBefore, 5);
  EXPECT_NE(app_screen_text(app).find("the end"), std::string::npos) << app_screen_text(app);
  app_disconnect(app);
  app_set_connection_factory(nullptr);
  close(quiet[0]);
  close(quiet[1]);
}

TEST_F(SessionDelegateTest, WaitingOutputLeavesThroughTheWriteWatch) {
  PeerProcess peer;
  // The host reads nothing until the test lets it, so the socket fills however slow the run.
  const std::string read = home + "/read";
  int port = startScriptedPeer(peer, {"waitfile " + read, "digestall"});
  ASSERT_GT(port, 0);
  ASSERT_TRUE(connectTo(port));
  std::string sent;
  std::string piece(65536, '\0');
  while (delegate->writeDescriptor() == 0 && sent.size() < (size_t{32} << 20)) {
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>((sent.size() + i) * 7 % 251);
    app_bcomout(app, piece.data(), static_cast<int>(piece.size()));
    sent += piece;
  }
  ASSERT_EQ(delegate->writeDescriptor(), app->socket) << "output never waited";
  std::ofstream(read) << "go\n";
  ASSERT_TRUE(runEventsUntil([&] { return app->connection && app->connection->PendingOutput() == 0; }, 60000));
  EXPECT_EQ(delegate->writeDescriptor(), 0);
  app_disconnect(app);
  std::string line;
  ASSERT_TRUE(peer.readLine(line, 20000)) << peer.errors();  // PORT was read; this is the digest
  EXPECT_EQ(line.rfind("DIGEST " + std::to_string(sent.size()) + " ", 0), 0u) << line;
}

TEST_F(SessionDelegateTest, DialogTimerAlertsAndErrorsGoThroughTheLoopAndThePrompt) {
  ScriptedPrompt answers;
  setBlockingPrompt(&answers);
  int fired = 0;
  delegate->scheduleDialogTimer(30, [&] { ++fired; });
  delegate->scheduleDialogTimer(10, [&] { fired += 10; });  // replaces the first
  EXPECT_TRUE(runEventsUntil([&] { return fired != 0; }, 30000));
  runEventsUntil([] { return false; }, 60);
  EXPECT_EQ(fired, 10);

  delegate->showAlert("Macro Timeout", "The host did not answer", "OK");
  delegate->showError("Connection refused", true, false);
  delegate->showError("Host busy", false, false);
  delegate->showError("Connection Reset by Peer", false, true);
  ASSERT_EQ(answers.asked_.size(), 4u);
  EXPECT_EQ(answers.asked_[0].title, "Macro Timeout");
  EXPECT_EQ(answers.asked_[0].cancelTitle, "OK");
  EXPECT_TRUE(answers.asked_[0].okTitle.empty());
  EXPECT_FALSE(answers.asked_[0].useTextField);
  EXPECT_TRUE(answers.asked_[0].unasked) << "the session's alert waits for the person to turn to it";
  EXPECT_FALSE(answers.asked_[1].unasked) << "a connection error answers the person's connect";
  EXPECT_EQ(answers.asked_[1].title, "Connection Error");
  EXPECT_EQ(answers.asked_[1].cancelTitle, "Disconnect");
  EXPECT_EQ(answers.asked_[2].cancelTitle, "Continue");
  EXPECT_TRUE(answers.asked_[3].unasked) << "an error the host raised after it spoke waits for the person";
  EXPECT_EQ(answers.asked_[3].title, "Connection Error");
  setBlockingPrompt(nullptr);
}

// An automatic reconnect is a delayed call: it runs once, from the loop.
TEST_F(SessionDelegateTest, ReconnectRunsOnceAfterTheDelay) {
  PeerProcess peer;
  int port = startScriptedPeer(peer, {"sendtext ready", "expecteof"});
  ASSERT_GT(port, 0);
  ASSERT_TRUE(connectTo(port));
  ASSERT_TRUE(screenShows("ready"));
  app_disconnect(app);
  ASSERT_EQ(peer.wait(10000), 0) << peer.errors();
  PeerProcess second;
  int secondPort = startScriptedPeer(second, {"sendtext again", "expecteof"});
  ASSERT_GT(secondPort, 0);
  app->dict->setIntForKey("port", secondPort);
  delegate->connectButtonPressed(50);
  EXPECT_TRUE(delegate->reconnectPending());
  EXPECT_FALSE(app->connection) << "not before the delay";
  ASSERT_TRUE(screenShows("again"));
  EXPECT_FALSE(delegate->reconnectPending());
  app_disconnect(app);
  EXPECT_EQ(second.wait(10000), 0) << second.errors();
}

}  // namespace
}  // namespace bv::test
