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
  EXPECT_EQ(d.get("C"), "5");

  StringDict same;
  for (const char* key : {"a", "c", "b"}) same.set(key, d.value(key));
  EXPECT_EQ(same, d);
  same.remove("a");
  same.set("a", "4");
  EXPECT_NE(same, d);  // same entries, another order
}

// Many entries go in one walk (a received file may leave out thousands): the others keep
// their order and are found at their new places.
TEST(StringDict, RemovingManyAtOnceKeepsTheOthersInOrder) {
  StringDict d;
  for (const char* key : {"a", "x1", "b", "x2", "x3", "c"}) d.set(key, key);
  EXPECT_EQ(d.removeIf([](const StringDict::Entry& e) { return e.first[0] == 'x'; }), 3u);
  EXPECT_EQ(keysOf(d), "a=a;b=b;c=c;");
  EXPECT_EQ(d.get("C"), "c");
  EXPECT_FALSE(d.has("x2"));
  d.set("x2", "back");
  EXPECT_EQ(keysOf(d), "a=a;b=b;c=c;x2=back;");
  EXPECT_EQ(d.removeIf([](const StringDict::Entry&) { return false; }), 0u);
  EXPECT_EQ(d.size(), 4u);
}

// Every lookup goes by the one rule of a configuration key (blanks and tabs around it
// and ASCII letter case not counted, the key ends at a NUL), the rule the session reads
// its configuration by: a key stored in one spelling is found, replaced and removed in
// every other, and only there.
TEST(StringDict, EveryLookupTakesAKeyByTheOneRule) {
  struct Case {
    std::string asked;
    bool same;
  } const cases[] = {
      {"sslPrivateKeyPassword", true},
      {"SSLPRIVATEKEYPASSWORD", true},
      {"sslprivatekeypassword", true},
      {" sslPrivateKeyPassword ", true},
      {"\tSSLprivateKEYpassword\t ", true},
      {std::string("sslPrivateKeyPassword\0tail", 26), true},
      {"sslPrivateKeyPassword2", false},
      {"ssl PrivateKeyPassword", false},
      {"sslPrivateKeyPasswordX", false},
      {"", false},
  };
  for (const char* stored : {"sslPrivateKeyPassword", "SSLPRIVATEKEYPASSWORD", " sslprivatekeypassword "}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(stored) + " asked as [" + c.asked + "]");
      StringDict d;
      d.set("node", "host");
      d.set(stored, "secret");
      d.set("port", "23");
      EXPECT_EQ(d.has(c.asked), c.same);
      EXPECT_EQ(d.get(c.asked), c.same ? std::optional<std::string>("secret") : std::nullopt);
      EXPECT_EQ(d.value(c.asked, "none"), c.same ? "secret" : "none");
      // A set in another spelling takes the entry's place, spelled as set now.
      StringDict replaced = d;
      replaced.set(c.asked, "new");
      EXPECT_EQ(keysOf(replaced), c.same ? "node=host;" + c.asked + "=new;port=23;"
                                         : "node=host;" + std::string(stored) + "=secret;port=23;" + c.asked + "=new;");
      EXPECT_EQ(d.remove(c.asked), c.same);
      EXPECT_EQ(keysOf(d), c.same ? "node=host;port=23;" : "node=host;" + std::string(stored) + "=secret;port=23;");
      EXPECT_EQ(d.value("port"), "23") << "the entries after it are still found";
    }
  }
  // Letters beyond ASCII keep their case: they are other keys to the session too.
  StringDict d;
  d.set("k\xC3\xA9y", "1");
  EXPECT_FALSE(d.has("K\xC3\x89Y"));
  EXPECT_TRUE(d.has("K\xC3\xA9Y"));
}

}  // namespace
}  // namespace bv
