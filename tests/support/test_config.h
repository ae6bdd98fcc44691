// A configuration model of the test's own over its own file store and feature switches
// (the launch values), as the application and brisvale-session make theirs: the test
// hands it to what it makes (a session record's configModel, a screen's constructor).
// Nothing is read when it is made but whether the installation ran before (the user
// defaults in place at that time).
#pragma once

#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"

namespace bv::test {

struct TestConfig {
  TestConfig() { features.setLaunchFeatures(false); }
  TestConfig(const TestConfig&) = delete;
  TestConfig& operator=(const TestConfig&) = delete;

  MorFileHandler files;
  MorFeatureList features;
  MorConfigModel model{files, features};
};

}  // namespace bv::test
