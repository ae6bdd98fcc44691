// The program's own files and folders: capped reads of regular files only, private
// files never written through a link, private folders repaired or refused, lock files
// waited for within a limit.
#include "lib/os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <iostream>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "support/lock_holder.h"
#include "support/private_mounts.h"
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

using Clock = std::chrono::steady_clock;

struct LockAttempt {
  bool locked = false;
  bool busy = false;
  bool kept = false;
  std::string error;
  Clock::duration took{};
  // The time the refusal says it waited, or -1.
  long long saysWaited() const {
    const std::string before = "; its lock was waited for ";
    const size_t at = error.find(before);
    return at == std::string::npos ? -1 : std::stoll(error.substr(at + before.size()));
  }
  long long tookMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(took).count(); }
};

LockAttempt attemptLock(const std::string& path, int waitMs = kLockWaitMilliseconds) {
  LockAttempt a;
  const auto start = Clock::now();
  a.locked = lock_private_file(path, &a.error, &a.busy, waitMs, &a.kept).valid();
  a.took = Clock::now() - start;
  return a;
}

// What a busy machine (and a sanitizer build) may add between a refusal's words and the
// caller having it back; far under a whole wait, so a short wait told as a whole one, or
// the reverse, still shows.
constexpr long long kSchedulingMs = 250;

// A refusal says the time it really waited.
void expectTellsItsWait(const LockAttempt& a, const std::string& path) {
  EXPECT_EQ(a.error.substr(0, a.error.find(';')), path + " is held by another program") << a.error;
  EXPECT_GE(a.saysWaited(), 0) << a.error;
  EXPECT_LE(a.saysWaited(), a.tookMs()) << a.error;
  EXPECT_GE(a.saysWaited(), a.tookMs() - kSchedulingMs) << a.error;
}

// A lock file another program keeps is waited for within the limit, never for as long
// as it keeps it: the lock is refused as held elsewhere, naming the file. Once a wait has
// run out, the next ones for that file end at once while the same holder keeps it; once
// the holder lets go, the lock is had at once.
TEST(Files, ALockFileAnotherProgramKeepsIsWaitedForWithinTheLimit) {
  TempDir dir;
  const std::string path = dir.file("record.lock");
  const auto attempt = [&] { return attemptLock(path); };
  const auto limit = std::chrono::milliseconds(kLockWaitMilliseconds);

  auto holder = std::make_unique<test::LockHolder>(path);
  ASSERT_TRUE(holder->held());
  LockAttempt held;
  ASSERT_TRUE(test::endsWhileHeld(holder, [&] { held = attempt(); }))
      << "the lock was waited for as long as the other program kept it";
  EXPECT_FALSE(held.locked);
  EXPECT_TRUE(held.busy);
  EXPECT_TRUE(held.kept);
  expectTellsItsWait(held, path);
  EXPECT_GE(held.saysWaited(), kLockWaitMilliseconds) << "the whole limit is waited";
  EXPECT_GE(held.took, limit) << "the whole limit is waited";
  const LockAttempt again = attempt();
  EXPECT_FALSE(again.locked);
  EXPECT_TRUE(again.busy);
  EXPECT_TRUE(again.kept) << "the same holder keeps it";
  expectTellsItsWait(again, path);
  EXPECT_LT(again.took, limit) << "the next wait for a file held past the limit is short";

  holder.reset();
  for (int i = 0; i < 2; ++i) {
    const LockAttempt free = attempt();
    EXPECT_TRUE(free.locked) << free.error;
    EXPECT_FALSE(free.busy);
  }
  // A holder that lets go while the lock is waited for hands it over.
  holder = std::make_unique<test::LockHolder>(path);
  ASSERT_TRUE(holder->held());
  auto waiting = std::async(std::launch::async, attempt);
  holder.reset();
  const LockAttempt handed = waiting.get();
  EXPECT_TRUE(handed.locked) << handed.error;
}

