// A session record with a recording delegate, a clock that moves only when told and a
// scripted connection in place of the host.
#pragma once

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <cerrno>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/connections/connection.h"
#include "session/connections/telnet_connection.h"
#include "session/config/mordict.h"
#include "session/runtime/app.h"
#include "support/test_config.h"

namespace bv::test {

class RecordingDelegate : public AppDelegate {
 public:
  void startUpdateTimer() override { log.push_back("startUpdateTimer"); timerRunning = true; }
  void stopUpdateTimer() override { log.push_back("stopUpdateTimer"); timerRunning = false; }
  void useReadSocket(int d) override { log.push_back("useReadSocket " + std::to_string(d)); }
  void watchWriteSocket(int d) override { log.push_back("watchWriteSocket " + std::to_string(d)); }
  void receiveAgain() override { ++receiveAgainCalls; }
  void connectButtonPressed(int ms) override { log.push_back("connectButtonPressed " + std::to_string(ms)); }
  void appClose() override { log.push_back("appClose"); }
  void appBeforeSetSafeValues() override { log.push_back("appBeforeSetSafeValues"); }
  void appAfterSetSafeValues() override { log.push_back("appAfterSetSafeValues"); }
  void showError(const std::string& message, bool fatal, bool unasked) override {
    errors.push_back((fatal ? "fatal: " : "error: ") + message);
    if (unasked) errorsThatWait.push_back(errors.back());
  }
  void showAlert(const std::string& title, const std::string& message, const std::string&) override {
    alerts.push_back(title + ": " + message);
    // What runs while the alert is up (the window's alert waits in a nested loop).
    if (auto up = std::exchange(whileAlertUp, nullptr)) up();
  }
  int count(const std::string& entry) const {
    int n = 0;
    for (const auto& e : log) n += e == entry;
    return n;
  }
  std::vector<std::string> log;
  std::vector<std::string> errors;
  std::vector<std::string> errorsThatWait;  // those shown to wait for the person (unasked)
  std::vector<std::string> alerts;  // "title: message"
  std::function<void()> whileAlertUp;  // once, inside the next alert
  bool timerRunning = false;
  int receiveAgainCalls = 0;
};

// A host in memory: reads come from a queue of chunks (a chunk "\x01ERR" fails with the
// errno given), written bytes are collected.
class FakeConnection : public MorConnection {
 public:
  int MakeConnection() override { ++makeCalls; if (makeResult > 0) connected = true; return makeResult; }
  int ContinueConnection() override {
    ++continueCalls;
    if (continueResult > 0) connected = true;
    return continueResult;
  }
  int ChangePtySize(int r, int c) override { ptyRows = r, ptyCols = c; return 0; }
  void Comout(const void* bytes, int length) override { sent.append(static_cast<const char*>(bytes), length); }
  // The record end as the telnet connection puts it on the wire.
  void SendEOR() override { sent.append("\xFF\xEF"); }
  int Read(void* buffer, int size) override {
    ++reads;
    lastReadTaken_ = 0;
    if (chunks.empty()) return 0;
    std::string chunk = chunks.front();
    chunks.pop_front();
    if (chunk == "\x01" "ERR") {
      connected = false;
      lastErrno = readErrno;
      return -1;
    }
    int n = static_cast<int>(chunk.size()) < size ? static_cast<int>(chunk.size()) : size;
    memcpy(buffer, chunk.data(), n);
    if (n < static_cast<int>(chunk.size())) chunks.push_front(chunk.substr(n));
    lastReadTaken_ = n;                       // as every connection's Read
    TraceReceived("Read", buffer, n, false);
    return n;
  }
  // A host that echoes typing (telnet with the server's ECHO on, SSH) when set.
  bool HostEchoes() override { return echoes; }
  int Disconnect() override { ++disconnects; connected = false; return 0; }
  void UseDictionary(MorDict* d) override {
    MorConnection::UseDictionary(d);
    seenPassword = d->stringValueForKey("password");
    seenKey = d->stringValueForKey("sslPrivateKey");
    seenKeyPassword = d->stringValueForKey("sslPrivateKeyPassword");
    seenStartTLS = d->stringValueForKey("useStartTLS");
    seenPassphrase = d->stringValueForKey("sshPassphrase");
    seenUseAuth = d->stringValueForKey("useAuth");
  }
  int IsConnected() override { return connected ? 1 : 0; }
  int HasData() override { return connected ? (chunks.empty() ? 0 : 1) : -1; }
  int KeepAliveCheck() override { return ++keepAliveChecks, 0; }

  bool connected = false;
  bool echoes = false;
  int makeResult = 7, continueResult = -2;
  int makeCalls = 0, continueCalls = 0, reads = 0, disconnects = 0, keepAliveChecks = 0;
  int ptyRows = 0, ptyCols = 0;
  int readErrno = 0;
  std::deque<std::string> chunks;
  std::string sent;
  std::string seenPassword, seenKey, seenKeyPassword, seenStartTLS, seenPassphrase, seenUseAuth;
  static FakeConnection* last;
  static int lastCommtype;
  static bool alive;

 protected:
  ~FakeConnection() override { alive = false; }
};

// Connects the record by telnet to a host of the test on 127.0.0.1 (emulation 6, then the
// entries given) and runs the update timer until the connect has finished, a second at
// most; the record's socket.
int connectTelnetOnLoopback(app_s* app, int port, std::initializer_list<std::pair<const char*, int>> entries);

// Bytes waiting in a socket's receive buffer.
inline int bytesWaiting(int fd) {
  int waiting = 0;
  return ioctl(fd, FIONREAD, &waiting) == 0 ? waiting : 0;
}

// A telnet connection that says what waits in its socket as bytes it holds, as a TLS
// connection says what it has decrypted ahead: the receive loop could read on and on.
class ReadAheadTelnet : public MorTelnetConnection {
 public:
  int HasData() override {
    int state = MorTelnetConnection::HasData();
    return state < 0 ? state : bytesWaiting(sock);
  }
};

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A new dictionary with the entries (key, value, key, value ...).
  MorDict* dictWith(std::initializer_list<std::pair<const char*, const char*>> entries);
  // Connects through the fake; it reports connected on MakeConnection.
  FakeConnection* connectFake(std::initializer_list<std::pair<const char*, const char*>> entries = {});
  std::string row(int r);

  // The record's configuration model and feature switches (the launch values).
  TestConfig config_;
  app_s* app = nullptr;
  RecordingDelegate delegate;
  ManualClock clock;
};

}  // namespace bv::test
