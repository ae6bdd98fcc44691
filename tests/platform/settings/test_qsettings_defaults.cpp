#include "platform/settings/qsettings_defaults.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/tempdir.h"

namespace bv {
namespace {

// Values keep their kind in the file: written by one process, read by another.
TEST(QSettingsDefaults, TypedValuesSurviveInTheFile) {
  test::TempDir dir;
  const std::string path = dir.file("settings.ini");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    QSettingsUserDefaults d(path);
    d.setObject("org.brisvale.hideTitleBar", true);
    d.setObject("org.brisvale.maxDebugLogSize", int64_t{1048576});
    d.setObject("org.brisvale.zoom", 1.5);
    d.setObject("org.brisvale.currentConfig", std::string("a/b\\c.tpx"));
    d.setObject("org.brisvale.number", std::string("42"));
    d.setObject("org.brisvale.featureSet", BoolMap{{"MOR_FEATURE_MACRO", false}, {"MOR_FEATURE_WEB", true}});
    d.setObject("gone", true);
    d.removeObject("gone");
    d.synchronize();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  QSettingsUserDefaults d(path);
  EXPECT_EQ(DefaultValue(true), d.object("org.brisvale.hideTitleBar"));
  EXPECT_EQ(DefaultValue(int64_t{1048576}), d.object("org.brisvale.maxDebugLogSize"));
  EXPECT_EQ(DefaultValue(1.5), d.object("org.brisvale.zoom"));
  EXPECT_EQ(DefaultValue(std::string("a/b\\c.tpx")), d.object("org.brisvale.currentConfig"));
  EXPECT_EQ(DefaultValue(std::string("42")), d.object("org.brisvale.number"));  // text stays text
  EXPECT_EQ(DefaultValue(BoolMap({{"MOR_FEATURE_MACRO", false}, {"MOR_FEATURE_WEB", true}})),
            d.object("org.brisvale.featureSet"));
  EXPECT_FALSE(d.hasKey("gone"));
  EXPECT_FALSE(d.hasKey("absent"));
  EXPECT_EQ(d.keys(), (std::vector<std::string>{"org.brisvale.currentConfig", "org.brisvale.featureSet",
                                                "org.brisvale.hideTitleBar", "org.brisvale.maxDebugLogSize",
                                                "org.brisvale.number", "org.brisvale.zoom"}));
}

}  // namespace
}  // namespace bv
