// Where the keys go while a question the host raised waits for the person to turn to it,
// on the real program under a real X server (Xvfb) driven by real X key events
// (xdotool), against a scripted host that records every byte it receives: every screen
// left by keys gives the keys to the screen shown (never to the question), Tab never walks
// into the question, a question answered goes at once whatever opened over it, the
// person's own questions take the keys, a session connected from the bar has them, and a
// waiting question says how the keys reach it, to a screen reader too.
#include <algorithm>
#include <functional>
#include <set>

#include "app/shell/real_program.h"
#include "support/telnet_record.h"

namespace bv::test {
namespace {

// A question a host's print raises: its name in the program's map and its buttons'.
struct Question {
  const char* alert;
  std::set<std::string> buttons;
  std::string prints;  // what the host sends to raise it, in hex
};
const Question kSaveAsPdf{"Save_as_PDF", {"Cancel", "Save_as_PDF…"}, "1b5b69"};  // a screen print, no printer
const Question kNoQuestion{"", {}, ""};
// Printing into a print file this configuration did not make.
const Question kPrintingStopped{"Printing_Stopped", {"OK"}, "1b5b3569" + hex("KEPT\r\n") + "1b5b3469"};

class WaitingQuestion : public RealProgram {
 protected:
  std::string pictureFolder() const override { return "waiting-question"; }
  void SetUp() override {
    RealProgram::SetUp();
    documents = home + "/documents";
    fs::create_directories(documents + "/tpxfiles");
    fs::create_directories(documents + "/printers");
    fs::create_directories(documents + "/prints");
    std::ofstream(documents + "/printers/Direct.bvprinter")
        << "ConfigTitle=Direct\ndestination=1\nprintScreenType=0\nrows=65\ncolumns=80\nspoolPrintJob=0\n";
    // A print file of the print folder that no configuration made.
    std::ofstream(documents + "/prints/Kept.txt") << "kept\n";
    noPrintServer();
    if (const char* h = getenv("HOME")) savedHome = h;
    setenv("HOME", home.c_str(), 1);
    programKeepsLibraryAllocations();
  }
  // A print server that is not there: no printers at all, so a print asks "Save as PDF".
  void noPrintServer() {
    int nobody = 0;
    {
      LoopbackListener once;
      nobody = once.port();
    }
    setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(nobody)).c_str(), 1);
  }
  // The value of the map's line "KIND:VALUE" (focus, selected); empty when there is none.
  std::string state(const std::string& kind) {
    for (const auto& [name, r] : readMap())
      if (name.rfind(kind + ":", 0) == 0) return name.substr(kind.size() + 1);
    return "";
  }
  bool waitState(const std::string& kind, const std::function<bool(const std::string&)>& ok, int ms = 60000) {
    return waitUntil([&] { return ok(state(kind)); }, ms);
  }
  bool waitState(const std::string& kind, const std::string& want) {
    return waitState(kind, [&](const std::string& v) { return v == want; });
  }
  // A host that greets with its title, then raises the question each time the test says
  // so (the file go-N), reading and recording all the while everything it receives.
  int startHost(PeerProcess& host, const std::string& title, const Question& question, int asks) {
    std::vector<std::string> steps{"sendtext " + title + " READY>"};
    fs::remove(home + "/" + title + ".received");
    for (int n = 1; n <= asks; ++n) {
      fs::remove(home + "/" + title + "-go-" + std::to_string(n));
      steps.push_back("readuntil " + home + "/" + title + "-go-" + std::to_string(n));
      steps.push_back("send " + question.prints);
    }
    steps.push_back("expecteof");
    scriptedPeerOptions = {"--timeout", "900", "--record", home + "/" + title + ".received"};
    const int port = startScriptedPeer(host, steps);
    EXPECT_GT(port, 0) << host.errors();
    return port;
  }
  // A configuration of that title at the host on that port, its prints going to the
  // system's printer, or into the print file nobody made.
  void configuration(const std::string& title, int port, const Question& question, const std::string& more = "") {
    std::ofstream(documents + "/tpxfiles/" + title + ".tpx")
        << "ConfigTitle=" << title << "\nFilename=" << title << ".tpx\ncommtype=0\nnode=127.0.0.1\nport=" << port
        << "\nemulate=12\nlines=24\ncol=80\nprintTransHash=Direct.bvprinter\nprintScreenHash=Direct.bvprinter\n"
        << (&question == &kPrintingStopped ? "prnopt=2\nprnfllst=Kept.txt\nprnftype=1\n" : "") << more;
  }
  // The program on the display, under the desktop's environment (a dark scheme's), with
  // these arguments; the list shows.
  void start(const std::vector<std::string>& environment = {}, const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> argv{"/usr/bin/env", "BRISVALE_HOME=" + documents};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(BV_BRISVALE_PROGRAM);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    program = std::make_unique<PeerProcess>();
    ASSERT_TRUE(startMapped(*program, argv));
    ASSERT_TRUE(waitFor("Configuration_List")) << program->errors();
  }
  // The window made that size, as a window manager makes it.
  void resizeWindow(int width, int height) {
    std::string id;
    ASSERT_EQ(runCommand({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Brisvale"}, id, 30000), 0);
    id = id.substr(0, id.find('\n'));
    ASSERT_EQ(runCommand({"xdotool", "windowsize", "--sync", id, std::to_string(width), std::to_string(height)}, id,
                         30000),
              0);
    Rect window;
    ASSERT_TRUE(waitUntil([&] { return waitFor("Brisvale", &window, 0) && window.w == width && window.h == height; }))
        << "the window was not made " << width << "x" << height;
  }
  // The program on a light or dark desktop, connected to a host "Host" that raises the
  // question when told (asks times).
  void connectedOn(const std::string& scheme, PeerProcess& host, const Question& question, int asks) {
    const int port = startHost(host, "Host", question, asks);
    if (HasFatalFailure()) return;
    configuration("Host", port, question);
    start(scheme == "dark" ? darkDesktopEnvironment() : std::vector<std::string>{});
    if (HasFatalFailure()) return;
    connectTo("Host");
  }
  // The configuration's row, then the editor's Connect: the host's greeting shows.
  void connectTo(const std::string& title) {
    click("row:" + title);
    click("Connect_to_Configuration");
    ASSERT_TRUE(waitFor("Terminal")) << "the session screen did not come; " << program->errors();
    ASSERT_TRUE(waitText(title + " READY>")) << snapshotText();
  }
  // The host of that title raises its question (the n-th time), and it waits.
  void hostAsks(const std::string& title, int n, const Question& question) {
    std::ofstream(home + "/" + title + "-go-" + std::to_string(n)) << "\n";
    ASSERT_TRUE(waitFor(question.alert)) << "the host asked nothing; " << program->errors();
    EXPECT_TRUE(readMap().count("Press_Ctrl+Tab_to_answer.")) << "the question does not say how the keys reach it";
  }
  // What the host of that title has received, its telnet commands left out.
  std::string received(const std::string& title) { return recordedTelnetData(home + "/" + title + ".received"); }
  // The line typed at once, with no click, reaches the host of that title byte for byte
  // (and nothing else does): the terminal has the keys.
  void typedReachTheHost(const std::string& title, const std::string& line) {
    ASSERT_TRUE(waitState("focus", "Terminal")) << "the keys are on \"" << state("focus") << "\"";
    const std::string before = received(title);
    type(line);
    key("Return");
    const std::string want = before + line + "\r";
    EXPECT_TRUE(waitUntil([&] { return received(title).size() >= want.size(); }) && received(title) == want)
        << "the host received \"" << received(title).substr(before.size()) << "\" of \"" << line << "\"";
  }
  // Presses the key until the control has the focus, the focus never passing a button of
  // the question that waits. (Bounded by more than a round of the screens' controls:
  // should the focus pass the control unseen on a loaded machine, as it once went from Add
  // past Done to the editor's last row between two readings, the walk comes round to it.)
  void pressUntil(const std::string& control, const std::string& press, const Question& question, size_t most = 100) {
    // The walk starts where the keys sent before left the focus (Ctrl+Tab out of the
    // terminal, a question that took the keys): a press counted against the change an
    // earlier key makes would leave one press in flight past the control.
    ASSERT_TRUE(mapRewritten()) << "the program's map was not written";
    std::string walked;
    for (size_t i = 0; i < most && state("focus") != control; ++i) {
      const std::string before = state("focus");
      key(press);
      ASSERT_TRUE(waitState("focus", [&](const std::string& v) { return !v.empty() && v != before; }, 10000))
          << press << " did not move the focus from " << before;
      walked += state("focus") + " ";
      ASSERT_FALSE(question.buttons.count(state("focus"))) << press << " walked into the waiting question: " << walked;
    }
    ASSERT_EQ(state("focus"), control) << press << " never reached " << control << ": " << walked;
  }
  // The control reached so, then pressed with Return.
  void pressOn(const std::string& control, const std::string& press, const Question& question) {
    pressUntil(control, press, question);
    if (!HasFatalFailure()) key("Return");
  }
  // Presses the key until the focus comes back to where it was, never passing a button of
  // the question that waits; the controls passed.
  std::set<std::string> walkAround(const std::string& press, const Question& question, size_t most = 80) {
    const std::string start = state("focus");
    std::set<std::string> passed;
    std::string walked;
    for (size_t i = 0; i < most; ++i) {
      const std::string before = state("focus");
      key(press);
      if (!waitState("focus", [&](const std::string& v) { return !v.empty() && v != before; }, 10000)) {
        ADD_FAILURE() << press << " did not move the focus from " << before << ": " << walked;
        break;
      }
      walked += state("focus") + " ";
      EXPECT_FALSE(question.buttons.count(state("focus"))) << press << " walked into the waiting question: " << walked;
      if (state("focus") == start || question.buttons.count(state("focus"))) break;
      passed.insert(state("focus"));
    }
    EXPECT_EQ(state("focus"), start) << press << " did not come round: " << walked;
    return passed;
  }
  // The question still waits; the person turns to it with Ctrl+Tab and Escape answers it.
  void turnToAndAnswer(const Question& question) {
    ASSERT_TRUE(readMap().count(question.alert)) << "the question is gone unanswered";
    key("ctrl+Tab");
    ASSERT_TRUE(waitState("focus", [&](const std::string& v) { return question.buttons.count(v) > 0; }))
        << "Ctrl+Tab did not turn to the question: the focus is on " << state("focus");
    key("Escape");
    ASSERT_TRUE(gone(question.alert)) << "Escape did not answer the question turned to";
  }
  // The picture of the screen as the person sees it, kept as STEP.png.
  void picture(const std::string& step) {
    snapshot(step);
    screenshotShowsTheWindow(step);
  }

  void TearDown() override {
    program.reset();
    bus.reset();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    RealProgram::TearDown();
  }

  std::string documents;
  std::unique_ptr<PeerProcess> bus;  // a private accessibility bus, when a test starts one
};

#define NEEDS_X()                                                                                       \
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)"; \
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start"

// The host prints while the person is in the configuration screens: its question waits
// over them, the keys go on to the list (the arrows move its rows), and the person
// leaves by keys alone, from the list (Shift+Tab to Done, then Return) and from the
// editor's Name: Tab never walks into the question, the terminal has the keys, and the
// line typed next reaches the host byte for byte while the question waits on. On a light
// desktop with "Save as PDF" and on a dark one with "Printing Stopped". Before, the focus
// of the hidden Done went to the question's first button: the line went nowhere and its
// Return answered the question (the print dropped unseen).
TEST_F(WaitingQuestion, LeavingTheConfigurationScreensByKeysGivesTheKeysToTheSession) {
  NEEDS_X();
  struct Case {
    const char* scheme;
    const Question& question;
  };
  for (const Case& c : {Case{"light", kSaveAsPdf}, Case{"dark", kPrintingStopped}}) {
    SCOPED_TRACE(c.scheme);
    PeerProcess host;
    connectedOn(c.scheme, host, c.question, 2);
    if (HasFatalFailure()) return;
    const std::string step = std::string("01-") + c.scheme;

    // From the list.
    click("Configure");
    ASSERT_TRUE(waitState("focus", "Configuration_List")) << state("focus");
    hostAsks("Host", 1, c.question);
    if (HasFatalFailure()) return;
    EXPECT_EQ(state("focus"), "Configuration_List") << "the question took the keys";
    key("Down");
    EXPECT_TRUE(waitState("selected", "Local_SSH")) << "the arrow did not reach the list: " << state("selected");
    key("Up");
    EXPECT_TRUE(waitState("selected", "Host"));
    picture(step + "-question-over-the-list");
    pressOn("Done", "shift+Tab", c.question);
    if (HasFatalFailure()) return;
    typedReachTheHost("Host", "left-the-list");
    if (HasFatalFailure()) return;
    picture(step + "-terminal-has-the-keys");
    turnToAndAnswer(c.question);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitState("focus", "Terminal")) << "the answered question left the keys on " << state("focus");

    // From the editor's Name.
    click("Configure");
    ASSERT_TRUE(waitState("focus", "Configuration_List")) << state("focus");
    pressUntil("Name", "Tab", kSaveAsPdf);
    if (HasFatalFailure()) return;
    hostAsks("Host", 2, c.question);
    if (HasFatalFailure()) return;
    EXPECT_EQ(state("focus"), "Name") << "the question took the keys";
    // Tab and Shift+Tab go round the screens' controls and never into the question.
    EXPECT_TRUE(walkAround("Tab", c.question).count("Done"));
    EXPECT_TRUE(walkAround("shift+Tab", c.question).count("Configuration_List"));
    pressOn("Done", "shift+Tab", c.question);
    if (HasFatalFailure()) return;
    typedReachTheHost("Host", "left-the-editor");
    if (HasFatalFailure()) return;
    turnToAndAnswer(c.question);
    if (HasFatalFailure()) return;
    program.reset();
  }
}


// The screens over the list, each left by keys while the host's question waits: Global
// Options (from the editor's back), the SSH key screen and the printer page pushed from
// its rows and left by Escape, then Done; the session bar's macro popover closed by
// Escape; the editor's Connect to a second host. After each the screen shown has the
// keys, and at the terminal the line typed next reaches the host connected.
TEST_F(WaitingQuestion, TheScreensOverTheListGiveTheKeysToTheScreenShown) {
  NEEDS_X();
  PeerProcess host, second;
  const int port = startHost(host, "Host", kSaveAsPdf, 3);
  if (HasFatalFailure()) return;
  configuration("Host", port, kSaveAsPdf);
  const int secondPort = startHost(second, "Second", kSaveAsPdf, 0);
  if (HasFatalFailure()) return;
  configuration("Second", secondPort, kSaveAsPdf);
  start();
  if (HasFatalFailure()) return;
  connectTo("Host");
  if (HasFatalFailure()) return;

  click("Configure");
  ASSERT_TRUE(waitState("focus", "Configuration_List")) << state("focus");
  hostAsks("Host", 1, kSaveAsPdf);
  if (HasFatalFailure()) return;
  struct Step {
    const char* press;  // the key pressed (after Tab to `to` when there is one)
    const char* to;
    const char* focus;  // where the keys are after it
  } steps[] = {
      {"Return", "Back_to_Global_Options", "Add_New_Configuration"},
      {"Return", "Manage_SSH_Keys", "Back_to_Options"},
      {"Escape", "", "Manage_SSH_Keys"},
      {"Return", "Printer_Settings", "Back_to_Options"},
      {"Escape", "", "Printer_Settings"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.press) + " " + step.to);
    if (*step.to) pressUntil(step.to, "Tab", kSaveAsPdf);
    if (HasFatalFailure()) return;
    key(step.press);
    EXPECT_TRUE(waitState("focus", step.focus)) << "the keys are on \"" << state("focus") << "\"";
  }
  picture("02-question-over-the-printer-row");
  pressOn("Done", "shift+Tab", kSaveAsPdf);
  if (HasFatalFailure()) return;
  typedReachTheHost("Host", "left-global-options");
  if (HasFatalFailure()) return;
  turnToAndAnswer(kSaveAsPdf);
  if (HasFatalFailure()) return;

