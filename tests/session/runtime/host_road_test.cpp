// The session against real hosts on loopback: what reaches the host byte for byte, how
// the end of a connection is told apart, each connection's own clock, and a host that
// stops reading.
#include <poll.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <filesystem>
#include <fstream>

#include "session/config/features.h"
#include "lib/tedebug/trace.h"
#include "session/connections/ssh_key_files.h"
#include "session/connections/telnet_connection.h"
#include "session/connections/peer.h"
#include "record_on_connection.h"

namespace bv::test {
namespace {

class HostRoad : public RecordOnConnectionTest {
 protected:
  // Runs the receive loop whenever the socket is readable, with a stale errno before
  // every pass, until the connection has ended (true) or time runs out.
  bool receiveUntilDisconnected(int timeoutMs = 30000) {
    for (int waited = 0; app->connection && waited < timeoutMs; waited += 20) {
      pollfd p{app->socket, POLLIN, 0};
      poll(&p, 1, 20);
      errno = ECONNREFUSED;
      app_oncom(app);
    }
    return app->connection == nullptr;
  }

  // Sends pieces of a pattern (no byte 255, so the wire carries it as it is) until at
  // least the given count waits in the connection; false when the connection ended.
  bool writeUntilOutputWaits(std::string& sent, size_t waiting) {
    std::string piece(65536, '\0');
    while (sent.size() < (size_t{64} << 20)) {
      for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>((sent.size() + i) * 7 % 251);
      app_bcomout(app, piece.data(), static_cast<int>(piece.size()));
      if (!app->connection) return false;
      sent += piece;
      if (app->connection->PendingOutput() >= waiting) return true;
    }
    return false;
  }
  static std::string sha256(const std::string& bytes) {
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) hex += {digits[digest[i] >> 4], digits[digest[i] & 15]};
    return hex;
  }
  int watchedForWriting() const {
    for (auto it = delegate.log.rbegin(); it != delegate.log.rend(); ++it)
      if (it->rfind("watchWriteSocket ", 0) == 0) return std::stoi(it->substr(17));
    return 0;
  }

