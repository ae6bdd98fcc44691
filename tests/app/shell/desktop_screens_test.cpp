// The newer screens as a person at a desktop uses them, on the real program under a real
// X server (Xvfb), with X key and button events (xdotool) and, where a screen reader's view
// counts, through a private accessibility bus: the export tells where the archive went and
// keeps the one before; the crash offer never sends by Return; the debug log's viewer has
// a way back; the printer's Destination chooser answers the keys and is a dialog of the
// tree; the session editor's choosers open on the current choice and keep the keys; the
// export's ticks say their state; the Reprovision panel takes the focus and
// closes with Escape; print screen from the session's shortcut and context menu; Save as
// PDF's file dialog starts in the home folder, not where the program was started; the list
// bar's Delete over a layout page of the open configuration leaves the program running; the
// keys stay in the editor once a new configuration's connection type is chosen; the list
// bar's Done over Portrait Settings saves the rows typed there, and Escape leaves the page;
// Rows that are not a number are refused there with the reason shown and told, and so is a
// stored port that is not a number when the editor's Connect is pressed, and a macro's
// Pause that is not a number on the phone's Macros screen.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/shell/real_program.h"
#include "platform/crash/crash_collector.h"
#include "platform/secrets/file_secret_store.h"
#include "platform/settings/qsettings_defaults.h"
#include "platform/settings/user_defaults.h"
#include "support/contrast.h"
#include "support/lock_holder.h"
#include "support/printed_pages.h"

