// A session record of the test's own for tests that connect it to a real peer: its
// configuration model and switches, a recording delegate and a clock the test moves.
#pragma once

#include <filesystem>

#include "runtime_fixture.h"
#include "session/connections/peer.h"

namespace bv::test {

class RecordOnConnectionTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    app = app_create();
    app->configModel = &config_.model;
    app->delegate = &delegate;
    app->clock = &clock;
  }
  void TearDown() override {
    app_destroy(app);
    ConnectionTest::TearDown();
  }

  // A test CA (tests/peers/make_test_ca.sh) that the certificate directory trusts; its
  // directory.
  std::string trustTestCA() {
    std::string certs = tempDir("ca"), output;
    EXPECT_EQ(runCommand({"bash", peersDir() + "/make_test_ca.sh", certs}, output), 0) << output;
    std::filesystem::create_directories(home + "/certs");
    std::filesystem::copy_file(certs + "/ca.pem", home + "/certs/cacerts.pem");
    return certs;
  }

  TestConfig config_;  // the record's configuration model and switches (the launch values)
  app_s* app = nullptr;
  RecordingDelegate delegate;
  ManualClock clock;
};

}  // namespace bv::test
