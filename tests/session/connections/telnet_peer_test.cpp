// The telnet connection against our scripted telnet host: the exact negotiation bytes,
// the data path both ways, STARTTLS, and faults injected by the host.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>

#include "session/connections/telnet_connection.h"
#include "lib/pgl/dialogs.h"
#include "lib/tedebug/trace.h"
#include "support/tempdir.h"
#include "peer.h"

namespace bv::test {
namespace {

const std::string kTTypeSend = "send fffa 18 01 fff0";

std::string hexOf(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class TelnetPeer : public ConnectionTest {
 protected:
  // Starts the scripted host; returns its port (0 on failure).
  int startPeer(const std::vector<std::string>& steps, bool withCertificate = false) {
    if (withCertificate) makeCertificates();
    return startScriptedPeer(peer, steps, withCertificate ? certs : "");
  }
  void makeCertificates() {
    if (!certs.empty()) return;
    certs = tempDir("ca");
    std::string output;
    ASSERT_EQ(runCommand({"bash", peersDir() + "/make_test_ca.sh", certs}, output), 0) << output;
  }
  // Trusts the test CA through "cacerts.pem" of the certificate directory.
  void trustTestCA() {
    makeCertificates();
    std::filesystem::create_directories(home + "/certs");
    std::filesystem::copy_file(certs + "/ca.pem", home + "/certs/cacerts.pem");
  }
  void expectPeerDone() {
    int status = peer.wait(40000);
    EXPECT_EQ(status, 0) << peer.errors();
  }
  // Starts the scripted host and connects to it (emulate and commtype as in make); null,
  // with the test failed, when the host did not start or the connect did not succeed.
  MorTelnetConnection* connectToPeer(const std::vector<std::string>& steps, int emulate, int commtype = 1,
                                     bool withCertificate = false) {
    int port = startPeer(steps, withCertificate);
    if (port <= 0) {
      ADD_FAILURE() << "scripted host did not start";
      return nullptr;
    }
    auto* c = make(port, emulate, commtype);
    int fd = connect(c);
    if (fd <= 0) {
      ADD_FAILURE() << "connect returned " << fd;
      return nullptr;
    }
    return c;
  }
  MorTelnetConnection* make(int port, int emulate, int commtype = 1) {
    dict.setStringForKey("node", "127.0.0.1");
    dict.setIntForKey("port", port);
    dict.setIntForKey("emulate", emulate);
    dict.setIntForKey("commtype", commtype);
    if (commtype == 4) dict.setStringForKey("useStartTLS", "1");
    if (commtype == 8) dict.setStringForKey("useStartTLS", "0");
    auto* c = new MorTelnetConnection;
    owned.push_back(c);
    c->pglContext = context();
    c->UseDictionary(&dict);
    return c;
  }

  PeerProcess peer;
  std::string certs;
};

TEST_F(TelnetPeer, CharacterModeNegotiationAndDataBothWays) {
  int port = startPeer({
      "send fffd18", "expect fffb18",                      // DO TTYPE -> WILL TTYPE
      kTTypeSend, "expect fffa 18 00 " + hexOf("vt100") + " fff0",
      "send fffb01", "expect fffd01",                      // WILL ECHO -> DO ECHO
      "send fffb01 fffb03", "expect fffd03",               // repeated WILL ECHO: no answer
      "send fffc01", "expect fffe01",                      // WONT ECHO -> DONT ECHO once
      "send fffc01 fffb05", "expect fffe05",               // second WONT: nothing; WILL STATUS -> DONT
      "send fffb05", "expect fffe05",                      // refused every time
      "send fffd01", "expect fffc01",                      // DO ECHO -> WONT ECHO
      "send fffd27", "expect fffc27",                      // DO NEW-ENVIRON in character mode -> WONT
      "send fffd2e", "expect fffc2e",                      // DO START_TLS without TLS -> WONT
      "send fffd2e fffdc8", "expect fffcc8",               // repeated: nothing; DO 200 -> WONT 200
      "send fffec8", "expect fffcc8",                      // DONT 200 -> WONT 200
      "send fffd00", "expect fffb00",                      // DO BINARY -> WILL BINARY
      "send fffe00", "expect fffc00",                      // DONT BINARY -> WONT BINARY
      "send " + hexOf("hello") + " ffff " + hexOf("x") + " ffef " + hexOf("y|"),
      "expect " + hexOf("ab") + "ffff" + hexOf("c"),       // data byte 255 doubled on send
      "sendtext bye",
      "close",
  });
  ASSERT_GT(port, 0);
  auto* c = make(port, 10);
  int fd = connect(c);
  ASSERT_GT(fd, 0);
  std::string got;
  ASSERT_TRUE(readUntil(c, got, "y|")) << got;
  // IAC IAC is one data byte 255; the record mark stays out of character-mode data.
  EXPECT_EQ(got, std::string("hello\xffxy|"));
  c->ComoutSecret("ab\xff" "c", 4);
  got.clear();
  EXPECT_TRUE(readToEnd(c, got));
  EXPECT_EQ(got, "bye");
  char more[16];
  EXPECT_EQ(c->Read(more, sizeof more), -1);
  expectPeerDone();
  EXPECT_EQ(c->Disconnect(), 0);
  EXPECT_EQ(c->IsConnected(), 0);
  EXPECT_TRUE(errors.empty());
}

// While the server echoes (its ECHO option on), typed text goes to the trace by its
// length only (a password at a prompt that does not echo is typed text too), and the
// server's echo of a secret a macro sent stays out of it; the rest is dumped as before.
TEST_F(TelnetPeer, TypedTextAndEchoesOfSecretsStayOutOfTheTrace) {
  std::string log = home + "/trace.log";
  TE_Trace_SetOutputFile(log.c_str());
  std::string got, traced;
  {
    ScopedTrace trace(0xFFFFFFFF, kRouteLogFile);
    auto* c = connectToPeer({"send fffb01", "expect fffd01", "sendtext Password: ", "expect " + hexOf("hunter2\r"),
                             "send " + hexOf("\r\nPIN: "), "expect " + hexOf("s3cret\r"),
                             "send " + hexOf("s3cret\r\nwelcome-after"), "close"},
                            10);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(readUntil(c, got, "Password: ")) << got;
    EXPECT_TRUE(c->HostEchoes());
    c->ComoutTyped("hunter2\r", 8);
    ASSERT_TRUE(readUntil(c, got, "PIN: ")) << got;
    c->ComoutSecret("s3cret\r", 7);
    EXPECT_TRUE(readToEnd(c, got));
    expectPeerDone();
  }
  TE_Trace_SetOutputFile("");
  traced = readFile(log);
  EXPECT_NE(got.find("welcome-after"), std::string::npos) << got;
  EXPECT_EQ(traced.find("hunter2"), std::string::npos) << traced;
  EXPECT_EQ(traced.find("s3cret"), std::string::npos) << traced;
  EXPECT_NE(traced.find("Comout: 8 typed bytes (not shown)"), std::string::npos) << traced;
  EXPECT_NE(traced.find("Read: 7 bytes (the host's echo of a secret, not shown)"), std::string::npos) << traced;
  EXPECT_NE(traced.find("welcome-after"), std::string::npos) << "what follows the echo is dumped: " << traced;
}

TEST_F(TelnetPeer, Tn3270eDeviceTypeAccepted) {
  dict.setStringForKey("ibmterminalname", "IBM-3278-2-E");
  dict.setStringForKey("teltermtype", "DEV1");
  auto* c = connectToPeer({
      "send fffd28", "expect fffb28",
      "send fffa 28 08 02 fff0",
      "expect fffa 28 02 07 " + hexOf("IBM-3278-2-E") + " 01 " + hexOf("DEV1") + " fff0",
      "send fffa 28 02 04 " + hexOf("IBM-3278-2-E") + " 01 " + hexOf("DEV1") + " fff0",
      "expect fffa 28 03 07 fff0",
      // The host proposes BIND-IMAGE, RESPONSES and SYSREQ: the client asks for the one
      // it carries out, and the host agrees.
      "send fffa 28 03 07 00 02 04 fff0",
      "expect fffa 28 03 07 02 fff0",
      "send fffa 28 03 04 02 fff0",
      "send 0000000000 f1c2 ffef",
      "expect 7d ffef",
      "sleep 200",
  }, 24);
  ASSERT_NE(c, nullptr);
  std::string got;
  ASSERT_TRUE(readUntil(c, got, "\xff\xef")) << got;
  EXPECT_EQ(got, std::string("\0\0\0\0\0\xf1\xc2\xff\xef", 9));
  MorConnection::IbmFraming framing = c->ibmFraming();
  EXPECT_TRUE(framing.negotiated);
  EXPECT_TRUE(framing.tn3270e);
  EXPECT_TRUE(framing.responses);
  c->Comout(0x7d);
  c->SendEOR();
  expectPeerDone();
}

TEST_F(TelnetPeer, Tn3270eRejectedDeviceTypeDoesNotStall) {
  dict.setStringForKey("ibmterminalname", "IBM-3278-2-E");
  dict.setStringForKey("teltermtype", "DEV1");
  auto* c = connectToPeer({
      "send fffd28", "expect fffb28",
      "send fffa 28 08 02 fff0",
      "expect fffa 28 02 07 " + hexOf("IBM-3278-2-E") + " 01 " + hexOf("DEV1") + " fff0",
      "send fffa 28 02 06 05 03 fff0",                           // REJECT, reason: device in use
      "expect fffa 28 02 07 " + hexOf("IBM-3278-2-E") + " fff0", // asks again, any device
      "send fffa 28 02 06 05 03 fff0",
      "expect fffc28",                                           // then falls back to TN3270
      "send fffd18", "expect fffb18", kTTypeSend,
      "expect fffa 18 00 " + hexOf("IBM-3278-2-E@DEV1") + " fff0",
      "send fffd19", "expect fffb19", "send fffd00", "expect fffb00",
      "send fffb19 fffb00", "expect fffd19 fffd00",  // records from now on
      "send 40 ffef",
      "sleep 100",
  }, 24);
  ASSERT_NE(c, nullptr);
  std::string got;
  ASSERT_TRUE(readUntil(c, got, "\x40\xff\xef")) << got;
  expectPeerDone();
}

TEST_F(TelnetPeer, NewEnvironFor5250) {
  dict.setStringForKey("ibmterminalname", "IBM-5555-C01");
  dict.setStringForKey("teltermtype", "QPADEV0042");
  auto* c = connectToPeer({
      "send fffd27", "expect fffb27",
      "send fffa 27 01 03 " + hexOf("DEVNAME") + " fff0",
      "expect fffa 27 00 03 " + hexOf("DEVNAME") + " 01 " + hexOf("QPADEV0042") + " fff0",
      "send fffd18", "expect fffb18", kTTypeSend,
      "expect fffa 18 00 " + hexOf("IBM-5555-C01") + " fff0",  // no device name joined in 5250
      "send fffd19 fffb19 fffd00 fffb00", "expect fffb19 fffd19 fffb00 fffd00",
      "send 0012 12a0 ffef",
      "sleep 100",
  }, 22);
  ASSERT_NE(c, nullptr);
  std::string got;
  ASSERT_TRUE(readUntil(c, got, "\xff\xef")) << got;
  EXPECT_EQ(got, std::string("\x00\x12\x12\xa0\xff\xef", 6));
  expectPeerDone();
}

TEST_F(TelnetPeer, CommandsSplitAcrossReads) {
  auto* c = connectToPeer({
      "split fffd18 fffa1801fff0 ffff 41 ff", "split fb01",
      "expect fffb18",
      "expect fffa 18 00 " + hexOf("ansi") + " fff0",
      "expect fffd01",
      "sendtext end",
      "sleep 100",
  }, 1);
  ASSERT_NE(c, nullptr);
  std::string got;
  ASSERT_TRUE(readUntil(c, got, "end")) << got;
  EXPECT_EQ(got, "\xff" "Aend");
  expectPeerDone();
}

// A server that does not send binary puts a CR alone on the line as CR NUL: the host sent
// the CR, never the NUL, so the NUL goes (also when it comes in a read of its own). A NUL
// anywhere else is data, and so is every byte of a server that sends binary.
TEST_F(TelnetPeer, CrNulIsACarriageReturnAloneUnlessTheServerSendsBinary) {
  struct Case {
    const char* what;
    std::string willBinary;  // the server's offer before the data, if any
    std::string sent;        // the step that sends the data
    std::string data;        // what the session gets
  };
  const std::vector<Case> cases = {
      {"a bare CR", "", "send " + hexOf("A1") + "0d00" + hexOf("B2|"), std::string("A1\rB2|")},
      {"CR CR LF of a terminal's line end", "", "send " + hexOf("L") + "0d000d0a" + hexOf("|"), "L\r\r\n|"},
      {"CR and NUL in reads of their own", "", "split " + hexOf("x") + "0d00" + hexOf("y|"), "x\ry|"},
      {"NUL not after a CR", "", "send 00" + hexOf("a") + "00" + hexOf("|"), std::string("\0a\0|", 4)},
      {"CR NUL NUL", "", "send 0d0000" + hexOf("|"), std::string("\r\0|", 3)},
      {"CR IAC IAC", "", "send 0dffff" + hexOf("|"), "\r\xff|"},
      {"a server sending binary", "send fffb00", "send " + hexOf("b") + "0d00" + hexOf("|"), std::string("b\r\0|", 4)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<std::string> steps;
    if (!k.willBinary.empty()) steps = {k.willBinary, "expect fffd00"};
    steps.insert(steps.end(), {k.sent, "sleep 100"});
    auto* c = connectToPeer(steps, 10);
    ASSERT_NE(c, nullptr);
    std::string got;
    ASSERT_TRUE(readUntil(c, got, "|")) << got;
    EXPECT_EQ(got, k.data);
    expectPeerDone();
  }
}

// The NUL of a CR NUL is the line coding of NVT text: it goes only in NVT text of a
// server that does not send binary, inside TLS too. A 3270 or 5250 record keeps every
// byte whatever BINARY says (TN3270E does not ask for it): a TN3270E header whose
// sequence number is 0x0D00, a buffer address 0x000D followed by the character 00, a CR
// ending one read and its NUL the next. NVT text that an IBM host sends before its record
// modes, CR NUL and all, never reaches the session.
TEST_F(TelnetPeer, TheNulOfCrNulGoesInNvtTextOnly) {
  trustTestCA();
  dict.setStringForKey("ibmterminalname", "IBM-3278-2-E");
  const std::vector<std::string> binary = {"send fffd19 fffb19 fffd00 fffb00", "expect fffb19 fffd19 fffb00 fffd00"};
  auto after = [&](std::vector<std::string> first) {  // these steps, then BINARY and EOR both ways
    first.insert(first.end(), binary.begin(), binary.end());
    return first;
  };
  const std::string nvt = "send " + hexOf("MENU") + "0d00" + hexOf("A") + "0d0a";
  const std::vector<std::string> tn3270e = {
      "send fffd28", "expect fffb28", "send fffa 28 08 02 fff0",
      "expect fffa 28 02 07 " + hexOf("IBM-3278-2-E") + " fff0",
      "send fffa 28 02 04 " + hexOf("IBM-3278-2-E") + " fff0", "expect fffa 28 03 07 fff0",
      "send fffa 28 03 04 fff0"};
  const std::string record = "f5c3 3c 000d 00 c2 ffef";  // Repeat to Address 0x000D, character 00
  const std::string kept = std::string("\xf5\xc3\x3c\x00\x0d\x00\xc2\xff\xef", 9);
  struct Case {
    const char* what;
    int emulate;   // 10 VT100, 24 3270, 22 5250
    int commtype;  // 1 plain, 8 TLS at once
    std::vector<std::string> before;
    std::string sent;  // the step that sends the data
    std::string data;  // what the session gets
  };
  const std::vector<Case> cases = {
      {"NVT text", 10, 1, {}, "send " + hexOf("A") + "0d00" + hexOf("B|"), "A\rB|"},
      {"NVT text inside TLS", 10, 8, {"starttls"}, "send " + hexOf("A") + "0d00" + hexOf("B|"), "A\rB|"},
      {"TN3270, NVT text before BINARY", 24, 1, after({nvt}), "send " + record, kept},
      {"TN3270 with BINARY", 24, 1, binary, "send " + record, kept},
      {"TN3270, CR and NUL in reads of their own", 24, 1, binary, "split f5c3 3c 000d 00 c2 ffef", kept},
      {"TN3270E, sequence number 0x0D00", 24, 1, tn3270e, "send 0000000d00 f5c2 ffef",
       std::string("\0\0\0\x0d\0\xf5\xc2\xff\xef", 9)},
      {"TN3270 inside TLS, NVT text before BINARY", 24, 8, after({"starttls", nvt}), "send " + record, kept},
      {"TN5250, NVT text before BINARY", 22, 1, after({nvt}), "send 000d 12a0 0d00 ffef",
       std::string("\0\x0d\x12\xa0\x0d\0\xff\xef", 8)},
      {"TN5250 with BINARY", 22, 1, binary, "send 000d 12a0 0d00 ffef", std::string("\0\x0d\x12\xa0\x0d\0\xff\xef", 8)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<std::string> steps = k.before;
    steps.insert(steps.end(), {k.sent, "sleep 100"});
    auto* c = connectToPeer(steps, k.emulate, k.commtype, k.commtype == 8);
    ASSERT_NE(c, nullptr);
    std::string got;
    const std::string end = k.emulate == 10 ? "|" : "\xff\xef";
    ASSERT_TRUE(readUntil(c, got, end)) << got;
    EXPECT_EQ(got, k.data);
    expectPeerDone();
  }
}

TEST_F(TelnetPeer, OversizedSubnegotiationIsDiscarded) {
  std::string list;
  for (int i = 0; i < 300; ++i) list += "07";
  auto* c = connectToPeer({
      "send fffd28", "expect fffb28",
      "send fffa 28 03 07 " + list + " fff0",  // far past the 128-byte buffer
      "send fffa 18 01 fff0 fffd18",           // TTYPE SEND before WILL: ignored; then DO
      "expect fffb18",
      kTTypeSend, "expect fffa 18 00 fff0",    // empty IBM name: none configured
      "sendtext ok",
      "sleep 100",
  }, 24);
  ASSERT_NE(c, nullptr);
  std::string got;
  ASSERT_TRUE(readUntil(c, got, "ok")) << got;
  EXPECT_EQ(got, "ok");
  expectPeerDone();
}

TEST_F(TelnetPeer, HangUpMidNegotiation) {
  int port = startPeer({"send fffd18 fffa18", "close"});
  ASSERT_GT(port, 0);
  auto* c = make(port, 10);
  std::string got;
  EXPECT_TRUE(connectAndReadToEnd(c, got));
  EXPECT_EQ(got, "");
  char more[16];
  EXPECT_EQ(c->Read(more, sizeof more), -1);
  c->Comout("x", 1);  // writing after the hang-up must not end the process
  expectPeerDone();
}

TEST_F(TelnetPeer, FailedWriteIsReported) {
  auto* c = connectToPeer({"close"}, 10);
  ASSERT_NE(c, nullptr);
  expectPeerDone();
  // The first write after the host's close may still be accepted; a later one fails,
  // and the failure is reported instead of being lost.
  for (int i = 0; i < 20 && c->HasData() == 0; ++i) {
    c->Comout("typed", 5);
    usleep(20000);
  }
  EXPECT_EQ(c->HasData(), -1);
  EXPECT_TRUE(c->lastErrno == EPIPE || c->lastErrno == ECONNRESET) << c->lastErrno;
  char buffer[16];
  EXPECT_EQ(c->Read(buffer, sizeof buffer), -1);
}

// The cause an ended connection gives comes from the call that found the end; errno
// holds a stale error before every read.
TEST_F(TelnetPeer, EndOfConnectionCarriesItsOwnCause) {
  trustTestCA();
  struct Case {
    const char* name;
    int commtype;  // 1 plain, 8 TLS at once
    std::vector<std::string> steps;
    int cause;
  } cases[] = {
      {"hang-up", 1, {"sendtext hi", "sleep 300", "close"}, 0},
      {"reset", 1, {"sendtext hi", "sleep 300", "reset"}, ECONNRESET},
      {"TLS close", 8, {"starttls", "sendtext hi", "sleep 300", "tlsclose"}, 0},
      {"TLS hang-up without close", 8, {"starttls", "sendtext hi", "sleep 300", "close"}, 0},
      {"TLS reset", 8, {"starttls", "sendtext hi", "sleep 300", "reset"}, ECONNRESET},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PeerProcess host;
    int port = startScriptedPeer(host, k.steps, certs);
    ASSERT_GT(port, 0);
    auto* c = make(port, 10, k.commtype);
    ASSERT_GT(connect(c), 0);
    std::string got;
    ASSERT_TRUE(readUntil(c, got, "hi")) << got;
    int n = 0;
    for (int i = 0; i < 500 && n != -1; ++i) {
      char buffer[64];
      errno = ECONNREFUSED;
      n = c->Read(buffer, sizeof buffer);
      if (n == 0) usleep(10000);
    }
    ASSERT_EQ(n, -1) << "the end was seen";
    EXPECT_EQ(c->lastErrno, k.cause);
    EXPECT_EQ(host.wait(10000), 0) << host.errors();
  }
}

TEST_F(TelnetPeer, KeepAliveSendsNop) {
  dict.setIntForKey("telnetkeepalive", 60);
  int port = startPeer({"expect fff1", "expect fff1", "nothingfor 200", "sendtext done", "sleep 100"});
  ASSERT_GT(port, 0);
  auto* c = make(port, 10);
  static time_t now = 1000;
  c->clock = [] { return now; };
  ASSERT_GT(connect(c), 0);
  EXPECT_EQ(c->KeepAliveCheck(), 0);  // the first NOP goes out one interval later
  now += 59;
  EXPECT_EQ(c->KeepAliveCheck(), 0);
  now += 1;
  EXPECT_EQ(c->KeepAliveCheck(), 1);
  EXPECT_EQ(c->KeepAliveCheck(), 0);  // at most once a minute
  now += 60;
  EXPECT_EQ(c->KeepAliveCheck(), 1);
  std::string got;
  EXPECT_TRUE(readUntil(c, got, "done"));
  expectPeerDone();
}

TEST_F(TelnetPeer, StartTlsNegotiatedThenDataOverTls) {
  trustTestCA();
  auto* c = connectToPeer(
      {
          "send fffd2e",
          "expect fffb2e fffa2e01fff0",                 // WILL START_TLS and our FOLLOWS
          "send fffa2e01fff0 " + hexOf("PLAINJUNK"),     // FOLLOWS, then plain bytes to discard
          "starttls",
          "send fffd18", "expect fffb18", kTTypeSend,
          "expect fffa 18 00 " + hexOf("vt220") + " fff0",
          "send fffd2e fffa2e01fff0",                    // a second START_TLS inside TLS
          "nothingfor 300",                              // already agreed: no answer, no second TLS
          "sendtext secure hello|",
          "expect " + hexOf("typed") + " ffff",
          "sendtext bye",
          "expecteof",
      },
      12, 4, true);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ssl, nullptr);  // plain until the host's FOLLOWS
  std::string got;
  ASSERT_TRUE(readUntil(c, got, "hello|")) << got << (errors.empty() ? "" : errors[0].message) << peer.errors();
  EXPECT_EQ(got, "secure hello|");
  EXPECT_NE(c->ssl, nullptr);
  c->Comout("typed\xff", 6);
  got.clear();
  ASSERT_TRUE(readUntil(c, got, "bye")) << got;
  c->Disconnect();
  expectPeerDone();
  EXPECT_TRUE(errors.empty()) << errors.front().message;
}

TEST_F(TelnetPeer, StartTlsRefusedIsAConnectionError) {
  dict.setStringForKey("ibmterminalname", "IBM-3278-2-E");
  auto* c = connectToPeer({
      "send fffd28", "expect fffb2e fffb28",  // TN3270E with TLS wanted: WILL START_TLS first
      "send fffe2e",                          // the host refuses it
      "sendtext plain text",
      "expecteof",
  }, 24, 4);
  ASSERT_NE(c, nullptr);
  c->Comout("secret", 6);  // held back: nothing goes out in plain text
  std::string got;
  EXPECT_TRUE(readToEnd(c, got));
  EXPECT_EQ(got, "");
  ASSERT_FALSE(errors.empty());
  EXPECT_TRUE(errors[0].fatal);
  EXPECT_EQ(errors[0].message, "The host refused to start TLS.");
  c->Disconnect();
  expectPeerDone();
}

TEST_F(TelnetPeer, FatalAlertThatReleasesTheConnectionInsideRead) {
  dict.setStringForKey("ibmterminalname", "IBM-3278-2-E");
  auto* c = connectToPeer({"send fffd28", "expect fffb2e fffb28", "send fffe2e", "expecteof"}, 24, 4);
  ASSERT_NE(c, nullptr);
  owned.clear();  // the application below releases it
  MorTelnetConnection* live = c;
  setShowErrorHandler(context(), [&](const std::string& message, bool fatal) {
    errors.push_back({fatal, message});
    if (fatal && live) {  // as the application does when the alert's button is pressed
      live->Disconnect();
      live->Release();
      live = nullptr;
    }
  });
  std::string got;
  char buffer[64];
  int n = 0;
  for (int i = 0; i < 400 && live; ++i) {
    pollfd p{c->sock, POLLIN, 0};
    poll(&p, 1, 10);
    n = c->Read(buffer, sizeof buffer);  // the object stays valid until Read returns
  }
  EXPECT_EQ(live, nullptr);
  EXPECT_EQ(n, -1);
  EXPECT_TRUE(hasError("The host refused to start TLS."));
  expectPeerDone();
}

TEST_F(TelnetPeer, StartTlsSessionRefusesPlainData) {
  int port = startPeer({"sendtext login: ", "expecteof"});
  ASSERT_GT(port, 0);
  auto* c = make(port, 10, 4);
  std::string got;
  EXPECT_TRUE(connectAndReadToEnd(c, got));
  EXPECT_EQ(got, "");
  EXPECT_TRUE(hasError("The host sent data before TLS was started."));
  c->Disconnect();
  expectPeerDone();
}

TEST_F(TelnetPeer, TlsPeerSendingGarbage) {
  trustTestCA();
  int port = startPeer({"send " + hexOf("HTTP/1.1 400 Bad Request\r\n\r\n" + std::string(200, 'x')), "expecteof"});
  ASSERT_GT(port, 0);
  auto* c = make(port, 10, 8);
  std::string alert = refusedWith(c);
  EXPECT_EQ(alert.rfind("SSL: ", 0), 0u) << alert;
  c->Disconnect();
  expectPeerDone();
}

TEST_F(TelnetPeer, TlsPeerHangsUpMidHandshake) {
  trustTestCA();
  int port = startPeer({"sleep 200", "close"});
  ASSERT_GT(port, 0);
  auto* c = make(port, 10, 8);
  std::string got;
  EXPECT_TRUE(connectAndReadToEnd(c, got));
  EXPECT_EQ(got, "");
  expectPeerDone();
}

TEST_F(TelnetPeer, ConnectErrors) {
  // A port nobody listens on: the refused connect is seen through SO_ERROR.
  PeerProcess none;
  int port = startPeer({"close"});
  ASSERT_GT(port, 0);
  auto* probe = make(port, 10);
  ASSERT_GT(connect(probe), 0);
  expectPeerDone();
  probe->Disconnect();
  auto* c = make(port, 10);
  EXPECT_EQ(connect(c), -1);
  EXPECT_TRUE(hasError("Connection to 127.0.0.1 failed"));
  EXPECT_EQ(c->lastErrno, ECONNREFUSED);

  errors.clear();
  dict.setStringForKey("node", "no-such-host.invalid");
  auto* d = new MorTelnetConnection;
  owned.push_back(d);
  d->pglContext = context();
  d->UseDictionary(&dict);
  EXPECT_EQ(d->MakeConnection(), -1);
  EXPECT_TRUE(hasError("Could not resolve the hostname no-such-host.invalid"));
}

}  // namespace
}  // namespace bv::test
