// Print files against the real telnetd of tests/peers, through brisvale-session and the
// host's printer-controller output (ESC [ 5 i, text, ESC [ 4 i): on a real small file
// system (a 1 MB tmpfs in a private mount namespace) the host prints more than the disk
// holds, and the person is told which file stopped and what it holds; while the session
// prints a numbered series, this program notes files of its own into the same print
// record, and no line of either is lost; and each print of a burst into a series costs
// what the first does.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/os/print_folder.h"
#include "lib/te/te/emulations.h"
#include "session/config/file_store.h"
#include "session/connections/peer.h"
#include "support/lock_holder.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"

namespace bv::test {
namespace {

namespace fs = std::filesystem;

class PrintFilePeer : public ConnectionTest {
 protected:
  // A telnet configuration for the peer, VT220 (the ANSI family's printer controller)
  // when the engine has it, with its print settings; its path.
  std::string writeConfig(const std::string& printing) const {
    const std::string config = home + "/capture.tpx";
    const int emulate = te_proc_for_id(3) ? 12 : 6;
    std::ofstream(config) << "ConfigTitle=Capture\nnode=127.0.0.1\nport=" << telnetd.port
                          << "\ncommtype=0\nemulate=" << emulate << "\nlines=24\ncol=80\n" << printing;
    return config;
  }
  // A script that logs in, types the command and logs out once it has run. The script's
  // escapes: a doubled backslash types one.
  std::string writeScript(const std::string& command) const {
    const std::string script = home + "/script.txt";
    std::ofstream(script) << loggedInCommandScript(telnetd, command);
    return script;
  }

  // The documents folder the session prints into, and its print folder, both private; this
  // program's own print record lies there too (the next test's set-up moves it on).
  void makeDocuments() {
    docs = home + "/docs";
    prints = docs + "/" + kPrintFolder;
    fs::create_directories(prints);
    fs::permissions(docs, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(prints, fs::perms::owner_all, fs::perm_options::replace);
    setenv("BRISVALE_HOME", docs.c_str(), 1);
  }

  // Runs the shell command in a private mount namespace (as root, or as a user with user
  // namespaces), with args as $0, $1, ...: what it mounts is gone when it ends. Its
  // status; out holds what it wrote.
  int inPrivateMounts(const std::string& command, const std::vector<std::string>& args, std::string& out) const {
    std::vector<std::string> argv{"unshare", "-rm", "sh", "-c", command};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv, out, 120000);
  }

  // A configuration for a host the test plays (tests/peers/telnet_peer.py) on this port,
  // printing into print files as said; its path.
  std::string writeScriptedConfig(int port, const std::string& printing) const {
    const std::string config = home + "/scripted.tpx";
    std::ofstream(config) << "ConfigTitle=Scripted\nnode=127.0.0.1\nport=" << port << "\ncommtype=0\nemulate=12\n"
                          << "lines=24\ncol=80\n" << printing;
    return config;
  }
  // The session's script of these lines; its path.
  std::string writeSessionScript(const std::string& lines) const {
    const std::string path = home + "/session-script.txt";
    std::ofstream(path) << lines;
    return path;
  }
  // brisvale-session, started through prefix (a namespace of its own, a limit), on the
  // documents folder with the session script; the host is played by the test.
  bool startSession(PeerProcess& session, const std::vector<std::string>& prefix, const std::string& config,
                    const std::string& script) const {
    const std::string path = writeSessionScript(script);
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {"env", "BV_SESSION_FDS=1", BV_SESSION_BIN, "--config", config, "--documents", docs, "--script", path, "--timeout",
                             "60000"});
    return session.start(argv);
  }

  std::string docs, prints;
  // PeerServer is a member: the fixture ends it after the test body.
  PeerServer telnetd{"telnetd_peer.sh", "telnetd"};
};

// A burst of host prints into new files, then "DONE": the host's steps.
std::vector<std::string> burstOfPrints(int prints, const std::string& after = "") {
  std::string burst;
  for (int i = 0; i < prints; ++i) burst += "\x1b[5iP" + std::to_string(i) + "\x1b[4i";
  std::string hex;
  for (unsigned char c : burst + "DONE\r\n") {
    static const char digits[] = "0123456789abcdef";
    hex += {digits[c >> 4], digits[c & 15]};
  }
  std::vector<std::string> steps{"send " + hex};
  if (!after.empty()) steps.push_back(after);
  steps.push_back("expecteof");
  return steps;
}

// The text with the count of "and N others" left out.
std::string withoutCount(const std::string& text) {
  const size_t at = text.find("\" and ");
  const size_t end = at == std::string::npos ? at : text.find(" others", at);
  return end == std::string::npos ? text : text.substr(0, at + 6) + text.substr(end);
}

// The threads of a process (its status's count), 0 once it is gone.
int threadsOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return 0;
}

