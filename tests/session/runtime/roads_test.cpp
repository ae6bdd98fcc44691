// The reply road (reading in pieces, drawing off after a full piece, answerback, IBM
// records, disconnects) and the key road (key tables, UTF-8, IBM keys).
#include <fstream>
#include <iterator>

#include "session/config/features.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/te.h"
#include "lib/pgl/pgl.h"
#include "lib/te/vid/vid.h"
#include "runtime_fixture.h"

namespace bv::test {
namespace {

using ReplyRoad = RuntimeTest;
using KeyRoad = RuntimeTest;

TEST_F(ReplyRoad, HostTextReachesTheScreen) {
  FakeConnection* c = connectFake();
  c->reads = 0;
  c->chunks = {"hello\r\n", "world"};
  app_oncom(app);
  EXPECT_EQ(row(0), "hello");
  EXPECT_EQ(row(1), "world");
  EXPECT_EQ(c->reads, 2) << "HasData kept the pass reading";
}

TEST_F(ReplyRoad, AFullPieceEndsThePassAndTheNextTickRepaints) {
  FakeConnection* c = connectFake();
  c->reads = 0;
  c->chunks = {std::string(1024, 'x'), "tail"};
  app_oncom(app);
  EXPECT_EQ(c->reads, 1);
  EXPECT_EQ(app->te->vidon, 0);
  EXPECT_EQ(c->chunks.size(), 1u);
  app_update_timer(app);
  EXPECT_EQ(app->te->vidon, 1);
  EXPECT_TRUE(c->chunks.empty()) << "the tick read again";
  EXPECT_EQ(c->reads, 2);
}

TEST_F(ReplyRoad, ShortPiecesKeepDrawingOn) {
  FakeConnection* c = connectFake();
  c->chunks = {std::string(1000, 'x')};
  app_oncom(app);
  EXPECT_EQ(app->te->vidon, 1);
}

// The frame of a view: the drawing passes and whether the repaints came inside one.
class PassFrame : public PglFrame {
 public:
  bool zoomMode() const override { return false; }
  PglRectF viewBounds() const override { return {}; }
  void allocateBackingWithMemory(void*, int, int) override {}
  void setNeedsDisplayInRect(const PglRectF&) override { (depth > 0 ? inside : outside)++; }
  void setNeedsDisplay() override { (depth > 0 ? inside : outside)++; }
  void blit(int, int, const void*, int, int, int, int, int) override {}
  void beginDrawingPass() override { ++depth; }
  void endDrawingPass(bool now) override {
    --depth;
    ends.push_back(now);
  }
  int depth = 0, inside = 0, outside = 0;
  std::vector<bool> ends;
};

// Each receive pass is one drawing pass: a short read (an echoed key) is shown at its
// end at once, a full piece waits for the tick's repaint, and a pass that ends the
// connection is closed as well.
TEST_F(ReplyRoad, EachReadIsOneDrawingPassShownAtOnceUnlessAFullPiece) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    bool now;
  } cases[] = {
      {"an echoed key", {"a"}, true},
      {"a short piece", {std::string(1000, 'x')}, true},
      {"a full piece", {std::string(1024, 'x'), "tail"}, false},
      {"the host hangs up", {"\x01" "ERR"}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FakeConnection* c = connectFake();
    PassFrame frame;
    winsetframe(app->pgl, &frame, 1);
    c->chunks.assign(k.chunks.begin(), k.chunks.end());
    app_oncom(app);
    EXPECT_EQ(frame.ends, std::vector<bool>{k.now});
    EXPECT_EQ(frame.depth, 0);
    if (k.now) { EXPECT_GT(frame.inside, 0) << "nothing to show"; }
    EXPECT_EQ(frame.outside, 0) << "a repaint asked outside the pass";
    winsetframe(app->pgl, nullptr, 1);
    app_disconnect(app);
  }
}

TEST_F(ReplyRoad, AReadNeverAsksForMoreThan1024Bytes) {
  FakeConnection* c = connectFake();
  c->chunks = {std::string(3000, 'y')};
  app_oncom(app);
  EXPECT_EQ(c->chunks.front().size(), 3000u - 1024u);
}

TEST_F(ReplyRoad, Answerback) {
  FakeConnection* c = connectFake({{"wruchar", "5"}, {"wru", "HELLO"}});
  c->chunks = {"a\x05" "b"};
  app_oncom(app);
  EXPECT_EQ(c->sent, "HELLO");
  EXPECT_EQ(row(0), "ab");
  app_set_te_using_dictionary(app, dictWith({{"wruchar", "5"}, {"wru", ""}}));
  c->sent.clear();
  c->chunks = {"\x05"};
  app_oncom(app);
  EXPECT_EQ(c->sent, "");
}

TEST_F(ReplyRoad, ResetByPeerIsReportedOnceWithoutReconnect) {
  config_.features.set(MOR_FEATURE_AUTORECONNECT, 1);
  FakeConnection* c = connectFake({{"autoreconnect", "1"}});
  c->chunks = {"\x01" "ERR"};
  c->readErrno = ECONNRESET;
  app_oncom(app);
  EXPECT_EQ(app->connection, nullptr);
  EXPECT_FALSE(FakeConnection::alive) << "released";
  ASSERT_EQ(delegate.errors.size(), 1u);
  EXPECT_EQ(delegate.errors[0], "error: Connection Reset by Peer");
  EXPECT_EQ(delegate.count("connectButtonPressed 100"), 0);
  EXPECT_EQ(delegate.log.back(), "useReadSocket 0");
}

TEST_F(ReplyRoad, AHangUpReconnectsWhenAsked) {
  config_.features.set(MOR_FEATURE_AUTORECONNECT, 1);
  FakeConnection* c = connectFake({{"autoreconnect", "1"}});
  c->chunks = {"bye", "\x01" "ERR"};
  app_oncom(app);
  EXPECT_EQ(app->connection, nullptr);
  EXPECT_TRUE(delegate.errors.empty());
  EXPECT_EQ(delegate.count("connectButtonPressed 100"), 1);
  EXPECT_FALSE(delegate.timerRunning);
}

TEST_F(ReplyRoad, CloseOnDisconnect) {
  FakeConnection* c = connectFake({{"closedisc", "1"}});
  c->chunks = {"\x01" "ERR"};
  app_oncom(app);
  EXPECT_TRUE(app->closeAfterDisconnect);
  EXPECT_EQ(delegate.count("appClose"), 1);
}

// An IBM engine that records the pieces it is given.
class RecordingIbm : public IbmEngine {
 public:
  void gotData(const uint8_t* b, int n, bool complete) override {
    pieces.push_back({std::string(reinterpret_cast<const char*>(b), n), complete});
  }
  void processKey(int code) override { keys.push_back(code); }
  std::string terminalTypeName() override { return "IBM-3278-2"; }
  void paintStatus() override { ++statusPaints; }
  std::vector<std::pair<std::string, bool>> pieces;
  std::vector<int> keys;
  int statusPaints = 0;
};

TEST_F(ReplyRoad, IbmRecordsSplitAtIacEor) {
  FakeConnection* c = connectFake({{"emulate", "24"}});
  auto engine = std::make_unique<RecordingIbm>();
  RecordingIbm* e = engine.get();
  app->ibm3270 = std::move(engine);
  app->ibm = e;
  c->chunks = {std::string("AB\xFF\xEF" "CD\xFF\xEF" "EF", 10), std::string("\xEF" "G", 2)};
  c->chunks.front().back() = '\xFF';  // the read ends with IAC, its EOR comes in the next read
  c->chunks.front() = std::string("AB\xFF\xEF" "CD\xFF\xEF" "E\xFF", 10);
  app_oncom(app);
  ASSERT_EQ(e->pieces.size(), 4u);
  EXPECT_EQ(e->pieces[0], std::make_pair(std::string("AB"), true));
  EXPECT_EQ(e->pieces[1], std::make_pair(std::string("CD"), true));
  EXPECT_EQ(e->pieces[2], std::make_pair(std::string("E\xFF"), false)) << "a split IAC EOR is data";
  EXPECT_EQ(e->pieces[3], std::make_pair(std::string("\xEFG"), false));
  EXPECT_EQ(e->statusPaints, 1);
  EXPECT_TRUE(app->ibmStatusPainted);
}

TEST_F(KeyRoad, CharactersControlsAndNamedKeys) {
  FakeConnection* c = connectFake();
  struct Case {
    int key;
    std::string want;
  } cases[] = {
      {'a', "a"},
      {'Z', "Z"},
      {13, "\r"},
      {3, "\x03"},
      {27, "\x1b"},
      {0xF114, TEemkey(app->te, 276) ? TEemkey(app->te, 276) : ""},  // up
      {0xF117, TEemkey(app->te, 279) ? TEemkey(app->te, 279) : ""},  // left
      {0xF100, TEemkey(app->te, 256) ? TEemkey(app->te, 256) : ""},  // F1
  };
  for (const Case& k : cases) {
    c->sent.clear();
    app_onkey(app, k.key);
    EXPECT_EQ(c->sent, k.want) << "key " << std::hex << k.key;
  }
  EXPECT_FALSE(cases[5].want.empty()) << "the engine has a string for the up arrow";
}

TEST_F(KeyRoad, Utf8ModeSendsTheCharacter) {
  FakeConnection* c = connectFake({{"MBMode", "1"}});
  app_onkey(app, 0xE9);
  EXPECT_EQ(c->sent, "\xC3\xA9");
  c->sent.clear();
  app_onkey(app, 0x20AC);
  EXPECT_EQ(c->sent, "\xE2\x82\xAC");
}

// Return sends CR LF while the host has new-line mode set, in the code page's road and in
// UTF-8; the numeric keypad's Enter the same.
TEST_F(KeyRoad, ReturnInNewLineMode) {
  for (const char* utf8 : {"0", "1"}) {
    SCOPED_TRACE(utf8);
    FakeConnection* c = connectFake({{"emulate", "12"}, {"MBMode", utf8}});
    auto host = [&](const std::string& bytes) {
      c->chunks = {bytes};
      app_oncom(app);
      c->sent.clear();
    };
    host("\x1b[20h");
    app_onkey(app, 13);
    EXPECT_EQ(c->sent, "\r\n");
    c->sent.clear();
    app_onkey(app, 0xF000 + 294);  // the keypad's Enter
    EXPECT_EQ(c->sent, "\r\n");
    host("\x1b[20l");
    app_onkey(app, 13);
    EXPECT_EQ(c->sent, "\r");
  }
}

TEST_F(KeyRoad, KeysWhileDisconnectedAreDropped) {
  app_set_te_using_dictionary(app, dictWith({}));
  app_onkey(app, 'a');  // no connection: nothing happens, nothing crashes
  FakeConnection* c = connectFake();
  c->connected = false;
  app_onkey(app, 'a');
  EXPECT_EQ(c->sent, "");
}

// The key road hands the IBM engines key codes: a character through the session's
// Unicode table (else itself), a key without a character as its code. Return stays 13:
// the 5250 engine itself reads it as its Enter key.
TEST_F(KeyRoad, IbmKeysReachTheEngineAsKeyCodes) {
  connectFake({{"emulate", "22"}});
  auto engine = std::make_unique<RecordingIbm>();
  RecordingIbm* e = engine.get();
  e->unitcs = static_cast<uint16_t*>(calloc(65536, sizeof(uint16_t)));
  e->unitcs['A'] = 577;
  app->ibm5250 = std::move(engine);
  app->ibm = e;
  app_onkey(app, 13);
  app_onkey(app, 'A');
  app_onkey(app, 'b');
  // The on-screen keyboards' IBM keys: 0xF000 + PF1, Field Exit, Reset, Help. The 5250
  // engine takes Reset as Error Reset (1175) and Help as 257; keys its keyboard does not
  // have (New Line, a code of the IBM range no key carries) never reach it, where they
  // would be typed as characters.
  app_onkey(app, 0xF000 + 1120);
  app_onkey(app, 0xF000 + 1161);
  app_onkey(app, 0xF000 + 1174);
  app_onkey(app, 0xF000 + 457);
  app_onkey(app, 0xF000 + 1153);
  app_onkey(app, 0xF000 + 1168);
  // Codes older macro files keep: Record Advance, Error Reset, Help as the engine's own.
  app_onkey(app, 0xF000 + 1169);
  app_onkey(app, 0xF000 + 1175);
  app_onkey(app, 0xF000 + 257);
  EXPECT_EQ(e->keys, (std::vector<int>{1169, 577, 'b', 1120, 1161, 1175, 257, 1169, 1175, 257}));
}

// The 3270 engine takes the keys of its keyboard under their shared codes (Error Reset
// as Reset, the Erase key as itself); the 5250 keys Field Exit and Help do not reach it.
TEST_F(KeyRoad, Ibm3270KeysOfItsKeyboardOnly) {
  connectFake({{"emulate", "24"}});
  auto engine = std::make_unique<RecordingIbm>();
  RecordingIbm* e = engine.get();
  e->unitcs = static_cast<uint16_t*>(calloc(65536, sizeof(uint16_t)));
  e->unitcs[13] = 13;
  app->ibm3270 = std::move(engine);
  app->ibm = e;
  for (int key : {13, 0xF000 + 1175, 0xF000 + 1166, 0xF000 + 1161, 0xF000 + 457, 0xF000 + 1144}) app_onkey(app, key);
  EXPECT_EQ(e->keys, (std::vector<int>{13, 1174, 1166, 1144}));
}

TEST_F(KeyRoad, ThreeTwoSeventyTransmitsWithHeaderAndEor) {
  FakeConnection* c = connectFake({{"emulate", "24"}});
  IbmEngine* e = app->ibm;
  e->sessionActive = true;
  e->tn3270e = true;
  e->outbound = {0x7D, 0x40, 0x40};
  e->outboundComplete = true;
  TN3270_tx_send_attempt(app);
  EXPECT_EQ(c->sent, std::string("\0\0\0\0\0\x7D\x40\x40\xFF\xEF", 10));
  EXPECT_TRUE(e->outbound.empty());
  EXPECT_TRUE(e->headerDue);
}

}  // namespace
}  // namespace bv::test

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "session/connections/peer.h"