// Two other programs hold the lock in turn: A from 0 to 1.5 s, B (queued behind A) from
// 1.5 to 1.9 s. A wait at 0.3 s runs out at the limit, and the one right after ends at
// once while A keeps it; a wait at 1.55 s, while B holds it, is B's first and waits for
// B to let go (before, every wait after the first that ran out was refused after 50 ms,
// whoever held the lock).
TEST(Files, AWaitThatRanOutIsShortOnlyWhileTheSameHolderKeepsTheLock) {
  TempDir dir;
  const std::string path = dir.file("record.lock");
  test::LockCommand a(path, "sleep 1.5");
  ASSERT_TRUE(test::waitUntilLockIsHeld(path));
  const auto start = Clock::now();
  test::LockCommand b(path, "sleep 0.4");
  std::this_thread::sleep_until(start + std::chrono::milliseconds(300));

  const LockAttempt first = attemptLock(path);
  EXPECT_FALSE(first.locked);
  EXPECT_TRUE(first.kept);
  expectTellsItsWait(first, path);
  EXPECT_GE(first.saysWaited(), kLockWaitMilliseconds);
  const LockAttempt stillA = attemptLock(path);
  // (On a machine too loaded to ask before A lets go, this step shows nothing.)
  if (Clock::now() - start < std::chrono::milliseconds(1450)) {
    EXPECT_FALSE(stillA.locked);
    EXPECT_TRUE(stillA.kept);
    expectTellsItsWait(stillA, path);
    EXPECT_LT(stillA.tookMs(), kSchedulingMs) << "A keeps it still: not waited for again";
  }

  // Once A has let go, B holds the lock.
  EXPECT_EQ(a.wait(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const LockAttempt whileB = attemptLock(path);
  EXPECT_TRUE(whileB.locked) << whileB.error;
  EXPECT_LT(whileB.took, std::chrono::milliseconds(kLockWaitMilliseconds)) << "B lets go 0.4 s after A";
  EXPECT_EQ(b.wait(), 0);
}

// The entries of a folder of /proc/self (its threads, its descriptors).
size_t ownEntries(const char* folder) {
  size_t count = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec))
    ++count;
  return count;
}

// Another program keeps the lock while this one waits for it again and again, as the
// writer of the print record's notes does: the first wait runs to the limit, every later
// one is refused at once, no wait leaves a thread or a descriptor behind, and once the
// holder lets go the lock is had at once. What went otherwise, as text.
std::string waitsForAKeptLock(const std::string& path) {
  std::string faults;
  const auto fault = [&](const std::string& text) { faults += text + "\n"; };
  auto holder = std::make_unique<test::LockHolder>(path);
  if (!holder->held()) return "the holder did not take the lock\n";
  const size_t threads = ownEntries("/proc/self/task"), descriptors = ownEntries("/proc/self/fd");
  const LockAttempt first = attemptLock(path);
  if (first.locked || !first.kept || first.saysWaited() < kLockWaitMilliseconds)
    fault("the first wait: " + first.error + " (kept " + std::to_string(first.kept) + ")");
  for (int wait = 0; wait < 5; ++wait) {
    const LockAttempt again = attemptLock(path);
    if (again.locked || !again.kept || again.tookMs() >= kLockWaitMilliseconds)
      fault("wait " + std::to_string(wait + 2) + " took " + std::to_string(again.tookMs()) + " ms: " + again.error);
  }
  const size_t threadsAfter = ownEntries("/proc/self/task"), descriptorsAfter = ownEntries("/proc/self/fd");
  if (threadsAfter != threads)
    fault("threads " + std::to_string(threads) + " before the waits, " + std::to_string(threadsAfter) + " after");
  if (descriptorsAfter != descriptors)
    fault("descriptors " + std::to_string(descriptors) + " before the waits, " + std::to_string(descriptorsAfter) +
          " after");
  holder.reset();
  const LockAttempt free = attemptLock(path);
  if (!free.locked || free.tookMs() >= kLockWaitMilliseconds)
    fault("once the holder let go: " + free.error + " after " + std::to_string(free.tookMs()) + " ms");
  return faults;
}

// The same whoever holds the lock: a holder the kernel's table of locks names, and one it
// does not, as a program in a sandbox of its own sees a holder outside it (here the table
// is covered). Before, every wait left a waiter thread and its descriptor behind until the
// holder let go, and a holder not named was waited for the whole limit every time.
TEST(Files, WaitsForAKeptLockLeaveNoThreadOrDescriptorWhoeverKeepsIt) {
  TempDir dir;
  const struct {
    const char* holder;
    std::function<std::string(const std::string&)> run;
  } cases[] = {
      {"named in the table of locks", waitsForAKeptLock},
      {"not named there",
       [](const std::string& path) {
         return test::inPrivateMounts([&] {
           if (mount("/dev/null", "/proc/locks", nullptr, MS_BIND, nullptr) != 0)
             return std::string("skip: /proc/locks cannot be covered: ") + strerror(errno);
           return waitsForAKeptLock(path);
         });
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holder);
    const std::string said = c.run(dir.file("record" + std::to_string(n++) + ".lock"));
    if (test::skipped(said)) {
      std::cout << "[ SKIPPED  ] " << c.holder << ": " << said << "\n";
      continue;
    }
    EXPECT_EQ(said, "");
  }
}

// A caller that may not wait (the window's thread) is refused at once; the refusal says
// it waited 0 ms, and tells the holder was not yet known to keep it.
TEST(Files, ALockThatMayNotBeWaitedForIsRefusedAtOnce) {
  TempDir dir;
  const std::string path = dir.file("record.lock");
  const test::LockHolder holder(path);
  ASSERT_TRUE(holder.held());
  const LockAttempt now = attemptLock(path, 0);
  EXPECT_FALSE(now.locked);
  EXPECT_TRUE(now.busy);
  EXPECT_FALSE(now.kept);
  expectTellsItsWait(now, path);
  EXPECT_LT(now.tookMs(), kSchedulingMs);
}

}  // namespace
}  // namespace bv
