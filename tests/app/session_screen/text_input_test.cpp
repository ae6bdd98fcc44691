// Typing into the terminal view reaches the host as the key tables say: key presses of
// the desktop keyboard and commit strings of its input method, through the real runtime
// to a scripted telnet host (byte for byte) and to the telnetd and sshd peers, where the
// host itself reads the bytes back (od).
#include <QInputMethodEvent>
#include <QPushButton>
#include <QTimer>
#include <regex>

#include "app/alerts/alert_panel.h"
#include "app/session_screen/text_input.h"
#include "session_window_fixture.h"

namespace bv::test {
namespace {

class TextInput : public SessionWindow {
 protected:
  void SetUp() override {
    SessionWindow::SetUp();
    // Scripted answers: an unexpected question fails the test instead of waiting for a
    // person.
    setBlockingPrompt(&prompt);
  }
  void commit(const QString& text) {
    QInputMethodEvent e;
    e.setCommitString(text);
    QApplication::sendEvent(view.get(), &e);
  }
  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(view.get(), k, m); }
  void typeLine(const std::string& text) {
    QTest::keyClicks(view.get(), QString::fromStdString(text));
    key(Qt::Key_Return);
  }
  // The keys of the table below, as the desktop keyboard and its input method type them.
  void typeTheTable() {
    key(Qt::Key_Up);
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_Backspace);
    key(Qt::Key_Tab);
    key(Qt::Key_BracketLeft, Qt::ControlModifier);  // ESC
    key(Qt::Key_QuoteLeft, Qt::ControlModifier);    // NUL
    key(Qt::Key_Escape);
    commit("qz");
    key(Qt::Key_Return);
  }
  PeerServer telnetd{"telnetd_peer.sh", "telnetd"};
  PeerServer sshd{"sshd_peer.sh", "sshd", "remove"};  // removing also drops the test user
  static constexpr const char* kTableBytes = "1b 5b 41 01 08 09 1b 00 1b 71 7a 0d";

  // Logged in on a host's shell: the bytes typed for the table, as od shows them.
  void hostReadsTheTable() {
    // The marker shows once stty has run (its command line, as echoed, does not hold it):
    // what is typed after it meets the new settings.
    typeLine("stty -echo -icrnl; echo tty-''set; od -An -tx1");
    ASSERT_TRUE(runEventsUntil([&] { return app_screen_text(app).find("tty-set") != std::string::npos; }, 30000))
        << app_screen_text(app);
    typeTheTable();
    key(Qt::Key_D, Qt::ControlModifier);
    key(Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(runEventsUntil(
        [&] {
          std::string flat = std::regex_replace(app_screen_text(app), std::regex("\\s+"), " ");
          return flat.find(kTableBytes) != std::string::npos;
        },
        30000))
        << app_screen_text(app);
  }
};

TEST_F(TextInput, KeysAndInputMethodTextReachTheHostByteForByte) {
  PeerProcess peer;
  int port = startScriptedPeer(peer, {"sendtext ready", "expecttext START",
                                      "expect 1b 5b 41 01 08 09 1b 00 1b 71 7a 0d", "expect 7f", "expect 0d 0a",
                                      "sendtext done", "expecttext bye", "close"});
  ASSERT_GT(port, 0);
  ASSERT_TRUE(connectTo(port));
  ASSERT_TRUE(screenShows("ready"));
  QTest::keyClicks(view.get(), "START");
  typeTheTable();
  view->textInput().setBsdel(true);
  key(Qt::Key_Backspace);
  // The system's own keyboards type a line feed as it is; the desktop keyboard's Return
  // is a carriage return.
  view->textInput().insertText(u"\r\n", false);
  ASSERT_TRUE(screenShows("done")) << (peer.wait(5000), peer.errors());
  int printed = 0;
  view->textInput().setPrintScreen([&] { ++printed; });
  view->textInput().insertCharacter(kKeyPrintScreen);
  EXPECT_EQ(printed, 1);
  QTest::keyClicks(view.get(), "bye");
  ASSERT_TRUE(runEventsUntil([&] { return !app->connection; }, 5000));
  EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
}

TEST_F(TextInput, TelnetdReadsTheKeysBack) {
  START_PEER_OR_SKIP(startServer(telnetd));
  ASSERT_TRUE(connectTo(telnetd.port));
  ASSERT_TRUE(screenShows("login:", 60000)) << app_screen_text(app);
  typeLine(telnetd.value("USER"));
  ASSERT_TRUE(screenShows("Password:", 60000)) << app_screen_text(app);
  typeLine(telnetd.value("PASSWORD"));
  ASSERT_TRUE(screenShows("$", 60000)) << app_screen_text(app);
  hostReadsTheTable();
}

TEST_F(TextInput, SshdReadsTheKeysBack) {
  START_PEER_OR_SKIP(startServer(sshd, {"password", "ed25519"}));
  prompt.pushText("");                      // trust the host key
  prompt.pushText(sshd.value("PASSWORD"));  // the password asked for
  ASSERT_TRUE(connectToSsh(sshd));
  ASSERT_TRUE(screenShows("$", 60000)) << app_screen_text(app);
  hostReadsTheTable();
}

// A person answers the SSH questions in the alerts over the session (a click on "Yes"
// for the host's key, the password typed with Return) and types the first command at
// once, to whatever has the keyboard focus: the command reaches the shell.
TEST_F(TextInput, AfterThePasswordPromptTheKeysGoToTheTerminal) {
  START_PEER_OR_SKIP(startServer(sshd, {"password", "ed25519"}));
  view->show();
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  view->setFocus();
  MorAlertEntry overTheSession(view.get());
  setBlockingPrompt(&overTheSession);
  std::vector<std::string> answered;
  QTimer person;
  QObject::connect(&person, &QTimer::timeout, [&] {
    const std::vector<MorAlertView*> shown = MorAlertView::shown();
    if (shown.empty() || !shown.back()->isVisible()) return;
    MorAlertView* alert = shown.back();
    answered.push_back(alert->title());
    if (alert->textField()->isVisible()) {
      QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(sshd.value("PASSWORD")));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    } else {
      QTest::mouseClick(alert->button(1), Qt::LeftButton);
    }
  });
  person.start(20);
  ASSERT_TRUE(connectToSsh(sshd));
  person.stop();
  ASSERT_FALSE(answered.empty()) << "the password was asked for";
  EXPECT_TRUE(MorAlertView::shown().empty());
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr) << "the keyboard fell into nothing";
  EXPECT_TRUE(focused == view.get() || view->isAncestorOf(focused)) << "the focus is on "
                                                                     << focused->metaObject()->className();
  QTest::keyClicks(focused, "echo typed-''at-once");
  QTest::keyClick(focused, Qt::Key_Return);
  EXPECT_TRUE(screenShows("typed-at-once", 60000)) << app_screen_text(app);
  setBlockingPrompt(&prompt);
}

}  // namespace
}  // namespace bv::test
