// brisvale-session in a 5250 session against the scripted TN5250 host of tests/peers:
// the telnet negotiation a TN5250 host sees, then a sign-on screen whose user and
// password fields are typed and sent with Enter (the Read MDT Fields reply checked byte
// for byte by the host), the next screen, and a macro recorded there that plays back on
// the screen hash.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "session/connections/peer.h"
#include "support/python.h"
#include "lib/ite/te5250/te5250_color.h"

namespace bv::test {
namespace {

using Bytes = std::vector<uint8_t>;

std::string hex(const Bytes& bytes) {
  std::string out;
  char b[4];
  for (uint8_t v : bytes) {
    snprintf(b, sizeof b, "%02x ", v);
    out += b;
  }
  return out;
}

// Text in the host's code page (037).
Bytes ebcdic(const std::string& text) {
  Bytes out;
  for (unsigned char c : text) out.push_back(asc_ebc(c));
  return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The sign-on screen: a monocase user field at row 6, a non-display password field at
// row 7, both from column 53; the cursor on the user field; then Read MDT Fields.
Bytes signOnRecord(const std::string& title = "Sign On") {
  return Bytes{0x04, 0x40,                                   // clear unit
               0x04, 0x11, 0x00, 0x08,                       // write to display, unlock
               0x11, 0x01, 0x22} + ebcdic(title) +           // SBA row 1 column 34
         Bytes{0x11, 0x06, 0x11} + ebcdic("User") +
         Bytes{0x11, 0x06, 0x34, 0x1D, 0x40, 0x20, 0x24, 0x00, 0x0A} +  // SF monocase, underline, 10
         Bytes{0x11, 0x07, 0x11} + ebcdic("Password") +
         Bytes{0x11, 0x07, 0x34, 0x1D, 0x40, 0x00, 0x27, 0x00, 0x0A} +  // SF non-display, 10
         Bytes{0x13, 0x06, 0x35,                             // IC row 6 column 53
               0x04, 0x52, 0x00, 0x00};                      // read MDT fields
}

Bytes menuRecord() {
  return Bytes{0x04, 0x40, 0x04, 0x11, 0x00, 0x08, 0x11, 0x01, 0x01} + ebcdic("Main Menu") +
         Bytes{0x04, 0x52, 0x00, 0x00};
}

// Enter after "quser" in the user field and "SECRET" in the password field: the cursor
// (row 7, column 59), AID F1, then each modified field after an SBA to its start,
// trailing nulls dropped. The header: length 30, record type 12A0, variable header 4,
// flags 0, operation 3.
Bytes enterReply() {
  return Bytes{0x00, 0x1E, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, 0x03, 0x07, 0x3B, 0xF1, 0x11, 0x06, 0x35} +
         ebcdic("QUSER") + Bytes{0x11, 0x07, 0x35} + ebcdic("SECRET");
}

class Tn5250Session : public ConnectionTest {
 protected:
  std::string writeFile(const std::string& name, const std::string& text) {
    std::string path = home + "/" + name;
    std::ofstream(path) << text;
    return path;
  }

  // Starts the host with the steps for the given number of clients; false on failure.
  bool startHost(PeerProcess& host, const std::vector<std::string>& steps, int clients = 1) {
    std::string script;
    for (const std::string& s : steps) script += s + "\n";
    inbound = home + "/inbound.hex";
    if (!host.start({python3(), peersDir() + "/tn5250_host.py", "--script", writeFile("host.script", script), "--record",
                     inbound, "--clients", std::to_string(clients), "--timeout", "120"}))
      return false;
    std::string line;
    if (!host.readLine(line, 30000) || line.compare(0, 5, "PORT ") != 0) return false;
    port = std::stoi(line.substr(5));
    return true;
  }

  std::string config(int model, const std::string& deviceName) {
    return writeFile("session.tpx", "node=127.0.0.1\ncommtype=0\nport=" + std::to_string(port) +
                                        "\nemulate=22\nem5250idx=" + std::to_string(model) +
                                        "\nteltermtype=" + deviceName + "\n");
  }

  int session(const std::string& cfg, const std::string& script, std::string& out) {
    std::vector<std::string> argv = {"bash", "-c", "exec \"$0\" \"$@\" 2>&1", BV_SESSION_BIN, "--config", cfg,
                                     "--documents", home + "/docs", "--script", writeFile("script.txt", script),
                                     "--timeout", "15000"};
    return runCommand(argv, out, 90000);
  }

  // What the host printed after its port ("TTYPE ...", "DEVNAME ..."), up to its end.
  static std::string hostOutput(PeerProcess& host) {
    std::string all, line;
    while (host.readLine(line, 20000)) all += line + "\n";
    return all;
  }

  std::string inbound;
  int port = 0;
};

// The host asks for the terminal type, the device name (RFC 2877), end of record and
// binary; the client names the display of its terminal model and its device name.
TEST_F(Tn5250Session, TheHostSeesA5250DisplayAndItsDeviceName) {
  struct Case {
    int model;
    const char* deviceName;
    const char* terminalType;
  };
  const Case cases[] = {{2, "BRISDSP01", "IBM-3179-2"}, {1, "QPADEV0042", "IBM-3477-FC"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminalType);
    PeerProcess host;
    ASSERT_TRUE(startHost(host, {"record 04 40", "closed"}));
    std::string out;
    // Its first record comes once the negotiation is over.
    EXPECT_EQ(session(config(c.model, c.deviceName), "records 1\ndisconnect\n", out), 0) << out;
    const std::string said = hostOutput(host);
    EXPECT_NE(said.find(std::string("TTYPE ") + c.terminalType + "\n"), std::string::npos) << said << host.errors();
    EXPECT_NE(said.find(std::string("DEVNAME ") + c.deviceName + "\n"), std::string::npos) << said;
    EXPECT_EQ(host.wait(20000), 0) << host.errors();
  }
}

// A record end split across two reads, as the host's "raw" steps send it (the IAC ends
// one read, the EOR begins the next): the record it ends and the one after it both show.
TEST_F(Tn5250Session, ARecordEndSplitAcrossReadsLosesNothing) {
  auto framed = [](const Bytes& data) {  // the 10-byte header of a put/get record
    const size_t length = 10 + data.size();
    return Bytes{static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x12, 0xA0, 0, 0, 4, 0, 0, 3} +
           data;
  };
  const Bytes signOn = framed(Bytes{0x04, 0x40, 0x04, 0x11, 0x00, 0x08, 0x11, 0x01, 0x22} + ebcdic("Sign On"));
  const Bytes world = framed(Bytes{0x04, 0x11, 0x00, 0x08, 0x11, 0x03, 0x01} + ebcdic("WORLD"));
  PeerProcess host;
  ASSERT_TRUE(startHost(host, {"raw " + hex(signOn) + "ff", "sleep 300", "raw ef " + hex(world) + "ff ef", "closed"}));
  std::string out;
  ASSERT_EQ(session(config(2, "BRISDSP01"), "wait WORLD\ndump\ndisconnect\n", out), 0) << out << host.errors();
  EXPECT_NE(out.find(std::string(33, ' ') + "Sign On"), std::string::npos) << out;
  EXPECT_NE(out.find("\nWORLD"), std::string::npos) << out;
  EXPECT_EQ(host.wait(20000), 0) << host.errors();
}

// NVT text from the host (a menu line, a CR NUL inside) never joins a record: (c) sent
// before the host asks for END-OF-RECORD and BINARY, the sign-on screen after them shows;
// (d) sent after the host's WONT BINARY and EOR, the screen after its WILL again shows.
TEST_F(Tn5250Session, AScreenAfterNvtTextIsShown) {
  const std::string menu = "raw " + hex(Bytes{'M', 'E', 'N', 'U', ' ', '1', '\r', 0, '\n', 'S', 'E', 'L', ':', ' '});
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    const char* shown;
  };
  const Case cases[] = {
      {"(c) NVT text before END-OF-RECORD and BINARY",
       {"nvt-first", menu, "raw ff fd 19 ff fb 19 ff fd 00 ff fb 00", "record " + hex(signOnRecord()), "closed"},
       "Sign On"},
      {"(d) WONT BINARY and EOR, NVT text, WILL again",
       {"record " + hex(signOnRecord()), "raw ff fc 00 ff fc 19", menu, "raw ff fb 00 ff fb 19",
        "record " + hex(menuRecord()), "closed"},
       "Main Menu"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PeerProcess host;
    ASSERT_TRUE(startHost(host, k.steps));
    std::string out;
    ASSERT_EQ(session(config(2, "BRISDSP01"), std::string("wait ") + k.shown + "\ndump\ndisconnect\n", out), 0)
        << out << host.errors();
    EXPECT_NE(out.find(k.shown), std::string::npos) << out;
    EXPECT_EQ(out.find("MENU"), std::string::npos) << "the NVT text is no screen's\n" << out;
    EXPECT_EQ(host.wait(20000), 0) << host.errors();
  }
}

// Sign on through the fields, Enter sends exactly the Read MDT Fields reply, the next
// screen shows; the same keys recorded as a macro then play back on the screen hash.
TEST_F(Tn5250Session, SignOnRecordedAndPlayedBack) {
  const std::vector<std::string> steps = {"record " + hex(signOnRecord()), "expect " + hex(enterReply()),
                                          "record " + hex(menuRecord()), "closed"};
  PeerProcess host;
  ASSERT_TRUE(startHost(host, steps, 2));
  const std::string cfg = config(2, "BRISDSP01");

  std::string out;
  int status = session(cfg,
                       "wait Sign On\nrecord Sign on\ntype quser\nkey tab\ntype SECRET\nkey enter\nwait Main Menu\n"
                       "record-stop\ndump\ndisconnect\n",
                       out);
  ASSERT_EQ(status, 0) << out << host.errors();
  EXPECT_NE(out.find("Main Menu"), std::string::npos) << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("macro (\\S+)"))) << out;
  const std::string macro = m[1];