// The first child of a process (unshare's, which runs the program in a pid namespace of
// its own), or 0.
pid_t firstChildOf(pid_t pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = 0;
  return children >> child ? child : 0;
}

// The descriptors the session's script said it holds ("fds" with BV_SESSION_FDS set: a
// line "  NUMBER=TARGET" for each) that are open on a path that begins so; -1 when it
// said none.
int descriptorsOn(const std::string& said, const std::string& beginning) {
  if (said.find("fds ") == std::string::npos) return -1;
  int count = 0;
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("  ", 0) == 0 && line.find("=" + beginning) != std::string::npos) ++count;
  return count;
}

TEST_F(PrintFilePeer, APrintFileOnAFullDiskIsTold) {
  START_PEER_OR_SKIP(startServer(telnetd));
  makeDocuments();
  std::string out;
  // The print folder is a file system of 1 MB; nothing of it outlives the command.
  const auto onSmallDisk = [&](const std::string& command, std::vector<std::string> args) {
    args.insert(args.begin(), prints);
    return inPrivateMounts("mount -t tmpfs -o size=1m,mode=0700 tmpfs \"$0\" || exit 77; " + command, args, out);
  };
  if (onSmallDisk("exit 0", {}) != 0) GTEST_SKIP() << "no private mount on this machine: " << out;

  const std::string config = writeConfig("prnopt=2\nprnfllst=capture.txt\nprnftype=0\n");
  // The host prints 4 MB in lines of 64 characters.
  const std::string script =
      writeScript("printf '\\\\033[5i'; yes " + std::string(63, 'x') + " | head -c 4194304; printf '\\\\033[4i'");
  // What the session tells, then what the file holds as the disk has it.
  const int status = onSmallDisk(
      "\"$1\" --config \"$2\" --documents \"$3\" --script \"$4\" --timeout 60000 2>&1; status=$?; "
      "echo \"the file holds $(stat -c %s \"$0/capture.txt\") bytes\"; exit $status",
      {BV_SESSION_BIN, config, docs, script});
  ASSERT_EQ(status, 0) << out;
  const size_t at = out.find("the file holds ");
  ASSERT_NE(at, std::string::npos) << out;
  const uint64_t holds = std::stoull(out.substr(at + 15));
  EXPECT_GT(holds, 0u);
  EXPECT_LE(holds, 1u << 20);
  EXPECT_NE(out.find("brisvale-session: Printing Stopped: The print file \"capture.txt\" could not be written: " +
                     std::string(strerror(ENOSPC)) + ". It holds " + groupedCount(holds) +
                     " bytes; the rest of what the host printed was not saved."),
            std::string::npos)
      << out;
  // The file stays this configuration's own.
  EXPECT_TRUE(printFileMaker("capture.txt").has_value());
}

// The print folder takes no new file (a file system mounted read-only there): the host's
// prints into new files are lost, and the session says so once, naming the file and why.
// (Before, nothing was told.)
TEST_F(PrintFilePeer, APrintFileThatCannotBeMadeIsTold) {
  makeDocuments();
  PeerProcess host;
  const int port = startScriptedPeer(host, burstOfPrints(2));
  ASSERT_GT(port, 0);
  const std::string config = writeScriptedConfig(port, "prnopt=2\nprnfllst=job#.txt\nprnftype=1\n");
  const std::string script = writeSessionScript("wait DONE\n");
  std::string out;
  const int status = inPrivateMounts(
      "mount -t tmpfs -o ro,mode=0700 tmpfs \"$0/prints\" || exit 77; "
      "\"$1\" --config \"$2\" --documents \"$0\" --script \"$3\" --timeout 60000 2>&1",
      {docs, BV_SESSION_BIN, config, script}, out);
  if (status == 77) GTEST_SKIP() << "no private mount here: " << out;
  ASSERT_EQ(status, 0) << out;
  const std::string told = "brisvale-session: Printing Stopped: The print file \"job00.txt\" could not be opened (cannot "
                           "create " + prints + "/job00.txt: " + strerror(EROFS) + "). What the host printed was not saved.";
  const size_t at = out.find(told);
  EXPECT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find("Printing Stopped", at + told.size()), std::string::npos) << "told more than once:\n" << out;
}

