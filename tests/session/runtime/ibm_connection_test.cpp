// IBM sessions on a real telnet connection. Host bytes cut into two reads at every place
// reach the 3270 and 5250 engines as they were sent: every record end and every doubled
// data byte 255 at every offset of a read (a socket pair plays the host, so each write is
// one read). A host that stops negotiating half-way (the scripted hosts of tests/peers)
// is given up with an error once the connect's time limit has passed on the session's
// clock; a finished negotiation never is.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "session/connections/peer.h"
#include "support/ibm_form.h"
#include "support/python.h"
#include "session/connections/telnet_connection.h"
#include "lib/ite/te5250/te5250_record.h"
#include "record_on_connection.h"

namespace bv::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A telnet connection whose host is the other end of a socket pair.
class PairedTelnet : public MorTelnetConnection {
 public:
  int MakeConnection() override {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -1;
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    sock = fds[0];
    host = fds[1];
    return sock;
  }
  int host = -1;
  static PairedTelnet* last;

 protected:
  ~PairedTelnet() override {
    if (host >= 0) close(host);
  }
};
PairedTelnet* PairedTelnet::last = nullptr;

// A record as it travels: data bytes 255 doubled, IAC EOR after it.
std::string wire(const Bytes& record) {
  std::string out;
  for (uint8_t b : record) {
    out += static_cast<char>(b);
    if (b == 0xFF) out += '\xFF';
  }
  return out + "\xFF\xEF";
}

// The host's options that make its data records: END-OF-RECORD and BINARY both ways.
const std::string kRecordModes("\xff\xfd\x19\xff\xfb\x19\xff\xfd\x00\xff\xfb\x00", 12);

