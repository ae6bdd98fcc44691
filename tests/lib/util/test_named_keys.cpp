// The one table of key names: what each keyboard calls its keys, and the code each IBM
// engine takes for a key.
#include "lib/util/named_keys.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "lib/util/keynames.h"

namespace bv {
namespace {

constexpr KeyFamily kFamilies[] = {KeyFamily::Character, KeyFamily::Ibm3270, KeyFamily::Ibm5250};

// Every name of every row, numbered runs spelt out, with the code it stands for.
std::multimap<std::string, int> allNames(KeyFamily family) {
  std::multimap<std::string, int> names;
  for (const NamedKey* k = kNamedKeys; k->names; ++k) {
    const bool on = family == KeyFamily::Character ? k->character
                    : family == KeyFamily::Ibm3270 ? k->on3270 != 0
                                                   : k->on5250 != 0;
    if (!on) continue;
    std::string list = std::string(k->names) + " ";
    for (size_t at = 0, end; (end = list.find(' ', at)) != std::string::npos; at = end + 1) {
      std::string name = list.substr(at, end - at);
      size_t hash = name.find('#');
      for (int n = 1; n <= k->count; ++n)
        names.emplace(hash == std::string::npos ? name : name.substr(0, hash) + std::to_string(n), k->code + n - 1);
    }
  }
  return names;
}

// On one keyboard a name stands for one key, and each name reaches the key it names
// whatever its case; a key's shown name leads back to it.
TEST(NamedKeys, EachNameOfAKeyboardReachesOneKey) {
  for (KeyFamily family : kFamilies) {
    const std::multimap<std::string, int> names = allNames(family);
    for (const auto& [name, code] : names) {
      EXPECT_EQ(names.count(name), 1u) << name << " names two keys";
      EXPECT_EQ(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << name;
      std::string upper = name;
      for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      // (Character sessions look at the key-name table first: a name there means the same.)
      EXPECT_EQ(keyCodeForName(upper, family), code) << name;
      EXPECT_EQ(keyCodeForName(keyNameForCode(code, family), family), code) << name;
      EXPECT_TRUE(isKeyName(name));
    }
  }
}

// A code belongs to one row, so the translation of a code is never in doubt.
TEST(NamedKeys, RowsHoldDisjointCodes) {
  for (const NamedKey* a = kNamedKeys; a->names; ++a)
    for (const NamedKey* b = a + 1; b->names; ++b)
      EXPECT_TRUE(a->code + a->count <= b->code || b->code + b->count <= a->code) << a->names << " / " << b->names;
}

TEST(NamedKeys, LookupsOnEachKeyboard) {
  struct Case {
    const char* name;
    KeyFamily family;
    int code;
  } cases[] = {
      {"pf24", KeyFamily::Ibm3270, 1143}, {"pf25", KeyFamily::Ibm3270, -1},    {"pf0", KeyFamily::Ibm3270, -1},
      {"pf03", KeyFamily::Ibm3270, -1},   {"pf", KeyFamily::Ibm3270, -1},      {"f3", KeyFamily::Ibm5250, 1122},
      {"F3", KeyFamily::Character, 258},  {"pa3", KeyFamily::Ibm5250, 1146},   {"pa4", KeyFamily::Ibm5250, -1},
      {"Field+", KeyFamily::Ibm5250, 1159}, {"field+", KeyFamily::Ibm3270, -1}, {"esc", KeyFamily::Ibm3270, -1},
      {"esc", KeyFamily::Character, 27},  {"kp7", KeyFamily::Ibm5250, -1},     {"", KeyFamily::Character, -1},
      {"fm", KeyFamily::Ibm3270, 1162},   {"dp", KeyFamily::Ibm5250, 1163},    {"reshow", KeyFamily::Ibm3270, 1152},
  };
  for (const Case& c : cases) EXPECT_EQ(keyCodeForName(c.name, c.family), c.code) << c.name;
  EXPECT_FALSE(isKeyName("fieldexi"));
  EXPECT_FALSE(isKeyName("f"));
}

// The one translation between the keyboards' codes and the engines': what the key road
// and the replay tool hand each engine. Macro files keep the codes they were recorded
// with, the engines' own among them (brisvale-session once sent a 5250 Enter as 1169,
// Reset as 1175, Help as 257): those reach the engine as before.
TEST(NamedKeys, EachEngineTakesAKeyUnderItsOwnCode) {
  struct Case {
    KeyFamily family;
    int code, engine;
  } cases[] = {
      {KeyFamily::Ibm5250, 13, 1169},   {KeyFamily::Ibm3270, 13, 13},     {KeyFamily::Ibm5250, 1174, 1175},
      {KeyFamily::Ibm5250, 1169, 1169}, {KeyFamily::Ibm3270, 1169, 13},
      {KeyFamily::Ibm5250, 1175, 1175}, {KeyFamily::Ibm3270, 1175, 1174}, {KeyFamily::Ibm5250, 457, 257},
      {KeyFamily::Ibm3270, 457, -1},    {KeyFamily::Ibm5250, 1166, 319},  {KeyFamily::Ibm3270, 1166, 1166},
      {KeyFamily::Ibm3270, 1161, -1},   {KeyFamily::Ibm5250, 1153, -1},   {KeyFamily::Ibm5250, 1168, -1},
      {KeyFamily::Ibm3270, 1164, -1},   {KeyFamily::Ibm3270, 291, '-'},   {KeyFamily::Ibm5250, 291, 291},
      {KeyFamily::Ibm5250, 1143, 1143}, {KeyFamily::Ibm5250, 'A', 'A'},   {KeyFamily::Ibm5250, 600, 600},
      {KeyFamily::Ibm5250, 257, 257},   {KeyFamily::Ibm5250, 1161, 1161}, {KeyFamily::Ibm5250, 1120, 1120},   {KeyFamily::Ibm3270, 1177, 1177}, {KeyFamily::Character, 1174, 1174},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ibmEngineKey(c.family, c.code), c.engine) << c.code << " on " << static_cast<int>(c.family);
  // Every name of an IBM keyboard reaches its engine.
  for (KeyFamily family : {KeyFamily::Ibm3270, KeyFamily::Ibm5250})
    for (const auto& [name, code] : allNames(family)) EXPECT_GT(ibmEngineKey(family, code), 0) << name;
}

TEST(NamedKeys, TheHelpListsEveryIbmName) {
  const std::string help = keyNamesHelp();
  for (const NamedKey* k = kNamedKeys; k->names; ++k)
    if (k->on3270 || k->on5250) {
      std::string first(k->names);
      first = first.substr(0, first.find(' '));
      if (first.find('#') != std::string::npos) first.replace(first.find('#'), 1, "1");
      EXPECT_NE(help.find("  " + first), std::string::npos) << first;
    }
  for (const char* shown : {"(field+, fldplus)", "pf1-pf24 (f1-f24, pfk1-pfk24)", "f1-f20", "kp0-kp9", "recordbackspace"})
    EXPECT_NE(help.find(shown), std::string::npos) << shown;
}

}  // namespace
}  // namespace bv
