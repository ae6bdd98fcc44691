// brisvale-replay --mode 5250: host records from a file through the 5250 engine, the
// screen and cursor printed, the records sent back as reply lines.
#include <gtest/gtest.h>

#include <sstream>

#include "support/tempdir.h"
#include "tools/replay/replay.h"

namespace bv::test {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Replay5250, RecordsShowTheirScreenAndTheRepliesAreListed) {
  const std::string path = std::string(BV_TEST_DATA) + "/5250_query.records";
  replay::Options o;
  std::string error;
  ASSERT_TRUE(replay::parseArgs({"--mode", "5250", "--records", path, "--replies"}, o, error)) << error;
  std::string out;
  ASSERT_EQ(replay::run(o, readFile(path), out, error), 0) << error;
  const std::vector<std::string> lines = linesOf(out);
  ASSERT_EQ(lines.size(), 24u + 1 + 2);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "  Name    AB");
  EXPECT_EQ(lines[23], "");
  EXPECT_EQ(lines[24], "cursor 1 10");
  // The query reply: cursor 0 0, AID 88, its length, class and type, the station's
  // description (a 3179 model 2 display).
  const std::string query = "004712A0000004000000" "0000" "88" "003A" "D970" "80" "0600" "010100" +
                            std::string(32, '0') + "01" "F3F1F7F9" "F0F0F2" "02" + std::string(12, '0') + "01" +
                            std::string(8, '0') + "7F" "11" + std::string(20, '0');
  EXPECT_EQ(lines[25], "reply " + query);
  EXPECT_EQ(lines[26], "reply 001212A00000040000" "06" "C1C2404040404040");
}

TEST(Replay5250, BadRecordFilesAndModesAreRefused) {
  replay::Options o;
  std::string error;
  EXPECT_FALSE(replay::parseArgs({"--mode", "3179", "--records", "x"}, o, error));
  replay::Options five;
  ASSERT_TRUE(replay::parseArgs({"--mode", "5250", "--records", "x"}, five, error)) << error;
  std::string out;
  EXPECT_EQ(replay::run(five, "0011 12A0 0\n", out, error), 2);
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  error.clear();
  EXPECT_EQ(replay::run(five, "# comment\n00zz\n", out, error), 2);
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  // A record that lies about its length is skipped; the screen stays empty.
  error.clear();
  out.clear();
  EXPECT_EQ(replay::run(five, "00FF12A00000040000030440\n", out, error), 0) << error;
  EXPECT_EQ(linesOf(out).back(), "cursor 0 0");
}

// Keys are named as everywhere else (the one key-name table) and reach the engine under
// its own codes: Reset ends an input error, Field Exit empties the rest of the field, F3
// and PF3 are the same command key. Before, these names were typed as their letters or
// as stray characters.
TEST(Replay5250, NamedKeysReachTheEngine) {
  const std::string path = std::string(BV_TEST_DATA) + "/5250_query.records";
  struct Case {
    const char* keys;
    const char* row;        // the screen's second row
    const char* lastReply;  // the last record sent, after the two the records ask for
  } cases[] = {
      {"<field->X", "  Name    AB", nullptr},             // Field - in an alphanumeric field: error 0016, X refused
      {"<field-><reset>X", "  Name    XB", nullptr},     // Reset ends the error
      {"<Field-><ErrorReset>X", "  Name    XB", nullptr},
      {"<field-><help>", "  Name    AB", "000C12A00000040100000016"},  // the help of the error
      {"<fieldexit>", "  Name", nullptr},
      {"X<field+>", "  Name    X", nullptr},
      {"XY<left><erase>", "  Name    Y", nullptr},
      {"<f3>", "  Name    AB", "000D12A0000004000003020B33"},
      {"<pf3>", "  Name    AB", "000D12A0000004000003020B33"},
      {"<pfk3>", "  Name    AB", "000D12A0000004000003020B33"},
      {"<help>", "  Name    AB", "000D12A0000004000003020BF3"},
      {"<rollup>", "  Name    AB", "000D12A0000004000003020BF5"},
      {"X<enter>", "  Name    XB", "000D12A0000004000003020CF1"},
  };
  for (const Case& c : cases) {
    replay::Options o;
    std::string error, out;
    ASSERT_TRUE(replay::parseArgs({"--mode", "5250", "--records", path, "--replies", "--keys", c.keys}, o, error)) << error;
    ASSERT_EQ(replay::run(o, readFile(path), out, error), 0) << c.keys << ": " << error;
    const std::vector<std::string> lines = linesOf(out);
    EXPECT_EQ(lines[1], c.row) << c.keys;
    EXPECT_EQ(lines.back(), c.lastReply ? std::string("reply ") + c.lastReply : lines[26]) << c.keys;
    EXPECT_EQ(lines.size(), 27u + (c.lastReply ? 1 : 0)) << c.keys;
  }
}

// A name the 5250 keyboard has no key of is an error that names it; nothing is typed.
TEST(Replay5250, UnknownKeyNamesAreErrors) {
  for (const char* name : {"bogus", "newline", "f25", "kp7"}) {
    replay::Options o;
    std::string error, out;
    ASSERT_TRUE(replay::parseArgs({"--mode", "5250", "--records", "-", "--keys", std::string("A<") + name + ">"}, o, error));
    EXPECT_EQ(replay::run(o, "", out, error), 2) << name;
    EXPECT_NE(error.find(std::string("<") + name + ">"), std::string::npos) << error;
    EXPECT_EQ(out, "") << name;
  }
}

// A line holding only "-" is a record end with no data; the records around it are
// played as before. "-" with anything else on the line is refused.
TEST(Replay5250, ADashLineIsAnEmptyRecord) {
  const std::string path = std::string(BV_TEST_DATA) + "/5250_query.records";
  const std::string records = readFile(path);
  replay::Options o;
  std::string error, plain, dashed;
  ASSERT_TRUE(replay::parseArgs({"--mode", "5250", "--records", path, "--replies"}, o, error)) << error;
  ASSERT_EQ(replay::run(o, records, plain, error), 0) << error;
  ASSERT_EQ(replay::run(o, "-\n" + records + " - \n-\r\n", dashed, error), 0) << error;
  EXPECT_EQ(dashed, plain);
  for (const char* bad : {"--\n", "- 00\n", "-0\n"}) {
    std::string out;
    EXPECT_EQ(replay::run(o, bad, out, error), 2) << bad;
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace bv::test