  // The macro popover, open as the question comes, closed by Escape.
  click("Macro");
  ASSERT_TRUE(waitFor("Macro_Popover"));
  ASSERT_TRUE(waitState("focus", [](const std::string& v) { return !v.empty() && v != "Terminal"; }));
  const std::string inPopover = state("focus");
  hostAsks("Host", 2, kSaveAsPdf);
  if (HasFatalFailure()) return;
  EXPECT_EQ(state("focus"), inPopover) << "the question took the keys";
  picture("02-question-over-the-macro-popover");
  key("Escape");
  ASSERT_TRUE(gone("Macro_Popover")) << "Escape did not close the popover";
  typedReachTheHost("Host", "left-the-macros");
  if (HasFatalFailure()) return;
  turnToAndAnswer(kSaveAsPdf);
  if (HasFatalFailure()) return;

  // The editor's Connect, by keys, to a second host: its session has the keys.
  click("Configure");
  click("row:Second");
  ASSERT_TRUE(waitFor("Connect_to_Configuration"));
  hostAsks("Host", 3, kSaveAsPdf);
  if (HasFatalFailure()) return;
  pressOn("Connect_to_Configuration", "Tab", kSaveAsPdf);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitText("Second READY>")) << snapshotText();
  typedReachTheHost("Second", "connected-by-keys");
  if (HasFatalFailure()) return;
  picture("02-second-host-has-the-keys");
  turnToAndAnswer(kSaveAsPdf);
}


