// The print folder: the record's waiting notes on every file system the documents folder
// may lie on (while another program keeps the record's lock, the notes wait in memory,
// each knowing its file without holding it open, and a file made later under the same
// name is never taken for the noted one), and the names a numbered series of print files
// takes.
#include "lib/os/print_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/lock_holder.h"
#include "support/private_mounts.h"
#include "support/tempdir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

size_t openDescriptors() {
  size_t count = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::end(it); it.increment(ec)) ++count;
  return count;
}

// Whether the file system of the path keeps birth times.
bool keepsBirthTimes(const std::string& path) {
  struct statx st {};
  return statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &st) == 0 && (st.stx_mask & STATX_BTIME) != 0;
}

// Notes files made while another program keeps the record's lock, on the documents
// folder given: none holds a descriptor while it waits, each file stays its maker's, one
// removed and made again under its name is not, and once the holder lets go the record
// takes the others. What went otherwise, as text.
std::string notesWaitOn(const std::string& documents) {
  std::string faults;
  const auto fault = [&](const std::string& text) { faults += text + "\n"; };
  const std::string prints = documents + "/" + kPrintFolder;
  fs::create_directories(prints);
  setenv("BRISVALE_HOME", documents.c_str(), 1);
  auto holder = std::make_unique<test::LockHolder>(documents + "/prints.owners.lock");
  if (!holder->held()) return "the holder did not take the lock\n";
  constexpr int kFiles = 300;
  const auto name = [](int i) { return "job" + std::to_string(i) + ".txt"; };
  const size_t before = openDescriptors();
  for (int i = 0; i < kFiles; ++i) {
    std::ofstream(prints + "/" + name(i)) << "job";
    if (notePrintFileMakerAtOnce(name(i), "own.tpx") == PrintNote::Noted) fault(name(i) + " noted without the lock");
  }
  // (The writer of waiting notes may be waiting for the lock on its own descriptor.)
  if (const size_t after = openDescriptors(); after > before + 1)
    fault(std::to_string(kFiles) + " waiting notes hold " + std::to_string(after - before) + " descriptors");
  if (printFileMaker(name(1)) != std::optional<std::string>("own.tpx")) fault(name(1) + " is not its maker's");
  // Removed, and another file made under its name.
  fs::remove(prints + "/" + name(0));
  std::ofstream(prints + "/" + name(0)) << "someone else's";
  if (printFileMaker(name(0)).has_value()) fault("a file made again under " + name(0) + " is taken for the noted one");
  holder.reset();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (test::readFile(documents + "/prints.owners").find(name(kFiles - 1) + "\t") == std::string::npos &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string record = test::readFile(documents + "/prints.owners");
  for (int i = 1; i < kFiles; ++i)
    if (record.find(name(i) + "\town.tpx\n") == std::string::npos) fault("the record lacks " + name(i));
  if (record.find(name(0) + "\t") != std::string::npos) fault("the record notes the file made again");
  return faults;
}

// On ramfs, which keeps no birth times (FUSE and some NFS mounts are the same), a tmpfs
// and the test's own folder. Before, on ramfs every waiting note kept its file open: at
// the usual limit of 1,024 descriptors the prints after about a thousand were not made.
TEST(PrintFolder, WaitingNotesHoldNoDescriptorOnEveryFileSystem) {
  test::TempDir dir;
  const struct {
    const char* fileSystem;
    const char* type;  // mounted over the documents folder; none: the test's own
    bool birthTimes;   // whether it is known to keep them (ramfs never does)
  } cases[] = {{"ramfs", "ramfs", false}, {"tmpfs", "tmpfs", true}, {"the test's own folder", nullptr, true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileSystem);
    const std::string documents = dir.file("docs" + std::to_string(n++));
    fs::create_directories(documents);
    const std::string said = test::inPrivateMounts([&] {
      if (c.type && mount(c.type, documents.c_str(), c.type, 0, "mode=0700") != 0)
        return "skip: no " + std::string(c.type) + " here: " + strerror(errno);
      std::ofstream(documents + "/probe") << "";
      if (!c.birthTimes && keepsBirthTimes(documents + "/probe")) return "birth times kept on " + std::string(c.type);
      return notesWaitOn(documents);
    });
    if (test::skipped(said)) {
      std::cout << "[ SKIPPED  ] " << c.fileSystem << ": " << said << "\n";
      continue;
    }
    EXPECT_EQ(said, "");
  }
}

// The names a numbered series gives, print after print, in a folder where another program
// makes and removes files meanwhile: each print takes the first free name of its series,
// the same names in the same order as a look from the series' first name at every print
// would give, and a name that stands (another program's file, a dangling link) is never
// taken. The series is remembered for each folder and template; each case has its own
// folder. Steps: "NAME" the next print takes NAME and makes it; "!NAME" it takes NAME and
// cannot make it; "+NAME" another program makes NAME; "-NAME" NAME goes; "-*" every file
// goes.
TEST(PrintFolder, ANumberedSeriesTakesItsFirstFreeName) {
  struct Case {
    const char* what;
    const char* tmpl;
    std::vector<std::string> steps;
  } cases[] = {
      {"a series from its start", "job#.txt", {"job00.txt", "job01.txt", "job02.txt"}},
      {"gaps another program left", "pr#.fil", {"+pr00.fil", "+pr01.fil", "+pr03.fil", "pr02.fil", "pr04.fil", "pr05.fil"}},
      {"another program's files meanwhile", "job#.txt",
       {"job00.txt", "job01.txt", "+job02.txt", "+job03.txt", "job04.txt", "+job05.txt", "job06.txt"}},
      {"a dangling link stands", "n#.txt", {"n00.txt", "+@n01.txt", "n02.txt"}},
      {"the last files removed", "job#.txt",
       {"job00.txt", "job01.txt", "job02.txt", "job03.txt", "-job03.txt", "-job02.txt", "job02.txt", "job03.txt",
        "job04.txt"}},
      {"every file removed", "job#.txt", {"job00.txt", "job01.txt", "job02.txt", "-*", "job00.txt", "job01.txt"}},
      {"the first file removed", "job#.txt",
       {"job00.txt", "job01.txt", "job02.txt", "-job00.txt", "job00.txt", "job03.txt"}},
      {"the oldest files removed", "job#.txt",
       {"job00.txt", "job01.txt", "job02.txt", "job03.txt", "-job00.txt", "-job01.txt", "job00.txt", "job01.txt",
        "job04.txt"}},
      {"a print that could not make its file", "job#.txt", {"job00.txt", "!job01.txt", "job01.txt", "job02.txt"}},
      {"three digits, past them four", "q###.txt", {"+q000.txt", "q001.txt"}},
      {"two runs in the template", "a#b#.txt", {"a00b01.txt", "+a02b03.txt", "a04b05.txt", "a06b07.txt"}},
      {"the number outside the file's name: one name, taken once made", "end(#)", {"end", "end", "-end", "end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir folder;
    for (const std::string& step : c.steps) {
      const std::string name = step.substr(step[0] == '+' || step[0] == '-' || step[0] == '!' ? 1 : 0);
      const std::string path = folder.file(name);
      if (step == "-*") {
        for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove(entry.path());
      } else if (step[0] == '-') {
        fs::remove(path);
      } else if (step.rfind("+@", 0) == 0) {
        fs::create_symlink(folder.file("nowhere"), folder.file(step.substr(2)));
      } else if (step[0] == '+') {
        folder.write(name, "another program's");
      } else {
        int number = 0;
        EXPECT_EQ(choosePrintFileName(c.tmpl, folder.path(), number), name) << "at the step " << step;
        if (step[0] != '!') folder.write(name, "printed");
      }
    }
  }
}

// More series than the program remembers, printed into in turn, and a template too long to
// be remembered: each still takes its first free name (a forgotten series is looked at from
// its first name again).
TEST(PrintFolder, SeriesBeyondWhatIsRememberedKeepTheirNames) {
  std::vector<std::unique_ptr<test::TempDir>> folders(100);
  for (auto& folder : folders) folder = std::make_unique<test::TempDir>();
  // Only the template's last part names the file.
  const std::string longTemplate = std::string(5000, 'x') + "/long#.txt";
  test::TempDir longFolder;
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < folders.size(); ++i) {
      const std::string expected = "job0" + std::to_string(round) + ".txt";
      int number = 0;
      ASSERT_EQ(choosePrintFileName("job#.txt", folders[i]->path(), number), expected) << "folder " << i;
      folders[i]->write(expected, "printed");
    }
    int number = 0;
    const std::string expected = "long0" + std::to_string(round) + ".txt";
    EXPECT_EQ(choosePrintFileName(longTemplate, longFolder.path(), number), expected) << "the long template";
    longFolder.write(expected, "printed");
  }
}

// A series is looked at up to its end, kSeriesTries names past its first: a template whose
// number falls outside the file's name names one file, and once that is there the end is
// where the running number stops (one past it for each "#" run).
TEST(PrintFolder, ASeriesEndsAtItsLastName) {
  test::TempDir folder;
  for (const char* tmpl : {"end(#)", "end(#-#)"}) {
    SCOPED_TRACE(tmpl);
    fs::remove(folder.file("end"));
    int number = -1;
    EXPECT_EQ(choosePrintFileName(tmpl, folder.path(), number), "end");
    EXPECT_EQ(number, std::string(tmpl).find('-') == std::string::npos ? 1 : 2) << "the first name is free";
    folder.write("end", "printed");
    for (int print = 0; print < 2; ++print) {
      EXPECT_EQ(choosePrintFileName(tmpl, folder.path(), number), "end");
      EXPECT_EQ(number, (std::string(tmpl).find('-') == std::string::npos ? 1 : 2) * 100001) << "print " << print;
    }
  }
}

}  // namespace
}  // namespace bv