Bytes with5250Header(const Bytes& data) {
  Bytes r = *BuildTn5250Header(0, kOpPutGet, data.size());
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

class IbmReads : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    app_set_connection_factory([](int) -> MorConnection* { return PairedTelnet::last = new PairedTelnet(); });
  }
  // A new connection of the emulation to a new host.
  PairedTelnet* connect(const char* emulate) {
    app_connect_using_dictionary(app, dictWith({{"emulate", emulate}}));
    return PairedTelnet::last;
  }
  // The host sends the bytes; the session takes them in one read.
  void hostSends(PairedTelnet* c, const std::string& bytes) {
    ASSERT_EQ(write(c->host, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    app_oncom(app);
  }
  // What the session has sent to the host.
  std::string hostReceived(PairedTelnet* c) {
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = recv(c->host, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) got.append(buffer, n);
    return got;
  }
  // The screen and what reached the host when the host's bytes come in two reads, cut
  // at the place given (0: one read).
  std::pair<std::string, std::string> play(const char* emulate, const std::string& bytes, size_t cut) {
    PairedTelnet* c = connect(emulate);
    EXPECT_EQ(app->connection, c);
    if (cut > 0) hostSends(c, bytes.substr(0, cut));
    hostSends(c, bytes.substr(cut));
    return {app_screen_text(app), hostReceived(c)};
  }
};

TEST_F(IbmReads, EveryRecordEndAndDoubled255AtEveryOffsetOfARead) {
  struct Family {
    const char* name;
    const char* emulate;
    std::string bytes;            // the host's records on the wire
    std::vector<std::string> rows;  // rows the screen must show, from the top
  };
  const Family families[] = {
      {"3270",
       "24",
       // HELLO at 1, "A", 255, 255, 239 and "B" at 81, an empty record, WORLD at 161,
       // then Read Buffer: its reply shows every record arrived once.
       kRecordModes + wire({0xF5, 0xC3, 0x11, 0x40, 0x40, 0x1D, 0x60, 0xC8, 0xC5, 0xD3, 0xD3, 0xD6}) +
           wire({0xF1, 0xC3, 0x11, 0xC1, 0x50, 0x1D, 0x60, 0xC1, 0xFF, 0xFF, 0xEF, 0xC2}) + wire({}) +
           wire({0xF1, 0xC3, 0x11, 0xC2, 0x60, 0x1D, 0x60, 0xE6, 0xD6, 0xD9, 0xD3, 0xC4}) + wire({0xF2}),
       {" HELLO", "", " WORLD"}},
      {"5250",
       "22",
       // Sign On at row 1, "A", 255, 239 and "B" at row 3, an empty record, WORLD at
       // row 5, then a query: its reply shows the records arrived once.
       kRecordModes + wire(with5250Header({0x04, 0x40, 0x04, 0x11, 0x00, 0x08, 0x11, 0x01, 0x22, 0xE2, 0x89, 0x87, 0x95, 0x40,
                            0xD6, 0x95})) +
           wire(with5250Header({0x04, 0x11, 0x00, 0x08, 0x11, 0x03, 0x01, 0xC1, 0xFF, 0xEF, 0xC2})) + wire({}) +
           wire(with5250Header({0x04, 0x11, 0x00, 0x08, 0x11, 0x05, 0x01, 0xE6, 0xD6, 0xD9, 0xD3, 0xC4})) +
           wire(with5250Header({0x04, 0xF3, 0x00, 0x05, 0xD9, 0x70, 0x00})),
       {std::string(33, ' ') + "Sign On", "", "", "", "WORLD"}},
  };
  for (const Family& f : families) {
    SCOPED_TRACE(f.name);
    const auto [screen, replies] = play(f.emulate, f.bytes, 0);
    std::vector<std::string> lines;
    for (size_t p = 0, q; (q = screen.find('\n', p)) != std::string::npos; p = q + 1)
      lines.push_back(screen.substr(p, q - p));
    ASSERT_GE(lines.size(), f.rows.size()) << screen;
    for (size_t r = 0; r < f.rows.size(); ++r) {
      if (f.rows[r].empty()) continue;
      EXPECT_EQ(lines[r].substr(0, f.rows[r].size()), f.rows[r]) << screen;
    }
    ASSERT_FALSE(replies.empty()) << "the host's read was not answered";
    for (size_t cut = 1; cut < f.bytes.size(); ++cut) {
      const auto [cutScreen, cutReplies] = play(f.emulate, f.bytes, cut);
      ASSERT_EQ(cutScreen, screen) << "reads cut at " << cut;
      ASSERT_EQ(cutReplies, replies) << "reads cut at " << cut;
    }
  }
}

// A host's story across changes of the protocol mode: the pieces it sends in turn, the
// rows the screen shows at the end (from the top; "" not looked at, " " blank) and the
// host records the session takes. Whatever the host sends while neither TN3270E nor
// BINARY and END-OF-RECORD both ways hold is NVT text: it never joins a record, and the
// record after it is shown whole.
struct ModeStory {
  const char* name;
  const char* emulate;  // "24" 3270, "22" 5250
  std::vector<std::string> pieces;
  std::vector<std::string> rows;
  int records;
  bool byteByByte = false;  // also played a byte a read inside TLS (a real host's pace)
};

std::vector<ModeStory> modeStories() {
  using ibm_form::ebcdic;
  using ibm_form::operator+;
  const std::string terminalType("\xff\xfd\x18\xff\xfa\x18\x01\xff\xf0", 9);  // DO, then SEND
  const std::string menu("MENU  1 LOGON\r\0\nSELECT: ", 24);                 // NVT text, a CR NUL inside
  const std::string tn3270e = std::string("\xff\xfd\x28\xff\xfa\x28\x08\x02\xff\xf0", 10) +  // DO, SEND DEVICE-TYPE
                              "\xff\xfa\x28\x02\x04\xc1\xff\xf0" +                            // DEVICE-TYPE IS
                              "\xff\xfa\x28\x03\x04\xff\xf0";                                  // FUNCTIONS IS (none)
  const std::string dropAll("\xff\xfe\x28\xff\xfc\x00\xff\xfe\x00\xff\xfc\x19\xff\xfe\x19", 15);
  const std::string wontBoth("\xff\xfc\x00\xff\xfc\x19", 6), willBoth("\xff\xfb\x00\xff\xfb\x19", 6);
  // 3270: Erase/Write with a protected field at 0 (the title from column 1), or Write of
  // one at 80.
  auto first3270 = [&](const std::string& title) {
    return Bytes{0xF5, 0xC3, 0x11, 0x40, 0x40, 0x1D, 0x60} + ebcdic(title);
  };
  const std::string ready = wire(first3270("READY"));
  const std::string second = wire(Bytes{0xF1, 0xC3, 0x11, 0xC1, 0x50, 0x1D, 0x60} + ebcdic("SECOND"));
  const std::string first = wire(first3270("FIRST"));
  const std::string firstWithHeader = wire(Bytes{0, 0, 0, 0, 0} + first3270("FIRST"));
  // The first bytes of a record whose end never comes: BAD at 160.
  const Bytes bad = Bytes{0xF1, 0xC3, 0x11, 0xC2, 0x60, 0x1D, 0x60} + ebcdic("BAD");
  const std::string unended(bad.begin(), bad.end());
  // 5250: Sign On at row 1, column 34 (the screen cleared), WORLD at row 3.
  const std::string signOn = wire(with5250Header(Bytes{0x04, 0x40, 0x04, 0x11, 0x00, 0x08, 0x11, 0x01, 0x22} +
                                                 ebcdic("Sign On")));
  const std::string world = wire(with5250Header(Bytes{0x04, 0x11, 0x00, 0x08, 0x11, 0x03, 0x01} + ebcdic("WORLD")));
  const std::string signOnRow = std::string(33, ' ') + "Sign On";
  return {
      {"TN3270: NVT text before the first option", "24", {menu, kRecordModes, ready}, {" READY", ""}, 1},
      {"(a) TN3270: the terminal type, NVT text, then BINARY and EOR both ways", "24",
       {terminalType, menu, kRecordModes, ready}, {" READY", ""}, 1, true},
      {"(b) TN3270E dropped with BINARY and EOR, NVT text, TN3270 negotiated again", "24",
       {tn3270e, firstWithHeader, dropAll, menu, terminalType, kRecordModes, second}, {" FIRST", " SECOND"}, 2},
      {"TN3270: a record left unended when the host drops BINARY, NVT text, WILL BINARY again", "24",
       {kRecordModes, first, unended, "\xff\xfc" + std::string(1, '\0'), menu, "\xff\xfb" + std::string(1, '\0'),
        second},
       {" FIRST", " SECOND", " "}, 2},
      {"TN3270: the host's DONT BINARY and DO again", "24",
       {kRecordModes, first, "\xff\xfe" + std::string(1, '\0'), menu, "\xff\xfd" + std::string(1, '\0'), second},
       {" FIRST", " SECOND"}, 2},
      {"TN3270: WONT EOR, NVT text, WILL EOR again", "24",
       {kRecordModes, first, "\xff\xfc\x19", menu, "\xff\xfb\x19", second}, {" FIRST", " SECOND"}, 2},
      {"TN3270E dropped while BINARY and EOR hold, a TN3270E record unended", "24",
       {tn3270e, kRecordModes, firstWithHeader, std::string("\0\0\0\0\x01\xf5\xc3", 7), "\xff\xfe\x28", second},
       {" FIRST", " SECOND"}, 2},
      {"(c) TN5250: NVT text before BINARY and EOR", "22", {terminalType, menu, kRecordModes, signOn},
       {signOnRow}, 1},
      {"(d) TN5250: a record, WONT BINARY and EOR, NVT text, WILL again, a second record", "22",
       {kRecordModes, signOn, wontBoth, menu, willBoth, world}, {signOnRow, "", "WORLD"}, 2, true},
      {"TN5250: the host's DONT EOR, NVT text, DO EOR again", "22",
       {kRecordModes, signOn, "\xff\xfe\x19", menu, "\xff\xfd\x19", world}, {signOnRow, "", "WORLD"}, 2},
  };
}

// The screen's rows, from the top.
std::vector<std::string> screenRows(const std::string& screen) {
  std::vector<std::string> lines;
  for (size_t p = 0, q; (q = screen.find('\n', p)) != std::string::npos; p = q + 1)
    lines.push_back(screen.substr(p, q - p));
  return lines;
}

// Whether the screen shows the story's rows.
::testing::AssertionResult showsRows(const std::string& screen, const std::vector<std::string>& rows) {
  const std::vector<std::string> lines = screenRows(screen);
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].empty()) continue;
    if (r >= lines.size() || lines[r].compare(0, rows[r].size(), rows[r]) != 0 ||
        lines[r].find_first_not_of(' ', rows[r].size()) != std::string::npos)
      return ::testing::AssertionFailure() << "row " << r << " is not \"" << rows[r] << "\":\n" << screen;
  }
  return ::testing::AssertionSuccess();
}

