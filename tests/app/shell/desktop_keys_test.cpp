// The real program at a desktop, driven by X key and button events alone (xdotool on a
// real X server, Xvfb) against the real telnetd: the configuration list by the keyboard
// (arrows select, Return and Space open, Duplicate, Delete and Connect follow the
// selection); popovers, modal screens and alerts that Escape closes and Return answers,
// Escape never reaching the host; the desktop's paste keys and middle button; closing the
// window while connected asks as Disconnect does; Tab reaching every control. What the
// program's keyboard focus and a list's selection are comes from its map (--ui-map).
#include <unistd.h>

#include <functional>
#include <set>

#include "app/shell/real_program.h"
#include "app/shell/window_close.h"
#include "support/contrast.h"

namespace bv::test {
namespace {

class DesktopKeys : public RealProgram {
 protected:
  std::string pictureFolder() const override { return "desktop-keys"; }
  void SetUp() override {
    RealProgram::SetUp();
    if (!onPath("xclip")) missing += std::string(missing.empty() ? "" : ", ") + "xclip";
    documents = home + "/documents";
    fs::create_directories(documents + "/tpxfiles");
    programKeepsLibraryAllocations();
  }
  void TearDown() override {
    RealProgram::TearDown();
  }
  // A character-terminal configuration at the host on this port.
  void configuration(const std::string& title, int port) {
    std::ofstream(documents + "/tpxfiles/" + title + ".tpx")
        << "ConfigTitle=" << title << "\ncommtype=0\nnode=127.0.0.1\nport=" << port
        << "\nemulate=12\nlines=24\ncol=80\n";
  }
  // The value of the map's line "KIND:VALUE" (focus, selected); empty when there is none.
  std::string state(const std::string& kind) {
    for (const auto& [name, r] : readMap())
      if (name.rfind(kind + ":", 0) == 0) return name.substr(kind.size() + 1);
    return "";
  }
  // Waits until the map's state of that kind satisfies the check (the map is written a
  // few times a second).
  bool waitState(const std::string& kind, const std::function<bool(const std::string&)>& ok, int ms = 60000) {
    for (int waited = 0; waited < ms; waited += 50) {
      if (ok(state(kind))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool waitState(const std::string& kind, const std::string& want) {
    return waitState(kind, [&](const std::string& v) { return v == want; });
  }
  std::set<std::string> controls() {
    std::set<std::string> out;
    for (const auto& [name, r] : readMap())
      if (name.rfind("control:", 0) == 0) out.insert(name.substr(8));
    return out;
  }
  // Presses Tab (or the key given) until the focus comes back to where it started; the
  // controls that had the focus on the way.
  std::set<std::string> walk(const std::string& tab, size_t most, const std::string& end = "") {
    std::set<std::string> seen;
    walked.clear();
    std::string now = state("focus");
    const std::string first = end.empty() ? now : end;
    seen.insert(now);
    for (size_t i = 0; i < most; ++i) {
      key(tab);
      const std::string before = now;
      if (!waitState("focus", [&](const std::string& v) { return !v.empty() && v != before; }, 10000)) {
        ADD_FAILURE() << tab << " did not move the focus from " << before;
        break;
      }
      now = state("focus");
      walked += now + " ";
      if (now == first) break;
      seen.insert(now);
    }
    return seen;
  }
  // The X id of the program's window whose title holds the text.
  std::string windowId(const std::string& title) {
    std::string id;
    EXPECT_EQ(runCommand({"xdotool", "search", "--sync", "--onlyvisible", "--name", title}, id, 30000), 0) << title;
    return id.substr(0, id.find('\n'));
  }
  void logIn() { logInAt(telnetd); }
  // The program on the documents, once its list holds the bundled configurations too.
  void startList() {
    startProgram(documents);
    ASSERT_TRUE(waitFor("row:Local_Telnet")) << program->errors();
  }
  int deadPort() {
    LoopbackListener once;
    return once.port();
  }
  // Presses Tab (or the key given) until the control has the focus; false when it never
  // came within that many presses.
  bool tabTo(const std::string& control, size_t most = 60, const std::string& tab = "Tab") {
    for (size_t i = 0; i < most; ++i) {
      if (state("focus") == control) return true;
      const std::string before = state("focus");
      key(before == "Terminal" ? "ctrl+" + tab : tab);  // Tab in the terminal is the host's
      if (!waitState("focus", [&](const std::string& v) { return v != before; }, 10000)) return false;
    }
    return state("focus") == control;
  }
  // The control as the program's own picture of its window shows it now, kept as STEP.png.
  QImage controlPicture(const std::string& control, const std::string& step) {
    EXPECT_TRUE(requestSnapshot());
    Rect r = readMap()[control], window = readMap()["Brisvale"];
    QImage shot = QImage(QString::fromStdString(map + ".window.png")).copy(r.x - window.x, r.y - window.y, r.w, r.h);
    shot.save(QString::fromStdString(shots + "/" + step + ".png"));
    return shot;
  }

  PeerServer telnetd{"telnetd_peer.sh", "telnetd"};  // ended by the base's TearDown
  PeerServer sshd{"sshd_peer.sh", "sshd", "remove"};  // removing also drops the test user
  std::string documents;
  std::string walked;  // the last walk's controls in order
};

#define NEEDS_X_AND_TELNETD()                                                                           \
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)"; \
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;                                                 \
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start"

// The arrows select a row without opening it; Space and Return open it; Duplicate, Delete
// and Connect act on the selected row, and the selection stays where the person put it.
TEST_F(DesktopKeys, TheConfigurationListAnswersTheKeyboard) {
  NEEDS_X_AND_TELNETD();
  configuration("Alpha", deadPort());
  configuration("Bravo", deadPort());
  configuration("Charlie", telnetd.port);
  startList();
  if (HasFatalFailure()) return;

  click("row:Alpha");
  ASSERT_TRUE(waitState("selected", "Alpha"));
  key("Down");
  ASSERT_TRUE(waitState("selected", "Bravo")) << "the arrow selects the next row";
  key("space");
  // Duplicate copies the selected row (opened by Space), and the copy opens.
  click("Duplicate");
  ASSERT_TRUE(waitFor("row:Bravo_Copy")) << "Duplicate copied " << state("selected");
  EXPECT_FALSE(readMap().count("row:Alpha_Copy"));
  ASSERT_TRUE(waitState("selected", "Bravo_Copy"));
  snapshot("01-list-duplicated");
  screenshotShowsTheWindow("01-list-duplicated");

  // Up to Bravo (not opened) and Delete: Bravo goes, the open copy stays.
  key("Up");
  ASSERT_TRUE(waitState("selected", "Bravo"));
  click("Delete");
  ASSERT_TRUE(gone("row:Bravo")) << "Delete removed " << state("selected");
  EXPECT_TRUE(readMap().count("row:Bravo_Copy"));
  EXPECT_FALSE(fs::exists(documents + "/tpxfiles/Bravo.tpx"));
  EXPECT_TRUE(fs::exists(documents + "/tpxfiles/Alpha.tpx"));

  // Return opens a row as a click does; the selection stays on it when the list is read
  // again (Duplicate and Delete above each read it again).
  click("row:Alpha");
  ASSERT_TRUE(waitState("selected", "Alpha"));
  key("Down");
  ASSERT_TRUE(waitState("selected", "Bravo_Copy")) << "the focus is on " << state("focus");
  key("Return");
  snapshot("02-opened-by-return");
  ASSERT_TRUE(waitState("selected", "Bravo_Copy"));
  // Connect follows the selection: Charlie, selected by the arrow and not opened.
  key("Down");
  ASSERT_TRUE(waitState("selected", "Charlie"));
  click("Connect");
  ASSERT_TRUE(waitFor("Terminal")) << "the session screen did not come; " << program->errors();
  ASSERT_TRUE(waitText("login:")) << "Connect did not reach Charlie's host; " << snapshotText();
}

// In a session: Escape closes the Keyboards popover and never reaches the host (the
// login name typed after it is taken); the Disconnect confirmation closes with Escape and
// keeps the session, and disconnects with Return. Shift+Insert and Ctrl+Shift+V paste the
// clipboard, the middle button the primary selection, through the key road.
TEST_F(DesktopKeys, PopoversAndPasteInASession) {
  NEEDS_X_AND_TELNETD();
  configuration("Charlie", telnetd.port);
  startList();
  connectAtLogin("Charlie");
  if (HasFatalFailure()) return;

  ASSERT_TRUE(waitState("focus", "Terminal"));
  click("Keyboard");
  ASSERT_TRUE(waitFor("Keyboards_Popover"));
  snapshot("02-keyboards-popover");
  key("Escape");
  ASSERT_TRUE(gone("Keyboards_Popover")) << "Escape did not close the popover";
  ASSERT_TRUE(waitState("focus", "Terminal")) << "the focus came back to the terminal";
  logIn();
  if (HasFatalFailure()) return;

  click("Disconnect");
  ASSERT_TRUE(waitFor("Confirm_Disconnect"));
  snapshot("03-disconnect-confirmation");
  screenshotShowsTheWindow("03-disconnect-confirmation");
  key("Escape");
  ASSERT_TRUE(gone("Confirm_Disconnect")) << "Escape did not close the confirmation";
  type("echo still-$((2+3))");
  key("Return");
  ASSERT_TRUE(waitText("still-5")) << "the session stayed; " << snapshotText();

  struct Paste {
    const char* selection;
    const char* text;
    std::function<void()> person;
    const char* shows;
  } pastes[] = {
      {"clipboard", "echo shift-insert-$((3*4))", [this] { key("shift+Insert"); }, "shift-insert-12"},
      {"clipboard", "echo ctrl-shift-v-$((5*5))", [this] { key("ctrl+shift+v"); }, "ctrl-shift-v-25"},
      {"primary", "echo middle-$((6*6))",
       [this] {
         Rect r;
         ASSERT_TRUE(waitFor("Terminal", &r));
         std::vector<std::string> args = pointerTo(r);
         args.insert(args.end(), {"click", "2"});
         xdotool(args);
       },
       "middle-36"},
  };
  for (const Paste& p : pastes) {
    offer(p.selection, p.text);
    if (HasFatalFailure()) return;
    p.person();
    key("Return");
    EXPECT_TRUE(waitText(p.shows)) << p.shows << ": " << snapshotText();
  }
  snapshot("04-pasted");

  // Return answers the question: on Cancel, where it opens, it keeps the session; on
  // "Disconnect" it disconnects.
  click("Disconnect");
  ASSERT_TRUE(waitFor("Confirm_Disconnect"));
  ASSERT_TRUE(waitState("focus", "Cancel"));
  key("Return");
  ASSERT_TRUE(gone("Confirm_Disconnect"));
  EXPECT_TRUE(readMap().count("Disconnect")) << "Return on Cancel disconnected";
  click("Disconnect");
  ASSERT_TRUE(waitFor("Confirm_Disconnect"));
  key("shift+Tab");
  ASSERT_TRUE(waitState("focus", "Confirm_Disconnect"));
  key("Return");
  ASSERT_TRUE(waitFor("Connection_State")) << "Return did not disconnect";
}

// Closing the window while connected asks as Disconnect does: Cancel keeps the session
// and the window, "Disconnect" ends both. Not connected, the window closes at once.
TEST_F(DesktopKeys, ClosingTheWindowWhileConnectedAsks) {
  NEEDS_X_AND_TELNETD();
  configuration("Charlie", telnetd.port);
  startList();
  connectAtLogin("Charlie");
  if (HasFatalFailure()) return;
  const std::string window = windowId("Charlie");
  ASSERT_FALSE(window.empty());

  ASSERT_TRUE(askWindowToClose(std::stoul(window)));
  ASSERT_TRUE(waitFor("Confirm_Disconnect")) << "closing did not ask";
  snapshot("05-close-asks");
  screenshotShowsTheWindow("05-close-asks");
  click("Cancel");
  ASSERT_TRUE(gone("Confirm_Disconnect"));
  click("Terminal");
  typeUserName(telnetd);
  if (HasFatalFailure()) return;
  key("Return");
  ASSERT_TRUE(waitText("Password:")) << "the session stayed; " << snapshotText();

  ASSERT_TRUE(askWindowToClose(std::stoul(window)));
  click("Confirm_Disconnect");
  EXPECT_EQ(program->wait(60000), 0) << "the program did not end; " << program->errors();
}

// Alt+F4 closes the window where no window manager takes the key: connected, it asks as
// Disconnect does. Over the Disconnect confirmation, closing the window (by the window
// manager or by Alt+F4) leaves the same question standing, now for the close too:
// "Disconnect" then ends the program.
TEST_F(DesktopKeys, AltF4ClosesAsTheWindowManagerDoesOverTheConfirmationToo) {
  NEEDS_X_AND_TELNETD();
  configuration("Charlie", telnetd.port);
  startList();
  connectAtLogin("Charlie");
  if (HasFatalFailure()) return;
  const std::string window = windowId("Charlie");
  ASSERT_FALSE(window.empty());
  key("alt+F4");
  ASSERT_TRUE(waitFor("Confirm_Disconnect")) << "Alt+F4 did not ask";
  click("Cancel");
  ASSERT_TRUE(gone("Confirm_Disconnect"));
  ASSERT_TRUE(waitState("focus", "Terminal")) << "the focus came back to the terminal";

  // The question stays as the person left it: it opens on Cancel, the answer that keeps
  // the session; the focus the person moves away and back stays there, and a Return
  // keeps the session.
  click("Disconnect");
  ASSERT_TRUE(waitFor("Confirm_Disconnect"));
  ASSERT_TRUE(waitState("focus", "Cancel"));
  key("shift+Tab");
  ASSERT_TRUE(waitState("focus", "Confirm_Disconnect"));
  key("Tab");
  ASSERT_TRUE(waitState("focus", "Cancel"));
  ASSERT_TRUE(askWindowToClose(std::stoul(window)));
  key("alt+F4");
  snapshot("10-closing-over-the-confirmation");
  screenshotShowsTheWindow("10-closing-over-the-confirmation");
  ASSERT_TRUE(waitFor("Confirm_Disconnect")) << "the question went";
  EXPECT_TRUE(waitState("focus", "Cancel")) << "the question was put anew";
  key("Return");
  ASSERT_TRUE(gone("Confirm_Disconnect"));
  typeUserName(telnetd);
  if (HasFatalFailure()) return;
  key("Return");
  ASSERT_TRUE(waitText("Password:")) << "the session stayed; " << snapshotText();

  click("Disconnect");
  ASSERT_TRUE(waitFor("Confirm_Disconnect"));
  key("alt+F4");
  click("Confirm_Disconnect");
  EXPECT_EQ(program->wait(60000), 0) << "the program did not end; " << program->errors();
}

// A key held down long after its press, as a busy machine may deliver its release, reaches
// the host once: the display's keys do not repeat, so no typing of a test is multiplied.
TEST_F(DesktopKeys, AKeyHeldDownReachesTheHostOnce) {
  NEEDS_X_AND_TELNETD();
  configuration("Charlie", telnetd.port);
  startList();
  connectAtLogin("Charlie");
  if (HasFatalFailure()) return;
  const std::string user = telnetd.value("USER");
  holdKey(user.substr(0, 1), 1500);
  type(user.substr(1));
  hostEchoedAtLogin(user);
}

TEST_F(DesktopKeys, ClosingTheWindowWhileDisconnectedDoesNotAsk) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  configuration("Charlie", deadPort());
  // Alt+F4 first: with no window manager, the keyboard of a window that went is handed to
  // no other, and the next program's window would not get the key.
  const std::vector<std::pair<const char*, std::function<void()>>> closes = {
      {"Alt+F4", [this] { key("alt+F4"); }},
      {"the window manager", [this] { ASSERT_TRUE(askWindowToClose(std::stoul(windowId("Brisvale")))); }},
  };
  for (const auto& [how, close] : closes) {
    startProgram(documents);
    ASSERT_TRUE(waitFor("row:Charlie")) << program->errors();
    // A new program has no row selected: the selection seen next is the click's.
    ASSERT_NE(state("selected"), "Charlie") << how << ": the selection shown is the program before's";
    click("row:Charlie");  // the pointer over the window: it has the keys (no window manager)
    ASSERT_TRUE(waitState("selected", "Charlie")) << how;
    close();
    EXPECT_EQ(program->wait(60000), 0) << how << ": the program did not end; " << program->errors();
  }
}

// The connection-error alert answers Return and Escape with its one button; its picture
// on the X display shows its whole title.
TEST_F(DesktopKeys, TheConnectionErrorAnswersReturnAndEscape) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  configuration("Dead", deadPort());
  startList();
  for (const char* answer : {"Return", "Escape"}) {
    if (readMap().count("row:Dead")) {
      click("row:Dead");
      click("Connect_to_Configuration");
    } else {
      click("Connect");  // the session screen's button
    }
    if (!waitFor("Connection_Error")) {
      snapshot(std::string("06-no-alert-") + answer);
      FAIL() << "no alert; " << snapshotText() << program->errors();
    }
    EXPECT_TRUE(alertPicture("Connection Error", std::string("06-connection-error-") + answer));
    key(answer);
    ASSERT_TRUE(gone("Connection_Error")) << answer << " did not answer the alert";
  }
}

// A start that must be refused says why in the one alert, in a window of its own (there
// is no other yet), and Return on its button ends the program.
TEST_F(DesktopKeys, ARefusedStartSaysWhyInAnAlertOfItsOwn) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  const std::string refused = home + "/refused";
  fs::create_directories(refused + "/secrets");
  ASSERT_EQ(chown((refused + "/secrets").c_str(), 65534, 65534), 0);
  startProgram(refused);
  EXPECT_TRUE(windowPicture("Brisvale", "09-refused-start")) << "no alert; " << program->errors();
  key("Return");
  EXPECT_EQ(program->wait(60000), 1) << program->errors();
  EXPECT_NE(program->errors().find("belongs to another user"), std::string::npos) << program->errors();
}

// On the phone the same screens are modal screens over the window: Escape closes the
// Keyboards screen and Return presses its "Done".
TEST_F(DesktopKeys, ThePhonesModalScreensAnswerEscapeAndReturn) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  startProgram(documents, {"--phone"});
  ASSERT_TRUE(waitFor("row:Local_Telnet")) << program->errors();
  snapshot("07-phone-list");
  screenshotShowsTheWindow("07-phone-list");
  click("Done");
  ASSERT_TRUE(waitFor("Terminal")) << "the session screen did not come";
  for (const char* answer : {"Escape", "Return"}) {
    click("Keyboard");
    ASSERT_TRUE(waitFor("Keyboards"));
    snapshot(std::string("08-phone-keyboards-") + answer);
    key(answer);
    ASSERT_TRUE(gone("Keyboards")) << answer << " did not close the modal screen";
  }
}

