// brisvale-session against the real sshd and telnetd of tests/peers: logging in,
// host output with colours, a full-screen program, keys as the key tables send them,
// disconnects from either side, and no descriptor left behind.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "session/connections/peer.h"
#include "support/scoped_env.h"
#include "lib/te/te/emulate_index.h"
#include "lib/te/te/emulations.h"

namespace bv::test {
namespace {

class SessionPeer : public ConnectionTest {
 protected:
  bool startSsh() { return startPeer(sshd, {"password", "ed25519"}); }
  bool startTelnet() { return startPeer(telnetd); }
  bool startPeer(PeerServer& server, const std::vector<std::string>& args = {}) {
    if (!startServer(server, args)) return false;
    port = server.port;
    user = server.value("USER");
    password = server.value("PASSWORD");
    return true;
  }

  // VT220 when the ANSI family is in the engine, else the engine's dumb terminal.
  static int emulation() { return te_proc_for_id(3) ? 12 : 6; }

  std::string writeFile(const std::string& name, const std::string& text) {
    std::string path = home + "/" + name;
    std::ofstream(path) << text;
    return path;
  }

  // The script lines that log in to the telnet peer and wait for its shell.
  std::string telnetLogin() const {
    return "wait login:\ntype " + user + "\\r\nwait Password:\ntype " + password + "\\r\nwait $\n";
  }
  std::string sshConfig() {
    return writeFile("ssh.tpx", "node=127.0.0.1\nsshport=" + std::to_string(port) + "\ncommtype=5\nemulate=" +
                                    std::to_string(emulation()) + "\nlines=24\ncol=80\ncolorfg0=8\ncolorbg0=1\n");
  }

  // Runs the driver; its standard output and error together in out.
  // waitMs: how long each wait of the script may take.
  int session(const std::string& config, const std::string& script, std::vector<std::string> answers, std::string& out,
              int waitMs = 10000) {
    std::vector<std::string> argv = {"bash", "-c", "exec \"$0\" \"$@\" 2>&1", BV_SESSION_BIN, "--config", config,
                                     "--documents", home + "/docs", "--script", writeFile("script.txt", script),
                                     "--timeout", std::to_string(waitMs)};
    for (const auto& a : answers) argv.insert(argv.end(), {"--answer", a});
    return runCommand(argv, out, std::max(90000, 3 * waitMs));
  }

  // The "fds NOW START" line of the driver.
  static std::pair<int, int> fds(const std::string& out) {
    std::smatch m;
    std::regex re("fds (\\d+) (\\d+)");
    if (!std::regex_search(out, m, re)) return {-1, -2};
    return {std::stoi(m[1]), std::stoi(m[2])};
  }

