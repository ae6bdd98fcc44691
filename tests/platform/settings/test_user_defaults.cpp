#include "platform/settings/user_defaults.h"

#include <gtest/gtest.h>

#include "lib/util/stringdict.h"

namespace bv {
namespace {

TEST(UserDefaults, TypedValuesStayTypedAndConvertOnRead) {
  MemoryUserDefaults d;
  d.setObject("b", true);
  d.setObject("i", int64_t{42});
  d.setObject("s", std::string("YES"));
  d.setObject("n", std::string("17"));
  d.setObject("m", BoolMap{{"MOR_FEATURE_WEB", false}});
  EXPECT_TRUE(std::holds_alternative<bool>(*d.object("b")));
  EXPECT_TRUE(d.boolForKey("b"));
  EXPECT_EQ(42, d.integerForKey("i"));
  EXPECT_TRUE(d.boolForKey("i"));
  EXPECT_TRUE(d.boolForKey("s"));
  EXPECT_EQ(17, d.integerForKey("n"));
  EXPECT_EQ("42", d.stringForKey("i"));
  EXPECT_FALSE(d.boolForKey("absent"));
  EXPECT_EQ("", d.stringForKey("absent"));
  EXPECT_FALSE(std::get<BoolMap>(*d.object("m")).at("MOR_FEATURE_WEB"));
  d.removeObject("b");
  EXPECT_FALSE(d.hasKey("b"));
  EXPECT_EQ(d.keys(), (std::vector<std::string>{"i", "m", "n", "s"}));
  EXPECT_EQ("org.brisvale.hideTitleBar", UserDefaults::prefixed("hideTitleBar"));
}

TEST(UserDefaults, TheProcessStoreCanBeReplaced) {
  MemoryUserDefaults mine;
  setStandardUserDefaults(&mine);
  standardUserDefaults().setObject("k", int64_t{1});
  EXPECT_TRUE(mine.hasKey("k"));
  setStandardUserDefaults(nullptr);
  EXPECT_FALSE(standardUserDefaults().hasKey("k"));
}

TEST(StringDict, KeepsFirstSetOrderAndLooksUpWithoutCase) {
  StringDict d;
  d.set("b", "1");
  d.set("a", "2");
  d.set("b", "3");
  ASSERT_EQ(2u, d.size());
  EXPECT_EQ("b", d.entries()[0].first);
  EXPECT_EQ("3", d.value("b"));
  EXPECT_EQ("3", d.get("B").value());
  EXPECT_EQ("x", d.value("none", "x"));
  EXPECT_TRUE(d.remove("a"));
  EXPECT_FALSE(d.remove("a"));
}

}  // namespace
}  // namespace bv