// The phone's screens while the host's question waits: Configure brings the editor page
// left open with the keys on its first control (before, they stayed on the hidden
// terminal and went on to the host); Escape leaves the editor, Global Options and the
// macro screen for the list, whose rows have the keys; Done gives them to the terminal,
// and so does Escape on the bar's Keyboards screen.
TEST_F(WaitingQuestion, ThePhonesScreensLeftByKeysGiveTheKeysToTheScreenShown) {
  NEEDS_X();
  PeerProcess host;
  const int port = startHost(host, "Host", kSaveAsPdf, 2);
  if (HasFatalFailure()) return;
  configuration("Host", port, kSaveAsPdf);
  start({}, {"--phone"});
  if (HasFatalFailure()) return;
  connectTo("Host");
  if (HasFatalFailure()) return;
  click("Configure");
  EXPECT_TRUE(waitState("focus", "Back_to_Configurations")) << "the keys are on \"" << state("focus") << "\"";
  type("x");
  ASSERT_TRUE(mapRewritten());
  EXPECT_EQ(received("Host"), "") << "keys typed on the editor's page reached the host";
  hostAsks("Host", 1, kSaveAsPdf);
  if (HasFatalFailure()) return;
  picture("03-phone-question-over-the-editor");
  struct Step {
    const char* to;     // Tab to it first, then press Return ("" for none)
    const char* focus;  // where the keys are after Return
  } steps[] = {
      {"", "Configuration_List"},  // Escape from the editor
      {"Global_Options", "Back_to_Configurations"},
      {"", "Configuration_List"},
      {"Macros", "Back_to_Configurations"},
      {"", "Configuration_List"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(*step.to ? step.to : "Escape");
    if (*step.to) {
      pressOn(step.to, "Tab", kSaveAsPdf);
      if (HasFatalFailure()) return;
    } else {
      key("Escape");
    }
    EXPECT_TRUE(waitState("focus", step.focus)) << "the keys are on \"" << state("focus") << "\"";
  }
  pressOn("Done", "shift+Tab", kSaveAsPdf);
  if (HasFatalFailure()) return;
  typedReachTheHost("Host", "left-the-phones-list");
  if (HasFatalFailure()) return;
  picture("03-phone-terminal-has-the-keys");
  turnToAndAnswer(kSaveAsPdf);
  if (HasFatalFailure()) return;

  // The bar's Keyboards screen, open over the session as the question comes, closed by
  // Escape.
  click("Keyboard");
  ASSERT_TRUE(waitFor("Keyboards"));
  hostAsks("Host", 2, kSaveAsPdf);
  if (HasFatalFailure()) return;
  picture("03-phone-question-over-the-keyboards");
  key("Escape");
  ASSERT_TRUE(gone("Keyboards")) << "Escape did not close the Keyboards screen";
  typedReachTheHost("Host", "left-the-keyboards");
  if (HasFatalFailure()) return;
  turnToAndAnswer(kSaveAsPdf);
}

// Files handed to the running program (a second start with the file) while a question
// is up wait for its answer and say so: the question's box names them ("Waiting until
// this is answered: the import of Handed.tpx."), the keys go on to the host meanwhile,
// and what their imports ask once the question is answered ("Import Finished") waits for
// the person as the host's question did: the line typed next reaches the host byte for
// byte, and Ctrl+Tab turns to it. Before, nothing showed while the file waited, and
// "Import Finished" took the keys half a second after the answer: the next line never
// reached the host and its Return answered the import. Behind the host's "Save as PDF" on
// a light desktop in a 1024 x 768 window, behind "Printing Stopped" on a dark one in a
// 400 x 300 window, behind the person's own Disconnect question, and two files at once.
TEST_F(WaitingQuestion, FilesHandedInWhileAQuestionIsUpSayTheyWaitAndTheirQuestionsWait) {
  NEEDS_X();
  const std::string handed = home + "/handed";
  fs::create_directories(handed);
  // A second start of the program with the file: it hands the file over and ends.
  const auto handIn = [&](const std::string& title) {
    const std::string file = handed + "/" + title + ".tpx";
    std::ofstream(file) << "ConfigTitle=" << title << "\nnode=" << title << ".example\n";
    std::string out;
    ASSERT_EQ(runCommand({"/usr/bin/env", "BRISVALE_HOME=" + documents, BV_BRISVALE_PROGRAM, file}, out, 60000), 0)
        << out;
  };
  // The note of the question that holds them back, as the map names it.
  const auto waitingNote = [](const std::string& names) {
    std::string note = "Waiting until this is answered: " + names + ".";
    std::replace(note.begin(), note.end(), ' ', '_');
    return note;
  };
  // "Import Finished" for the title waits: it says how to reach it and the keys stay on
  // the terminal, where the line typed reaches the host; then Ctrl+Tab and Return answer
  // it, and the keys are back on the terminal.
  // Its message names the title alone (a row of the list, or the note of a question that
  // names its file waiting, is not it).
  const auto told = [&](const std::string& title) { return readMap().count("Configurations:_" + title) > 0; };
  const auto importWaits = [&](const std::string& title, const std::string& picture) {
    ASSERT_TRUE(waitFor("Import_Finished")) << title << " was not imported; " << program->errors();
    ASSERT_TRUE(waitUntil([&] { return told(title); })) << "Import Finished does not name " << title;
    EXPECT_TRUE(readMap().count("Press_Ctrl+Tab_to_answer.")) << "Import Finished took the keys";
    typedReachTheHost("Host", "typed-under-" + title);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(readMap().count("Import_Finished")) << "the line typed answered Import Finished";
    if (!picture.empty()) {
      EXPECT_TRUE(alertPicture("Import Finished", picture));
    }
    key("ctrl+Tab");
    ASSERT_TRUE(waitState("focus", "OK")) << "Ctrl+Tab did not turn to Import Finished: " << state("focus");
    key("Return");
    ASSERT_TRUE(waitUntil([&] { return !told(title); })) << "Return did not answer Import Finished";
    EXPECT_TRUE(waitState("focus", "Terminal")) << "the keys are on \"" << state("focus") << "\"";
  };

  struct Case {
    const char* scheme;
    const Question& question;
    int width, height;
  };
  for (const Case& c : {Case{"light", kSaveAsPdf, 1024, 768}, Case{"dark", kPrintingStopped, 400, 300}}) {
    const std::string step = std::string("08-") + c.scheme + "-" + std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(step);
    PeerProcess host;
    connectedOn(c.scheme, host, c.question, 1);
    if (HasFatalFailure()) return;
    resizeWindow(c.width, c.height);
    if (HasFatalFailure()) return;

    // The host's question waits; a file handed in waits for it and its box says so, and
    // so does a second one, named after the first.
    hostAsks("Host", 1, c.question);
    if (HasFatalFailure()) return;
    const std::string first = std::string("Handed-") + c.scheme, second = std::string("Second-") + c.scheme;
    handIn(first);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor(waitingNote("the import of " + first + ".tpx"))) << "nothing says the import waits";
    EXPECT_TRUE(alertPicture(c.question.alert, step + "-import-waits"));
    typedReachTheHost("Host", "typed-while-it-waits");
    if (HasFatalFailure()) return;
    handIn(second);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor(waitingNote("the import of " + first + ".tpx and the import of " + second + ".tpx")))
        << "the two that wait are not named";
    EXPECT_TRUE(alertPicture(c.question.alert, step + "-two-imports-wait"));
    turnToAndAnswer(c.question);
    if (HasFatalFailure()) return;
    // Each one's "Import Finished" in turn, the first's box naming the second.
    ASSERT_TRUE(waitFor(waitingNote("the import of " + second + ".tpx"))) << "Import Finished does not say what waits";
    importWaits(first, step + "-import-finished-waits");
    if (HasFatalFailure()) return;
    importWaits(second, "");
    if (HasFatalFailure()) return;
    program.reset();
  }

  // The person's own question (the Disconnect question, asked by keys) holds the file
  // back as well and says so; answered (Cancel), the import's question waits.
  PeerProcess host;
  connectedOn("light", host, kSaveAsPdf, 0);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitState("focus", "Terminal"));
  key("ctrl+Tab");
  pressOn("Disconnect", "Tab", kNoQuestion);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitFor("Confirm_Disconnect"));
  handIn("Own");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitFor(waitingNote("the import of Own.tpx"))) << "nothing says the import waits";
  snapshot("08-own-question-holds-the-import");
  key("Escape");
  ASSERT_TRUE(gone("Confirm_Disconnect")) << "Escape did not answer the Disconnect question";
  // The keys are back where the person had them, and stay there as the import asks.
  ASSERT_TRUE(waitFor("Import_Finished")) << "the file was not imported; " << program->errors();
  EXPECT_TRUE(readMap().count("Press_Ctrl+Tab_to_answer.")) << "Import Finished took the keys";
  EXPECT_EQ(state("focus"), "Disconnect") << "Import Finished took the keys";
  // Tab walks back to the terminal, never into the question that waits.
  const Question importFinished{"Import_Finished", {"OK"}, ""};
  pressUntil("Terminal", "Tab", importFinished);
  if (HasFatalFailure()) return;
  importWaits("Own", "");
}

