// brisvale-session in 3270 mode against a scripted TN3270 host (tests/peers/tn3270_host.py):
// the host's screens shown at full width with the cursor, typing and Enter sent as a Read
// Modified record, a host read answered, PA1 as a short read, a key typed while the host
// has the keyboard sent after the restore, a data byte 255 followed by 239 kept as data,
// and TN3270E records with their header. Then a real host: the 3270 console of hercules.
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "session/connections/peer.h"
#include "support/python.h"

namespace bv::test {
namespace {

class Session3270 : public ConnectionTest {
 protected:
  // Starts the host on its script; the port it listens on, 0 on failure.
  // With tn3270e the host offers TN3270E (its functions on a first step "tn3270e ...",
  // none without one) and writes inbound records down with their header.
  int startHost(const std::vector<std::string>& steps, bool tn3270e, const std::vector<std::string>& options = {}) {
    return startHostOn(host, steps, tn3270e, options);
  }
  int startHostOn(PeerProcess& host, const std::vector<std::string>& steps, bool tn3270e,
                  const std::vector<std::string>& options = {}) {
    std::string script = home + "/host.script";
    std::ofstream out(script);
    if (tn3270e && (steps.empty() || steps.front().rfind("tn3270e", 0) != 0)) out << "tn3270e\n";
    for (const auto& s : steps) out << s << "\n";
    out.close();
    std::vector<std::string> argv = {python3(), std::string(BV_PEERS_DIR) + "/tn3270_host.py", "--script", script,
                                     "--log", home + "/inbound.log", "--timeout", "30"};
    if (tn3270e) argv.push_back("--with-header");
    argv.insert(argv.end(), options.begin(), options.end());
    if (!host.start(argv)) return 0;
    std::string line;
    if (!host.readLine(line, 30000) || line.compare(0, 5, "PORT ") != 0) return 0;
    return std::stoi(line.substr(5));
  }
  // What the host printed after PORT, up to its end.
  std::string hostLines() {
    std::string all, line;
    while (host.readLine(line, 10000)) all += line + "\n";
    return all;
  }
  int session(int port, const std::string& script, std::string& out) {
    std::string config = home + "/s3270.tpx";
    std::ofstream(config) << "node=127.0.0.1\ncommtype=0\nport=" << port << "\nemulate=24\nem3270idx=0\n";
    std::string path = home + "/script.txt";
    std::ofstream(path) << script;
    return runCommand({"bash", "-c", "exec \"$0\" \"$@\" 2>&1", BV_SESSION_BIN, "--config", config, "--documents",
                       home + "/docs", "--script", path, "--timeout", "15000"},
                      out, 90000);
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // The records the session sent, as the host wrote them down.
  std::vector<std::string> inbound() { return lines(readText(home + "/inbound.log")); }
  static std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  PeerProcess host;
};

TEST_F(Session3270, ScreensKeysAndRecords) {
  int port = startHost(
      {
          // HELLO (protected) at 1, an unprotected field at 16 with the cursor at 17, a
          // protected field at 80 holding the bytes 255 239 and then "A".
          "send F5 C3 11 40 40 1D 60 C8 C5 D3 D3 D6 11 40 50 1D 40 13 11 C1 50 1D 60 FF EF C1",
          "expect 7D 40 D4 11 40 D1 C1 C2 C3",
          // Keyboard restored, DONE at 90; then the host reads the modified fields and
          // shows READY at 100.
          "send F1 C2 11 C1 5A C4 D6 D5 C5",
          "send F6",
          "expect 60 40 D4 11 40 D1 C1 C2 C3",
          "send F1 C2 11 C1 64 D9 C5 C1 C4 E8",
          "expect 6C",
          "send F1 C2",
          // Clear was typed while PA1 waited for the host: it goes after the restore.
          "expect 6D",
          "send F5 C2 1D 60 C6 C9 D5 C1 D3",
      },
      false);
  ASSERT_GT(port, 0);
  std::string out;
  int status = session(port,
                       "wait HELLO\n"
                       "type ABC\n"
                       "key enter\n"
                       "wait READY\n"
                       "dump\n"
                       "key pa1\n"
                       "key clear\n"
                       "wait FINAL\n"
                       "dump\n"
                       "png " + home + "/screen.png\n"
                       "disconnect\n",
                       out);
  ASSERT_EQ(status, 0) << out << host.errors();
  EXPECT_EQ(host.wait(20000), 0) << host.errors();
  std::vector<std::string> rows = lines(out);
  ASSERT_GE(rows.size(), 50u) << out;
  // The first dump: 24 rows of 80 columns and the cursor after "ABC".
  EXPECT_EQ(rows[0], " HELLO" + std::string(11, ' ') + "ABC" + std::string(60, ' '));
  // The host's 255 is eight-ones, shown as a black circle (three bytes of UTF-8), and
  // its 239 is O tilde (two bytes); each takes one column.
  std::string row1 = rows[1];
  size_t circle = row1.find("\u25CF");
  ASSERT_EQ(circle, 1u) << row1;
  row1.replace(circle, 3, "?");
  size_t tilde = row1.find("\u00D5");
  ASSERT_EQ(tilde, 2u) << row1;
  row1.replace(tilde, 2, "?");
  rows[1] = row1;
  ASSERT_EQ(rows[1].size(), 80u);
  EXPECT_EQ(rows[1][3], 'A') << "the 255 239 of the host's data ended no record";
  EXPECT_EQ(rows[1].substr(10, 4), "DONE");
  EXPECT_EQ(rows[1].substr(20, 5), "READY");
  for (int r = 2; r < 24; ++r) EXPECT_EQ(rows[static_cast<size_t>(r)], std::string(80, ' ')) << "row " << r;
  EXPECT_EQ(rows[24], "cursor 0 20");
  // The second: the host's last screen.
  EXPECT_EQ(rows[25], " FINAL" + std::string(74, ' '));
  EXPECT_EQ(rows[49], "cursor 0 0");
  std::ifstream png(home + "/screen.png", std::ios::binary);
  char signature[8] = {};
  png.read(signature, 8);
  EXPECT_EQ(std::string(signature + 1, 3), "PNG");
}

TEST_F(Session3270, Tn3270eRecordsCarryTheirHeader) {
  int port = startHost(
      {
          "send F5 C3 1D 40 13 11 40 4A 1D 60 E3 D5 F3 F2 F7 F0 C5",
          "expect 00 00 00 00 00 7D 40 C3 11 40 C1 C1 C2",  // the TN3270E header first
          "send F1 C2 11 40 5A C5 D5 C4",
      },
      true);
  ASSERT_GT(port, 0);
  std::string out;
  int status = session(port, "wait TN3270E\ntype AB\nkey enter\nwait END\ndump\ndisconnect\n", out);
  ASSERT_EQ(status, 0) << out << host.errors();
  EXPECT_EQ(host.wait(20000), 0) << host.errors();
  std::string said = hostLines();
  EXPECT_NE(said.find("NEGOTIATED IBM-3278-2"), std::string::npos) << said;
  std::ifstream log(home + "/inbound.log");
  std::string first;
  std::getline(log, first);
  EXPECT_EQ(first.substr(0, 10), "0000000000") << first;
}

// Telnet pairs split across reads: the record end whose IAC ends one read and whose EOR
// begins the next ends its record, and the record after it is whole.
TEST_F(Session3270, APairSplitAcrossReadsLosesNothing) {
  int port = startHost(
      {
          "send F5C31140401D60C8C5D3D3D6",
          "sleep 300",
          "sendraw F5C31140401D60C1C1C1C1C1FF",
          "sleep 500",
          "sendraw EFF5C31140401D60E6D6D9D3C4FFEF",
          "sleep 1000",
      },
      false);
  ASSERT_GT(port, 0);
  std::string out;
  int status = session(port, "wait WORLD\ndump\ndisconnect\n", out);
  ASSERT_EQ(status, 0) << out << host.errors();
  EXPECT_EQ(host.wait(20000), 0) << host.errors();
  std::vector<std::string> rows = lines(out);
  ASSERT_GE(rows.size(), 25u) << out;
  EXPECT_EQ(rows[0], " WORLD" + std::string(74, ' '));
  for (int r = 1; r < 24; ++r) EXPECT_EQ(rows[static_cast<size_t>(r)], std::string(80, ' ')) << "row " << r;
  EXPECT_TRUE(inbound().empty()) << "the session sent records nobody asked for";
}

// In plain TN3270 a record that begins with 0x00 is no TN3270E record: the replies after
// it carry no header.
TEST_F(Session3270, PlainTn3270RepliesStayWithoutAHeader) {
  int port = startHost(
      {
          "send 00 00 00 00 00 F5 C3 C1",
          // READY (protected) at 1, an unprotected field at 6 with the cursor at 7.
          "send F5 C3 1D 60 D9 C5 C1 C4 E8 1D 40 13",
          "expect 7D 40 C7",
          "send F1 C2 11 C1 50 1D 60 C4 D6 D5 C5",
          "sleep 1000",
      },
      false);
  ASSERT_GT(port, 0);
  std::string out;
  int status = session(port, "wait READY\nkey enter\nwait DONE\ndisconnect\n", out);
  ASSERT_EQ(status, 0) << out << host.errors();
  EXPECT_EQ(host.wait(20000), 0) << host.errors();
}

// TN3270E: a host that proposes RESPONSES and BIND-IMAGE gets only RESPONSES, the one the
// session carries out. Each record is what its header's data type says: only 3270 data
// is drawn, nothing else is taken for a 3270 command (a RESPONSE is no Read Buffer), and
// the record that asks for a response gets a positive one, the first record the host
// receives.
TEST_F(Session3270, Tn3270eRecordsAreWhatTheirHeaderSays) {
  int port = startHost(
      {
          "tn3270e responses bind-image",
          "send F5 C3 11 40 40 1D 60 C8 C5 D3 D3 D6",  // sequence number 0: HELLO at 1
          "send type=nvt-data 48 45 4C 4C 4F 0D 0A",
          "send type=response 00",
          "send type=sscp-lu-data F5 C3 C1",
          "send type=bind-image 31 01 03 03 B1 B0 30 00",
          "send type=unbind 01",
          "send type=request 01",
          "send type=scs-data C1 C2",
          "send type=print-eoj",
          "send response=always F1 C3 11 40 4A 1D 60 E6 D6 D9 D3 C4",  // sequence number 9: WORLD at 11
          "expect 02 00 00 00 09 00",
          "sleep 1000",
      },
      true, {"--propose"});
  ASSERT_GT(port, 0);
  std::string out;
  int status = session(port, "wait WORLD\ndump\ndisconnect\n", out);
  ASSERT_EQ(status, 0) << out << host.errors();
  EXPECT_EQ(host.wait(20000), 0) << host.errors();
  EXPECT_NE(hostLines().find(" functions 2\n"), std::string::npos);
  std::vector<std::string> rows = lines(out);
  ASSERT_GE(rows.size(), 25u) << out;
  EXPECT_EQ(rows[0], " HELLO" + std::string(5, ' ') + "WORLD" + std::string(64, ' '));
  EXPECT_EQ(inbound(), std::vector<std::string>{"020000000900"});
}

// A sign-on recorded as a macro: the password typed into the non-display field stands in
// the file as a secure-text step (kept in the secret store), not as keys, and playing
// the macro signs on again with the same record (the host checks it byte for byte).
TEST_F(Session3270, SignOnRecordedWithoutThePasswordAndPlayedBack) {
  // SIGN ON (protected) at 1, the user field at 11, a non-display field at 20 (its
  // attribute 0x4C), protected from 28; the cursor on the user field. Enter after "bob"
  // and "PASS": the cursor (24) and both fields.
  const std::vector<std::string> steps = {
      "send F5 C3 1D 60 E2 C9 C7 D5 40 D6 D5 11 40 4A 1D 40 11 40 D3 1D 4C 11 40 5C 1D 60 11 40 4B 13",
      "expect 7D 40 D8 11 40 4B 82 96 82 11 40 D4 D7 C1 E2 E2",
      "send F5 C3 1D 60 D4 C5 D5 E4",
  };
  int port = startHost(steps, false);
  ASSERT_GT(port, 0);
  std::string out;
  int status = session(port,
                       "wait SIGN ON\nrecord Sign on\ntype bob\nkey tab\ntype PASS\nkey enter\nwait MENU\n"
                       "record-stop\ndisconnect\n",
                       out);
  ASSERT_EQ(status, 0) << out << host.errors();
  EXPECT_EQ(host.wait(20000), 0) << host.errors();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("macro (\\S+)"))) << out;
  const std::string macro = m[1];
  std::ifstream file(macro);
  std::stringstream text;
  text << file.rdbuf();
  const std::string recorded = text.str();
  EXPECT_NE(recorded.find("\nk 98 (b)\nk 111 (o)\nk 98 (b)\n"), std::string::npos) << recorded;
  EXPECT_TRUE(std::regex_search(recorded, std::regex("\nk [0-9]+ \\(\\?\\)\ns [0-9a-f]{32}\nk 13 \\(\\?\\)\n")))
      << recorded;
  for (const char* typed : {"PASS", "k 80 ", "k 65 ", "k 83 ", "(P)", "(A)", "(S)"})
    EXPECT_EQ(recorded.find(typed), std::string::npos) << typed << " in\n" << recorded;