namespace bv::test {
namespace {

// Through a real telnet connection on loopback: a bulk write arrives in pieces of at
// most 1024 bytes; a full piece switches drawing off, the next tick repaints. A piece is
// full by the bytes taken from the connection, however many of them the telnet layer
// takes out: the NUL of each CR NUL of a server not sending binary, the second 255 of
// each IAC IAC.
TEST(ReplyRoadTelnet, BulkOutputIsDrawnOncePerTick) {
  struct Case {
    const char* what;
    std::string lineEnd;  // after "bulk line N " on the connection
  };
  const Case cases[] = {
      {"CR LF", "\r\n"},
      {"CR NUL LF", std::string("\r\0\n", 3)},
      {"IAC IAC", std::string(16, '\xff') + "\r\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // More than one full piece, less than two: only the first read can be full.
    std::string text;
    for (int i = 0; i < 100 && text.size() < 1700; ++i) text += "bulk line " + std::to_string(1000 + i) + " " + k.lineEnd;
    const std::string last = text.substr(text.rfind("bulk line "), 14);
    LoopbackListener listener;
    ASSERT_GT(listener.port(), 0);
    std::atomic<bool> go{false}, sent{false};
    std::thread host([&listener, &go, &sent, &text] {
      int s = accept(listener.fd(), nullptr, nullptr);
      // Sent once the session is connected (else its connect's last tick reads part of it).
      while (!go) usleep(1000);
      send(s, text.data(), text.size(), MSG_NOSIGNAL);
      sent = true;
      char sink[256];
      while (recv(s, sink, sizeof sink, 0) > 0) {
      }
      close(s);
    });

    RecordingDelegate delegate;
    app_s* app = app_create();
    app->delegate = &delegate;
    ASSERT_GT(connectTelnetOnLoopback(app, listener.port(), {{"lines", 24}, {"col", 80}}), 0);
    go = true;
    pollfd p{app->socket, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 30000), 0);
    // Until the whole text waits in our receive buffer, so the first read is a full piece
    // (the bound only stops a test that fails).
    const int whole = static_cast<int>(text.size());
    int waiting = 0;
    for (int i = 0; i < 3000 && (!sent || waiting < whole); ++i) {
      usleep(10000);
      if (ioctl(app->socket, FIONREAD, &waiting) != 0) waiting = 0;
    }
    EXPECT_GE(waiting, whole);
    app_oncom(app);
    EXPECT_EQ(app->te->vidon, 0) << "a full piece switched drawing off";
    app_update_timer(app);  // the tick repaints and reads on
    EXPECT_EQ(app->te->vidon, 1);
    for (int i = 0; i < 20; ++i) {
      if (poll(&p, 1, 50) > 0) app_oncom(app);
      app_update_timer(app);
    }
    std::string screen = app_screen_text(app);
    EXPECT_NE(screen.find(last), std::string::npos) << screen;
    app_disconnect(app);
    app_destroy(app);
    host.join();
  }
}

// A host's flood of telnet commands is taken a pass at a time: a pass's budget counts the
// bytes taken from the connection, also where no data is left of them, so a connection
// that has read ahead (TLS) never holds the window until the flood ends.
TEST(ReplyRoadTelnet, AFloodOfTelnetCommandsIsTakenAPassAtATime) {
  std::string flood;
  for (int i = 0; i < 8192; ++i) flood += "\xff\xf1";  // IAC NOP
  flood += "after the flood|";
  LoopbackListener listener;
  ASSERT_GT(listener.port(), 0);
  std::atomic<bool> go{false};
  std::thread host([&listener, &go, &flood] {
    int s = accept(listener.fd(), nullptr, nullptr);
    while (!go) usleep(1000);
    send(s, flood.data(), flood.size(), MSG_NOSIGNAL);
    char sink[256];
    while (recv(s, sink, sizeof sink, 0) > 0) {
    }
    close(s);
  });
  app_set_connection_factory([](int) -> MorConnection* { return new ReadAheadTelnet(); });
  RecordingDelegate delegate;
  app_s* app = app_create();
  app->delegate = &delegate;
  ASSERT_GT(connectTelnetOnLoopback(app, listener.port(), {{"lines", 24}, {"col", 80}}), 0);
  go = true;
  const int whole = static_cast<int>(flood.size());
  for (int waited = 0; waited < 30000 && bytesWaiting(app->socket) < whole; waited += 10) usleep(10000);
  ASSERT_GE(bytesWaiting(app->socket), whole);

  app_oncom(app);
  EXPECT_GE(bytesWaiting(app->socket), whole - 1024) << "one pass took more than one read";
  EXPECT_TRUE(app->receiveDue) << "bytes are left: the next pass is due";
  int passes = 1;
  while (app->receiveDue && passes < 100) {
    app_oncom(app);
    ++passes;
  }
  EXPECT_GE(passes, whole / 1024);
  EXPECT_NE(app_screen_text(app).find("after the flood|"), std::string::npos) << app_screen_text(app);
  app_disconnect(app);
  app_destroy(app);
  app_set_connection_factory(nullptr);
  host.join();
}

}  // namespace
}  // namespace bv::test

