// The SSH log-in's questions on the real program under a real X server (Xvfb), answered by
// X key and button events (xdotool) against the real sshd on loopback: closing the window
// (Alt+F4 or the window manager's close) over the host-key question ends the program once,
// the question answered with its No; the password question's Escape and Cancel each end
// the log-in at once, with no second question and no alert after them.
#include <functional>

#include "app/shell/real_program.h"
#include "app/shell/window_close.h"
#include "support/tempdir.h"

namespace bv::test {
namespace {

class SshQuestions : public RealProgram {
 protected:
  std::string pictureFolder() const override { return "ssh-questions"; }
  void SetUp() override {
    RealProgram::SetUp();
    documents = home + "/documents";
    fs::create_directories(documents + "/tpxfiles");
    programKeepsLibraryAllocations();
  }
  void TearDown() override {
    if (HasFailure() && program && xvfb)
      snapshot(std::string("failed-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    RealProgram::TearDown();
  }
  // Starts the program on an SSH configuration of the host's user (no password stored)
  // and connects to it: the host-key question comes.
  void connectToSsh() {
    std::ofstream(documents + "/tpxfiles/Shell.tpx")
        << "ConfigTitle=Shell\ncommtype=5\nnode=127.0.0.1\nsshport=" << sshd.port << "\nuser=" << sshd.value("USER")
        << "\nemulate=12\nlines=24\ncol=80\n";
    startProgram(documents);
    ASSERT_TRUE(waitFor("row:Shell")) << program->errors();
    click("row:Shell");
    click("Connect_to_Configuration");
    ASSERT_TRUE(waitFor("Unknown_server")) << "no host-key question; " << program->errors();
    ASSERT_TRUE(waitFocus({"No", "Yes"})) << "the question has not the focus";
  }
  // Waits until one of the controls has the keyboard focus (the map's "focus:NAME").
  bool waitFocus(const std::vector<std::string>& names) {
    for (int waited = 0; waited < 60000; waited += 50) {
      const std::map<std::string, Rect> shown = readMap();
      for (const std::string& name : names)
        if (shown.count("focus:" + name)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string knownHosts() { return readFile(documents + "/keyfiles/known_hosts"); }
  std::string windowId() {
    std::string id;
    EXPECT_EQ(runCommand({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Shell"}, id, 30000), 0);
    return id.substr(0, id.find('\n'));
  }

  PeerServer sshd{"sshd_peer.sh", "sshd", "remove"};  // removing also drops the test user
  std::string documents;
};

#define NEEDS_X_AND_SSHD()                                                                              \
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)"; \
  if (!startServer(sshd, {"any", "ed25519"})) GTEST_SKIP() << skipReason;                               \
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start"

// Closing the window over the host-key question takes the close's one road: the question
// is answered with its No (the key is not saved), no Disconnect question is stacked over
// it, and the program ends.
TEST_F(SshQuestions, ClosingOverTheHostKeyQuestionEndsTheProgramOnce) {
  NEEDS_X_AND_SSHD();
  const std::vector<std::pair<const char*, std::function<void()>>> closes = {
      {"Alt+F4", [this] { key("alt+F4"); }},
      {"the window manager", [this] { ASSERT_TRUE(askWindowToClose(std::stoul(windowId()))); }},
  };
  for (const auto& [how, close] : closes) {
    SCOPED_TRACE(how);
    connectToSsh();
    if (HasFatalFailure()) return;
    snapshot(std::string("01-host-key-question-") + (how[0] == 'A' ? "alt-f4" : "window-manager"));
    close();
    EXPECT_EQ(program->wait(60000), 0) << "the program did not end; "
                                       << (readMap().count("Confirm_Disconnect") ? "a Disconnect question stacked; " : "")
                                       << program->errors();
    EXPECT_EQ(knownHosts(), "") << "the host key was saved";
  }
}

// The password question: Escape in its field answers it (Cancel) and a click on Cancel
// does the same; either ends the log-in at once: the session shows it is disconnected, no
// second password question comes and no "All authentication methods rejected." alert.
TEST_F(SshQuestions, OneCancelOfThePasswordEndsTheLogIn) {
  NEEDS_X_AND_SSHD();
  const std::vector<std::pair<const char*, std::function<void()>>> cancels = {
      {"Escape", [this] { key("Escape"); }},
      {"Cancel", [this] { click("Cancel"); }},
  };
  for (const auto& [how, cancel] : cancels) {
    SCOPED_TRACE(how);
    fs::remove(documents + "/keyfiles/known_hosts");  // the host-key question each time
    connectToSsh();
    if (HasFatalFailure()) return;
    click("Yes");
    ASSERT_TRUE(waitFor("Password_entry")) << "no password question; " << program->errors();
    ASSERT_TRUE(waitFocus({"Password"})) << "the field has not the focus";
    snapshot(std::string("02-password-question-") + how);
    cancel();
    ASSERT_TRUE(gone("Password_entry")) << how << " did not answer the question";
    // Ended: the bar offers Connect again, with nothing asked or told since.
    EXPECT_TRUE(waitFor("Connect")) << "the log-in did not end";
    const std::map<std::string, Rect> shown = readMap();
    EXPECT_FALSE(shown.count("Password:")) << "a second password question came";
    EXPECT_FALSE(shown.count("Connection_Error")) << "an alert came after the Cancel";
    snapshot(std::string("03-log-in-ended-") + how);
    program.reset();
  }
}

}  // namespace
}  // namespace bv::test