// Every story, its bytes cut into two reads at every place (NVT text and its CR NUL, the
// options after it and the record after them across two reads): the screen shows the
// records alone, each taken once.
TEST_F(IbmReads, ARecordAfterNvtTextIsShownWhereverTheReadsAreCut) {
  for (const ModeStory& story : modeStories()) {
    SCOPED_TRACE(story.name);
    std::string bytes;
    for (const std::string& piece : story.pieces) bytes += piece;
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      const auto [screen, replies] = play(story.emulate, bytes, cut);
      ASSERT_TRUE(showsRows(screen, story.rows)) << "reads cut at " << cut;
      ASSERT_EQ(app->hostRecords, story.records) << "reads cut at " << cut;
    }
  }
}

class IbmNegotiation : public RecordOnConnectionTest {
 protected:
  // Starts a scripted host of tests/peers with the script; its port, 0 on failure.
  int startHost(PeerProcess& host, const std::string& program, const std::string& script,
                const std::vector<std::string>& options) {
    std::string path = home + "/host.script";
    std::ofstream(path) << script;
    std::vector<std::string> argv = {python3(), peersDir() + "/" + program, "--script", path, "--timeout", "60"};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!host.start(argv)) return 0;
    std::string line;
    if (!host.readLine(line, 30000) || line.compare(0, 5, "PORT ") != 0) return 0;
    return std::stoi(line.substr(5));
  }
  // Answers the host until done() holds (true) or time runs out.
  bool negotiateUntil(const std::function<bool()>& done) {
    for (int waited = 0; waited < 20000; waited += 20) {
      if (done()) return true;
      if (!app->connection) return false;
      pollfd p{app->socket, POLLIN, 0};
      poll(&p, 1, 20);
      app_oncom(app);
    }
    return done();
  }
  static bool hostSaid(PeerProcess& host, const std::string& wanted) {
    std::string line;
    while (host.readLine(line, 0))
      if (line == wanted) return true;
    return false;
  }

};

