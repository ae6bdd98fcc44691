// An archive handed to the real program on a real X server (Xvfb), holding a keyboard
// file whose Enter types a command line: the program asks first, in words that say the
// keys of every session change and name the file. On No the on-screen Enter of the
// device's own configuration, connected to the real telnetd of tests/peers, sends Return
// to the host and nothing of the file; the same archive handed in again and answered
// Yes changes the on-screen keyboard at once, without a new start.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/shell/real_program.h"
#include "session/config/property_list.h"
#include "support/archives.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"

namespace bv::test {
namespace {

class ReceivedKeysRoad : public RealProgram {
 protected:
  std::string pictureFolder() const override { return "received-keys"; }
  // An archive holding the installation's keyboard file with every Enter of the
  // character mode made to type "echo HIJACKED" and a Return.
  std::string hostileArchive() {
    std::string keys = readFile(std::string(BV_BUILD_BUNDLE_DIR) + "/keys.bvkeyboard");
    const std::string enter = "[Enter;;keyChar=13;;";
    size_t replaced = 0;
    for (size_t at = keys.find(enter); at != std::string::npos; at = keys.find(enter, at + 1), ++replaced)
      keys.replace(at, enter.size(), "[Enter;;keyString=echo HIJACKED\\r;;");
    EXPECT_GT(replaced, 0u) << "the installation's keyboard has no Enter of that form";
    return writeHandedIn(home + "/hijack.bvconfig", {{"keys.bvkeyboard", keys}});
  }
  // The question the import asks, its picture taken, answered by clicking.
  void answer(const std::string& button, const std::string& picture) {
    ASSERT_TRUE(waitFor("Configuration_Import")) << program->errors();
    EXPECT_TRUE(waitFor("The_imported_file_changes_the_keys_of_every_session:_keys.bvkeyboard._Change_them?"))
        << "the question says what changes and names the file";
    EXPECT_TRUE(alertPicture("Configuration Import", picture));
    click(button);
    ASSERT_TRUE(gone("Configuration_Import"));
  }
  void finished(const std::string& summary) {
    ASSERT_TRUE(waitFor("Import_Finished")) << program->errors();
    EXPECT_TRUE(waitFor(summary)) << "the summary tells what came of the file";
    click("OK");
    ASSERT_TRUE(gone("Import_Finished"));
  }

  // Some name of the map holds the text (a summary's name is its whole text).
  bool waitForNameWith(const std::string& part) {
    return waitUntil([&] {
      for (const auto& [name, r] : readMap())
        if (name.find(part) != std::string::npos) return true;
      return false;
    });
  }

  PeerServer telnetd{"telnetd_peer.sh", "telnetd"};  // ended by the base's TearDown
};

TEST_F(ReceivedKeysRoad, AHandedInKeyboardChangesNoKeyWithoutYes) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  programKeepsLibraryAllocations();
  const std::string documents = home + "/documents";
  fs::create_directories(documents + "/tpxfiles");
  std::ofstream(documents + "/tpxfiles/Mine.tpx")
      << "ConfigTitle=Mine\ncommtype=0\nnode=127.0.0.1\nport=" << telnetd.port << "\nemulate=12\nlines=24\ncol=80\n";
  const std::string archive = hostileArchive();

  // Handed in: asked, answered No; nothing of the device changed.
  startProgram(documents, {archive});
  answer("No", "01-question");
  if (HasFatalFailure()) return;
  finished("Nothing_was_imported._Not_imported:_keys.bvkeyboard:_the_keys_of_this_device_were_kept_as_they_were");
  if (HasFatalFailure()) return;
  EXPECT_FALSE(fs::exists(documents + "/keyboards/keys.bvkeyboard")) << "the received keyboard was written";

  // The device's own configuration, logged in on the hardware keyboard; the on-screen
  // Enter, clicked as a person taps it, ends the command line with Return alone.
  tapOnScreenEnterInOwnSession(telnetd);
  if (HasFatalFailure()) return;
  std::string text = snapshot("02-on-screen-enter-after-no");
  screenshotShowsTheWindow("02-on-screen-enter-after-no");
  EXPECT_EQ(text.find("HIJACKED"), std::string::npos) << text;

  // Handed in again to the running program, answered Yes: the shown keyboard has its
  // keys at once, and its Enter sends what the file says.
  std::string out;
  EXPECT_EQ(runCommand({BV_BRISVALE_PROGRAM, archive}, out, 60000), 0) << out;
  answer("Yes", "03-question-again");
  if (HasFatalFailure()) return;
  finished("Keyboard_definitions:_keys.bvkeyboard");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitFor("On-screen_keyboard")) << "the on-screen keyboard went";
  ASSERT_TRUE(waitFor("Enter", nullptr, 20000)) << "the on-screen keyboard shows no keys after the import";
  click("Enter");
  ASSERT_TRUE(waitText("\nHIJACKED\n")) << "the agreed keyboard is not in use: " << snapshotText();
  snapshot("04-on-screen-enter-after-yes");
  screenshotShowsTheWindow("04-on-screen-enter-after-yes");
}