// What the host prints into a print file is what the file holds, its CRs dropped: the
// telnet server's CR NUL (a CR alone on the line) is one CR, never a NUL in the file.
TEST_F(PrintFilePeer, APrintFileHoldsWhatTheHostPrintedWithoutItsCRs) {
  START_PEER_OR_SKIP(startServer(telnetd));
  makeDocuments();
  const struct {
    std::string command;  // at the host's shell, in the script's escapes
    std::string holds;
  } cases[] = {
      // Bytes as the program sends them: a CR alone, LF alone, CR LF, a tab.
      {"stty -onlcr; printf '\\\\033[5iA1\\\\rB2\\\\nC3\\\\r\\\\nD4\\\\tE5\\\\033[4i'; stty onlcr", "A1B2\nC3\nD4\tE5"},
      // Through the terminal's line discipline a CR LF goes out as CR CR LF.
      {"printf '\\\\033[5iNOTED LINE 12\\\\r\\\\n\\\\033[4i'", "NOTED LINE 12\n"},
  };
  const std::string config = writeConfig("prnopt=2\nprnfllst=capture.txt\nprnftype=1\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    PeerProcess session;
    ASSERT_TRUE(session.start({BV_SESSION_BIN, "--config", config, "--documents", docs, "--script",
                               writeScript(c.command), "--timeout", "60000"}));
    ASSERT_EQ(session.wait(90000), 0) << session.errors();
    EXPECT_EQ(readFile(prints + "/capture.txt"), c.holds);
  }
}

// The desktop program and brisvale-session print at once on one documents folder, with
// the print record past the size at which notes rewrite it: the session's host prints a
// numbered series of files while this program notes files of its own. Every line of a
// file still there is kept, the session's and this program's alike (before, a note of
// one program lost lines the other noted meanwhile).
TEST_F(PrintFilePeer, TwoProgramsPrintingAtOnceLoseNoLineOfTheRecord) {
  START_PEER_OR_SKIP(startServer(telnetd));
  makeDocuments();
  const auto own = [](int i) { return "desktop-" + std::string(40, 'd') + "-" + std::to_string(i) + ".txt"; };
  int noted = 0;
  const auto noteOne = [&] {
    std::ofstream(prints + "/" + own(noted)) << "desktop";
    EXPECT_TRUE(notePrintFileMaker(own(noted), "desktop.tpx"));
    ++noted;
  };
  do noteOne();
  while (fs::file_size(docs + "/prints.owners") < 96 * 1024);

  constexpr int kJobs = 300;
  const std::string config = writeConfig("prnopt=2\nprnfllst=job#.txt\nprnftype=1\n");
  const std::string script = writeScript("for i in $(seq " + std::to_string(kJobs) +
                                         "); do printf '\\\\033[5ijob %s\\\\033[4i' $i; done");
  PeerProcess session;
  ASSERT_TRUE(session.start({BV_SESSION_BIN, "--config", config, "--documents", docs, "--script", script, "--timeout",
                             "60000"}));
  // This program notes while the session's files come, until the last has come (the
  // bound only ends a test that fails).
  const auto jobsThere = [&] {
    int count = 0;
    for (const auto& e : fs::directory_iterator(prints)) count += e.path().filename().string().starts_with("job");
    return count;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (jobsThere() < kJobs && std::chrono::steady_clock::now() < deadline) noteOne();
  ASSERT_EQ(session.wait(120000), 0) << session.errors();
  ASSERT_EQ(jobsThere(), kJobs) << session.errors();

  int lost = 0;
  for (int i = 0; i < noted; ++i) lost += printFileMaker(own(i)) != std::optional<std::string>("desktop.tpx");
  EXPECT_EQ(lost, 0) << "of this program's " << noted << " files";
  lost = 0;
  for (const auto& e : fs::directory_iterator(prints)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("job")) lost += !printFileMaker(name).has_value();
  }
  EXPECT_EQ(lost, 0) << "of the session's " << kJobs << " files";
}

