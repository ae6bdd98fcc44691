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

}  // namespace
}  // namespace bv::test
