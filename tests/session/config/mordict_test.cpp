#include "session/config/mordict.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <climits>
#include <cstring>

namespace bv {
namespace {

// A store whose text is set directly, as a configuration file would hold it.
class DictText : public ::testing::Test {
 protected:
  void setText(const std::string& text) { (*dict.handle())->assign(text); }
  MorDict dict;
};

TEST_F(DictText, EmptyStoreHasNoKeys) {
  EXPECT_EQ(dict.intValueForKey("port"), 0);
  EXPECT_EQ(dict.charValueForKey("port"), nullptr);
  EXPECT_EQ(dict.stringValueForKey("port"), "");
  EXPECT_FALSE(dict.boolValueForKey("port"));
}

TEST_F(DictText, SetGetAndReplaceKeepsPlace) {
  dict.setStringForKey("node", "host.example");
  dict.setIntForKey("port", 23);
  dict.setStringForKey("user", "alice");
  EXPECT_EQ(dict.text(), "[Configuration]\nnode=host.example\nport=23\nuser=alice\n");
  dict.setIntForKey("port", 2323);
  EXPECT_EQ(dict.text(), "[Configuration]\nnode=host.example\nport=2323\nuser=alice\n");
  EXPECT_EQ(dict.intValueForKey("port"), 2323);
  EXPECT_STREQ(dict.charValueForKey("node"), "host.example");
}

TEST_F(DictText, NewKeyGoesBeforeFinalEmptyLine) {
  setText("[s]\na=1\n\n");
  dict.setStringForKey("b", "2");
  EXPECT_EQ(dict.text(), "[s]\na=1\nb=2\n\n");
}

TEST_F(DictText, LinesBeforeFirstHeaderAreNotSeenAndLaterHeadersAreCrossed) {
  setText("early=1\n[one]\na=1\n[two]\nb=2\n");
  EXPECT_EQ(dict.charValueForKey("early"), nullptr);
  EXPECT_EQ(dict.intValueForKey("b"), 2);
}

TEST_F(DictText, KeysMatchWithoutCase) {
  dict.setStringForKey("AcceptSSHFingerprints", "1");
  EXPECT_TRUE(dict.boolValueForKey("acceptsshfingerprints"));
}

TEST_F(DictText, BlanksAroundKeyAndValue) {
  setText("[s]\n \t key \t=  value  \nonlykey\r\n");
  EXPECT_STREQ(dict.charValueForKey("key"), "value  ");
  EXPECT_EQ(dict.charValueForKey("onlykey"), nullptr);
}

TEST_F(DictText, BracedValueJoinsLines) {
  setText("[s]\nscript={first\nsecond} ignored\nnext=x\n");
  EXPECT_STREQ(dict.charValueForKey("script"), "firstsecond");
  EXPECT_STREQ(dict.charValueForKey("next"), "x");
  // A "}" without an opening brace is an ordinary character.
  setText("[s]\nk=a}b\n");
  EXPECT_STREQ(dict.charValueForKey("k"), "a}b");
}

// A number is read as atoi reads it, but whole: any run of leading zeros, and a number
// beyond an int as the limit on its side, never as a cut or wrapped part of it.
TEST_F(DictText, IntegerConversion) {
  struct Case {
    const char* value;
    int expected;
  } cases[] = {
      {"0000000000000000012345", 12345},
      {"00000000000000000023", 23},
      {"42abc", 42},
      {"x42", 0},
      {"-7", -7},
      {" \t+42", 42},
      {"+-5", 0},
      {"0-5", 0},
      {"-", 0},
      {"000", 0},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"99999999999999999999999999", INT_MAX},
      {"4294967319", INT_MAX},  // 2^32 + 23: not 23
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"-000000000000000000000000000000000000000000000000001", -1},
  };
  for (const Case& c : cases) {
    dict.setStringForKey("n", c.value);
    EXPECT_EQ(dict.intValueForKey("n"), c.expected) << c.value;
  }
}