// The stories against a scripted host over a real connection, plain and inside TLS (begun
// at once): each piece one write of the host, and for two of them inside TLS a byte a
// write, so that every boundary falls between two reads and two TLS records.
TEST_F(IbmNegotiation, ARecordAfterNvtTextIsShownPlainAndInsideTls) {
  const std::string certs = trustTestCA();
  auto hexOf = [](const std::string& bytes) { return ibm_form::hex(Bytes(bytes.begin(), bytes.end())); };
  for (const ModeStory& story : modeStories()) {
    for (const char* road : {"plain", "TLS", "TLS, a byte a read"}) {
      const bool tls = road[0] == 'T', byteByByte = road[3] == ',';
      if (byteByByte && !story.byteByByte) continue;
      SCOPED_TRACE(std::string(story.name) + ", " + road);
      std::vector<std::string> steps;
      if (tls) steps.push_back("starttls");
      std::string all;
      for (const std::string& piece : story.pieces) {
        if (!byteByByte) steps.push_back("send " + hexOf(piece));
        all += piece;
      }
      if (byteByByte) steps.push_back("split " + hexOf(all));
      steps.push_back("expecteof");
      PeerProcess host;
      int port = startScriptedPeer(host, steps, certs);
      ASSERT_GT(port, 0);
      ASSERT_GT(connectTelnetOnLoopback(app, port, {{"emulate", std::stoi(story.emulate)}, {"commtype", tls ? 8 : 1}}), 0);
      ASSERT_TRUE(negotiateUntil([&] { return app->hostRecords >= story.records; })) << app_screen_text(app);
      EXPECT_TRUE(showsRows(app_screen_text(app), story.rows));
      EXPECT_EQ(app->hostRecords, story.records);
      app_disconnect(app);
      EXPECT_EQ(host.wait(20000), 0) << host.errors();
    }
  }
}

