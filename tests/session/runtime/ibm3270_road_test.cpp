// The 3270 engine behind the runtime: host records from the connection shown as the
// screen text, keys through the key path sent as records, the framing of records as the
// connection's negotiation agreed it (TN3270E headers and responses), and the text of a
// non-display field (a password) kept out of the trace both ways.
#include <fstream>
#include <sstream>

#include "lib/tedebug/trace.h"
#include "runtime_fixture.h"

namespace bv::test {
namespace {

class Ibm3270Road : public RuntimeTest {};

// A record as the telnet connection passes it in the IBM modes: data 255 doubled, IAC EOR
// at the end.
std::string Record(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) {
    out += static_cast<char>(b);
    if (b == 0xFF) out += '\xFF';
  }
  return out + "\xFF\xEF";
}

TEST_F(Ibm3270Road, HostScreensAndKeyRecords) {
  FakeConnection* c = connectFake({{"emulate", "24"}});
  ASSERT_EQ(app->mode, kMode3270);
  // "AB" in an unprotected field at 0 with the cursor at 1; in a protected field at 80,
  // data 255 239 and "C".
  c->chunks = {Record({0xF5, 0xC3, 0x1D, 0x40, 0xC1, 0xC2, 0x11, 0x40, 0x41, 0x13, 0x11, 0xC1, 0x50, 0x1D, 0x60, 0xFF, 0xEF, 0xC3})};
  app_oncom(app);
  std::string text = app_screen_text(app);
  std::istringstream in(text);
  std::string row0, row1;
  std::getline(in, row0);
  std::getline(in, row1);
  EXPECT_EQ(row0, " AB" + std::string(77, ' '));
  EXPECT_NE(row1.find("\u00D5C"), std::string::npos) << "0xEF (O tilde) and C: " << row1;
  EXPECT_NE(text.find("\ncursor 0 1\n"), std::string::npos) << text;
  c->sent.clear();
  app_onkey(app, 'X');
  app_onkey(app, 0xF000 + 1120);  // PF1
  EXPECT_EQ(c->sent, std::string("\xF1\x40\xC2\x11\x40\xC1\xE7\xC2\xFF\xEF", 10));
  c->sent.clear();
  app_onkey(app, 'Y');
  EXPECT_EQ(c->sent, "") << "the host has the keyboard";
  c->chunks = {Record({0xF1, 0xC2})};
  app_oncom(app);
  EXPECT_EQ(app_screen_text(app).substr(0, 4), " XY ");
}

// The national code page decides how host bytes read and how typed letters go out. A
// change of the configuration's code page counts from the very next host record and key,
// not one engine call later.
TEST_F(Ibm3270Road, ACodePageChangeCountsFromTheNextRecordAndKey) {
  FakeConnection* c = connectFake({{"emulate", "24"}, {"cptrxin", "US English"}});
  // EBCDIC 0x4A is the cent sign in the US page and A umlaut in the German one; an
  // unprotected field at 0 with the byte after it, the cursor behind it.
  const std::string screen = Record({0xF5, 0xC3, 0x1D, 0x40, 0x4A, 0x13});
  c->chunks = {screen};
  app_oncom(app);
  EXPECT_EQ(row(0).substr(0, 3), " \u00A2");
  app_set_te_using_dictionary(app, dictWith({{"emulate", "24"}, {"cptrxin", "German"}}));
  c->chunks = {screen};
  app_oncom(app);
  EXPECT_EQ(row(0).substr(0, 3), " \u00C4") << "the first record after the change reads German";
  app_set_te_using_dictionary(app, dictWith({{"emulate", "24"}, {"cptrxin", "US English"}}));
  c->sent.clear();
  app_onkey(app, 0xA2);  // the cent sign
  app_onkey(app, 13);
  // Enter, the cursor, then the modified field from its position 1: the A umlaut and the
  // typed cent sign, both in the US page (0x63, 0x4A).
  EXPECT_EQ(c->sent, std::string("\x7D\x40\xC3\x11\x40\xC1\x63\x4A\xFF\xEF", 10));
}

// The banner a 3270 session writes into its own screen goes through the host's code page
// like any host record: in every national set it reads as written, the characters whose
// EBCDIC codes differ between the sets included.
TEST_F(Ibm3270Road, TheBannerReadsAsWrittenInEveryNationalCodePage) {
  const std::string banner = "ops@host [1] {2} !#$|~\\ ^`";
  config_.model.setBannerLine(banner);
  for (const char* page : {"US English", "German", "French", "UK English"}) {
    SCOPED_TRACE(page);
    app_set_te_using_dictionary(app, dictWith({{"emulate", "24"}, {"cptrxin", page}}));
    ASSERT_EQ(app->mode, kMode3270);
    app->ibm->clear();
    app_draw_banner(app);
    const int bannerRow = app->ibm->screenRows() - 3;  // the second row from the bottom
    EXPECT_NE(row(bannerRow).find(banner), std::string::npos) << row(bannerRow);
  }
}

// A session ended while the host had the keyboard: the next connection starts with a
// clear screen and a keyboard that types.
TEST_F(Ibm3270Road, ANewConnectionStartsWithAFreeKeyboard) {
  FakeConnection* c = connectFake({{"emulate", "24"}});
  c->chunks = {Record({0xF5, 0xC3, 0x1D, 0x40, 0xC1, 0x13})};
  app_oncom(app);
  app_onkey(app, 13);
  EXPECT_EQ(app->ibm->statusText, "X SYSTEM");
  app_disconnect(app);
  c = connectFake({{"emulate", "24"}});
  EXPECT_EQ(row(0), std::string(80, ' '));
  app_onkey(app, 'Q');
  EXPECT_EQ(row(0), "Q" + std::string(79, ' '));
}

// Attn sends the telnet break at once, even while the host has the keyboard.
TEST_F(Ibm3270Road, AttnSendsABreak) {
  struct BreakConnection : FakeConnection {
    void SendBreak() override { ++breaks; }
    int breaks = 0;
  };
  connectFake({{"emulate", "24"}});
  auto* c = new BreakConnection();
  c->connected = true;
  app->connection->Release();
  app->connection = c;
  app_onkey(app, 13);
  app_onkey(app, 0xF000 + 1151);
  EXPECT_EQ(c->breaks, 1);
}

// A plain TN3270 session: a record beginning with 0x00 is no TN3270E header (nothing
// knows the command 0x00), and the replies after it carry no header either.
TEST_F(Ibm3270Road, PlainTn3270FramingComesFromTheNegotiation) {
  FakeConnection* c = connectFake({{"emulate", "24"}});
  // An unprotected field at 0, the cursor at 1.
  c->chunks = {Record({0x00, 0x00, 0x00, 0x00, 0x00, 0xF5, 0xC3, 0xC1}), Record({0xF5, 0xC3, 0x1D, 0x40, 0x13})};
  app_oncom(app);
  EXPECT_EQ(row(0), std::string(80, ' '));
  EXPECT_FALSE(app->ibm->tn3270e);
  c->sent.clear();
  app_onkey(app, 13);
  EXPECT_EQ(c->sent, std::string("\x7D\x40\xC1\xFF\xEF", 5));
}

// A TN3270E session with the RESPONSES function: the header's data type decides what a
// record is, a record that asks for it is answered with a positive response, and the
// station's own records carry the 3270-DATA header.
TEST_F(Ibm3270Road, Tn3270eRecordsByTheirHeader) {
  struct Tn3270eConnection : FakeConnection {
    IbmFraming ibmFraming() override { return {true, true, true}; }
  };
  connectFake({{"emulate", "24"}});
  auto* c = new Tn3270eConnection();
  c->connected = true;
  app->connection->Release();
  app->connection = c;
  // 3270-DATA asking for a response (sequence number 0x00FF): an unprotected field at
  // 0, "AB" in it, the cursor at 1.
  c->chunks = {Record({0x00, 0x00, 0x02, 0x00, 0xFF, 0xF5, 0xC3, 0x1D, 0x40, 0xC1, 0xC2, 0x11, 0x40, 0x41, 0x13})};
  app_oncom(app);
  EXPECT_EQ(row(0), " AB" + std::string(77, ' '));
  EXPECT_EQ(c->sent, std::string("\x02\x00\x00\x00\xFF\x00\xFF\xEF", 8)) << "the positive response";
  c->sent.clear();
  // A RESPONSE record is no Read Buffer, NVT data is no 3270 Write, SSCP-LU data no
  // Erase/Write: nothing is sent, nothing drawn.
  c->chunks = {Record({0x02, 0x00, 0x00, 0x00, 0x01, 0x00}), Record({0x05, 0x00, 0x00, 0x00, 0x02, 0xF1, 0xC3, 0xC8}),
               Record({0x07, 0x00, 0x00, 0x00, 0x03, 0xF5, 0xC3, 0xC8})};
  app_oncom(app);
  EXPECT_EQ(c->sent, "");
  EXPECT_EQ(row(0), " AB" + std::string(77, ' '));
  app_onkey(app, 13);
  EXPECT_EQ(c->sent, std::string("\x00\x00\x00\x00\x00\x7D\x40\xC1\xFF\xEF", 10));
}

class TracingConnection : public FakeConnection {
 public:
  void Comout(const void* bytes, int length) override {
    TE_Trace_Data(kTraceSent, "Comout", bytes, length);
    FakeConnection::Comout(bytes, length);
  }
  void ComoutSecret(const void* bytes, int length) override {
    ++secrets;
    FakeConnection::Comout(bytes, length);
  }
  int secrets = 0;
};

TEST_F(Ibm3270Road, NonDisplayTextStaysOutOfTheTrace) {
  connectFake({{"emulate", "24"}});
  auto* c = new TracingConnection();
  c->connected = true;
  app->connection->Release();
  app->connection = c;
  std::string path = ::testing::TempDir() + "ibm3270-trace-" + std::to_string(getpid()) + ".log";
  std::remove(path.c_str());
  TE_Trace_SetOutputFile(path.c_str());
  int32_t route = TE_Trace_SetRoute(kRouteLogFile);
  uint32_t mask = TE_Trace_SetMask(0xFFFFFFFF);
  // A non-display unprotected field at 0, the host's own hidden text "QZQ" in one at 40.
  c->chunks = {Record({0xF5, 0xC3, 0x1D, 0x4C, 0x13, 0x11, 0x40, 0x4A, 0x1D, 0x60}),
               Record({0xF1, 0xC3, 0x11, 0x40, 0xE8, 0x1D, 0x6C, 0xD8, 0xE9, 0xD8})};
  app_oncom(app);
  for (char ch : std::string("ZXJQ")) app_onkey(app, ch);
  app_onkey(app, 13);
  TE_Trace_SetMask(mask);
  TE_Trace_SetRoute(route);
  TE_Trace_SetOutputFile("");
  EXPECT_EQ(c->secrets, 1);
  EXPECT_NE(c->sent.find("\xE9\xE7\xD1\xD8"), std::string::npos) << "the typed text went to the host";
  std::ifstream log(path);
  std::stringstream trace;
  trace << log.rdbuf();
  EXPECT_NE(trace.str().find("not shown"), std::string::npos) << "the trace was written";
  EXPECT_NE(trace.str().find("_app_onkey: (hidden field)"), std::string::npos) << "the keys were traced";
  for (const char* key : {"_app_onkey: 0x5a", "_app_onkey: 0x58", "_app_onkey: 0x4a", "_app_onkey: 0x51"})
    EXPECT_EQ(trace.str().find(key), std::string::npos) << key;
  for (const char* hidden : {"ZXJQ", "e9 e7 d1 d8", "E9 E7 D1 D8", "e9e7d1d8", "E9E7D1D8", "QZQ", "d8 e9 d8", "D8 E9 D8"})
    EXPECT_EQ(trace.str().find(hidden), std::string::npos) << hidden;
  std::remove(path.c_str());
}

}  // namespace
}  // namespace bv::test