namespace bv::test {
namespace {

std::string g_recorded;

TEST_F(KeyRoad, KeysTypedForTheRecorderAreSentButNotRecorded) {
  AppMacroHooks hooks;
  hooks.addSent = [](app_s*, const uint8_t* b, int n) { g_recorded.append(reinterpret_cast<const char*>(b), n); };
  app_set_macro_hooks(app, hooks);
  FakeConnection* c = connectFake();
  app->macroRecording = true;
  g_recorded.clear();
  app_onkey(app, 'u');
  _app_onkey(app, 'p', true);
  _app_onkey(app, 'w', true);
  EXPECT_EQ(c->sent, "upw");
  EXPECT_EQ(g_recorded, "u");
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A host that changes the screen's size in a window of fixed size (a status line, 132
// columns) refits the fonts; what the window shows afterwards must still be the buffer,
// as one full repaint draws it.
TEST_F(ReplyRoad, AScreenSizeChangeFromTheHostRepaintsTheWindow) {
  struct Case {
    const char* name;
    const char* stream;
  };
  const Case cases[] = {
      {"status line", "\x1b[2$~\x1b[1$}status\x1b[0$}"},
      {"132 columns", "\x1b[?3h"},
      {"back to 80 columns", "\x1b[?3h\x1b[?3l"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FakeConnection* c = connectFake({{"emulate", "14"}});
    std::string text;
    for (int r = 0; r < 20; ++r) text += "row " + std::to_string(r) + " of the host's screen\r\n";
    c->chunks = {text, k.stream, "after the change"};
    app_oncom(app);
    ASSERT_EQ(app->te->vidon, 1);
    std::string incremental = ::testing::TempDir() + "/size-incremental.png";
    std::string full = ::testing::TempDir() + "/size-full.png";
    ASSERT_TRUE(winwritepng(app->pgl, incremental.c_str()));
    app_onpaint(app);
    vidsync(app->te);
    ASSERT_TRUE(winwritepng(app->pgl, full.c_str()));
    EXPECT_EQ(readBytes(incremental), readBytes(full));
    app_disconnect(app);
  }
}

}  // namespace
}  // namespace bv::test