// NVT text is the host speaking, though no record comes of it: an error after it is the
// host's doing and waits for the person; one before any word answers the connect (a
// negotiation is no word). The host resets once the client has answered its DO
// TIMING-MARK, sent after the text: the client has read everything before it.
TEST_F(IbmNegotiation, NvtTextIsTheHostSpeaking) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"sendtext MENU", "send fffd06", "expect fffc06", "reset"}, true},
      {{"send fffd06", "expect fffc06", "reset"}, false},
  };
  for (const auto& [steps, waits] : cases) {
    SCOPED_TRACE(steps.front());
    delegate.errors.clear();
    delegate.errorsThatWait.clear();
    PeerProcess host;
    int port = startScriptedPeer(host, steps);
    ASSERT_GT(port, 0);
    ASSERT_GT(connectTelnetOnLoopback(app, port, {{"emulate", 24}}), 0);
    ASSERT_TRUE(negotiateUntil([&] { return app->connection == nullptr; }));
    EXPECT_EQ(delegate.errors, std::vector<std::string>{"error: Connection Reset by Peer"});
    EXPECT_EQ(delegate.errorsThatWait, waits ? delegate.errors : std::vector<std::string>{});
    EXPECT_EQ(host.wait(10000), 0) << host.errors();
  }
}

// The connect's time limit, in milliseconds.
constexpr int64_t kLimitMs = 21000;

