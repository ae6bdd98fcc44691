// Printer controller, print files, print-screen and the host senders.
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/os/files.h"
#include "lib/os/places.h"
#include "lib/te/te/apphooks.h"
#include "lib/te/te/printer.h"
#include "support/file_size_limit.h"
#include "support/lock_holder.h"
#include "support/tempdir.h"
#include "te_fixture.h"

namespace bv::test {
namespace {

// The file name of the configuration the fixture's record prints for.
constexpr const char* kOwner = "own.tpx";

class PrinterTest : public TeFixture {
 protected:
  void SetUp() override {
    TeFixture::SetUp();
    home_ = std::make_unique<TempDir>();
    setenv("BRISVALE_HOME", home_->path().c_str(), 1);
    lsetstr(&t()->printowner, kOwner);
  }
  void TearDown() override {
    setprint(t(), 0);
    if (hooked_) te_set_app_hooks(t(), &previousHooks_);
    TeFixture::TearDown();
  }
  // A slot (0 unless said) as a print file with a name template and open flags.
  void fileSlot(const char* name, uint32_t openflags, bool ignorestop = false, int index = 0) {
    teprn& slot = t()->prn[index];
    slot.type = kPrnTypeFile;
    slot.openflags = openflags;
    slot.ignorestop = ignorestop ? 1 : 0;
    lsetstr(&slot.name, name);
  }
  // Print files go to the print folder of the documents directory.
  std::string printed(const std::string& name) { return home_->file(std::string(kPrintFolder) + "/" + name); }
  std::string file(const std::string& name) { return readFile(printed(name)); }
  void print(const std::string& s) {
    for (unsigned char c : s) tprint(t(), c);
  }
  // What the printer controller tells of its print files (printFileStopped), from now
  // until the test ends.
  std::vector<PrintFileStopped>& toldStops() {
    static std::vector<PrintFileStopped> told;
    told.clear();
    TeAppHooks hooks = te_app_hooks(t());
    hooks.printFileStopped = [](te*, const PrintFileStopped& stop) { told.push_back(stop); };
    const TeAppHooks previous = te_set_app_hooks(t(), &hooks);
    if (!hooked_) previousHooks_ = previous;
    hooked_ = true;
    return told;
  }