// Tab reaches every control of the configuration screens (the list, its buttons and the
// open configuration's editor); on the session screen Tab is the host's, and Ctrl+Tab
// leads out of the terminal to every button of the bar.
TEST_F(DesktopKeys, TabReachesEveryControl) {
  NEEDS_X_AND_TELNETD();
  configuration("Alpha", deadPort());
  configuration("Charlie", telnetd.port);
  startList();
  click("row:Alpha");
  ASSERT_TRUE(waitFor("Connect_to_Configuration"));
  ASSERT_TRUE(waitState("focus", "Configuration_List"));
  std::set<std::string> all = controls();
  std::set<std::string> seen = walk("Tab", all.size() * 2 + 10);
  for (const std::string& c : all) EXPECT_TRUE(seen.count(c)) << "Tab never reached " << c << " (configuration screens): " << walked;

  connectAtLogin("Charlie");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitState("focus", "Terminal"));
  all = controls();
  key("ctrl+Tab");
  ASSERT_TRUE(waitState("focus", [](const std::string& v) { return !v.empty() && v != "Terminal"; }, 10000))
      << "Ctrl+Tab did not leave the terminal";
  seen = walk("Tab", all.size() * 2 + 10, "Terminal");
  seen.insert("Terminal");
  for (const std::string& c : all) EXPECT_TRUE(seen.count(c)) << "Tab never reached " << c << " (session screen): " << walked;
}