TEST_F(IbmNegotiation, AHostThatStopsHalfWayIsGivenUp) {
  struct Case {
    const char* name;
    const char* program;
    const char* script;
    const char* stage;
    int emulate;
    const char* error;
  } cases[] = {
      {"TN3270E, functions never answered", "tn3270_host.py", "tn3270e\n", "functions", 24,
       "fatal: Connection timed out: the host did not finish the TN3270 negotiation."},
      {"TN3270, EOR and BINARY never asked for", "tn3270_host.py", "send F5 C3\n", "binary", 24,
       "fatal: Connection timed out: the host did not finish the TN3270 negotiation."},
      {"TN5250, BINARY never asked for", "tn5250_host.py", "record 04 40\n", "binary", 22,
       "fatal: Connection timed out: the host did not finish the TN5250 negotiation."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    delegate.errors.clear();
    PeerProcess host;
    int port = startHost(host, k.program, k.script, {"--stall-at", k.stage});
    ASSERT_GT(port, 0);
    ASSERT_GT(connectTelnetOnLoopback(app, port, {{"emulate", k.emulate}}), 0);
    ASSERT_TRUE(negotiateUntil([&] { return hostSaid(host, "STALLED"); })) << host.errors();
    EXPECT_FALSE(app->connection->ibmFraming().negotiated);
    clock.advance(kLimitMs - 100);
    app_update_timer(app);
    ASSERT_NE(app->connection, nullptr) << "given up before the time limit";
    EXPECT_TRUE(delegate.errors.empty());
    clock.advance(100);
    app_update_timer(app);
    EXPECT_EQ(app->connection, nullptr);
    EXPECT_EQ(delegate.errors, std::vector<std::string>{k.error});
    EXPECT_EQ(app->ibm->statusText, "DISCONNECTED");
    EXPECT_EQ(host.wait(20000), 0) << host.errors();  // the host saw the session hang up
  }
}

TEST_F(IbmNegotiation, AFinishedNegotiationIsNeverGivenUp) {
  struct Case {
    const char* name;
    const char* program;
    const char* script;
    int emulate;
    bool tn3270e;
  } cases[] = {
      {"TN3270E", "tn3270_host.py", "tn3270e\nsleep 5000\n", 24, true},
      {"TN3270", "tn3270_host.py", "sleep 5000\n", 24, false},
      {"TN5250", "tn5250_host.py", "sleep 5000\n", 22, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    delegate.errors.clear();
    PeerProcess host;  // ended with the case
    int port = startHost(host, k.program, k.script, {});
    ASSERT_GT(port, 0);
    ASSERT_GT(connectTelnetOnLoopback(app, port, {{"emulate", k.emulate}}), 0);
    ASSERT_TRUE(negotiateUntil([&] { return app->connection->ibmFraming().negotiated; })) << host.errors();
    EXPECT_EQ(app->connection->ibmFraming().tn3270e, k.tn3270e);
    clock.advance(10 * kLimitMs);
    app_update_timer(app);
    EXPECT_NE(app->connection, nullptr);
    EXPECT_TRUE(delegate.errors.empty());
    app_disconnect(app);
  }
}


// Sessions in turn in one process: a 3270 session after a character session, neither
// configuration naming a code page (as received or older files may), still has the
// tables its keys go through, so a typed key reaches the host.
TEST_F(IbmNegotiation, KeysOfA3270SessionAfterACharacterSessionReachTheHost) {
  PeerProcess character;
  int port = startHost(character, "telnet_peer.py", "expecttext x\n", {});
  ASSERT_GT(port, 0);
  ASSERT_GT(connectTelnetOnLoopback(app, port, {}), 0);
  ASSERT_EQ(app->mode, kModeCharacter);
  app_onkey(app, 'x');
  EXPECT_EQ(character.wait(20000), 0) << character.errors();
  app_disconnect(app);

  PeerProcess ibm;
  // An unprotected field at 0, the cursor at 1; the host expects X typed there and PF1.
  port = startHost(ibm, "tn3270_host.py", "send F5 C3 1D 40 13\nexpect F1 40 C2 11 40 C1 E7\n", {});
  ASSERT_GT(port, 0);
  ASSERT_GT(connectTelnetOnLoopback(app, port, {{"emulate", 24}}), 0);
  ASSERT_EQ(app->mode, kMode3270);
  ASSERT_TRUE(negotiateUntil([&] { return app->ibm->cursorCol() == 1; })) << ibm.errors();
  app_onkey(app, 'X');
  app_onkey(app, 0xF000 + 1120);  // PF1
  EXPECT_TRUE(negotiateUntil([&] { return hostSaid(ibm, "DONE"); })) << "the host never had the key";
  app_disconnect(app);
  EXPECT_EQ(ibm.wait(20000), 0) << ibm.errors();
}

// "R", the record's number in two digits and 60 "A"s, in EBCDIC.
std::string floodText(int number) {
  char hex[16];
  snprintf(hex, sizeof hex, "D9F%dF%d", number / 10 % 10, number % 10);
  std::string text = hex;
  for (int i = 0; i < 60; ++i) text += "C1";
  return text;
}

// A host that floods the session with records: every receive pass takes at most its
// budget and lets the event loop run, asks for the next pass while bytes are left, and
// every record, cut wherever the passes end, is shown in order.
TEST_F(IbmNegotiation, AFloodOfRecordsIsTakenAPassAtATime) {
  constexpr int kRecords = 120;
  constexpr int kBudget = 1024;
  struct Case {
    const char* name;
    const char* program;
    int emulate;
    std::string first;                        // a step that clears the screen
    std::function<std::string(int)> record;  // the script step of record i (row i % 24)
    int wireSize;                             // bytes of one flood record on the wire
  } cases[] = {
      {"TN3270", "tn3270_host.py", 24, "send F5 C3\n",
       [](int i) {
         char address[16];
         snprintf(address, sizeof address, "%02X%02X", (i % 24 * 80) >> 8, (i % 24 * 80) & 0xFF);
         return std::string("send F1 C3 11 ") + address + " " + floodText(i) + "\n";
       },
       2 + 3 + 63 + 2},
      {"TN5250", "tn5250_host.py", 22, "record 04 40\n",
       [](int i) {
         char row[4];
         snprintf(row, sizeof row, "%02X", i % 24 + 1);
         return std::string("record 04 11 00 08 11 ") + row + " 01 " + floodText(i) + "\n";
       },
       10 + 4 + 3 + 63 + 2},
  };
  app_set_connection_factory([](int) -> MorConnection* { return new ReadAheadTelnet(); });
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string script = k.first;
    for (int i = 0; i < kRecords; ++i) script += k.record(i);
    script += "sleep 30000\n";  // the host stays until the session hangs up
    PeerProcess host;
    int port = startHost(host, k.program, script, {});
    ASSERT_GT(port, 0);
    ASSERT_GT(connectTelnetOnLoopback(app, port, {{"emulate", k.emulate}}), 0);
    ASSERT_TRUE(negotiateUntil([&] { return app->hostRecords > 0; })) << host.errors();
    // Until the rest of the flood waits in the socket (the pass that took the first record
    // may have taken some of it).
    const int64_t first = app->hostRecords;
    const int rest = static_cast<int>(kRecords + 1 - first);
    for (int waited = 0; waited < 20000 && bytesWaiting(app->socket) < (rest - 1) * k.wireSize; waited += 20) {
      pollfd p{app->socket, POLLIN, 20};
      poll(&p, 1, 20);
    }
    ASSERT_GE(bytesWaiting(app->socket), (rest - 1) * k.wireSize);

    app_oncom(app);
    const int64_t taken = app->hostRecords - first;
    EXPECT_GT(taken, 0);
    EXPECT_LE(taken, kBudget / k.wireSize + 1) << "one pass took more than its budget";
    EXPECT_TRUE(app->receiveDue) << "bytes are left: the next pass is due";
    EXPECT_GE(delegate.receiveAgainCalls, 1);

    // The passes the event loop would run, one after the other.
    int passes = 1;
    while (app->receiveDue && passes < 10 * kRecords) {
      app_oncom(app);
      ++passes;
    }
    EXPECT_EQ(app->hostRecords, kRecords + 1);
    EXPECT_GE(passes, rest * k.wireSize / kBudget) << "fewer passes than the budget allows";
    // Each row shows the last record written to it: records 96 to 119, in order.
    const std::string screen = app_screen_text(app);
    std::vector<std::string> lines;
    for (size_t p = 0, q; (q = screen.find('\n', p)) != std::string::npos; p = q + 1)
      lines.push_back(screen.substr(p, q - p));
    ASSERT_GE(lines.size(), 24u) << screen;
    for (int row = 0; row < 24; ++row) {
      char wanted[16];
      snprintf(wanted, sizeof wanted, "R%02d", (kRecords - 24 + row) % 100);
      EXPECT_EQ(lines[row].substr(0, 63), wanted + std::string(60, 'A')) << "row " << row << "\n" << screen;
    }
    app_disconnect(app);
  }
  app_set_connection_factory(nullptr);
}

}  // namespace
}  // namespace bv::test
