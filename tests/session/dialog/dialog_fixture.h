// A session record with a host in memory, a clock that moves only when told, a delegate
// that holds the dialog timer until a test fires it, a secret store in memory and a
// current session configuration with the user "bob".
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/runtime/app.h"
#include "session/runtime/runtime_fixture.h"
#include "lib/pgl/prompt.h"
#include "platform/secrets/secret_store.h"
#include "support/test_config.h"

namespace bv::test {

class DialogDelegate : public AppDelegate {
 public:
  void scheduleDialogTimer(int milliseconds, std::function<void()> fired) override {
    timerMs = milliseconds;
    pending = milliseconds > 0 ? std::move(fired) : nullptr;
  }
  void showAlert(const std::string& title, const std::string& message, const std::string& button) override {
    alerts.push_back(title + ": " + message + " [" + button + "]");
  }
  // Fires the pending timer as the application's timer would; false when none is set.
  bool fire() {
    if (!pending) return false;
    std::function<void()> run = std::move(pending);
    pending = nullptr;
    run();
    return true;
  }
  int timerMs = 0;
  std::function<void()> pending;
  std::vector<std::string> alerts;
};

// A prompt that runs a test's code while it is open (as the nested run loop would let
// host bytes and ticks in) and then answers.
class HookPrompt : public BlockingPrompt {
 public:
  PromptResult show(const PromptRequest& request) override {
    asked.push_back(request);
    if (during) during();
    PromptResult r;
    r.result = cancel ? 0 : 1;
    r.text = cancel ? "" : answer;
    r.useToggle = request.useToggle;
    r.toggleState = save;
    return r;
  }
  std::function<void()> during;
  std::string answer = "typed";
  bool save = false;
  bool cancel = false;
  std::vector<PromptRequest> asked;
};

class DialogTest : public ::testing::Test {
 protected:
  static constexpr const char* kUser = "bob";
  static constexpr const char* kPassword = "Zq7-secret";
  static constexpr const char* kConfig = "dialog-test.tpx";

  void SetUp() override;
  void TearDown() override;

  // Runs the script and then the actions, and logs each result followed by the bytes
  // sent meanwhile in brackets (control bytes as <hh>):
  //   "host:TEXT"  the bytes one by one as the receive loop gives them (it stops at a
  //                result other than 1); logs the last result
  //   "tick"       fires the pending dialog timer; logs its result, or "-" when no
  //                timer is pending
  //   "+N"         the clock moves on N milliseconds (not logged)
  // "{P:text}" in the script stands for the protected form of text between 0x05 bytes.
  std::string play(const std::string& script, const std::vector<std::string>& actions = {});
  // The bytes sent since the last call, in the log's form.
  std::string takeSent();
  // The configuration's password handle (stores kPassword under it when store is set).
  void setPassword(bool store);

  TestConfig config_;  // the record's configuration model, whose current configuration is kConfig
  app_s* app = nullptr;
  FakeConnection* host = nullptr;
  DialogDelegate delegate;
  ManualClock clock;
  HookPrompt prompt;
  std::unique_ptr<ScopedSecretStore> secrets;
  size_t sentSeen = 0;
};

std::string printable(const std::string& bytes);

}  // namespace bv::test
