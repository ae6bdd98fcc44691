// Helpers for the connection tests: peers started as child processes or by the
// scripts of tests/peers, a private documents directory per test, and the scripted
// answers and captured error alerts of a connection.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "exe/ezo/connection.h"
#include "exe/ezo/mordict.h"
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
  // Exit status, or -1 when it had to be killed after the timeout.
  int wait(int timeoutMs);
  std::string errors() const;

 private:
  int pid_ = -1;
  int out_ = -1;
  std::string buffered_;
  std::string errFile_;
};

// Runs a command to its end (bounded); its standard output in output.
int runCommand(const std::vector<std::string>& argv, std::string& output, int timeoutMs = 60000);

// "KEY value" lines of a peer script's output.
std::string field(const std::string& output, const std::string& key);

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
  // Drives MakeConnection/ContinueConnection to a result without blocking longer than timeoutMs.
  int connect(MorConnection* c, int timeoutMs = 15000);
  // Reads until the text has arrived (true) or the connection ends or time runs out.
  bool readUntil(MorConnection* c, std::string& got, const std::string& want, int timeoutMs = 10000);
  // Reads until Read reports the end (true) or time runs out.
  bool readToEnd(MorConnection* c, std::string& got, int timeoutMs = 10000);
  bool hasError(const std::string& text) const;
  // For hosts that must be refused: connects and reads to the end. A TLS handshake can
  // fail already in the connect or only in a later read, depending on timing; either
  // way no data may arrive. True when the connection ended within the time.
  bool connectAndReadToEnd(MorConnection* c, std::string& got);
  // Starts tests/peers/telnet_peer.py with the steps; its port, or 0. With certs (a
  // directory of make_test_ca.sh) the peer can start TLS with server.pem.
  int startScriptedPeer(PeerProcess& peer, const std::vector<std::string>& steps, const std::string& certs = "");
  pgl_s* context() { return reinterpret_cast<pgl_s*>(&contextDummy_); }

  ScriptedPrompt prompt;
  std::vector<RecordedError> errors;
  MorDict dict;
  std::string home;
  std::vector<MorConnection*> owned;  // released in TearDown

 private:
  int contextDummy_ = 0;
};

}  // namespace bv::test
