// The session against real hosts on loopback: what reaches the host byte for byte, how
// the end of a connection is told apart, each connection's own clock, and a host that
// stops reading.
#include <unistd.h>

#include "exe/ezo/config/features.h"
#include "exe/ezo/peer.h"
#include "runtime_fixture.h"

namespace bv::test {
namespace {

class HostRoad : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    MorSetLaunchFeatures(false);
    app = app_create();
    app->delegate = &delegate;
    app->clock = &clock;
  }
  void TearDown() override {
    app_destroy(app);
    ConnectionTest::TearDown();
  }

  app_s* app = nullptr;
  RecordingDelegate delegate;
  ManualClock clock;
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
