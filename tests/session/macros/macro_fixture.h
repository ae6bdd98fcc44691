// A session with its own documents directory, a scripted host, the macro hooks and a
// secret store in memory: the fixture of the macro tests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "session/config/config_model.h"
#include "session/config/file_store.h"
#include "session/macros/macros.h"
#include "session/runtime/runtime_fixture.h"
#include "platform/secrets/memory_secret_store.h"

namespace bv::test {

class MacroTest : public RuntimeTest {
 protected:
  void SetUp() override {
    // A documents directory of this test's own: ctest may run the tests of this
    // program side by side.
    const char* base = getenv("BRISVALE_HOME");
    savedHome = base ? base : "";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string home = (base ? savedHome : ::testing::TempDir()) + "/" + info->test_suite_name() + "." + info->name();
    std::filesystem::remove_all(home);
    setenv("BRISVALE_HOME", home.c_str(), 1);
    RuntimeTest::SetUp();
    app_macro_install_hooks(app);
  }
  void TearDown() override {
    // A set-up that failed (its home not made) has no session to stop.
    if (app) {
      app_macro_stop_playback(app);
      if (app->macroRecording) app_macro_stop_recording(app);
    }
    RuntimeTest::TearDown();
    setenv("BRISVALE_HOME", savedHome.c_str(), 1);
  }

  std::string savedHome;

  // The current session configuration, with a user and a stored password.
  void configure(const std::string& user, const std::string& password) {
    StringDict config;
    config.set("Filename", "macro-test.tpx");
    config.set("ConfigTitle", "macro test");
    config.set("user", user);
    config.set("passwordHash", secretStore().storeUnique(kSecretServiceMacro, "password", password));
    MorConfigModel& model = config_.model;
    model.tpxData().push_back(config);
    model.setConfiguredWith("macro-test.tpx");
  }

  // The host sends text; the receive loop runs.
  void host(FakeConnection* c, const std::string& text) {
    c->chunks.push_back(text);
    app_oncom(app);
  }
  void type(const std::string& text) {
    for (unsigned char k : text) app_onkey(app, k);
  }
  std::string writeMacro(const std::string& name, const std::string& content) {
    std::string path = app_get_macro_directory() + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  ScopedSecretStore secrets{std::make_unique<MemorySecretStore>()};
};

}  // namespace bv::test