// A numeric setting reads within its range: clamped (sizes, times, distances) or refused
// as a missing key reads, 0 (choices, colour numbers). The stored text stays as it is.
TEST_F(DictText, NumericSettingsReadWithinTheirRanges) {
  struct Case {
    const char* key;
    const char* value;
    int expected;
  } cases[] = {
      {"colorbg0", "2147483647", 0},
      {"colorbg0", "17", 0},
      {"colorbg0", "16", 16},
      {"colorfg0", "-1", 0},
      {"CURSORCOLOR", "1", 1},
      {"5250colfg26", "99", 0},
      {"offsetLeft", "-2147483648", 0},
      {"offsetTop", "2147483647", 4096},
      {"OffsetRight", "99999999999999", 4096},
      {"offsetBottom", "12", 12},
      {"PrintStop", "2147483647", 0},
      {"PrintStop", "-1", -1},
      {"PrintStop3", "2", 2},
      {"PrintStop3", "3", 0},
      {"printpause6", "100000", 99999},
      {"printpause7", "100000", 100000},  // there are six slots
      {"em3270idx", "3", 3},
      {"em3270idx", "2147483647", 0},
      {"em5250idx", "3", 0},
      {"port", "65559", 0},
      {"sshport", "0", 0},
      {"port", "23", 23},
      {"telnetkeepalive", "9999", 3600},
      {"lines", "100000", 100000},  // the screen keeps itself within its limits
  };
  for (const Case& c : cases) {
    dict.setStringForKey(c.key, c.value);
    EXPECT_EQ(dict.intValueForKey(c.key), c.expected) << c.key << "=" << c.value;
    EXPECT_EQ(dict.stringValueForKey(c.key), c.value);
  }
}

TEST_F(DictText, EmptyValueIsEmptyStringNotNull) {
  dict.setStringForKey("answerback", "");
  ASSERT_NE(dict.charValueForKey("answerback"), nullptr);
  EXPECT_STREQ(dict.charValueForKey("answerback"), "");
  char area[8];
  EXPECT_EQ(DictGetValue(dict.handle(), nullptr, "answerback", "d", area, sizeof area), 1);
  EXPECT_EQ(DictGetValue(dict.handle(), nullptr, "missing", "d", area, sizeof area), 0);
  EXPECT_STREQ(area, "d");
}

TEST_F(DictText, NullValueRemovesKey) {
  dict.setStringForKey("a", "1");
  dict.setStringForKey("b", "2");
  dict.setStringForKey("a", nullptr);
  EXPECT_EQ(dict.text(), "[Configuration]\nb=2\n");
  MorDict other;
  other.setStringForKey("missing", nullptr);
  EXPECT_EQ(other.text(), "[Configuration]\n");
}

TEST_F(DictText, OverlongLineStoresEmptyValue) {
  std::string key600(600, 'k'), value500(500, 'v'), key500(500, 'K'), value521(521, 'w');
  dict.setStringForKey(key600.c_str(), value500.c_str());
  EXPECT_STREQ(dict.charValueForKey(key600.c_str()), "");
  dict.setStringForKey(key500.c_str(), value521.c_str());
  EXPECT_EQ(dict.stringValueForKey(key500.c_str()), value521);
}

TEST_F(DictText, ValueCutAt1023) {
  setText("[s]\nk=" + std::string(3000, 'x') + "\n");
  EXPECT_EQ(dict.stringValueForKey("k").size(), 1023u);
}

TEST_F(DictText, LargeConfigurationLosesNothing) {
  for (int i = 0; i < 600; ++i) dict.setStringForKey(("key" + std::to_string(i)).c_str(), std::string(80, 'v').c_str());
  EXPECT_GT(dict.text().size(), 32768u);
  EXPECT_EQ(dict.stringValueForKey("key0"), std::string(80, 'v'));
  EXPECT_EQ(dict.stringValueForKey("key599"), std::string(80, 'v'));
}

// Many sets, overwrites, removals and gets against a plain model of ordered key lines:
// the index beside the text never disagrees with the text.
TEST(DictStore, AgreesWithAModelOverManyOperations) {
  MorDict dict;
  std::vector<std::pair<std::string, std::string>> model;  // lines in order
  auto find = [&](const std::string& key) {
    for (size_t i = 0; i < model.size(); ++i)
      if (strcasecmp(model[i].first.c_str(), key.c_str()) == 0) return static_cast<int>(i);
    return -1;
  };
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int step = 0; step < 6000; ++step) {
    std::string key = "Key" + std::to_string(next(400));
    if (next(2)) key[0] = 'k';  // the same key in another case
    uint32_t op = next(10);
    if (op < 6) {
      std::string value = "v" + std::to_string(step) + std::string(next(3), ' ');
      dict.setStringForKey(key.c_str(), value.c_str());
      int at = find(key);
      if (at < 0) {
        model.emplace_back(key, value);
      } else {
        model[static_cast<size_t>(at)] = {key, value};
      }
    } else if (op < 8) {
      dict.setStringForKey(key.c_str(), nullptr);
      if (int at = find(key); at >= 0) model.erase(model.begin() + at);
    } else {
      int at = find(key);
      const char* got = dict.charValueForKey(key.c_str());
      if (at < 0) {
        EXPECT_EQ(got, nullptr) << key;
      } else {
        ASSERT_NE(got, nullptr) << key;
        EXPECT_EQ(got, model[static_cast<size_t>(at)].second) << key;
      }
    }
  }
  std::string text = "[Configuration]\n";
  for (const auto& [key, value] : model) text += key + "=" + value + "\n";
  EXPECT_EQ(dict.text(), text);
}

