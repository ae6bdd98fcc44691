// The debug settings without a screen: which categories a device shows, how a stored
// choice reads, what a save stores and removes, how the log size is told, and that every
// change reaches the trace facility at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "lib/tedebug/trace.h"
#include "platform/notify/notifications.h"
#include "platform/settings/user_defaults.h"
#include "session/config/debug_options.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "support/tempdir.h"

namespace bv {
namespace {

class DebugSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("BRISVALE_HOME", docs_.path().c_str(), 1);
    setStandardUserDefaults(&defaults_);
  }
  void TearDown() override {
    TE_Trace_SetRoute(0);
    TE_Trace_SetShowTraceTime(false);
    TE_Trace_SetMask(0);
    setStandardUserDefaults(nullptr);
  }
  std::string titles(const MorDebugSettings& s) {
    std::string out;
    for (const DebugCategory* c : s.shownCategories()) out += std::string(out.empty() ? "" : ",") + c->title;
    return out;
  }
  test::TempDir docs_;
  MemoryUserDefaults defaults_;
  MorFeatureList features_;
};

TEST_F(DebugSettings, RowsFollowTheFeatureSwitches) {
  struct Case {
    std::vector<int> on;
    const char* shown;
  } const cases[] = {
      {{}, "Communications,Errors,SSH,Keyboard,Fonts,Internal,Graphics,Window,Touches"},
      {{MOR_FEATURE_MACRO, MOR_FEATURE_SCANNER, MOR_FEATURE_REMOTE_CONFIG},
       "Communications,Errors,Macros,SSH,Keyboard,Fonts,Internal,Graphics,Window,Touches,Scanner,Remote Config"},
      {{MOR_FEATURE_3270},
       "Communications,Errors,IBM Parse,IBM Screen,IBM IO,Keyboard,Fonts,Internal,Graphics,Window,Touches"},
      {{MOR_FEATURE_5250, MOR_FEATURE_PRINT_TRANSPARENT},
       "Communications,Errors,IBM Parse,IBM Screen,IBM IO,Keyboard,Fonts,Internal,Graphics,Window,Touches,Printer"},
      {{MOR_FEATURE_PRINT_SCREEN},
       "Communications,Errors,SSH,Keyboard,Fonts,Internal,Graphics,Window,Touches,Printer"},
  };
  for (const Case& c : cases) {
    MorFeatureList f;
    for (int i : c.on) f.set(i, true);
    EXPECT_EQ(titles(MorDebugSettings(f)), c.shown);
  }
}

TEST_F(DebugSettings, StoredChoicesReadByTheirBooleanValue) {
  struct Case {
    std::optional<DefaultValue> stored;
    bool on;
  } const cases[] = {
      {std::nullopt, false},
      {DefaultValue(true), true},
      {DefaultValue(false), false},
      {DefaultValue(int64_t{1}), true},
      {DefaultValue(int64_t{0}), false},
      {DefaultValue(std::string("YES")), true},
      {DefaultValue(std::string("NO")), false},
      {DefaultValue(BoolMap{}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(MorDebugChoiceOn(c.stored), c.on) << MorDebugShowObject(c.stored);
}

// A choice stored as text reaches both the trace mask and its switch: the switch never
// shows off while its category is being traced.
TEST_F(DebugSettings, TextChoiceLoadsIntoItsSwitchAndTheMask) {
  defaults_.setObject(UserDefaults::prefixed("keyboardDebug"), std::string("YES"));
  MorSetDebugOptions();
  EXPECT_EQ(TE_Trace_Mask(), 0x40u | 0x300u);
  MorDebugSettings s(features_);
  s.loadDebugValues();
  EXPECT_TRUE(s.value("keyboardDebug"));
  EXPECT_FALSE(s.value("fontDebug"));
}

TEST_F(DebugSettings, SaveStoresShownRowsRemovesHiddenOnesAndAppliesAtOnce) {
  features_.set(MOR_FEATURE_3270, true);
  defaults_.setObject(UserDefaults::prefixed("sshDebug"), true);
  int posted = 0;
  ScopedObserver watch(MorDebugSettingsChangedNotification, nullptr, [&](const Notification&) { ++posted; });
  MorDebugSettings s(features_);
  s.loadDebugValues();
  EXPECT_FALSE(s.value("sshDebug"));  // hidden with an IBM mode on
  s.setValue("macroDebug", true);     // hidden too: no macros on this device
  s.setValue("dump3270Debug", true);
  EXPECT_EQ(posted, 2);
  EXPECT_FALSE(defaults_.hasKey(UserDefaults::prefixed("sshDebug")));
  EXPECT_FALSE(defaults_.hasKey(UserDefaults::prefixed("macroDebug")));
  EXPECT_TRUE(defaults_.boolForKey(UserDefaults::prefixed("dump3270Debug")));
  EXPECT_FALSE(defaults_.boolForKey(UserDefaults::prefixed("commDebug")));
  EXPECT_GE(defaults_.synchronizeCount, 2);
  // Errors are traced whatever the switch says; the IBM screen category from the change.
  EXPECT_EQ(TE_Trace_Mask(), 0x40u | 0x80000u);
  EXPECT_TRUE(TE_Trace_ShowTraceTime());
  s.setValue("dump3270Debug", false);
  EXPECT_EQ(TE_Trace_Mask(), 0x40u);
}

TEST_F(DebugSettings, LogSizeIsRoundedToTheNearestKiBHalvesUp) {
  struct Case {
    int64_t bytes;
    const char* text;
  } const cases[] = {{0, "Log Size: 0 KiB"},      {511, "Log Size: 0 KiB"},    {512, "Log Size: 1 KiB"},
                     {1535, "Log Size: 1 KiB"},   {1536, "Log Size: 2 KiB"},   {-1, "Log Size: 0 KiB"},
                     {1048576, "Log Size: 1024 KiB"}};
  for (const Case& c : cases) EXPECT_EQ(MorDebugLogSizeString(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace bv