// The person turned to the host's print question when the host reset the connection:
// its "Connection Error" waits over the print question. Escape answers the print question,
// which goes at once, the keys back on the terminal, while the error waits on; Ctrl+Tab
// and Return then answer the error. Before, the answered question stayed up until the
// error was answered, the keys on its "Save as PDF…" and every key dead.
TEST_F(WaitingQuestion, AnAnsweredQuestionGoesAtOnceWhateverOpenedOverIt) {
  NEEDS_X();
  PeerProcess host;
  const std::string resets = home + "/Host-reset";
  fs::remove(resets);
  scriptedPeerOptions = {"--timeout", "900"};
  const int port = startScriptedPeer(host, {"sendtext Host READY>", "readuntil " + home + "/Host-go-1",
                                            "send " + kSaveAsPdf.prints, "readuntil " + resets, "reset"});
  ASSERT_GT(port, 0) << host.errors();
  fs::remove(home + "/Host-go-1");
  configuration("Host", port, kSaveAsPdf);
  start();
  if (HasFatalFailure()) return;
  connectTo("Host");
  if (HasFatalFailure()) return;
  hostAsks("Host", 1, kSaveAsPdf);
  if (HasFatalFailure()) return;
  key("ctrl+Tab");
  ASSERT_TRUE(waitState("focus", "Save_as_PDF…")) << "Ctrl+Tab did not turn to the question";
  std::ofstream(resets) << "\n";
  ASSERT_TRUE(waitFor("Connection_Error")) << "no error; " << program->errors();
  EXPECT_EQ(state("focus"), "Save_as_PDF…") << "the error took the keys";
  picture("04-error-over-the-print-question");
  key("Escape");
  EXPECT_TRUE(gone(kSaveAsPdf.alert)) << "the answered question stayed up";
  EXPECT_TRUE(waitState("focus", "Terminal")) << "the keys are on \"" << state("focus") << "\"";
  EXPECT_TRUE(readMap().count("Connection_Error")) << "the error went unanswered";
  picture("04-answered-question-gone");
  key("ctrl+Tab");
  ASSERT_TRUE(waitState("focus", "Continue")) << "Ctrl+Tab did not turn to the error: " << state("focus");
  key("Return");
  ASSERT_TRUE(gone("Connection_Error")) << "Return did not answer the error";
  EXPECT_TRUE(waitState("focus", "Terminal")) << "the keys are on \"" << state("focus") << "\"";
  EXPECT_EQ(host.wait(30000), 0) << host.errors();
}


