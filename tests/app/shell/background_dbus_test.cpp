// The background on a desktop, against real buses (two private dbus-daemons standing for
// the session and the system bus) with recording services in place of logind and the
// notification daemon: Sleep Keepalive takes a sleep inhibitor and turns TCP keep-alive
// on while a session stays connected in the background, and gives the inhibitor back in
// front; the 90-second warning is also a desktop notification, and the clean disconnect
// follows on the injected clock. Its own program: the buses are chosen once per process.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QTest>
#include <cstdlib>

#include "app/shell/application.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/settings/user_defaults.h"
#include "session/config/config_model.h"
#include "session/config/file_store.h"
#include "session/connections/peer.h"
#include "session/runtime/app.h"
#include "session/runtime/clock.h"
#include "support/qt_app.h"

namespace bv::test {
namespace {

// A service object that records the calls it answers.
class Recorder : public QDBusVirtualObject {
 public:
  explicit Recorder(std::function<QDBusMessage(const QDBusMessage&)> answer) : answer_(std::move(answer)) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    calls.push_back(message);
    connection.send(answer_(message));
    return true;
  }
  std::vector<QDBusMessage> calls;

 private:
  std::function<QDBusMessage(const QDBusMessage&)> answer_;
};

class DesktopBackground : public ConnectionTest {
 protected:
  // A private bus; its address, or "" (and the test skipped) without dbus-daemon.
  std::string startBus(PeerProcess& bus) {
    if (!bus.start({"dbus-daemon", "--session", "--nofork", "--print-address=1"})) return "";
    std::string address;
    EXPECT_TRUE(bus.readLine(address, 10000)) << bus.errors();
    return address;
  }
};

TEST_F(DesktopBackground, SleepInhibitorKeepAliveAndTheWarningNotification) {
  PeerProcess sessionBus, systemBus;
  const std::string session = startBus(sessionBus), system = startBus(systemBus);
  if (session.empty() || system.empty()) GTEST_SKIP() << "needs dbus-daemon (dbus-daemon package)";
  // Before the first use of either bus in this process.
  setenv("DBUS_SESSION_BUS_ADDRESS", session.c_str(), 1);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", system.c_str(), 1);
  ensureQtApplication();

  // logind hands out the read end of a pipe; the inhibitor is held while any copy of it is open.
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  Recorder login([&](const QDBusMessage& m) {
    QDBusMessage reply = m.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(pipeEnds[0])));
    return reply;
  });
  Recorder notifications([](const QDBusMessage& m) { return m.createReply(QVariant::fromValue(uint(7))); });
  QDBusConnection systemService = QDBusConnection::connectToBus(QString::fromStdString(system), "test-login1");
  ASSERT_TRUE(systemService.registerService("org.freedesktop.login1"));
  ASSERT_TRUE(systemService.registerVirtualObject("/org/freedesktop/login1", &login));
  QDBusConnection sessionService = QDBusConnection::connectToBus(QString::fromStdString(session), "test-notify");
  ASSERT_TRUE(sessionService.registerService("org.freedesktop.Notifications"));
  ASSERT_TRUE(sessionService.registerVirtualObject("/org/freedesktop/Notifications", &notifications));
  // The service's own copy goes once handed out: only the program's copy keeps it.
  auto pipeReadersGone = [&] {
    pollfd p{pipeEnds[1], POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLERR);
  };

  MemoryUserDefaults defaults;
  setStandardUserDefaults(&defaults);
  ScopedSecretStore secrets{std::make_unique<MemorySecretStore>()};
  ManualClock clock;
  {
    LoopbackListener listener;
    ApplicationOptions o;
    o.exit = [] {};
    o.clock = &clock;
    o.hasCamera = [] { return false; };
    o.wedgeDevices = [] { return std::vector<std::string>{}; };
    MorApplication app(o);
    app.launch();
    ASSERT_TRUE(runEventsUntil([&] { return !app.lifeCycle().activationPending(); }, 30000));
    app.configModel().setBackgroundOperation(true);  // Sleep Keepalive
    StringDict d = app.configModel().defaultDictionary();
    d.set("ConfigTitle", "Loopback");
    d.set("configType", "0");
    d.set("emulate", "10");
    d.set("node", "127.0.0.1");
    d.set("port", std::to_string(listener.port()));
    app.connectUsingDictionary(d);
    int host = -1;
    fcntl(listener.fd(), F_SETFL, O_NONBLOCK);
    ASSERT_TRUE(runEventsUntil([&] { return (host = ::accept(listener.fd(), nullptr, nullptr)) >= 0; }, 10000));
    ASSERT_TRUE(runEventsUntil([&] { return app.appRecord()->socket > 0; }, 10000)) << "connected";

    app.lifeCycle().applicationDidEnterBackground();
    ASSERT_TRUE(runEventsUntil([&] { return app.lifeCycle().sleepInhibitor().held(); }, 30000));
    ::close(pipeEnds[0]);
    pipeEnds[0] = -1;
    ASSERT_EQ(login.calls.size(), 1u);
    const QList<QVariant> args = login.calls[0].arguments();
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(login.calls[0].member(), "Inhibit");
    EXPECT_EQ(args[0].toString(), "sleep");
    EXPECT_EQ(args[1].toString(), "Brisvale");
    EXPECT_EQ(args[3].toString(), "block");
    int keepAlive = 0;
    socklen_t length = sizeof keepAlive;
    ASSERT_EQ(getsockopt(app.appRecord()->socket, SOL_SOCKET, SO_KEEPALIVE, &keepAlive, &length), 0);
    EXPECT_EQ(keepAlive, 1);
    EXPECT_FALSE(pipeReadersGone());

    // Back in front: given back.
    app.lifeCycle().applicationWillEnterForeground();
    EXPECT_FALSE(app.lifeCycle().sleepInhibitor().held());
    // The bus library lets go of the service's copies of the reply on its own thread: wait
    // for the last reader to go rather than look once.
    EXPECT_TRUE(runEventsUntil(pipeReadersGone, 10000)) << "the inhibitor is still held";

    // Without Sleep Keepalive the background time runs out: the warning is also a desktop
    // notification, then the session ends cleanly.
    app.configModel().setBackgroundOperation(false);
    app.lifeCycle().applicationDidEnterBackground();
    EXPECT_EQ(login.calls.size(), 1u) << "no inhibitor without Sleep Keepalive";
    clock.advance(509000);
    app.lifeCycle().pollBackground();
    ASSERT_TRUE(runEventsUntil([&] { return !notifications.calls.empty(); }, 30000));
    const QList<QVariant> n = notifications.calls[0].arguments();
    ASSERT_EQ(n.size(), 8);
    EXPECT_EQ(notifications.calls[0].member(), "Notify");
    EXPECT_EQ(n[3].toString(), "Brisvale");
    EXPECT_EQ(n[4].toString(), "Brisvale's connection will terminate in 90 seconds");
    EXPECT_TRUE(app.isConnected());
    clock.advance(91000);
    app.lifeCycle().pollBackground();
    EXPECT_FALSE(app.isConnected());
    if (host >= 0) ::close(host);
  }
  ::close(pipeEnds[1]);
  setStandardUserDefaults(nullptr);
}

}  // namespace
}  // namespace bv::test