// A row of Global Options and the session's Configure button, reached by Tab: the row
// shows its focus, and Return opens it as a click does; Return on Configure brings the
// configurations.
TEST_F(DesktopKeys, ReturnPressesTheFocusedRowAndConfigure) {
  NEEDS_X_AND_TELNETD();
  configuration("Charlie", telnetd.port);
  startList();
  click("Global_Options");
  ASSERT_TRUE(waitFor("Debug_Settings"));
  ASSERT_NE(state("focus"), "Debug_Settings");
  const QImage unfocused = controlPicture("Debug_Settings", "20-row-unfocused");
  ASSERT_TRUE(tabTo("Debug_Settings")) << "focus on " << state("focus");
  const QImage focused = controlPicture("Debug_Settings", "21-row-focused");
  EXPECT_GT(differingShare(unfocused, focused), 0.01) << "the focus shows on no pixel of the row";
  key("Return");
  ASSERT_TRUE(waitFor("View_Debug_Log")) << "Return did not open Debug Settings";

  key("Escape");
  ASSERT_TRUE(waitFor("row:Charlie"));
  connectAtLogin("Charlie");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitState("focus", "Terminal"));
  ASSERT_TRUE(tabTo("Configure", 20)) << "focus on " << state("focus");
  controlPicture("Configure", "22-configure-focused");
  key("Return");
  ASSERT_TRUE(waitFor("Configuration_List")) << "Return on Configure did nothing";
}