// The documents folder is full when the session makes its print file (the print folder,
// a file system of its own, has room): the record cannot take the note of who made the
// file. The session tells it, and the host's next print goes into the same file, after a
// reset of the terminal closed it (before, it was refused as a file this configuration
// did not make, and what the host printed was lost).
TEST_F(PrintFilePeer, APrintFileWhoseNoteFailedStaysTheSessionsOwn) {
  START_PEER_OR_SKIP(startServer(telnetd));
  makeDocuments();
  std::string out;
  if (inPrivateMounts("mount -t tmpfs -o size=1m tmpfs \"$0\" || exit 77", {docs}, out) != 0)
    GTEST_SKIP() << "no private mount on this machine: " << out;
  const std::string config = writeConfig("prnopt=2\nprnfllst=capture.txt\nprnftype=0\n");
  const std::string script = writeScript("printf '\\\\033[5ifirst\\\\033[4i\\\\033c\\\\033[5isecond\\\\033[4i'");
  const int status = inPrivateMounts(
      "mount -t tmpfs -o size=1m,mode=0700 tmpfs \"$0\" && mkdir -m 0700 \"$0/prints\" && "
      "mount -t tmpfs -o size=1m,mode=0700 tmpfs \"$0/prints\" || exit 77; "
      "head -c 2097152 /dev/zero > \"$0/filler\" 2>/dev/null; "
      "\"$1\" --config \"$2\" --documents \"$0\" --script \"$3\" --timeout 60000 2>&1; status=$?; "
      "echo \"the file holds [$(cat \"$0/prints/capture.txt\")]\"; "
      "echo \"the record holds [$(cat \"$0/prints.owners\")]\"; exit $status",
      {docs, BV_SESSION_BIN, config, script}, out);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("brisvale-session: Print File Not Noted: The print file \"capture.txt\" was made, but the record "
                     "of who made it could not be written (" +
                     docs + "/prints.owners: " + strerror(ENOSPC) + ")."),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("which this configuration did not make"), std::string::npos) << out;
  EXPECT_NE(out.find("the file holds [firstsecond]"), std::string::npos) << out;
  EXPECT_NE(out.find("the record holds []"), std::string::npos) << out;
}

// Another program keeps the print record's lock (flock -x prints.owners.lock) while the
// host prints 500 times, each into a new file of a numbered series: the session goes on
// as fast as without the holder (before, each print waited 50 ms for the lock, and the
// first the whole limit: about 26 s more), and once the holder lets go, every file is
// noted as the session's in the record, the session ending by itself.
TEST_F(PrintFilePeer, APrintWhileAnotherProgramKeepsTheRecordsLockGoesOn) {
  START_PEER_OR_SKIP(startServer(telnetd));
  makeDocuments();
  constexpr int kJobs = 500;
  const std::string config = writeConfig("prnopt=2\nprnfllst=cap###.txt\nprnftype=1\n");
  // The host stays 3 s after its prints: the holder lets go meanwhile.
  const std::string script =
      writeScript("for i in $(seq " + std::to_string(kJobs) +
                  "); do printf '\\\\033[5iHOST-PRINT %s\\\\r\\\\n\\\\033[4i' $i; done; sleep 3");
  const auto runSession = [&](std::string& out) {
    const auto start = std::chrono::steady_clock::now();
    const int status = runCommand({"bash", "-c", "exec \"$0\" \"$@\" 2>&1", BV_SESSION_BIN, "--config", config,
                                   "--documents", docs, "--script", script, "--timeout", "120000"},
                                  out, 180000);
    EXPECT_EQ(status, 0) << out;
    return std::chrono::steady_clock::now() - start;
  };
  const auto name = [](int job) {
    char text[16];
    snprintf(text, sizeof text, "cap%03d.txt", job);
    return std::string(text);
  };
  std::string out;
  const auto alone = runSession(out);
  for (int job = 0; job < kJobs; ++job) fs::remove(prints + "/" + name(job));
  fs::remove(docs + "/prints.owners");

  // The holder keeps the lock until the host's last print is there (a minute at most).
  LockCommand holder(docs + "/prints.owners.lock",
                     "i=0; while [ ! -e \"$0\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done",
                     {prints + "/" + name(kJobs - 1)});
  ASSERT_TRUE(waitUntilLockIsHeld(docs + "/prints.owners.lock"));
  const auto held = runSession(out);
  EXPECT_LT(held, alone + std::chrono::seconds(8))
      << "without the holder " << std::chrono::duration_cast<std::chrono::milliseconds>(alone).count()
      << " ms, with it " << std::chrono::duration_cast<std::chrono::milliseconds>(held).count() << " ms";
  EXPECT_EQ(holder.wait(), 0);
  int lost = 0;
  for (int job = 0; job < kJobs; ++job) {
    // What the host printed, up to its line end.
    const std::string text = readFile(prints + "/" + name(job));
    EXPECT_EQ(text.substr(0, text.find_first_of(std::string("\r\n\0", 3))),
              "HOST-PRINT " + std::to_string(job + 1))
        << name(job);
    lost += printFileMaker(name(job)) != std::optional<std::string>("capture.tpx");
  }
  EXPECT_EQ(lost, 0) << out;
}

