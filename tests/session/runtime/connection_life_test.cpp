// Connecting, the time limit, keep-alive, reconnects and disconnects under the clock
// of the test, and the secrets the dictionary holds only for the moment of a connect.
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/connections/connection.h"
#include "runtime_fixture.h"

namespace bv::test {
namespace {

using ConnectionLife = RuntimeTest;

TEST_F(ConnectionLife, ConnectHandsTheSocketOverAndPushesTheSize) {
  FakeConnection* c = connectFake({{"lines", "30"}, {"col", "90"}});
  EXPECT_EQ(app->socket, 7);
  EXPECT_EQ(delegate.count("useReadSocket 7"), 1);
  EXPECT_TRUE(delegate.timerRunning);
  EXPECT_EQ(c->ptyRows, 30);
  EXPECT_EQ(c->ptyCols, 90);
  EXPECT_EQ(c->pglContext, app->pgl);
  EXPECT_EQ(app_is_connected(app), 1);
}

TEST_F(ConnectionLife, ConnectionTypes) {
  struct {
    const char* commtype;
    const char* startTLS;
  } cases[] = {{"4", "1"}, {"8", "0"}, {"0", ""}, {"5", ""}};
  for (const auto& k : cases) {
    FakeConnection* c = connectFake({{"commtype", k.commtype}});
    EXPECT_EQ(FakeConnection::lastCommtype, atoi(k.commtype));
    EXPECT_EQ(c->seenStartTLS, k.startTLS) << k.commtype;
  }
}

TEST_F(ConnectionLife, SecretsOnlyForTheConnect) {
  std::string hash = MorConfigModel::storePassword(std::string("s3cret"), "");
  ASSERT_FALSE(hash.empty());
  FakeConnection* c = connectFake({{"passwordHash", hash.c_str()},
                                   {"sslPrivateKeyPassword", "pp"},
                                   {"sslPrivateKey", "other.p12"}});
  EXPECT_EQ(c->seenPassword, "s3cret");
  EXPECT_EQ(c->seenKeyPassword, "pp");
  EXPECT_NE(c->seenKey.find("/certs/privkey.p12"), std::string::npos) << c->seenKey;
  EXPECT_EQ(app->dict->stringValueForKey("password"), "");
  EXPECT_EQ(app->dict->stringValueForKey("sslPrivateKeyPassword"), "");
  EXPECT_EQ(app->dict->text().find("s3cret"), std::string::npos);
}

TEST_F(ConnectionLife, MissingPasswordConnectsWithAnEmptyOne) {
  FakeConnection* c = connectFake({{"passwordHash", "no-such-account"}});
  EXPECT_EQ(c->seenPassword, "");
  EXPECT_EQ(app_is_connected(app), 1);
}

TEST_F(ConnectionLife, TimeLimitEndsAHangingConnectOnce) {
  config_.features.set(MOR_FEATURE_AUTORECONNECT, 1);
  app_set_connection_factory([](int) -> MorConnection* {
    auto* c = new FakeConnection();
    c->makeResult = -2;
    FakeConnection::last = c;
    FakeConnection::alive = true;
    return c;
  });
  app_connect_using_dictionary(app, dictWith({{"autoreconnect", "1"}}));
  EXPECT_EQ(app->socket, -2);
  for (int tick = 0; tick < 209; ++tick) {
    clock.advance(100);
    app_update_timer(app);
  }
  EXPECT_EQ(app->socket, -2) << "20.9 seconds still connecting";
  EXPECT_EQ(FakeConnection::last->continueCalls, 209);
  clock.advance(100);
  app_update_timer(app);
  EXPECT_EQ(app->connection, nullptr);
  EXPECT_EQ(app->socket, 0);
  ASSERT_EQ(delegate.errors.size(), 1u);
  EXPECT_EQ(delegate.errors[0], "fatal: Connection timed out.");
  EXPECT_FALSE(delegate.timerRunning);
  EXPECT_EQ(delegate.count("connectButtonPressed 100"), 0) << "no redial of an unreachable host";
  app_update_timer(app);
  EXPECT_EQ(delegate.errors.size(), 1u);
}

TEST_F(ConnectionLife, ContinueConnectionFinishesTheConnect) {
  app_set_connection_factory([](int) -> MorConnection* {
    auto* c = new FakeConnection();
    c->makeResult = -2;
    c->continueResult = 9;
    FakeConnection::last = c;
    return c;
  });
  app_connect_using_dictionary(app, dictWith({}));
  clock.advance(100);
  app_update_timer(app);
  EXPECT_EQ(app->socket, 9);
  EXPECT_EQ(delegate.count("useReadSocket 9"), 1);
}

TEST_F(ConnectionLife, FailedConnectStopsWithoutAlertOrRedial) {
  config_.features.set(MOR_FEATURE_AUTORECONNECT, 1);
  app_set_connection_factory([](int) -> MorConnection* {
    auto* c = new FakeConnection();
    c->makeResult = -1;
    FakeConnection::alive = true;
    return c;
  });
  app_connect_using_dictionary(app, dictWith({{"autoreconnect", "1"}}));
  EXPECT_EQ(app->connection, nullptr);
  EXPECT_FALSE(FakeConnection::alive);
  EXPECT_TRUE(delegate.errors.empty());
  EXPECT_FALSE(delegate.timerRunning);
  EXPECT_EQ(delegate.count("connectButtonPressed 100"), 0);
}

TEST_F(ConnectionLife, ConnectWhileConnectedDisconnectsFirstWithoutClosing) {
  FakeConnection* first = connectFake({{"closedisc", "1"}});
  first->chunks = {"x"};
  FakeConnection* second = connectFake({{"closedisc", "1"}});
  EXPECT_EQ(FakeConnection::alive, true);
  EXPECT_TRUE(second->chunks.empty()) << "a new connection";
  EXPECT_FALSE(app->closeAfterDisconnect);
  EXPECT_EQ(delegate.count("appClose"), 0);
  EXPECT_EQ(app->connection, second);
}

TEST_F(ConnectionLife, UserDisconnectClosesWhenConfigured) {
  connectFake({{"closedisc", "1"}});
  app_disconnect(app);
  EXPECT_EQ(app->connection, nullptr);
  EXPECT_EQ(delegate.count("appClose"), 1);
}

// What the session had yet to tell when its connection ends (the printer controller's
// "Printing Stopped" from the host's last bytes) is told then, by the host's close and by
// the person's disconnect alike: the update timer that tells it stops with the connection.
// Before, it waited for the next connect, and a program that ended first never told it.
TEST_F(ConnectionLife, WhatWaitsToBeToldIsToldWhenTheConnectionEnds) {
  for (const bool byHost : {true, false}) {
    SCOPED_TRACE(byHost ? "the host closes" : "the person disconnects");
    delegate.alerts.clear();
    connectFake();
    app_alert_later(app, "Printing Stopped", "The file was kept as it was.");
    EXPECT_TRUE(delegate.alerts.empty()) << "told at the timer's tick, not at once";
    if (byHost)
      app_disconnect_ex(app, 0, false, false);
    else
      app_disconnect(app);
    EXPECT_EQ(delegate.alerts, std::vector<std::string>{"Printing Stopped: The file was kept as it was."});
    EXPECT_FALSE(delegate.timerRunning);
    app_update_timer(app);
    EXPECT_EQ(delegate.alerts.size(), 1u) << "told once";
  }
}

// An alert the session tells stays up until the person turns to it and answers: the
// update timer ticks on under it (keep-alive, painting back on after a full read), and
// what comes to be told meanwhile is told after it, one at a time. Before, the tick that
// told it stood still until the answer, and so did everything it does.
TEST_F(ConnectionLife, TheTickGoesOnUnderAnAlertThatIsUp) {
  FakeConnection* c = connectFake();
  app_alert_later(app, "Printing Stopped", "first");
  delegate.whileAlertUp = [&] {
    for (int i = 0; i < 3; ++i) app_update_timer(app);
    app_alert_later(app, "Print File Not Noted", "second");
    app_update_timer(app);
    EXPECT_EQ(delegate.alerts.size(), 1u) << "an alert told over the one that is up";
  };
  const int before = c->keepAliveChecks;
  app_update_timer(app);
  EXPECT_EQ(c->keepAliveChecks, before + 5) << "the ticks under the alert did nothing";
  EXPECT_EQ(delegate.alerts, (std::vector<std::string>{"Printing Stopped: first", "Print File Not Noted: second"}));
}

TEST_F(ConnectionLife, KeepAliveAndPrintTimeOutRunOnTheTick) {
  FakeConnection* c = connectFake();
  app_update_timer(app);
  app_update_timer(app);
  EXPECT_EQ(c->keepAliveChecks, 2);
}

TEST_F(ConnectionLife, TimerTickDoesNotReenter) {
  FakeConnection* c = connectFake();
  app->inTimer = true;
  app_update_timer(app);
  EXPECT_EQ(c->keepAliveChecks, 0);
}

}  // namespace
}  // namespace bv::test

