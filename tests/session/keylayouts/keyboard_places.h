// A test's own documents and bundle folders and user defaults, and its own feature
// switches, user key map and keyboard catalogue (nothing loaded).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/keylayouts/keyboard_catalog.h"
#include "session/keylayouts/user_keymap.h"
#include "platform/settings/user_defaults.h"
#include "support/tempdir.h"

namespace bv::test {

class KeyboardPlaces : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("BRISVALE_HOME", docs_.path().c_str(), 1);
    setenv("BRISVALE_BUNDLE", bundle_.path().c_str(), 1);
    setStandardUserDefaults(&defaults_);
  }
  void TearDown() override {
    setStandardUserDefaults(nullptr);
    unsetenv("BRISVALE_BUNDLE");
  }

  TempDir docs_, bundle_;
  MemoryUserDefaults defaults_;
  MorFeatureList features_;  // all off; tests that need them set the launch values
  MorUserKeymap keymap_;
  MorKeyboardCatalog catalog_{keymap_};
};

}  // namespace bv::test
