// The .bvmacro format without a session: line values, line splitting, escaped texts,
// the wait text of received data and the dialog script of a character-mode macro.
#include <gtest/gtest.h>

#include "session/dialog/dialog.h"
#include "session/macros/macros.h"
#include "lib/util/keynames.h"

namespace bv {
namespace {

TEST(MacroLine, ValuesStartAfterBlanksAndEndAtTheLineEnd) {
  struct Case {
    std::string line;
    char kind;
    std::string value, word;
  } cases[] = {
      {"T  My Macro\r", 'T', "My Macro", "My"},
      {"wlogin: ", 'w', "login: ", "login:"},
      {"k 13 (?)", 'k', "13 (?)", "13"},
      {"u", 'u', "", ""},
      {"", 0, "", ""},
      {"h\t0123abcd\n", 'h', "0123abcd", "0123abcd"},
  };
  for (const Case& c : cases) {
    MacroLine l = parseMacroLine(c.line);
    EXPECT_EQ(l.kind, c.kind) << c.line;
    EXPECT_EQ(l.value, c.value) << c.line;
    EXPECT_EQ(l.word(), c.word) << c.line;
  }
  MacroLine a = parseMacroLine("a 3  12 Ready to go");
  EXPECT_EQ(a.word(0), "3");
  EXPECT_EQ(a.word(1), "12");
  EXPECT_EQ(a.rest(2), "Ready to go");
  EXPECT_EQ(a.word(7), "");
}

TEST(MacroLine, TextLinesEndAtEitherLineEndAndAPairCountsOnce) {
  EXPECT_EQ(splitMacroPlayerLines("t a\r\nt b\n\rt c\rt d\n\nt e", false).lines,
            (std::vector<std::string>{"t a", "t b", "t c", "t d", "t e"}));
  EXPECT_EQ(splitMacroPlayerLines("t a\r\nt b\rt c\n\nu", true).lines,
            (std::vector<std::string>{"t a\r", "t b\rt c", "", "u"}))
      << "a file's lines end at a line feed alone";
}

// The player takes every line whole, however long the file: a line longer than it takes
// refuses the macro, named by its number; none is ever cut into steps.
TEST(MacroLine, ThePlayerTakesLinesWholeOrNone) {
  struct Case {
    size_t length;      // of the third line, its kind letter included
    bool fromFile;
    const char* end;    // the third line's end
    size_t tooLong;     // the line named, 0: played
  } cases[] = {
      {1022, true, "\n", 0},   {1023, true, "\n", 0},      {1024, true, "\n", 3},
      {5000, true, "\n", 3},   {1023, true, "\r\n", 0},   {1024, true, "\r\n", 3},
      {1022, false, "\r", 0},  {1023, false, "\r\n", 0},  {1024, false, "\r", 3},
      {70000, false, "\n", 3},
  };
  for (const Case& c : cases) {
    std::string third = "t " + std::string(c.length - 2, 'x');
    std::string content = "T t\nE 1\n" + third + c.end + "u\n";
    MacroPlayerLines read = splitMacroPlayerLines(content, c.fromFile);
    SCOPED_TRACE(std::to_string(c.length) + (c.fromFile ? " file" : " text"));
    EXPECT_EQ(read.tooLongLine, c.tooLong);
    if (c.tooLong) {
      EXPECT_TRUE(read.lines.empty());
      EXPECT_EQ(read.tooLongLength, c.length);
    } else {
      ASSERT_EQ(read.lines.size(), 4u);
      EXPECT_EQ(parseMacroLine(read.lines[2]).value, third.substr(2));
      EXPECT_EQ(read.lines[3], "u");
    }
  }
  // Lines of the longest kind, one after another, each read whole wherever it starts.
  std::string many;
  for (int i = 0; i < 40; ++i) many += "t " + std::string(kMacroPlayerLine - 2, static_cast<char>('a' + i % 26)) + "\n";
  MacroPlayerLines read = splitMacroPlayerLines(many, true);
  ASSERT_EQ(read.lines.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(read.lines[i], "t " + std::string(kMacroPlayerLine - 2, static_cast<char>('a' + i % 26)));
}

// No reader cuts a long line into steps: the header values, the secure-text accounts
// and the import's rewrite see one step where a cut at 255, 1023 or 2047 bytes would
// have started a title, a secure text or a password step.
TEST(MacroLine, EveryReaderTakesFileLinesWhole) {
  EXPECT_EQ(splitMacroFileLines("T x\nt abcdefgh\n\nu"), (std::vector<std::string>{"T x", "t abcdefgh", "", "u"}));
  std::string text(3000, 'x');
  text.replace(253, 6, "T Evil");
  text.replace(1021, 6, "s acct");
  text.replace(2045, 1, "p");
  const std::string content = "T Mine\nE 1\nt " + text + "\nu\n";
  const auto header = macroHeaderValues(content);
  ASSERT_FALSE(header.empty());
  EXPECT_EQ(header[0], (std::pair<std::string, std::string>{"title", "Mine"}));
  EXPECT_TRUE(macroSecureAccounts(content).empty());
  int asked = 0;
  EXPECT_EQ(macroWithSecureAccounts(content, [&](const std::string&) { return std::to_string(++asked); }), content);
  EXPECT_EQ(asked, 0);
}

TEST(MacroText, WaitTextIsTheShortestUniqueEnd) {
  struct Case {
    std::string received, want;
  } cases[] = {
      {"login: ", "login: "},                      // nine bytes or fewer: whole
      {"123456789", "123456789"},
      {"xxxxxxxxxxABCDE", "ABCDE"},
      {"ABCDExxxxxABCDE", "xABCDE"},
      {"\r\nPassword: ", "ord: "},
      {"aaaaaaaaaaaa", "aaaaaaaaaaaa"},            // no unique end: all of it
  };
  for (const Case& c : cases) EXPECT_EQ(macroWaitTail(c.received), c.want) << c.received;
}

TEST(MacroText, SentTextIsEscapedAndSplitWithoutLoss) {
  EXPECT_EQ(macroSendLines("bob\r"), (std::vector<std::string>{"bob^M"}));
  EXPECT_EQ(macroSendLines("echo \"$HOME\" 'x' \\"), (std::vector<std::string>{"echo \\x22\\x24HOME\\x22 \\x27x\\x27 \\\\"}));
  // A caret typed as a character comes back as a caret, not as a control.
  std::vector<std::string> caret = macroSendLines("a^Ab");
  ASSERT_EQ(caret.size(), 1u);
  char expanded[256];
  EXPECT_STREQ(strconv(expanded, caret[0].c_str(), 0), "a^Ab");
  // Long typing is split into lines that each expand whole, together the original.
  std::string typed;
  for (int i = 0; i < 300; ++i) typed += static_cast<char>(i % 3 == 0 ? 1 + i % 26 : 'a' + i % 26);
  std::string back;
  for (const std::string& line : macroSendLines(typed)) {
    EXPECT_LE(line.size(), kMacroTextMax);
    back += strconv(expanded, line.c_str(), 0);
  }
  EXPECT_EQ(back, typed);
}

std::string script(std::initializer_list<const char*> lines, bool* scriptMode = nullptr) {
  ScriptBuild b;
  for (const char* l : lines) b.add(parseMacroLine(l));
  if (scriptMode) *scriptMode = b.scriptMode;
  return b.script;
}

TEST(MacroScript, CharacterMacroBecomesADialogScript) {
  bool mode = false;
  EXPECT_EQ(script({"T Login", "E 1", "w login:", "u", "w Password:", "p", "t ls^M"}, &mode),
            "\x13login:\x13\x15\x13Password:\x13\x10ls^M");
  EXPECT_TRUE(mode);
  EXPECT_EQ(script({"E 1", "n 3"}), "\x17\x17\x17");
  // Without script mode user and password are not script steps.
  EXPECT_EQ(script({"E 0", "u", "p"}, &mode), "");
  EXPECT_FALSE(mode);
  EXPECT_EQ(script({"E x", "E 00"}, &mode), "");
  EXPECT_FALSE(mode);
  // A "w" line turns script mode on even when its text is empty.
  EXPECT_EQ(script({"w ", "u"}, &mode), "\x15");
  EXPECT_TRUE(mode);
  // A count that is no number pauses not at all; a huge one is bounded.
  EXPECT_EQ(script({"n many"}), "");
  EXPECT_EQ(script({"n 99999999999"}).size(), 3600u);
}

// A stored pause plays as the macro screen reads it, within 0 to 3600 seconds: a whole
// number of any length brought into the range, anything else (a leading number before
// other text, another script's digits, a sign, an exponent) not at all.
TEST(MacroScript, AStoredPausePlaysWithinItsRange) {
  struct Case {
    std::string line;
    size_t seconds;
  } const cases[] = {
      {"n 0003", 3},       {"n 3600", 3600}, {"n 3601", 3600}, {"n " + std::string(20, '9'), 3600},
      {"n " + std::string(25, '0') + "2", 2},  {"n 3x", 0},     {"n \xD9\xA3", 0}, {"n 1e2", 0},
      {"n -5", 0},         {"n +2", 0},       {"n 0", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(script({c.line.c_str()}), std::string(c.seconds, '\x17')) << c.line;
}

TEST(MacroScript, ControlBytesInAFileCannotBecomeInstructions) {
  // A raw 0x10 would send the password at once; 0x13 would start a wait.
  EXPECT_EQ(script({"t a\x10z", "w b\x13"}), "a^Pz\x13" "b^S\x13");
  EXPECT_EQ(script({"w "}), "") << "an empty wait waits for nothing";
}

TEST(MacroScript, SecureTextTravelsProtectedAndDecodesBack) {
  ScriptBuild b;
  b.add(parseMacroLine("w Secret:"));
  ASSERT_TRUE(b.addSecure("s3cr\"et$"));
  ASSERT_EQ(b.script.substr(0, 9), "\x13Secret:\x13");
  std::string coded = b.script.substr(9);
  ASSERT_GE(coded.size(), 2u);
  EXPECT_EQ(coded.front(), '\x05');
  EXPECT_EQ(coded.back(), '\x05');
  EXPECT_EQ(coded.find("s3cr"), std::string::npos) << "the text does not stand in the script";
  char decoded[300];
  std::string inner = coded.substr(1, coded.size() - 2);
  ASSERT_GT(tsldecrypt(inner.c_str(), decoded, static_cast<int>(inner.size()), sizeof decoded), 0);
  EXPECT_STREQ(decoded, "s3cr\"et$");
  EXPECT_FALSE(b.addSecure(std::string(300, 'x'))) << "too long for the interpreter";
}

TEST(MacroHeader, LaterLinesReplaceEarlierOnes) {
  auto values = macroHeaderValues("T One\nH host.example\nE 1\nL F1\nK 112\nT Two\nw x\n");
  std::map<std::string, std::string> m(values.begin(), values.end());
  EXPECT_EQ(m["title"], "Two");
  EXPECT_EQ(m["host"], "host.example");
  EXPECT_EQ(m["emulation"], "1");
  EXPECT_EQ(m["keylabel"], "F1");
  EXPECT_EQ(m["key"], "112");
  EXPECT_EQ(values.size(), 5u);
}

}  // namespace
}  // namespace bv
