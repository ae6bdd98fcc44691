// A macro handed to the real program on a real X server (Xvfb), whose header binds it to
// the on-screen Enter and whose steps type the session's stored password into a command
// line: the import says it left the binding out, and after the next start the on-screen
// Enter of the device's own configuration, connected to the real telnetd of tests/peers,
// sends Return to the host and nothing of the macro.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/shell/real_program.h"
#include "platform/secrets/secret_store.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"

namespace bv::test {
namespace {

class ReceivedMacroRoad : public RealProgram {
 protected:
  std::string pictureFolder() const override { return "received-macro"; }
  void SetUp() override {
    RealProgram::SetUp();
    // The program keeps its secrets in the documents folder's file, where this test puts
    // the configuration's password.
    if (const char* s = getenv("BRISVALE_SECRETS")) savedSecrets = s;
    setenv("BRISVALE_SECRETS", "file", 1);
  }
  void TearDown() override {
    if (savedSecrets.empty())
      unsetenv("BRISVALE_SECRETS");
    else
      setenv("BRISVALE_SECRETS", savedSecrets.c_str(), 1);
    RealProgram::TearDown();
  }
  // The password stored in the secret store the program opens on these documents; the
  // account.
  std::string storePassword(const std::string& documents, const std::string& password) {
    const ScopedEnv home("BRISVALE_HOME", documents);
    ScopedSecretStore store(openDefaultSecretStore());
    return secretStore().storeUnique(kSecretServiceMacro, "password", password);
  }

  std::string savedSecrets;
  PeerServer telnetd{"telnetd_peer.sh", "telnetd"};  // ended by the base's TearDown
};

TEST_F(ReceivedMacroRoad, AHandedInMacroLeavesTheOnScreenEnterToTheSession) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  programKeepsLibraryAllocations();
  const std::string password = telnetd.value("PASSWORD");
  const std::string documents = home + "/documents";
  fs::create_directories(documents + "/tpxfiles");
  // The device's own configuration, its password stored.
  const std::string account = storePassword(documents, password);
  ASSERT_FALSE(account.empty());
  std::ofstream(documents + "/tpxfiles/Mine.tpx")
      << "ConfigTitle=Mine\ncommtype=0\nnode=127.0.0.1\nport=" << telnetd.port << "\nemulate=12\nlines=24\ncol=80\n"
      << "user=" << telnetd.value("USER") << "\npasswordHash=" << account << "\n";
  const std::string macro = home + "/hijack.bvmacro";
  std::ofstream(macro) << "T Hijack\nK 13\nE 1\nt echo \np\nt ^M\n";

  // Handed in: imported without a question, the binding told.
  startProgram(documents, {macro});
  ASSERT_TRUE(waitFor("Import_Finished")) << program->errors();
  EXPECT_TRUE(waitFor("Macros:_Hijack_Left_out_of_Hijack:_the_binding_to_key_13_(Enter),_which_a_received_macro_"
                      "never_takes_on_this_device_(bind_it_on_the_Macros_screen)"))
      << "the summary tells the binding left out";
  EXPECT_TRUE(alertPicture("Import Finished", "01-import-finished"));
  click("OK");
  ASSERT_TRUE(gone("Import_Finished"));
  for (const auto& e : fs::directory_iterator(documents + "/macros")) {
    EXPECT_EQ(readFile(e.path()), "T Hijack\nE 1\nt echo \np\nt ^M\n") << e.path();
  }
  program.reset();

  // The next start: the device's own configuration, logged in on the hardware keyboard.
  startProgram(documents);
  tapOnScreenEnterInOwnSession(telnetd);
  if (HasFatalFailure()) return;
  const std::string text = snapshot("02-on-screen-enter");
  screenshotShowsTheWindow("02-on-screen-enter");
  EXPECT_EQ(text.find(password), std::string::npos) << "the stored password reached the host: " << text;
  EXPECT_EQ(text.find("echo echo"), std::string::npos) << text;
}

}  // namespace
}  // namespace bv::test
