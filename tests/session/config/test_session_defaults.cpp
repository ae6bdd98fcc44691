#include "session/config/session_defaults.h"

#include <gtest/gtest.h>

#include <set>

namespace bv {
namespace {

TEST(SessionDefaults, CharacterModeByDeviceClass) {
  StringDict phone = defaultDictionaryForMode(0, DeviceIdiom::Phone, "New Connection");
  StringDict tablet = defaultDictionaryForMode(0, DeviceIdiom::Tablet, "New Connection");
  for (const char* key : {"kbdKeypadLayoutP", "kbdKeypadLayoutL", "kbdExternalLayoutP", "kbdExternalLayoutL"}) {
    EXPECT_FALSE(phone.has(key)) << key;
    EXPECT_EQ("None", tablet.value(key)) << key;
  }
  EXPECT_EQ("QWERTY.P", phone.value("kbdLayoutP"));
  EXPECT_EQ("PC English.L", tablet.value("kbdLayoutL"));
  EXPECT_EQ("ConfigTitle", tablet.entries().front().first);
  EXPECT_EQ("AcceptSSHFingerprints", tablet.entries().back().first);
  EXPECT_EQ("11", tablet.value("emulate"));
  EXPECT_EQ("2", tablet.value("colorbg0"));
  for (const char* key : {"externalNLCR", "colorfg5", "colorfg8", "5250colfg0", "5250colfg26"})
    EXPECT_FALSE(tablet.has(key)) << key;
}

TEST(SessionDefaults, IbmModesDifferOnlyWhereTheyShould) {
  for (DeviceIdiom idiom : {DeviceIdiom::Phone, DeviceIdiom::Tablet}) {
    StringDict m1 = defaultDictionaryForMode(1, idiom, "t");
    StringDict m2 = defaultDictionaryForMode(2, idiom, "t");
    ASSERT_EQ(m1.size(), m2.size());
    std::set<std::string> differing;
    for (size_t i = 0; i < m1.size(); ++i) {
      ASSERT_EQ(m1.entries()[i].first, m2.entries()[i].first);
      if (m1.entries()[i].second != m2.entries()[i].second) differing.insert(m1.entries()[i].first);
    }
    std::set<std::string> expected = {"emulate", "cptrxin", "cptrxout"};
    if (idiom == DeviceIdiom::Tablet) expected.insert({"kbdLayoutP", "kbdLayoutL"});
    EXPECT_EQ(expected, differing);
    EXPECT_EQ("1", m1.value("colorbg0"));
    EXPECT_EQ("1", m2.value("externalNLCR"));
  }
  EXPECT_EQ(defaultDictionaryForMode(0, DeviceIdiom::Tablet, "t"), defaultDictionaryForMode(7, DeviceIdiom::Tablet, "t"));
}

TEST(SessionDefaults, NewConnectionNames) {
  std::vector<StringDict> loaded;
  EXPECT_EQ("New Connection", getNewConnectionName(loaded));
  auto add = [&](const std::string& title) {
    StringDict d;
    d.set("ConfigTitle", title);
    loaded.push_back(d);
  };
  add("New Connection");
  EXPECT_EQ("New Connection 1", getNewConnectionName(loaded));
  add("New Connection 2");
  EXPECT_EQ("New Connection 1", getNewConnectionName(loaded));
  for (int n = 1; n <= 97; ++n) add("New Connection " + std::to_string(n));
  EXPECT_EQ("New Connection", getNewConnectionName(loaded));
}

}  // namespace
}  // namespace bv