  PeerServer sshd{"sshd_peer.sh", "sshd", "remove"};  // removing also drops the test user
};

// The record end is the telnet command IAC EOR; a data byte 255 before it is doubled.
TEST_F(HostRoad, RecordEndReachesATelnetHostAsIacEor) {
  PeerProcess peer;
  int port = startScriptedPeer(peer, {"expect 41 FF FF 42 FF EF", "expecteof"});
  ASSERT_GT(port, 0);
  ASSERT_GT(connectTelnetOnLoopback(app, port, {}), 0);
  EXPECT_EQ(app_bcomout(app, "A\xFF" "B", 3), 3);
  EXPECT_EQ(app_sendeor(app), 2);
  app_disconnect(app);
  EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
}

// A host that negotiates nothing (no telnet echo) may be reading a password: what a
// person types reaches it as typed, and the key and communications trace show no more
// than that keys went and how many bytes.
TEST_F(HostRoad, TypedTextStaysOutOfTheTraceWithoutEchoNegotiation) {
  PeerProcess peer;
  int port = startScriptedPeer(peer, {"sendtext Password: ", "expect 68 75 6e 74 65 72 32 0d", "sendtext welcome",
                                      "close"});
  ASSERT_GT(port, 0);
  const std::string log = home + "/typed-trace.log";
  TE_Trace_SetOutputFile(log.c_str());
  {
    ScopedTrace trace(kTraceKeys | kTraceSent | kTraceReceived | kTraceConnection, kRouteLogFile);
    ASSERT_GT(connectTelnetOnLoopback(app, port, {}), 0);
    ASSERT_FALSE(app->connection->HostEchoes());
    for (char ch : std::string("hunter2\r")) app_onkey(app, ch);
    for (int waited = 0; app->connection && waited < 30000; waited += 20) {
      pollfd p{app->socket, POLLIN, 0};
      poll(&p, 1, 20);
      app_oncom(app);
    }
  }
  TE_Trace_SetOutputFile("");
  EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
  std::ifstream in(log);
  const std::string traced((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(traced.find("welcome"), std::string::npos) << "the host's output is traced: " << traced;
  EXPECT_NE(traced.find("_app_onkey: a character (not shown)"), std::string::npos) << traced;
  EXPECT_NE(traced.find("Comout: 1 typed bytes (not shown)"), std::string::npos) << traced;
  for (const char* typed : {"hunter2", "unter", "68 75 6e", "68 75 6E", "68756e", "0x68", "0x75", "0x6e"})
    EXPECT_EQ(traced.find(typed), std::string::npos) << typed << " in " << traced;
}

// How the session ends follows what ended the connection, not a stale errno: a hang-up
// or a closed TLS session redials (when asked to) without the refused or reset alert; a
// reset shows its alert and never redials. An error after the host has spoken is the
// host's doing and waits for the person to turn to it (what they type meanwhile never
// answers it); one before answers the person's connect as every connect error does.
TEST_F(HostRoad, DisconnectFollowsTheCauseOfTheEnd) {
  config_.features.set(MOR_FEATURE_AUTORECONNECT, 1);
  std::string certs = trustTestCA();
  struct Case {
    const char* name;
    int commtype;  // 1 plain, 8 TLS at once
    std::vector<std::string> steps;
    std::vector<std::string> alerts;
    bool redials;
    bool waits;  // the alerts wait for the person
  } cases[] = {
      {"hang-up", 1, {"sendtext hi", "sleep 200", "close"}, {}, true, false},
      {"reset", 1, {"sendtext hi", "sleep 200", "reset"}, {"error: Connection Reset by Peer"}, false, true},
      {"TLS close", 8, {"starttls", "sendtext hi", "sleep 200", "tlsclose"}, {"error: SSL: Remote disconnected"}, true,
       true},
      {"reset before a word", 1, {"sleep 200", "reset"}, {"error: Connection Reset by Peer"}, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    delegate.log.clear();
    delegate.errors.clear();
    delegate.errorsThatWait.clear();
    PeerProcess host;
    int port = startScriptedPeer(host, k.steps, certs);
    ASSERT_GT(port, 0);
    ASSERT_GT(connectTelnetOnLoopback(app, port, {{"commtype", k.commtype}, {"autoreconnect", 1}}), 0);
    ASSERT_TRUE(receiveUntilDisconnected());
    if (k.waits) EXPECT_NE(app_screen_text(app).find("hi"), std::string::npos) << "the data before the end was shown";
    EXPECT_EQ(delegate.errors, k.alerts);
    EXPECT_EQ(delegate.errorsThatWait, k.waits ? k.alerts : std::vector<std::string>{});
    EXPECT_EQ(delegate.count("connectButtonPressed 100"), k.redials ? 1 : 0);
    EXPECT_EQ(host.wait(10000), 0) << host.errors();
  }
}

// The end of an SSH channel (the shell exits) has no system error: the session redials
// when asked to and shows no alert, whatever errno held.
TEST_F(HostRoad, SshChannelEndRedialsWithoutAlert) {
  START_PEER_OR_SKIP(startServer(sshd, {"password", "ed25519"}));
  config_.features.set(MOR_FEATURE_AUTORECONNECT, 1);
  prompt.pushText("");                          // trust the host key
  prompt.pushText(sshd.value("PASSWORD"));      // the password asked for
  auto* d = new MorDict();
  d->setStringForKey("node", "127.0.0.1");
  d->setIntForKey("sshport", sshd.port);
  d->setIntForKey("commtype", 5);
  d->setIntForKey("emulate", 6);
  d->setIntForKey("autoreconnect", 1);
  d->setStringForKey("user", sshd.value("USER"));
  d->setStringForKey("sshConfigDir", MorKeys::keyDirectory());
  d->setIntForKey("sshTimeout", 10);
  app_connect_using_dictionary(app, d);
  for (int i = 0; i < 1000 && app->socket == -2; ++i) {
    usleep(10000);
    app_update_timer(app);
  }
  ASSERT_GT(app->socket, 0) << (delegate.errors.empty() ? "" : delegate.errors.back());
  app_bcomout(app, "exit\n", 5);
  ASSERT_TRUE(receiveUntilDisconnected());
  EXPECT_EQ(delegate.errors, std::vector<std::string>{});
  EXPECT_EQ(delegate.count("connectButtonPressed 100"), 1);
}

// A host that stops reading: every write returns at once, what the socket does not take
// waits (the socket watched for room meanwhile), and once the host reads again all of it
// arrives, in order, plain and over TLS.
TEST_F(HostRoad, AHostThatStopsReadingNeverBlocksAWrite) {
  std::string certs = trustTestCA();
  for (int commtype : {1, 8}) {
    SCOPED_TRACE(commtype == 1 ? "plain" : "TLS");
    delegate.log.clear();
    std::string go = home + "/go" + std::to_string(commtype);
    std::vector<std::string> steps = {"waitfile " + go, "digestall"};
    if (commtype == 8) steps.insert(steps.begin(), "starttls");
    PeerProcess host;
    int port = startScriptedPeer(host, steps, certs);
    ASSERT_GT(port, 0);
    int fd = connectTelnetOnLoopback(app, port, {{"commtype", commtype}});
    ASSERT_GT(fd, 0);
    if (commtype == 8) {  // the handshake finishes in the first reads
      auto* telnet = static_cast<MorTelnetConnection*>(app->connection);
      for (int i = 0; i < 6000 && !(telnet->ssl && SSL_is_init_finished(telnet->ssl)); ++i) {
        app_oncom(app);
        usleep(5000);
      }
      ASSERT_TRUE(telnet->ssl && SSL_is_init_finished(telnet->ssl)) << "the TLS handshake did not finish";
    }
    // The host reads nothing until the file exists: a write that waited for it would
    // never return.
    std::string sent;
    ASSERT_TRUE(writeUntilOutputWaits(sent, size_t{1} << 20));
    for (char c : std::string("END")) {
      app_comout(app, c);  // single bytes go after what waits
      sent += c;
    }
    EXPECT_EQ(app_is_connected(app), 1);
    EXPECT_EQ(watchedForWriting(), fd);
    std::ofstream(go) << "go";
    for (int i = 0; i < 2000 && app->connection && app->connection->PendingOutput() > 0; ++i) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 10);
      app_onwritable(app);
      app_oncom(app);
    }
    ASSERT_NE(app->connection, nullptr);
    EXPECT_EQ(app->connection->PendingOutput(), 0u);
    EXPECT_EQ(watchedForWriting(), 0) << "no watch once all went out";
    app_disconnect(app);
    std::string line;
    ASSERT_TRUE(host.readLine(line, 20000)) << host.errors();
    EXPECT_EQ(line, "DIGEST " + std::to_string(sent.size()) + " " + sha256(sent)) << "all of it, in order";
    EXPECT_EQ(host.wait(10000), 0) << host.errors();
  }
}

// A host that never reads again: once more than the bound waits, the connection ends
// with a message that says why.
TEST_F(HostRoad, OutputPastTheBoundEndsTheConnectionWithAMessage) {
  std::string go = home + "/go";
  PeerProcess host;
  int port = startScriptedPeer(host, {"waitfile " + go, "digestall"});
  ASSERT_GT(port, 0);
  ASSERT_GT(connectTelnetOnLoopback(app, port, {}), 0);
  std::string sent;
  EXPECT_FALSE(writeUntilOutputWaits(sent, SIZE_MAX)) << "the connection ended";
  EXPECT_EQ(app->connection, nullptr);
  EXPECT_EQ(delegate.errors,
            std::vector<std::string>{"fatal: The host has stopped reading: more than 4 MiB of output waits to be "
                                     "sent. The connection is closed."});
  EXPECT_EQ(watchedForWriting(), 0);
  std::ofstream(go) << "go";
  EXPECT_EQ(host.wait(10000), 0) << host.errors();
}

// Two sessions, each with its own clock: the keep-alive of each follows its own clock,
// whichever connected last.
TEST_F(HostRoad, EachConnectionKeepsItsOwnClock) {
  PeerProcess firstHost, secondHost;
  int firstPort = startScriptedPeer(firstHost, {"expect fff1", "expecteof"});
  ASSERT_GT(firstPort, 0);
  ASSERT_GT(connectTelnetOnLoopback(app, firstPort, {{"telnetkeepalive", 60}}), 0);

  ManualClock otherClock;
  RecordingDelegate otherDelegate;
  app_s* other = app_create();
  other->delegate = &otherDelegate;
  other->clock = &otherClock;
  int secondPort = startScriptedPeer(secondHost, {"nothingfor 500", "expecteof"});
  ASSERT_GT(secondPort, 0);
  ASSERT_GT(connectTelnetOnLoopback(other, secondPort, {{"telnetkeepalive", 60}}), 0);

  app_update_timer(app);  // the first checks schedule the first NOPs
  app_update_timer(other);
  clock.advance(60000);  // only the first session's clock moves
  app_update_timer(app);
  app_update_timer(other);
  usleep(600000);
  app_disconnect(other);
  app_disconnect(app);
  app_destroy(other);
  EXPECT_EQ(firstHost.wait(10000), 0) << firstHost.errors();
  EXPECT_EQ(secondHost.wait(10000), 0) << secondHost.errors();
}

}  // namespace
}  // namespace bv::test
