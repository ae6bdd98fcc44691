// The script language of brisvale-session: the macro commands beside the others.
#include <gtest/gtest.h>

#include "tools/session/script.h"
#include "tools/session/session_driver.h"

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

TEST(SessionScript, UsageNamesTheMacroCommands) {
  for (const char* verb : {"record [TITLE]", "record-password", "record-secure TEXT", "record-stop", "play MACRO", "played"})
    EXPECT_NE(usage().find(verb), std::string::npos) << verb;
}

}  // namespace
}  // namespace bv::session