// "Settings Not Saved" answers the person's own Done (their configuration holds a setting
// no file can carry): it takes the keys as it shows, Tab stays in it, and Return answers
// it, in an 800 x 600 and a 400 x 300 window. Before, it waited for Ctrl+Tab as a host's
// question does, the keys left on the terminal.
TEST_F(WaitingQuestion, ThePersonsOwnSettingsNotSavedTakesTheKeys) {
  NEEDS_X();
  for (const auto& [width, height] : {std::pair{800, 600}, std::pair{400, 300}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    SCOPED_TRACE(size);
    // (Written each time: the save before left the line out of the file.)
    std::ofstream(documents + "/tpxfiles/Lined.tpx", std::ios::binary)
        << "ConfigTitle=Lined\nFilename=Lined.tpx\nconfigType=0\ncommtype=0\nnode=lined.example\nport=9\nemulate=12\n"
           "note=first\xE2\x80\xA8second\n";
    start();
    if (HasFatalFailure()) return;
    resizeWindow(width, height);
    if (HasFatalFailure()) return;
    click("row:Lined");
    ASSERT_TRUE(waitFor("Port")) << program->errors();
    // One pane at a time: back to the list, where Done is.
    if (!readMap().count("Done")) {
      pressOn("Back_to_Configurations", "shift+Tab", kNoQuestion);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(waitFor("Done"));
    }
    pressOn("Done", "shift+Tab", kNoQuestion);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor("Settings_Not_Saved")) << "the save says nothing";
    EXPECT_TRUE(waitState("focus", "OK")) << "the keys are on \"" << state("focus") << "\"";
    EXPECT_FALSE(readMap().count("Press_Ctrl+Tab_to_answer.")) << "the person's own question waits";
    EXPECT_TRUE(alertPicture("Settings Not Saved", "05-settings-not-saved-" + size));
    key("Tab");
    ASSERT_TRUE(mapRewritten());
    EXPECT_EQ(state("focus"), "OK") << "Tab left the question";
    key("Return");
    EXPECT_TRUE(gone("Settings_Not_Saved")) << "Return did not answer it";
    EXPECT_TRUE(waitState("focus", "Terminal")) << "the keys are on \"" << state("focus") << "\"";
    program.reset();
  }
}