// With the title bar hidden, Space on its handle brings the bar back; the bar stays while
// the focus is on the handle (watched for longer than the bar's 3 s), and goes once the
// focus has left.
TEST_F(DesktopKeys, TheBarBroughtBackStaysWhileTheFocusIsOnItsHandle) {
  NEEDS_X_AND_TELNETD();
  configuration("Charlie", telnetd.port);
  std::ofstream(documents + "/settings.ini") << "[General]\norg.brisvale.hideTitleBar=b:1\n";
  startList();
  connectAtLogin("Charlie");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(gone("Navigation_Bar")) << "the bar is not hidden";
  ASSERT_TRUE(waitState("focus", "Terminal"));
  ASSERT_TRUE(tabTo("Show_title_bar", 20)) << "focus on " << state("focus");
  key("space");
  ASSERT_TRUE(waitFor("Navigation_Bar")) << "Space on the handle did not bring the bar";
  snapshot("23-bar-brought-back");
  for (int waited = 0; waited < 5000; waited += 100) {
    ASSERT_TRUE(readMap().count("Navigation_Bar")) << "the bar hid after " << waited << " ms under the focus";
    ASSERT_EQ(state("focus"), "Show_title_bar");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  click("Terminal");
  ASSERT_TRUE(waitState("focus", "Terminal"));
  EXPECT_TRUE(gone("Navigation_Bar", 20000)) << "the bar stayed after the focus left";
}

// The SSH password prompt's "Save Password:" tick box shows against the prompt's dark
// face while the focus is in the password field: its box is drawn light.
TEST_F(DesktopKeys, TheSavePasswordTickBoxShowsUnfocused) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  START_PEER_OR_SKIP(startServer(sshd, {"password", "ed25519"}));
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  std::ofstream(documents + "/tpxfiles/Secure.tpx")
      << "ConfigTitle=Secure\ncommtype=5\nnode=127.0.0.1\nsshport=" << sshd.port << "\nemulate=12\nuser="
      << sshd.value("USER") << "\n";
  startProgram(documents);
  click("row:Secure");
  click("Connect_to_Configuration");
  ASSERT_TRUE(waitFor("Unknown_server")) << program->errors();
  click("Yes");
  ASSERT_TRUE(waitFor("Password_entry")) << program->errors();
  Rect box;
  ASSERT_TRUE(waitFor("Save_Password:", &box));
  ASSERT_NE(state("focus"), "Save_Password:");
  snapshot("24-ssh-password");
  const QImage shot(QString::fromStdString(shots + "/24-ssh-password.png"));
  // The indicator is the square at the left of the tick box's row.
  const QImage square = shot.copy(box.x, box.y, std::min(box.h, box.w), box.h);
  square.save(QString::fromStdString(shots + "/24-save-password-box.png"));
  int light = 0;
  for (int y = 0; y < square.height(); ++y)
    for (int x = 0; x < square.width(); ++x) light += qGray(square.pixel(x, y)) > 180;
  EXPECT_GT(light, 60) << "the tick box is dark on the dark prompt";
  type(sshd.value("PASSWORD"));
  key("Return");
  ASSERT_TRUE(gone("Password_entry"));
  ASSERT_TRUE(waitText("bvpeer$")) << "the host did not take the password typed; " << snapshotText();
}

