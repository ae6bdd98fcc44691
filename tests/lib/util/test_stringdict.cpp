#include "lib/util/stringdict.h"

#include <gtest/gtest.h>

#include <string>

namespace bv {
namespace {

std::string keysOf(const StringDict& d) {
  std::string keys;
  for (const auto& [key, value] : d.entries()) keys += key + "=" + value + ";";
  return keys;
}

TEST(StringDict, SetOverwriteRemoveKeepFirstSetOrder) {
  StringDict d;
  d.set("b", "1");
  d.set("a", "2");
  d.set("c", "3");
  d.set("a", "4");  // in place
  EXPECT_EQ(keysOf(d), "b=1;a=4;c=3;");
  EXPECT_TRUE(d.remove("b"));
  EXPECT_FALSE(d.remove("b"));
  EXPECT_EQ(keysOf(d), "a=4;c=3;");
  // Every key is still found at its new place, and a removed key comes back at the end.
  EXPECT_EQ(d.get("c"), "3");
  d.set("c", "5");
  d.set("b", "6");
  EXPECT_EQ(keysOf(d), "a=4;c=5;b=6;");
  EXPECT_EQ(d.value("missing", "f"), "f");
  EXPECT_EQ(d.getNoCase("C"), "5");
  EXPECT_FALSE(d.get("C"));

  StringDict same;
  for (const char* key : {"a", "c", "b"}) same.set(key, d.value(key));
  EXPECT_EQ(same, d);
  same.remove("a");
  same.set("a", "4");
  EXPECT_NE(same, d);  // same entries, another order
}

}  // namespace
}  // namespace bv
