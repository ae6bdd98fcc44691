// The program's own files and folders: capped reads of regular files only, private
// files never written through a link, private folders repaired or refused, lock files
// waited for within a limit.
#include "lib/os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "support/lock_holder.h"
#include "support/tempdir.h"

namespace bv {
namespace {

using test::TempDir;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Another user's, for the tests that need one (only root can give a file away).
bool giveAway(const std::string& path) { return geteuid() == 0 && lchown(path.c_str(), 65534, 65534) == 0; }

// What is not a regular file is refused at once (a FIFO would wait for a writer for
// ever), and so is a file larger than the cap.
TEST(Files, OnlyRegularFilesAreReadAndOnlyUpToTheCap) {
  TempDir dir;
  std::string fifo = dir.file("fifo.tpx");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("folder.tpx"));
  dir.write("small", "12345");
  std::filesystem::create_symlink(dir.file("small"), dir.file("link"));
  const struct {
    std::string path;
    size_t limit;
    bool followLinks;
    FileRead result;
    const char* says;
  } cases[] = {
      {fifo, 100, true, FileRead::Refused, "is a FIFO, not a file"},
      {dir.file("folder.tpx"), 100, true, FileRead::Refused, "is a folder, not a file"},
      {"/dev/null", 100, true, FileRead::Refused, "is a character device, not a file"},
      {dir.file("small"), 4, true, FileRead::Refused, "larger than the limit of 4 bytes"},
      {dir.file("small"), 5, true, FileRead::Ok, ""},
      {dir.file("link"), 5, true, FileRead::Ok, ""},
      {dir.file("link"), 5, false, FileRead::Refused, "is a symbolic link"},
      {dir.file("none"), 5, true, FileRead::Missing, ""},
  };
  for (const auto& c : cases) {
    std::string content = "old", error;
    EXPECT_EQ(read_regular_file(c.path, c.limit, content, &error, c.followLinks), c.result) << c.path;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.path << ": " << error;
    EXPECT_EQ(content, c.result == FileRead::Ok ? "12345" : "") << c.path;
    if (c.result == FileRead::Refused) {
      EXPECT_EQ(error.rfind(c.path, 0), 0u) << "the message names the path: " << error;
    }
  }
}

TEST(Files, PrivateFilesAreMadePrivateAndNeverReachedThroughALink) {
  TempDir dir;
  std::string made = dir.file("made");
  int fd = open_private_file(made, O_WRONLY | O_CREAT | O_APPEND);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(modeOf(made), 0600u);
  // An existing file of this user that others could read is taken and made private.
  std::string open = dir.write("open", "x");
  chmod(open.c_str(), 0644);
  fd = open_private_file(open, O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(modeOf(open), 0600u);

  std::string target = dir.write("target", "KEEP");
  std::filesystem::create_symlink(target, dir.file("soft"));
  std::filesystem::create_hard_link(target, dir.file("hard"));
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* says;
  } refused[] = {{dir.file("soft"), "is a symbolic link"}, {dir.file("hard"), "has another name"}, {fifo, "is a FIFO"}};
  for (const auto& r : refused) {
    for (int flags : {O_WRONLY | O_CREAT | O_APPEND, O_WRONLY | O_CREAT | O_TRUNC}) {
      std::string error;
      EXPECT_EQ(open_private_file(r.path, flags, &error), -1) << r.path;
      EXPECT_NE(error.find(r.says), std::string::npos) << error;
    }
  }
  EXPECT_EQ(test::readFile(target), "KEEP") << "a refused file is never emptied";

  std::string foreign = dir.write("foreign", "THEIRS");
  if (!giveAway(foreign)) GTEST_SKIP() << "a file of another user needs root";
  std::string error;
  EXPECT_EQ(open_private_file(foreign, O_WRONLY | O_TRUNC, &error), -1);
  EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
  EXPECT_EQ(test::readFile(foreign), "THEIRS");
}

TEST(Files, PrivateFoldersAreMadeRepairedOrRefused) {
  TempDir dir;
  std::string made = dir.file("a/b/c");
  ASSERT_TRUE(ensure_private_dir(made));
  EXPECT_EQ(modeOf(made), 0700u);
  EXPECT_EQ(modeOf(dir.file("a")), 0700u) << "missing parents too";

  std::string open = dir.file("open");
  std::filesystem::create_directory(open);
  chmod(open.c_str(), 0777);
  bool repaired = false;
  EXPECT_FALSE(check_private_path(open, true, false)) << "without repair: refused";
  EXPECT_TRUE(check_private_path(open, true, true, nullptr, &repaired));
  EXPECT_TRUE(repaired);
  EXPECT_EQ(modeOf(open), 0700u);

  std::string key = dir.write("key", "k");
  chmod(key.c_str(), 0644);
  EXPECT_TRUE(check_private_path(key, false, true, nullptr, &repaired));
  EXPECT_TRUE(repaired);
  EXPECT_EQ(modeOf(key), 0600u);
  std::filesystem::create_symlink(key, dir.file("keylink"));
  std::string error;
  EXPECT_FALSE(check_private_path(dir.file("keylink"), false, true, &error)) << "a file of secrets is never a link";
  EXPECT_FALSE(check_private_path(key, true, true, &error)) << "a file where a folder belongs";
  EXPECT_NE(error.find("is a file, not a folder"), std::string::npos) << error;
  EXPECT_TRUE(check_private_path(dir.file("none"), true, false)) << "nothing there is fine";

  std::string theirs = dir.file("theirs");
  std::filesystem::create_directory(theirs);
  chmod(theirs.c_str(), 0777);
  if (!giveAway(theirs)) GTEST_SKIP() << "a folder of another user needs root";
  EXPECT_FALSE(ensure_private_dir(theirs, &error));
  EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
  EXPECT_EQ(modeOf(theirs), 0777u) << "another user's folder is left as it is";
}

// A lock file another program keeps is waited for within the limit, never for as long
// as it keeps it: the lock is refused as held elsewhere, naming the file. Once a wait has
// run out, the next ones for that file are short; once the holder lets go, the lock is
// had at once.
TEST(Files, ALockFileAnotherProgramKeepsIsWaitedForWithinTheLimit) {
  using Clock = std::chrono::steady_clock;
  TempDir dir;
  const std::string path = dir.file("record.lock");
  struct Attempt {
    bool locked = false;
    bool busy = false;
    std::string error;
    Clock::duration took{};
  };
  const auto attempt = [&] {
    Attempt a;
    const auto start = Clock::now();
    a.locked = lock_private_file(path, &a.error, &a.busy).valid();
    a.took = Clock::now() - start;
    return a;
  };
  const auto limit = std::chrono::milliseconds(kLockWaitMilliseconds);

  auto holder = std::make_unique<test::LockHolder>(path);
  ASSERT_TRUE(holder->held());
  Attempt held;
  ASSERT_TRUE(test::endsWhileHeld(holder, [&] { held = attempt(); }))
      << "the lock was waited for as long as the other program kept it";
  EXPECT_FALSE(held.locked);
  EXPECT_TRUE(held.busy);
  EXPECT_EQ(held.error, path + " is held by another program; its lock was waited for " +
                            std::to_string(kLockWaitMilliseconds) + " ms");
  EXPECT_GE(held.took, limit) << "the whole limit is waited";
  const Attempt again = attempt();
  EXPECT_FALSE(again.locked);
  EXPECT_TRUE(again.busy);
  EXPECT_LT(again.took, limit) << "the next wait for a file held past the limit is short";

  holder.reset();
  for (int i = 0; i < 2; ++i) {
    const Attempt free = attempt();
    EXPECT_TRUE(free.locked) << free.error;
    EXPECT_FALSE(free.busy);
  }
  // A holder that lets go while the lock is waited for hands it over.
  holder = std::make_unique<test::LockHolder>(path);
  ASSERT_TRUE(holder->held());
  auto waiting = std::async(std::launch::async, attempt);
  holder.reset();
  const Attempt handed = waiting.get();
  EXPECT_TRUE(handed.locked) << handed.error;
}

}  // namespace
}  // namespace bv