// The holder keeps the lock past the session's end: the session tells which notes it
// could not write, and ends all the same.
TEST_F(PrintFilePeer, NotesTheRecordNeverTookAreToldAtTheEnd) {
  START_PEER_OR_SKIP(startServer(telnetd));
  makeDocuments();
  const LockHolder holder(docs + "/prints.owners.lock");
  ASSERT_TRUE(holder.held());
  const std::string config = writeConfig("prnopt=2\nprnfllst=job#.txt\nprnftype=1\n");
  const std::string script = writeScript("for i in 1 2 3; do printf '\\\\033[5ijob %s\\\\033[4i' $i; done");
  std::string out;
  const int status = runCommand({"bash", "-c", "exec \"$0\" \"$@\" 2>&1", BV_SESSION_BIN, "--config", config,
                                 "--documents", docs, "--script", script, "--timeout", "60000"},
                                out, 90000);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("brisvale-session: the record of who made 3 print files could not be written (" + docs +
                     "/prints.owners.lock is held by another program; its lock was waited for "),
            std::string::npos)
      << out;
  for (int job = 1; job <= 3; ++job) {
    const std::string name = "job0" + std::to_string(job - 1) + ".txt";
    EXPECT_EQ(readFile(prints + "/" + name), "job " + std::to_string(job)) << name;
  }
}

