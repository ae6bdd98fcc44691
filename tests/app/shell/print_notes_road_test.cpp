// The print record's notes on the real program under a real X server (Xvfb), against the
// real telnetd of tests/peers: the host prints into new print files while the record
// beside the print folder cannot take their notes, and the person is told so on the
// screen while the session runs ("Print File Not Noted"), with the reason and the number
// of files, once for what waits. Each alert is pictured as the X server shows it.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/shell/real_program.h"
#include "lib/os/print_folder.h"
#include "support/lock_holder.h"
#include "support/tempdir.h"

namespace bv::test {
namespace {

class PrintNotesRoad : public RealProgram {
 protected:
  std::string pictureFolder() const override { return "print-notes"; }
  // The message of the alert that shows, once one whose words begin so shows; empty when
  // none came.
  std::string alertMessage(const std::string& beginning) {
    std::string found;
    waitUntil([&] {
      for (const auto& [name, where] : readMap())
        if (name.rfind(beginning, 0) == 0) found = name;
      return !found.empty();
    });
    return found;
  }
  // The person turns to the alert and answers it.
  void answerAlert() {
    key("ctrl+Tab");
    key("Return");
    ASSERT_TRUE(gone("Print_File_Not_Noted")) << "the alert stayed";
  }
  // The host prints into as many new files (ESC [ 5 i ... ESC [ 4 i each), then says MARK.
  void hostPrints(int files, const std::string& mark) {
    type("printf '\\033[5iP\\033[4i%.0s' $(seq " + std::to_string(files) + "); echo " + mark + "-$((40+2))");
    key("Return");
    ASSERT_TRUE(waitText("\n" + mark + "-42\n")) << snapshotText();
  }
  PeerServer telnetd{"telnetd_peer.sh", "telnetd"};  // ended by the base's TearDown
};

// A link planted as the record's lock file: the first of the host's prints is told at
// once with the reason, and no more while it stands. Once it is gone the record takes
// the notes. Then another program takes the lock as the host prints a burst of 30 files
// and the host goes quiet: once the program has waited for the lock the whole limit, the
// burst is told with its number. (Before, neither was told at any time while the program
// ran, and its end wrote only a line of its trace.)
TEST_F(PrintNotesRoad, WhatTheRecordCannotTakeIsToldOnTheScreen) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  const std::string documents = home + "/documents";
  fs::create_directories(documents + "/tpxfiles");
  fs::create_directories(documents + "/" + kPrintFolder);
  fs::permissions(documents, fs::perms::owner_all, fs::perm_options::replace);
  std::ofstream(documents + "/tpxfiles/Notes.tpx")
      << "ConfigTitle=Notes\ncommtype=0\nnode=127.0.0.1\nport=" << telnetd.port
      << "\nemulate=12\nlines=24\ncol=80\nprnopt=2\nprnfllst=job#.txt\nprnftype=1\n";
  const std::string lock = documents + "/prints.owners.lock";
  fs::create_symlink(home + "/elsewhere", lock);
  startProgram(documents);
  if (HasFatalFailure()) return;
  connectAtLogin("Notes");
  if (HasFatalFailure()) return;
  logInAt(telnetd);
  if (HasFatalFailure()) return;

  hostPrints(3, "linked");
  if (HasFatalFailure()) return;
  const std::string linked = alertMessage("The_print_file_\"job00.txt\"_was_made");
  EXPECT_NE(linked.find("(" + lock + "_is_a_symbolic_link;_it_is_not_followed)."), std::string::npos) << linked;
  EXPECT_TRUE(alertPicture("Print File Not Noted", "20-lock-file-a-link")) << "the alert never showed";
  answerAlert();
  if (HasFatalFailure()) return;
  fs::remove(lock);
  ASSERT_TRUE(waitUntil([&] {
    const std::string record = readFile(documents + "/prints.owners");
    return record.find("job02.txt\tNotes.tpx\n") != std::string::npos;
  })) << "the record never took the notes";

  auto holder = std::make_unique<LockHolder>(lock);
  ASSERT_TRUE(holder->held());
  hostPrints(30, "burst");
  if (HasFatalFailure()) return;
  // (All 30 files, unless the wait ran out as the burst came: told then with those so far.)
  const std::string burst = alertMessage("The_print_file_\"job03.txt\"_and_");
  EXPECT_NE(burst.find("_others_were_made,_but_the_record_of_who_made_them_could_not_be_written"), std::string::npos)
      << burst;
  EXPECT_NE(burst.find("(" + lock + "_is_held_by_another_program;"), std::string::npos) << burst;
  EXPECT_TRUE(alertPicture("Print File Not Noted", "21-burst-not-noted")) << "the alert never showed";
  answerAlert();
  if (HasFatalFailure()) return;
  snapshot("22-after-the-alerts");
  screenshotShowsTheWindow("22-after-the-alerts");
  // Once the other program lets go, the record takes every note.
  holder.reset();
  ASSERT_TRUE(waitUntil([&] {
    return readFile(documents + "/prints.owners").find("job32.txt\tNotes.tpx\n") != std::string::npos;
  })) << "the record never took the burst's notes";
}

}  // namespace
}  // namespace bv::test
