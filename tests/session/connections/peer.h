// Helpers for the connection tests: peers started as child processes or by the
// scripts of tests/peers, a private documents directory per test, and the scripted
// answers and captured error alerts of a connection.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "session/connections/connection.h"
#include "session/config/mordict.h"
#include "lib/pgl/pgl.h"
#include "lib/pgl/prompt.h"

namespace bv::test {

std::string peersDir();

// A child process whose standard output is read line by line; standard error goes to
// a file. Killed when destroyed while still running.
class PeerProcess {
 public:
  ~PeerProcess();
  bool start(const std::vector<std::string>& argv);
  bool readLine(std::string& line, int timeoutMs);
  // Exit status, or -1 when it had to be killed after the timeout or a signal ended it.
  int wait(int timeoutMs);
  // The signal that ended it, as its parent saw it (wait); 0 when it exited.
  int endedBySignal() const { return signal_; }
  std::string errors() const;
  int pid() const { return pid_; }  // -1 when not running

 private:
  int pid_ = -1;
  int signal_ = 0;
  int out_ = -1;
  std::string buffered_;
  std::string errFile_;
};

// Runs a command to its end (bounded); its standard output in output.
int runCommand(const std::vector<std::string>& argv, std::string& output, int timeoutMs = 60000);

// "KEY value" lines of a peer script's output.
std::string field(const std::string& output, const std::string& key);

// Whether the TCP socket sends each write at once (TCP_NODELAY), as an interactive
// session's must.
bool sendsAtOnce(int fd);

// A server run by one of the shell scripts of tests/peers in a directory of its own:
// "SCRIPT start DIR PID ARGS..." prints "KEY value" lines (PORT, USER, PASSWORD ...) and
// exits 77 when this machine cannot run the server. ConnectionTest ends it with
// endCommand when the test ends.
struct PeerServer {
  PeerServer(std::string scriptName, std::string dirBelowHome, std::string end = "stop")
      : script(std::move(scriptName)), dirName(std::move(dirBelowHome)), endCommand(std::move(end)) {}
  std::string script;      // file name in tests/peers
  std::string dirName;     // its directory below the test's home
  std::string endCommand;  // what ends it for good
  std::string dir;         // set by a start
  std::string output;               // what the last start printed
  int port = 0;
  std::string value(const std::string& key) const { return field(output, key); }
};

// A brisvale-session script that logs in to the telnetd peer, types COMMAND at its shell
// (the script's escapes: a doubled backslash types one), waits until it has run, and
// logs out.
inline std::string loggedInCommandScript(const PeerServer& telnetd, const std::string& command) {
  return "wait login:\ntype " + telnetd.value("USER") + "\\r\nwait Password:\ntype " + telnetd.value("PASSWORD") +
         "\\r\nwait $\ntype " + command + "; echo printed-$((40+2))\\r\nwait printed-42\ntype exit\\r\nclosed\n";
}

// A listening TCP socket on 127.0.0.1 at a port the system chose, for a host played by
// the test itself; closed when destroyed.
class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  int port() const { return port_; }  // 0 when it could not listen
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct RecordedError {
  bool fatal;
  std::string message;
};

// A private documents directory, scripted prompts and captured error alerts.
class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string tempDir(const std::string& name);
  // The time limits below only bound a test that fails: each call returns as soon as its
  // event has come, and a loaded machine may take many seconds for a login.
  // Drives MakeConnection/ContinueConnection to a result without blocking longer than timeoutMs.
  int connect(MorConnection* c, int timeoutMs = 60000);
  // Reads until the text has arrived (true) or the connection ends or time runs out.
  bool readUntil(MorConnection* c, std::string& got, const std::string& want, int timeoutMs = 30000);
  // Reads until Read reports the end (true) or time runs out.
  bool readToEnd(MorConnection* c, std::string& got, int timeoutMs = 30000);
  bool hasError(const std::string& text) const;
  // For hosts that must be refused: connects and reads to the end. A TLS handshake can
  // fail already in the connect or only in a later read, depending on timing; either
  // way no data may arrive. True when the connection ended within the time.
  bool connectAndReadToEnd(MorConnection* c, std::string& got);
  // For hosts that must be refused with a fatal alert: connects and reads to the end, no
  // data may arrive; the first alert's message ("" and the test failed when none came).
  std::string refusedWith(MorConnection* c);
  // Starts tests/peers/telnet_peer.py with the steps; its port, or 0. With certs (a
  // directory of make_test_ca.sh) the peer can start TLS with server.pem.
  int startScriptedPeer(PeerProcess& peer, const std::vector<std::string>& steps, const std::string& certs = "");
  // Given to every scripted peer started after (a longer "--timeout", a "--record" file).
  std::vector<std::string> scriptedPeerOptions;
  // Starts (or starts again) a server of tests/peers. True when it listens; false with
  // skipReason set when the machine cannot run it, any other failure failing the test.
  bool startServer(PeerServer& server, const std::vector<std::string>& args = {});
  // Runs a command of the server's script ("stop") on its directory.
  void runServerScript(const PeerServer& server, const std::string& command);
  // The graphics context the connections report to (no screen: nothing is drawn).
  pgl_s* context() { return &context_; }

  ScriptedPrompt prompt;
  std::vector<RecordedError> errors;
  MorDict dict;
  std::string home;
  std::vector<MorConnection*> owned;  // released in TearDown
  std::string skipReason;             // why a server cannot run on this machine

 private:
  pgl_s context_;
  // What ends each server started, kept by value: a test's own PeerServer may be gone by
  // TearDown.
  std::vector<PeerServer> servers_;
};

// In a test of a ConnectionTest: skips the test when the machine cannot run the peer
// that the call starts, fails it when the peer did not start for another reason.
#define START_PEER_OR_SKIP(...)                            \
  do {                                                     \
    if (!(__VA_ARGS__)) {                                  \
      if (!skipReason.empty()) GTEST_SKIP() << skipReason; \
      FAIL() << "peer did not start";                      \
    }                                                      \
  } while (0)

}  // namespace bv::test