// The session bar's Connect pressed by keys (Ctrl+Tab out of the terminal, Tab to it,
// Return) after a Disconnect by keys: the session it starts has the keys, and the user
// name typed at once reaches the real telnetd, which echoes it. Before, the keys stayed on
// the button, now "Disconnect": the name went nowhere, and a Return asked to disconnect.
TEST_F(WaitingQuestion, ASessionConnectedFromTheBarByKeysHasTheKeys) {
  NEEDS_X();
  PeerServer telnetd{"telnetd_peer.sh", "telnetd"};  // ended by the base's TearDown
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  std::ofstream(documents + "/tpxfiles/Login.tpx") << "ConfigTitle=Login\nFilename=Login.tpx\ncommtype=0\nnode=127.0.0.1\nport="
                                                   << telnetd.port << "\nemulate=12\nlines=24\ncol=80\n";
  start();
  if (HasFatalFailure()) return;
  click("row:Login");
  click("Connect_to_Configuration");
  ASSERT_TRUE(waitText("login:")) << snapshotText();
  const auto prompts = [this] {
    const std::string text = snapshotText();
    size_t count = 0;
    for (size_t at = text.find("login:"); at != std::string::npos; at = text.find("login:", at + 1)) ++count;
    return count;
  };
  ASSERT_TRUE(waitState("focus", "Terminal"));
  key("ctrl+Tab");
  pressOn("Disconnect", "Tab", kNoQuestion);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitFor("Confirm_Disconnect"));
  pressOn("Confirm_Disconnect", "shift+Tab", kNoQuestion);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitFor("Connect")) << "Return did not disconnect";
  ASSERT_TRUE(waitState("focus", "Connect")) << "the keys are on \"" << state("focus") << "\"";
  const size_t before = prompts();
  key("Return");
  ASSERT_TRUE(waitUntil([&] { return prompts() > before; })) << "no new login prompt; " << snapshotText();
  EXPECT_TRUE(waitState("focus", "Terminal")) << "the keys are on \"" << state("focus") << "\"";
  typeUserName(telnetd);
  if (HasFatalFailure()) return;
  picture("06-connected-by-keys");
  ASSERT_TRUE(mapRewritten());
  EXPECT_FALSE(readMap().count("Confirm_Disconnect")) << "the keys asked to disconnect";
}

