// The program's own files and folders: capped reads of regular files only, private
// files never written through a link, private folders repaired or refused, lock files
// waited for within a limit.
#include "lib/os/files.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <iostream>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "support/at_once.h"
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

// Makers, each a process of its own, make files under one series of names in one folder at
// the same moment (they start together once all are ready); a link, a dangling one and a
// folder stand under three names. Every file made holds its own maker's word alone, no name
// is made twice, the names made are the series' first free ones, and what stood under a
// name is as it was (a link is never followed). What went otherwise, as text.
std::string makersAtOnceIn(const std::string& folder) {
  constexpr int kMakers = 4, kEach = 150;
  std::string faults;
  const auto nameAt = [](int n) { return "job" + std::to_string(n) + ".txt"; };
  const std::string target = folder + "/../linked-" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  std::error_code ec;
  std::filesystem::create_symlink(target, folder + "/" + nameAt(1), ec);
  std::filesystem::create_symlink(folder + "/nowhere", folder + "/" + nameAt(5), ec);
  std::filesystem::create_directory(folder + "/" + nameAt(9), ec);
  if (!test::allExitedCleanly(test::runAtOnce(kMakers, [&](int m) {
        for (int i = 0; i < kEach; ++i) {
          std::string why;
          NewFile file = make_new_file(folder, nameAt, &why);
          if (!file.made() || !write_whole(file.fd.get(), std::to_string(m) + "/" + std::to_string(i))) return 1;
        }
        return 0;
      })))
    faults += "a maker failed\n";
  std::set<std::string> words;
  int files = 0;
  for (int n = 0; n < kMakers * kEach + 3; ++n) {
    const std::string path = folder + "/" + nameAt(n);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      faults += nameAt(n) + " is missing\n";
      continue;
    }
    if (n == 1 || n == 5 || n == 9) {
      if (n == 9 ? !S_ISDIR(st.st_mode) : !S_ISLNK(st.st_mode)) faults += "what stood at " + nameAt(n) + " changed\n";
      continue;
    }
    ++files;
    if (!S_ISREG(st.st_mode) || (st.st_mode & 077) != 0) faults += nameAt(n) + " is not a private file\n";
    const std::string word = test::readFile(path);
    if (!words.insert(word).second || word.find('/') == std::string::npos || word.find('/') != word.rfind('/'))
      faults += nameAt(n) + " holds \"" + word + "\"\n";
  }
  if (files != kMakers * kEach) faults += std::to_string(files) + " files made\n";
  if (std::filesystem::exists(target, ec)) faults += "a link was followed\n";
  if (std::filesystem::exists(folder + "/" + nameAt(kMakers * kEach + 3), ec)) faults += "a name past the first free ones\n";
  return faults;
}

// On every file system the documents folder may lie on: the test's own folder (ext4 here),
// tmpfs and ramfs (no birth times).
TEST(Files, AFileIsMadeUnderAFreeNameOfItsOwnWhoeverMakesOthersAtOnce) {
  TempDir dir;
  const struct {
    const char* fileSystem;
    const char* type;  // mounted over the folder; none: the test's own
  } cases[] = {{"the test's own folder", nullptr}, {"tmpfs", "tmpfs"}, {"ramfs", "ramfs"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileSystem);
    const std::string folder = dir.file("series" + std::to_string(n++));
    std::filesystem::create_directories(folder);
    const std::string said = c.type ? test::inPrivateMounts([&] {
      if (mount(c.type, folder.c_str(), c.type, 0, "mode=0700") != 0)
        return "skip: no " + std::string(c.type) + " here: " + strerror(errno);
      return makersAtOnceIn(folder + "/prints");
    })
                                    : makersAtOnceIn(folder + "/prints");
    if (test::skipped(said)) {
      std::cout << "[ SKIPPED  ] " << c.fileSystem << ": " << said << "\n";
      continue;
    }
    EXPECT_EQ(said, "");
  }
}