  PeerServer sshd{"sshd_peer.sh", "sshd", "remove"};  // removing also drops the test user
  PeerServer telnetd{"telnetd_peer.sh", "telnetd"};
  std::string user, password;
  int port = 0;
};

TEST_F(SessionPeer, SshLoginOutputColoursAndUserDisconnect) {
  START_PEER_OR_SKIP(startSsh());
  std::string out;
  int status = session(sshConfig(),
                       "wait $\n"
                       "type echo hello-$((6*7))\\r\n"
                       "wait hello-42\n"
                       "type printf 'A\\\\033[31mRED\\\\033[0mB\\\\n'\\r\n"
                       "wait ARED\n"
                       "dump\n"
                       "cells\n"
                       "png " + home + "/shot.png\n"
                       "disconnect\n"
                       "fds\n",
                       {user, "yes", password}, out);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("\nhello-42\n"), std::string::npos) << out;
  // The row that shows "ARED": the three letters of RED carry a red foreground when the
  // engine has colours (VT220), the plain ones not.
  if (emulation() == 12) {
    ASSERT_NE(out.find("\nAREDB\n"), std::string::npos) << out;
    std::smatch m;
    std::regex cellsRe("cells (\\d+) line 00 0-0:([0-9a-f]{8}) 1-3:([0-9a-f]{8}) 4-");
    bool found = false;
    for (std::sregex_iterator it(out.begin(), out.end(), cellsRe), end; it != end; ++it) {
      uint32_t plain = std::stoul((*it)[2], nullptr, 16), red = std::stoul((*it)[3], nullptr, 16);
      // A red of the default colour map: entry 4 (dark) or 12 (bright).
      int fg = (red >> 24) & 0xF;
      if (plain != red && (fg == 4 || fg == 12)) found = true;
    }
    EXPECT_TRUE(found) << out;
  }
  EXPECT_NE(out.find("brisvale-session: disconnected"), std::string::npos);
  auto [now, start] = fds(out);
  EXPECT_EQ(now, start) << out;
  std::ifstream png(home + "/shot.png", std::ios::binary);
  char signature[8] = {};
  png.read(signature, 8);
  EXPECT_EQ(std::string(signature + 1, 3), "PNG");
}

TEST_F(SessionPeer, SshKeysReachTheHostAsTheKeyTablesSay) {
  START_PEER_OR_SKIP(startSsh());
  std::string out;
  int status = session(sshConfig(),
                       "wait $\n"
                       "type stty -echo -icrnl; od -An -tx1\\r\n"
                       "sleep 500\n"
                       "key up\nkey down\nkey right\nkey left\nkey f1\n"
                       "type ^A^H\\t\n"
                       "type \\r^D^D\n"
                       "wait 09 0d\n"
                       "dump\n"
                       "disconnect\n",
                       {user, "yes", password}, out);
  ASSERT_EQ(status, 0) << out;
  std::string want;
  if (emulation() == 12) {
    // VT220 (8-bit controls): CSI A, B, C, D, then F1 as SS3 P... as the engine's table gives.
    want = "9b 41 9b 42 9b 43 9b 44";
  } else {
    want = "1b 5d 41 1b 5d 42 1b 5d 43 1b 5d 44 1b 5d 4d";  // the dumb terminal's ESC ] letter
  }
  std::string flat = std::regex_replace(out, std::regex("\\s+"), " ");
  EXPECT_NE(flat.find(want), std::string::npos) << out;
  EXPECT_NE(flat.find("01 08 09 0d"), std::string::npos) << out;
}

TEST_F(SessionPeer, SshFullScreenProgram) {
  START_PEER_OR_SKIP(startSsh());
  std::string out;
  int status = session(sshConfig(),
                       "wait $\n"
                       "type seq -f 'row %03g' 1 200 > f.txt; less f.txt\\r\n"
                       "wait row 023\n"
                       "type 50g\n"
                       "wait row 072\n"
                       "dump\n"
                       "type q\n"
                       "wait $\n"
                       "disconnect\n",
                       {user, "yes", password}, out);
  ASSERT_EQ(status, 0) << out;
  // less shows 23 lines from line 50 and its prompt on the last row.
  EXPECT_NE(out.find("row 050\nrow 051\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nrow 072\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("row 049\n"), std::string::npos) << out;
}

TEST_F(SessionPeer, SshUnansweredPromptFails) {
  START_PEER_OR_SKIP(startSsh());
  std::string out;
  int status = session(sshConfig(), "wait $\n", {user}, out);
  EXPECT_EQ(status, 3) << out;
  EXPECT_NE(out.find("no answer for the prompt"), std::string::npos) << out;
}

TEST_F(SessionPeer, TelnetLoginAndHostSideDisconnect) {
  START_PEER_OR_SKIP(startTelnet());
  std::string config = writeFile("telnet.tpx", "node=127.0.0.1\nport=" + std::to_string(port) + "\ncommtype=0\nemulate=" +
                                                   std::to_string(emulation()) + "\nlines=24\ncol=80\n");
  std::string out;
  int status = session(config,
                       telnetLogin() +
                       "type echo tel-$((40+2))\\r\n"
                       "wait tel-42\n"
                       "type exit\\r\n"
                       "closed\n"
                       "fds\n"
                       "dump\n",
                       {}, out);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("\ntel-42\n"), std::string::npos) << out;
  EXPECT_NE(out.find("brisvale-session: disconnected"), std::string::npos) << out;
  auto [now, start] = fds(out);
  EXPECT_EQ(now, start) << out;
}

TEST_F(SessionPeer, RefusedConnectFailsOnceWithAMessage) {
  std::string config = writeFile("refused.tpx", "node=127.0.0.1\nport=1\ncommtype=0\nemulate=6\nautoreconnect=1\n");
  std::string out;
  int status = session(config, "wait never\n", {}, out);
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("failed"), std::string::npos) << out;
  size_t first = out.find("brisvale-session:");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(out.find("Connection to", out.find("Connection to") + 1), std::string::npos) << "reported once: " << out;
}

// A configuration that is not a regular file is refused at once with a clear message;
// a FIFO among the configurations of the documents folder does not hold up the start.
TEST_F(SessionPeer, ConfigurationsThatAreNoFilesAreRefusedAtOnce) {
  std::string fifo = home + "/fifo.tpx";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& config : {fifo, home, std::string("/dev/zero")}) {
    std::string out;
    EXPECT_EQ(session(config, "wait never\n", {}, out), 1) << out;
    EXPECT_NE(out.find("cannot read the configuration " + config + " is a"), std::string::npos) << out;
    EXPECT_NE(out.find(", not a file"), std::string::npos) << out;
  }
  std::filesystem::create_directories(home + "/docs/tpxfiles");
  ASSERT_EQ(mkfifo((home + "/docs/tpxfiles/waits.tpx").c_str(), 0600), 0);
  std::string config = writeFile("refused.tpx", "node=127.0.0.1\nport=1\ncommtype=0\nemulate=6\n");
  std::string out;
  EXPECT_EQ(session(config, "wait never\n", {}, out), 2) << out;  // it got as far as the connect
}