// A question that waits says in its box how the keys reach it, and a screen reader is
// told it as an alert as it shows (an alert that began to show, its description saying
// the message and the way to it); turned to, it is a dialog the keys are in. On the dark
// terminal, where the dimming behind it does not show. Before, the reader was told only
// that a dialog showed, and nothing said how to reach it without a pointer.
TEST_F(WaitingQuestion, AWaitingQuestionSaysHowToReachItAndIsToldAsAnAlert) {
  NEEDS_X();
  std::string out;
  for (const char* p : {"dbus-daemon", "/usr/bin/python3", "/usr/libexec/at-spi-bus-launcher"})
    if (!onPath(p)) GTEST_SKIP() << "needs " << p;
  if (runCommand({"/usr/bin/python3", "-c", "import pyatspi"}, out, 30000) != 0) GTEST_SKIP() << "needs python3-pyatspi";
  ASSERT_TRUE(startAccessibilityBus(bus)) << "no session bus";
  PeerProcess host;
  const int port = startHost(host, "Host", kSaveAsPdf, 1);
  if (HasFatalFailure()) return;
  configuration("Host", port, kSaveAsPdf);
  // Listening before the program starts, as a screen reader is.
  PeerProcess reader;
  ASSERT_TRUE(reader.start({"/usr/bin/python3", BV_ATSPI_CLIENT, "hears", "Save as PDF", "alert", "600"}));
  std::string line;
  ASSERT_TRUE(reader.readLine(line, 60000) && line == "LISTENING") << line << reader.errors();
  start();
  if (HasFatalFailure()) return;
  connectTo("Host");
  if (HasFatalFailure()) return;
  hostAsks("Host", 1, kSaveAsPdf);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(reader.readLine(line, 120000)) << "the screen reader was told nothing; " << reader.errors();
  EXPECT_EQ(line,
            "heard alert: Save as PDF: Save Brisvale Print as PDF? There is no printer on this computer. Press "
            "Ctrl+Tab to answer.");
  EXPECT_TRUE(alertPicture("Save as PDF", "07-waiting-question-on-the-terminal"));
  typedReachTheHost("Host", "typed-under-it");
  if (HasFatalFailure()) return;
  key("ctrl+Tab");
  ASSERT_TRUE(waitState("focus", "Save_as_PDF…"));
  EXPECT_TRUE(gone("Press_Ctrl+Tab_to_answer.")) << "the note stayed once turned to";
  EXPECT_EQ(runCommand({"/usr/bin/python3", BV_ATSPI_CLIENT, "wait", "Save as PDF", "dialog"}, out, 120000), 0)
      << "turned to, it is no dialog";
  EXPECT_TRUE(alertPicture("Save as PDF", "07-question-turned-to"));
  key("Escape");
  EXPECT_TRUE(gone(kSaveAsPdf.alert));
}

}  // namespace
}  // namespace bv::test