namespace bv::test {
namespace {

// A connection that asks for the password during the connect and is told to save it.
class SavingConnection : public FakeConnection {
 public:
  int MakeConnection() override {
    dict->setStringForKey("password", "typed-secret");
    dict->setStringForKey("user", "alice");
    savePassword = true;
    saveUser = true;
    return FakeConnection::MakeConnection();
  }
};

TEST_F(ConnectionLife, SavedPasswordGoesToTheSecretStoreNotTheDictionary) {
  app_set_connection_factory([](int) -> MorConnection* { return FakeConnection::last = new SavingConnection(); });
  app_connect_using_dictionary(app, dictWith({}));
  ASSERT_EQ(app_is_connected(app), 1);
  std::string hash = app->dict->stringValueForKey("passwordHash");
  ASSERT_FALSE(hash.empty());
  EXPECT_EQ(MorConfigModel::getPasswordForHash(hash).value_or(""), "typed-secret");
  EXPECT_EQ(app->dict->stringValueForKey("password"), "");
  EXPECT_EQ(app->dict->text().find("typed-secret"), std::string::npos);
  EXPECT_FALSE(FakeConnection::last->savePassword);
  EXPECT_FALSE(FakeConnection::last->saveUser);
}

}  // namespace
}  // namespace bv::test

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "session/connections/peer.h"

