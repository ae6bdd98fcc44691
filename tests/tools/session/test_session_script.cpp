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

// In a 5250 session the 5250 keyboard's names send its key codes; f1 ... f24 are its
// command keys there, while a character session keeps its own f1 ... f20.
TEST(SessionScript, Ibm5250KeyNames) {
  struct Case {
    const char* name;
    int code;
  } cases[] = {
      {"fieldexit", 1161}, {"FieldPlus", 1159}, {"fieldminus", 1160}, {"rollup", 1172}, {"rolldown", 1173},
      {"help", 257},       {"print", 304},      {"dup", 1163},        {"fieldmark", 1162}, {"f1", 1120},
      {"f12", 1131},       {"f13", 1132},       {"f24", 1143},        {"pf24", 1143},     {"enter", 1169},
      {"reset", 1175},     {"sysreq", 1157},    {"attn", 1151},       {"tab", 9},
  };
  // Codes from 256 on travel as private-use values, as a hardware keyboard sends them.
  for (const Case& c : cases) EXPECT_EQ(namedKey(c.name, kMode5250), c.code < 256 ? c.code : 0xF000 + c.code) << c.name;
  EXPECT_EQ(namedKey("f25", kMode5250), -1);
  EXPECT_EQ(namedKey("f01", kMode5250), -1);
  EXPECT_EQ(namedKey("f1", kModeCharacter), 0xF000 + 256);
  EXPECT_EQ(namedKey("fieldexit", kModeCharacter), -1);
  // A script naming them parses whatever mode it will run in.
  std::vector<Command> commands;
  std::string error;
  EXPECT_TRUE(parseScript("key fieldexit\nkey f24\nkey rollup\n", commands, error)) << error;
  EXPECT_FALSE(parseScript("key fieldexi\n", commands, error));
}

}  // namespace
}  // namespace bv::session