// A secret store that lost its passwords says so once, on standard error, with the
// place of the damaged file.
TEST_F(SessionPeer, ALostSecretStoreIsToldOnStandardError) {
  std::filesystem::create_directories(home + "/docs/secrets");
  chmod((home + "/docs").c_str(), 0700);
  chmod((home + "/docs/secrets").c_str(), 0700);
  writeFile("docs/secrets/secrets.bin", "BVSECRET damaged");
  std::string config = writeFile("refused.tpx", "node=127.0.0.1\nport=1\ncommtype=0\nemulate=6\n");
  std::string out;
  EXPECT_EQ(session(config, "wait never\n", {}, out), 2) << out;
  size_t told = out.find("brisvale-session: Stored passwords were lost");
  ASSERT_NE(told, std::string::npos) << out;
  EXPECT_NE(out.find(home + "/docs/secrets/secrets.bin.damaged-", told), std::string::npos) << out;
  EXPECT_EQ(out.find("passwords were lost", told + 30), std::string::npos) << "once: " << out;
}

// The documents folder of another user is refused at start-up; one others may enter is
// made private, and said.
TEST_F(SessionPeer, TheDocumentsFolderIsThisUsersAlone) {
  std::string config = writeFile("refused.tpx", "node=127.0.0.1\nport=1\ncommtype=0\nemulate=6\n");
  std::filesystem::create_directories(home + "/docs");
  chmod((home + "/docs").c_str(), 0777);
  std::string out;
  EXPECT_EQ(session(config, "wait never\n", {}, out), 2) << out;
  EXPECT_NE(out.find("note: " + home + "/docs could be used by other users; made private (0700)"), std::string::npos)
      << out;
  struct stat st {};
  ASSERT_EQ(stat((home + "/docs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  if (geteuid() != 0 || chown((home + "/docs").c_str(), 65534, 65534) != 0) GTEST_SKIP() << "giving a folder away needs root";
  EXPECT_EQ(session(config, "wait never\n", {}, out), 1) << out;
  EXPECT_NE(out.find("brisvale-session: " + home + "/docs belongs to another user"), std::string::npos) << out;
}

// An ADM-1 configuration runs ADM-1 from the start: the host's cursor address puts "XY"
// at row 5, column 8. Before, the first configuration kept the engine's start emulation
// (ANSI), which showed "%(XY" on the bottom line.
TEST_F(SessionPeer, AnAdm1ConfigurationRunsAdm1FromTheStart) {
  if (!te_proc_for_id(kIdADM1)) GTEST_SKIP() << "ADM-1 is not in this build";
  PeerProcess peer;
  const int hostPort = startScriptedPeer(peer, {"send 1b 3d 25 28", "sendtext XY", "expecteof"});
  ASSERT_NE(hostPort, 0) << peer.errors();
  std::string config = writeFile("adm1.tpx", "node=127.0.0.1\nport=" + std::to_string(hostPort) +
                                                 "\ncommtype=0\nemulate=0\nlines=24\ncol=80\n");
  std::string out;
  ASSERT_EQ(session(config, "wait XY\ndump\n", {}, out), 0) << out;
  EXPECT_EQ(out.find("is not in this build"), std::string::npos) << out;
  EXPECT_EQ(out.find("%("), std::string::npos) << out;
  std::istringstream lines(out.substr(out.find("\n        XY\n") + 1));
  std::string line, cursor;
  std::getline(lines, line);
  EXPECT_EQ(line, "        XY") << out;
  while (std::getline(lines, cursor) && cursor.rfind("cursor ", 0) != 0) {
  }
  EXPECT_EQ(cursor, "cursor 5 10") << out;
  EXPECT_EQ(peer.wait(30000), 0) << peer.errors();
}

// Edge numbers of a configuration, as a file or a sender may hold them: the session reads
// each into its setting's range and runs to the end. Before, the sanitizer build stopped
// at a signed overflow in the printer slots, the colours or the screen's borders.
TEST_F(SessionPeer, EdgeNumbersOfAConfigurationRunToTheEnd) {
  const char* const cases[] = {
      "PrintStop=2147483647",   "colorfg0=1\ncolorbg0=2147483647", "colorfg0=0\ncolorbg0=2147483647",
      "offsetTop=-2147483648", "offsetLeft=-2147483648",          "offsetLeft=2147483647",
      "offsetTop=2147483647",
  };
  for (const char* numbers : cases) {
    PeerProcess peer;
    const int hostPort = startScriptedPeer(peer, {"sendtext MARK12", "expecteof"});
    ASSERT_NE(hostPort, 0) << peer.errors();
    std::string config = writeFile("edge.tpx", "node=127.0.0.1\ncommtype=0\nport=" + std::to_string(hostPort) +
                                                   "\nemulate=12\n" + numbers + "\n");
    std::string out;
    EXPECT_EQ(session(config, "wait MARK12\n", {}, out), 0) << numbers << "\n" << out;
    EXPECT_EQ(out.find("runtime error"), std::string::npos) << numbers << "\n" << out;
    EXPECT_EQ(peer.wait(30000), 0) << numbers << ": " << peer.errors();
  }
}

// A host that asks for thousands of screen prints at once where the computer has no
// printer: the session keeps a bounded number of them (each saved as PDF in the print
// folder), drops the rest, ends once the kept ones are saved, and says how many it did
// not keep. Before, each request waited its turn as a whole job: 20,000 of them held the
// program for minutes at hundreds of megabytes and left thousands of PDFs.
TEST_F(SessionPeer, AHostsBurstOfPrintsIsBoundedAndWhatWasNotKeptIsTold) {
  START_PEER_OR_SKIP(startTelnet());
  if (emulation() != 12) GTEST_SKIP() << "the ANSI family is not in this build";
#if defined(__SANITIZE_ADDRESS__)
  // Each of the hundred kept jobs becomes a PDF, a second or more apiece under the
  // sanitizers: the normal build runs it, and the print road's memory is the sanitizer
  // run's in Printing.ABurstOfJobsKeepsABoundedNumberWaitingAndTellsTheRestOnce.
  GTEST_SKIP() << "a hundred PDFs take minutes under the sanitizers";
#endif
  std::filesystem::create_directories(home + "/docs/printers");
  std::ofstream(home + "/docs/printers/Direct.bvprinter")
      << "ConfigTitle=Direct\ndestination=1\nprintScreenType=0\nrows=65\ncolumns=80\nspoolPrintJob=0\n";
  std::string config = writeFile("burst.tpx", "node=127.0.0.1\nport=" + std::to_string(port) +
                                                  "\ncommtype=0\nemulate=12\nlines=24\ncol=80\n"
                                                  "printTransHash=Direct.bvprinter\n");
  int nobody = 0;
  {
    LoopbackListener once;
    nobody = once.port();
  }
  ScopedEnv cups("CUPS_SERVER", "127.0.0.1:" + std::to_string(nobody));  // a print server that is not there
  constexpr int kBurst = 3000;
  std::string out;
  int status = session(config,
                       telnetLogin() +
                       "type printf '\\\\033[i%.0s' $(seq " + std::to_string(kBurst) + "); echo burst-$((4+4))\\r\n"
                       "wait burst-8\n"
                       "type exit\\r\n"
                       "closed\n"
                       "printed\n",
                       {}, out, 30000);  // the kept jobs are made into PDFs first
  ASSERT_EQ(status, 0) << out;
  size_t pdfs = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(home + "/docs/prints", ec)) pdfs += e.path().extension() == ".pdf";
  // Told once for each time the waiting jobs filled up and then went out.
  auto number = [](std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ','), text.end());
    return std::stoul(text);
  };
  const std::regex toldRe("Printing Stopped: While ([0-9,]+) print jobs waited to go out, the host sent ([0-9,]+) "
                          "more\\. They were not kept\\.");
  size_t dropped = 0, tellings = 0;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), toldRe); it != std::sregex_iterator(); ++it, ++tellings) {
    EXPECT_LE(number((*it)[1]), 100u);
    dropped += number((*it)[2]);
  }
  ASSERT_GE(tellings, 1u) << out.substr(0, 4000);
  EXPECT_GE(pdfs, 1u);
  EXPECT_LE(pdfs, static_cast<size_t>(kBurst) / 4) << "a bounded number of files";
  EXPECT_EQ(pdfs + dropped, static_cast<size_t>(kBurst)) << "every request saved or told";
  size_t said = 0;
  for (size_t at = out.find("saved as "); at != std::string::npos; at = out.find("saved as ", at + 1)) ++said;
  EXPECT_EQ(said, pdfs);
}

}  // namespace
}  // namespace bv::test