namespace bv::test {
namespace {

// A real telnet connection on loopback whose keep-alive runs on the record's clock: the
// host sees IAC NOP once per interval of that clock, not of the wall clock.
TEST(ConnectionLifeTelnet, KeepAliveFollowsTheInjectedClock) {
  LoopbackListener listener;
  ASSERT_GT(listener.port(), 0);
  std::atomic<int> nops{0};
  std::atomic<bool> stop{false};
  std::thread host([&] {
    int s = accept(listener.fd(), nullptr, nullptr);
    unsigned char buffer[512];
    unsigned char previous = 0;
    while (!stop) {
      pollfd p{s, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (previous == 0xFF && buffer[i] == 0xF1) ++nops;
        previous = buffer[i];
      }
    }
    close(s);
  });

  ManualClock clock;
  RecordingDelegate delegate;
  app_s* app = app_create();
  app->delegate = &delegate;
  app->clock = &clock;
  ASSERT_GT(connectTelnetOnLoopback(app, listener.port(), {{"telnetkeepalive", 60}}), 0);
  app_update_timer(app);  // the first check schedules the first NOP
  for (int i = 0; i < 5; ++i) app_update_timer(app);
  usleep(100000);
  EXPECT_EQ(nops, 0) << "no NOP before the interval has passed on the clock";
  clock.advance(60000);
  app_update_timer(app);
  app_update_timer(app);
  clock.advance(60000);
  app_update_timer(app);
  // Until the host has read both (the bound only stops a test that fails).
  for (int i = 0; i < 3000 && nops < 2; ++i) usleep(10000);
  EXPECT_EQ(nops, 2);
  app_disconnect(app);
  stop = true;
  host.join();
  app_destroy(app);
}

}  // namespace
}  // namespace bv::test