  PeerProcess again;
  port = startHostOn(again, steps, false);
  ASSERT_GT(port, 0);
  std::string replay;
  status = session(port, "wait SIGN ON\nplay " + macro + "\nplayed\nwait MENU\ndump\ndisconnect\n", replay);
  ASSERT_EQ(status, 0) << replay << again.errors();
  EXPECT_NE(replay.find(" MENU"), std::string::npos) << replay;
  EXPECT_EQ(again.wait(20000), 0) << again.errors();
}

// The console of the hercules mainframe emulator answers a 3270 terminal with its logo.
TEST_F(Session3270, HerculesConsoleShowsItsLogo) {
  if (access("/usr/bin/hercules", X_OK) != 0) GTEST_SKIP() << "hercules is not installed";
  std::string portText;
  ASSERT_EQ(runCommand({python3(), std::string(BV_PEERS_DIR) + "/free_port.py"}, portText, 30000), 0);
  int port = std::stoi(portText);
  std::string config = home + "/hercules.cnf";
  std::ofstream(config) << "CPUSERIAL 000611\nCPUMODEL 3090\nMAINSIZE 16\nNUMCPU 1\nARCHMODE S/370\n"
                        << "CNSLPORT 127.0.0.1:" << port << "\n0010 3270\n";
  PeerProcess hercules;
  ASSERT_TRUE(hercules.start({"bash", "-c", "cd \"$1\" && exec hercules -f \"$0\" -d < /dev/null 2>&1", config, home}));
  bool listening = false;
  for (std::string line; !listening && hercules.readLine(line, 30000);)
    listening = line.find("Waiting for console connection") != std::string::npos;
  ASSERT_TRUE(listening) << hercules.errors();
  std::string out;
  int status = session(port, "wait MAINFRAME\ndump\ndisconnect\n", out);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("            HHHHHHHHHHHHHHHH  EEE  RRR  C    U  U L    EEE   SS"), std::string::npos) << out;
  EXPECT_NE(out.find(" Device number     : 0010"), std::string::npos) << out;
}

}  // namespace
}  // namespace bv::test