// The list bar's Connect on the configuration that is connected, on the tablet and the
// phone, on a light desktop scheme and a dark one: it reads "Disconnect"; a press asks the
// session bar's question, which opens with the keys on Cancel; Escape and Cancel keep the
// session (a command typed in the terminal then runs on the host); "Disconnect" ends it.
TEST_F(DesktopKeys, TheListsConnectOnTheConnectedConfigurationAsksFirst) {
  NEEDS_X_AND_TELNETD();
  const std::vector<std::string> darkDesktop = darkDesktopEnvironment();
  struct Look {
    bool dark, phone;
  } const looks[] = {{false, false}, {true, false}, {false, true}};
  for (const Look& look : looks) {
    const std::string how = std::string(look.dark ? "dark" : "light") + (look.phone ? "-phone" : "-tablet");
    SCOPED_TRACE(how);
    fs::remove_all(documents);
    fs::create_directories(documents + "/tpxfiles");
    configuration("Charlie", telnetd.port);
    std::vector<std::string> argv{"/usr/bin/env", "BRISVALE_HOME=" + documents};
    if (look.dark) argv.insert(argv.end(), darkDesktop.begin(), darkDesktop.end());
    argv.push_back(BV_BRISVALE_PROGRAM);
    if (look.phone) argv.push_back("--phone");
    program = std::make_unique<PeerProcess>();
    ASSERT_TRUE(startMapped(*program, argv));
    ASSERT_TRUE(waitFor("row:Charlie")) << program->errors();
    connectAtLogin("Charlie");
    if (HasFatalFailure()) return;
    logIn();
    if (HasFatalFailure()) return;
    // Back to the list (on the phone the editor may cover it: its way back).
    auto backToTheList = [&] {
      click("Configure");
      ASSERT_TRUE(waitUntil([&] {
        const auto items = readMap();
        return items.count("Configuration_List") || items.count("Back_to_Configurations");
      })) << "the configuration screens did not come";
      if (!readMap().count("Configuration_List")) click("Back_to_Configurations");
      ASSERT_TRUE(waitFor("Configuration_List"));
      ASSERT_TRUE(waitState("selected", "Charlie"));
    };
    backToTheList();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor("Disconnect")) << "the list's button does not read Disconnect";
    EXPECT_FALSE(readMap().count("Connect")) << "a Connect shows beside it";
    snapshot("20-list-connected-" + how);
    screenshotShowsTheWindow("20-list-connected-" + how);

    for (const std::string no : {"Escape", "Cancel"}) {
      SCOPED_TRACE(no);
      click("Disconnect");
      ASSERT_TRUE(waitFor("Confirm_Disconnect")) << "the press asked nothing; " << program->errors();
      EXPECT_TRUE(waitState("focus", "Cancel")) << "the question opens with the keys on " << state("focus");
      if (no == "Escape") {
        snapshot("21-list-disconnect-asked-" + how);
        screenshotShowsTheWindow("21-list-disconnect-asked-" + how);
        key("Escape");
      } else {
        click("Cancel");
      }
      ASSERT_TRUE(gone("Confirm_Disconnect"));
      EXPECT_TRUE(readMap().count("Configuration_List")) << "the list went";
      EXPECT_TRUE(waitFor("Disconnect")) << "the session ended";
    }

    click("Done");
    ASSERT_TRUE(waitFor("Terminal"));
    click("Terminal");
    type("echo alive-$((6*7))");
    key("Return");
    ASSERT_TRUE(waitText("alive-42")) << "the session did not live on; " << snapshotText();

    backToTheList();
    if (HasFatalFailure()) return;
    click("Disconnect");
    click("Confirm_Disconnect");
    ASSERT_TRUE(waitFor("Connection_State")) << "the session screen does not show the disconnect";
    snapshot("22-disconnected-" + how);
    program.reset();
  }
}