  std::unique_ptr<TempDir> home_;
  TeAppHooks previousHooks_;
  bool hooked_ = false;
};

TEST_F(PrinterTest, StartTwiceOpensTheFileOnce) {
  fileSlot("pr#.fil", kPrnAppend);
  EXPECT_EQ(setprint(t(), kPrnPrinting), 0);
  void* first = t()->prn[0].file;
  EXPECT_EQ(setprint(t(), kPrnPrinting), 0);
  EXPECT_EQ(t()->prn[0].file, first);
  print("x");
  setprint(t(), kPrnClosed);
  EXPECT_EQ(file("pr00.fil"), "x");
  EXPECT_FALSE(std::filesystem::exists(home_->file("pr01.fil")));
}

TEST_F(PrinterTest, EverySlotKeepsItsOwnFile) {
  fileSlot("zero.txt", kPrnAppend, false, 0);
  fileSlot("two.txt", kPrnAppend, false, 2);
  t()->prnsel = 0;
  setprint(t(), kPrnPrinting);
  print("a");
  setprint(t(), kPrnStop);  // slot 0 stays open
  t()->prnsel = 2;
  setprint(t(), kPrnPrinting);
  print("b");
  setprint(t(), kPrnStop);
  EXPECT_NE(t()->prn[0].file, nullptr);
  EXPECT_NE(t()->prn[2].file, nullptr);
  EXPECT_NE(t()->prn[0].file, t()->prn[2].file);
  t()->prnsel = 0;
  setprint(t(), kPrnPrinting);
  print("c");
  setprint(t(), kPrnClosed);  // closing slot 0 leaves slot 2's file open
  EXPECT_EQ(t()->prn[0].file, nullptr);
  EXPECT_NE(t()->prn[2].file, nullptr);
  t()->prnsel = 2;
  setprint(t(), kPrnPrinting);
  print("d");
  setprint(t(), kPrnClosed);
  EXPECT_EQ(file("zero.txt"), "ac");
  EXPECT_EQ(file("two.txt"), "bd");
}

TEST_F(PrinterTest, CarriageReturnsNeverReachAPrintFile) {
  fileSlot("out.txt", kPrnOverwrite);
  setprint(t(), kPrnPrinting);
  print("a\r\nb\r\n");
  setprint(t(), kPrnClosed);
  EXPECT_EQ(file("out.txt"), "a\nb\n");
}

TEST_F(PrinterTest, IgnoredStopHoldsTheJobUntilReleased) {
  fileSlot("held.txt", kPrnAppend, true);
  setprint(t(), kPrnPrinting);
  setprint(t(), kPrnStop);
  EXPECT_EQ(t()->prn[0].state, kPrnHeld);
  print("still");
  setprint(t(), kPrnStop);
  EXPECT_EQ(t()->prn[0].state, kPrnHeld);
  setprint(t(), kPrnRelease);
  EXPECT_EQ(t()->prn[0].state, kPrnOpen);
  print("dropped");
  setprint(t(), kPrnClosed);
  EXPECT_EQ(file("held.txt"), "still");
}

TEST_F(PrinterTest, OverwriteClosesAtEveryStopAppendStaysOpen) {
  fileSlot("ow.txt", kPrnOverwrite);
  setprint(t(), kPrnPrinting);
  print("one");
  setprint(t(), kPrnStop);
  EXPECT_EQ(t()->prn[0].state, kPrnClosed);
  EXPECT_EQ(t()->prn[0].file, nullptr);
  setprint(t(), kPrnPrinting);
  print("two");
  setprint(t(), kPrnStop);
  EXPECT_EQ(file("ow.txt"), "two");

  fileSlot("ap.txt", kPrnAppend);
  setprint(t(), kPrnPrinting);
  print("one");
  setprint(t(), kPrnStop);
  EXPECT_EQ(t()->prn[0].state, kPrnOpen);
  EXPECT_NE(t()->prn[0].file, nullptr);
  EXPECT_EQ(file("ap.txt"), "one");  // flushed at the stop
  setprint(t(), kPrnPrinting);
  print("two");
  setprint(t(), kPrnClosed);
  EXPECT_EQ(file("ap.txt"), "onetwo");
}

// A print file stops at its cap, whatever the host sends after it, and the runtime is
// told once per file; appending counts what the file already held.
TEST_F(PrinterTest, PrintFilesStopAtTheirCapAndSaySoOnce) {
  static std::vector<std::string> told;
  told.clear();
  TeAppHooks hooks = te_app_hooks(t());
  hooks.printLimitReached = [](te*, const std::string& message) { told.push_back(message); };
  const TeAppHooks previous = te_set_app_hooks(t(), &hooks);
  const std::string chunk(1 << 20, 'p');
  struct Case {
    const char* name;
    int64_t before;  // bytes in the file before printing starts
    int64_t printed;  // before the stop; "more" follows it
  } const cases[] = {
      {"full.txt", 0, kPrintFileLimit - 4},
      {"over.txt", 0, kPrintFileLimit + 3 * (1 << 20)},
      {"appended.txt", kPrintFileLimit - 10, 1 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    told.clear();
    if (c.before) {
      std::filesystem::create_directories(printed(""));
      home_->write(std::string(kPrintFolder) + "/" + c.name, std::string(size_t(c.before), 'o'));
      ASSERT_TRUE(notePrintFileMaker(c.name, kOwner));  // made by this configuration before
    }
    fileSlot(c.name, kPrnAppend);
    ASSERT_EQ(setprint(t(), kPrnPrinting), 0);
    for (int64_t sent = 0; sent < c.printed; sent += int64_t(chunk.size()))
      print(chunk.substr(0, size_t(std::min<int64_t>(int64_t(chunk.size()), c.printed - sent))));
    setprint(t(), kPrnStop);
    setprint(t(), kPrnPrinting);
    print("more");
    setprint(t(), kPrnClosed);
    const int64_t total = c.before + c.printed + 4;
    const bool over = total > kPrintFileLimit;
    EXPECT_EQ(int64_t(std::filesystem::file_size(printed(c.name))), std::min(total, kPrintFileLimit));
    ASSERT_EQ(told.size(), over ? 1u : 0u);
    if (over) EXPECT_NE(told[0].find("print file"), std::string::npos) << told[0];
  }
  te_set_app_hooks(t(), &previous);
}

TEST_F(PrinterTest, NumberedNamesTakeTheFirstFreeOne) {
  std::filesystem::create_directory(printed(""));
  home_->write(std::string(kPrintFolder) + "/pr00.fil", "");
  home_->write(std::string(kPrintFolder) + "/pr01.fil", "");
  struct Case {
    const char* tmpl;
    const char* expected;
  } cases[] = {{"pr#.fil", "pr02.fil"}, {"p##.txt", "p00.txt"}, {"q###.txt", "q000.txt"},
               {"out(lpt1)", "out"}, {"sub#-#.txt", "sub00-01.txt"}};
  for (const auto& c : cases) {
    fileSlot(c.tmpl, kPrnCloseAfter);
    ASSERT_EQ(setprint(t(), kPrnPrinting), 0) << c.tmpl;
    print("z");
    setprint(t(), kPrnStop);  // close after print
    EXPECT_EQ(t()->prn[0].file, nullptr) << c.tmpl;
    EXPECT_EQ(file(c.expected), "z") << c.tmpl;
  }
}

// A name from a configuration is reduced to a bare name in the print folder: it can
// reach no other file of the program (the secret store's key, a configuration) and
// nothing outside the documents directory.
TEST_F(PrinterTest, PrintFilesAreBareNamesInThePrintFolder) {
  struct Case {
    const char* name;
    const char* printedAs;  // null: refused
  } cases[] = {{"secrets/secrets.key", "secrets.key"}, {"tpxfiles/evil.tpx", "evil.tpx"},
               {"../escape.txt", "escape.txt"},       {"/tmp/brisvale-escape.txt", "brisvale-escape.txt"},
               {"a/../../x", "x"},                     {"dir/", nullptr},
               {"", nullptr},                          {"(lpt)", nullptr},
               {"..", nullptr},                        {"sub/.", nullptr}};
  std::filesystem::create_directories(home_->file("secrets"));
  home_->write("secrets/secrets.key", "KEY");
  for (const auto& c : cases) {
    fileSlot(c.name, kPrnOverwrite);
    if (!c.printedAs) {
      EXPECT_EQ(setprint(t(), kPrnPrinting), 1) << c.name;
      EXPECT_EQ(t()->prn[0].state, kPrnClosed) << c.name;
      EXPECT_EQ(t()->prn[0].file, nullptr) << c.name;
      continue;
    }
    ASSERT_EQ(setprint(t(), kPrnPrinting), 0) << c.name;
    print(c.name);
    setprint(t(), kPrnClosed);
    EXPECT_EQ(file(c.printedAs), c.name);
  }
  EXPECT_EQ(readFile(home_->file("secrets/secrets.key")), "KEY");
  EXPECT_FALSE(std::filesystem::exists(home_->file("tpxfiles/evil.tpx")));
  EXPECT_FALSE(std::filesystem::exists("/tmp/brisvale-escape.txt"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(home_->path()).parent_path() / "escape.txt"));
  struct stat st {};
  ASSERT_EQ(stat(printed("").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the print folder is private";
  ASSERT_EQ(stat(printed("x").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a print file is private";
}

// A link or a second name planted in the print folder is never written through, in
// either open mode, and the file it names keeps its content.
TEST_F(PrinterTest, PrintFilesAreNeverWrittenThroughALink) {
  std::filesystem::create_directories(printed(""));
  std::string target = home_->write("target.txt", "KEEP");
  std::filesystem::create_symlink(target, printed("soft.txt"));
  std::filesystem::create_hard_link(target, printed("hard.txt"));
  for (uint32_t mode : {kPrnAppend, kPrnOverwrite}) {
    for (const char* name : {"soft.txt", "hard.txt"}) {
      fileSlot(name, mode);
      EXPECT_EQ(setprint(t(), kPrnPrinting), 1) << name << " " << mode;
      EXPECT_EQ(t()->prn[0].file, nullptr) << name;
    }
  }
  EXPECT_EQ(readFile(target), "KEEP");
  // A numbered series steps over a dangling link as over any name that is taken.
  std::filesystem::create_symlink(home_->file("nowhere"), printed("n00.txt"));
  fileSlot("n#.txt", kPrnOverwrite);
  ASSERT_EQ(setprint(t(), kPrnPrinting), 0);
  print("n");
  setprint(t(), kPrnClosed);
  EXPECT_EQ(file("n01.txt"), "n");
  EXPECT_FALSE(std::filesystem::exists(home_->file("nowhere")));
}

// A print file the disk takes no more of stops printing and is told: which file and what
// it holds, whether the write fails in the middle of a print, at the stop that leaves the
// file open (what it buffered is written then) or at the close. It is told once while the
// file keeps failing, and again after the file has taken a print.
TEST_F(PrinterTest, APrintFileTheDiskTakesNoMoreOfIsToldWithWhatItHolds) {
  std::vector<PrintFileStopped>& told = toldStops();
  constexpr size_t kRoom = 8192;  // what a file may hold
  struct Case {
    const char* name;
    uint32_t openflags;
    size_t before;   // bytes the file held before, made by this configuration
    size_t printed;  // in each of two jobs
  } const cases[] = {
      {"middle.txt", kPrnAppend, 0, 3 * kRoom},
      {"at-the-stop.txt", kPrnAppend, kRoom - 100, 500},
      {"at-the-close.txt", kPrnOverwrite, 0, kRoom + 500},
  };
  std::filesystem::create_directories(printed(""));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    told.clear();
    if (c.before) {
      home_->write(std::string(kPrintFolder) + "/" + c.name, std::string(c.before, 'o'));
      ASSERT_TRUE(notePrintFileMaker(c.name, kOwner));
    }
    fileSlot(c.name, c.openflags);
    t()->prn[0].failtold = 0;
    {
      const FileSizeLimit disk(kRoom);
      for (int job = 0; job < 2; ++job) {
        ASSERT_EQ(setprint(t(), kPrnPrinting), 0);
        print(std::string(c.printed, 'x'));
        setprint(t(), kPrnStop);
        EXPECT_EQ(t()->prn[0].state, kPrnClosed) << "job " << job;
        EXPECT_EQ(t()->prn[0].file, nullptr) << "job " << job;
      }
    }
    EXPECT_EQ(std::filesystem::file_size(printed(c.name)), kRoom);
    ASSERT_EQ(told.size(), 1u) << "told once";
    EXPECT_EQ(told[0].why, PrintFileStop::NotWritten);
    EXPECT_EQ(told[0].file, c.name);
    EXPECT_EQ(told[0].holds, int64_t(kRoom));
    EXPECT_EQ(told[0].error, strerror(EFBIG));
  }
  // Once the file has taken a print, failing again is told again.
  told.clear();
  fileSlot("middle.txt", kPrnAppend);
  ASSERT_EQ(setprint(t(), kPrnPrinting), 0);
  print("taken");
  setprint(t(), kPrnClosed);
  {
    const FileSizeLimit disk(kRoom + 5);
    ASSERT_EQ(setprint(t(), kPrnPrinting), 0);
    print(std::string(2 * kRoom, 'y'));
    setprint(t(), kPrnClosed);
  }
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].holds, int64_t(kRoom + 5));
}

// A print file that cannot be opened (the program has no descriptor left) is told once,
// with the reason, and again after a print has gone into a file; the slot stays closed.
// (Before, such a print was lost with nothing told.)
TEST_F(PrinterTest, APrintFileThatCannotBeOpenedIsTold) {
  std::vector<PrintFileStopped>& told = toldStops();
  std::filesystem::create_directories(printed(""));
  fileSlot("job#.txt", kPrnCloseAfter);
  {
    const NoDescriptorLeft none;
    for (int job = 0; job < 2; ++job) {
      EXPECT_EQ(setprint(t(), kPrnPrinting), 1);
      EXPECT_EQ(t()->prn[0].file, nullptr);
    }
  }
  ASSERT_EQ(told.size(), 1u) << "told once";
  EXPECT_EQ(told[0].why, PrintFileStop::NotOpened);
  EXPECT_EQ(told[0].file, "job00.txt");
  EXPECT_NE(told[0].error.find(strerror(EMFILE)), std::string::npos) << told[0].error;
  ASSERT_EQ(setprint(t(), kPrnPrinting), 0) << "descriptors again";
  print("job");
  setprint(t(), kPrnStop);
  EXPECT_EQ(file("job00.txt"), "job");
  {
    const NoDescriptorLeft none;
    EXPECT_EQ(setprint(t(), kPrnPrinting), 1);
  }
  EXPECT_EQ(told.size(), 2u) << "told again after a print went through";
}

// A configuration prints only into a file of its own: one it makes, or one it made
// before. A print the print service saved, another configuration's file and a file
// nobody noted are neither replaced nor extended, in either open mode; the person is
// told once, and the slot stays closed.
TEST_F(PrinterTest, PrintsOnlyIntoFilesOfItsOwn) {
  std::vector<PrintFileStopped>& told = toldStops();
  std::filesystem::create_directories(printed(""));
  struct Case {
    const char* name;
    const char* maker;  // noted as the file's maker; null: nobody noted it
    bool own;
  } const cases[] = {
      {"Office 1.pdf", kPrintServiceMaker, false},
      {"other.txt", "other.tpx", false},
      {"placed.txt", nullptr, false},
      {"mine.txt", kOwner, true},
  };
  for (uint32_t mode : {uint32_t(kPrnAppend), uint32_t(kPrnOverwrite), 0u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
      told.clear();
      home_->write(std::string(kPrintFolder) + "/" + c.name, "KEPT");
      if (c.maker) ASSERT_TRUE(notePrintFileMaker(c.name, c.maker));
      fileSlot(c.name, mode);
      t()->prn[0].refusedtold = 0;
      for (int job = 0; job < 2; ++job) {
        EXPECT_EQ(setprint(t(), kPrnPrinting), c.own ? 0 : 1);
        print("host");
        setprint(t(), kPrnStop);
      }
      setprint(t(), kPrnClosed);
      if (c.own) {
        EXPECT_EQ(file(c.name), mode == kPrnOverwrite ? "host" : "KEPThosthost");
        EXPECT_TRUE(told.empty());
        continue;
      }
      EXPECT_EQ(t()->prn[0].file, nullptr);
      EXPECT_EQ(file(c.name), "KEPT");
      ASSERT_EQ(told.size(), 1u) << "told once";
      EXPECT_EQ(told[0].why, PrintFileStop::NotOwn);
      EXPECT_EQ(told[0].file, c.name);
    }
  }
}

// A file the configuration makes is its own from then on: it appends to it session
// after session, while another configuration may not, and once the file is gone and the
// print service saved a print under its name, it is the print service's.
TEST_F(PrinterTest, AFileItMakesIsItsOwnUntilItIsGone) {
  fileSlot("capture.txt", kPrnAppend);
  for (const char* text : {"one", "two"}) {
    ASSERT_EQ(setprint(t(), kPrnPrinting), 0);
    print(text);
    setprint(t(), kPrnClosed);
  }
  EXPECT_EQ(file("capture.txt"), "onetwo");
  EXPECT_EQ(printFileMaker("capture.txt"), std::optional<std::string>(kOwner));

  lsetstr(&t()->printowner, "received.tpx");
  EXPECT_EQ(setprint(t(), kPrnPrinting), 1);
  lsetstr(&t()->printowner, kOwner);
  ASSERT_EQ(setprint(t(), kPrnPrinting), 0);
  print("three");
  setprint(t(), kPrnClosed);
  EXPECT_EQ(file("capture.txt"), "onetwothree");

  std::filesystem::remove(printed("capture.txt"));
  home_->write(std::string(kPrintFolder) + "/capture.txt", "%PDF");
  notePrintServiceFile(printed("capture.txt"));
  EXPECT_EQ(setprint(t(), kPrnPrinting), 1);
  EXPECT_EQ(file("capture.txt"), "%PDF");
}

// The record of who made each print file, as the test reads it: the maker of each line.
std::vector<std::string> recordMakers(const std::string& record) {
  std::vector<std::string> makers;
  const std::string text = readFile(record);
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    makers.push_back(line.substr(line.find('\t') + 1));
  }
  return makers;
}

// Two programs print at once on one documents folder (this one and a child process), each
// a numbered series of new files, while the record is past the size at which notes
// rewrite it: no line of a file still there is lost, and each configuration goes on
// printing into every file it made.
TEST_F(PrinterTest, TwoProgramsPrintingAtOnceLoseNoLineOfTheRecord) {
  std::filesystem::create_directories(printed(""));
  constexpr int kBefore = 1500;
  for (int i = 0; i < kBefore; ++i) {
    const std::string name = "before-" + std::string(40, 'b') + "-" + std::to_string(i) + ".txt";
    home_->write(std::string(kPrintFolder) + "/" + name, "");
    ASSERT_TRUE(notePrintFileMaker(name, "before.tpx"));
  }
  constexpr int kJobs = 300;
  struct Program {
    const char* owner;
    std::string prefix;
  };
  const Program child{"child.tpx", "child-" + std::string(150, 'c') + "-"};
  const Program parent{kOwner, "parent-" + std::string(150, 'p') + "-"};
  const auto name = [](const Program& program, int job) {
    return program.prefix + (job < 10 ? "0" : "") + std::to_string(job) + ".txt";
  };
  // The jobs of one program; the number of them that printed.
  const auto printSeries = [&](const Program& program) {
    lsetstr(&t()->printowner, program.owner);
    fileSlot((program.prefix + "#.txt").c_str(), kPrnCloseAfter);
    int done = 0;
    for (int job = 0; job < kJobs; ++job) {
      if (setprint(t(), kPrnPrinting) != 0) continue;
      print("job");
      setprint(t(), kPrnStop);
      ++done;
    }
    return done;
  };
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child ends as a program does: the notes the parent's lock kept waiting are written
  // before it exits (_exit skips the exit's own pass over them).
  if (pid == 0) _exit(printSeries(child) == kJobs && writeWaitingPrintNotes() ? 0 : 1);
  EXPECT_EQ(printSeries(parent), kJobs);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's jobs printed";

  int lost = 0;
  for (int i = 0; i < kBefore; ++i)
    lost += printFileMaker("before-" + std::string(40, 'b') + "-" + std::to_string(i) + ".txt") !=
            std::optional<std::string>("before.tpx");
  EXPECT_EQ(lost, 0) << "lines of files noted before";
  // Each configuration prints into each of its files again.
  for (const Program& program : {child, parent}) {
    SCOPED_TRACE(program.owner);
    lsetstr(&t()->printowner, program.owner);
    int refused = 0;
    for (int job = 0; job < kJobs; ++job) {
      fileSlot(name(program, job).c_str(), kPrnAppend);
      if (setprint(t(), kPrnPrinting) != 0) {
        ++refused;
        continue;
      }
      print(" again");
      setprint(t(), kPrnClosed);
      EXPECT_EQ(file(name(program, job)), "job again");
    }
    EXPECT_EQ(refused, 0) << "of " << kJobs;
  }
}

// A record past a mebibyte (thousands of print files with long names) is read to its end:
// a note keeps every line of another configuration, and the configuration's own new line
// reads back, so its second and third jobs go into the file its first made. Past the
// size up to which it is rewritten, the record is only appended to.
TEST_F(PrinterTest, ARecordPastAMebibyteKeepsEveryLineAndReadsBackToItsEnd) {
  struct Case {
    int files;
    bool onDisk;  // the other configuration's files are there
  } const cases[] = {{5000, true}, {40000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files);
    std::filesystem::remove_all(home_->path());
    std::filesystem::create_directories(printed(""));
    // Lines of 256 bytes: the first mebibyte ends at a line's end.
    const auto name = [](int i) {
      char number[8];
      snprintf(number, sizeof number, "%05d", i);
      return "other-" + std::string(229, 'o') + "-" + number + ".txt";
    };
    std::string record;
    for (int i = 0; i < c.files; ++i) {
      if (c.onDisk) home_->write(std::string(kPrintFolder) + "/" + name(i), "");
      record += name(i) + "\tother.tpx\n";
    }
    ASSERT_EQ(record.size(), size_t(c.files) * 256);
    home_->write("prints.owners", record);
    fileSlot("capture.txt", kPrnAppend);
    for (const char* text : {"one", "two", "three"}) {
      EXPECT_EQ(setprint(t(), kPrnPrinting), 0) << text;
      print(text);
      setprint(t(), kPrnClosed);
    }
    EXPECT_EQ(file("capture.txt"), "onetwothree");
    const std::vector<std::string> makers = recordMakers(home_->file("prints.owners"));
    EXPECT_EQ(std::count(makers.begin(), makers.end(), "other.tpx"), c.files);
    EXPECT_EQ(std::count(makers.begin(), makers.end(), kOwner), 1);
    EXPECT_EQ(printFileMaker(name(c.files - 1)), std::optional<std::string>("other.tpx"));
  }
}

// A name holding what the record escapes ("%", a tab, a line end) reads back as its maker's,
// among names that differ from it only in those characters, and so does a line another
// writer escaped in lower-case hexadecimal.
TEST_F(PrinterTest, NamesTheRecordEscapesReadBack) {
  std::filesystem::create_directories(printed(""));
  const struct {
    std::string name, maker;
  } notes[] = {{"50% off.txt", "percent.tpx"}, {"50%25 off.txt", "escaped.tpx"}, {"tab\there.txt", "tab.tpx"},
               {"tab here.txt", "space.tpx"},  {"line\nend.txt", "line.tpx"},    {"m%0Aker.txt", "maker\tof %.tpx"}};
  for (const auto& n : notes) ASSERT_TRUE(notePrintFileMaker(n.name, n.maker)) << n.name;
  for (const auto& n : notes) EXPECT_EQ(printFileMaker(n.name), std::optional<std::string>(n.maker)) << n.name;
  home_->write("prints.owners", readFile(home_->file("prints.owners")) + "lower%2aname.txt\tlower.tpx\n");
  EXPECT_EQ(printFileMaker("lower*name.txt"), std::optional<std::string>("lower.tpx"));
  EXPECT_EQ(printFileMaker("tab%09here.txt"), std::nullopt);
}

// A record whose last line a writer left cut short (a disk that filled up mid-line): the
// next note ends it first, so the configuration's own line reads back whole.
TEST_F(PrinterTest, ANoteAfterALineCutShortReadsBack) {
  std::filesystem::create_directories(printed(""));
  home_->write("prints.owners", "earlier.txt\tother.t");
  fileSlot("capture.txt", kPrnAppend);
  for (const char* text : {"one", "two"}) {
    EXPECT_EQ(setprint(t(), kPrnPrinting), 0) << text;
    print(text);
    setprint(t(), kPrnClosed);
  }
  EXPECT_EQ(file("capture.txt"), "onetwo");
}

// What rewrites of the record cost stays in proportion to its growth: over thousands of
// notes of files that all stay, the rewrites together write at most about twice what the
// record holds at the end, not the whole record at every note.
TEST_F(PrinterTest, TheRecordIsRewrittenInProportionToItsGrowth) {
  std::filesystem::create_directories(printed(""));
  const std::string record = home_->file("prints.owners");
  constexpr int kNotes = 3000;
  int rewrites = 0;
  int64_t rewritten = 0;
  ino_t inode = 0;
  for (int i = 0; i < kNotes; ++i) {
    const std::string name = "job-" + std::string(40, 'j') + "-" + std::to_string(i) + ".txt";
    home_->write(std::string(kPrintFolder) + "/" + name, "");
    ASSERT_TRUE(notePrintFileMaker(name, kOwner));
    struct stat st {};
    ASSERT_EQ(stat(record.c_str(), &st), 0);
    // A rewrite puts a new file in the record's place.
    if (inode && st.st_ino != inode) {
      ++rewrites;
      rewritten += st.st_size;
    }
    inode = st.st_ino;
  }
  const int64_t size = int64_t(std::filesystem::file_size(record));
  EXPECT_EQ(recordMakers(record).size(), size_t(kNotes));
  EXPECT_GE(rewrites, 1) << "the record is rewritten once it is past its rewrite size";
  EXPECT_LE(rewritten, 2 * size) << rewrites << " rewrites";
}

// Waits (a bound far past the writer's pauses) until the record holds a line for each
// name, and says which it holds.
std::string waitForRecordLines(const std::string& record, const std::vector<std::string>& names) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const std::string text = readFile(record);
    const bool all = std::all_of(names.begin(), names.end(),
                                 [&](const std::string& name) { return text.find(name + "\t") != std::string::npos; });
    if (all || std::chrono::steady_clock::now() > until) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A file the configuration makes while the record takes no note (a full disk) is told
// once, and stays the configuration's own while the program runs: its next jobs go into
// it, another configuration's do not. Once the file is gone and another stands at its
// name, the note waiting in memory no longer holds. Once the disk has room again, the
// notes of the files still there are written into the record (before, they were kept in
// memory only, and lost when the program ended).
TEST_F(PrinterTest, AFileWhoseNoteFailedIsToldAndStaysItsMakersOwn) {
  std::vector<PrintFileStopped>& told = toldStops();
  std::filesystem::create_directories(printed(""));
  // A record already larger than the disk lets any file grow: it takes no more lines,
  // while a new print file takes what is printed.
  constexpr size_t kRoom = 4096;
  home_->write("prints.owners", "earlier.txt\t" + std::string(kRoom, 'e') + "\n");
  const std::string recordBefore = readFile(home_->file("prints.owners"));
  {
    const FileSizeLimit disk(kRoom);
    for (const char* text : {"one", "two"}) {
      SCOPED_TRACE(text);
      fileSlot("capture.txt", kPrnAppend);
      ASSERT_EQ(setprint(t(), kPrnPrinting), 0);
      print(text);
      setprint(t(), kPrnClosed);
    }
    // A second file not noted is not told again.
    fileSlot("second.txt", kPrnAppend);
    ASSERT_EQ(setprint(t(), kPrnPrinting), 0);
    setprint(t(), kPrnClosed);
    EXPECT_EQ(file("capture.txt"), "onetwo");
    ASSERT_EQ(told.size(), 1u) << "told once";
    EXPECT_EQ(told[0].why, PrintFileStop::NotNoted);
    EXPECT_EQ(told[0].file, "capture.txt");
    EXPECT_NE(told[0].error.find(strerror(EFBIG)), std::string::npos) << told[0].error;
    EXPECT_EQ(printFileMaker("capture.txt"), std::optional<std::string>(kOwner));

    lsetstr(&t()->printowner, "other.tpx");
    fileSlot("capture.txt", kPrnAppend);
    EXPECT_EQ(setprint(t(), kPrnPrinting), 1) << "another configuration's print is refused";
    lsetstr(&t()->printowner, kOwner);
    ASSERT_EQ(setprint(t(), kPrnPrinting), 0) << "a note that goes through later";
    print("three");
    setprint(t(), kPrnClosed);
    EXPECT_EQ(file("capture.txt"), "onetwothree");

    // Gone, and another file made under the name by someone else: not this configuration's.
    std::filesystem::remove(printed("capture.txt"));
    home_->write(std::string(kPrintFolder) + "/capture.txt", "PLACED");
    EXPECT_EQ(printFileMaker("capture.txt"), std::nullopt);
    EXPECT_EQ(setprint(t(), kPrnPrinting), 1);
    EXPECT_EQ(file("capture.txt"), "PLACED");
    EXPECT_EQ(readFile(home_->file("prints.owners")), recordBefore) << "the record took no note";
  }
  // Room again: the note of the file still there is written, the one of the file
  // replaced is not.
  const std::string record = waitForRecordLines(home_->file("prints.owners"), {"second.txt"});
  EXPECT_EQ(record, recordBefore + "second.txt\t" + kOwner + "\n");
  EXPECT_EQ(printFileMaker("second.txt"), std::optional<std::string>(kOwner));
  EXPECT_EQ(printFileMaker("capture.txt"), std::nullopt);
}

// Another program keeping the record's lock neither stops nor slows printing: a numbered
// series of new files prints, none waiting for the lock on the printing thread (before,
// the first waited the whole limit and each other one 50 ms); no note is appended without
// the lock, each file goes on being the configuration's own, and once the other program
// lets go every note is written, each line whole.
TEST_F(PrinterTest, AnotherProgramKeepingTheRecordsLockDoesNotStopPrinting) {
  std::filesystem::create_directories(printed(""));
  home_->write("prints.owners", "earlier.txt\tother.tpx\n");
  auto holder = std::make_unique<LockHolder>(home_->file("prints.owners.lock"));
  ASSERT_TRUE(holder->held());
  constexpr int kJobs = 10;
  fileSlot("job#.txt", kPrnCloseAfter);
  int printedJobs = 0;
  std::chrono::steady_clock::duration longest{};
  ASSERT_TRUE(endsWhileHeld(holder, [&] {
    for (int job = 0; job < kJobs; ++job) {
      const auto start = std::chrono::steady_clock::now();
      const int opened = setprint(t(), kPrnPrinting);
      longest = std::max(longest, std::chrono::steady_clock::now() - start);
      if (opened != 0) continue;
      print("job");
      setprint(t(), kPrnStop);
      ++printedJobs;
    }
  })) << "printing waited as long as the other program kept the lock";
  EXPECT_EQ(printedJobs, kJobs);
  // Far under the lock's whole wait (a second), and past what a slow disk and a busy
  // machine add to opening a file.
  EXPECT_LT(longest, std::chrono::milliseconds(500)) << "a print waited for the lock";
  const auto name = [](int job) { return "job" + std::string(job < 10 ? "0" : "") + std::to_string(job) + ".txt"; };
  EXPECT_EQ(recordMakers(home_->file("prints.owners")), std::vector<std::string>{"other.tpx"})
      << "a note went into the record without its lock";
  for (int job = 0; job < kJobs; ++job) EXPECT_EQ(printFileMaker(name(job)), std::optional<std::string>(kOwner));
  holder.reset();
  std::vector<std::string> names;
  for (int job = 0; job < kJobs; ++job) names.push_back(name(job));
  waitForRecordLines(home_->file("prints.owners"), names);
  std::vector<std::string> noted(kJobs + 1, kOwner);
  noted[0] = "other.tpx";
  EXPECT_EQ(recordMakers(home_->file("prints.owners")), noted);
  for (int job = 0; job < kJobs; ++job) {
    EXPECT_EQ(printFileMaker(name(job)), std::optional<std::string>(kOwner)) << name(job);
    EXPECT_EQ(file(name(job)), "job") << name(job);
  }
}

// The lock file of the record cannot be used: a link, a folder or a FIFO planted at its
// name. Each note is refused as on a full disk: the person is told at once why, once for
// the files made meanwhile; what was planted is left as it is; the files stay the
// configuration's own, and once the lock file can be used again the record takes their
// notes. (Before, such a note was taken for one that waits for another program's lock,
// and nothing was told at any time.)
TEST_F(PrinterTest, ALockFileThatCannotBeUsedIsToldAtOnce) {
  std::vector<PrintFileStopped>& told = toldStops();
  std::filesystem::create_directories(printed(""));
  const std::string lock = home_->file("prints.owners.lock");
  const std::string elsewhere = home_->write("elsewhere", "THEIRS");
  const struct {
    const char* planted;
    const char* files;  // the series the configuration prints into meanwhile
    std::function<void()> plant;
    std::string says;
  } cases[] = {
      {"a link", "linked#.txt", [&] { std::filesystem::create_symlink(elsewhere, lock); },
       lock + " is a symbolic link; it is not followed"},
      {"a folder", "folder#.txt", [&] { std::filesystem::create_directory(lock); },
       "cannot open " + lock + ": " + strerror(EISDIR)},
      {"a FIFO", "fifo#.txt", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }, lock + " is a FIFO, not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.planted);
    told.clear();
    std::filesystem::remove(lock);  // the lock file the record made after the case before
    c.plant();
    std::vector<std::string> names;
    for (int job = 0; job < 2; ++job) {
      fileSlot(c.files, kPrnCloseAfter);
      ASSERT_EQ(setprint(t(), kPrnPrinting), 0);
      names.push_back(t()->prn[0].filename);
      print("job");
      setprint(t(), kPrnStop);
      ASSERT_EQ(told.size(), 1u) << "told at once, and once";
    }
    EXPECT_EQ(told[0].why, PrintFileStop::NotNoted);
    EXPECT_EQ(told[0].file, names[0]);
    EXPECT_NE(told[0].error.find(c.says), std::string::npos) << told[0].error;
    for (const std::string& name : names) EXPECT_EQ(printFileMaker(name), std::optional<std::string>(kOwner)) << name;
    EXPECT_EQ(readFile(elsewhere), "THEIRS");
    std::filesystem::remove(lock);
    const std::string record = waitForRecordLines(home_->file("prints.owners"), names);
    for (const std::string& name : names)
      EXPECT_NE(record.find(name + "\t" + kOwner + "\n"), std::string::npos) << name << " in\n" << record;
  }
}

// Another program keeps the record's lock while the configuration prints into more new
// files than notes may wait: no note kept is dropped for a newer one, and the notes past
// the bound are told at once with their reason, once. Once the other program lets go, the
// record takes every note kept; a file whose note was not kept is the configuration's
// no longer. (Before, the oldest notes were dropped past the bound with nothing told:
// their files were never noted, though the configuration had been told they would be.)
TEST_F(PrinterTest, NoNoteKeptIsDroppedAndThoseNotKeptAreTold) {
  std::vector<PrintFileStopped>& told = toldStops();
  std::filesystem::create_directories(printed(""));
  auto holder = std::make_unique<LockHolder>(home_->file("prints.owners.lock"));
  ASSERT_TRUE(holder->held());
  constexpr size_t kPast = 3;
  const auto name = [](size_t job) {
    char text[24];
    snprintf(text, sizeof text, "n%05zu.txt", job);
    return std::string(text);
  };
  // Each file named as it comes: a numbered series would look for its first free name
  // over all the files before it.
  const size_t heapBefore = mallinfo2().uordblks;
  for (size_t job = 0; job < kPrintNotesKept + kPast; ++job) {
    fileSlot(name(job).c_str(), kPrnCloseAfter);
    ASSERT_EQ(setprint(t(), kPrnPrinting), 0) << name(job);
    print("x");
    setprint(t(), kPrnStop);
  }
  // What the notes that wait hold: a few hundred bytes each with names as short as these
  // (the heap is not counted under the sanitizers).
  if (const size_t heapAfter = mallinfo2().uordblks; heapBefore > 0 && heapAfter > heapBefore)
    EXPECT_LT(heapAfter - heapBefore, kPrintNotesKept * 1024);
  EXPECT_EQ(printFileMaker(name(0)), std::optional<std::string>(kOwner)) << "the oldest note was dropped";
  EXPECT_EQ(printFileMaker(name(kPrintNotesKept - 1)), std::optional<std::string>(kOwner));
  EXPECT_EQ(printFileMaker(name(kPrintNotesKept)), std::nullopt);
  std::vector<PrintFileStopped> notKept;
  std::copy_if(told.begin(), told.end(), std::back_inserter(notKept),
               [](const PrintFileStopped& s) { return s.why == PrintFileStop::NotKept; });
  ASSERT_EQ(notKept.size(), 1u) << "told once";
  EXPECT_EQ(notKept[0].file, name(kPrintNotesKept));
  EXPECT_EQ(notKept[0].files, 1);
  EXPECT_NE(notKept[0].error.find("8,192 notes wait to be written already"), std::string::npos) << notKept[0].error;

  holder.reset();
  const std::string record =
      waitForRecordLines(home_->file("prints.owners"), {name(0), name(kPrintNotesKept / 2), name(kPrintNotesKept - 1)});
  EXPECT_EQ(recordMakers(home_->file("prints.owners")), std::vector<std::string>(kPrintNotesKept, kOwner));
  for (size_t job = kPrintNotesKept; job < kPrintNotesKept + kPast; ++job)
    EXPECT_EQ(record.find(name(job)), std::string::npos) << name(job);
}

// Other programs rewrite the record in turn, each holding its lock while it reads the
// record, writes and syncs "prints.owners.new" and renames it over the record: A takes
// 1.5 s, B (queued behind it) 0.4 s. A note at 0.3 s gives up at the limit and says the
// record does not hold it yet; a note while B rewrites waits for B and is written. Both
// are in the record once B is done, and the configuration goes on printing into its file
// (before, the first note was appended while A rewrote, answered that it was noted and
// was lost with A's rename; the next print into the file was refused as one the
// configuration did not make).
TEST_F(PrinterTest, ANoteWhileAnotherProgramRewritesTheRecordIsNotLost) {
  std::filesystem::create_directories(printed(""));
  const std::string record = home_->file("prints.owners");
  const std::string lock = home_->file("prints.owners.lock");
  home_->write("prints.owners", "earlier.txt\tother.tpx\n");
  home_->write(std::string(kPrintFolder) + "/earlier.txt", "theirs");
  const char* rewrite = "c=$(cat \"$0\"); sleep \"$1\"; printf '%s\\n' \"$c\" > \"$0.new\"; sync \"$0.new\"; "
                        "mv \"$0.new\" \"$0\"";
  LockCommand a(lock, rewrite, {record, "1.5"});
  ASSERT_TRUE(waitUntilLockIsHeld(lock));
  const auto start = std::chrono::steady_clock::now();
  LockCommand b(lock, rewrite, {record, "0.4"});
  std::this_thread::sleep_until(start + std::chrono::milliseconds(300));

  // A print into a new file, and a note of a file made by other means.
  fileSlot("capture.txt", kPrnAppend);
  ASSERT_EQ(setprint(t(), kPrnPrinting), 0);
  print("one");
  setprint(t(), kPrnClosed);
  home_->write(std::string(kPrintFolder) + "/made.txt", "made");
  std::string why;
  EXPECT_FALSE(notePrintFileMaker("made.txt", kOwner, &why)) << "answered noted while A rewrote the record";
  EXPECT_NE(why.find(lock + " is held by another program"), std::string::npos) << why;
  EXPECT_EQ(printFileMaker("capture.txt"), std::optional<std::string>(kOwner));
  EXPECT_EQ(printFileMaker("made.txt"), std::optional<std::string>(kOwner));

  EXPECT_EQ(a.wait(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  home_->write(std::string(kPrintFolder) + "/later.txt", "later");
  // (On a machine too busy for B's rewrite and sync to end within the lock's limit, the
  // note is refused having waited it all, and waits in memory; the record below must
  // still hold it.)
  if (!notePrintFileMaker("later.txt", kOwner, &why)) {
    const std::string said = "its lock was waited for ";
    const size_t at = why.find(said);
    ASSERT_NE(at, std::string::npos) << why;
    EXPECT_GE(std::stoll(why.substr(at + said.size())), kLockWaitMilliseconds) << why;
  }
  EXPECT_EQ(b.wait(), 0);
  const std::string text = waitForRecordLines(record, {"capture.txt", "made.txt", "later.txt"});
  for (const char* name : {"capture.txt", "made.txt", "later.txt"})
    EXPECT_NE(text.find(std::string(name) + "\t" + kOwner + "\n"), std::string::npos) << name << " in\n" << text;
  EXPECT_NE(text.find("earlier.txt\tother.tpx\n"), std::string::npos) << text;

  ASSERT_EQ(setprint(t(), kPrnPrinting), 0) << "the configuration's next print into its own file";
  print("two");
  setprint(t(), kPrnClosed);
  EXPECT_EQ(file("capture.txt"), "onetwo");
}

TEST_F(PrinterTest, PrintScreenBytes) {
  make(3, 10);
  put(0, "one");
  put(1, "two  x");
  put(2, "three");
  fileSlot("screen.txt", kPrnOverwrite);
  EXPECT_EQ(t()->prff, 0);  // the TTY prints screens without a form feed
  t()->prff = 1;
  prscreen(t());  // the slot was closed: it prints and closes again
  EXPECT_EQ(t()->prn[0].state, kPrnClosed);
  std::string pad = "          ";
  EXPECT_EQ(file("screen.txt"), "one" + pad.substr(3) + "\n" + "two  x" + pad.substr(6) + "\n" + "three" +
                                    pad.substr(5) + "\n\f");
}

TEST_F(PrinterTest, PrintScreenOfTheScrollingRegionWithoutFormFeed) {
  make(4, 4);
  for (int r = 0; r < 4; ++r) put(r, std::string(4, static_cast<char>('a' + r)));
  t()->prfull = 0;
  t()->prff = 0;
  t()->top = 1;
  t()->bottom = 2;
  fileSlot("region.txt", kPrnOverwrite);
  prscreen(t());
  EXPECT_EQ(file("region.txt"), "bbbb\ncccc\n");
}

TEST_F(PrinterTest, DoubleWidthRowsPrintHalfTheirColumns) {
  put(0, std::string(80, 'w'));
  put(1, std::string(80, 'c'));
  t()->lineattr[0] = kLineDoubleWidth;
  t()->lineattr[1] = kLineContinued;
  fileSlot("dw.txt", kPrnOverwrite);
  setprint(t(), kPrnPrinting);
  prcurlin(t(), 0);
  prcurlin(t(), 1);
  setprint(t(), kPrnClosed);
  EXPECT_EQ(file("dw.txt"), std::string(40, 'w') + "\n" + std::string(80, 'c') + "\n");
}

TEST_F(PrinterTest, AutoPrintPrintsEachLineOnLineFeed) {
  make(5, 6);
  fileSlot("auto.txt", kPrnAppend);
  t()->autoprint = 1;
  put(4, "last");
  t()->row = 4;
  t()->col = 4;
  newline(t());
  setprint(t(), kPrnClosed);
  EXPECT_EQ(file("auto.txt"), "last  \n");
}

// The runtime's print job: one at a time, a failed write closes the printer.
struct JobLog {
  std::string bytes;
  int opened = 0, closed = 0;
  bool failWrites = false;
};
JobLog g_job;

TEST_F(PrinterTest, PrintJobThroughTheRuntime) {
  g_job = JobLog{};
  TeAppHooks hooks;
  hooks.pmopen = [](te*) -> void* {
    ++g_job.opened;
    return &g_job;
  };
  hooks.WritePrintJob = [](void* job, int byte) {
    auto* log = static_cast<JobLog*>(job);
    if (log->failWrites) return 0;
    log->bytes += static_cast<char>(byte);
    return 1;
  };
  hooks.ClosePrintJob = [](void* job) { ++static_cast<JobLog*>(job)->closed; };
  te_set_app_hooks(t(), &hooks);
  t()->prn[0].type = kPrnTypeJob;
  EXPECT_EQ(setprint(t(), kPrnPrinting), 0);
  print("ab\r");
  // One job at a time in a session: another slot of the record cannot open one now.
  t()->prn[1].type = kPrnTypeJob;
  t()->prnsel = 1;
  EXPECT_EQ(setprint(t(), kPrnPrinting), 1);
  t()->prnsel = 0;
  // Another session (record) has its own.
  te other;
  vidstub_use(&other);
  TEInit(&other, nullptr);
  other.prn[0].type = kPrnTypeJob;
  EXPECT_EQ(setprint(&other, kPrnPrinting), 1);  // its default hooks open no job
  EXPECT_FALSE(te_print_job_open(&other));
  te_set_app_hooks(&other, &hooks);
  EXPECT_EQ(setprint(&other, kPrnPrinting), 0);
  EXPECT_TRUE(te_print_job_open(&other));
  setprint(&other, kPrnStop);
  EXPECT_FALSE(te_print_job_open(&other));
  EXPECT_TRUE(te_print_job_open(t()));
  setprint(t(), kPrnStop);
  EXPECT_EQ(g_job.bytes, "ab\r");
  EXPECT_EQ(g_job.opened, 2);
  EXPECT_EQ(g_job.closed, 2);
  EXPECT_EQ(t()->prn[0].state, kPrnClosed);

  g_job.failWrites = true;
  setprint(t(), kPrnPrinting);
  print("x");
  EXPECT_EQ(t()->prn[0].state, kPrnClosed);
  EXPECT_FALSE(te_print_job_open(t()));
}

TEST_F(PrinterTest, RefusedJobLeavesTheSlotClosed) {
  t()->prn[0].type = kPrnTypeJob;
  EXPECT_EQ(setprint(t(), kPrnPrinting), 1);  // the default hooks open no job
  EXPECT_EQ(t()->prn[0].state, kPrnClosed);
  EXPECT_FALSE(te_print_job_open(t()));
}

TEST(Answerback, EscapesOfTheAnswerbackString) {
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {{"\\e[c", "\x1b[c"},   {"\\x41", "A"},     {"\\101", "A"},         {"\\q", "\\q"},
               {"a\\nb\\r", "a\nb\r"}, {"\\t\\v\\b\\f", "\t\v\b\f"}, {"\\^\\-\\$", "^-$"},
               {"\\\\@x", "@x"},      {"\\\\y", "\\y"},   {"\\\"\\'", "\"'"},     {"\\x4", ""},
               {"end\\", "end\\"},    {"\\X7e", "~"},     {"\\777", ""}};
  for (const auto& c : cases) {
    te t;
    sl_wru(&t, c.text);
    EXPECT_EQ(std::string(lgetstr(t.wru)), c.expected) << c.text;
  }
}

TEST(Answerback, Atoxoro) {
  EXPECT_EQ(atoxoro("101"), 65);
  EXPECT_EQ(atoxoro("x41"), 65);
  EXPECT_EQ(atoxoro("XfF"), 255);
  EXPECT_EQ(atoxoro("181"), 0);
  EXPECT_EQ(atoxoro("400"), 0);
  EXPECT_EQ(atoxoro("xg1"), 0);
  EXPECT_EQ(atoxoro(""), 0);
}

TEST_F(PrinterTest, AnswerbackByteSendsTheStringInsteadOfShowingIt) {
  static std::string sent;
  sent.clear();
  TeAppHooks hooks;
  hooks.comout = [](te*, int b) {
    sent += static_cast<char>(b);
    return 1;
  };
  te_set_app_hooks(t(), &hooks);
  sl_wru(t(), "ID\\r");
  t()->row = 0;
  t()->col = 0;
  dispcapt(t(), 5);
  dispcapt(t(), 'k');
  t()->maskparcopy = 1;
  dispcapt(t(), 0x80 | 'm');
  EXPECT_EQ(sent, "ID\r");
  EXPECT_EQ(row(0), "km");
}

TEST(AuxPort, BitsAreRecorded) {
  te t;
  EXPECT_EQ(setaux(&t, 1 | 4), 5);
  EXPECT_EQ(setaux(&t, 2), 4);
  EXPECT_EQ(setaux(&t, 8), 0);
}

}  // namespace
}  // namespace bv::test
