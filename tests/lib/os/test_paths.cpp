#include "lib/os/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "lib/os/places.h"
#include "lib/os/system.h"
#include "support/tempdir.h"

namespace bv {
namespace {

TEST(Paths, Fconcat) {
  char out[kMaxPath];
  EXPECT_STREQ("/a/b.c", fconcat(out, "/a/", "b", "c"));
  EXPECT_STREQ("/a/b", fconcat(out, "/a", "b", nullptr));
  EXPECT_STREQ("b", fconcat(out, "", "b", ""));
  std::string longName(400, 'n');
  fconcat(out, "/dir", longName.c_str(), "ext");  // cut to the path size, never past it
  EXPECT_EQ(static_cast<size_t>(kMaxPath - 1), strlen(out));
}

TEST(Paths, FnameAndFext) {
  const struct {
    const char* path;
    const char* name;
    const char* ext;
  } cases[] = {{"/x/y.z", "y.z", "z"}, {"/x.d/y", "y", ""}, {"a.b.c", "a.b.c", "c"},
               {"C:file.txt", "file.txt", "txt"}, {"dir/", "", ""}, {"", "", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.name, fname(c.path)) << c.path;
    EXPECT_EQ(c.ext, fext(c.path)) << c.path;
  }
}

TEST(Paths, NamesHeldTogetherStayApart) {
  EXPECT_NE(fname("/a/one.x"), fname("/b/two.y"));
  EXPECT_NE(fext("/a/one.x"), fext("/b/two.y"));
}

TEST(Paths, GetpathSearchesOnlyTheFlaggedPlaces) {
  test::TempDir dir;
  dir.write("found.txt", "x");
  char out[kMaxPath];
  EXPECT_EQ(0, getpath(out, "/no/such", 0xFF));
  EXPECT_STREQ("/no/such", out);
  std::string absolute = dir.file("found.txt");
  EXPECT_EQ(1, getpath(out, absolute.c_str(), 0));

  setenv("LIB", ("/no/such:" + dir.path()).c_str(), 1);
  EXPECT_EQ(0, getpath(out, "found.txt", kPathUserDir));
  EXPECT_STREQ("found.txt", out);
  EXPECT_EQ(1, getpath(out, "found.txt", kPathEnvLib));
  EXPECT_EQ(dir.file("found.txt"), out);
  unsetenv("LIB");
}

TEST(Paths, TrypathSkipsEmptyElements) {
  test::TempDir dir;
  dir.write("f", "x");
  char out[kMaxPath];
  EXPECT_EQ(1, trypath(out, ("::" + dir.path() + ":").c_str(), "f"));
  EXPECT_EQ(0, trypath(out, nullptr, "f"));
  EXPECT_EQ(0, trypath(out, dir.path().c_str(), "missing"));
}

TEST(Paths, FileTests) {
  test::TempDir dir;
  std::string f = dir.write("f", "x");
  EXPECT_EQ(1, filexists(f.c_str()));
  EXPECT_EQ(0, filexists(dir.path().c_str()));
  EXPECT_EQ(1, isdir(dir.path().c_str()));
  EXPECT_EQ(0, isdir(f.c_str()));
  EXPECT_EQ(0, filexists((f + "/nope").c_str()));
}

TEST(Paths, ConfinementRefusesEscapes) {
  const struct {
    const char* relative;
    bool ok;
  } cases[] = {{"print.txt", true},     {"sub/print.txt", true}, {"a..b", true},
               {"/etc/passwd", false},  {"..", false},           {"../x", false},
               {"a/../../x", false},    {"a/..", false},         {"", false}};
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(c.ok, confined_path("/docs", c.relative, out)) << c.relative;
    if (c.ok) {
      EXPECT_EQ(std::string("/docs/") + c.relative, out);
    }
  }
  std::string out;
  EXPECT_FALSE(confined_path("/docs", std::string("a\0b", 3), out));
}

// A file name made from a configuration's title is a bare name in its own folder: no
// separator, no control or format character, never "." or "..", bounded; an ordinary
// title is the name it always was.
TEST(Paths, BareFileNameKeepsTitleTextInsideItsFolder) {
  const std::string longest(kBareNameLongest, 'a');
  const struct {
    std::string text, name;
  } cases[] = {
      {"Brisvale", "Brisvale"},
      {"Caf\xC3\xA9 Nord \xE2\x80\xA6 (2)", "Caf\xC3\xA9 Nord \xE2\x80\xA6 (2)"},
      {"Site A/B", "Site A_B"},
      {"../x", ".._x"},
      {"../../tmp/y", ".._.._tmp_y"},
      {"/", "_"},
      {"..", "fallback"},
      {".", "fallback"},
      {"", "fallback"},
      {"...", "..."},
      {std::string("a\0b\tc\x7F", 6), "a_b_c_"},
      {"a\xC2\x85" "b\xE2\x80\xAE" "c\xEF\xBB\xBF" "d\xF3\xA0\x80\x81", "a_b_c_d_"},
      {"caf\xE9", "caf_"},
      {longest + "b", longest},
      {std::string(kBareNameLongest - 1, 'a') + "\xC3\xA9", std::string(kBareNameLongest - 1, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(bareFileName(c.text, "fallback"), c.name) << c.text;
}

TEST(Places, DocumentsDirectoryFollowsTheEnvironment) {
  test::TempDir dir;
  setenv("BRISVALE_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(dir.path(), documents_dir());
  std::string certs = documents_subdir("certs");
  EXPECT_EQ(dir.file("certs"), certs);
  EXPECT_EQ(1, isdir(certs.c_str()));
  EXPECT_EQ("", documents_subdir("../outside"));
  unsetenv("BRISVALE_HOME");
  setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ("/xdg/brisvale", documents_dir());
  unsetenv("XDG_DATA_HOME");
}

TEST(System, Directories) {
  EXPECT_EQ(".", getsysdir());
  EXPECT_EQ("", GetProjName());
  EXPECT_EQ(1, isdir(getappdir().c_str()));
  dodelay(1);
}

}  // namespace
}  // namespace bv