TEST_F(DictText, NewKeysAfterSpecialLines) {
  // Each new key goes before the final empty line, whatever came before it.
  setText("[s]\na=1\n\n");
  dict.setStringForKey("b", "2");
  dict.setStringForKey("c", "3");
  EXPECT_EQ(dict.text(), "[s]\na=1\nb=2\nc=3\n\n");
  // A value holding a line break makes a second line, which is read as a key line.
  dict.setStringForKey("m", "x\nz=9");
  dict.setStringForKey("n", "4");
  EXPECT_EQ(dict.text(), "[s]\na=1\nb=2\nc=3\nm=x\nz=9\nn=4\n\n");
  EXPECT_EQ(dict.stringValueForKey("z"), "9");
  EXPECT_EQ(dict.stringValueForKey("n"), "4");
  // A text without a final line feed, and one with lines before its header.
  setText("junk=1\n[s]\na=1");
  dict.setStringForKey("b", "2");
  EXPECT_EQ(dict.text(), "junk=1\n[s]\na=1\nb=2\n");
  EXPECT_EQ(dict.charValueForKey("junk"), nullptr);
  EXPECT_EQ(dict.intValueForKey("a"), 1);
}

TEST(DictBridge, KeysThatDifferOnlyInCaseAreOne) {
  auto dict = morDictFromEntries({{"Port", "1"}, {"node", "h"}, {"port", "2"}}, "/k", std::nullopt, 0);
  EXPECT_EQ(dict->text(), "[Configuration]\nport=2\nnode=h\nsshConfigDir=/k\nuseAuth=0\n");
}

// Secrets whatever they hold, as the text syntax would have changed them.
const std::string kSecrets[] = {
    "pa{ss",        "pa}ss",         "{braced}",      "  leading",      "trailing  ",    "\tboth\t",
    "a=b",          "=",             "line\nbreak",   "cr\r\nlf",       "\n",            "",
    "gr\xC3\xBC\xC3\x9F", "\xE2\x82\xAC\xE2\x80\xA8", "\xFF\xFE",       std::string(3000, 'x'),
    std::string("nul\0inside", 10)};

TEST(DictSecrets, ReadBackByteForByteAndStayOutOfTheText) {
  for (const char* key : {"password", "sshPassphrase", "sslPrivateKeyPassword"}) {
    for (const std::string& secret : kSecrets) {
      MorDict dict;
      dict.setStringForKey("node", "h");
      dict.setStringForKey(key, secret);
      dict.setStringForKey("useAuth", "0");
      EXPECT_EQ(dict.stringValueForKey(key), secret) << key;
      EXPECT_EQ(dict.text(), "[Configuration]\nnode=h\nuseAuth=0\n") << key;
      // The C-string setter and getter carry everything but a NUL.
      std::string cString = secret.c_str();
      dict.setStringForKey(key, cString.c_str());
      ASSERT_NE(dict.charValueForKey(key), nullptr);
      EXPECT_EQ(std::string(dict.charValueForKey(key)), cString);
      // The same key in another case is the same secret; a null value removes it.
      std::string upper = key;
      for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(dict.stringValueForKey(upper.c_str()), cString);
      dict.setStringForKey(upper.c_str(), nullptr);
      EXPECT_EQ(dict.charValueForKey(key), nullptr);
      EXPECT_EQ(dict.stringValueForKey(key), "");
    }
  }
}

TEST(DictStore, NullHandleIsHarmless) {
  char area[4] = "zz";
  EXPECT_EQ(DictGetValue(nullptr, nullptr, "k", "d", area, sizeof area), 0);
  EXPECT_EQ(DictSetValue(nullptr, nullptr, "k", "v"), 0);
  DictClose(nullptr);
}

// The configuration's text never gives the SSH pass phrase: the connect that needs it
// takes it from the secret store.
TEST(DictBridge, AddsTheThreeKeysAndNoPassPhrase) {
  auto dict = morDictFromEntries({{"node", "h"}, {"sshPassphrase", "old"}}, "/keys", true, 0);
  EXPECT_EQ(dict->stringValueForKey("sshConfigDir"), "/keys");
  EXPECT_EQ(dict->intValueForKey("storePassword"), 1);
  EXPECT_EQ(dict->charValueForKey("sshPassphrase"), nullptr);
  EXPECT_EQ(dict->stringValueForKey("useAuth"), "0");
  auto without = morDictFromEntries({{"SSHPASSPHRASE", "old"}}, "/k", std::nullopt, 1);
  EXPECT_EQ(without->charValueForKey("storePassword"), nullptr);
  EXPECT_EQ(without->charValueForKey("sshPassphrase"), nullptr);
  EXPECT_EQ(without->intValueForKey("useAuth"), 1);
}

}  // namespace
}  // namespace bv