// Where no name can be made, why is told and nothing is made: every name looked at taken
// (how many, from which to which), no name left in the series, a full disk (a file system
// that takes no more files), a name too long for the file system. A failure other than a
// name taken ends the look at once: the next name would fail alike.
TEST(Files, ANewFileThatCannotBeMadeIsToldWhy) {
  TempDir dir;
  const std::string folder = dir.file("prints");
  std::filesystem::create_directories(folder);
  const auto nameAt = [](int n) { return "job" + std::to_string(n) + ".txt"; };
  for (int n = 0; n < 3; ++n) dir.write("prints/" + nameAt(n), "another program's");
  std::string why;
  EXPECT_FALSE(make_new_file(folder, nameAt, &why, 0, 3).made());
  EXPECT_EQ(why, "no free file name in " + folder + ": the 3 names from \"job0.txt\" to \"job2.txt\" are taken");
  EXPECT_FALSE(make_new_file(folder, nameAt, &why, 2, 1).made());
  EXPECT_EQ(why, "no free file name in " + folder + ": \"job2.txt\" is taken");
  EXPECT_FALSE(make_new_file(folder, [](int) { return std::string(); }, &why).made());
  EXPECT_EQ(why, "no file name is left to make in " + folder);
  NewFile file = make_new_file(folder, [](int n) { return std::string(300, 'x') + std::to_string(n); }, &why);
  EXPECT_FALSE(file.made());
  EXPECT_EQ(why, "cannot create " + file.path + ": " + strerror(ENAMETOOLONG));
  EXPECT_EQ(file.name, std::string(300, 'x') + "0") << "the first failure ends the look";
  const NewFile made = make_new_file(folder, nameAt, &why);
  EXPECT_EQ(made.name, "job3.txt");
  EXPECT_EQ(made.index, 3);

  const std::string said = test::inPrivateMounts([&] {
    const std::string full = dir.file("full");
    std::filesystem::create_directories(full);
    if (mount("tmpfs", full.c_str(), "tmpfs", 0, "mode=0700,nr_inodes=4") != 0)
      return "skip: no tmpfs here: " + std::string(strerror(errno));
    std::vector<NewFile> files;
    std::string why;
    for (int i = 0; i < 10; ++i) {
      files.push_back(make_new_file(full, [](int n) { return "job" + std::to_string(n) + ".txt"; }, &why));
      if (!files.back().made()) break;
    }
    const std::string wanted = "cannot create " + files.back().path + ": " + strerror(ENOSPC);
    return files.back().made() ? std::string("the full disk took every file") : why == wanted ? "" : why + " != " + wanted;
  });
  if (test::skipped(said)) GTEST_SKIP() << said;
  EXPECT_EQ(said, "");
}

// A name held for a writer that comes later: its file is there, empty, from the moment it
// is held; the writer takes this program's file once; a name nobody filled is free again
// when it goes, a filled one stays, and a file another program made under the name after
// this one's went is left alone.
TEST(Files, AHeldNameIsFilledByItsWriterOrFreedWhenItGoes) {
  TempDir dir;
  const std::string folder = dir.file("prints");
  std::filesystem::create_directories(folder);
  const auto nameAt = [](int n) { return "Print " + std::to_string(n) + ".pdf"; };
  std::string path;
  {
    const HeldFileName held(make_new_file(folder, nameAt, nullptr, 1));
    path = held.path();
    EXPECT_EQ(path, folder + "/Print 1.pdf");
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(held.taken());
    // Another program's name is the next one.
    EXPECT_EQ(make_new_file(folder, nameAt, nullptr, 1).name, "Print 2.pdf");
  }
  EXPECT_FALSE(std::filesystem::exists(path)) << "a name nobody filled stays taken";
  {
    const HeldFileName held(make_new_file(folder, nameAt, nullptr, 1));
    EXPECT_EQ(held.path(), path);
    FileDescriptor fd = take_held_file(path);
    ASSERT_TRUE(fd.valid());
    EXPECT_FALSE(take_held_file(path).valid()) << "given twice";
    EXPECT_TRUE(held.taken());
    EXPECT_TRUE(write_whole(fd.get(), "%PDF"));
  }
  EXPECT_EQ(test::readFile(path), "%PDF");
  EXPECT_FALSE(take_held_file(folder + "/Print 3.pdf").valid()) << "a name nobody holds";
  {
    const HeldFileName held(make_new_file(folder, nameAt, nullptr, 1));
    EXPECT_EQ(held.path(), folder + "/Print 3.pdf");
    // Gone, and made again by another program: not this program's to remove.
    std::filesystem::remove(held.path());
    dir.write("prints/Print 3.pdf", "");
  }
  EXPECT_TRUE(std::filesystem::exists(folder + "/Print 3.pdf"));
}

}  // namespace
}  // namespace bv
