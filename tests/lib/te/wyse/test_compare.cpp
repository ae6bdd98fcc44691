// The same full-screen programs run under a Wyse or IBM 3151 terminal type and under vt220 (streams
// recorded by record_compare_streams.py): replayed through brisvale-replay, the Wyse
// screen must show the same text as our VT220 screen.
//
// The TeleVideo entries have magic-cookie attributes (an attribute takes a screen
// position, terminfo xmc#1), so highlighted text moves by those positions on the real
// terminals too; for them only the text without blanks is compared, and only for a
// program that draws no lines (dialog draws ASCII lines there).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct Replay {
  int status = -1;
  std::vector<std::string> rows;  // screen rows and the cursor line
  std::string text;
};

Replay replay(int emulate, const std::string& file) {
  Replay r;
  std::string cmd = std::string(BV_REPLAY_BIN) + " --codepage '" + BV_BUNDLE_DIR + "/codepage.dat' --emulate " +
                    std::to_string(emulate) + " '" + file + "' 2>&1";
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.text.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  size_t start = 0;
  while (start < r.text.size()) {
    size_t nl = r.text.find('\n', start);
    if (nl == std::string::npos) nl = r.text.size();
    r.rows.push_back(r.text.substr(start, nl - start));
    start = nl + 1;
  }
  return r;
}

std::string withoutBlanks(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

struct CompareCase {
  const char* program;
  const char* term;
  int emulate;
  bool blanksIgnored;
};

TEST(WyseCompare, SameTextAsTheVt220Screen) {
  const std::string dir = std::string(BV_STREAMS_DIR) + "/compare/";
  Replay probe = replay(12, dir + "less.vt220.bin");
  if (probe.status != 0) GTEST_SKIP() << "brisvale-replay --emulate 12 (VT220) does not work yet: " << probe.text;
  const CompareCase cases[] = {
      {"dialog", "wy60", 18, false},     {"dialog", "wy50", 17, false},   {"dialogmenu", "wy60", 18, false},
      {"dialogmenu", "wy50", 17, false}, {"less", "wy60", 18, false},     {"less", "wy50", 17, false},
      {"less", "tvi950", 9, true},       {"less", "tvi925", 8, true},     {"dialog", "ibm3151", 20, false},
      {"dialogmenu", "ibm3151", 20, false}, {"less", "ibm3151", 20, false},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.term);
    Replay vt = replay(12, dir + c.program + ".vt220.bin");
    Replay wy = replay(c.emulate, dir + c.program + "." + c.term + ".bin");
    ASSERT_EQ(vt.status, 0) << vt.text;
    ASSERT_EQ(wy.status, 0) << wy.text;
    ASSERT_EQ(vt.rows.size(), wy.rows.size());
    for (size_t i = 0; i < vt.rows.size(); ++i) {
      if (c.blanksIgnored) {
        if (vt.rows[i].rfind("cursor", 0) == 0) continue;
        EXPECT_EQ(withoutBlanks(wy.rows[i]), withoutBlanks(vt.rows[i])) << "row " << i;
      } else {
        EXPECT_EQ(wy.rows[i], vt.rows[i]) << "row " << i;
      }
    }
  }
}

}  // namespace