// A burst of prints into new files while the print record cannot take their notes, and
// the host goes quiet: the session tells it while it runs, once, with the number of files
// (before, nothing was told at any time while it ran; only its end said it). Another
// program takes the lock as the burst comes: told once the session has waited for it the
// whole limit. The same with a holder the session's table of locks does not name (it is
// covered, as in a sandbox): before, every wait for it waited the whole limit again and
// none ever told. A link planted as the lock file: told at once, with the reason.
TEST_F(PrintFilePeer, ABurstOfPrintsTheRecordCannotTakeIsToldWhileTheSessionRuns) {
  makeDocuments();
  constexpr int kPrints = 40;
  const std::string lock = docs + "/prints.owners.lock";
  const std::vector<std::string> coveredTable = {"unshare", "-rm", "sh", "-c",
                                                 "mount --bind /dev/null /proc/locks && exec \"$0\" \"$@\""};
  const struct {
    const char* what;
    bool holder;
    bool link;
    std::vector<std::string> prefix;
    std::string told;
  } cases[] = {
      // (All 40 files, unless the wait ran out as the burst went on: told then with those so
      // far, and the others are covered by it.)
      {"another program keeps the lock", true, false, {},
       "The print file \"job00.txt\" and 39 others were made, but the record of who made them could not be written (" +
           lock + " is held by another program; its lock was waited for "},
      {"a holder the table of locks does not name", true, false, coveredTable,
       "The print file \"job00.txt\" and 39 others were made, but the record of who made them could not be written (" +
           lock + " is held by another program; its lock was waited for "},
      {"a link planted as the lock file", false, true, {},
       "The print file \"job00.txt\" was made, but the record of who made it could not be written (" + lock +
           " is a symbolic link; it is not followed)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(prints);
    fs::create_directories(prints);
    fs::remove(docs + "/prints.owners");
    fs::remove(lock);
    std::unique_ptr<LockHolder> holder;
    if (c.holder) {
      holder = std::make_unique<LockHolder>(lock);
      ASSERT_TRUE(holder->held());
    }
    if (c.link) fs::create_symlink(home + "/elsewhere", lock);
    PeerProcess host;
    const int port = startScriptedPeer(host, burstOfPrints(kPrints));
    ASSERT_GT(port, 0);
    PeerProcess session;
    ASSERT_TRUE(startSession(session, c.prefix, writeScriptedConfig(port, "prnopt=2\nprnfllst=job#.txt\nprnftype=1\n"),
                             "wait DONE\nsleep 3000\n"));
    const int status = session.wait(120000);
    const std::string out = session.errors();
    if (status != 0 && !c.prefix.empty() && out.find("unshare") != std::string::npos) {
      std::cout << "[ SKIPPED  ] " << c.what << ": " << out << "\n";
      continue;
    }
    ASSERT_EQ(status, 0) << out;
    const std::string notNoted = "brisvale-session: Print File Not Noted: ";
    const size_t told = out.find(notNoted);
    ASSERT_NE(told, std::string::npos) << "nothing told while the session ran:\n" << out;
    EXPECT_EQ(out.find(notNoted, told + 1), std::string::npos) << "told more than once:\n" << out;
    const std::string want = withoutCount(c.told);
    EXPECT_EQ(withoutCount(out.substr(told + notNoted.size(), c.told.size() + 8)).substr(0, want.size()), want) << out;
    // The end says it again, counting every file.
    EXPECT_NE(out.find("brisvale-session: the record of who made 40 print files could not be written"),
              std::string::npos)
        << out;
    int made = 0;
    for (const auto& e : fs::directory_iterator(prints)) made += e.path().filename().string().starts_with("job");
    EXPECT_EQ(made, kPrints);
  }
}

// Another program keeps the print record's lock while the host prints into a new file
// every 0.3 s for 7 s: the session waits for it the whole limit once, then not again while
// it keeps it, and the waits leave no thread and no descriptor behind, whether the holder
// is named in the kernel's table of locks or is in a pid namespace of its own beside the
// session's (a sandboxed program beside one outside). Before, every wait left a waiter
// thread and its descriptor behind (a named holder: one; one not named: one each time,
// every wait the whole limit), "Print File Not Noted" never came for the holder not named,
// and with a low descriptor limit later prints failed.
TEST_F(PrintFilePeer, WaitsForAKeptRecordLockLeaveNoThreadOrDescriptor) {
  makeDocuments();
  constexpr int kPrints = 24;
  const struct {
    const char* holder;
    std::vector<std::string> prefix;
    bool inNamespace;  // the session is unshare's child
  } cases[] = {
      {"named in the table of locks", {}, false},
      {"in another pid namespace", {"unshare", "-rpf", "--mount-proc"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holder);
    fs::remove_all(prints);
    fs::create_directories(prints);
    fs::remove(docs + "/prints.owners");
    const LockHolder holder(docs + "/prints.owners.lock");
    ASSERT_TRUE(holder.held());
    std::vector<std::string> steps;
    for (int i = 0; i < kPrints; ++i) {
      steps.push_back("send 1b5b3569" + std::string("50") + "1b5b3469");  // ESC [ 5 i P ESC [ 4 i
      steps.push_back("sleep 300");
    }
    steps.push_back("send 444f4e450d0a");  // DONE
    steps.push_back("expecteof");
    PeerProcess host;
    const int port = startScriptedPeer(host, steps);
    ASSERT_GT(port, 0);
    PeerProcess session;
    ASSERT_TRUE(startSession(session, c.prefix, writeScriptedConfig(port, "prnopt=2\nprnfllst=job#.txt\nprnftype=1\n"),
                             "wait DONE\nfds\n"));
    // Its threads, from the first print on (the program's own threads have started).
    int first = 0, most = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!fs::exists(prints + "/job" + std::to_string(kPrints - 1) + ".txt") &&
           std::chrono::steady_clock::now() < until) {
      const pid_t pid = c.inNamespace ? firstChildOf(session.pid()) : session.pid();
      const int threads = pid > 0 && fs::exists(prints + "/job00.txt") ? threadsOf(pid) : 0;
      if (threads > 0 && first == 0) first = threads;
      most = std::max(most, threads);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string line, out;
    while (session.readLine(line, 120000)) out += line + "\n";
    const int status = session.wait(120000);
    const std::string errors = session.errors();
    out += errors;
    if (status != 0 && c.inNamespace && errors.find("unshare") != std::string::npos) {
      std::cout << "[ SKIPPED  ] " << c.holder << ": " << errors << "\n";
      continue;
    }
    ASSERT_EQ(status, 0) << errors;
    // (The writer of the waiting notes may be in a wait of its own: one descriptor.)
    const int open = descriptorsOn(out, docs + "/prints");
    ASSERT_GE(open, 0) << out;
    EXPECT_LE(open, 1) << "descriptors left behind by the waits\n" << out;
    ASSERT_GT(first, 0) << "the session's threads were not seen";
    // (The writer of the waiting notes is a thread of its own, and so may a library be.)
    EXPECT_LE(most, first + 2) << "threads left behind by the waits";
    EXPECT_NE(errors.find("brisvale-session: Print File Not Noted: "), std::string::npos) << errors;
  }
}

// On ramfs, which keeps no birth times, while another program keeps the print record's
// lock and the session may hold at most 256 descriptors: the host's 600 prints all make
// their files, the waiting notes hold no descriptor, and the run ends by itself saying
// which notes it could not write. (Before, every waiting note kept its file open: the
// prints past about 230 were not made, nothing said so, and the end aborted with
// "cannot remove all: Too many open files", exit 134.)
TEST_F(PrintFilePeer, OnRamfsWaitingNotesHoldNoDescriptor) {
  makeDocuments();
  constexpr int kPrints = 600;
  PeerProcess host;
  const int port = startScriptedPeer(host, burstOfPrints(kPrints));
  ASSERT_GT(port, 0);
  const std::string config = writeScriptedConfig(port, "prnopt=2\nprnfllst=job###.txt\nprnftype=1\n");
  const std::string script = writeSessionScript("wait DONE\nfds\n");
  std::string out;
  const int status = inPrivateMounts(
      "mount -t ramfs -o mode=0700 ramfs \"$0\" && mkdir -m 0700 \"$0/prints\" || exit 77; "
      "(exec 9>\"$0/prints.owners.lock\"; flock -x 9; exec sleep 600) >/dev/null 2>&1 & holder=$!; "
      "while flock -n \"$0/prints.owners.lock\" true; do sleep 0.01; done; "
      "ulimit -n 256; BV_SESSION_FDS=1 \"$1\" --config \"$2\" --documents \"$0\" --script \"$3\" --timeout 60000 2>&1; status=$?; "
      "echo \"made $(ls \"$0/prints\" | wc -l)\"; kill $holder; exit $status",
      {docs, BV_SESSION_BIN, config, script}, out);
  if (status == 77) GTEST_SKIP() << "no ramfs in a private mount namespace here: " << out;
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("made " + std::to_string(kPrints) + "\n"), std::string::npos) << out;
  // (The writer of the waiting notes may be in a wait of its own: one descriptor.)
  const int open = descriptorsOn(out, docs + "/prints");
  ASSERT_GE(open, 0) << out;
  EXPECT_LE(open, 1) << out;
  EXPECT_NE(out.find("brisvale-session: the record of who made 600 print files could not be written"),
            std::string::npos)
      << out;
}

// A host's burst of prints into a numbered series: each print looks at a few names of the
// series, however many files came before it, and every print makes its file. Counted as the
// system sees it: every look (lstat) at a name of the series, by strace. Before, the n-th
// print looked at every name from the series' first: the burst was quadratic (these 400
// prints looked 80,600 times; 8,212 prints took 2 min 40 s).
TEST_F(PrintFilePeer, EachPrintOfASeriesLooksAtAFewNamesOnly) {
  std::string out;
  if (runCommand({"strace", "-V"}, out) != 0) GTEST_SKIP() << "needs strace (scripts/install-deps.sh installs it)";
  makeDocuments();
  constexpr int kPrints = 400;
  PeerProcess host;
  const int port = startScriptedPeer(host, burstOfPrints(kPrints));
  ASSERT_GT(port, 0);
  const std::string looks = home + "/looks.trace";
  // The leak checker of the sanitizer build cannot work under strace.
  const char* asan = getenv("ASAN_OPTIONS");
  test::ScopedEnv noLeakCheck("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
  PeerProcess session;
  ASSERT_TRUE(startSession(session, {"strace", "-f", "-qq", "-e", "trace=lstat,newfstatat", "-o", looks},
                           writeScriptedConfig(port, "prnopt=2\nprnfllst=job###.txt\nprnftype=1\n"), "wait DONE\n"));
  ASSERT_EQ(session.wait(180000), 0) << session.errors();
  int made = 0;
  for (const auto& e : fs::directory_iterator(prints)) made += e.path().filename().string().starts_with("job");
  EXPECT_EQ(made, kPrints);
  std::ifstream trace(looks);
  int looked = 0;
  for (std::string line; std::getline(trace, line);) looked += line.find("\"" + prints + "/job") != std::string::npos;
  // The choice looks at the first name, the last one chosen and the one after it; the
  // printer controller looks at the name chosen once more.
  EXPECT_GT(looked, 0) << "strace saw no look at the series";
  EXPECT_LE(looked, 4 * kPrints + 4) << "looks at the names of the series for " << kPrints << " prints";
}

// The folder brisvale-session makes for its run (XDG_RUNTIME_DIR, where none is given)
// cannot be removed at its end (something is mounted in it): the session says so and ends
// by itself with its own status. (Before, the removal threw from a destructor and the run
// aborted, exit 134, as it did when a run had used up its descriptors.) The run has a /tmp
// of its own, where its folder is the only one; what the test needs that lives under /tmp
// (the test's own folder, the program and the build it comes from, wherever the checkout
// is) stays in sight there. Before, a checkout under /tmp had its program hidden: the run
// never started and the test waited two minutes for it.
TEST_F(PrintFilePeer, TheRunsOwnFolderThatCannotBeRemovedIsToldAndTheRunEndsByItself) {
  PeerProcess host;
  const int port = startScriptedPeer(host, {"waitfile " + home + "/mounted", "send 444f4e450d0a", "expecteof"});
  ASSERT_GT(port, 0);
  writeScriptedConfig(port, "");
  writeSessionScript("wait DONE\n");
  // The folders directly under /tmp that hold what the test needs.
  std::vector<std::string> args{home, BV_SESSION_BIN};
  for (const std::string& needed : {home, std::string(BV_SESSION_BIN)}) {
    if (needed.rfind("/tmp/", 0) != 0) continue;
    const std::string top = needed.substr(5, needed.find('/', 5) - 5);
    if (std::find(args.begin() + 2, args.end(), top) == args.end()) args.push_back(top);
  }
  std::string out;
  const int status = inPrivateMounts(
      // From the /tmp it covers, the new one shows again the folders named after the
      // program ($2 ...): bound by their names from there (the mount's own look at the
      // path would find the new /tmp).
      "cd /tmp && mount -t tmpfs -o mode=1777 tmpfs /tmp || exit 77; bin=$1; shift; "
      "for kept in \"$@\"; do mkdir -p \"/tmp/$kept\" && mount --rbind --no-canonicalize \"$kept\" \"/tmp/$kept\" "
      "|| exit 1; done; "
      "cd \"$0\" && mkdir -m 0700 /tmp/docs && cp scripted.tpx session-script.txt /tmp/ || exit 1; "
      "env -u XDG_RUNTIME_DIR \"$bin\" --config /tmp/scripted.tpx --documents /tmp/docs "
      "--script /tmp/session-script.txt --timeout 60000 > session.out 2>&1 & session=$!; "
      "i=0; until ls -d /tmp/brisvale-session-* >/dev/null 2>&1 || [ $i -ge 6000 ]; do sleep 0.01; i=$((i+1)); done; "
      "dir=$(ls -d /tmp/brisvale-session-*); mkdir \"$dir/busy\" && mount -t tmpfs tmpfs \"$dir/busy\" && touch mounted; "
      "wait $session; status=$?; umount \"$dir/busy\"; cat session.out; exit $status",
      args, out);
  if (status == 77) GTEST_SKIP() << "no private mount here: " << out;
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("brisvale-session: note: the run's own folder /tmp/brisvale-session-"), std::string::npos) << out;
  EXPECT_NE(out.find(" was not removed: "), std::string::npos) << out;
  EXPECT_EQ(out.find("terminate called"), std::string::npos) << out;
}

}  // namespace
}  // namespace bv::test
