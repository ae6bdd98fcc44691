// The zip reader's checks against archives other programs made, and our archives
// against other programs.
#include "session/exchange/zip_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "session/exchange/exchange_support.h"
#include "support/tempdir.h"

namespace bv {
namespace {

class ZipArchive : public ::testing::Test {
 protected:
  // The archives are made once for the suite (the bomb takes a moment).
  static void SetUpTestSuite() {
    archives_ = new test::TempDir;
    made_ = test::run(std::string("python3 ") + BV_MAKE_ARCHIVES + " " + archives_->path()).status == 0;
  }
  static void TearDownTestSuite() { delete archives_; }
  void SetUp() override {
    ASSERT_TRUE(made_);
    for (const auto& e : std::filesystem::directory_iterator(archives_->path()))
      std::filesystem::copy(e.path(), dir_.file(e.path().filename().string()));
  }
  static inline test::TempDir* archives_ = nullptr;
  static inline bool made_ = false;
  test::TempDir dir_;
};

TEST(ZipEntryNames, SoundAndUnsound) {
  const std::pair<std::string, bool> cases[] = {
      {"a.tpx", true},       {"dir/a.tpx", true},     {"..a.tpx", true},   {"a..b.tpx", true},
      {"", false},           {"../a.tpx", false},     {"a/../b", false},   {"a/..", false},
      {"/etc/passwd", false}, {"a\\b.tpx", false},    {"C:x.tpx", false},  {"./a.tpx", false},
      {"dir/", false},       {std::string("a\0b", 3), false},             {std::string(256, 'n'), false},
  };
  for (const auto& [name, sound] : cases) EXPECT_EQ(!entryNameProblem(name), sound) << name;
}

TEST_F(ZipArchive, UnsoundEntriesAreRefusedAndTheRestRead) {
  std::string error;
  auto zip = ZipReader::open(dir_.file("hostile.bvconfig"), {}, &error);
  ASSERT_TRUE(zip) << error;
  std::map<std::string, std::string> refused;
  std::vector<std::string> sound;
  for (const auto& e : zip->entries()) {
    if (e.directory) continue;
    if (e.refused.empty())
      sound.push_back(e.name);
    else
      refused[e.name] = e.refused;
  }
  EXPECT_EQ(sound, (std::vector<std::string>{"import.settings", "good.tpx", "folder/inner.tpx"}));
  EXPECT_EQ(refused.size(), 7u);
  EXPECT_EQ(refused["link.tpx"], "a symbolic link");
  EXPECT_EQ(refused["dev.tpx"], "not a regular file");
  EXPECT_EQ(refused["nul"], "a NUL in the name");
  EXPECT_EQ(refused["../evil.tpx"], "a \"..\" in the path");
  EXPECT_EQ(refused["/abs.tpx"], "an absolute path");
  EXPECT_EQ(refused["win\\back.tpx"], "a backslash in the name");

  std::string data;
  EXPECT_FALSE(zip->read(2, data, &error)) << "a refused entry is never read";
  for (size_t i = 0; i < zip->entries().size(); ++i) {
    if (zip->entries()[i].name != "good.tpx") continue;
    ASSERT_TRUE(zip->read(i, data, &error)) << error;
    EXPECT_EQ(data, "ConfigTitle=Good\nnode=good.example\n");
    // Extracting never writes through an existing file or link.
    const std::string target = dir_.file("out.tpx");
    ASSERT_EQ(symlink(dir_.file("victim").c_str(), target.c_str()), 0);
    EXPECT_FALSE(zip->extract(i, target, &error));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("victim")));
    unlink(target.c_str());
    ASSERT_TRUE(zip->extract(i, target, &error)) << error;
    struct stat st{};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(test::readFile(target), data);
  }
}

TEST_F(ZipArchive, BombsAndCrowdsAreRefusedWhole) {
  std::string error;
  ZipLimits small;
  small.maxTotalSize = 4 * 1024 * 1024;
  EXPECT_FALSE(ZipReader::open(dir_.file("bomb.bvconfig"), small, &error));
  EXPECT_NE(error.find("unpacks to more than"), std::string::npos) << error;

  ZipLimits entry;
  entry.maxEntrySize = 1024 * 1024;
  auto zip = ZipReader::open(dir_.file("bomb.bvconfig"), entry, &error);
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->entries()[1].refused, "larger than 1048576 bytes");

  EXPECT_FALSE(ZipReader::open(dir_.file("many.bvconfig"), {}, &error));
  EXPECT_NE(error.find("2,000 entries, more than the 1,024 an archive may hold"), std::string::npos) << error;
  EXPECT_FALSE(ZipReader::open(dir_.file("missing.bvconfig"), {}, &error));
  dir_.write("text.bvconfig", "not a zip at all");
  EXPECT_FALSE(ZipReader::open(dir_.file("text.bvconfig"), {}, &error));
}

TEST_F(ZipArchive, DamagedEntryFailsAlone) {
  std::string error, data;
  auto zip = ZipReader::open(dir_.file("damaged.bvconfig"), {}, &error);
  ASSERT_TRUE(zip) << error;
  EXPECT_TRUE(zip->read(0, data, &error));
  EXPECT_FALSE(zip->read(1, data, &error));
  EXPECT_FALSE(zip->extract(1, dir_.file("second.tpx"), &error));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("second.tpx"))) << "a failed entry leaves no file";
}

TEST_F(ZipArchive, OursPassOtherReadersAndTheirsPassOurs) {
  std::string error;
  auto writer = ZipWriter::create(dir_.file("ours.bvconfig"), &error);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->add("import.settings", "<plist/>", &error));
  ASSERT_TRUE(writer->add("a.tpx", std::string(100000, 'a'), &error));
  ASSERT_TRUE(writer->add("empty.tpx", "", &error));
  EXPECT_FALSE(writer->add("../x.tpx", "x", &error));
  ASSERT_TRUE(writer->close(&error));
  auto listed = test::run("unzip -l " + dir_.file("ours.bvconfig"));
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.output.find("100000"), std::string::npos) << listed.output;
  auto tested = test::run("python3 -m zipfile -t " + dir_.file("ours.bvconfig") + " 2>&1");
  EXPECT_EQ(tested.status, 0) << tested.output;
  auto order = test::run("python3 -c \"import zipfile,sys; print(' '.join(zipfile.ZipFile(sys.argv[1]).namelist()))\" " +
                         dir_.file("ours.bvconfig"));
  EXPECT_EQ(order.output, "import.settings a.tpx empty.tpx\n");

  // An archive by the zip program, with a folder.
  std::filesystem::create_directories(dir_.file("src/dir"));
  dir_.write("src/dir/b.tpx", "ConfigTitle=B\n");
  ASSERT_EQ(test::run("cd " + dir_.file("src") + " && zip -qr ../byzip.bvconfig dir").status, 0);
  auto zip = ZipReader::open(dir_.file("byzip.bvconfig"), {}, &error);
  ASSERT_TRUE(zip) << error;
  std::string data;
  bool found = false;
  for (size_t i = 0; i < zip->entries().size(); ++i)
    if (zip->entries()[i].name == "dir/b.tpx") {
      found = zip->read(i, data, &error);
      EXPECT_EQ(zip->entries()[i].lastName, "b.tpx");
    }
  EXPECT_TRUE(found);
  EXPECT_EQ(data, "ConfigTitle=B\n");
}

}  // namespace
}  // namespace bv