namespace bv::test {
namespace {

class DesktopScreens : public RealProgram {
 protected:
  std::string pictureFolder() const override { return "desktop-screens"; }
  void SetUp() override {
    RealProgram::SetUp();
    documents = home + "/documents";
    fs::create_directories(documents + "/tpxfiles");
    std::ofstream(documents + "/tpxfiles/Alpha.tpx") << "ConfigTitle=Alpha\nconfigType=0\ncommtype=0\nnode=127.0.0.1\nport=9\nemulate=12\n";
    // A stand-in for the desktop's mail program: it writes down what it was given.
    mailDir = home + "/mail-bin";
    fs::create_directories(mailDir);
    mailLog = home + "/mail.log";
    std::ofstream(mailDir + "/xdg-email") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << mailLog << "'\necho --- >> '"
                                          << mailLog << "'\n";
    fs::permissions(mailDir + "/xdg-email", fs::perms::owner_all);
    startedIn = home + "/started-here";
    fs::create_directories(startedIn);
  }
  void TearDown() override {
    // What the person saw when a step failed, beside the step pictures.
    if (HasFailure() && program && xvfb)
      snapshot(std::string("failed-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    program.reset();
    bus.reset();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    RealProgram::TearDown();
  }
  // The program on the display, on the documents, started in a folder of its own, with the
  // mail program or without one; HOME is the test's (no Documents folder in it).
  void start(bool withMail, std::vector<std::string> env = {}, std::vector<std::string> args = {}) {
    const char* path = getenv("PATH");
    std::vector<std::string> argv{"/usr/bin/env", "-C", startedIn, "HOME=" + home, "BRISVALE_HOME=" + documents,
                                  "PATH=" + (withMail ? mailDir + ":" : std::string()) + "/nonexistent" +
                                      (withMail && path ? std::string(":") + path : "")};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(BV_BRISVALE_PROGRAM);
    argv.insert(argv.end(), args.begin(), args.end());
    program = std::make_unique<PeerProcess>();
    ASSERT_TRUE(startMapped(*program, argv));
  }
  bool startBus() {
    for (const char* p : {"dbus-daemon", "/usr/bin/python3", "/usr/libexec/at-spi-bus-launcher"})
      if (!onPath(p)) return false;
    std::string out;
    if (runCommand({"/usr/bin/python3", "-c", "import pyatspi"}, out, 30000) != 0) return false;
    return startAccessibilityBus(bus);
  }
  // The map's first name that holds the text ("" when none).
  std::string nameWith(const std::string& text) {
    for (const auto& [name, r] : readMap())
      if (name.find(text) != std::string::npos) return name;
    return "";
  }
  // Scrolls the form under the control until the control is inside the window, as a person
  // scrolls to a row below the fold.
  void reveal(const std::string& name) {
    Rect r, window;
    ASSERT_TRUE(waitFor(name, &r)) << name;
    ASSERT_TRUE(waitFor("Brisvale", &window));
    for (int tries = 0; tries < 40 && r.y + r.h > window.y + window.h; ++tries) {
      std::vector<std::string> args = pointerTo({r.x, window.y + window.h / 2, r.w, 1});
      args.insert(args.end(), {"click", "5"});
      xdotool(args);
      const int before = r.y;
      for (int waited = 0; waited < 5000 && r.y == before; waited += 50) {  // the map shows the scroll
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        waitFor(name, &r);
      }
    }
    ASSERT_LE(r.y + r.h, window.y + window.h) << name << " stays below the window";
  }
  bool waitName(const std::string& text, int ms = 60000) {
    for (int waited = 0; waited < ms; waited += 50) {
      if (!nameWith(text).empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string focus() {
    const std::string f = nameWith("focus:");
    return f.empty() ? "" : f.substr(6);
  }
  bool waitFocus(const std::function<bool(const std::string&)>& ok, int ms = 60000) {
    for (int waited = 0; waited < ms; waited += 50) {
      if (ok(focus())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  struct Node {
    std::string role, name, states, description;
  };
  std::vector<Node> tree() {
    std::string out;
    EXPECT_EQ(runCommand({"/usr/bin/python3", BV_ATSPI_CLIENT, "dump"}, out, 120000), 0) << "not on the bus";
    std::vector<Node> nodes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
      f.resize(7);
      nodes.push_back({f[1], f[2], f[5], f[6]});
    }
    return nodes;
  }
  const Node* find(const std::vector<Node>& nodes, const std::string& name, const std::string& role = "") {
    for (const Node& n : nodes)
      if (n.name == name && (role.empty() || n.role == role)) return &n;
    return nullptr;
  }
  // The export's password, typed in both fields (the export is encrypted at first).
  void typePasswords() {
    click("Password");
    type("s3cret-pw");
    click("Confirm_Password");
    type("s3cret-pw");
  }
  void openGlobalOptions() {
    ASSERT_TRUE(waitFor("row:Alpha")) << program->errors();
    click("Global_Options");
  }
  // Reprovision pressed with an http address set: the program refuses it in a panel.
  void reprovisionFromAnHttpAddress() {
    {
      QSettingsUserDefaults settings(documents + "/settings.ini");
      settings.setObject(UserDefaults::prefixed("remoteConfigURL"), std::string("http://127.0.0.1:9/"));
      settings.synchronize();
    }
    start(true);
    openGlobalOptions();
    if (HasFatalFailure()) return;
    click("Reprovision");
  }

  std::string documents, mailDir, mailLog, startedIn;
  std::unique_ptr<PeerProcess> bus;
};

#define NEEDS_X()                                                                                          \
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)"; \
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start"

#define NEEDS_BUS() \
  if (!startBus()) GTEST_SKIP() << "needs dbus-daemon, at-spi2-core and python3-pyatspi"

// With a mail program: each export is handed to it under a name of its own, so the one
// before stays, and the person is told the archive's name and where the copy is kept.
TEST_F(DesktopScreens, AnExportToTheMailProgramSaysWhereItIsAndKeepsTheLastOne) {
  NEEDS_X();
  start(true);
  openGlobalOptions();
  if (HasFatalFailure()) return;
  const std::string folder = documents + "/exports";
  for (const char* expected : {"BrisvaleConfig.bvconfig", "BrisvaleConfig 2.bvconfig"}) {
    SCOPED_TRACE(expected);
    click("Export_Configurations");
    typePasswords();
    click("Begin_Export");
    ASSERT_TRUE(waitFor("Export_Ready_to_Send")) << "the person is not told; " << program->errors();
    std::string told = nameWith("is_attached_to_a_new_message");
    std::string want = folder + "/" + expected;
    std::replace(want.begin(), want.end(), ' ', '_');
    EXPECT_NE(told.find(want), std::string::npos) << told;
    snapshot(std::string("01-export-told-") + (expected[14] == '.' ? "first" : "second"));
    key("Return");
    ASSERT_TRUE(gone("Export_Ready_to_Send"));
    EXPECT_TRUE(fs::exists(folder + "/" + expected));
  }
  EXPECT_TRUE(fs::exists(folder + "/BrisvaleConfig.bvconfig")) << "the second export kept the first";
  const std::string log = readFile(mailLog);
  EXPECT_NE(log.find(folder + "/BrisvaleConfig.bvconfig\n"), std::string::npos) << log;
  EXPECT_NE(log.find(folder + "/BrisvaleConfig 2.bvconfig\n"), std::string::npos) << log;
}

// The file dialog found by its title takes the keys once it has the focus (a slow start
// can show the window before the window manager gives it the focus).
void focusWindow(const std::string& ids) {
  const std::string id = ids.substr(0, ids.find('\n'));
  std::string out;
  runCommand({"xdotool", "windowactivate", "--sync", id}, out, 30000);
  runCommand({"xdotool", "windowfocus", "--sync", id}, out, 30000);
}

// Without a mail program nothing is said about mail: the archive is saved where the person
// chooses (the dialog starts in the home folder, not where the program was started), and
// the place is told.
TEST_F(DesktopScreens, WithoutAMailProgramTheExportIsSavedAndItsPlaceTold) {
  NEEDS_X();
  start(false);
  openGlobalOptions();
  if (HasFatalFailure()) return;
  click("Export_Configurations");
  typePasswords();
  click("Begin_Export");
  std::string id;
  ASSERT_EQ(runCommand({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Save Export$"}, id, 60000), 0)
      << "no save dialog; " << nameWith("Cannot_Send") << program->errors();
  EXPECT_EQ(nameWith("Cannot_Send_Email"), "") << "nothing is said about mail";
  focusWindow(id);
  key("Return");
  ASSERT_TRUE(waitFor("Export_Saved")) << program->errors();
  std::string told = nameWith("The_archive_was_saved_as_");
  EXPECT_NE(told.find(home + "/BrisvaleConfig.bvconfig"), std::string::npos) << told;
  snapshot("02-export-saved");
  key("Return");
  ASSERT_TRUE(gone("Export_Saved"));
  EXPECT_TRUE(fs::exists(home + "/BrisvaleConfig.bvconfig"));
  EXPECT_FALSE(fs::exists(startedIn + "/BrisvaleConfig.bvconfig"));
}

// A screen reader hears what will be exported: the kinds are check boxes with their state,
// the two password fields have names of their own, and without encryption the passwords'
// box is unticked and says why. The editor's first heading is in the desktop's words.
TEST_F(DesktopScreens, AScreenReaderHearsTheExportsChoices) {
  NEEDS_X();
  NEEDS_BUS();
  start(true);
  openGlobalOptions();
  if (HasFatalFailure()) return;
  click("Export_Configurations");
  ASSERT_TRUE(waitFor("Begin_Export"));
  {
    std::vector<Node> nodes = tree();
    for (const char* kind : {"Everything", "Configurations", "Passwords", "Encrypt Export Data"}) {
      const Node* box = find(nodes, kind, "check box");
      ASSERT_NE(box, nullptr) << kind << " is no check box";
      EXPECT_NE(box->states.find("checked"), std::string::npos) << kind;
    }
    const Node* remove = find(nodes, "Remove Existing Config", "check box");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->states.find("checked"), std::string::npos);
    EXPECT_NE(find(nodes, "Password", "password text"), nullptr);
    EXPECT_NE(find(nodes, "Confirm Password", "password text"), nullptr);
  }
  {
    // The box, by its action, as a screen reader presses it.
    std::string out;
    EXPECT_EQ(runCommand({"/usr/bin/python3", BV_ATSPI_CLIENT, "do", "Encrypt Export Data", "check box", "Toggle"}, out,
                         120000),
              0)
        << out;
  }
  bool unticked = false;
  for (int tries = 0; tries < 200 && !unticked; ++tries) {
    std::vector<Node> nodes = tree();
    const Node* encrypt = find(nodes, "Encrypt Export Data", "check box");
    unticked = encrypt && encrypt->states.find("checked") == std::string::npos;
    if (!unticked) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(unticked) << "encryption stayed on";
  {
    std::vector<Node> nodes = tree();
    const Node* passwords = find(nodes, "Passwords", "check box");
    ASSERT_NE(passwords, nullptr);
    EXPECT_EQ(passwords->states.find("checked"), std::string::npos) << "passwords do not travel unencrypted";
    EXPECT_EQ(passwords->description, "only in an encrypted export");
  }
  snapshot("03-export-unencrypted");
  // The configuration editor's first heading.
  click("row:Alpha");
  ASSERT_TRUE(waitFor("Connect_to_Configuration"));
  std::string headings;
  for (int tries = 0; tries < 100 && headings.find("TERMINAL CONFIGURATION NAME") == std::string::npos; ++tries) {
    headings.clear();
    for (const Node& n : tree())
      if (n.name.find("CONFIGURATION NAME") != std::string::npos || n.name.find("onfiguration Name") != std::string::npos)
        headings += n.role + ":" + n.name + "|";
  }
  EXPECT_NE(headings.find("TERMINAL CONFIGURATION NAME"), std::string::npos) << headings;
  EXPECT_EQ(headings.find("TE CONFIGURATION NAME"), std::string::npos) << headings;
}

// Return on "Crash Detected" does not send; on "Submission Method" it chooses the mail
// program, where the person still decides, never the upload.
TEST_F(DesktopScreens, ReturnOnTheCrashOfferSendsNothing) {
  NEEDS_X();
  const std::string crashes = documents + "/crashes";
  fs::create_directories(crashes);
  const std::string report = "Brisvale crash report\nsignal SIGSEGV\naddress 0x10\nversion 0.1\nend\n";
  std::ofstream(MorCrashCollector::pendingPath(crashes)) << report;
  start(true);
  ASSERT_TRUE(waitFor("Crash_Detected")) << program->errors();
  snapshot("04-crash-detected");
  key("Return");
  ASSERT_TRUE(gone("Crash_Detected"));
  // Declined: the report is purged (sending it on would have kept it for the next question).
  for (int waited = 0; waited < 60000 && fs::exists(MorCrashCollector::pendingPath(crashes)); waited += 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(MorCrashCollector::pendingPath(crashes))) << "Return sent the report on";
  EXPECT_EQ(nameWith("Submission_Method"), "");
  program.reset();

  std::ofstream(MorCrashCollector::pendingPath(crashes)) << report;
  start(true);
  click("Send_Report");
  for (int waited = 0; waited < 60000; waited += 50) {
    if (!nameWith("Include_Debug_Log").empty()) click("No");
    if (!nameWith("Submission_Method").empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(waitFor("Submission_Method")) << program->errors();
  key("Return");
  for (int waited = 0; waited < 60000 && readFile(mailLog).find(".crash") == std::string::npos; waited += 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(readFile(mailLog).find(".crash"), std::string::npos) << "Return chose the mail program";
  EXPECT_EQ(nameWith("Contact_Email_Address"), "") << "Return chose the upload";
}

// View Debug Log has a way back: its button, Escape and Alt+Left. Debug Settings has its
// title, and the log's size is text, not a button.
TEST_F(DesktopScreens, TheDebugLogViewerHasAWayBack) {
  NEEDS_X();
  NEEDS_BUS();
  start(true);
  openGlobalOptions();
  if (HasFatalFailure()) return;
  click("Debug_Settings");
  ASSERT_TRUE(waitFor("View_Debug_Log"));
  {
    std::vector<Node> nodes = tree();
    EXPECT_NE(find(nodes, "Debug Settings", "label"), nullptr) << "the screen's title";
    bool sizeIsText = false;
    for (const Node& n : nodes) {
      if (n.name.rfind("Log Size:", 0) != 0) continue;
      EXPECT_NE(n.role, "push button") << "a button that does nothing";
      sizeIsText = sizeIsText || n.role == "label";
    }
    EXPECT_TRUE(sizeIsText);
  }
  const std::function<void()> ways[] = {[this] { key("Escape"); }, [this] { key("alt+Left"); },
                                        [this] { click("Back_to_Debug_Settings"); }};
  int step = 0;
  for (const auto& back : ways) {
    SCOPED_TRACE(step);
    reveal("View_Debug_Log");
    click("View_Debug_Log");
    ASSERT_TRUE(waitFor("Back_to_Debug_Settings")) << "no way back";
    if (step++ == 0) snapshot("05-debug-log");
    back();
    ASSERT_TRUE(gone("Back_to_Debug_Settings")) << "still in the log";
    ASSERT_TRUE(waitFor("View_Debug_Log"));
  }
}

// The printer's Destination chooser: a dialog of the tree inside the window, the current
// choice focused, Up and Down move the focus among the choices, Return chooses, Escape
// closes; the system's printer is called so, not "AirPrint".
TEST_F(DesktopScreens, TheDestinationChooserAnswersTheKeys) {
  NEEDS_X();
  NEEDS_BUS();
  // One printer configuration, for the system's printer (the one the screen shows).
  fs::create_directories(documents + "/printers");
  std::ofstream(documents + "/printers/AirPrint.bvprinter")
      << "ConfigTitle=AirPrint\ndestination=1\nprintScreenType=0\nrows=65\ncolumns=80\n";
  start(true);
  openGlobalOptions();
  if (HasFatalFailure()) return;
  click("Printer_Settings");
  click("Destination");
  ASSERT_TRUE(waitFor("Destination_Popover")) << "no chooser in the window";
  {
    std::string out;
    EXPECT_EQ(runCommand({"/usr/bin/python3", BV_ATSPI_CLIENT, "wait", "Destination Popover", "dialog"}, out, 120000), 0);
    std::vector<Node> nodes = tree();
    EXPECT_NE(find(nodes, "System Printer"), nullptr);
    for (const Node& n : nodes) EXPECT_EQ(n.name.find("AirPrint"), std::string::npos) << n.role << " " << n.name;
  }
  ASSERT_TRUE(waitFocus([](const std::string& f) { return f == "System_Printer"; })) << "focus on " << focus();
  snapshot("06-destination-chooser");
  key("Down");
  ASSERT_TRUE(waitFocus([](const std::string& f) { return f == "Email"; })) << "focus on " << focus();
  key("Down");  // the last choice: the focus stays among them
  key("Return");
  ASSERT_TRUE(gone("Destination_Popover"));
  click("Destination");
  ASSERT_TRUE(waitFocus([](const std::string& f) { return f == "Email"; })) << "Email was chosen; focus on " << focus();
  key("Escape");
  ASSERT_TRUE(gone("Destination_Popover")) << "Escape did not close the chooser";
}

// The session editor's choosers with X keys: the Emulation list opens on the
// configuration's emulation (VT220), so Return at once keeps it; Down and Space choose the
// next; Escape closes. The Auto Login Macro list without macros holds the keys: the
// arrows, Tab, Shift+Tab and Space stay in it, Escape closes it and the focus goes back to
// its row.
TEST_F(DesktopScreens, TheEditorsChoosersOpenOnTheCurrentChoiceAndKeepTheKeys) {
  NEEDS_X();
  start(true);
  ASSERT_TRUE(waitFor("row:Alpha")) << program->errors();
  click("row:Alpha");
  ASSERT_TRUE(waitFor("Emulation"));
  auto openEmulations = [&] {
    click("Emulation");
    ASSERT_TRUE(waitFor("Emulations_Popover")) << "no chooser";
    ASSERT_TRUE(waitFocus([](const std::string& f) { return f == "Emulations"; })) << "focus on " << focus();
  };
  openEmulations();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(waitFor("selected:VT220")) << "the list is not on the configuration's emulation";
  snapshot("12-emulation-chooser");
  key("Return");
  ASSERT_TRUE(gone("Emulations_Popover"));
  openEmulations();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(waitFor("selected:VT220")) << "Return changed the emulation";
  key("Down");
  EXPECT_TRUE(waitFor("selected:VT220-7"));
  key("space");
  ASSERT_TRUE(gone("Emulations_Popover"));
  openEmulations();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(waitFor("selected:VT220-7")) << "Space did not choose the row";
  key("Escape");
  ASSERT_TRUE(gone("Emulations_Popover")) << "Escape did not close the chooser";

  click("Auto_Login_Macro");
  ASSERT_TRUE(waitFor("Macros_Popover")) << "no chooser";
  ASSERT_TRUE(waitFocus([](const std::string& f) { return f == "Macros_Popover"; })) << "focus on " << focus();
  snapshot("13-empty-macro-chooser");
  for (const char* k : {"Down", "Up", "space"}) key(k);
  EXPECT_TRUE(waitFocus([](const std::string& f) { return f == "Macros_Popover"; })) << "focus on " << focus();
  EXPECT_TRUE(waitFor("Macros_Popover"));
  // Tab and Shift+Tab stay in it too: Space after them presses nothing under it (the
  // list's Done, which closed the configuration screens).
  for (const char* k : {"Tab", "shift+Tab", "Tab", "space"}) key(k);
  EXPECT_TRUE(waitFocus([](const std::string& f) { return f == "Macros_Popover"; })) << "focus on " << focus();
  EXPECT_TRUE(waitFor("Macros_Popover")) << "the chooser went";
  EXPECT_TRUE(waitFor("row:Alpha", nullptr, 5000)) << "the configuration screens went";
  snapshot("14-empty-macro-chooser-after-tab");
  key("Escape");
  ASSERT_TRUE(gone("Macros_Popover")) << "Escape did not close the chooser";
  EXPECT_TRUE(waitFocus([](const std::string& f) { return f == "Auto_Login_Macro"; })) << "focus on " << focus();

  // Shift+Tab onto the switch above: it shows the focus, a ring standing 3:1 against what
  // the screen showed there before, on every side of what changed in its row.
  Rect row;
  ASSERT_TRUE(waitFor("Auto_Login", &row));
  snapshot("15-auto-login-switch");
  key("shift+Tab");
  ASSERT_TRUE(waitFocus([](const std::string& f) { return f == "Auto_Login"; })) << "focus on " << focus();
  const QImage before(QString::fromStdString(shots + "/15-auto-login-switch.png"));
  QImage after;
  QRect changed;
  // The ring is drawn after the focus has moved: a busy machine's screen may show it a
  // few pictures later.
  for (int tries = 0; tries < 20 && changed.isEmpty(); ++tries) {
    snapshot("16-auto-login-switch-focused");
    after = QImage(QString::fromStdString(shots + "/16-auto-login-switch-focused.png"));
    for (int y = row.y; y < row.y + row.h; ++y)
      for (int x = row.x; x < row.x + row.w; ++x)
        if (before.pixel(x, y) != after.pixel(x, y)) changed |= QRect(x, y, 1, 1);
  }
  ASSERT_FALSE(changed.isEmpty()) << "the switch shows no focus";
  EXPECT_GE(focusMarkContrast(before, after, changed), 3.0);
}

// A configuration written on a Windows machine keeps its title through the session
// editor's save: its file is read as Windows-1252 (the ellipsis 0x85 as an ellipsis, not
// a NEL) and written back as UTF-8. A setting that a configuration file cannot carry (a
// line separator in a value, from a file made elsewhere) does not hold the save up: the
// rest is saved, the setting is left out, and the window says which setting of which
// configuration. Before, the title lost its ellipsis and the editor refused every save
// of the second configuration for a setting it shows no row for.
TEST_F(DesktopScreens, TheEditorsSaveKeepsTheTextAndSaysWhatItLeftOut) {
  NEEDS_X();
  std::ofstream(documents + "/tpxfiles/Nord.tpx", std::ios::binary)
      << "ConfigTitle=Caf\xE9\x85 Nord\r\nconfigType=0\r\ncommtype=0\r\nnode=nord.example\r\nport=9\r\nemulate=12\r\n";
  std::ofstream(documents + "/tpxfiles/Lined.tpx", std::ios::binary)
      << "ConfigTitle=Lined\nconfigType=0\ncommtype=0\nnode=lined.example\nport=9\nemulate=12\n"
         "note=first\xE2\x80\xA8second\n";
  start(true);
  const std::string title = "Caf\xC3\xA9\xE2\x80\xA6 Nord", nord = "row:Caf\xC3\xA9\xE2\x80\xA6_Nord";
  ASSERT_TRUE(waitFor(nord)) << "the list names it as its file does; " << program->errors();
  auto setPort = [&](const std::string& port) {
    click("Port");
    key("ctrl+a");
    type(port);
  };
  // Until the file holds the line (the save has happened), or a minute.
  auto fileHolds = [&](const std::string& file, const std::string& line) {
    for (int waited = 0; waited < 60000; waited += 50) {
      std::ifstream in(documents + "/tpxfiles/" + file, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      if (("\n" + text.str()).find("\n" + line + "\n") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  click(nord);
  ASSERT_TRUE(waitFor("Port"));
  setPort("2323");
  click("row:Lined");  // the open configuration is saved first
  EXPECT_TRUE(fileHolds("Nord.tpx", "port=2323"));
  EXPECT_TRUE(fileHolds("Nord.tpx", "ConfigTitle=" + title)) << "the title as UTF-8";
  ASSERT_TRUE(waitFor(nord));

  setPort("2424");
  click(nord);
  ASSERT_TRUE(waitFor("Settings_Not_Saved")) << "the save says nothing";
  EXPECT_TRUE(waitFor("Left_out_of_Lined:_the_setting_\"note\":_its_value_holds_a_line_break,_which_a_configuration_"
                      "file_cannot_carry"))
      << nameWith("Left_out");
  EXPECT_TRUE(alertPicture("Settings Not Saved", "14-settings-not-saved"));
  click("OK");
  ASSERT_TRUE(gone("Settings_Not_Saved"));
  ASSERT_TRUE(fileHolds("Lined.tpx", "port=2424")) << "the rest is saved";
  std::ifstream in(documents + "/tpxfiles/Lined.tpx", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find("note="), std::string::npos) << text.str();
}

// A configuration file handed in by a second start that the file store could not read
// back once stored (Windows-1252 text of 6 MB, 18 MB as UTF-8, past the store's reading
// limit) is refused in the program's window with "Import Failed" saying why, before the
// person is asked to replace the saved configuration of its title; that one stays in the
// list and in its file. Before, the person was asked, "Import Finished" was told, and
// the configuration was gone from the list.
TEST_F(DesktopScreens, AHandedInFileThatWouldNotReadBackSaysWhy) {
  NEEDS_X();
  const std::string alpha = documents + "/tpxfiles/Alpha.tpx";
  const std::string before = readFile(alpha);
  const std::string handed = home + "/handed/Alpha.tpx";
  fs::create_directories(home + "/handed");
  std::ofstream(handed, std::ios::binary) << "ConfigTitle=Alpha\nnode=received.example\nnote="
                                          << std::string(6'000'000, '\x80') << "\n";
  start(true);
  ASSERT_TRUE(waitFor("row:Alpha")) << program->errors();
  const auto stored = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(documents + "/tpxfiles")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> storedBefore = stored();
  std::string out;
  EXPECT_EQ(runCommand({"/usr/bin/env", "HOME=" + home, "BRISVALE_HOME=" + documents, BV_BRISVALE_PROGRAM, handed}, out,
                       60000),
            0)
      << out;
  // The handed file is turned into 18 MB and checked before it is refused: on a machine
  // busy with other tests that takes far longer than the alerts of smaller files.
  ASSERT_TRUE(waitFor("Import_Failed", nullptr, 180000)) << "no alert; " << program->errors();
  EXPECT_TRUE(waitName("The_configuration_Alpha_was_not_imported:_its_file_would_be_")) << nameWith("Alpha");
  EXPECT_TRUE(waitName("more_than_the_16,777,216_bytes_a_configuration_file_may_hold.")) << nameWith("Alpha");
  EXPECT_TRUE(alertPicture("Import Failed", "15-import-failed-would-not-read-back"));
  EXPECT_EQ(nameWith("Replace"), "") << "nothing is asked";
  click("OK");
  ASSERT_TRUE(gone("Import_Failed"));
  EXPECT_TRUE(waitFor("row:Alpha"));
  EXPECT_EQ(readFile(alpha), before);
  EXPECT_EQ(stored(), storedBefore) << "nothing stored";
}

// An archive of more entries than an archive may hold, handed in by a second start, is
// refused with "Import Failed" saying so; nothing is stored. Before, the alert said only
// "The file could not be imported."
TEST_F(DesktopScreens, AnArchivePastTheEntryLimitSaysWhyItFailed) {
  NEEDS_X();
  const std::string handed = home + "/handed/Crowded.bvconfig";
  fs::create_directories(home + "/handed");
  std::string out;
  ASSERT_EQ(runCommand({"/usr/bin/python3", "-c",
                        "import sys, zipfile\n"
                        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                        "    for i in range(1025): z.writestr('e%d.tpx' % i, 'node=h\\n')\n",
                        handed},
                       out, 60000),
            0)
      << out;
  start(true);
  ASSERT_TRUE(waitFor("row:Alpha")) << program->errors();
  EXPECT_EQ(runCommand({"/usr/bin/env", "HOME=" + home, "BRISVALE_HOME=" + documents, BV_BRISVALE_PROGRAM, handed}, out,
                       60000),
            0)
      << out;
  ASSERT_TRUE(waitFor("Import_Failed")) << "no alert; " << program->errors();
  EXPECT_TRUE(waitName("The_file_could_not_be_imported:_the_archive_holds_1,025_entries,_more_than_the_1,024_an_"
                       "archive_may_hold."))
      << nameWith("archive");
  EXPECT_TRUE(alertPicture("Import Failed", "16-import-failed-too-many-entries"));
  click("OK");
  ASSERT_TRUE(gone("Import_Failed"));
  EXPECT_FALSE(fs::exists(documents + "/tpxfiles/e0.tpx"));
}

// A handed-in macro bound to a key whose character is a right-to-left override: "Import
// Finished" names the key with the character escaped, so the rest of the line reads as
// it stands. Before, the override went into the alert raw and turned the line around.
TEST_F(DesktopScreens, ImportFinishedNamesAKeyOfAFormatCharacterEscaped) {
  NEEDS_X();
  const std::string handed = home + "/handed/Flip.bvmacro";
  fs::create_directories(home + "/handed");
  std::ofstream(handed, std::ios::binary) << "T Flip\nK 8238\nE 1\np\n";
  start(true);
  ASSERT_TRUE(waitFor("row:Alpha")) << program->errors();
  std::string out;
  EXPECT_EQ(runCommand({"/usr/bin/env", "HOME=" + home, "BRISVALE_HOME=" + documents, BV_BRISVALE_PROGRAM, handed}, out,
                       60000),
            0)
      << out;
  ASSERT_TRUE(waitFor("Import_Finished")) << "no alert; " << program->errors();
  EXPECT_TRUE(waitName("Left_out_of_Flip:_the_binding_to_key_8238_(\"\\u202E\"),_which_a_received_macro_never_takes"))
      << nameWith("Flip");
  EXPECT_EQ(nameWith("\xE2\x80\xAE"), "") << "the override is shown raw";
  EXPECT_TRUE(alertPicture("Import Finished", "17-import-finished-key-escaped"));
  click("OK");
  ASSERT_TRUE(gone("Import_Finished"));
}

// A 400 x 300 window shows one pane at a time: the editor's "Global Options" leads to
// Global Options (not the list), and the Destination chooser, asked for a much larger
// size, stays inside the window with the current choice focused, a named control.
TEST_F(DesktopScreens, ANarrowWindowKeepsItsScreensAndChoosersInside) {
  NEEDS_X();
  fs::create_directories(documents + "/printers");
  std::ofstream(documents + "/printers/AirPrint.bvprinter")
      << "ConfigTitle=AirPrint\ndestination=1\nprintScreenType=0\nrows=65\ncolumns=80\n";
  start(true);
  ASSERT_TRUE(waitFor("row:Alpha")) << program->errors();
  std::string id;
  ASSERT_EQ(runCommand({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Brisvale"}, id, 30000), 0);
  id = id.substr(0, id.find('\n'));
  ASSERT_EQ(runCommand({"xdotool", "windowsize", "--sync", id, "400", "300"}, id, 30000), 0);
  Rect window;
  for (int waited = 0; waited < 60000 && !(window.w == 400 && window.h == 300); waited += 50) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waitFor("Brisvale", &window);
  }
  ASSERT_EQ(window.w, 400);
  ASSERT_EQ(window.h, 300);

  click("row:Alpha");
  click("Back_to_Global_Options");
  ASSERT_TRUE(waitFor("Printer_Settings")) << "the editor's Global Options did not show them";
  EXPECT_TRUE(gone("row:Alpha")) << "the list shows";
  // The keys are on one of its rows, a named control, not on the form's scrolling filler.
  EXPECT_TRUE(waitFocus([](const std::string& f) { return !f.empty() && f.find('@') == std::string::npos; }))
      << "focus on " << focus();
  snapshot("10-narrow-global-options");

  click("Printer_Settings");
  reveal("Destination");
  click("Destination");
  Rect chooser;
  ASSERT_TRUE(waitFor("Destination_Popover", &chooser)) << "no chooser";
  EXPECT_GE(chooser.x, window.x);
  EXPECT_GE(chooser.y, window.y);
  EXPECT_LE(chooser.x + chooser.w, window.x + window.w) << "the chooser is wider than the window";
  EXPECT_LE(chooser.y + chooser.h, window.y + window.h) << "the chooser is taller than the window";
  ASSERT_TRUE(waitFocus([](const std::string& f) { return f == "System_Printer"; })) << "focus on " << focus();
  Rect choice;
  ASSERT_TRUE(waitFor("System_Printer", &choice));
  EXPECT_LE(choice.y + choice.h, chooser.y + chooser.h) << "the focused choice is out of sight";
  snapshot("11-narrow-destination-chooser");
  screenshotShowsTheWindow("11-narrow-destination-chooser");
  key("Down");
  key("Return");
  ASSERT_TRUE(gone("Destination_Popover"));
}

// Reprovision at an http address: the panel takes the focus, says that http addresses are
// refused, and closes with Escape.
TEST_F(DesktopScreens, TheReprovisionPanelTakesTheFocusAndClosesWithEscape) {
  NEEDS_X();
  reprovisionFromAnHttpAddress();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitName("http_addresses_are_refused")) << nameWith("configuration_server") << program->errors();
  ASSERT_TRUE(waitFocus([](const std::string& f) { return f == "Retry" || f == "Cancel"; })) << "focus on " << focus();
  snapshot("07-reprovision-http");
  key("Escape");
  ASSERT_TRUE(gone("Alert")) << "Escape did not close the panel";
}

// A screen reader hears an alert as a dialog named by its title whose description is its
// message (the panel of an http address to reprovision from).
TEST_F(DesktopScreens, AScreenReaderHearsAnAlertAsADialogWithItsMessage) {
  NEEDS_X();
  NEEDS_BUS();
  reprovisionFromAnHttpAddress();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitName("http_addresses_are_refused")) << program->errors();
  std::string out;
  EXPECT_EQ(runCommand({"/usr/bin/python3", BV_ATSPI_CLIENT, "says", "Failed Communication", "dialog",
                        "The configuration server was not asked: its address is http, and http addresses are refused; "
                        "only https addresses are used."},
                       out, 120000),
            0)
      << out;
  key("Escape");
}

// Print screen from the desktop: Ctrl+Shift+P and the terminal's context menu. Without a
// printer the screen is offered as PDF; the file dialog starts in the home folder.
TEST_F(DesktopScreens, PrintScreenFromTheShortcutAndTheContextMenu) {
  NEEDS_X();
  PeerProcess host;
  int port = startScriptedPeer(host, {"send " + hex("ON THE SCREEN\r\n"), "expecteof"});
  ASSERT_GT(port, 0);
  fs::create_directories(documents + "/printers");
  std::ofstream(documents + "/printers/Direct.bvprinter")
      << "ConfigTitle=Direct\ndestination=1\nprintScreenType=0\nrows=65\ncolumns=80\nspoolPrintJob=0\n";
  std::ofstream(documents + "/tpxfiles/Screen.tpx") << "ConfigTitle=Screen\ncommtype=0\nnode=127.0.0.1\nport=" << port
                                                    << "\nemulate=12\nlines=24\ncol=80\nprintScreenHash=Direct.bvprinter\n";
  int nobody = 0;
  {
    LoopbackListener once;
    nobody = once.port();
  }
  start(true, {"CUPS_SERVER=127.0.0.1:" + std::to_string(nobody)});
  click("row:Screen");
  click("Connect_to_Configuration");
  ASSERT_TRUE(waitFor("Terminal")) << program->errors();
  ASSERT_TRUE(waitText("ON THE SCREEN")) << snapshotText();
  click("Terminal");
  key("ctrl+shift+p");
  ASSERT_TRUE(waitFor("Save_as_PDF")) << "the shortcut printed nothing; " << program->errors();
  click("Save_as_PDF…");
  std::string id;
  ASSERT_EQ(runCommand({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Save as PDF$"}, id, 60000), 0);
  focusWindow(id);
  key("Return");
  std::string saved;
  for (int waited = 0; waited < 60000 && saved.empty(); waited += 100) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home, ec))
      if (e.path().extension() == ".pdf" && printedPageCount(e.path()) == 1) saved = e.path();
    if (saved.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(saved.empty()) << "no PDF in the home folder; " << program->errors();
  const std::vector<std::string> page = printedPageText(saved, 1);
  EXPECT_NE(std::find(page.begin(), page.end(), "ON THE SCREEN"), page.end()) << "the screen was printed";
  for (const auto& e : fs::directory_iterator(startedIn)) ADD_FAILURE() << "saved where the program started: " << e.path();

  // The terminal's context menu has the entry.
  Rect terminal;
  ASSERT_TRUE(waitFor("Terminal", &terminal));
  std::vector<std::string> args = pointerTo(terminal);
  args.insert(args.end(), {"click", "3"});
  xdotool(args);
  ASSERT_TRUE(waitFor("Terminal_Menu")) << "no context menu";
  snapshot("08-session-menu");
  key("Up");  // from none to the last entry, "Print Screen"
  key("Return");
  ASSERT_TRUE(waitFor("Save_as_PDF")) << "the menu printed nothing";
  click("Cancel");
  ASSERT_TRUE(gone("Save_as_PDF"));
}

// A configuration of a long title handed in: "Import Finished" names it cut, and so do
// its row in the list and the editor's title; the window answers at once. Before, the
// alert laid the whole title out (a 4 MB title held the window for 14 minutes) and so did
// the list at every start. Stored, it keeps its whole title.
TEST_F(DesktopScreens, ALongTitleIsShownCutInTheAlertTheListAndTheEditor) {
  NEEDS_X();
  const std::string title(5000, 'L');
  const std::string cut = std::string(60, 'L') + "...";
  const std::string handed = home + "/handed";
  fs::create_directories(handed);
  std::ofstream(handed + "/Long.tpx") << "ConfigTitle=" << title << "\nconfigType=0\ncommtype=0\nnode=long.example\nport=9\n";
  start(true);
  ASSERT_TRUE(waitFor("row:Alpha")) << program->errors();
  std::string out;
  ASSERT_EQ(runCommand({"/usr/bin/env", "HOME=" + home, "BRISVALE_HOME=" + documents, BV_BRISVALE_PROGRAM,
                        handed + "/Long.tpx"},
                       out, 60000),
            0)
      << out;
  ASSERT_TRUE(waitFor("Import_Finished")) << program->errors();
  EXPECT_TRUE(waitName("Configurations:_" + cut)) << nameWith("Configurations");
  EXPECT_TRUE(alertPicture("Import Finished", "17-long-title-import-finished"));
  EXPECT_EQ(nameWith(std::string(61, 'L')), "") << "a name shows the whole title";
  click("OK");
  ASSERT_TRUE(gone("Import_Finished"));
  ASSERT_TRUE(waitFor("row:" + cut)) << "the list's row: " << nameWith("row:L");
  click("row:" + cut);
  ASSERT_TRUE(waitFor("Port"));
  snapshot("18-long-title-list-and-editor");
  EXPECT_EQ(nameWith(std::string(61, 'L')), "") << "a name shows the whole title";
  for (const auto& entry : fs::directory_iterator(documents + "/tpxfiles")) {
    const std::string text = readFile(entry.path());
    if (text.find("node=long.example\n") != std::string::npos)
      EXPECT_NE(text.find("ConfigTitle=" + title + "\n"), std::string::npos) << "the whole title is kept";
  }
}

// "Settings Not Saved" of a configuration holding many settings no file can carry (a
// line separator in each value) names the first few and then how many more; its OK
// button stays inside the window. Before, it named every one (20,000 of them: 2.2 million
// characters, the button below the window).
TEST_F(DesktopScreens, SettingsNotSavedNamesTheFirstFewThenHowManyMore) {
  NEEDS_X();
  std::ofstream lined(documents + "/tpxfiles/Lined.tpx", std::ios::binary);
  lined << "ConfigTitle=Lined\nconfigType=0\ncommtype=0\nnode=lined.example\nport=9\nemulate=12\n";
  for (int i = 0; i < 12; ++i) lined << "note" << i << "=first\xE2\x80\xA8second\n";
  lined.close();
  start(true);
  click("row:Lined");
  ASSERT_TRUE(waitFor("Port")) << program->errors();
  click("row:Alpha");  // the open configuration is saved first
  ASSERT_TRUE(waitFor("Settings_Not_Saved")) << "the save says nothing";
  EXPECT_TRUE(waitName("\xE2\x80\xA6_and_7_more")) << nameWith("Left_out");
  EXPECT_NE(nameWith("the_setting_\"note4\""), "");
  EXPECT_EQ(nameWith("the_setting_\"note5\""), "") << "told past the first few";
  EXPECT_TRUE(alertPicture("Settings Not Saved", "19-settings-not-saved-many"));
  Rect ok, window;
  ASSERT_TRUE(waitFor("OK", &ok));
  ASSERT_TRUE(waitFor("Brisvale", &window));
  EXPECT_LE(ok.y + ok.h, window.y + window.h) << "the OK button is inside the window";
  click("OK");
  ASSERT_TRUE(gone("Settings_Not_Saved"));
}

// "Settings Not Saved" of a configuration of a long title with 14 settings of 60-byte
// names no file can carry, told in a 400 x 300 window and on a phone: the alert lies inside
// the window, its message scrolls under the wheel, and a click on OK closes it. Before, the
// text ran 494 px down the small window with OK below its edge (no click could close it),
// and on the phone OK was cut.
TEST_F(DesktopScreens, SettingsNotSavedFitsASmallWindowAndAPhone) {
  NEEDS_X();
  for (const bool phone : {false, true}) {
    SCOPED_TRACE(phone ? "phone" : "400x300");
    const std::string step = phone ? "22-settings-not-saved-phone" : "21-settings-not-saved-400x300";
    {
      std::ofstream lined(documents + "/tpxfiles/Lined.tpx", std::ios::binary);
      lined << "ConfigTitle=" << std::string(70, 'W') << "\nconfigType=0\ncommtype=0\nnode=lined.example\nport=9\n";
      for (int i = 0; i < 14; ++i) lined << std::string(58, 'k') << 10 + i << "=first\xE2\x80\xA8second\n";
    }
    startProgram(documents, phone ? std::vector<std::string>{"--phone"} : std::vector<std::string>{});
    ASSERT_TRUE(waitName("row:WWWW")) << program->errors();
    Rect window;
    if (!phone) {
      std::string id;
      ASSERT_EQ(runCommand({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Brisvale"}, id, 30000), 0);
      id = id.substr(0, id.find('\n'));
      ASSERT_EQ(runCommand({"xdotool", "windowsize", "--sync", id, "400", "300"}, id, 30000), 0);
      EXPECT_TRUE(waitUntil([&] { return waitFor("Brisvale", &window, 0) && window.w == 400 && window.h == 300; }))
          << "the window was not made 400 x 300";
    }
    ASSERT_TRUE(waitFor("Brisvale", &window));
    EXPECT_EQ(window.w, phone ? 375 : 400);
    EXPECT_EQ(window.h, phone ? 667 : 300);
    // The row's start: its long title runs past the narrow list.
    Rect row;
    ASSERT_TRUE(waitFor(nameWith("row:WWWW"), &row));
    std::vector<std::string> press = pointerTo({row.x, row.y, 40, row.h});
    press.insert(press.end(), {"click", "1"});
    xdotool(press);
    ASSERT_TRUE(waitFor("Port")) << program->errors();
    click(phone ? "Back_to_Configurations" : "Back_to_Global_Options");  // the open configuration is saved
    ASSERT_TRUE(waitFor("Settings_Not_Saved")) << "the save says nothing";
    const std::string message = nameWith("Left_out_of_WWWW");
    ASSERT_NE(message, "");
    EXPECT_NE(message.find("\xE2\x80\xA6_and_9_more"), std::string::npos) << message;
    Rect ok, text;
    ASSERT_TRUE(waitFor("OK", &ok));
    ASSERT_TRUE(waitFor(message, &text));
    for (const auto& [name, r] : {std::pair{"OK", ok}, std::pair{"the message", text}}) {
      EXPECT_GE(r.x, window.x) << name;
      EXPECT_GE(r.y, window.y) << name;
      EXPECT_LE(r.x + r.w, window.x + window.w) << name << " runs past the window's right edge";
      EXPECT_LE(r.y + r.h, window.y + window.h) << name << " lies below the window";
    }
    EXPECT_TRUE(alertPicture("Settings Not Saved", step));
    // The message as the program draws it, then turned down with the wheel over it.
    auto shown = [&] {
      EXPECT_TRUE(requestSnapshot());
      return QImage(QString::fromStdString(map + ".window.png")).copy(text.x - window.x, text.y - window.y, text.w, text.h);
    };
    const QImage top = shown();
    std::vector<std::string> wheel = pointerTo(text);
    wheel.insert(wheel.end(), {"click", "--repeat", "40", "--delay", "20", "5"});
    xdotool(wheel);
    EXPECT_TRUE(waitUntil([&] { return differingShare(top, shown()) > 0.05; })) << "the wheel does not scroll the message";
    EXPECT_TRUE(alertPicture("Settings Not Saved", step + "-scrolled"));
    click("OK");
    EXPECT_TRUE(gone("Settings_Not_Saved")) << "a click on OK does not close it";
    program.reset();
  }
}

// A save the store does not write is told, never passed over. Big's file is Windows-1252
// text (6 MB of "\x80" in a setting the editor shows no row for) that grows to 18 MB as
// UTF-8, past what a reading of a configuration file takes: the editor's save says so in
// "Settings Not Saved" and the file keeps what it held. Before, the save went by in
// silence and the person's change was gone at the next start.
TEST_F(DesktopScreens, ASaveTheStoreDoesNotWriteSaysWhy) {
  NEEDS_X();
  const std::string file = documents + "/tpxfiles/Big.tpx";
  const std::string text = "ConfigTitle=Big\nconfigType=0\ncommtype=0\nnode=big.example\nport=9\nemulate=12\nnote=" +
                           std::string(6'000'000, '\x80') + "\n";
  std::ofstream(file, std::ios::binary) << text;
  start(true);
  ASSERT_TRUE(waitFor("row:Big")) << program->errors();
  click("row:Big");
  ASSERT_TRUE(waitFor("Port")) << program->errors();
  click("Port");
  key("ctrl+a");
  type("2323");
  click("row:Alpha");  // the open configuration is saved first
  ASSERT_TRUE(waitFor("Settings_Not_Saved")) << "the save says nothing";
  const std::string told = nameWith("The_configuration_Big_was_not_saved:_its_file_would_be_");
  EXPECT_NE(told.find("bytes,_more_than_the_16,777,216_bytes_a_configuration_file_may_hold."), std::string::npos)
      << nameWith("The_configuration");
  EXPECT_TRUE(alertPicture("Settings Not Saved", "20-settings-not-saved-too-large"));
  click("OK");
  ASSERT_TRUE(gone("Settings_Not_Saved"));
  EXPECT_TRUE(readFile(file) == text) << "the file keeps what it held";
}

// The list bar's Delete pressed over a layout page of the open configuration (Bravo, then
// Portrait Settings, then Main Layout): the program runs on and writes no crash report,
// the list shows without Bravo, its file is gone, no page of Bravo is left showing, and
// Charlie, after Bravo in the list, keeps its own settings when it is next saved.
TEST_F(DesktopScreens, TheListsDeleteOverALayoutPageLeavesTheProgramRunning) {
  NEEDS_X();
  const std::string files = documents + "/tpxfiles/";
  std::ofstream(files + "Bravo.tpx") << "ConfigTitle=Bravo\nconfigType=0\ncommtype=0\nnode=127.0.0.1\nport=9\nemulate=12\n"
                                        "lines=22\nkbdLayoutP=VT220.P\n";
  std::ofstream(files + "Charlie.tpx") << "ConfigTitle=Charlie\nconfigType=0\ncommtype=0\nnode=127.0.0.1\nport=9\n"
                                          "emulate=12\nlines=23\nkbdLayoutP=PC English.P\n";
  start(true);
  ASSERT_TRUE(waitFor("row:Bravo")) << program->errors();
  click("row:Bravo");
  reveal("Portrait_Settings");
  click("Portrait_Settings");
  ASSERT_TRUE(waitFor("Main_Layout")) << "no Portrait Settings";
  click("Main_Layout");
  ASSERT_TRUE(waitFor("Back_to_Settings")) << "no layout page";
  ASSERT_TRUE(gone("Main_Layout")) << "the layout page does not cover the settings";
  snapshot("30-layout-page-over-the-editor");
  click("Delete");
  ASSERT_TRUE(gone("row:Bravo")) << program->errors();
  EXPECT_TRUE(gone("Back_to_Settings")) << "the layout page of the deleted configuration stays";
  ASSERT_TRUE(waitFor("row:Charlie", nullptr, 5000));
  snapshot("31-deleted-over-the-layout-page");  // the program answers: it runs
  screenshotShowsTheWindow("31-deleted-over-the-layout-page");
  EXPECT_FALSE(fs::exists(files + "Bravo.tpx"));
  EXPECT_FALSE(fs::exists(MorCrashCollector::pendingPath(documents + "/crashes"))) << program->errors();
  // Charlie opened and left (saved as it is left): its file holds its own settings.
  click("row:Charlie");
  ASSERT_TRUE(waitFor("Portrait_Settings")) << program->errors();
  click("row:Alpha");
  auto holds = [&](const std::string& line) {
    std::ifstream in(files + "Charlie.tpx");
    for (std::string l; std::getline(in, l);)
      if (l == line) return true;
    return false;
  };
  for (int waited = 0; waited < 60000 && !holds("sshport=22"); waited += 50)  // the save has come
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(holds("lines=23"));
  EXPECT_TRUE(holds("kbdLayoutP=PC English.P"));
  EXPECT_FALSE(fs::exists(MorCrashCollector::pendingPath(documents + "/crashes"))) << program->errors();
}

// A new configuration ("+"), its connection type chosen with a click: the keys go to the
// editor's first field, the name, and Return there leaves the configuration screens up.
TEST_F(DesktopScreens, AfterChoosingTheConnectionTypeTheKeysStayInTheEditor) {
  NEEDS_X();
  start(true);
  ASSERT_TRUE(waitFor("row:Alpha")) << program->errors();
  click("Add");
  click("UNIX_Terminal_Emulation");
  ASSERT_TRUE(waitFor("Hostname")) << "the kind was not chosen";
  EXPECT_TRUE(waitFocus([](const std::string& f) { return f == "Name"; })) << "focus on " << focus();
  snapshot("32-connection-type-chosen");
  key("Return");
  EXPECT_FALSE(gone("row:Alpha", 3000)) << "Return closed the configuration screens";
  EXPECT_TRUE(waitFor("Hostname", nullptr, 5000));
  EXPECT_TRUE(waitFocus([](const std::string& f) { return f == "Name"; }, 5000)) << "focus on " << focus();
}

// Portrait Settings of a configuration stored with lines=24: 33 typed in Rows, Tab, then the
// list bar's Done. The file holds lines=33, and after a restart the page shows 33 (copied
// from the field as a person copies it); Escape then leaves the page for the editor.
TEST_F(DesktopScreens, DoneOverPortraitSettingsSavesTheRowsTypedThere) {
  NEEDS_X();
  if (!onPath("xclip")) GTEST_SKIP() << "needs xclip";
  const std::string file = documents + "/tpxfiles/Delta.tpx";
  std::ofstream(file) << "ConfigTitle=Delta\nconfigType=0\ncommtype=0\nnode=127.0.0.1\nport=9\nemulate=12\nlines=24\n";
  auto holds = [&](const std::string& line) { return ("\n" + readFile(file)).find("\n" + line + "\n") != std::string::npos; };
  auto openPortraitSettings = [&] {
    // The list shows, or the session screen with its way to the list.
    waitUntil([&] {
      const auto shown = readMap();
      return shown.count("row:Delta") || shown.count("Configure");
    });
    if (!readMap().count("row:Delta")) click("Configure");
    ASSERT_TRUE(waitFor("row:Delta")) << program->errors();
    click("row:Delta");
    reveal("Portrait_Settings");
    click("Portrait_Settings");
    ASSERT_TRUE(waitFor("Rows")) << "no Portrait Settings";
    ASSERT_TRUE(gone("Hostname")) << "the page does not cover the editor";
  };
  start(true);
  openPortraitSettings();
  if (HasFatalFailure()) return;
  click("Rows");
  key("ctrl+a");
  type("33");
  key("Tab");
  ASSERT_TRUE(waitFocus([](const std::string& f) { return f == "Columns"; })) << "focus on " << focus();
  snapshot("40-portrait-settings-rows-typed");
  screenshotShowsTheWindow("40-portrait-settings-rows-typed");
  click("Done");
  ASSERT_TRUE(waitFor("Terminal")) << "Done did not show the session";
  EXPECT_TRUE(holds("lines=33")) << readFile(file);
  EXPECT_FALSE(holds("lines=24"));

  program.reset();
  start(true);
  openPortraitSettings();
  if (HasFatalFailure()) return;
  click("Rows");
  key("ctrl+a");
  key("ctrl+c");
  std::string copied;
  waitUntil([&] {
    // Ended by a line end: what is read back is whole lines.
    runCommand({"sh", "-c", "xclip -selection clipboard -o 2>/dev/null; echo"}, copied, 30000);
    return copied == "33\n";
  });
  EXPECT_EQ(copied, "33\n") << "the page after a restart";
  snapshot("41-portrait-settings-after-a-restart");
  key("Escape");
  ASSERT_TRUE(gone("Rows")) << "Escape did not leave the page";
  EXPECT_TRUE(waitFor("Hostname")) << "the editor does not show";
  snapshot("42-escape-left-portrait-settings");
  EXPECT_TRUE(holds("lines=33"));
}

// Portrait Settings of a configuration at the real telnetd, stored with lines=24: "3x" typed
// in Rows, then the list bar's Done, in the light desktop scheme and the dark one. No
// session opens; the page gives way to the editor, whose problem line (read through the
// accessibility bus) says why; the file is as it was.
TEST_F(DesktopScreens, DoneOverPortraitSettingsRefusesRowsThatAreNotANumber) {
  NEEDS_X();
  NEEDS_BUS();
  PeerServer telnetd{"telnetd_peer.sh", "telnetd"};
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  const std::string file = documents + "/tpxfiles/Echo.tpx";
  std::ofstream(file) << "ConfigTitle=Echo\nconfigType=0\ncommtype=0\nnode=127.0.0.1\nport=" << telnetd.port
                      << "\nemulate=12\nlines=24\n";
  const std::string stored = readFile(file);
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const std::string step = dark ? "51-rows-not-a-number-refused-dark" : "50-rows-not-a-number-refused";
    start(true, dark ? darkDesktopEnvironment() : std::vector<std::string>{});
    ASSERT_TRUE(waitFor("row:Echo")) << program->errors();
    click("row:Echo");
    reveal("Portrait_Settings");
    click("Portrait_Settings");
    ASSERT_TRUE(waitFor("Rows")) << "no Portrait Settings";
    ASSERT_TRUE(gone("Hostname")) << "the page does not cover the editor";
    click("Rows");
    key("ctrl+a");
    type("3x");
    click("Done");
    ASSERT_TRUE(waitFor("Problem")) << "the editor did not come back with the reason";
    EXPECT_TRUE(gone("Rows")) << "the page still covers the editor";
    EXPECT_TRUE(waitFor("Hostname"));
    EXPECT_FALSE(readMap().count("Terminal")) << "a session was opened";
    std::string said;
    EXPECT_EQ(runCommand({"/usr/bin/python3", BV_ATSPI_CLIENT, "says", "Problem", "label",
                          "Rows must be a number from 10 to 80, not \"3x\"."},
                         said, 120000),
              0)
        << said;
    snapshot(step);
    screenshotShowsTheWindow(step);
    EXPECT_EQ(readFile(file), stored) << "the file changed";
    program.reset();
    EXPECT_EQ(readFile(file), stored) << "the file changed as the program ended";
  }
}

// A configuration whose password FirstPass1 is in the program's secret store: while
// another program holds the store's lock, SecondPass2 typed in Password, then the list
// bar's Done. No session opens; the editor stays, its problem line (read through the
// accessibility bus) says the store's answer; the file and the stored password are as
// they were, also once the program ends.
TEST_F(DesktopScreens, DoneRefusesAPasswordTheSecretStoreWillNotKeep) {
  NEEDS_X();
  NEEDS_BUS();
  FileSecretStore secrets(documents + "/secrets");
  ASSERT_TRUE(secrets.set("Macro", "pw1", "FirstPass1"));
  const std::string file = documents + "/tpxfiles/Site.tpx";
  std::ofstream(file) << "ConfigTitle=Site\nconfigType=0\ncommtype=0\nnode=127.0.0.1\nport=2323\nemulate=12\n"
                         "passwordHash=pw1\n";
  const std::string stored = readFile(file);
  start(true);
  ASSERT_TRUE(waitFor("row:Site")) << program->errors();
  click("row:Site");
  ASSERT_TRUE(waitFor("Password"));
  auto holder = std::make_unique<LockHolder>(documents + "/secrets/secrets.lock");
  ASSERT_TRUE(holder->held());
  click("Password");
  key("ctrl+a");
  type("SecondPass2");
  click("Done");
  ASSERT_TRUE(waitFor("Problem")) << "the editor did not say why nothing was saved";
  EXPECT_TRUE(waitFor("Hostname")) << "the editor gave way";
  EXPECT_FALSE(readMap().count("Terminal")) << "a session was opened";
  std::string tree;
  EXPECT_EQ(runCommand({"/usr/bin/python3", BV_ATSPI_CLIENT, "dump"}, tree, 120000), 0) << tree;
  EXPECT_NE(tree.find("The password cannot be saved: the secret store is in use by another program"), std::string::npos)
      << tree;
  snapshot("54-password-the-secret-store-refused");
  screenshotShowsTheWindow("54-password-the-secret-store-refused");
  program.reset();
  holder.reset();
  EXPECT_EQ(readFile(file), stored) << "the file changed";
  EXPECT_EQ(secrets.get("Macro", "pw1"), "FirstPass1");
}

// The Printer Configuration page (from Global Options' Printer Settings row, the same page
// the session editor's row pushes), on a printer
// stored with rows=65: "3x" typed in Page Rows, then the page's Back, in the light desktop
// scheme and the dark one. The page stays with its problem line (read through the
// accessibility bus) saying why; the printer file is as it was, also once the program ends.
TEST_F(DesktopScreens, BackOverPrinterSettingsRefusesPageRowsThatAreNotANumber) {
  NEEDS_X();
  NEEDS_BUS();
  fs::create_directories(documents + "/printers");
  const std::string file = documents + "/printers/Shop.bvprinter";
  std::ofstream(file) << "ConfigTitle=Shop\ndestination=1\nprintScreenType=0\nrows=65\ncolumns=80\n"
                         "spoolPrintTimeoutValue=5\n";
  const std::string stored = readFile(file);
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const std::string step = dark ? "53-page-rows-not-a-number-refused-dark" : "52-page-rows-not-a-number-refused";
    start(true, dark ? darkDesktopEnvironment() : std::vector<std::string>{});
    openGlobalOptions();
    if (HasFatalFailure()) return;
    click("Printer_Settings");
    ASSERT_TRUE(waitFor("Page_Rows")) << "no Printer Configuration";
    click("Page_Rows");
    key("ctrl+a");
    type("3x");
    click("Back_to_Options");
    ASSERT_TRUE(waitFor("Problem")) << "no reason shown";
    EXPECT_TRUE(waitFor("Page_Rows")) << "the page went";
    std::string said;
    EXPECT_EQ(runCommand({"/usr/bin/python3", BV_ATSPI_CLIENT, "says", "Problem", "label",
                          "Page Rows must be a number from 10 to 80, not \"3x\"."},
                         said, 120000),
              0)
        << said;
    snapshot(step);
    screenshotShowsTheWindow(step);
    EXPECT_EQ(readFile(file), stored) << "the file changed";
    program.reset();
    EXPECT_EQ(readFile(file), stored) << "the file changed as the program ended";
  }
}

// A configuration stored with port=+48200 (a port that is not a number): the editor shows it
// as stored, and the editor's Connect refuses it with the reason on the problem line (read
// through the accessibility bus) instead of saving port 23 and connecting there; no session
// opens, and the file is as it was, also once the program ends.
TEST_F(DesktopScreens, ConnectRefusesAStoredPortThatIsNotANumber) {
  NEEDS_X();
  NEEDS_BUS();
  const std::string file = documents + "/tpxfiles/Odd.tpx";
  std::ofstream(file) << "ConfigTitle=Odd\nconfigType=0\ncommtype=0\nnode=127.0.0.1\nport=+48200\nemulate=12\n";
  const std::string stored = readFile(file);
  const std::string step = "54-stored-port-not-a-number-refused";
  start(true);
  ASSERT_TRUE(waitFor("row:Odd")) << program->errors();
  click("row:Odd");
  ASSERT_TRUE(waitFor("Hostname")) << "the editor does not show";
  click("Port");
  key("ctrl+a");
  key("ctrl+c");
  std::string copied;
  waitUntil([&] {
    runCommand({"sh", "-c", "xclip -selection clipboard -o 2>/dev/null; echo"}, copied, 30000);
    return copied == "+48200\n";
  });
  EXPECT_EQ(copied, "+48200\n") << "the Port field does not hold the stored port";
  click("Connect_to_Configuration");
  ASSERT_TRUE(waitFor("Problem")) << "no reason shown";
  EXPECT_TRUE(waitFor("Hostname")) << "the editor went";
  EXPECT_FALSE(readMap().count("Terminal")) << "a session was opened";
  std::string said;
  EXPECT_EQ(runCommand({"/usr/bin/python3", BV_ATSPI_CLIENT, "says", "Problem", "label",
                        "Port must be a number from 1 to 65535, not \"+48200\"."},
                       said, 120000),
            0)
      << said;
  snapshot(step);
  screenshotShowsTheWindow(step);
  EXPECT_EQ(readFile(file), stored) << "the file changed";
  program.reset();
  EXPECT_EQ(readFile(file), stored) << "the file changed as the program ended";
}

// A macro's Pause on the phone's Macros screen (the list's Macros row): "3x" typed in the
// step's Pause field is told at once on the screen's error line (read through the
// accessibility bus) and refused by Done in the same words, the editor staying open; the
// macro file is as it was, also once the program ends.
TEST_F(DesktopScreens, APauseThatIsNotANumberIsRefusedOnTheMacroScreen) {
  NEEDS_X();
  NEEDS_BUS();
  fs::create_directories(documents + "/macros");
  const std::string file = documents + "/macros/wait.bvmacro";
  std::ofstream(file) << "T Wait\nE 1\nn 2\nt go\n";
  const std::string stored = readFile(file);
  const std::string step = "55-pause-not-a-number-refused";
  start(true, {}, {"--phone"});
  ASSERT_TRUE(waitFor("Macros")) << program->errors();
  click("Macros");
  ASSERT_TRUE(waitFor("Wait")) << "no macro listed";
  click("Wait");
  ASSERT_TRUE(waitFor("Pause")) << "no step editor";
  click("Pause");
  key("ctrl+a");
  type("3x");
  const std::string reason = "Pause must be a number from 0 to 3600, not \"3x\".";
  std::string said;
  EXPECT_EQ(runCommand({"/usr/bin/python3", BV_ATSPI_CLIENT, "says", "Macro Error", "label", reason}, said, 120000), 0)
      << "not told as typed: " << said;
  click("Done");
  EXPECT_TRUE(waitFor("Pause")) << "the editor closed";
  EXPECT_EQ(runCommand({"/usr/bin/python3", BV_ATSPI_CLIENT, "says", "Macro Error", "label", reason}, said, 120000), 0)
      << said;
  snapshot(step);
  screenshotShowsTheWindow(step);
  EXPECT_EQ(readFile(file), stored) << "the file changed";
  program.reset();
  EXPECT_EQ(readFile(file), stored) << "the file changed as the program ended";
}

}  // namespace
}  // namespace bv::test