// A layout page of the portrait and landscape settings (here Main Layout of Portrait
// Settings) by keys alone, on the tablet and the phone, on a light desktop scheme and a dark
// one (a KDE desktop's colour scheme, which Qt programs read from its kdeglobals): the page
// opens with the keyboard on its rows at the chosen layout; the focused row shows a ring
// standing 3:1 against the row without it (the picture is kept); Down moves to the next
// row and Space chooses it; on the phone, where the page covers the window, Down, Up,
// Right, ten Tabs and three Shift+Tabs never put the focus on the list's controls under it.
// The configuration's file then holds the layout chosen.
TEST_F(DesktopKeys, ALayoutPageIsUsedByKeysAlone) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  const std::vector<std::string> darkDesktop = darkDesktopEnvironment();
  const std::set<std::string> underThePage{"Done", "Add", "Duplicate", "Delete", "Connect", "Configuration_List",
                                           "Global_Options", "Macros"};
  for (const bool dark : {false, true})
    for (const bool phone : {false, true}) {
      const std::string how = std::string(dark ? "dark" : "light") + (phone ? "-phone" : "-tablet");
      SCOPED_TRACE(how);
      fs::remove_all(documents);
      fs::create_directories(documents + "/tpxfiles");
      std::ofstream(documents + "/tpxfiles/Alpha.tpx") << "ConfigTitle=Alpha\nconfigType=0\ncommtype=0\nnode=127.0.0.1\nport=9\nemulate=12\n";
      std::vector<std::string> argv{"/usr/bin/env", "BRISVALE_HOME=" + documents};
      if (dark) argv.insert(argv.end(), darkDesktop.begin(), darkDesktop.end());
      argv.push_back(BV_BRISVALE_PROGRAM);
      if (phone) argv.push_back("--phone");
      program = std::make_unique<PeerProcess>();
      ASSERT_TRUE(startMapped(*program, argv));
      ASSERT_TRUE(waitFor("row:Alpha")) << program->errors();
      click("row:Alpha");
      // Portrait Settings lies below the fold: the wheel over the editor brings it up.
      Rect settings, window;
      ASSERT_TRUE(waitFor("Portrait_Settings", &settings));
      ASSERT_TRUE(waitFor("Brisvale", &window));
      for (int tries = 0; tries < 40 && settings.y + settings.h > window.y + window.h; ++tries) {
        std::vector<std::string> args = pointerTo({settings.x, window.y + window.h / 2, settings.w, 1});
        args.insert(args.end(), {"click", "5"});
        xdotool(args);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        waitFor("Portrait_Settings", &settings);
      }
      click("Portrait_Settings");
      ASSERT_TRUE(waitFor("Main_Layout"));
      ASSERT_TRUE(tabTo("Main_Layout")) << "focus on " << state("focus");
      key("space");
      ASSERT_TRUE(waitState("focus", "Layouts")) << "the page does not open on its rows: focus on " << state("focus");
      const std::string first = state("current");
      ASSERT_FALSE(first.empty());

      // The focused row and the same row without the focus (on Back).
      Rect row;
      ASSERT_TRUE(waitFor("focus_row", &row));
      const QImage focused = controlPicture("Brisvale", "30-layout-page-" + how);
      key("shift+Tab");
      ASSERT_TRUE(waitState("focus", "Back_to_Settings")) << "focus on " << state("focus");
      const QImage unfocused = controlPicture("Brisvale", "31-layout-page-unfocused-" + how);
      const QRect marked(row.x - window.x, row.y - window.y, row.w, row.h);
      focused.copy(marked.adjusted(-6, -6, 6, 6)).save(QString::fromStdString(shots + "/32-layout-row-focused-" + how + ".png"));
      EXPECT_GE(focusMarkContrast(unfocused, focused, marked), 3.0) << "the focused row shows its focus too faintly";
      key("Tab");
      ASSERT_TRUE(waitState("focus", "Layouts")) << "Tab does not come back to the rows: focus on " << state("focus");

      key("Down");
      ASSERT_TRUE(waitState("current", [&](const std::string& v) { return !v.empty() && v != first; }, 10000))
          << "Down does not move along the rows";
      const std::string chosen = state("current");
      if (phone) {
        std::vector<std::string> probe{"Down", "Up", "Right"};
        for (int i = 0; i < 10; ++i) probe.push_back("Tab");
        for (int i = 0; i < 3; ++i) probe.push_back("shift+Tab");
        for (const std::string& k : probe) {
          key(k);
          ASSERT_TRUE(mapRewritten()) << "the program wrote no map after " << k;
          ASSERT_TRUE(waitFor("Layouts")) << "the page went after " << k;
          const std::string f = state("focus");
          EXPECT_FALSE(underThePage.count(f) || f.rfind("row:", 0) == 0) << k << " put the focus under the page on " << f;
        }
        ASSERT_TRUE(tabTo("Layouts", 10)) << "focus on " << state("focus");
        key("Left");  // Down, Up and Right went a row further
        ASSERT_TRUE(waitState("current", chosen));
      }
      key("space");
      ASSERT_TRUE(gone("Layouts")) << "Space chose nothing";
      EXPECT_TRUE(waitState("focus", "Main_Layout")) << "focus on " << state("focus");

      // Back to the editor and away from the configuration: its file holds the choice.
      click("Back");
      ASSERT_TRUE(waitFor("Portrait_Settings"));
      click(phone ? "Back_to_Configurations" : "Done");
      const std::string file = documents + "/tpxfiles/Alpha.tpx";
      bool saved = false;
      for (int waited = 0; waited < 60000 && !saved; waited += 50) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
          if (line.rfind("kbdLayoutP=", 0) == 0) {
            std::string name = line.substr(11);
            if (name.size() > 2 && (name.substr(name.size() - 2) == ".P" || name.substr(name.size() - 2) == ".L"))
              name.resize(name.size() - 2);
            std::replace(name.begin(), name.end(), ' ', '_');
            saved = name == chosen;
          }
        if (!saved) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      EXPECT_TRUE(saved) << "the file does not hold " << chosen;
      program.reset();
    }
}

}  // namespace
}  // namespace bv::test
