// Hand-made host streams with their expected screens, replayed through
// brisvale-replay. Each case file in tests/data/te-streams/wyse/ and ibm3151/ holds:
//
//   # what terminal behaviour the case checks
//   emulate N              configuration "emulate" index
//   keys TEXT              optional: keys typed after the stream (--keys)
//   stream TEXT            host bytes, escapes \e \r \n \t \\ \xNN (several lines join)
//   screen                 then the expected rows from row 0 (rows not listed are blank)
//   ...
//   cursor ROW COL
//   cells R ...            optional: a row's attribute runs as --cells prints them
//   replies TEXT           optional: the bytes sent to the host (--replies form)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct StreamCase {
  std::string name;
  int emulate = -1;
  std::string keys;
  std::string stream;
  std::vector<std::string> screen;
  std::string cursor;
  std::string replies;
  bool haveReplies = false;
  std::vector<std::string> cells;
};

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 'e': out += '\x1b'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 's': out += ' '; break;
      case 'x':
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      default: out += c; break;
    }
  }
  return out;
}

StreamCase load(const std::string& path, const std::string& name) {
  StreamCase c;
  c.name = name;
  std::ifstream in(path);
  std::string line;
  bool inScreen = false;
  while (std::getline(in, line)) {
    if (inScreen) {
      if (line.rfind("cursor ", 0) == 0) {
        c.cursor = line;
        inScreen = false;
      } else {
        c.screen.push_back(line);
      }
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("emulate ", 0) == 0) c.emulate = std::stoi(line.substr(8));
    else if (line.rfind("keys ", 0) == 0) c.keys = line.substr(5);
    else if (line.rfind("stream ", 0) == 0) c.stream += unescape(line.substr(7));
    else if (line == "screen") inScreen = true;
    else if (line.rfind("cells ", 0) == 0) c.cells.push_back(line);
    else if (line.rfind("replies", 0) == 0) {
      c.haveReplies = true;
      c.replies = line.size() > 8 ? line.substr(8) : "";
    }
  }
  return c;
}

std::vector<std::string> caseFiles(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 5 && n.compare(n.size() - 5, 5, ".case") == 0) names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string runReplay(const StreamCase& c, const std::string& bundle) {
  char tmpl[] = "/tmp/bv-wyse-stream-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) return "mkstemp failed";
  if (write(fd, c.stream.data(), c.stream.size()) != static_cast<ssize_t>(c.stream.size())) {
    close(fd);
    unlink(tmpl);
    return "write failed";
  }
  close(fd);
  std::string cmd = std::string(BV_REPLAY_BIN) + " --codepage '" + bundle + "/codepage.dat' --emulate " +
                    std::to_string(c.emulate) + (c.haveReplies ? " --replies" : "") +
                    (c.cells.empty() ? "" : " --cells");
  if (!c.keys.empty()) {
    std::string quoted;
    for (char ch : c.keys) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    cmd += " --keys '" + quoted + "'";
  }
  cmd += std::string(" ") + tmpl + " 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  unlink(tmpl);
  return out;
}

class Streams : public ::testing::TestWithParam<const char*> {};

TEST_P(Streams, EveryCaseShowsItsScreen) {
  std::string dir = std::string(BV_STREAMS_DIR) + "/" + GetParam();
  std::vector<std::string> files = caseFiles(dir);
  ASSERT_FALSE(files.empty()) << "no cases in " << dir;
  for (const std::string& f : files) {
    StreamCase c = load(dir + "/" + f, f);
    SCOPED_TRACE(f);
    ASSERT_GE(c.emulate, 0) << "no emulate line";
    ASSERT_FALSE(c.cursor.empty()) << "no cursor line";
    std::string out = runReplay(c, BV_BUNDLE_DIR);
    std::istringstream lines(out);
    std::vector<std::string> got;
    std::string line;
    while (std::getline(lines, line)) got.push_back(line);
    size_t cursorAt = 0;
    while (cursorAt < got.size() && got[cursorAt].rfind("cursor ", 0) != 0) ++cursorAt;
    ASSERT_LT(cursorAt, got.size()) << out;
    for (size_t r = 0; r < cursorAt; ++r) {
      std::string want = r < c.screen.size() ? c.screen[r] : "";
      EXPECT_EQ(got[r], want) << "row " << r;
    }
    EXPECT_LE(c.screen.size(), cursorAt) << "more rows expected than the screen has";
    EXPECT_EQ(got[cursorAt], c.cursor);
    for (const std::string& want : c.cells) {
      std::string head = want.substr(0, want.find(" line"));
      auto it = std::find_if(got.begin(), got.end(), [&](const std::string& g) { return g.rfind(head + " ", 0) == 0; });
      ASSERT_NE(it, got.end()) << head;
      EXPECT_EQ(*it, want);
    }
    if (c.haveReplies) {
      ASSERT_LT(cursorAt + 1, got.size());
      EXPECT_EQ(got.back(), "replies " + c.replies);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WyseAndIbm, Streams, ::testing::Values("wyse", "ibm3151"));

}  // namespace
