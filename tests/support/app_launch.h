// The windowed application launched in a test's own process, on a machine that has no
// camera, no keyboard-wedge scanner and no serial scanner port, and whose end never ends
// the test: the options, and the wait until it is up.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/shell/application.h"
#include "platform/qt/run_loop.h"

namespace bv::test {

inline ApplicationOptions quietApplicationOptions(bool phone) {
  ApplicationOptions o;
  o.phone = phone;
  o.exit = [] {};
  o.hasCamera = [] { return false; };
  o.wedgeDevices = [] { return std::vector<std::string>{}; };
  o.scannerPorts = [] { return std::vector<std::string>{}; };
  return o;
}

// Launches it and waits until its activation is done and its first frame painted.
inline std::unique_ptr<MorApplication> launchedApplication(const ApplicationOptions& options) {
  auto app = std::make_unique<MorApplication>(options);
  app->launch();
  EXPECT_TRUE(runEventsUntil([&] { return !app->lifeCycle().activationPending(); }, 30000)) << "activation";
  EXPECT_TRUE(runEventsUntil([&] { return app->afterFirstFrameDone(); }, 30000)) << "the first frame";
  return app;
}

}  // namespace bv::test
