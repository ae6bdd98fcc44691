#include "lib/util/ini.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace bv {
namespace {

class Ini : public ::testing::Test {
 protected:
  std::string write(const std::string& content) { return dir_.write("test.ini", content); }
  std::string get(const std::string& path, const char* section, const char* key, size_t size = 256,
                  int* result = nullptr) {
    std::vector<char> out(size + 1, '#');
    int r = IniGetString(section, key, "dflt", out.data(), size, path.c_str());
    if (result) *result = r;
    EXPECT_EQ('#', out[size]) << "wrote past the output";
    return out.data();
  }
  // The strings of a list.
  static std::vector<std::string> list(const char* p) {
    std::vector<std::string> items;
    for (; *p; p += strlen(p) + 1) items.emplace_back(p);
    return items;
  }
  test::TempDir dir_;
};

TEST_F(Ini, KeyLookup) {
  std::string path = write(
      "[Main]\n"
      "Name = Fred  \n"
      "empty=\n"
      "  indented=yes\n"
      "nokey line\n"
      " [NotAHeader]\n"
      "braced={first\nsecond}\n"
      "cut=a{b}c\n"
      "six=abcdef\n"
      "[Other]\n"
      "only=other\n"
      "[main]\n"
      "late=second section\n");
  const struct {
    const char* section;
    const char* key;
    const char* value;
    int result;
    size_t size;
  } cases[] = {
      {"main", "name", "Fred  ", 6, 256},   // case-insensitive, trailing blanks kept
      {"MAIN", "empty", "", 1, 256},        // present but empty
      {"Main", "indented", "yes", 3, 256},
      {"Main", "absent", "dflt", 0, 256},
      {"Main", "nokey line", "dflt", 0, 256},  // a line without "=" never matches
      {"Main", "braced", "firstsecond", 11, 256},
      {"Main", "cut", "ab", 2, 256},        // "}" ends the value
      {"Main", "six", "abc", 3, 4},         // cut to the output size
      {"Other", "only", "other", 5, 256},
      {"Main", "late", "dflt", 0, 256},     // only the first section of a name is read
      {"Missing", "name", "dflt", 0, 256},
  };
  for (const auto& c : cases) {
    int result = -1;
    EXPECT_EQ(c.value, get(path, c.section, c.key, c.size, &result)) << c.key;
    EXPECT_EQ(c.result, result) << c.key;
  }
}

TEST_F(Ini, MissingFileGivesTheDefault) {
  int result = -1;
  EXPECT_EQ("dflt", get(dir_.file("none.ini"), "a", "b", 256, &result));
  EXPECT_EQ(0, result);
  EXPECT_EQ("dflt", get(dir_.file("none.ini"), "a", nullptr, 256, &result));
  EXPECT_EQ(0, result);
}

// A FIFO or a folder reads as a missing file at once (a FIFO would wait for a writer).
TEST_F(Ini, WhatIsNoRegularFileReadsAsMissing) {
  std::string fifo = dir_.file("fifo.cpi");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, dir_.path()}) {
    int result = -1;
    EXPECT_EQ("dflt", get(path, "a", "b", 256, &result)) << path;
    EXPECT_EQ(0, result);
    std::vector<char> names(64, '#');
    IniGetSectionNames(names.data(), names.size(), path.c_str());
    EXPECT_EQ('\0', names[0]) << path;
  }
}

TEST_F(Ini, LongLinesAreReadInPieces) {
  std::string value(600, 'v');
  std::string path = write("[s]\nk=" + value + "\n");
  int result = 0;
  std::string got = get(path, "s", "k", 1000, &result);
  // Key-mode output is at most 256 bytes: 255 steps, one of which reads the line's
  // second piece.
  EXPECT_EQ(std::string(254, 'v'), got);
  EXPECT_EQ(254, result);
}

TEST_F(Ini, WholeSection) {
  std::string path = write("[cp]\n1=2\n\n;comment\n3=4\n[next]\n5=6\n");
  std::vector<char> out(64, '#');
  EXPECT_EQ(8, IniGetString("cp", nullptr, "", out.data(), out.size(), path.c_str()));
  EXPECT_EQ((std::vector<std::string>{"1=2", "3=4"}), list(out.data()));
  EXPECT_EQ(1, IniGetString("none", nullptr, "", out.data(), out.size(), path.c_str()));
  EXPECT_EQ('\0', out[0]);
  EXPECT_EQ('\0', out[1]);
}

TEST_F(Ini, WholeSectionCutToFitStaysAWellFormedList) {
  std::string path = write("[cp]\n1=abcdef\n2=ghijkl\n3=mnopqr\n");
  for (size_t size = 2; size < 30; ++size) {
    std::vector<char> out(size + 8, '#');
    int n = IniGetString("cp", nullptr, "", out.data(), size, path.c_str());
    ASSERT_LT(static_cast<size_t>(n), size);
    EXPECT_EQ('\0', out[n]);
    EXPECT_EQ('#', out[size]) << size;
    list(out.data());  // walking the list stays inside the buffer (checked by the sanitizer build)
  }
}

TEST_F(Ini, EnumKeyValues) {
  const char list[] = "1=2\0  key = value\0noequals\0a=b=c\0";
  std::vector<std::pair<std::string, std::string>> seen;
  IniEnumKeyValues(
      list,
      [](const char* k, const char* v, void* ctx) {
        static_cast<std::vector<std::pair<std::string, std::string>>*>(ctx)->emplace_back(k, v);
        return 0;
      },
      &seen);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"1", "2"}, {"key", "= value"}, {"noequals", ""}, {"a", "b=c"}};
  EXPECT_EQ(expected, seen);
}

TEST_F(Ini, SectionNames) {
  std::string path = write("[one]\nx=1\n [blank]\n[two]\n[one]\n[open\n");
  std::vector<char> out(64);
  int n = IniGetSectionNames(out.data(), out.size(), path.c_str());
  EXPECT_EQ((std::vector<std::string>{"one", "two", "one", "open"}), list(out.data()));
  EXPECT_EQ(17, n);
  std::string none = write("no headers\n");
  EXPECT_EQ(1, IniGetSectionNames(out.data(), out.size(), none.c_str()));
  EXPECT_EQ(1, IniGetSectionNames(out.data(), out.size(), dir_.file("missing").c_str()));
  EXPECT_EQ('\0', out[0]);
  EXPECT_EQ('\0', out[1]);
}

}  // namespace
}  // namespace bv
