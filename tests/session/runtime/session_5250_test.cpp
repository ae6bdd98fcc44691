// A 5250 session against a scripted host on loopback: the host's records reach the 5250
// engine and show on the screen, and the records the station sends reach the host as
// telnet data (every byte 255 doubled) with IAC EOR after each.
#include <poll.h>

#include "session/connections/peer.h"
#include "lib/ite/te5250/te5250_ctrl.h"
#include "lib/ite/te5250/te5250_record.h"
#include "lib/pgl/pgl.h"
#include "lib/tedebug/trace.h"
#include "record_on_connection.h"

namespace bv::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ebc(const std::string& text) {
  Bytes out;
  for (char c : text) out.push_back(asc_ebc(static_cast<uint8_t>(c)));
  return out;
}

Bytes record(const Bytes& data) {
  Bytes r = *BuildTn5250Header(0, kOpPutGet, data.size());
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

// Telnet data: every 255 doubled.
std::string wire(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : bytes) {
    hex += {digits[b >> 4], digits[b & 15]};
    if (b == 0xFF) hex += "ff";
  }
  return hex;
}

// What a station answers to records, worked out by an engine of its own.
std::vector<Bytes> answersOf(const std::vector<Bytes>& records) {
  pgl_s* context = wininit(nullptr);
  winopen(context, nullptr, 800, 600);
  CTe5250Ctrl* c = CreateTe5250Ctrl(context->window).release();
  std::vector<Bytes> sent;
  c->setSendHook([&](const uint8_t* bytes, int length, bool) { sent.emplace_back(bytes, bytes + length); });
  c->OnConnect();
  for (const Bytes& rec : records) c->GotData(rec.data(), static_cast<int>(rec.size()), 1);
  c->OnDestroy();
  delete c;
  winfree(context);
  return sent;
}

class Session5250 : public RecordOnConnectionTest {
 protected:
  // Runs the receive loop until the screen shows the text or time runs out.
  bool receiveUntil(const std::string& text, int timeoutMs = 30000) {
    for (int waited = 0; app->connection && waited < timeoutMs; waited += 20) {
      if (app_screen_text(app).find(text) != std::string::npos) return true;
      pollfd p{app->socket, POLLIN, 0};
      poll(&p, 1, 20);
      app_oncom(app);
    }
    return app_screen_text(app).find(text) != std::string::npos;
  }

};

TEST_F(Session5250, HostScreensShowAndRepliesReachTheHostWithTheirBytes255Doubled) {
  const Bytes signOn = record([] {
    Bytes d = {0x04, 0x40, 0x04, 0x11, 0x00, 0x08, 0x11, 0x01, 0x24, 0x22};
    const Bytes title = ebc("Sign On");
    d.insert(d.end(), title.begin(), title.end());
    return d;
  }());
  // 300 positions of byte 255 (a run the save-screen code writes as 11 FF FF), then a
  // save screen and a query.
  const Bytes fill = record({0x04, 0x11, 0x00, 0x08, 0x11, 0x03, 0x01, 0x02, 6, 60, 0xFF});
  const Bytes save = record({0x04, 0x02});
  const Bytes query = record({0x04, 0xF3, 0x00, 0x05, 0xD9, 0x70, 0x00});
  const std::vector<Bytes> answers = answersOf({signOn, fill, save, query});
  ASSERT_EQ(answers.size(), 2u) << wire(answers[0]).substr(0, 60) << " " << wire(answers[1]).substr(0, 60);
  const std::string run = "11ffffff";  // 0x11, the byte 255 and the count 255, each 255 doubled
  ASSERT_NE(wire(answers[0]).find(run + "ff"), std::string::npos);

  PeerProcess peer;
  const int port = startScriptedPeer(peer, {"send fffd19 fffb19 fffd00 fffb00",  // records from now on
                                            "expect fffb19 fffd19 fffb00 fffd00",
                                            "send " + wire(signOn) + " ffef", "sleep 300",
                                            "send " + wire(fill) + " ffef " + wire(save) + " ffef",
                                            "expect " + wire(answers[0]) + " ffef",
                                            "send " + wire(query) + " ffef",
                                            "expect " + wire(answers[1]) + " ffef",
                                            "sleep 300", "close"});
  ASSERT_GT(port, 0);
  app_set_emulation(app, 22);
  ASSERT_EQ(app->mode, kMode5250);
  ASSERT_GT(connectTelnetOnLoopback(app, port, {{"emulate", 22}, {"em5250idx", 2}}), 0);
  EXPECT_TRUE(receiveUntil("Sign On")) << app_screen_text(app);
  const std::string text = app_screen_text(app);
  EXPECT_EQ(text.substr(0, text.find('\n')), std::string(36, ' ') + "Sign On");
  receiveUntil("never shown");  // runs the session until the host hangs up
  EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
  EXPECT_EQ(app->ibm->screenCols(), 80);
  EXPECT_EQ(app->ibm->terminalTypeName(), "IBM-3179-2");
  EXPECT_EQ(app->ibm->screenHash().size(), 32u);
}

}  // namespace
}  // namespace bv::test
