// A dialog script in brisvale-session against a scripted telnet host: the script's
// pause ends only on the session's one-second dialog timer, so the user name after it
// reaches the host only when that timer runs.
#include <chrono>
#include <filesystem>
#include <fstream>

#include "session/connections/peer.h"

namespace bv::test {
namespace {

class DialogSession : public ConnectionTest {};

TEST_F(DialogSession, PauseEndsOnTheSessionTimer) {
  PeerProcess host;
  // The host prompts, then expects the user name and shows a marker.
  int port = startScriptedPeer(host, {"sendtext login: ", "expecttext bob", "send 0d0a", "sendtext welcome-bob",
                                      "send 0d0a", "sleep 3000"});
  ASSERT_GT(port, 0);
  std::string docs = home + "/docs";
  std::filesystem::create_directories(docs + "/macros");
  std::ofstream(docs + "/macros/pause.bvmacro") << "T pause\nE 1\nw ogin: \nn 2\nu\n\n";
  std::string config = home + "/session.tpx";
  std::ofstream(config) << "node=127.0.0.1\ncommtype=0\nport=" << port
                        << "\nemulate=6\nlines=24\ncol=80\nuser=bob\nautologin=1\nautologinMacroHash=pause.bvmacro\n";
  std::string script = home + "/script.txt";
  std::ofstream(script) << "wait welcome-bob\ndisconnect\n";

  auto start = std::chrono::steady_clock::now();
  std::string out;
  int status = runCommand({"bash", "-c", "exec \"$0\" \"$@\" 2>&1", BV_SESSION_BIN, "--config", config, "--documents",
                           docs, "--script", script, "--timeout", "15000"},
                          out, 60000);
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(status, 0) << out << host.errors();
  EXPECT_GE(elapsed, std::chrono::seconds(2)) << "the two-second pause was kept";
  EXPECT_EQ(host.wait(10000), 0) << host.errors();
}

}  // namespace
}  // namespace bv::test