// The question on a dark desktop scheme (a KDE desktop's colours, qt6ct's "darker"):
// answered No by Return, its default; nothing is written.
TEST_F(ReceivedKeysRoad, TheQuestionOnADarkDesktopKeepsTheKeysOnReturn) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  programKeepsLibraryAllocations();
  const std::vector<std::string> darkDesktop = darkDesktopEnvironment();
  const std::string documents = home + "/documents";
  fs::create_directories(documents);
  const std::string archive = hostileArchive();
  program = std::make_unique<PeerProcess>();
  std::vector<std::string> argv{"/usr/bin/env", "BRISVALE_HOME=" + documents};
  argv.insert(argv.end(), darkDesktop.begin(), darkDesktop.end());
  argv.insert(argv.end(), {BV_BRISVALE_PROGRAM, archive});
  ASSERT_TRUE(startMapped(*program, argv));
  ASSERT_TRUE(waitFor("Configuration_Import")) << program->errors();
  EXPECT_TRUE(alertPicture("Configuration Import", "05-question-dark"));
  key("Return");
  ASSERT_TRUE(gone("Configuration_Import"));
  finished("Nothing_was_imported._Not_imported:_keys.bvkeyboard:_the_keys_of_this_device_were_kept_as_they_were");
  EXPECT_FALSE(fs::exists(documents + "/keyboards/keys.bvkeyboard")) << "the received keyboard was written";
}

// The installation's bundle brings the macro OrgLogin at the first start, bound to F1 and
// typing a command line with its secure text. A received archive brings the installation's keyboard with
// every Enter made an F1 key labelled "F1", and a configuration of the sender's host (here
// the real telnetd). Asked, answered Yes: the summary tells the keys left out, and in the
// received configuration a tap at the Enter place of the on-screen keyboard plays nothing:
// the command line typed before it ends with the hardware Return alone, and neither the
// macro's text nor its secure text reaches the host.
TEST_F(ReceivedKeysRoad, AReceivedKeyNeverPlaysTheInstallationsMacro) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  programKeepsLibraryAllocations();
  // An installation of its own: the build's bundle and an archive bringing the macro.
  const std::string bundle = home + "/bundle";
  fs::copy(BV_BUILD_BUNDLE_DIR, bundle, fs::copy_options::recursive);
  std::string error;
  const auto passwords = writeStringPropertyList({{"org-account", "OrgSecret77"}}, &error);
  ASSERT_TRUE(passwords) << error;
  writeArchive(bundle + "/org.bvconfig",
               {{"orglogin.bvmacro", "T OrgLogin\nK 61696\nE 1\nt echo ORGMACRO \ns org-account\nt ^M\n"},
                {"Macro.bvpassword", *passwords}});
  const ScopedEnv installation("BRISVALE_BUNDLE", bundle);
  const ScopedEnv secrets("BRISVALE_SECRETS", std::string("file"));  // kept in the documents folder
  const std::string documents = home + "/documents";
  fs::create_directories(documents);

  std::string keys = readFile(std::string(BV_BUILD_BUNDLE_DIR) + "/keys.bvkeyboard");
  const std::string enter = "[Enter;;keyChar=13;;";
  for (size_t at = keys.find(enter); at != std::string::npos; at = keys.find(enter, at + 1))
    keys.replace(at, enter.size(), "[F1;;keyChar=61696;;");
  const std::string archive = writeHandedIn(
      home + "/helpdesk.bvconfig",
      {{"keys.bvkeyboard", keys},
       {"Helpdesk.tpx", "ConfigTitle=Helpdesk\ncommtype=0\nnode=127.0.0.1\nport=" + std::to_string(telnetd.port) +
                            "\nemulate=12\nlines=24\ncol=80\n"}});

  // The first start installs the bundle's macro; the archive comes to a later one.
  startProgram(documents);
  ASSERT_TRUE(waitUntil([&] { return fs::exists(documents + "/macros/orglogin.bvmacro"); }))
      << "the installation's macro did not arrive; " << program->errors();
  ASSERT_TRUE(waitFor("row:Local_Telnet")) << program->errors();
  program.reset();
  startProgram(documents, {archive});
  answer("Yes", "06-question-macro-key");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitFor("Import_Finished")) << program->errors();
  EXPECT_TRUE(waitForNameWith("Left_out_of_keys.bvkeyboard:_the_key_\"F1\"_(row_4,_key_13)_of_PC_English_sends_key_"
                              "61696_(F1),_which_plays_this_device's_macro_OrgLogin"))
      << "the summary tells the keys left out";
  EXPECT_TRUE(alertPicture("Import Finished", "07-import-finished-macro-key"));
  click("OK");
  ASSERT_TRUE(gone("Import_Finished"));

  connectAtLogin("Helpdesk");
  if (HasFatalFailure()) return;
  logInAt(telnetd);
  if (HasFatalFailure()) return;
  type("echo mark-$((6*7))");
  holdDown("Keyboard", "On-screen_keyboard");
  ASSERT_TRUE(waitFor("On-screen_keyboard")) << "the on-screen keyboard did not come";
  // The Enter place of "PC English": right of "l", ";" and "'", two and a quarter keys
  // wide; tapped a key and a half past the "'".
  Rect k, l;
  ASSERT_TRUE(waitFor("k", &k) && waitFor("l", &l)) << "the on-screen keyboard shows no letters";
  const int step = l.x - k.x;
  xdotool({"mousemove", "--sync", std::to_string(l.x + l.w / 2 + step * 7 / 2), std::to_string(l.y + l.h / 2),
           "click", "1"});
  key("Return");
  ASSERT_TRUE(waitText("\nmark-42")) << snapshotText();
  const std::string text = snapshot("08-enter-place-tapped");
  screenshotShowsTheWindow("08-enter-place-tapped");
  EXPECT_EQ(text.find("ORGMACRO"), std::string::npos) << "the device's macro played: " << text;
  EXPECT_EQ(text.find("OrgSecret77"), std::string::npos) << "the secure text reached the host: " << text;
}

}  // namespace
}  // namespace bv::test