  std::string replay;
  status = session(cfg, "wait Sign On\nplay " + macro + "\nplayed\nwait Main Menu\ndump\ndisconnect\n", replay);
  ASSERT_EQ(status, 0) << replay << host.errors();
  EXPECT_NE(replay.find("Main Menu"), std::string::npos) << replay;

  EXPECT_EQ(host.wait(30000), 0) << host.errors();
  // Both sign-ons reached the host byte for byte (the host checked each); the password
  // never shows on the screen.
  EXPECT_EQ(out.find("SECRET"), std::string::npos) << out;
  // The password typed into the non-display field stands in the file as a secure-text
  // step (its account in the secret store), not as keys; the user name is keys.
  std::ifstream file(macro);
  std::stringstream text;
  text << file.rdbuf();
  const std::string recorded = text.str();
  EXPECT_NE(recorded.find("\nk 113 (q)\n"), std::string::npos) << recorded;
  EXPECT_TRUE(std::regex_search(recorded, std::regex("\ns [0-9a-f]{32}\nk [0-9]+ \\(\\?\\)\n"))) << recorded;
  for (const char* typed : {"SECRET", "k 83 ", "k 69 ", "k 67 ", "k 82 ", "k 84 ", "(S)", "(E)", "(C)", "(R)", "(T)"})
    EXPECT_EQ(recorded.find(typed), std::string::npos) << typed << " in\n" << recorded;
}

// The 5250 keys by the names of the one key-name table, as the on-screen keyboard sends
// them: F3 is command key 3 (AID 33), Reset ends the input error Field - made in an
// alphanumeric field (before, "reset" reached the engine as a stray character and the
// keyboard stayed locked). A name the 5250 keyboard has no key of ends the run naming it.
TEST_F(Tn5250Session, NamedKeysOfThe5250Keyboard) {
  const Bytes header = {0x00, 0x00, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, 0x03};
  Bytes f3 = header + Bytes{0x06, 0x35, 0x33};
  f3[1] = static_cast<uint8_t>(f3.size());
  // Enter after "q" in the user field: the cursor at column 54, AID F1, the field.
  Bytes enter = header + Bytes{0x06, 0x36, 0xF1, 0x11, 0x06, 0x35} + ebcdic("Q");
  enter[1] = static_cast<uint8_t>(enter.size());
  PeerProcess host;
  ASSERT_TRUE(startHost(host, {"record " + hex(signOnRecord()), "expect " + hex(f3), "record " + hex(signOnRecord("Again")),
                               "expect " + hex(enter), "record " + hex(menuRecord()), "closed"}));
  std::string out;
  const int status = session(config(2, "BRISDSP01"),
                             "wait Sign On\nkey f3\nwait Again\nkey field-\ntype x\nkey reset\ntype q\nkey enter\n"
                             "wait Main Menu\nkey newline\ndump\n",
                             out);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("script line 10: \"newline\" is no key of a 5250 session"), std::string::npos) << out;
  EXPECT_EQ(host.wait(30000), 0) << host.errors();
}

}  // namespace
}  // namespace bv::test
