// The script language of brisvale-session: the macro commands beside the others.
#include <gtest/gtest.h>

#include "tools/session/script.h"
#include "tools/session/session_driver.h"
#include "lib/te/te/emulations.h"

namespace bv::session {
namespace {

TEST(SessionScript, MacroCommandsParseWithTheirArguments) {
  std::vector<Command> commands;
  std::string error;
  ASSERT_TRUE(parseScript("record\nrecord Login macro\nrecord-user\nrecord-password\nrecord-secure 4711\n"
                          "record-stop\nplay login.bvmacro\nplayed\n",
                          commands, error))
      << error;
  ASSERT_EQ(commands.size(), 8u);
  EXPECT_EQ(commands[1].verb, "record");
  EXPECT_EQ(commands[1].argument, "Login macro");
  EXPECT_EQ(commands[4].argument, "4711");
  EXPECT_EQ(commands[6].argument, "login.bvmacro");
  EXPECT_EQ(commands[7].line, 8);
}

TEST(SessionScript, MacroCommandsThatNeedAnArgumentSayWhich) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"play\n", "script line 1: \"play\" needs an argument"},
      {"wait x\nrecord-secure\n", "script line 2: \"record-secure\" needs an argument"},
      {"record-pause\n", "script line 1: unknown command \"record-pause\""},
  };
  for (const Case& c : cases) {
    std::vector<Command> commands;
    std::string error;
    EXPECT_FALSE(parseScript(c.script, commands, error)) << c.script;
    EXPECT_EQ(error, c.message);
  }
}

// "records N" waits for the host's N-th whole record: a count, nothing else.
TEST(SessionScript, RecordsTakesACount) {
  std::vector<Command> commands;
  std::string error;
  ASSERT_TRUE(parseScript("records 0\nrecords 12\n", commands, error)) << error;
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1].argument, "12");
  for (const char* bad : {"records\n", "records 2x\n", "records -1\n"}) {
    EXPECT_FALSE(parseScript(bad, commands, error)) << bad;
    EXPECT_NE(error.find("\"records\" needs a"), std::string::npos) << error;
  }
  EXPECT_NE(usage().find("records N"), std::string::npos);
}

TEST(SessionScript, UsageNamesTheMacroCommands) {
  for (const char* verb : {"record [TITLE]", "record-password", "record-secure TEXT", "record-stop", "play MACRO", "played"})
    EXPECT_NE(usage().find(verb), std::string::npos) << verb;
}

// A key name sends the key as the session's keyboard sends it: the shared code (0xF000 +
// code from 256 on), which the key road hands to the engine under the engine's own code
// (a 5250 Enter as Record Advance, Reset as 1175, Help as 257). f1 ... f24 are the IBM
// keyboards' PF keys, while a character session keeps its own f1 ... f20; the names of
// the keyboards' labels, the key-name table and the 3270 key map all reach the same key.
TEST(SessionScript, KeyNamesOfEachKeyboard) {
  struct Case {
    const char* name;
    int mode;
    int code;  // -1: that keyboard has no such key
  } cases[] = {
      {"fieldexit", kMode5250, 1161}, {"FieldPlus", kMode5250, 1159}, {"field+", kMode5250, 1159},
      {"field-", kMode5250, 1160},    {"fldex", kMode5250, 1161},     {"rollup", kMode5250, 1172},
      {"rolldown", kMode5250, 1173},  {"help", kMode5250, 457},       {"print", kMode5250, 304},
      {"dup", kMode5250, 1163},       {"fieldmark", kMode5250, 1162}, {"f1", kMode5250, 1120},
      {"f12", kMode5250, 1131},       {"f13", kMode5250, 1132},       {"f24", kMode5250, 1143},
      {"pf24", kMode5250, 1143},      {"enter", kMode5250, 13},       {"reset", kMode5250, 1174},
      {"errorreset", kMode5250, 1175}, {"sysreq", kMode5250, 1157},   {"attn", kMode5250, 1151},
      {"tab", kMode5250, 9},          {"testreq", kMode5250, 1156},   {"erase", kMode5250, 1166},
      {"f25", kMode5250, -1},         {"f01", kMode5250, -1},         {"f0", kMode5250, -1},
      {"newline", kMode5250, -1},     {"pf3", kMode3270, 1122},       {"f3", kMode3270, 1122},
      {"pfk3", kMode3270, 1122},      {"pa2", kMode3270, 1145},       {"clear", kMode3270, 1148},
      {"eraseeof", kMode3270, 1150},  {"eeof", kMode3270, 1150},      {"eraseinput", kMode3270, 1149},
      {"btab", kMode3270, 1147},      {"ferase", kMode3270, 1166},    {"insert", kMode3270, 300},
      {"nl", kMode3270, 1153},        {"fieldexit", kMode3270, -1},   {"help", kMode3270, -1},
      {"f1", kModeCharacter, 256},    {"f20", kModeCharacter, 275},   {"f21", kModeCharacter, -1},
      {"pf1", kModeCharacter, 1120},  {"insert", kModeCharacter, 300}, {"delete", kModeCharacter, 301},
      {"kp7", kModeCharacter, 288},   {"fieldexit", kModeCharacter, -1}, {"0x1b", kModeCharacter, 0x1B},
      {"0xF114", kMode5250, 0xF114},
  };
  for (const Case& c : cases) {
    const int want = c.code < 0 || c.name[0] == '0' ? c.code : c.code < 256 ? c.code : 0xF000 + c.code;
    EXPECT_EQ(namedKey(c.name, c.mode), want) << c.name << " in mode " << c.mode;
  }
  // A script naming them parses whatever mode it will run in; a name no keyboard has is
  // refused with the line.
  std::vector<Command> commands;
  std::string error;
  EXPECT_TRUE(parseScript("key fieldexit\nkey f24\nkey rollup\nkey pfk3\nkey 0x41\n", commands, error)) << error;
  EXPECT_FALSE(parseScript("type a\nkey fieldexi\n", commands, error));
  EXPECT_EQ(error, "script line 2: unknown key \"fieldexi\"");
  EXPECT_FALSE(parseScript("key 0x\n", commands, error));
}

// The usage text lists the key names.
TEST(SessionScript, UsageListsTheKeyNames) {
  for (const char* name : {"fieldexit (fldex)", "pf1-pf24 (f1-f24, pfk1-pfk24)", "eraseeof (eeof, ereof)", "errorreset"})
    EXPECT_NE(usage().find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace bv::session
