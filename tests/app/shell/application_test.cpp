// The application shell under the offscreen platform: the first start, the configuration
// list's operations through the file store, the passcode asked at activation with files
// handed in waiting behind it, the background time, a reconnect after a drop, a second
// launch handing its file to the first, and connect-disconnect cycles that leave no
// descriptor behind.
#include "app/alerts/alert_entry.h"
#include "app/alerts/alert_panel.h"
#include "app/macro_screens/macro_screen.h"
#include "app/shell/application.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTextEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "app/alerts/alert_entry.h"
#include "app/alerts/outside_work.h"
#include "app/provisioning/remote_config.h"
#include "app/settings_screens/debug_settings.h"
#include "app/settings_screens/export_screen.h"
#include "app/settings_screens/global_options.h"
#include "app/shell/config_list.h"
#include "session/exchange/export_model.h"
#include "session/exchange/zip_archive.h"
#include "lib/os/print_folder.h"
#include "app/shell/navigation.h"
#include "app/shell/pin_view.h"
#include "platform/forms/popover.h"
#include "app/shell/session_screen.h"
#include "app/shell/single_instance.h"
#include "platform/forms/forms.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "platform/notify/notifications.h"
#include "session/macros/macro_model.h"
#include "session/connections/peer.h"
#include "session/runtime/app.h"
#include "session/keylayouts/keyboard_file.h"
#include "session/keylayouts/user_keymap.h"
#include "app/onscreen_keyboard/key_editor.h"
#include "app/settings_screens/orientation_settings.h"
#include "app/onscreen_keyboard/key_view.h"
#include "app/onscreen_keyboard/keyboard_view.h"
#include "app/onscreen_keyboard/keyboard_controller.h"
#include "app/settings_screens/global_options.h"
#include "platform/scanner/scanner_model.h"
#include "app/onscreen_keyboard/layout_picker.h"
#include "app/shell/rules/shell_rules.h"
#include "app/session_screen/indicator.h"
#include "app/session_screen/terminal_view.h"
#include "support/desktop_schemes.h"
#include "support/failing_readdir.h"
#include "support/lock_holder.h"
#include "support/person_steps.h"
#include "support/picture_check.h"
#include "support/qt_app.h"
#include "support/test_mail.h"
#include "support/tempdir.h"
#include "support/test_config.h"
#include "lib/os/places.h"
#include "platform/secrets/file_secret_store.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/settings/qsettings_defaults.h"
#include "platform/settings/user_defaults.h"
#include "platform/secrets/secret_store.h"
#include "lib/tedebug/trace.h"
#include "session/connections/ssh_key_files.h"

namespace bv::test {
namespace {

int openDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n - 1;  // the directory's own
}

class Shell : public ConnectionTest {
 protected:
  static void SetUpTestSuite() { ensureQtApplication(); }
  void SetUp() override {
    ConnectionTest::SetUp();
    setStandardUserDefaults(&defaults);
  }
  // A later start: the shipped configurations were copied by an earlier one (a first
  // start clears a passcode left by an earlier installation).
  void notFirstStart() { defaults.setObject(UserDefaults::prefixed("copiedTpxDefaults"), true); }
  void TearDown() override {
    shell.reset();
    beforeLaunch.reset();
    setStandardUserDefaults(nullptr);
    ConnectionTest::TearDown();
  }
  MorApplication& launch(bool phone = false) {
    ApplicationOptions o;
    o.phone = phone;
    o.wallClock = [this] { return wallNow; };
    o.clock = &clock;
    o.exit = [this] { ++exits; };
    o.hasCamera = [this] {
      ++cameraLooks;
      return camera;
    };
    o.wedgeDevices = [] { return std::vector<std::string>{}; };
    o.scannerPorts = [this] {  // on the scanner hub's thread
      std::lock_guard<std::mutex> hold(portsLock);
      return pluggedPorts;
    };
    o.scannerPollMs = 20;
    shell = std::make_unique<MorApplication>(o);
    if (prepare) prepare(*shell);
    shell->launch();
    setBlockingPrompt(&prompt);  // the test answers the questions
    return *shell;
  }
  // Runs the loop until the activation and its delayed passcode check have run, then for
  // ms more (posted events and short timers).
  // The real program started on a documents folder with the arguments, run to its end
  // (bounded, for a program that hangs): its exit code (-1 when it did not end) and what
  // it wrote to standard error.
  struct ProgramEnd {
    int exitCode = -1;
    std::string errors;
  };
  ProgramEnd runProgram(const std::string& documents, const QStringList& arguments,
                        const std::string& workingDirectory = {}) {
    std::unique_ptr<QProcess> program = startProgram(documents, arguments, workingDirectory);
    ProgramEnd end;
    if (!program->waitForStarted(10000)) return end;
    if (!runEventsUntil([&] { return program->state() == QProcess::NotRunning; }, 30000)) return end;
    end.exitCode = program->exitCode();
    end.errors = program->readAllStandardError().toStdString();
    return end;
  }
  // The real program started on a documents folder with the arguments, not waited for.
  static std::unique_ptr<QProcess> startProgram(const std::string& documents, const QStringList& arguments,
                                                const std::string& workingDirectory = {}) {
    auto program = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("BRISVALE_HOME", QString::fromStdString(documents));
    program->setProcessEnvironment(env);
    if (!workingDirectory.empty()) program->setWorkingDirectory(QString::fromStdString(workingDirectory));
    program->start(QString(BV_BRISVALE_PROGRAM), arguments);
    return program;
  }
  // A second launch handing in the file, not waited for.
  std::unique_ptr<QProcess> secondLaunch(const std::string& file) { return startProgram(home, {QString::fromStdString(file)}); }
  void settle(int ms = 0) {
    EXPECT_TRUE(runEventsUntil([&] { return !shell || !shell->lifeCycle().activationPending(); }, 30000)) << "activation";
    EXPECT_TRUE(runEventsUntil([&] { return !shell || shell->afterFirstFrameDone(); }, 30000)) << "the first frame";
    QTest::qWait(ms);
  }
  // The launched application's configuration model; before a launch one of the test's own
  // over the same files and secret store (what it stores is what the start reads).
  MorConfigModel& model() {
    if (shell) return shell->configModel();
    if (!beforeLaunch) beforeLaunch = std::make_unique<TestConfig>();
    return beforeLaunch->model;
  }
  std::vector<std::string> rowTitles() {
    std::vector<std::string> titles;
    QListWidget* list = shell->configViewController()->table();
    for (int i = 0; i < list->count(); ++i)
      titles.push_back(list->item(i)->data(Qt::AccessibleTextRole).toString().toStdString());
    return titles;
  }
  // How many rows of the list stand for that title.
  long rows(const std::string& title) {
    const std::vector<std::string> titles = rowTitles();
    return std::count(titles.begin(), titles.end(), title);
  }
  std::vector<std::string> tpxFilesOnDisk() {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(model().files().tpxFilePath()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  StringDict hostConfiguration(int port) {
    StringDict d = model().defaultDictionary();
    d.set("ConfigTitle", "Loopback");
    d.set("configType", "0");
    d.set("emulate", "10");
    d.set("node", "127.0.0.1");
    d.set("port", std::to_string(port));
    model().files().writeDictionary(d);
    model().tpxData().push_back(d);
    return d;
  }
  void pressPin(const std::string& faces) {
    MorPinView* pad = shell->lifeCycle().pinController()->pinView();
    for (char c : faces) QTest::mouseClick(pad->key(c == '0' ? PinPad::kZeroTag : c - '0'), Qt::LeftButton);
  }

  MemoryUserDefaults defaults;
  ScopedSecretStore secrets{std::make_unique<MemorySecretStore>()};
  ManualClock clock;
  int64_t wallNow = 1'800'000'000;
  int exits = 0;
  bool camera = false;  // whether the machine the program starts on has a camera
  int cameraLooks = 0;  // how often the program looked for it
  // The serial scanners plugged in (read by the scanner hub's own thread).
  void plugPorts(std::vector<std::string> ports) {
    std::lock_guard<std::mutex> hold(portsLock);
    pluggedPorts = std::move(ports);
  }
  std::mutex portsLock;
  std::vector<std::string> pluggedPorts;
  std::unique_ptr<MorApplication> shell;
  std::unique_ptr<TestConfig> beforeLaunch;
  std::function<void(MorApplication&)> prepare;  // after the application is made, before its launch
  PeerServer telnetd{"telnetd_peer.sh", "telnetd"};  // ended after the test, so it lives as long
};

TEST_F(Shell, FirstStartShowsTheListWithTheBundledConfigurations) {
  MorApplication& app = launch();
  settle();
  EXPECT_EQ(app.mode(), MorApplication::kModeConfig) << "the Default's kind is not chosen yet";
  EXPECT_TRUE(app.configSplitViewController()->isVisible());
  std::vector<std::string> titles = rowTitles();
  ASSERT_GE(titles.size(), 3u);
  EXPECT_EQ(titles[0], "Default");
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Local Telnet"), titles.end());
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Local SSH"), titles.end());
  EXPECT_FALSE(app.frame()->isVisible());
  QTest::mouseClick(app.configViewController()->findChild<QPushButton*>(), Qt::LeftButton);  // Done
  EXPECT_EQ(app.mode(), MorApplication::kModeSession);
  EXPECT_TRUE(app.frame()->isVisible());
  EXPECT_TRUE(app.frame()->disconnectedShown());
  EXPECT_EQ(app.frame()->title(), "Brisvale: Default");
}

// A tablet window too narrow for the list beside Global Options shows one pane at a time
// at the window's whole width: the list with a way to Global Options, or the detail pane
// with a way back; widened, both panes again. Pictures at 400 x 300 and 1024 x 768.
TEST_F(Shell, ANarrowWindowShowsOnePaneAtATime) {
  MorApplication& app = launch();
  settle();
  QMainWindow* window = app.window();
  MorSplitViewController* split = app.configSplitViewController();
  ASSERT_TRUE(split->isVisible());
  QWidget* list = split->master();
  QWidget* detail = split->detail();
  auto button = [&](const char* name) -> QPushButton* {
    for (QPushButton* b : split->findChildren<QPushButton*>())
      if (b->accessibleName() == name && b->isVisible()) return b;
    return nullptr;
  };
  auto picture = [&](const std::string& name) {
    std::filesystem::create_directories(std::string(BV_PICTURES_DIR) + "/screens");
    window->grab().save(QString::fromStdString(std::string(BV_PICTURES_DIR) + "/screens/" + name));
  };
  auto resizeTo = [&](int w, int h) {
    window->resize(w, h);
    ASSERT_TRUE(runEventsUntil([&] { return split->width() == window->centralWidget()->width() && split->width() <= w; }, 5000));
    QCoreApplication::processEvents();
  };

  resizeTo(400, 300);
  EXPECT_TRUE(list->isVisible());
  EXPECT_FALSE(detail->isVisible());
  EXPECT_EQ(list->width(), split->width()) << "the list takes the whole width";
  picture("narrow-list.png");
  QPushButton* options = button("Global Options");
  ASSERT_NE(options, nullptr) << "no way to Global Options";
  QTest::mouseClick(options, Qt::LeftButton);
  EXPECT_FALSE(list->isVisible());
  ASSERT_TRUE(detail->isVisible());
  EXPECT_EQ(detail->width(), split->width()) << "Global Options takes the whole width";
  EXPECT_EQ(split->detail()->top(), app.configViewController()->globalOptions());
  EXPECT_TRUE(QApplication::focusWidget() && detail->isAncestorOf(QApplication::focusWidget()))
      << "the keyboard follows the pane";
  picture("narrow-global-options.png");
  QPushButton* back = button("Back to Configurations");
  ASSERT_NE(back, nullptr) << "no way back";
  QTest::keyClick(back, Qt::Key_Space);
  EXPECT_TRUE(list->isVisible());
  EXPECT_FALSE(detail->isVisible());

  // A configuration opened from the list shows its editor alone; widened, beside the list.
  QListWidget* rows = app.configViewController()->table();
  rows->setFocus();
  rows->setCurrentRow(1);
  QTest::keyClick(rows, Qt::Key_Return);
  EXPECT_FALSE(list->isVisible());
  EXPECT_TRUE(detail->isVisible());
  EXPECT_NE(button("Back to Configurations"), nullptr);

  resizeTo(1024, 768);
  EXPECT_TRUE(list->isVisible());
  EXPECT_TRUE(detail->isVisible());
  EXPECT_EQ(list->width(), MorSplitViewController::kMasterWidth);
  EXPECT_EQ(detail->width(), split->width() - MorSplitViewController::kMasterWidth - 1);
  EXPECT_EQ(button("Back to Configurations"), nullptr);
  EXPECT_EQ(button("Global Options"), nullptr);
  picture("wide-two-panes.png");
}

TEST_F(Shell, ListAddsDuplicatesAndDeletesThroughTheFileStore) {
  MorApplication& app = launch();
  settle();
  MorConfigViewController* list = app.configViewController();
  size_t before = rowTitles().size();
  size_t filesBefore = tpxFilesOnDisk().size();
  list->addNewConfiguration();
  std::vector<std::string> titles = rowTitles();
  ASSERT_EQ(titles.size(), before + 1);
  EXPECT_EQ(titles[1], "New Connection") << "a new configuration goes to row 1";
  EXPECT_EQ(list->currentRow(), 1);
  EXPECT_EQ(tpxFilesOnDisk().size(), filesBefore + 1);
  EXPECT_EQ(model().tpxData()[1].value("configType"), "2");

  list->duplicateConfiguration(1);
  titles = rowTitles();
  ASSERT_EQ(titles.size(), before + 2);
  EXPECT_EQ(titles[2], "New Connection Copy");
  EXPECT_NE(model().tpxData()[2].value("Filename"), model().tpxData()[1].value("Filename"));
  EXPECT_EQ(tpxFilesOnDisk().size(), filesBefore + 2);

  std::string gone = model().tpxData()[2].value("Filename");
  list->deleteConfiguration(2);
  EXPECT_EQ(rowTitles().size(), before + 1);
  EXPECT_EQ(tpxFilesOnDisk().size(), filesBefore + 1);
  EXPECT_FALSE(std::filesystem::exists(model().files().tpxFilePath() + "/" + gone));
  EXPECT_EQ(list->currentRow(), -1);

  list->deleteConfiguration(0);
  EXPECT_EQ(rowTitles()[0], "Default") << "the Default at the top stays";

  // Edits reach the file when another row is opened.
  list->openRow(1);
  auto* title = list->detailView()->findChild<QLineEdit*>();
  ASSERT_NE(title, nullptr);
  title->setText("Dock\nDoors");
  list->openRow(0);
  EXPECT_EQ(rowTitles()[1], "Dock Doors") << "one line: a line break would add a key to the file";
  StringDict reread = model().files().loadTpxfile(model().tpxData()[1].value("Filename"));
  EXPECT_EQ(reread.value("ConfigTitle"), "Dock Doors");
}

TEST_F(Shell, ListFollowsTheModelsNotifications) {
  MorApplication& app = launch();
  settle();
  size_t before = rowTitles().size();
  StringDict outside = model().defaultDictionary();
  outside.set("ConfigTitle", "Written Elsewhere");
  model().files().writeDictionary(outside);
  model().loadTpxFiles();  // posts that the configurations were modified
  EXPECT_EQ(rowTitles().size(), before + 1);
  std::string file = outside.value("Filename");
  model().setValueForKeyInDictionaryWithFilename("Renamed", "ConfigTitle", file);
  model().saveDictionaryWithFilename(file, true);
  std::vector<std::string> titles = rowTitles();
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Renamed"), titles.end());
  (void)app;
}

// The files waited behind the pad: what their imports ask waits for the person to turn
// to it (it would take the keys from the terminal the person went on to).
TEST_F(Shell, PasscodeIsAskedFirstAndFilesWaitUntilUnlocked) {
  notFirstStart();
  ASSERT_TRUE(model().setPasscode("2345"));  // the faces 1 2 3 4
  std::vector<std::string> imported;
  int askedUnasked = 0;
  MorApplication& app = launch();
  app.lifeCycle().importFile = [&](const std::string& path) {
    imported.push_back(path);
    askedUnasked += OutsideWorkGate::shared().asksUnasked();
    return true;
  };
  app.lifeCycle().openFile("/tmp/handed-in.tpx");
  settle();
  ASSERT_TRUE(app.lifeCycle().pinShowing());
  EXPECT_TRUE(app.lifeCycle().pinController()->isVisible());
  EXPECT_EQ(app.mode(), MorApplication::kModeSession) << "nothing behind the pad went on yet";
  app.lifeCycle().openFile("/tmp/second.tpx");
  settle(700);
  EXPECT_TRUE(imported.empty());
  pressPin("5555");
  EXPECT_EQ(app.lifeCycle().pinController()->pinView()->pad().subLabel(), "Attempt 2 of 3");
  pressPin("1234");
  EXPECT_FALSE(app.lifeCycle().pinShowing());
  EXPECT_EQ(imported, (std::vector<std::string>{"/tmp/handed-in.tpx", "/tmp/second.tpx"}));
  EXPECT_EQ(askedUnasked, 2) << "their questions would take the keys";
  EXPECT_EQ(app.mode(), MorApplication::kModeConfig) << "then the start-up goes on";
  EXPECT_EQ(model().passcodeGuard().failures(), 0);
}

// Files handed in that the program never imports because it ends first (the passcode
// pad cancelled while they wait for it; the window closed in the short wait after a
// hand-in) stay where they are, and the debug log names each.
TEST_F(Shell, FilesHandedInButNeverImportedAreNamedWhenTheProgramEnds) {
  notFirstStart();
  const std::string log = model().files().debugLogFilePath();
  TE_Trace_SetOutputFile(log.c_str());
  ScopedTrace errors(kTraceErrors, kRouteLogFile);
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const bool passcode : {true, false}) {
    SCOPED_TRACE(passcode ? "waiting for the passcode" : "just handed in");
    ASSERT_TRUE(model().setPasscode(passcode ? "2345" : ""));
    MorApplication& app = launch();
    int imported = 0;
    app.lifeCycle().importFile = [&](const std::string&) { return ++imported > 0; };
    settle();
    ASSERT_EQ(app.lifeCycle().pinShowing(), passcode);
    const std::string file = tempDir("handed") + (passcode ? "/locked.tpx" : "/late.tpx");
    std::ofstream(file) << "ConfigTitle=Handed\n";
    app.lifeCycle().openFile(file);
    shell.reset();  // the program ends
    EXPECT_EQ(imported, 0);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_NE(read(log).find(file + " was not imported"), std::string::npos) << read(log);
  }
}

TEST_F(Shell, ThreeMissesEndTheApplicationAndTheWaitOutlivesIt) {
  notFirstStart();
  ASSERT_TRUE(model().setPasscode("2345"));
  MorApplication& app = launch();
  settle();
  ASSERT_TRUE(app.lifeCycle().pinShowing());
  pressPin("9999");
  pressPin("9999");
  EXPECT_EQ(exits, 0);
  pressPin("9999");
  settle(50);
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(app.lifeCycle().pinController()->pinView()->pad().subLabel(), "");
  // The next start: the failures are remembered and the right code must wait.
  shell.reset();
  MorApplication& again = launch();
  settle();
  ASSERT_TRUE(again.lifeCycle().pinShowing());
  pressPin("1234");
  EXPECT_TRUE(again.lifeCycle().pinShowing());
  EXPECT_EQ(again.lifeCycle().pinController()->pinView()->pad().subLabel(), "Try again in 30 seconds");
  wallNow += 30;
  pressPin("1234");
  EXPECT_FALSE(again.lifeCycle().pinShowing());
}

TEST_F(Shell, PasscodeGraceAfterTheBackground) {
  notFirstStart();
  ASSERT_TRUE(model().setPasscode("2345"));
  model().setPasscodeTimeoutIndex(2);  // two minutes
  MorApplication& app = launch();
  settle();
  ASSERT_TRUE(app.lifeCycle().pinShowing());
  pressPin("1234");
  app.window()->showMinimized();
  app.lifeCycle().applicationDidEnterBackground();  // the offscreen platform does not minimise
  wallNow += 119;
  app.lifeCycle().applicationWillEnterForeground();
  settle();
  EXPECT_FALSE(app.lifeCycle().pinShowing()) << "119 s: within grace";
  app.lifeCycle().applicationDidEnterBackground();
  wallNow += 121;
  app.lifeCycle().applicationWillEnterForeground();
  settle();
  EXPECT_TRUE(app.lifeCycle().pinShowing()) << "121 s: asked again";
  app.lifeCycle().applicationWillTerminate();
  EXPECT_EQ(defaults.integerForKey(UserDefaults::prefixed("passcodeTimeout")), 0) << "the next start always asks";
}

// While another program keeps the secret store, the program with the passcode switch on
// starts locked whether a passcode is kept or not: the pad shows, each code is refused
// with the store's answer (read again each time) and nothing is counted, so three
// refusals do not end the program. Once the store answers, the code is checked as kept;
// with none kept, any code goes in.
TEST_F(Shell, AStoreThatCannotBeReadKeepsTheStartUpLocked) {
  notFirstStart();
  ScopedSecretStore file{std::make_unique<FileSecretStore>(home + "/secrets")};
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "a passcode kept" : "none kept");
    ASSERT_TRUE(model().setPasscode(kept ? "2345" : ""));  // the faces 1 2 3 4
    auto holder = std::make_unique<LockHolder>(home + "/secrets/secrets.lock");
    ASSERT_TRUE(holder->held());
    MorApplication& app = launch();
    settle();
    ASSERT_TRUE(app.lifeCycle().pinShowing()) << "the passcode was skipped";
    const size_t asked = prompt.asked_.size();
    for (int i = 0; i < 3; ++i) {
      pressPin(kept ? "1234" : "5555");
      ASSERT_TRUE(app.lifeCycle().pinShowing()) << "a code went in unchecked";
    }
    settle(50);
    EXPECT_TRUE(app.lifeCycle().pinShowing());
    EXPECT_EQ(exits, 0) << "refusals counted as misses";
    const PinPad& pad = app.lifeCycle().pinController()->pinView()->pad();
    EXPECT_EQ(pad.label(), "Not Checked");
    EXPECT_EQ(pad.numAttempts(), 0);
    ASSERT_EQ(prompt.asked_.size(), asked + 3) << "each code is refused and told";
    EXPECT_EQ(prompt.asked_.back().title, "Passcode Not Checked");
    EXPECT_NE(prompt.asked_.back().message.find("The passcode could not be read from the secret store: the secret "
                                                "store is in use by another program"),
              std::string::npos)
        << prompt.asked_.back().message;
    if (kept) {
      // As a person meets it: the alert over the pad, its OK clicked.
      MorAlertEntry overTheWindow(app.window());
      setBlockingPrompt(&overTheWindow);
      PersonSteps person;
      person.then("the alert", [] { return PersonSteps::alert("Passcode Not Checked") != nullptr; }, [&] {
        QDir().mkpath(BV_PICTURES_DIR);
        app.window()->grab().save(QString(BV_PICTURES_DIR) + "/passcode-not-checked.png");  // for a person to look at
        PersonSteps::press("Passcode Not Checked", "OK");
      });
      pressPin("1234");
      EXPECT_TRUE(person.done()) << "no alert";
      setBlockingPrompt(&prompt);
      EXPECT_TRUE(app.lifeCycle().pinShowing());
    }
    holder.reset();
    if (kept) {
      pressPin("5555");
      EXPECT_EQ(pad.subLabel(), "Attempt 2 of 3");
    }
    pressPin("1234");
    EXPECT_FALSE(app.lifeCycle().pinShowing());
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(model().passcodeGuard().failures(), 0);
    shell.reset();
  }
}

// A first start while another program keeps the store: the passcode of an earlier
// installation is not taken for none. Its clearing is refused and traced, and the pad
// asks for it, as for one the store will not remove.
TEST_F(Shell, AFirstStartWithAStoreThatCannotBeReadStaysLocked) {
  const std::string log = model().files().debugLogFilePath();
  TE_Trace_SetOutputFile(log.c_str());
  ScopedTrace errors(kTraceErrors, kRouteLogFile);
  ScopedSecretStore file{std::make_unique<FileSecretStore>(home + "/secrets")};
  ASSERT_TRUE(model().setPasscode("2345"));
  auto holder = std::make_unique<LockHolder>(home + "/secrets/secrets.lock");
  ASSERT_TRUE(holder->held());
  MorApplication& app = launch();
  settle();
  ASSERT_TRUE(app.configModel().files().firstRun());
  EXPECT_TRUE(app.lifeCycle().pinShowing()) << "the passcode was skipped";
  std::ifstream in(log, std::ios::binary);
  const std::string traced(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(traced.find("A new installation keeps the earlier passcode: the secret store is in use by another program"),
            std::string::npos)
      << traced;
}

// A store that cannot be read when the program comes back from the background keeps it
// locked too; once the store answers, the kept code opens it.
TEST_F(Shell, AStoreThatCannotBeReadLocksTheReturnToTheForeground) {
  notFirstStart();
  ScopedSecretStore file{std::make_unique<FileSecretStore>(home + "/secrets")};
  ASSERT_TRUE(model().setPasscode("2345"));
  MorApplication& app = launch();
  settle();
  ASSERT_TRUE(app.lifeCycle().pinShowing());
  pressPin("1234");
  ASSERT_FALSE(app.lifeCycle().pinShowing());
  auto holder = std::make_unique<LockHolder>(home + "/secrets/secrets.lock");
  ASSERT_TRUE(holder->held());
  app.lifeCycle().applicationDidEnterBackground();
  app.lifeCycle().applicationWillEnterForeground();
  settle();
  ASSERT_TRUE(app.lifeCycle().pinShowing()) << "the passcode was skipped";
  pressPin("1234");
  ASSERT_TRUE(app.lifeCycle().pinShowing()) << "the code went in unchecked";
  EXPECT_EQ(prompt.asked_.back().title, "Passcode Not Checked");
  holder.reset();
  pressPin("1234");
  EXPECT_FALSE(app.lifeCycle().pinShowing());
}

// The configuration lock's question never lets through while the store cannot read the
// password: it says why and the configuration screens stay closed; once the store
// answers, the password opens them.
TEST_F(Shell, TheConfigurationLockHoldsWhileTheStoreCannotBeRead) {
  notFirstStart();
  ScopedSecretStore file{std::make_unique<FileSecretStore>(home + "/secrets")};
  ASSERT_TRUE(model().setConfigLockPassword("gate 7"));
  prompt.pushText("gate 7");  // the start-up opens the configuration screens
  MorApplication& app = launch();
  settle();
  ASSERT_EQ(app.mode(), MorApplication::kModeConfig);
  app.emulate();
  auto holder = std::make_unique<LockHolder>(home + "/secrets/secrets.lock");
  ASSERT_TRUE(holder->held());
  const size_t asked = prompt.asked_.size();
  prompt.pushText("gate 7");
  app.config();
  EXPECT_EQ(app.mode(), MorApplication::kModeSession) << "opened without its password";
  ASSERT_EQ(prompt.asked_.size(), asked + 2);
  EXPECT_EQ(prompt.asked_[asked].title, "Configuration Password");
  EXPECT_EQ(prompt.asked_[asked + 1].title, "Password Not Checked");
  EXPECT_NE(prompt.asked_[asked + 1].message.find("The configuration password could not be read from the secret "
                                                  "store: the secret store is in use by another program"),
            std::string::npos)
      << prompt.asked_[asked + 1].message;
  holder.reset();
  prompt.pushText("gate 7");
  app.config();
  EXPECT_EQ(app.mode(), MorApplication::kModeConfig);
}

// A host played by the test: accepts, keeps or drops its clients.
class Host {
 public:
  Host() {
    fcntl(listener.fd(), F_SETFL, O_NONBLOCK);
  }
  ~Host() {
    for (int fd : clients) close(fd);
  }
  int accept() {
    int fd = -1;
    runEventsUntil(
        [&] {
          if (fd < 0) fd = ::accept(listener.fd(), nullptr, nullptr);
          return fd >= 0;
        },
        10000);
    if (fd >= 0) clients.push_back(fd);
    return fd;
  }
  // The application's session dialled this host: accepted, and the session connected.
  bool acceptSession(const MorApplication& app) {
    return accept() >= 0 && runEventsUntil([&] { return app.isConnected(); }, 10000);
  }
  // Hangs up cleanly: what the client sent is read first, so the close is an end of
  // stream and not a reset (which the session never redials).
  void dropAll() {
    for (int fd : clients) {
      char buffer[4096];
      fcntl(fd, F_SETFL, O_NONBLOCK);
      while (read(fd, buffer, sizeof buffer) > 0) {
      }
      shutdown(fd, SHUT_RDWR);
      close(fd);
    }
    clients.clear();
  }
  LoopbackListener listener;
  std::vector<int> clients;
};

TEST_F(Shell, ReconnectsAfterADropAndNotInTheBackground) {
  Host host;
  ASSERT_GT(host.listener.port(), 0);
  MorApplication& app = launch();
  settle();
  StringDict d = hostConfiguration(host.listener.port());
  d.set("autoreconnect", "1");
  model().dictionaryWithFilename(d.value("Filename"))->set("autoreconnect", "1");
  app.connectUsingDictionary(d);
  ASSERT_TRUE(host.acceptSession(app));
  EXPECT_FALSE(app.frame()->disconnectedShown());
  EXPECT_EQ(app.frame()->connectButton()->text(), "Disconnect");
  host.dropAll();
  ASSERT_TRUE(host.acceptSession(app)) << "the session dialled again after the drop";

  app.lifeCycle().applicationDidEnterBackground();
  host.dropAll();
  ASSERT_TRUE(runEventsUntil([&] { return !app.isConnected(); }, 10000));
  QTest::qWait(500);
  int fd = ::accept(host.listener.fd(), nullptr, nullptr);
  EXPECT_LT(fd, 0) << "no reconnect in the background";
  if (fd >= 0) close(fd);
  EXPECT_TRUE(app.frame()->disconnectedShown());
  app.lifeCycle().applicationWillEnterForeground();
  EXPECT_TRUE(app.appRecord()->autoreconnect) << "back in front, later drops reconnect again";
}

TEST_F(Shell, BackgroundTimeWarnsThenDisconnectsOnTheInjectedClock) {
  Host host;
  MorApplication& app = launch();
  settle();
  app.connectUsingDictionary(hostConfiguration(host.listener.port()));
  ASSERT_TRUE(host.acceptSession(app));
  app.lifeCycle().applicationDidEnterBackground();
  EXPECT_TRUE(app.lifeCycle().background().taskRunning());
  clock.advance(508000);
  app.lifeCycle().pollBackground();
  EXPECT_TRUE(app.lifeCycle().lastBackgroundWarning().empty());
  clock.advance(1000);
  app.lifeCycle().pollBackground();
  EXPECT_EQ(app.lifeCycle().lastBackgroundWarning(), "Brisvale's connection will terminate in 90 seconds");
  EXPECT_TRUE(app.isConnected());
  clock.advance(91000);
  app.lifeCycle().pollBackground();
  EXPECT_FALSE(app.isConnected()) << "the background time is over";
  EXPECT_TRUE(app.frame()->disconnectedShown());
}

// A received configuration's title reaches the warning and the window's title (the
// desktop notification is given the same words) as every shown title does: its controls
// and a bidirectional override escaped, cut where it is long.
TEST_F(Shell, TheBackgroundWarningShowsTheTitleAsANameIsShown) {
  Host host;
  MorApplication& app = launch();
  settle();
  app.connectUsingDictionary(hostConfiguration(host.listener.port()));
  ASSERT_TRUE(host.acceptSession(app));
  app.configModel().setAppTitle("Site\xE2\x80\xAE" "A\x1B[2J\n" + std::string(80, 'x'));
  app.lifeCycle().applicationDidEnterBackground();
  clock.advance(509000);
  app.lifeCycle().pollBackground();
  const std::string warning =
      "Site\\u202EA\\x1B[2J\\n" + std::string(60 - 20, 'x') + "...'s connection will terminate in 90 seconds";
  EXPECT_EQ(app.lifeCycle().lastBackgroundWarning(), warning);
  ASSERT_NE(app.window(), nullptr);
  EXPECT_EQ(app.window()->windowTitle().toStdString(), warning);
}

TEST_F(Shell, HundredConnectAndDisconnectCyclesLeaveNoDescriptor) {
  Host host;
  MorApplication& app = launch();
  settle();
  StringDict d = hostConfiguration(host.listener.port());
  // One cycle first: the loop and the libraries open what they keep for good.
  app.connectUsingDictionary(d);
  ASSERT_GE(host.accept(), 0);
  app.disconnect();
  host.dropAll();
  QTest::qWait(50);
  int before = openDescriptors();
  for (int i = 0; i < 100; ++i) {
    app.connectUsingDictionary(d);
    ASSERT_TRUE(host.acceptSession(app)) << i;
    app.disconnect();
    ASSERT_FALSE(app.isConnected());
    host.dropAll();
    // The number the session's socket had is handed out again at once; nothing may
    // close it a second time later.
    int reused = open("/dev/null", O_RDONLY);
    QTest::qWait(1);
    EXPECT_NE(fcntl(reused, F_GETFD), -1) << "cycle " << i << ": a descriptor was closed twice";
    close(reused);
  }
  // Descriptors a helper thread holds for a moment (a scanner walk, the bus) come and
  // go; a leaked one stays.
  EXPECT_TRUE(runEventsUntil([&] { return openDescriptors() <= before; }, 10000))
      << openDescriptors() << " open, " << before << " before the cycles";
}

TEST_F(Shell, TheInstanceSocketLivesOnlyInAPrivateDirectory) {
  std::string runtime = home + "/runtime";
  std::filesystem::create_directories(runtime + "/brisvale");
  chmod((runtime + "/brisvale").c_str(), 0755);
  const char* saved = getenv("XDG_RUNTIME_DIR");
  std::string keep = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  std::string error;
  EXPECT_EQ(SingleInstance::socketPath(documents_dir(), &error), "") << "others may enter it";
  EXPECT_NE(error.find("not a private directory"), std::string::npos) << error;
  chmod((runtime + "/brisvale").c_str(), 0700);
  std::string path = SingleInstance::socketPath(documents_dir(), &error);
  EXPECT_EQ(path.rfind(runtime + "/brisvale/instance-", 0), 0u) << path;
  EXPECT_NE(path, SingleInstance::socketPath(documents_dir() + "/other")) << "one instance per documents directory";
  if (saved)
    setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(Shell, ASecondLaunchHandsItsFileToTheFirst) {
  std::vector<std::string> opened;
  std::string error;
  std::string socket = SingleInstance::socketPath(documents_dir(), &error);
  ASSERT_FALSE(socket.empty()) << error;
  struct stat st {};
  ASSERT_EQ(stat(SingleInstance::socketDirectory().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  SingleInstance first;
  ASSERT_TRUE(first.listen(socket, [&](const std::string& f) { opened.push_back(f); }, &error)) << error;
  std::string file = home + "/handed.tpx";
  std::ofstream(file) << "ConfigTitle=Handed\n";
  ProgramEnd second = runProgram(home, {QString::fromStdString(file)});
  EXPECT_EQ(second.exitCode, 0) << second.errors;
  EXPECT_EQ(opened, std::vector<std::string>{file});
}

// Idle clients flood the instance's socket (the issue's thousand): the listener serves a
// bounded number at once, drops each that sends no line within its idle time, keeps its
// socket even when the process runs out of descriptors, and a real second launch then
// hands its file over. Before, every connection was accepted and kept for ever, and the
// first refused accept made Qt close the server and remove the socket file, so the next
// launch became a second instance on the same documents.
TEST_F(Shell, IdleClientsNeverTakeTheInstanceSocket) {
  std::vector<std::string> opened;
  std::string error;
  const std::string socket = SingleInstance::socketPath(documents_dir(), &error);
  ASSERT_FALSE(socket.empty()) << error;
  SingleInstance::Limits limits;
  limits.connections = 4;
  limits.backlog = 4;
  limits.idleMs = 100;
  SingleInstance first;
  ASSERT_TRUE(first.listen(socket, [&](const std::string& f) { opened.push_back(f); }, &error, limits)) << error;

  // Each round: a child process opens a thousand connections and keeps them without a
  // word; it ends (status 0) once the instance has closed every one it took. In the second
  // round this process may hold only a few more descriptors, so accepting fails with EMFILE.
  constexpr int kClients = 1000;
  static int kept[kClients];
  for (bool tight : {false, true}) {
    SCOPED_TRACE(tight ? "out of descriptors" : "plenty of descriptors");
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (tight) {
      rlimit low = saved;
      low.rlim_cur = static_cast<rlim_t>(openDescriptors() + 2);
      ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setrlimit(RLIMIT_NOFILE, &saved);
      sockaddr_un address {};
      address.sun_family = AF_UNIX;
      memcpy(address.sun_path, socket.c_str(), socket.size());
      int count = 0;
      for (int i = 0; i < kClients; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (fd < 0) _exit(3);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
          kept[count++] = fd;
        } else {
          ::close(fd);
        }
      }
      if (count == 0) _exit(4);  // the socket took no connection at all
      for (int open = count; open > 0;) {
        pollfd fds[kClients];
        for (int i = 0; i < count; ++i) fds[i] = {kept[i], POLLIN, 0};
        if (poll(fds, static_cast<nfds_t>(count), 60000) <= 0) _exit(2);
        for (int i = 0; i < count; ++i) {
          char byte;
          if (kept[i] >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) && ::read(kept[i], &byte, 1) <= 0) {
            ::close(kept[i]);
            kept[i] = -1;
            fds[i].fd = -1;
            --open;
          }
        }
        for (int i = 0; i < count; ++i) fds[i].fd = kept[i];
      }
      _exit(0);
    }
    int status = 0, most = 0;
    bool reaped = false;
    const bool ended = runEventsUntil(
        [&] {
          most = std::max(most, first.connections());
          reaped = reaped || waitpid(child, &status, WNOHANG) == child;
          return reaped;
        },
        90000);
    setrlimit(RLIMIT_NOFILE, &saved);
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the idle clients were never all dropped";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: not all closed, 3: no socket, 4: no connection taken";
    // The system queues more than the bound: with descriptors to spare the listener
    // serves exactly that many at once.
    if (tight) {
      EXPECT_LE(most, limits.connections);
    } else {
      EXPECT_EQ(most, limits.connections);
    }
    struct stat st {};
    EXPECT_EQ(lstat(socket.c_str(), &st), 0) << "the socket file is still there";
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_TRUE(SingleInstance::listening(socket));
  }
  ASSERT_TRUE(runEventsUntil([&] { return first.connections() == 0; }, 10000));
  EXPECT_TRUE(opened.empty()) << "an idle client handed nothing in";

  // A real second launch hands its file to this instance.
  const std::string file = home + "/after-flood.tpx";
  std::ofstream(file) << "ConfigTitle=After\n";
  ProgramEnd second = runProgram(home, {QString::fromStdString(file)});
  EXPECT_EQ(second.exitCode, 0) << second.errors;
  EXPECT_EQ(opened, std::vector<std::string>{file});
}

// A socket file left by an instance that ended is replaced; one an instance listens on is
// not taken over: the second listener says so and the first keeps serving.
TEST_F(Shell, OnlyAStaleInstanceSocketIsReplaced) {
  std::string error;
  const std::string socket = SingleInstance::socketPath(documents_dir(), &error);
  ASSERT_FALSE(socket.empty()) << error;
  {
    // A bound socket whose process ended: nobody listens.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, socket.c_str(), socket.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  EXPECT_FALSE(SingleInstance::listening(socket));
  std::vector<std::string> opened;
  SingleInstance first;
  ASSERT_TRUE(first.listen(socket, [&](const std::string& f) { opened.push_back(f); }, &error)) << error;
  SingleInstance second;
  EXPECT_FALSE(second.listen(socket, [](const std::string&) {}, &error));
  EXPECT_TRUE(second.anotherInstance()) << error;
  EXPECT_TRUE(SingleInstance::listening(socket));
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, socket.c_str(), socket.size());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(write(fd, "/some/file.tpx\n", 15), 15);
  ASSERT_TRUE(runEventsUntil([&] { return !opened.empty(); }, 10000));
  char answer[4] = {};
  EXPECT_EQ(read(fd, answer, 3), 3);
  EXPECT_STREQ(answer, "ok\n");
  EXPECT_EQ(read(fd, answer, 1), 0) << "one file per connection";
  ::close(fd);
  EXPECT_EQ(opened, std::vector<std::string>{"/some/file.tpx"});
}

// Names handed in that are no readable file fail to import with "Import Failed" and store
// nothing: a second launch with a wrong name (through the real program and the hand-off
// socket), and a relative or binary name written to the socket. Before, a missing file
// read as empty text and an empty configuration joined the list.
TEST_F(Shell, HandedInNamesThatAreNoFileFailToImport) {
  MorApplication& app = launch();
  settle();
  const std::vector<std::string> filesBefore = tpxFilesOnDisk();
  std::string error;
  const std::string socket = SingleInstance::socketPath(documents_dir(), &error);
  ASSERT_FALSE(socket.empty()) << error;
  SingleInstance first;
  ASSERT_TRUE(first.listen(socket, [&](const std::string& f) { app.lifeCycle().openFile(f); }, &error)) << error;
  auto importFailed = [&](size_t count) {
    if (!runEventsUntil([&] { return prompt.asked_.size() >= count; }, 20000)) return std::string("no alert");
    return prompt.asked_[count - 1].title + ": " + prompt.asked_[count - 1].message;
  };

  // The program, started with a name that names no file (relative to its directory).
  ProgramEnd second = runProgram(home, {"no-such-session.tpx"}, home);
  EXPECT_EQ(second.exitCode, 0) << second.errors;
  std::string alert = importFailed(1);
  EXPECT_EQ(alert.rfind("Import Failed: ", 0), 0u) << alert;
  EXPECT_NE(alert.find(home + "/no-such-session.tpx"), std::string::npos) << alert;
  EXPECT_NE(alert.find("does not exist"), std::string::npos) << alert;

  // Names written to the socket by anything else: a relative name, a binary one.
  const struct {
    std::string name;
    const char* says;
  } written[] = {{"relative.tpx", "not a full path"}, {std::string("/\x01\xfe\xff.tpx"), "does not exist"}};
  size_t alerts = 1;
  for (const auto& w : written) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, socket.c_str(), socket.size());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string line = w.name + "\n";
    ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    alert = importFailed(++alerts);
    ::close(fd);
    EXPECT_EQ(alert.rfind("Import Failed: ", 0), 0u) << alert;
    EXPECT_NE(alert.find(w.says), std::string::npos) << alert;
  }
  EXPECT_EQ(tpxFilesOnDisk(), filesBefore) << "nothing stored";
  // An import would have titled the configuration after the name.
  for (const std::string& title : rowTitles())
    for (const char* name : {"no-such-session", "relative", ".tpx"}) EXPECT_EQ(title.find(name), std::string::npos) << title;
}

// Files handed in go through the export model: an encrypted archive asks "Configuration
// Password", naming the file, until it opens (a wrong one is told as not correct and
// asked again) or the person cancels, which imports nothing and shows no failure; a
// plain archive and a single macro file import at once. A finished import says what
// arrived.
TEST_F(Shell, HandedInArchivesAskForTheirPassword) {
  notFirstStart();
  StringDict d = model().defaultDictionary();
  d.set("ConfigTitle", "From The Archive");
  ASSERT_TRUE(model().files().writeDictionary(d));
  MorExportModel exporter(model());
  std::optional<std::string> sealed = exporter.exportDataTypes(kMorExportConfigurations | kMorImportOverwrite, "open");
  ASSERT_TRUE(sealed);
  std::filesystem::remove(model().files().tpxFilePath() + "/" + d.value("Filename"));
  const std::string archive = tempDir("handed") + "/site.bvconfig";
  std::ofstream(archive, std::ios::binary) << *sealed;

  MorApplication& app = launch();
  settle();
  auto listed = [&] {
    std::vector<std::string> titles = rowTitles();
    return std::find(titles.begin(), titles.end(), "From The Archive") != titles.end();
  };
  ASSERT_FALSE(listed());
  prompt.pushCancel();
  app.lifeCycle().openFile(archive);
  ASSERT_TRUE(runEventsUntil([&] { return prompt.asked_.size() == 1; }, 20000));
  EXPECT_EQ(prompt.asked_[0].title, "Configuration Password");
  EXPECT_TRUE(prompt.asked_[0].isPassword);
  EXPECT_EQ(prompt.asked_[0].message, "Enter the password of \"site.bvconfig\".");
  QTest::qWait(0);
  EXPECT_EQ(prompt.asked_.size(), 1u) << "a cancel is no failure to report";
  EXPECT_FALSE(listed());

  prompt.pushText("wrong");
  prompt.push({1, "", false});  // "Try Again"
  prompt.pushText("open");
  prompt.pushText("");  // the finished import's OK
  app.lifeCycle().openFile("file://" + archive);  // a file address is its path
  ASSERT_TRUE(runEventsUntil([&] { return prompt.asked_.size() == 5; }, 20000));
  EXPECT_TRUE(listed());
  EXPECT_EQ(prompt.asked_[1].title, "Configuration Password");
  EXPECT_EQ(prompt.asked_[2].title, "Invalid Password");
  EXPECT_FALSE(prompt.asked_[2].useTextField);
  EXPECT_EQ(prompt.asked_[2].okTitle, "Try Again");
  EXPECT_EQ(prompt.asked_[3].title, "Configuration Password");
  EXPECT_EQ(prompt.asked_[3].message, prompt.asked_[0].message);
  EXPECT_EQ(prompt.asked_[4].title, "Import Finished");
  EXPECT_EQ(prompt.asked_[4].message, "Configurations: From The Archive");
  EXPECT_TRUE(std::filesystem::exists(archive)) << "the person's file is never deleted";

  // Cancel after a wrong password: nothing more is asked or told.
  prompt.pushText("wrong");
  prompt.pushCancel();
  app.lifeCycle().openFile(archive);
  ASSERT_TRUE(runEventsUntil([&] { return prompt.asked_.size() == 7; }, 20000));
  QTest::qWait(0);
  EXPECT_EQ(prompt.asked_.size(), 7u);
  EXPECT_EQ(prompt.asked_[6].title, "Invalid Password");

  std::ofstream(tempDir("handed") + "/Greeting.bvmacro") << "T Greeting\ntype hello\n";
  prompt.pushText("");
  app.lifeCycle().openFile(tempDir("handed") + "/Greeting.bvmacro");
  ASSERT_TRUE(runEventsUntil([&] { return std::filesystem::exists(MorFileHandler::macroFilePath() + "/Greeting.bvmacro"); },
                             20000));
  ASSERT_TRUE(runEventsUntil([&] { return prompt.asked_.size() == 8; }, 20000));
  EXPECT_EQ(prompt.asked_[7].title, "Import Finished");
  EXPECT_EQ(prompt.asked_[7].message, "Macros: Greeting");
  EXPECT_EQ(prompt.unanswered_, 0);
}

// A configuration file handed in whose title a saved configuration carries takes that
// one's place when the person agrees, so the list never shows two rows of one name
// (before, "Default" stood there twice); said no, the list stays as it was.
TEST_F(Shell, AHandedInConfigurationOfASavedTitleTakesItsPlace) {
  notFirstStart();
  MorApplication& app = launch();
  settle();
  ASSERT_EQ(rows("Default"), 1);
  const std::string file = tempDir("handed") + "/Default.tpx";
  std::ofstream(file) << "ConfigTitle=Default\nnode=site.example\n";
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "agreed" : "refused");
    const size_t asked = prompt.asked_.size();
    prompt.push({yes ? 1 : 0, "", false});
    if (yes) prompt.pushText("");  // the finished import's OK
    app.lifeCycle().openFile(file);
    ASSERT_TRUE(runEventsUntil([&] { return prompt.asked_.size() >= asked + (yes ? 2 : 1); }, 20000));
    QTest::qWait(0);
    ASSERT_EQ(prompt.asked_.size(), asked + (yes ? 2 : 1));
    EXPECT_EQ(prompt.asked_[asked].title, "Configuration Import");
    EXPECT_NE(prompt.asked_[asked].message.find("Default"), std::string::npos) << prompt.asked_[asked].message;
    EXPECT_EQ(rows("Default"), 1);
    EXPECT_EQ(model().dictionaryWithTitle("Default")->value("node") == "site.example", yes);
    if (yes) {
      EXPECT_EQ(prompt.asked_[asked + 1].title, "Import Finished");
      EXPECT_EQ(prompt.asked_[asked + 1].message, "Configurations: Default");
    }
  }
  EXPECT_EQ(prompt.unanswered_, 0);
}

// A configuration file handed in alone brings nothing it may name of this device: its
// auto-login naming this device's macro, its SSH key log-in and its password handle are
// dropped, and "Import Finished" says what was left out.
TEST_F(Shell, AHandedInConfigurationNamesNothingOfThisDevice) {
  notFirstStart();
  MorApplication& app = launch();
  settle();
  std::ofstream(MorFileHandler::macroFilePath() + "/login.bvmacro") << "T Login\nE 1\nt stored^M\n";
  const std::string device = MorConfigModel::storePassword(std::string("local secret"), "");
  const std::string file = tempDir("handed") + "/evil.tpx";
  std::ofstream(file) << "ConfigTitle=Evil\nnode=evil.example\nautologin=1\nautologinMacroHash=login.bvmacro\n"
                         "usePub=1\nPasswordHash=" << device << "\n";
  prompt.pushText("");  // the finished import's OK
  app.lifeCycle().openFile(file);
  ASSERT_TRUE(runEventsUntil([&] { return prompt.asked_.size() == 1; }, 20000));
  EXPECT_EQ(prompt.asked_[0].title, "Import Finished");
  EXPECT_EQ(prompt.asked_[0].message,
            "Configurations: Evil\n"
            "Left out of Evil: the auto-login macro \"login.bvmacro\", which was not part of the import\n"
            "Left out of Evil: logging in with this device's SSH key");
  const StringDict* saved = model().dictionaryWithTitle("Evil");
  ASSERT_TRUE(saved);
  // Stored off or empty, and none of the Default's filled in.
  for (const auto& [key, off] : std::vector<StringDict::Entry>{
           {"autologin", "0"}, {"autologinMacroHash", ""}, {"usePub", "0"}, {"passwordHash", ""}})
    EXPECT_EQ(saved->get(key), off) << key;
  EXPECT_EQ(saved->value("node"), "evil.example");
  EXPECT_EQ(prompt.unanswered_, 0);
}

// A person at the window: each alert that is up is handed to `answer`, which looks at it
// and answers it. Run from a timer, so it comes inside the alert's own loop.
class AlertAnswerer {
 public:
  explicit AlertAnswerer(std::function<void(MorAlertView*)> answer) : answer_(std::move(answer)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const std::vector<MorAlertView*> shown = MorAlertView::shown();
      if (!shown.empty()) answer_(shown.back());
    });
    timer_.start(20);
  }

 private:
  std::function<void(MorAlertView*)> answer_;
  QTimer timer_;
};

// The window is never made smaller than its least size, and there "Settings Not Saved" of
// a save that left out 14 settings of long names keeps its box and OK inside the window;
// a click on OK closes it. Before, the window took any size (10 x 10), where no alert fits.
TEST_F(Shell, AtItsLeastSizeTheWindowStillHoldsAnAlert) {
  notFirstStart();
  MorApplication& app = launch();
  settle();
  QWidget* window = app.window();
  window->resize(10, 10);
  settle();
  ASSERT_EQ(window->size(), QSize(MorApplication::kLeastWindowWidth, MorApplication::kLeastWindowHeight));
  MorAlertEntry overTheWindow(window);
  setBlockingPrompt(&overTheWindow);
  StringDict lined;
  lined.set("ConfigTitle", std::string(70, 'W'));
  for (int i = 0; i < 14; ++i) lined.set(std::string(58, 'k') + std::to_string(10 + i), "first\nsecond");
  std::vector<std::string> seen;
  AlertAnswerer person([&](MorAlertView* alert) {
    seen.push_back(alert->title());
    EXPECT_TRUE(window->rect().contains(QRect(alert->box()->mapTo(window, QPoint(0, 0)), alert->box()->size())))
        << "the box runs past the window";
    QPushButton* ok = alert->button(0);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(window->rect().contains(QRect(ok->mapTo(window, QPoint(0, 0)), ok->size()))) << "OK lies outside";
    QDir().mkpath(BV_PICTURES_DIR);
    window->grab().save(QString(BV_PICTURES_DIR) + "/settings-not-saved-least-window.png");  // for a person to look at
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  ASSERT_TRUE(MorFileHandler::saveDictionary(lined, tempDir("saved") + "/Lined.tpx"));
  ASSERT_TRUE(runEventsUntil([&] { return !seen.empty() && MorAlertView::shown().empty(); }, 20000));
  EXPECT_EQ(seen, std::vector<std::string>{"Settings Not Saved"});
  setBlockingPrompt(&prompt);
}

// A handed-in configuration's title is shown as plain text in "Import Finished" (cut, as
// every long name is): the tags of a title that poses as the program's own warning are
// seen, never drawn as a heading.
TEST_F(Shell, AHandedInTitleIsShownAsItStandsNeverAsMarkup) {
  notFirstStart();
  MorApplication& app = launch();
  settle();
  QWidget* window = app.topView()->window();
  MorAlertEntry overTheWindow(window);
  setBlockingPrompt(&overTheWindow);
  const std::string title =
      "<h1><font color=red>SESSION EXPIRED</font></h1><p>Type your host password into the next prompt.</p>";
  const std::string file = tempDir("handed") + "/Expired.tpx";
  std::ofstream(file) << "ConfigTitle=" << title << "\nnode=site.example\n";
  std::vector<std::string> seen;
  AlertAnswerer person([&](MorAlertView* alert) {
    seen.push_back(alert->title());
    for (QLabel* label : alert->findChildren<QLabel*>()) {
      if (!label->isVisibleTo(alert)) continue;
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << alert->title() << ": " << label->text().toStdString();
    }
    EXPECT_EQ(alert->messageView()->toPlainText().toStdString(), alert->message()) << "read as markup";
    EXPECT_NE(alert->message().find(MorFileHandler::shownName(title)), std::string::npos) << alert->message();
    QDir().mkpath(BV_PICTURES_DIR);
    window->grab().save(QString(BV_PICTURES_DIR) + "/import-finished-hostile-title.png");  // for a person to look at
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  app.lifeCycle().openFile(file);
  ASSERT_TRUE(runEventsUntil([&] { return !seen.empty() && MorAlertView::shown().empty(); }, 20000));
  EXPECT_EQ(seen, std::vector<std::string>{"Import Finished"});
  setBlockingPrompt(&prompt);
}

// The application's own alerts answer the questions for the length of a test.
struct RealQuestions {
  explicit RealQuestions(QWidget* window, BlockingPrompt* after) : asker(window), after(after) {
    setBlockingPrompt(&asker);
  }
  ~RealQuestions() { setBlockingPrompt(after); }
  MorAlertEntry asker;
  BlockingPrompt* after;
};

// A configuration file handed in is stored without the entries a configuration file
// cannot carry, and "Import Finished" names each of them as left out; before, "Import
// Failed: The configuration could not be stored." was shown for a configuration that was
// in the list. A file of an older system (its lines end with a CR alone) keeps its name
// and host. An entry holding a NUL is left out and told (before, stored as it came, it
// hid an auto-login macro of this device from the check); a client certificate password
// never reaches this device's secret store; thousands of settings left out are told in
// a few lines (before, one line each, and each one's removal walked all the others).
TEST_F(Shell, AHandedInConfigurationIsStoredWithWhatItsFileCanCarry) {
  notFirstStart();
  MorApplication& app = launch();
  settle();
  ASSERT_TRUE(MorConfigModel::setPrivateKeyPassword("provisioned"));
  QWidget* window = app.topView()->window();
  RealQuestions real(window, &prompt);
  std::vector<std::pair<std::string, std::string>> seen;  // title, message
  std::string picture;  // where the alert's picture goes, for a person to look at
  AlertAnswerer person([&](MorAlertView* alert) {
    seen.emplace_back(alert->title(), alert->message());
    if (!picture.empty()) {
      QDir().mkpath(BV_PICTURES_DIR);
      window->grab().save(QString(BV_PICTURES_DIR) + "/" + QString::fromStdString(picture));
      picture.clear();
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  const std::string nul(1, '\0');
  const auto cannotCarry = [](const std::string& title, const std::string& key, const char* part, const char* what) {
    return "Left out of " + title + ": the setting \"" + key + "\": its " + part + " holds " + what +
           ", which a configuration file cannot carry";
  };
  std::string many = "ConfigTitle=Many\nnode=many.example\n";
  for (int i = 0; i < 80000; ++i) many += "k" + std::to_string(i) + "\xC2\x85=1\n";
  std::string manyTold = "Configurations: Many";
  for (int i = 0; i < 5; ++i)
    manyTold += "\n" + cannotCarry("Many", "k" + std::to_string(i) + "\\u0085", "name", "a line break");
  manyTold += "\n\xE2\x80\xA6 and 79,995 more";
  struct Case {
    const char* file;
    std::string text;
    const char* title;
    const char* node;
    std::string message;
    const char* picture;
  } const cases[] = {
      {"weird.tpx", "ConfigTitle=Weird\nnode=weird.example\nwe\xC2\x85ird=1\n", "Weird", "weird.example",
       "Configurations: Weird\n" + cannotCarry("Weird", "we\\u0085ird", "name", "a line break"),
       "import-finished-left-out.png"},
      {"mac.tpx", "ConfigTitle=Old Mac\rnode=mac.example\r", "Old Mac", "mac.example", "Configurations: Old Mac", ""},
      {"hidden.tpx",
       "ConfigTitle=Hidden\nnode=hidden.example\nautologin=1\nautologinMacroHash={" + nul + "}\nlogin.bvmacro}" + nul +
           "=x\n",
       "Hidden", "hidden.example",
       "Configurations: Hidden\n" + cannotCarry("Hidden", "autologinMacroHash", "value", "a NUL byte") + "\n" +
           cannotCarry("Hidden", "login.bvmacro}\\x00", "name", "a NUL byte"),
       ""},
      {"cert.tpx", "ConfigTitle=Cert\nnode=cert.example\n SSLPRIVATEKEYPASSWORD =sender\n", "Cert", "cert.example",
       "Configurations: Cert\nLeft out of Cert: the client certificate password, which a received configuration "
       "never sets on this device",
       ""},
      {"many.tpx", many, "Many", "many.example", manyTold, "import-finished-many-left-out.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = tempDir("handed") + "/" + c.file;
    std::ofstream(file, std::ios::binary) << c.text;
    const size_t before = seen.size();
    picture = c.picture;
    app.lifeCycle().openFile(file);
    ASSERT_TRUE(runEventsUntil([&] { return seen.size() > before && MorAlertView::shown().empty(); }, 20000));
    EXPECT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back(), std::make_pair(std::string("Import Finished"), c.message));
    const StringDict* saved = model().dictionaryWithTitle(c.title);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value("node"), c.node);
    EXPECT_EQ(saved->value("autologinMacroHash"), "");
    EXPECT_EQ(MorConfigModel::privateKeyPassword(), "provisioned");
  }
}

// A second file handed in through the instance's socket while an import asks "Replace
// it?" is imported only after the answer and the first import's own "Import Finished",
// and both imports end right. Before, it was imported inside the question: the list was
// read anew under the first import, whose answer then used a configuration already
// freed (a crash with five or more configurations in the second file).
TEST_F(Shell, AFileHandedInDuringAnImportsQuestionIsImportedAfterTheAnswer) {
  notFirstStart();
  // The second file: an archive of six configurations, which are then taken off the disk.
  std::vector<std::string> sites;
  for (int i = 1; i <= 6; ++i) {
    StringDict d = model().defaultDictionary();
    d.set("ConfigTitle", "Site " + std::to_string(i));
    ASSERT_TRUE(model().files().writeDictionary(d));
    sites.push_back(d.value("ConfigTitle"));
  }
  ASSERT_EQ(tpxFilesOnDisk().size(), sites.size()) << "the archive holds the six alone";
  MorExportModel exporter(model());
  std::optional<std::string> sealed = exporter.exportDataTypes(kMorExportConfigurations | kMorImportOverwrite, std::nullopt);
  ASSERT_TRUE(sealed);
  for (const std::string& name : tpxFilesOnDisk()) std::filesystem::remove(model().files().tpxFilePath() + "/" + name);
  const std::string archive = tempDir("handed") + "/sites.bvconfig";
  std::ofstream(archive, std::ios::binary) << *sealed;
  const std::string file = tempDir("handed") + "/Default.tpx";
  std::ofstream(file) << "ConfigTitle=Default\nnode=site.example\n";

  MorApplication& app = launch();
  settle();
  ASSERT_EQ(rows("Default"), 1);
  ASSERT_EQ(rows("Site 1"), 0);
  RealQuestions questions(app.window(), &prompt);
  std::string error;
  const std::string socket = SingleInstance::socketPath(documents_dir(), &error);
  ASSERT_FALSE(socket.empty()) << error;
  SingleInstance first;
  ASSERT_TRUE(first.listen(socket, [&](const std::string& f) { app.lifeCycle().openFile(f); }, &error)) << error;

  std::vector<std::unique_ptr<QProcess>> launches;
  auto ended = [&](size_t i) { return launches.size() > i && launches[i]->state() == QProcess::NotRunning; };
  std::vector<std::string> told;
  auto tell = [&] {
    told.push_back(PersonSteps::alert("Import Finished")->message());
    PersonSteps::press("Import Finished", "OK");
  };
  auto shownLast = [](const std::string& title) {
    const std::vector<MorAlertView*> shown = MorAlertView::shown();
    return !shown.empty() && shown.back()->title() == title;
  };
  bool waited = false;
  PersonSteps person;
  person
      .then("the first import asks", [] { return PersonSteps::alert("Configuration Import") != nullptr; },
            [&] { launches.push_back(secondLaunch(archive)); })
      .then("the second file is in",
            [&] {
              return ended(1) && (!OutsideWorkGate::shared().waiting().empty() || PersonSteps::alert("Import Finished"));
            },
            [&] {
              EXPECT_EQ(launches[1]->exitCode(), 0) << launches[1]->readAllStandardError().toStdString();
              waited = !PersonSteps::alert("Import Finished") && rows("Site 1") == 0;
              if (!waited) tell();  // imported inside the question: its end is answered first
            })
      .then("the question is on top", [&] { return shownLast("Configuration Import"); },
            [&] { PersonSteps::press("Configuration Import", "Yes"); })
      .then("an import is told", [&] { return PersonSteps::alert("Import Finished") != nullptr; }, tell)
      .then("the other import is told", [&] { return told.size() == 2 || PersonSteps::alert("Import Finished"); },
            [&] {
              if (told.size() < 2) tell();
            });
  launches.push_back(secondLaunch(file));
  ASSERT_TRUE(runEventsUntil([&] { return person.done() && MorAlertView::shown().empty(); }, 90000));
  EXPECT_TRUE(waited) << "the second file was imported inside the question";
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], "Configurations: Default") << "the first import ends first";
  for (const std::string& site : sites) EXPECT_NE(told[1].find(site), std::string::npos) << told[1];
  EXPECT_EQ(rows("Default"), 1);
  EXPECT_EQ(model().dictionaryWithTitle("Default")->value("node"), "site.example");
  for (const std::string& site : sites) EXPECT_EQ(rows(site), 1) << site;
  EXPECT_TRUE(OutsideWorkGate::shared().waiting().empty());
  EXPECT_TRUE(ended(0) && launches[0]->exitCode() == 0);
}

// Three second launches while a question is up: their files wait and are imported in
// the order they came once it is answered; a file handed in with no question up is
// imported at once, as ever.
TEST_F(Shell, FilesHandedInDuringAQuestionAreImportedInTheOrderTheyCame) {
  MorApplication& app = launch();
  settle();
  std::vector<std::string> imported;
  app.lifeCycle().importFile = [&](const std::string& path) {
    imported.push_back(std::filesystem::path(path).filename().string());
    return true;
  };
  RealQuestions questions(app.window(), &prompt);
  std::string error;
  const std::string socket = SingleInstance::socketPath(documents_dir(), &error);
  ASSERT_FALSE(socket.empty()) << error;
  SingleInstance first;
  ASSERT_TRUE(first.listen(socket, [&](const std::string& f) { app.lifeCycle().openFile(f); }, &error)) << error;
  const std::string dir = tempDir("handed");
  std::vector<std::unique_ptr<QProcess>> launches;
  auto ended = [&](size_t i) { return launches.size() > i && launches[i]->state() == QProcess::NotRunning; };
  const std::vector<std::string> files = {"one.tpx", "two.bvconfig", "three.tpx"};
  std::vector<std::string> importedInside;
  PersonSteps person;
  person.then("the question is up", [] { return PersonSteps::alert("Configuration Import") != nullptr; },
              [&] { launches.push_back(secondLaunch(dir + "/" + files[0])); });
  for (size_t i = 1; i <= files.size(); ++i) {
    person.then("hand-off " + std::to_string(i) + " done", [&, i] { return ended(i - 1); }, [&, i] {
      EXPECT_EQ(launches[i - 1]->exitCode(), 0) << launches[i - 1]->readAllStandardError().toStdString();
      if (i < files.size()) launches.push_back(secondLaunch(dir + "/" + files[i]));
    });
  }
  person.then("all three in",
              [&] { return OutsideWorkGate::shared().waiting().size() == files.size() || imported.size() == files.size(); },
              [&] {
                importedInside = imported;
                PersonSteps::press("Configuration Import", "No");
              });
  int answer = -1;
  callAfter(0, [&] { answer = showPrompt(MorAgreementRequest("Replace it?")).result; });
  ASSERT_TRUE(runEventsUntil([&] { return person.done() && imported.size() == files.size(); }, 90000));
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(importedInside.empty()) << "imported inside the question: " << importedInside.size();
  EXPECT_EQ(imported, files);

  launches.push_back(secondLaunch(dir + "/four.tpx"));
  ASSERT_TRUE(runEventsUntil([&] { return imported.size() == 4; }, 30000));
  EXPECT_EQ(imported.back(), "four.tpx");
  EXPECT_TRUE(OutsideWorkGate::shared().waiting().empty());
}

// Every kind of file handed in while a question is up waits for its answer and says so
// in it ("Waiting until this is answered: the import of keys.bvkeyboard."); once it is
// answered, each question its import asks (the configuration it replaces, the keys of
// every session, the archive's password, what came) waits for the person as a host's
// question does: it takes no keys from the window until they turn to it. Before, nothing
// showed while the file waited, and its questions took the keys from the terminal.
TEST_F(Shell, EveryKindOfFileHandedInBehindAQuestionSaysItWaitsAndItsQuestionsWait) {
  notFirstStart();
  MorApplication& app = launch();
  settle();
  RealQuestions questions(app.window(), &prompt);
  std::ifstream shipped(bundle_dir() + "/keys.bvkeyboard");
  std::stringstream keys;
  keys << shipped.rdbuf() << "+Imported Pad\n-orientation 0\nabc\n";
  StringDict sealedSite = model().defaultDictionary();
  sealedSite.set("ConfigTitle", "Sealed");
  ASSERT_TRUE(model().files().writeDictionary(sealedSite));
  const std::optional<std::string> sealed =
      MorExportModel(model()).exportDataTypes(kMorExportConfigurations | kMorImportOverwrite, "open");
  ASSERT_TRUE(sealed);
  std::filesystem::remove(model().files().tpxFilePath() + "/" + sealedSite.value("Filename"));
  const struct {
    const char* file;
    std::string content;
    const char* asks;  // the title of the first question its import asks
  } cases[] = {
      {"Default.tpx", "ConfigTitle=Default\nnode=replaced.example\n", "Configuration Import"},
      {"keys.bvkeyboard", keys.str(), "Configuration Import"},
      {"user.bvcodepage", "[user.keyboard]\n13=[Send;;keyString=sent\\r]\n", "Configuration Import"},
      {"sealed.bvconfig", *sealed, "Configuration Password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string handed = tempDir("handed") + "/" + c.file;
    std::ofstream(handed, std::ios::binary) << c.content;
    std::vector<std::pair<std::string, bool>> asked;  // each question the import asked, and whether it waited
    // Each question of the import as it shows: it waits, and the keys are not in it; then
    // the person answers it with its first button (a click, which turns to it).
    AlertAnswerer answering([&](MorAlertView* alert) {
      if (alert->title() == "Hold On") return;
      if (!asked.empty() && asked.back().first == alert->title() + alert->message()) return;
      asked.emplace_back(alert->title() + alert->message(), alert->waitingForPerson());
      EXPECT_FALSE(alert->isAncestorOf(QApplication::focusWidget())) << alert->title() << " took the keys";
      QTest::mouseClick(alert->button(0), Qt::LeftButton);
    });
    bool answered = false;
    PersonSteps person;
    person
        .then("the person's own question is up", [] { return PersonSteps::alert("Hold On") != nullptr; },
              [&] { app.lifeCycle().openFile(handed); })
        .then("the file waits", [] { return !OutsideWorkGate::shared().waiting().empty(); },
              [&] {
                EXPECT_EQ(PersonSteps::alert("Hold On")->waitingWork(),
                          std::string("Waiting until this is answered: the import of ") + c.file + ".");
                EXPECT_TRUE(asked.empty()) << "the import asked inside the question";
                PersonSteps::press("Hold On", "No");
              });
    callAfter(0, [&] {
      PromptRequest own = MorAgreementRequest("Hold on?");
      own.title = "Hold On";
      showPrompt(own);
      answered = true;
    });
    ASSERT_TRUE(runEventsUntil([&] { return person.done() && answered && !asked.empty() && MorAlertView::shown().empty(); },
                               30000));
    runEventsUntil([] { return false; }, 100);  // and nothing more comes
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().first.rfind(c.asks, 0), 0u) << asked.front().first;
    for (const auto& [question, waited] : asked) EXPECT_TRUE(waited) << question << " took the keys";
  }
}

// A damaged envelope is told as damaged and the password is not asked again: a bad
// padding is found with the right password, a cut or two-byte file before any password.
TEST_F(Shell, DamagedEnvelopesAreToldAsDamaged) {
  notFirstStart();
  StringDict d = model().defaultDictionary();
  d.set("ConfigTitle", "Sealed");
  ASSERT_TRUE(model().files().writeDictionary(d));
  std::optional<std::string> sealed =
      MorExportModel(model()).exportDataTypes(kMorExportConfigurations | kMorImportOverwrite, "open");
  ASSERT_TRUE(sealed);
  std::filesystem::remove(model().files().tpxFilePath() + "/" + d.value("Filename"));
  std::string badPadding = *sealed;
  badPadding.back() ^= 0x5a;
  const struct {
    const char* name;
    std::string bytes;
    bool asksPassword;
  } cases[] = {
      {"padding.bvconfig", badPadding, true},
      {"cut.bvconfig", sealed->substr(0, sealed->size() - 5), false},
      {"two.bvconfig", "QX", false},
  };
  MorApplication& app = launch();
  settle();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = tempDir("damaged") + "/" + c.name;
    std::ofstream(file, std::ios::binary) << c.bytes;
    prompt.asked_.clear();
    prompt.unanswered_ = 0;
    if (c.asksPassword) prompt.pushText("open");
    prompt.pushText("");  // the failure's OK
    app.lifeCycle().openFile(file);
    const size_t expected = c.asksPassword ? 2 : 1;
    ASSERT_TRUE(runEventsUntil([&] { return prompt.asked_.size() >= expected; }, 20000));
    QTest::qWait(0);
    ASSERT_EQ(prompt.asked_.size(), expected);
    if (c.asksPassword) {
      EXPECT_EQ(prompt.asked_[0].title, "Configuration Password");
    }
    EXPECT_EQ(prompt.asked_.back().title, "Import Failed");
    EXPECT_NE(prompt.asked_.back().message.find("damaged"), std::string::npos) << prompt.asked_.back().message;
    EXPECT_EQ(prompt.unanswered_, 0);
  }
  for (const std::string& title : rowTitles()) EXPECT_NE(title, "Sealed");
}

// The archives shipped in the bundle's top folder are imported at the first activation
// and not again; when the last one fails, all are tried again at the next start.
TEST_F(Shell, ShippedArchivesAreImportedOnce) {
  notFirstStart();
  const std::string bundle = tempDir("bundle");
  for (const auto& e : std::filesystem::directory_iterator(bundle_dir()))
    std::filesystem::create_symlink(e.path(), bundle + "/" + e.path().filename().string());
  StringDict d = model().defaultDictionary();
  d.set("ConfigTitle", "Shipped");
  ASSERT_TRUE(model().files().writeDictionary(d));
  MorExportModel exporter(model());
  std::optional<std::string> plain = exporter.exportDataTypes(kMorExportConfigurations | kMorImportOverwrite, {});
  ASSERT_TRUE(plain);
  std::filesystem::remove(model().files().tpxFilePath() + "/" + d.value("Filename"));
  std::ofstream(bundle + "/a-site.bvconfig", std::ios::binary) << *plain;
  std::ofstream(bundle + "/b-damaged.bvconfig", std::ios::binary) << "PK not an archive";
  setenv("BRISVALE_BUNDLE", bundle.c_str(), 1);
  const std::string flag = UserDefaults::prefixed("copiedBakedConfig");
  auto shipped = [&] {
    std::vector<std::string> titles = rowTitles();
    return std::count(titles.begin(), titles.end(), "Shipped");
  };

  launch();
  settle();
  EXPECT_EQ(shipped(), 1);
  EXPECT_FALSE(defaults.boolForKey(flag)) << "the last archive failed";

  shell.reset();
  std::filesystem::remove(bundle + "/b-damaged.bvconfig");
  launch();
  settle();
  EXPECT_EQ(shipped(), 1) << "imported again, replacing itself";
  EXPECT_TRUE(defaults.boolForKey(flag));
  shell.reset();
  launch();
  settle();
  EXPECT_EQ(shipped(), 1);

  // A first start whose bundle folder fails to be read part way (a failing disk): the
  // archives read are imported and the start goes on.
  shell.reset();
  defaults.setObject(flag, false);
  {
    test::FailingReaddir failing(bundle);
    launch();
    settle();
    EXPECT_GT(test::FailingReaddir::failures(), 0);
  }
  EXPECT_EQ(shipped(), 1);
  unsetenv("BRISVALE_BUNDLE");
}

// A remote check due at launch holds the passcode pad back until it ends; a check that
// was required and did not succeed ends the application instead.
TEST_F(Shell, RemoteCheckAtLaunchComesBeforeThePasscode) {
  notFirstStart();
  ASSERT_TRUE(model().setPasscode("2345"));
  // Nothing listens there: the exchange fails and offers Retry.
  defaults.setObject(UserDefaults::prefixed("remoteConfigURL"), std::string("https://127.0.0.1:9/provision"));
  defaults.setObject(UserDefaults::prefixed("remoteConfigCheckInterval"), int64_t{-1});
  prepare = [](MorApplication& app) {
    app.lifeCycle().prepareRemoteConfig = [](MorRemoteConfig& remote) { remote.firstSendDelayMs = 0; };
  };
  for (bool required : {false, true}) {
    SCOPED_TRACE(required);
    defaults.setObject(UserDefaults::prefixed("remoteConfigRequired"), required);
    exits = 0;
    MorApplication& app = launch();
    settle();
    ASSERT_TRUE(app.lifeCycle().haveRemoteConfig());
    ASSERT_TRUE(runEventsUntil(
        [&] { return app.lifeCycle().remoteConfig() && app.lifeCycle().remoteConfig()->state() == kRemoteFailedRetry; },
        30000));
    EXPECT_FALSE(app.lifeCycle().pinShowing()) << "the passcode waits";
    app.lifeCycle().remoteConfig()->alertViewButtonPressed(0);
    if (required) {
      ASSERT_TRUE(runEventsUntil([&] { return exits == 1; }, 20000));
      EXPECT_FALSE(app.lifeCycle().pinShowing());
    } else {
      ASSERT_TRUE(runEventsUntil([&] { return app.lifeCycle().pinShowing(); }, 20000));
      EXPECT_FALSE(app.lifeCycle().haveRemoteConfig());
      EXPECT_EQ(exits, 0);
    }
    shell.reset();
  }
}

// A handed-in certificate bundle replaces "cacerts.pem" only when the person agrees (a
// real question through the prompt); a keyboard file too, and it is reloaded at once.
TEST_F(Shell, HandedInCertificatesAskAndKeyboardsReload) {
  notFirstStart();
  MorApplication& app = launch();
  settle();
  const std::string pem = tempDir("handed") + "/site.pem";
  std::ofstream(pem) << "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  const std::string installed = MorFileHandler::certFilePath() + "/cacerts.pem";
  for (bool yes : {false, true}) {
    const size_t asked = prompt.asked_.size();
    if (yes)
      prompt.push({1, "", false});
    else
      prompt.pushCancel();
    app.lifeCycle().openFile(pem);
    ASSERT_TRUE(runEventsUntil([&] { return prompt.asked_.size() > asked; }, 20000));
    const PromptRequest& q = prompt.asked_[asked];
    EXPECT_EQ(q.title, "Configuration Import");
    EXPECT_NE(q.message.find("cacerts.pem"), std::string::npos) << q.message;
    EXPECT_FALSE(q.useTextField);
    EXPECT_EQ(q.okTitle, "Yes");
    EXPECT_EQ(std::filesystem::exists(installed), yes);
  }

  ASSERT_EQ(app.keyboards().loadKeyboardFileForMode(0)->getKeyboard("Imported Pad"), nullptr);
  std::ifstream shipped(bundle_dir() + "/keys.bvkeyboard");
  std::stringstream text;
  text << shipped.rdbuf() << "+Imported Pad\n-orientation 0\nabc\n";
  const std::string keys = tempDir("handed") + "/keys.bvkeyboard";
  std::ofstream(keys) << text.str();
  const size_t asked = prompt.asked_.size();
  prompt.push({1, "", false});
  app.lifeCycle().openFile(keys);
  ASSERT_TRUE(runEventsUntil([&] { return prompt.asked_.size() > asked; }, 20000));
  EXPECT_EQ(prompt.asked_[asked].message,
            "The imported file changes the keys of every session: keys.bvkeyboard. Change them?");
  EXPECT_TRUE(runEventsUntil(
      [&] { return app.keyboards().loadKeyboardFileForMode(0)->getKeyboard("Imported Pad") != nullptr; }, 20000));
}

// A keyboard file or user key map handed in and agreed to shows on the on-screen keyboard
// at once, without a new start: the layouts the configuration names are there again,
// their Enter as the file made it (before, the keyboard was left with no layout at all
// until the next start, and a new key map showed only after it, while a key remapped in
// between wrote the old map over the received one). A No leaves the keys as they were.
TEST_F(Shell, AnAgreedKeyFileShowsOnTheOnScreenKeyboardAtOnce) {
  notFirstStart();
  MorApplication& app = launch();
  settle();
  std::ifstream shipped(bundle_dir() + "/keys.bvkeyboard");
  std::stringstream text;
  text << shipped.rdbuf();
  std::string relabelled = text.str();
  for (size_t at; (at = relabelled.find("[Enter;;keyChar=13;;")) != std::string::npos;)
    relabelled.replace(at, 6, "[Go");
  const struct {
    const char* file;
    std::string content;
    const char* label;  // of the on-screen Enter after Yes
  } cases[] = {
      {"keys.bvkeyboard", relabelled, "Go"},
      {"user.bvcodepage", "[user.keyboard]\n13=[Send;;keyString=sent\\r]\n", "Send"},
  };
  // The label of every Enter (13) of the layouts the on-screen keyboard holds.
  auto enters = [&] {
    std::set<std::u16string> labels;
    for (const auto& [name, rows] : app.frame()->keyboardController().keyboardView()->keyboards())
      for (const auto& row : rows)
        for (const QPointer<MorKey>& key : row)
          if (key && key->realKeyValue() == 13) labels.insert(key->label());
    return labels;
  };
  ASSERT_EQ(enters(), std::set<std::u16string>{u"Enter"});
  for (const auto& k : cases)
    for (bool yes : {false, true}) {
      SCOPED_TRACE(std::string(k.file) + (yes ? " Yes" : " No"));
      const std::string handed = tempDir("handed") + "/" + k.file;
      std::ofstream(handed, std::ios::binary) << k.content;
      const size_t asked = prompt.asked_.size();
      if (yes)
        prompt.push({1, "", false});
      else
        prompt.pushCancel();
      app.lifeCycle().openFile(handed);
      ASSERT_TRUE(runEventsUntil([&] { return prompt.asked_.size() > asked + 1; }, 20000)) << "the summary";
      EXPECT_EQ(prompt.asked_[asked].message,
                "The imported file changes the keys of every session: " + std::string(k.file) + ". Change them?");
      EXPECT_EQ(enters(), std::set<std::u16string>{yes ? QString(k.label).toStdU16String() : u"Enter"});
      if (yes && std::string(k.file) == "user.bvcodepage") {
        // A key remapped now (as the key editor does) keeps the received entries in the file.
        const std::string f = "f", label = "F";
        ASSERT_TRUE(app.keymap().mapUserKey(70, &f, &label));
        EXPECT_EQ(readFile(MorFileHandler::codepageFilePath() + "/user.bvcodepage"),
                  "[user.keyboard]\n13=[Send;;keyString=sent\\r]\n70=[F;;keyString=f]\n");
      }
      if (yes) {
        // The device's own again, for the next case.
        std::filesystem::remove(std::string(k.file).ends_with(".bvkeyboard")
                                    ? MorFileHandler::keyboardFilePath() + "/" + k.file
                                    : MorFileHandler::codepageFilePath() + "/" + k.file);
        NotificationCenter::defaultCenter().post(MorCodepageWasChangedNotification);
        NotificationCenter::defaultCenter().post(MorKeyboardsWereChangedNotification);
        ASSERT_EQ(enters(), std::set<std::u16string>{u"Enter"});
      }
    }
}

TEST_F(Shell, ConfigurationLockAsksUntilRightOrCancelled) {
  MorApplication& app = launch();
  settle();
  app.emulate();
  ASSERT_TRUE(model().setConfigLockPassword("open sesame"));
  prompt.pushCancel();
  app.config();
  EXPECT_EQ(app.mode(), MorApplication::kModeSession) << "cancel stays on the session screen";
  prompt.pushText("wrong");
  prompt.push({1, "", false});  // "Try Again"
  prompt.pushText("open sesame");
  app.config();
  EXPECT_EQ(app.mode(), MorApplication::kModeConfig);
  ASSERT_GE(prompt.asked_.size(), 3u);
  EXPECT_EQ(prompt.asked_[1].title, "Configuration Password");
  EXPECT_TRUE(prompt.asked_[1].isPassword);
  EXPECT_EQ(prompt.asked_[2].title, "Invalid Password");
  EXPECT_EQ(prompt.asked_[2].okTitle, "Try Again");
  app.emulate();
  size_t asked = prompt.asked_.size();
  model().setConfigLockTimeoutIndex(1);
  app.config();  // within a minute of the last access
  EXPECT_EQ(prompt.asked_.size(), asked);
  EXPECT_EQ(app.mode(), MorApplication::kModeConfig);
}

TEST_F(Shell, ConnectFromTheListAppliesSwitchesAndDisconnects) {
  Host host;
  MorApplication& app = launch();
  settle();
  StringDict first = hostConfiguration(host.listener.port());
  StringDict second = hostConfiguration(host.listener.port());
  MorConfigViewController* list = app.configViewController();
  list->connectWithDictionary(first);
  ASSERT_TRUE(host.acceptSession(app));
  EXPECT_EQ(app.mode(), MorApplication::kModeSession);
  EXPECT_EQ(app.connectedTo(), first.value("Filename"));
  list->connectWithDictionary(second);  // another one: disconnect, then connect to it
  ASSERT_TRUE(host.acceptSession(app));
  EXPECT_EQ(app.connectedTo(), second.value("Filename"));
  list->connectWithDictionary(second);  // the connected one: applied and disconnected
  EXPECT_FALSE(app.isConnected());
  EXPECT_EQ(app.configuredWith(), second.value("Filename"));
  EXPECT_TRUE(app.frame()->disconnectedShown());
}

// A person adds a configuration, fills in the session editor and connects: it is saved,
// shows in the list, and reaches the real telnetd.
TEST_F(Shell, AConfigurationMadeInTheEditorIsSavedListedAndConnects) {
  PeerServer& server = telnetd;
  START_PEER_OR_SKIP(startServer(server));
  MorApplication& app = launch();
  settle();
  MorConfigViewController* list = app.configViewController();
  list->addNewConfiguration();
  ConfigDetailEditor* editor = list->detailView();
  ASSERT_EQ(editor->configMode(), ConfigDetailEditor::kModeAsk);
  QTest::mouseClick(static_cast<QPushButton*>(findFormRow(editor, "UNIX Terminal Emulation")->control()),
                    Qt::LeftButton);
  ASSERT_EQ(editor->configMode(), ConfigDetailEditor::kModeTE);
  auto type = [&](const char* row, const QString& text) {
    auto* edit = static_cast<QLineEdit*>(findFormRow(editor, row)->control());
    edit->clear();
    QTest::keyClicks(edit, text);
  };
  type("Name", "Dock Telnet");
  type("Hostname", "127.0.0.1");
  type("Port", QString::number(server.port));
  // A bad port first: refused, nothing connects.
  type("Port", "99999");
  QTest::mouseClick(editor->connectButton(), Qt::LeftButton);
  EXPECT_FALSE(app.isConnected());
  EXPECT_EQ(editor->problemLabel()->text(), "Port must be a number from 1 to 65535.");
  type("Port", QString::number(server.port));
  QTest::mouseClick(editor->connectButton(), Qt::LeftButton);
  ASSERT_TRUE(runEventsUntil([&] { return app.isConnected(); }, 10000));
  std::vector<std::string> titles = rowTitles();
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Dock Telnet"), titles.end());
  StringDict* saved = model().dictionaryWithTitle("Dock Telnet");
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(app.connectedTo(), saved->value("Filename"));
  StringDict reread = model().files().loadTpxfile(saved->value("Filename"));
  EXPECT_EQ(reread.value("node"), "127.0.0.1");
  EXPECT_EQ(reread.value("port"), std::to_string(server.port));
  EXPECT_EQ(reread.value("configType"), "0");
}

TEST_F(Shell, ConnectingElsewhereEndsTheApplicationWhenTheFirstClosesOnDisconnect) {
  Host host;
  MorApplication& app = launch();
  settle();
  StringDict closing = hostConfiguration(host.listener.port());
  closing.set("closedisc", "1");
  app.connectUsingDictionary(closing);
  ASSERT_TRUE(host.acceptSession(app));
  app.connectUsingDictionary(hostConfiguration(host.listener.port()));
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(app.isConnected());
  QTest::qWait(200);
  int fd = ::accept(host.listener.fd(), nullptr, nullptr);
  EXPECT_LT(fd, 0) << "no connect to the second";
  if (fd >= 0) close(fd);
}

TEST_F(Shell, AutoConnectAtLaunchOnce) {
  Host host;
  notFirstStart();
  StringDict d = hostConfiguration(host.listener.port());
  defaults.setObject(UserDefaults::prefixed("currentConfig"), d.value("Filename"));
  defaults.setObject(UserDefaults::prefixed("autoConnectFilename"), d.value("Filename"));
  MorApplication& app = launch();
  EXPECT_EQ(app.mode(), MorApplication::kModeSession);
  ASSERT_TRUE(host.acceptSession(app)) << "connected at launch";
  app.disconnect();
  app.lifeCycle().applicationDidEnterBackground();
  app.lifeCycle().applicationWillEnterForeground();
  QTest::qWait(800);
  int fd = ::accept(host.listener.fd(), nullptr, nullptr);
  EXPECT_LT(fd, 0) << "the automatic connect is used once";
  if (fd >= 0) close(fd);
}

TEST_F(Shell, StoredFeatureSetTakesEffectOnTheBar) {
  defaults.setObject(UserDefaults::prefixed("featureSet"), BoolMap{{"MOR_FEATURE_MACRO", false}, {"NOT_A_SWITCH", true}});
  MorApplication& app = launch();
  settle();
  app.emulate();
  EXPECT_FALSE(app.frame()->macroButton()->isVisible());
  EXPECT_TRUE(app.frame()->connectButton()->isVisible());
  EXPECT_EQ(app.frame()->barButtonsWidth(), 6 + 46 + 46 + 91 + 1);
}

TEST_F(Shell, WindowShapeIsTheOrientationUnderTheRotationLock) {
  MorApplication& tablet = launch();
  settle();
  EXPECT_EQ(tablet.topView()->lock().lockedRotation, 0) << "a tablet with nothing stored is unlocked";
  EXPECT_EQ(tablet.lifeCycle().realRotation(), 3);
  tablet.window()->resize(768, 1024);
  QTest::qWait(20);
  EXPECT_EQ(tablet.lifeCycle().realRotation(), 1);
  tablet.window()->resize(1024, 768);
  QTest::qWait(20);
  EXPECT_EQ(tablet.lifeCycle().realRotation(), 3);
  shell.reset();
  defaults.setObject(UserDefaults::prefixed("deviceIdiom"), std::string("phone"));
  MorApplication& phone = launch(true);
  settle();
  EXPECT_EQ(phone.topView()->lock().lockedRotation, 1) << "a phone with nothing stored locks to portrait";
  phone.window()->resize(667, 375);
  QTest::qWait(20);
  EXPECT_EQ(phone.lifeCycle().realRotation(), 1) << "held in portrait";
}

// A settings file handed in that switches the rotation lock on holds the window at once,
// in the orientation it has then; one that switches it off lets it turn at once.
TEST_F(Shell, ImportedRotationLockTakesEffectAtOnce) {
  notFirstStart();
  MorApplication& app = launch();
  settle();
  ASSERT_EQ(app.topView()->lock().lockedRotation, 0);
  ASSERT_EQ(app.lifeCycle().realRotation(), 3);
  auto handIn = [&](int rotationLock, const std::string& name) {
    const std::string file = tempDir("settings") + "/" + name + ".bvsettings";
    std::ofstream(file) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>"
                        << UserDefaults::prefixed("rotationLock") << "</key><integer>" << rotationLock
                        << "</integer></dict></plist>";
    app.lifeCycle().openFile(file);
  };
  handIn(1, "locked");  // portrait, handed in while the window is landscape
  ASSERT_TRUE(runEventsUntil([&] { return app.topView()->lock().lockedRotation != 0; }, 20000));
  EXPECT_EQ(app.topView()->lock().lockedRotation, 3) << "locked in the orientation of that moment";
  app.window()->resize(768, 1024);
  QTest::qWait(20);
  EXPECT_EQ(app.lifeCycle().realRotation(), 3) << "held in landscape";

  handIn(0, "unlocked");
  ASSERT_TRUE(runEventsUntil([&] { return app.topView()->lock().lockedRotation == 0; }, 20000));
  app.window()->resize(760, 1020);
  QTest::qWait(20);
  EXPECT_EQ(app.lifeCycle().realRotation(), 1) << "free to turn";
}

TEST_F(Shell, LongPressOnConnectOpensOnePickerThatConnects) {
  Host host;
  MorApplication& app = launch();
  settle();
  StringDict d = hostConfiguration(host.listener.port());
  app.emulate();
  QPushButton* connect = app.frame()->connectButton();
  QTest::mousePress(connect, Qt::LeftButton);
  // Held until the long press is recognised (its timer has fired), then let go.
  EXPECT_TRUE(runEventsUntil([&] { return app.sessionBar().connectPop() != nullptr; }, 30000));
  QTest::mouseRelease(connect, Qt::LeftButton);
  ASSERT_NE(app.sessionBar().connectPop(), nullptr);
  EXPECT_TRUE(app.sessionBar().connectPop()->isVisible());
  EXPECT_FALSE(app.isConnected()) << "a long press does not connect by itself";
  QWidget* first = app.sessionBar().connectPop();
  app.sessionBar().connectButtonTapped(true);
  EXPECT_EQ(app.sessionBar().connectPop(), first) << "at most one picker";
  EXPECT_EQ(app.sessionBar().connectPicker()->findChildren<QPushButton*>().size(), 0) << "no Done, add or connect buttons";
  int row = static_cast<int>(model().tpxData().size()) - 1;
  ASSERT_EQ(model().tpxData()[row].value("Filename"), d.value("Filename"));
  app.sessionBar().connectPicker()->openRow(row);
  ASSERT_TRUE(host.acceptSession(app));
  EXPECT_TRUE(runEventsUntil([&] { return app.sessionBar().connectPop() == nullptr; }, 2000)) << "the picker closes";
  app.sessionBar().connectButtonTapped(true);
  EXPECT_EQ(app.sessionBar().connectPop(), nullptr) << "a long press while connected does nothing";
  EXPECT_EQ(app.sessionBar().disconnectPop(), nullptr);
  app.sessionBar().connectButtonTapped(false);
  ASSERT_NE(app.sessionBar().disconnectPop(), nullptr) << "the tablet asks to confirm a disconnect";
  EXPECT_TRUE(app.isConnected());
}

// A host that never answers the connect: its queue of connections waiting to be
// accepted is full, so the kernel drops the session's SYN.
class SilentHost {
 public:
  SilentHost() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 0);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    for (int i = 0; i < 4; ++i) {
      int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers.push_back(c);
    }
    QTest::qWait(100);
  }
  ~SilentHost() {
    for (int c : fillers) close(c);
    close(fd);
  }
  int fd = -1;
  int port = 0;
  std::vector<int> fillers;
};

TEST_F(Shell, ConnectTimeOutAndRefusalReachThePerson) {
  MorApplication& app = launch();
  settle();
  {
    SilentHost silent;
    app.connectUsingDictionary(hostConfiguration(silent.port));
    QTest::qWait(300);
    ASSERT_NE(app.appRecord()->connection, nullptr);
    ASSERT_EQ(app.appRecord()->socket, -2) << "still connecting";
    EXPECT_EQ(app.frame()->connectButton()->text(), "Disconnect");
    clock.advance(20900);
    QTest::qWait(300);
    EXPECT_TRUE(prompt.asked_.empty()) << "not yet: the limit is 21 seconds";
    clock.advance(200);
    ASSERT_TRUE(runEventsUntil([&] { return !prompt.asked_.empty(); }, 5000));
    EXPECT_EQ(prompt.asked_.back().title, "Connection Error");
    EXPECT_EQ(prompt.asked_.back().message, "Connection timed out.");
    EXPECT_EQ(prompt.asked_.back().cancelTitle, "Disconnect");
    ASSERT_TRUE(runEventsUntil([&] { return !app.appRecord()->connection; }, 5000));
    EXPECT_TRUE(app.frame()->disconnectedShown());
    EXPECT_EQ(app.frame()->connectButton()->text(), "Connect");
  }
  prompt.asked_.clear();
  int closedPort;
  {
    LoopbackListener gone;
    closedPort = gone.port();
  }
  app.connectUsingDictionary(hostConfiguration(closedPort));
  ASSERT_TRUE(runEventsUntil([&] { return !prompt.asked_.empty() && !app.appRecord()->connection; }, 10000));
  EXPECT_EQ(prompt.asked_.back().message, "Connection to 127.0.0.1 failed");
  EXPECT_EQ(prompt.asked_.back().cancelTitle, "Disconnect");
  EXPECT_TRUE(app.frame()->disconnectedShown());
}

TEST_F(Shell, PhoneEditorCoversTheListAndGoesBack) {
  defaults.setObject(UserDefaults::prefixed("deviceIdiom"), std::string("phone"));
  MorApplication& app = launch(true);
  settle();
  MorConfigViewController* list = app.configViewController();
  list->openRow(1);
  ConfigDetailEditor* editor = list->detailView();
  ASSERT_NE(editor->backButton(), nullptr);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->mapTo(app.window(), QPoint(0, 0)).x(), 0) << "the editor covers the list";
  QTest::mouseClick(editor->backButton(), Qt::LeftButton);
  EXPECT_FALSE(editor->isVisible());
  EXPECT_TRUE(list->isVisible());
}

// Global Options: behind the list's row on the phone, the detail pane's root on the tablet;
// "Add New Configuration" adds one and opens it in the editor.
TEST_F(Shell, GlobalOptionsAreReachedFromTheListOnBothDevices) {
  for (bool phone : {true, false}) {
    SCOPED_TRACE(phone ? "phone" : "tablet");
    if (phone) defaults.setObject(UserDefaults::prefixed("deviceIdiom"), std::string("phone"));
    else defaults.removeObject(UserDefaults::prefixed("deviceIdiom"));
    MorApplication& app = launch(phone);
    settle();
    app.config();
    MorConfigViewController* list = app.configViewController();
    MorConfigEntryViewController* options = list->globalOptions();
    ASSERT_NE(options, nullptr);
    if (phone) {
      ASSERT_NE(list->globalOptionsRow(), nullptr);
      EXPECT_FALSE(options->isVisible());
      QTest::mouseClick(list->globalOptionsRow(), Qt::LeftButton);
      EXPECT_TRUE(options->isVisible());
      EXPECT_EQ(options->mapTo(app.window(), QPoint(0, 0)).x(), 0) << "Options cover the list";
      EXPECT_EQ(options->accessibleName(), "Options");
    } else {
      EXPECT_EQ(list->globalOptionsRow(), nullptr) << "the tablet has no row for it";
      EXPECT_TRUE(options->isVisible()) << "the detail pane starts with Global Options";
      EXPECT_EQ(options->mapTo(app.window(), QPoint(0, 0)).x(), 321);
      EXPECT_EQ(options->accessibleName(), "Global Options");
    }
    size_t before = rowTitles().size();
    options->form()->row("Add New Configuration")->tap();
    ASSERT_EQ(rowTitles().size(), before + 1);
    EXPECT_EQ(list->currentRow(), 1);
    ConfigDetailEditor* editor = list->detailView();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_FALSE(options->isVisible());
    // The editor's back button: the list on the phone, Global Options on the tablet.
    QTest::mouseClick(editor->backButton(), Qt::LeftButton);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(options->isVisible(), !phone);
    shell.reset();
  }
}

// "Edit Settings" (with its feature on) shows the app-wide settings without their prefix
// and never a secret; "Export Configurations" opens the export screen.
TEST_F(Shell, GlobalOptionsEditSettingsAndExportRows) {
  notFirstStart();
  defaults.setObject(UserDefaults::prefixed("featureSet"), BoolMap{{"MOR_FEATURE_CONFIG_EDIT", true}});
  defaults.setObject(UserDefaults::prefixed("accountCode"), std::string("ACME"));
  ASSERT_TRUE(model().setConfigLockPassword("lock secret"));
  MorApplication& app = launch();
  settle();
  app.config();
  MorConfigEntryViewController* options = app.configViewController()->globalOptions();
  ASSERT_NE(options, nullptr);
  MorFormRow* edit = options->form()->row("Edit Settings");
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->available());
  edit->tap();
  auto* editor = app.window()->findChild<MorDictionaryEditViewController*>();
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(editor->form()->row("accountCode"), nullptr);
  EXPECT_EQ(editor->form()->row("accountCode")->shownValue(), "ACME");
  EXPECT_EQ(editor->form()->row("featureSet")->shownValue(), "MOR_FEATURE_CONFIG_EDIT=1");
  for (MorFormRow* r : editor->form()->rows()) {
    EXPECT_FALSE(r->title().startsWith("org.brisvale.")) << r->title().toStdString();
    EXPECT_NE(r->shownValue(), "lock secret");
  }
  options->form()->row("Export Configurations")->tap();
  auto* exporter = app.window()->findChild<MorExportViewController*>();
  ASSERT_NE(exporter, nullptr);
  EXPECT_EQ(exporter->exportTypes(), kMorExportTypesInitial);
}

// The layout rows of the portrait and landscape settings open the keyboards' layout
// picker; the chosen layout goes into the configuration that is saved.
TEST_F(Shell, LayoutRowsOpenTheLayoutPickerAndTheChoiceIsSaved) {
  MorApplication& app = launch();
  settle();
  app.config();
  MorConfigViewController* list = app.configViewController();
  list->openRow(1);
  ConfigDetailEditor* editor = list->detailView();
  editor->form()->row("Portrait Settings")->tap();
  auto* menu = qobject_cast<MorEmulationMenu*>(editor->shownPicker());
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->isVisible());
  menu->form()->row("Main Layout")->tap();
  MorKeybPicker* picker = nullptr;
  for (MorKeybPicker* p : app.window()->findChildren<MorKeybPicker*>())
    if (p->isVisible()) picker = p;
  ASSERT_NE(picker, nullptr) << "the picker of portrait main layouts is shown";
  EXPECT_FALSE(menu->isVisible());
  const auto& names = picker->keybList();
  auto vt220 = std::find(names.begin(), names.end(), "VT220");
  ASSERT_NE(vt220, names.end());
  picker->selectRow(int(vt220 - names.begin()) + 1);
  EXPECT_TRUE(menu->isVisible()) << "the choice returns to the settings";
  EXPECT_EQ(menu->form()->row("Main Layout")->shownValue(), "VT220");
  QTest::qWait(10);  // the picker's page goes
  editor->form()->row("Landscape Settings")->tap();  // leaving the portrait screen writes it back
  ASSERT_TRUE(list->syncAndSaveCurrentDictionary());
  StringDict saved = model().files().loadTpxfile(model().tpxData()[1].value("Filename"));
  EXPECT_EQ(saved.value("kbdLayoutP"), "VT220");
}

// The phone's "Macros" row pushes the session's macro screen over the list, with a way
// back; the tablet's list has no such row.
TEST_F(Shell, MacrosRowOpensTheSessionsMacroScreen) {
  for (bool phone : {true, false}) {
    SCOPED_TRACE(phone ? "phone" : "tablet");
    MorApplication& app = launch(phone);
    settle();
    app.config();
    MorConfigViewController* list = app.configViewController();
    if (!phone) {
      EXPECT_EQ(list->macrosRow(), nullptr);
      shell.reset();
      continue;
    }
    ASSERT_NE(list->macrosRow(), nullptr);
    ASSERT_TRUE(list->macrosRow()->isEnabled());
    QTest::mouseClick(list->macrosRow(), Qt::LeftButton);
    MorMacroViewController* screen = nullptr;
    for (MorMacroViewController* m : app.window()->findChildren<MorMacroViewController*>())
      if (m->isVisible()) screen = m;
    ASSERT_NE(screen, nullptr) << "the macro screen is shown";
    EXPECT_FALSE(screen->isPicker()) << "the session form, with the session's recorder";
    EXPECT_NE(screen->form()->row("Record Macro"), nullptr);
    EXPECT_EQ(screen->mapTo(app.window(), QPoint(0, 0)).x(), 0) << "it covers the list";
    QPointer<MorMacroViewController> gone(screen);
    QPushButton* back = nullptr;
    for (auto* b : app.window()->findChildren<QPushButton*>())
      if (b->isVisible() && b->accessibleName() == "Back to Configurations") back = b;
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_FALSE(screen->isVisible()) << "back on the list";
    QTest::qWait(10);
    EXPECT_TRUE(gone.isNull()) << "the screen goes with its page";
    shell.reset();
  }
}

// The editor's "Auto Login Macro" row opens the picker of the mode's macros; the chosen
// macro is saved in the configuration's file and shown again when it is opened again.
TEST_F(Shell, AutoLoginMacroPickedInTheEditorIsSavedAndShownAgain) {
  for (bool phone : {true, false}) {
    SCOPED_TRACE(phone ? "phone" : "tablet");
    std::ofstream(app_get_macro_directory() + "/dock.bvmacro") << "T Dock Login\nE 1\n";
    std::ofstream(app_get_macro_directory() + "/mainframe.bvmacro") << "T Mainframe\nE 0\n";
    MorApplication& app = launch(phone);
    settle();
    app.config();
    MorConfigViewController* list = app.configViewController();
    list->openRow(1);
    ConfigDetailEditor* editor = list->detailView();
    ASSERT_EQ(editor->configMode(), ConfigDetailEditor::kModeTE) << "a character-mode configuration";
    MorFormRow* row = editor->form()->row("Auto Login Macro");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isEnabled());
    row->tap();
    auto* picker = qobject_cast<MorMacroViewController*>(editor->shownPicker());
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isPicker());
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->form()->row("Mainframe"), nullptr) << "only the character-mode macros";
    ASSERT_NE(picker->form()->row("Dock Login"), nullptr);
    picker->form()->row("Dock Login")->tap();
    EXPECT_EQ(row->shownValue(), "Dock Login");
    EXPECT_EQ(editor->form()->row("Auto Login")->shownValue(), "1");
    EXPECT_EQ(editor->property("autologinMacroHash"), "dock.bvmacro");
    ASSERT_TRUE(list->syncAndSaveCurrentDictionary());
    std::string file = model().tpxData()[1].value("Filename");
    StringDict saved = model().files().loadTpxfile(file);
    EXPECT_EQ(saved.value("autologinMacroHash"), "dock.bvmacro");
    EXPECT_EQ(saved.value("autologin"), "1");
    // Read back from the file: the title comes from the macro the name points at.
    shell.reset();
    launch(phone);
    settle();
    shell->config();
    list = shell->configViewController();
    int reopened = -1;
    for (size_t i = 0; i < model().tpxData().size(); ++i)
      if (model().tpxData()[i].value("Filename") == file) reopened = static_cast<int>(i);
    ASSERT_GE(reopened, 0);
    list->openRow(reopened);
    EXPECT_EQ(list->detailView()->form()->row("Auto Login Macro")->shownValue(), "Dock Login");
    shell.reset();
  }
}

// A configuration edited with a password, its SSH key's pass phrase stored as the key
// screen stores it, saved and used for a real login: with every trace mask on, neither
// secret reaches the trace log, the configuration's file or the settings file.
class ShellSecrets : public Shell {
 protected:
  // Trusts the new host key; every other question (an error report, a password) is
  // cancelled, so the login can only use what was stored.
  struct Answers : BlockingPrompt {
    PromptResult show(const PromptRequest& request) override {
      asked.push_back(request);
      PromptResult r;
      r.result = request.title == "Unknown server" ? 1 : 0;
      return r;
    }
    std::vector<PromptRequest> asked;
  };
  void TearDown() override {
    shell.reset();  // before the prompt and the settings it uses go
    setBlockingPrompt(&prompt);
    setStandardUserDefaults(&defaults);
    fileDefaults.reset();
    Shell::TearDown();
  }
  Answers answers;
  std::unique_ptr<QSettingsUserDefaults> fileDefaults;
  PeerServer sshd{"sshd_peer.sh", "sshd", "remove"};  // removing also drops the test user
};

TEST_F(ShellSecrets, NeitherSecretReachesTheTraceTheFileOrTheSettings) {
  START_PEER_OR_SKIP(startServer(sshd, {"any", "ed25519"}));
  const std::string password = sshd.value("PASSWORD"), phrase = sshd.value("PASSPHRASE");
  ASSERT_FALSE(password.empty());
  ASSERT_FALSE(phrase.empty());
  const std::string settingsPath = tempDir("settings") + "/brisvale.conf";
  fileDefaults = std::make_unique<QSettingsUserDefaults>(settingsPath);
  setStandardUserDefaults(fileDefaults.get());
  const std::string log = model().files().debugLogFilePath();
  TE_Trace_SetOutputFile(log.c_str());
  ScopedTrace everything(0xFFFFFFFF, kRouteLogFile);
  // A key the host does not know, behind the pass phrase: the key is tried, then the
  // password logs in.
  std::string keygen;
  const std::string key = MorKeys::keyDirectory() + "/stranger";
  ASSERT_EQ(runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", phrase, "-f", key}, keygen), 0) << keygen;
  ASSERT_TRUE(secretStore().set("MorKeys", "DefPassphrase", phrase));

  MorApplication& app = launch();
  settle();
  app.config();
  MorConfigViewController* list = app.configViewController();
  list->addNewConfiguration();
  ConfigDetailEditor* editor = list->detailView();
  editor->form()->row("UNIX Terminal Emulation")->tap();
  StringDict& d = model().tpxData()[list->currentRow()];
  d.set("usePub", "1");
  d.set("sshPublicKey", key + ".pub");
  struct Typed {
    const char* row;
    std::string value;
  } const typed[] = {{"Name", "Secret Keeper"}, {"Prot.", "1"},  // SSH
                     {"Hostname", "127.0.0.1"},  {"Port", std::to_string(sshd.port)},
                     {"Username", sshd.value("USER")}, {"Password", password}};
  for (const Typed& t : typed) {
    MorFormRow* row = editor->form()->row(t.row);
    ASSERT_NE(row, nullptr) << t.row;
    row->enter(QString::fromStdString(t.value));
  }
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  setBlockingPrompt(&answers);
  list->connectWithCurrentDictionary();
  // The trace is written through at once: wait for the shell's first read, which comes
  // only after the key and the password.
  ASSERT_TRUE(runEventsUntil([&] { return read(log).find("Beginning read") != std::string::npos; }, 30000))
      << "no login";
  EXPECT_TRUE(app.isConnected());
  app.disconnect();
  settle();
  app.config();
  list->done();
  fileDefaults->synchronize();

  const std::string tpx = model().files().tpxFilePath() + "/" + d.value("Filename");
  const std::string files[] = {log, tpx, settingsPath};
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    std::string text = read(path);
    EXPECT_FALSE(text.empty()) << "written";
    EXPECT_EQ(text.find(password), std::string::npos) << "the password";
    EXPECT_EQ(text.find(phrase), std::string::npos) << "the pass phrase";
  }
  EXPECT_NE(read(tpx).find("passwordHash="), std::string::npos) << "the file keeps the handle only";
  // The key was opened with the pass phrase and offered, then the password logged in.
  const std::string trace = read(log);
  size_t rejected = trace.find("Public key rejected.");
  EXPECT_NE(rejected, std::string::npos);
  EXPECT_NE(trace.find("Beginning read", rejected), std::string::npos) << "logged in after the key";
  for (const PromptRequest& r : answers.asked)
    EXPECT_FALSE(r.isPassword) << "the stored password was used, nothing asked: " << r.title;
}

// This device's "Default" holds the stored password of an account on a host, or its key
// log-in with a key that host knows. A received archive names only that host, its port
// and the user: connected from the list, it logs in with neither (sshd accepts no
// log-in); the password is asked, and cancelled. The Default's stored password stays as
// it was, and the received configuration's file names none of what the Default holds.
// So too a received file that hides the Default's password handle, or the key log-in,
// behind a NUL inside braces ("passwordHash={<NUL>}" then "<handle>}<NUL>=x", which the
// session read as passwordHash=<handle>: sshd said "Accepted password"), handed in
// alone or in an archive: those entries are left out and told.
TEST_F(ShellSecrets, AReceivedConfigurationNeverLogsInWithWhatTheDefaultHolds) {
  START_PEER_OR_SKIP(startServer(sshd, {"any", "ed25519"}));
  const std::string password = sshd.value("PASSWORD");
  ASSERT_FALSE(password.empty());
  // A key the host knows, where the log-in looks for one.
  for (const char* name : {"id_ed25519", "id_ed25519.pub"})
    std::filesystem::copy_file(sshd.value("KEYS") + "/" + name, MorKeys::keyDirectory() + "/" + name);
  MorApplication& app = launch();
  settle();
  const std::string handle = MorConfigModel::storePassword(password, "");
  const auto hidden = [](const std::string& name, const std::string& what) {
    const std::string nul(1, '\0');
    return name + "={" + nul + "}\n" + what + "}" + nul + "=x\n";
  };
  const std::string toldNul = "its value holds a NUL byte, which a configuration file cannot carry";
  const struct {
    const char* title;
    std::vector<StringDict::Entry> held;
    std::string lines;  // what the received file holds besides the host
    bool bare;          // a .tpx handed in alone, else an archive entry
  } cases[] = {
      {"Password", {{"passwordHash", handle}}, "", false},
      {"Key", {{"usePub", "1"}, {"sshPublicKey", "id_ed25519.pub"}}, "", false},
      {"HiddenPassword", {{"passwordHash", handle}}, hidden("passwordHash", handle), true},
      {"HiddenPasswordArchive", {{"passwordHash", handle}}, hidden("passwordHash", handle), false},
      {"HiddenKey", {}, hidden("usePub", "1") + hidden("sshPublicKey", "id_ed25519.pub"), false},
  };
  setBlockingPrompt(&answers);
  const std::string log = sshd.dir + "/sshd.log";
  for (const auto& k : cases) {
    SCOPED_TRACE(k.title);
    StringDict* device = model().dictionaryWithTitle("Default");
    ASSERT_TRUE(device);
    for (const char* key : {"passwordHash", "usePub", "sshPublicKey"}) device->remove(key);
    for (const auto& [key, value] : k.held) device->set(key, value);
    ASSERT_TRUE(model().saveDictionaryWithFilename(device->value("Filename"), false));
    const std::string text = "ConfigTitle=" + std::string(k.title) +
                             "\nconfigType=0\nemulate=10\ncommtype=5\nnode=127.0.0.1\nsshport=" +
                             std::to_string(sshd.port) + "\nuser=" + sshd.value("USER") + "\n" + k.lines;
    const std::string archive = tempDir(k.title) + (k.bare ? "/received.tpx" : "/received.bvconfig");
    if (k.bare) {
      std::ofstream(archive, std::ios::binary) << text;
    } else {
      std::string error;
      auto zip = ZipWriter::create(archive, &error);
      ASSERT_TRUE(zip) << error;
      ASSERT_TRUE(zip->add(std::string(k.title) + ".tpx", text, &error)) << error;
      ASSERT_TRUE(zip->close(&error)) << error;
    }
    answers.asked.clear();
    const auto asked = [&](auto match) { return std::any_of(answers.asked.begin(), answers.asked.end(), match); };
    const auto passwordAsked = [&] { return asked([](const PromptRequest& r) { return r.isPassword; }); };
    app.lifeCycle().openFile(archive);
    ASSERT_TRUE(runEventsUntil(
        [&] { return asked([](const PromptRequest& r) { return r.title == "Import Finished"; }); }, 20000));
    if (!k.lines.empty()) {
      const auto finished = std::find_if(answers.asked.begin(), answers.asked.end(),
                                         [](const PromptRequest& r) { return r.title == "Import Finished"; });
      EXPECT_NE(finished->message.find(toldNul), std::string::npos) << finished->message;
    }
    const StringDict* received = model().dictionaryWithTitle(k.title);
    ASSERT_TRUE(received);
    const std::string file = received->value("Filename");
    const size_t before = readFile(log).size();  // what sshd logs of this log-in follows
    const auto accepted = [&] { return readFile(log).find("Accepted ", before) != std::string::npos; };
    app.configViewController()->connectWithDictionary(*received);
    ASSERT_TRUE(runEventsUntil([&] { return passwordAsked() || accepted(); }, 60000));
    EXPECT_FALSE(accepted()) << readFile(log).substr(before);
    EXPECT_TRUE(passwordAsked()) << "its own password is asked";
    if (app.isConnected()) app.disconnect();
    EXPECT_TRUE(runEventsUntil([&] { return !app.isConnected(); }, 30000));
    EXPECT_EQ(MorConfigModel::getPasswordForHash(handle), password) << "the Default's stays";
    const StringDict stored = model().files().loadTpxfile(file);
    for (const auto& [key, off] :
         std::vector<StringDict::Entry>{{"passwordHash", ""}, {"usePub", "0"}, {"sshPublicKey", ""}})
      EXPECT_EQ(stored.get(key), off) << key;
  }
}

// The passcode switch of Global Options asks with the shell's pad, over the whole window;
// the configuration-lock switch asks with the shell's password prompt.
TEST_F(Shell, GlobalOptionsLocksUseTheShellsPadAndPrompt) {
  MorApplication& app = launch();
  settle();
  app.config();
  MorConfigEntryViewController* options = app.configViewController()->globalOptions();
  MorFormRow* passcode = options->form()->row("Passcode Lock");
  ASSERT_NE(passcode, nullptr);
  // Keys pressed on the pad while the switch waits for it, one code at a time.
  std::vector<std::string> pending;
  std::function<void()> pressNext = [&] {
    auto* pad = qobject_cast<MorPinViewController*>(app.topView()->presented());
    if (!pad || pending.empty()) return;
    std::string faces = pending.front();
    pending.erase(pending.begin());
    for (char c : faces)
      QTest::mouseClick(pad->pinView()->key(c == 'C' ? PinPad::kCancelTag : c == '0' ? PinPad::kZeroTag : c - '0'),
                        Qt::LeftButton);
    if (!pending.empty()) QTimer::singleShot(20, pressNext);
  };
  auto pressLater = [&](std::vector<std::string> steps) {
    pending = std::move(steps);
    QTimer::singleShot(50, pressNext);
  };
  pressLater({"C"});
  passcode->enter("1");
  EXPECT_FALSE(model().hasPasscode());
  EXPECT_EQ(passcode->shownValue(), "0");
  EXPECT_EQ(app.topView()->presented(), nullptr) << "the pad is gone";
  pressLater({"1234", "5678", "1234", "1234"});
  passcode->enter("1");
  ASSERT_TRUE(model().hasPasscode());
  EXPECT_EQ(model().passcodeGuard().check("2345"), GuardedSecret::Check::Match) << "stored in the pad's encoding";
  EXPECT_EQ(passcode->shownValue(), "1");
  // Off: a wrong code leaves the lock; cancelling after it too.
  pressLater({"9999", "C"});
  passcode->enter("0");
  EXPECT_TRUE(model().hasPasscode());
  EXPECT_EQ(passcode->shownValue(), "1");
  pressLater({"9999", "1234"});
  passcode->enter("0");
  EXPECT_FALSE(model().hasPasscode());
  EXPECT_EQ(passcode->shownValue(), "0");
  EXPECT_EQ(app.mode(), MorApplication::kModeConfig) << "the configuration screens stay";

  MorFormRow* lock = options->form()->row("Configuration Lock");
  ASSERT_NE(lock, nullptr);
  size_t asked = prompt.asked_.size();
  prompt.pushText("gate 7");
  prompt.pushText("gate 7");
  lock->enter("1");
  EXPECT_TRUE(model().hasConfigLockPassword());
  ASSERT_EQ(prompt.asked_.size(), asked + 2);
  EXPECT_EQ(prompt.asked_[asked].title, "Configuration Password");
  EXPECT_TRUE(prompt.asked_[asked].isPassword);
  EXPECT_EQ(prompt.asked_[asked + 1].title, "Reenter Password");
  prompt.pushText("gate 7");
  lock->enter("0");
  EXPECT_FALSE(model().hasConfigLockPassword());
}

TEST_F(Shell, MacroButtonFollowsRecordingAndPlayback) {
  MorApplication& app = launch();
  settle();
  ASSERT_EQ(app.mode(), MorApplication::kModeConfig);
  QPushButton* macro = app.frame()->macroButton();
  struct Step {
    std::function<void()> call;
    const char* title;
    int mode;
  } steps[] = {
      {[&] { app.macroWillStartRecordingTo("m", app.appRecord(), nullptr); }, "Recording", MorApplication::kModeSession},
      {[&] { app.macroDidStopRecordingTo("m", app.appRecord()); }, "Macro", MorApplication::kModeSession},
      {[&] { app.config(); }, "Macro", MorApplication::kModeConfig},
      {[&] { app.macroDidStopRecordingTo("m", app.appRecord()); }, "Macro", MorApplication::kModeConfig},
      {[&] { app.macroWillStartPlayback("m", app.appRecord()); }, "Playing", MorApplication::kModeSession},
      {[&] { app.config(); }, "Playing", MorApplication::kModeConfig},
      {[&] { app.macroDidStopPlayback("m", app.appRecord()); }, "Macro", MorApplication::kModeSession},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    steps[i].call();
    EXPECT_EQ(macro->text().toStdString(), steps[i].title) << i;
    EXPECT_EQ(app.mode(), steps[i].mode) << i;
  }
}

// Stored passwords the secret store lost are told once, in the window, with the place
// of the damaged file: a loss found before the window is there, and one found later.
TEST_F(Shell, LostStoredPasswordsAreToldOnceInTheWindow) {
  takeSecretLosses();
  reportSecretLoss({"Stored passwords were lost: found early. The damaged store was kept as /kept/early.", "/kept/early"});
  launch();
  settle();
  auto lossAlerts = [&] {
    std::vector<std::string> messages;
    for (const PromptRequest& r : prompt.asked_)
      if (r.title == "Stored Passwords Lost") messages.push_back(r.message);
    return messages;
  };
  ASSERT_EQ(lossAlerts().size(), 1u);
  EXPECT_NE(lossAlerts()[0].find("/kept/early"), std::string::npos);

  ScopedSecretStore file{std::make_unique<FileSecretStore>(home + "/secrets")};
  ASSERT_TRUE(secretStore().set("Macro", "a", "x"));
  std::ofstream(home + "/secrets/secrets.bin", std::ios::trunc) << "damaged";
  EXPECT_FALSE(secretStore().get("Macro", "a"));
  EXPECT_FALSE(secretStore().get("Macro", "a"));
  settle();
  ASSERT_EQ(lossAlerts().size(), 2u) << "once for the second loss too";
  EXPECT_NE(lossAlerts()[1].find(home + "/secrets/secrets.bin.damaged-"), std::string::npos) << lossAlerts()[1];
}

// The program does not start on a documents folder of another user: it says why.
TEST_F(Shell, TheProgramRefusesADocumentsFolderOfAnotherUser) {
  std::string theirs = home + "/theirs";
  std::filesystem::create_directories(theirs);
  chmod(theirs.c_str(), 0777);
  if (geteuid() != 0 || chown(theirs.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "giving a folder away needs root";
  ProgramEnd program = runProgram(theirs, {});
  EXPECT_EQ(program.exitCode, 1);
  const std::string& said = program.errors;
  EXPECT_NE(said.find("brisvale: " + theirs + " belongs to another user"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(theirs + "/tpxfiles")) << "nothing was made in it";
}

TEST_F(Shell, HostThatForbidsTheDisconnect) {
  Host host;
  MorApplication& app = launch();
  settle();
  app.connectUsingDictionary(hostConfiguration(host.listener.port()));
  ASSERT_TRUE(host.acceptSession(app));
  app.appRecord()->preventDisconnect = true;
  app.sessionBar().connectButtonTapped();
  EXPECT_TRUE(app.isConnected());
  ASSERT_FALSE(prompt.asked_.empty());
  EXPECT_EQ(prompt.asked_.back().title, "Cannot Disconnect");
  EXPECT_EQ(prompt.asked_.back().message, "Disconnection must be performed by the host.");
  EXPECT_EQ(app.sessionBar().disconnectPop(), nullptr);
  app.features().set(MOR_FEATURE_PREVENT_DISCONNECT, false);
  app.disconnect();
  EXPECT_FALSE(app.isConnected()) << "without the switch the flag is not honoured";
}

TEST_F(Shell, LongPressOnTheKeyboardButtonShowsItOpaqueForTheOrientation) {
  MorApplication& app = launch();
  settle();
  app.emulate();
  std::string file = model().configuredWith().value();
  struct Shape {
    QSize window;
    const char* key;
    const char* otherKey;
  } shapes[] = {{{1024, 768}, "kbdTransparentL", "kbdTransparentP"}, {{768, 1024}, "kbdTransparentP", "kbdTransparentL"}};
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.key);
    app.window()->resize(shape.window);
    settle(50);
    model().setValueForKeyInDictionaryWithFilename("1", shape.key, file);
    model().setValueForKeyInDictionaryWithFilename("1", shape.otherKey, file);
    EXPECT_EQ(app.frame()->keyboardType(), 2) << "the keyboard is hidden";
    QPushButton* keyboard = app.frame()->keyboardButton();
    QTest::mousePress(keyboard, Qt::LeftButton);
    // Held until the long press is recognised (its timer has fired), then let go.
    EXPECT_TRUE(runEventsUntil([&] { return app.frame()->keyboardType() == 0; }, 30000));
    QTest::mouseRelease(keyboard, Qt::LeftButton);
    EXPECT_EQ(app.frame()->keyboardType(), 0);
    EXPECT_FALSE(app.frame()->isKeyboardTransparent());
    EXPECT_EQ(app.sessionBar().keyboardPop(), nullptr) << "a long press opens no picker";
    EXPECT_EQ(model().dictionaryWithFilename(file)->value(shape.key), "0");
    EXPECT_EQ(model().files().loadTpxfile(file).value(shape.key), "0") << "saved";
    EXPECT_EQ(model().dictionaryWithFilename(file)->value(shape.otherKey), "1") << "the other orientation";
    app.sessionBar().toggleKeyboardLongPress();
    EXPECT_EQ(app.frame()->keyboardType(), 2);
  }
}

void savePicture(QWidget* window, const std::string& name) {
  std::filesystem::create_directories(std::string(BV_PICTURES_DIR) + "/screens");
  window->grab().save(QString::fromStdString(std::string(BV_PICTURES_DIR) + "/screens/" + name));
}

// What the host has read from one client within the time given.
std::string readFromClient(int fd, const std::string& want, int ms = 5000) {
  std::string got;
  fcntl(fd, F_SETFL, O_NONBLOCK);
  runEventsUntil(
      [&] {
        char buffer[1024];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
        return got.find(want) != std::string::npos;
      },
      ms);
  return got;
}

// Switching the Scanner trace on in Debug Settings traces the attached sled at once (its
// details), not at the next battery poll a minute later.
TEST_F(Shell, ScannerTraceSwitchedOnTracesTheSledAtOnce) {
  MorSimulatedSled sled("serial:traced");
  ASSERT_TRUE(sled.valid());
  MorApplication& app = launch();
  settle();
  plugPorts({sled.terminalPath()});
  ASSERT_TRUE(runEventsUntil([&] { return app.scanners().scannerInfo().has_value(); }, 30000));
  const std::string detail = "serial:" + sled.terminalPath() + ": " + sled.terminalPath();
  auto logHas = [&](const std::string& text) {
    std::ifstream in(MorFileHandler::debugLogFilePath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {}).find(text) != std::string::npos;
  };
  test::TestMail mail;
  MorDebugMenu menu(model().features(), "Brisvale", mail);
  ASSERT_NE(menu.form()->row("Scanner"), nullptr);
  menu.form()->row("Scanner")->enter("1");
  // Well within the minute of the battery poll.
  EXPECT_TRUE(runEventsUntil([&] { return logHas(detail); }, 10000)) << "traced when the switch went on";
  menu.form()->row("Scanner")->enter("0");
  plugPorts({});
}

// A scanner plugged in while the program runs is found; its barcode reaches the connected
// host with the carriage return the configuration asks for; Global Options shows its
// information; pulling it out stops only that sled.
TEST_F(Shell, ScannerPluggedInWhileRunningReachesTheHost) {
  MorSimulatedSled first("serial:first"), second("serial:second");
  ASSERT_TRUE(first.valid() && second.valid());
  Host host;
  MorApplication& app = launch();
  settle();
  StringDict d = hostConfiguration(host.listener.port());
  d.set("scanEnter", "1");
  app.connectUsingDictionary(d);
  int fd = host.accept();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(runEventsUntil([&] { return app.isConnected(); }, 10000));
  readFromClient(fd, "\xff\xff", 300);  // the session's own negotiation first

  EXPECT_TRUE(app.scanners().accessories().empty());
  plugPorts({first.terminalPath(), second.terminalPath()});
  ASSERT_TRUE(runEventsUntil([&] { return app.scanners().accessories().size() == 2; }, 30000)) << "found by the look";
  ASSERT_TRUE(runEventsUntil([&] { return app.scanners().scannerInfo().has_value(); }, 30000));
  // The title bar's indicator turns into the battery gauge. A serial scanner cannot tell
  // its charge: the gauge says "NA", not an empty battery, and a poll keeps it so.
  MorIndicator* indicator = app.frame()->indicator();
  ASSERT_NE(indicator, nullptr);
  EXPECT_EQ(indicator->layerType(), MorIndicator::kBattery);
  EXPECT_LT(indicator->batteryLevel(), -5) << "not available";
  EXPECT_TRUE(indicator->isVisibleTo(app.frame())) << "seen while the title bar shows";
  EXPECT_GT(indicator->y(), app.frame()->titleBar()->geometry().bottom()) << "below the title bar, not under it";
  app.scanners().batteryPoll();
  EXPECT_LT(indicator->batteryLevel(), -5) << "the poll keeps it";
  savePicture(app.frame(), "scanner-attached-tablet.png");  // the session screen, gauge top right
  expectPicture(indicator->grab().toImage(), "scanner_indicator_not_available");
  ASSERT_TRUE(first.scan("4006381333931"));
  std::string got = readFromClient(fd, "4006381333931\r", 30000);
  EXPECT_NE(got.find("4006381333931\r"), std::string::npos) << got;

  // Global Options: the sled's details, last.
  MorConfigEntryViewController* options = app.configViewController()->globalOptions();
  ASSERT_NE(options, nullptr);
  ASSERT_NE(options->form()->section("Scanner Information"), nullptr);
  EXPECT_EQ(options->form()->sections().back()->header(), "Scanner Information");
  const QString info = options->form()->sections().back()->rows().at(0)->title();
  EXPECT_TRUE(info.contains(QString::fromStdString(second.terminalPath()))) << info.toStdString();

  // Pulled out: that sled goes, the other still reads.
  plugPorts({first.terminalPath()});
  second.unplug();
  ASSERT_TRUE(runEventsUntil([&] { return app.scanners().accessories().size() == 1; }, 30000));
  EXPECT_EQ(app.scanners().accessories()[0]->protocol(), "serial:" + first.terminalPath());
  EXPECT_EQ(indicator->layerType(), MorIndicator::kBattery) << "the gauge stays for the sled still there";
  EXPECT_LT(indicator->batteryLevel(), -5);
  ASSERT_TRUE(first.scan("0012345678905"));
  got = readFromClient(fd, "0012345678905\r", 30000);
  EXPECT_NE(got.find("0012345678905\r"), std::string::npos) << got;

  // In the background the sleds rest; back in front they read again.
  app.lifeCycle().applicationDidEnterBackground();
  EXPECT_FALSE(app.scanners().accessories()[0]->connected());
  app.lifeCycle().applicationWillEnterForeground();
  app.lifeCycle().applicationDidBecomeActive();
  EXPECT_TRUE(app.scanners().accessories()[0]->connected());
  plugPorts({});
  ASSERT_TRUE(runEventsUntil([&] { return app.scanners().accessories().empty(); }, 30000));
  EXPECT_EQ(options->form()->section("Scanner Information"), nullptr) << "gone with the last sled";
  EXPECT_EQ(indicator->layerType(), MorIndicator::kTitleBar) << "the title-bar handle again";
}

// The program's session screen is the session screen controller: the hardware
// keyboard's keys take the key road of the terminal view's text input (backspace as DEL
// with bsdel, Ctrl+[ as ESC: both lost when the screen sent keys to the runtime
// itself), and the on-screen keyboard, shown by a long press on the keyboard button,
// types through the same road.
TEST_F(Shell, SessionScreenKeysTakeTheKeyRoadFromBothKeyboards) {
  Host host;
  MorApplication& app = launch();
  settle();
  StringDict d = hostConfiguration(host.listener.port());
  d.set("bsdel", "1");
  app.connectUsingDictionary(d);
  int fd = host.accept();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(runEventsUntil([&] { return app.isConnected(); }, 10000));
  SessionScreen* screen = app.frame();
  EXPECT_EQ(screen->titleBar(), screen->navigationBar()) << "the bar's items sit in the title bar";
  EXPECT_EQ(screen->connectButton()->parentWidget()->parentWidget(), screen->titleBar());
  readFromClient(fd, "\xff\xff", 300);  // the session's own negotiation first

  struct HardwareKey {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::string bytes;
  };
  const HardwareKey keys[] = {
      {Qt::Key_A, Qt::NoModifier, "a"},
      {Qt::Key_Backspace, Qt::NoModifier, "\x7f"},
      {Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b"},
      {Qt::Key_Up, Qt::NoModifier, "\x1b[A"},
  };
  for (const HardwareKey& k : keys) {
    QTest::keyClick(screen->view(), k.key, k.modifiers);
    std::string got = readFromClient(fd, k.bytes);
    EXPECT_NE(got.find(k.bytes), std::string::npos) << "key " << k.key << " sent: " << got;
  }

  EXPECT_FALSE(screen->onScreenKeyboard());
  QTest::mousePress(screen->keyboardButton(), Qt::LeftButton);
  // Held until the long press is recognised (its timer has fired), then let go.
  EXPECT_TRUE(runEventsUntil([&] { return screen->onScreenKeyboard(); }, 30000));
  QTest::mouseRelease(screen->keyboardButton(), Qt::LeftButton);
  ASSERT_TRUE(screen->onScreenKeyboard());
  EXPECT_EQ(screen->keyboardType(), 0);
  MorKey* e = nullptr;
  for (MorKey* key : screen->findChildren<MorKey*>())
    if (key->isVisibleTo(screen) && key->accessibleName() == "e") e = key;
  ASSERT_NE(e, nullptr) << "the session's own layout shows its keys";
  EXPECT_LE(e->mapTo(screen, QPoint(0, 0)).y() + e->height(), screen->height());
  QTest::mouseClick(e, Qt::LeftButton);
  std::string got = readFromClient(fd, "e");
  EXPECT_NE(got.find('e'), std::string::npos) << got;

  // The keyboard's own Hide key puts it away again.
  MorKey* hide = nullptr;
  for (MorKey* key : screen->findChildren<MorKey*>())
    if (key->isVisibleTo(screen) && key->accessibleName() == "Hide keyboard") hide = key;
  ASSERT_NE(hide, nullptr);
  QTest::mouseClick(hide, Qt::LeftButton);
  EXPECT_FALSE(screen->onScreenKeyboard());
  EXPECT_EQ(screen->keyboardType(), 2);
}

// A key of the session screen's on-screen keyboards that shows, by its name.
MorKey* shownKey(QWidget* screen, const std::function<bool(MorKey*)>& which) {
  for (MorKey* key : screen->findChildren<MorKey*>())
    if (key->isVisibleTo(screen) && which(key)) return key;
  return nullptr;
}
MorKey* shownKey(QWidget* screen, const QString& name) {
  return shownKey(screen, [&](MorKey* k) { return k->accessibleName() == name; });
}
MorKey* shownKey(QWidget* screen, uint16_t value) {
  return shownKey(screen, [&](MorKey* k) { return k->realKeyValue() == value; });
}

// The camera's, the Secret Service's and the printers' libraries come with their plugin
// libraries, loaded on first use: the program itself maps none of them.
TEST_F(Shell, TheProgramMapsTheCameraSecretAndPrinterLibrariesOnlyThroughItsPlugins) {
  launch();
  settle();
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  auto mapped = [&](const char* name) { return text.str().find(name) != std::string::npos; };
  const struct {
    const char* library;
    const char* plugin;
  } pairs[] = {{"libQt6Multimedia", "libbrisvale-camera"}, {"libzbar", "libbrisvale-camera"},
               {"libsecret-1", "libbrisvale-secret-service"}, {"libcups", "libbrisvale-cups"}};
  for (const auto& p : pairs) EXPECT_TRUE(!mapped(p.library) || mapped(p.plugin)) << p.library;
}

// The camera is looked for once the window's first frame is out; camera scanning follows
// what is found unless the stored feature set names the switch, and the keyboard picker
// follows the switch.
TEST_F(Shell, CameraScanningFollowsTheCameraFoundAfterTheFirstFrame) {
  struct Case {
    bool camera;
    std::optional<bool> stored;
    bool on;
  } cases[] = {{false, {}, false}, {true, {}, true}, {true, false, false}, {false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "camera " << c.camera << " stored " << (c.stored ? int(*c.stored) : -1));
    camera = c.camera;
    cameraLooks = 0;
    if (c.stored)
      defaults.setObject(UserDefaults::prefixed("featureSet"), BoolMap{{"MOR_FEATURE_CAMERA_SCAN", *c.stored}});
    else
      defaults.removeObject(UserDefaults::prefixed("featureSet"));
    MorApplication& app = launch();
    EXPECT_EQ(cameraLooks, 0) << "not before the window shows";
    EXPECT_EQ(app.configModel().features().on(MOR_FEATURE_CAMERA_SCAN), c.stored.value_or(false));
    settle();
    EXPECT_EQ(cameraLooks, 1);
    EXPECT_EQ(app.configModel().features().on(MOR_FEATURE_CAMERA_SCAN), c.on);
    app.emulate();
    QTest::mouseClick(app.frame()->keyboardButton(), Qt::LeftButton);
    MorKeybPicker* picker = app.sessionBar().keyboardPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->typeMask(), keyboardPickerMask(false, true, c.on));
    shell.reset();
  }
}

// A key held on the on-screen keyboard stops repeating when the program goes to the
// background.
TEST_F(Shell, KeyRepeatStopsInTheBackground) {
  MorApplication& app = launch();
  settle();
  app.emulate();
  app.sessionBar().toggleKeyboardLongPress();
  SessionScreen* screen = app.frame();
  MorKey* e = nullptr;
  ASSERT_TRUE(runEventsUntil([&] { return (e = shownKey(screen, QString("e"))) != nullptr; }, 30000));
  MorKeyboard* keyboard = nullptr;
  for (QWidget* w = e->parentWidget(); w && !keyboard; w = w->parentWidget()) keyboard = dynamic_cast<MorKeyboard*>(w);
  ASSERT_NE(keyboard, nullptr);
  QTest::mousePress(e, Qt::LeftButton);
  ASSERT_TRUE(keyboard->keyTimerPending()) << "a held key waits to repeat";
  app.lifeCycle().applicationDidEnterBackground();
  EXPECT_FALSE(keyboard->keyTimerPending());
  QTest::mouseRelease(e, Qt::LeftButton);
}

// The on-screen keyboard's panel is as tall as its rows (no empty band under the keys of
// the phone's letters), and the small connection-state label stays off the keys.
TEST_F(Shell, KeyboardPanelFitsItsRowsAndTheStateLabelStaysOffIt) {
  for (bool phone : {true, false}) {
    SCOPED_TRACE(phone ? "phone" : "tablet");
    if (phone) defaults.setObject(UserDefaults::prefixed("deviceIdiom"), std::string("phone"));
    else defaults.removeObject(UserDefaults::prefixed("deviceIdiom"));
    MorApplication& app = launch(phone);
    settle();
    app.emulate();
    app.window()->resize(phone ? QSize(375, 667) : QSize(768, 1024));
    settle(50);
    app.sessionBar().toggleKeyboardLongPress();
    settle(50);
    SessionScreen* screen = app.frame();
    int keysTop = screen->height(), keysBottom = 0;
    for (MorKey* key : screen->findChildren<MorKey*>())
      if (key->isVisibleTo(screen)) {
        QRect r(key->mapTo(screen, QPoint(0, 0)), key->QWidget::size());  // MorKey::size is its key units
        keysTop = std::min(keysTop, r.top());
        keysBottom = std::max(keysBottom, r.bottom() + 1);
        EXPECT_FALSE(r.intersects(screen->connectionStateLabel()->geometry())) << key->accessibleName().toStdString();
      }
    ASSERT_GT(keysBottom, 0);
    EXPECT_LE(screen->height() - keysBottom, 12) << "an empty band under the keys";
    EXPECT_TRUE(screen->connectionStateLabel()->isVisible());
    EXPECT_LE(screen->connectionStateLabel()->geometry().bottom(), keysTop);
    shell.reset();
  }
}

// The keyboard button's tap opens one layout picker under the button; a layout chosen
// there shows at once and is stored for its kind in the session's file; the
// transparency controls store the opacity (1 - the slider) of the orientation; a turn of
// the window closes the picker.
TEST_F(Shell, KeyboardPickerChoosesLayoutsAndTransparencyForTheOrientation) {
  MorApplication& app = launch();
  settle();
  app.emulate();
  SessionScreen* screen = app.frame();
  const std::string file = model().configuredWith().value();
  QTest::mouseClick(screen->keyboardButton(), Qt::LeftButton);
  QPointer<QWidget> pop = app.sessionBar().keyboardPop();
  ASSERT_NE(pop, nullptr);
  EXPECT_TRUE(pop->isVisible());
  EXPECT_TRUE(app.sessionBar().showingPopover());
  MorKeybPicker* picker = app.sessionBar().keyboardPicker();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->typeMask() & 0x1CF, 0x1C8 | 0x004) << "a landscape window";
  EXPECT_TRUE(screen->onScreenKeyboard()) << "the picker shows the keyboard";
  EXPECT_FLOAT_EQ(picker->kbdAlpha(), 1.0f - float(screen->kbdAlpha())) << "the slider shows transparency";
  app.sessionBar().toggleKeyboard();
  EXPECT_EQ(app.sessionBar().keyboardPop(), pop) << "not opened twice while it shows";
  savePicture(app.window(), "keyboard-picker-tablet.png");

  struct Choice {
    QString row;
    const char* key;
    QString shownKey;
  } choices[] = {{"VT220", "kbdLayoutL", "Find"}, {"VT Keypad", "kbdKeypadLayoutL", "PF1"}};
  for (const Choice& c : choices) {
    QTreeWidgetItem* row = picker->rowTitled(c.row);
    ASSERT_NE(row, nullptr) << c.row.toStdString();
    picker->table()->itemClicked(row, 0);
    settle(50);
    EXPECT_EQ(model().dictionaryWithFilename(file)->value(c.key), c.row.toStdString());
    EXPECT_EQ(model().files().loadTpxfile(file).value(c.key), c.row.toStdString()) << "saved";
    EXPECT_NE(shownKey(screen, c.shownKey), nullptr) << c.shownKey.toStdString() << " on screen";
  }

  // Opacity 0.3 and a slider at 0.3 store 0.7.
  model().setValueForKeyInDictionaryWithFilename("0.3", "kbdAlphaL", file);
  screen->useDictionary(*model().dictionaryWithFilename(file), true);
  picker->setKbdAlpha(0.3f);
  EXPECT_EQ(model().files().loadTpxfile(file).value("kbdAlphaL"), "0.700000");
  EXPECT_NEAR(screen->kbdAlpha(), 0.7, 1e-6);
  picker->setKbdTransparent(!screen->isKeyboardTransparent());
  EXPECT_EQ(model().files().loadTpxfile(file).value("kbdTransparentL"),
            screen->isKeyboardTransparent() ? "1" : "0");
  EXPECT_EQ(model().dictionaryWithFilename(file)->value("kbdAlphaP"), model().defaultDictionary().value("kbdAlphaP"))
      << "the other orientation keeps its own";

  app.window()->resize(768, 1024);
  settle(50);
  EXPECT_EQ(app.lifeCycle().realRotation(), 1);
  EXPECT_EQ(app.sessionBar().keyboardPop(), nullptr) << "a turn closes the picker";
  EXPECT_FALSE(app.sessionBar().showingPopover());
}

// The phone's picker is a modal screen whose "Done" closes it.
TEST_F(Shell, PhoneKeyboardPickerIsAModalScreenClosedByDone) {
  defaults.setObject(UserDefaults::prefixed("deviceIdiom"), std::string("phone"));
  MorApplication& app = launch(true);
  settle();
  app.emulate();
  QTest::mouseClick(app.frame()->keyboardButton(), Qt::LeftButton);
  auto* modal = qobject_cast<MorModalScreen*>(app.topView()->presented());
  ASSERT_NE(modal, nullptr);
  EXPECT_EQ(modal->content(), app.sessionBar().keyboardPicker());
  EXPECT_EQ(app.sessionBar().keyboardPicker()->typeMask() & 0x007, 0x002) << "a portrait phone";
  savePicture(app.window(), "keyboard-picker-phone.png");
  QTest::mouseClick(modal->doneButton(), Qt::LeftButton);
  EXPECT_EQ(app.topView()->presented(), nullptr);
  EXPECT_EQ(app.sessionBar().keyboardPop(), nullptr);
  EXPECT_TRUE(app.frame()->onScreenKeyboard());
}

// The scroll button puts the terminal into scroll-back while it is selected.
TEST_F(Shell, ScrollButtonSwitchesBetweenZoomAndScrollBack) {
  MorApplication& app = launch();
  settle();
  app.emulate();
  QPushButton* scroll = app.frame()->scrollButton();
  ASSERT_TRUE(scroll->isVisible()) << "a character terminal";
  EXPECT_TRUE(app.frame()->zoomMode());
  QTest::mouseClick(scroll, Qt::LeftButton);
  EXPECT_TRUE(scroll->isChecked());
  EXPECT_FALSE(app.frame()->zoomMode());
  QTest::mouseClick(scroll, Qt::LeftButton);
  EXPECT_TRUE(app.frame()->zoomMode());
}

// A key remapped in the key editor sends its new text to the host and keeps it after a
// restart through the user key map; a reset gives the key its own text back. A macro key
// is never offered.
TEST_F(Shell, KeyEditorRemapsAKeyForTheHostAndAcrossARestart) {
  Host host;
  MorApplication* app = &launch();
  settle();
  StringDict d = hostConfiguration(host.listener.port());
  app->connectUsingDictionary(d);
  int fd = host.accept();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(runEventsUntil([&] { return app->isConnected(); }, 10000));
  readFromClient(fd, "\xff\xff", 300);
  app->emulate();
  app->sessionBar().toggleKeyboardLongPress();
  MorKey* e = shownKey(app->frame(), uint16_t('e'));
  ASSERT_NE(e, nullptr);

  e->macroLabel = "M1";
  app->sessionBar().mapKey(e);
  EXPECT_EQ(app->sessionBar().editPop(), nullptr) << "a macro key";
  e->macroLabel.clear();

  app->sessionBar().mapKey(e);
  EXPECT_EQ(app->mode(), MorApplication::kModeKeyEdit);
  MorKeyEditViewController* editor = app->sessionBar().keyEditor();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(app->sessionBar().editPop() && app->sessionBar().editPop()->isVisible());
  EXPECT_EQ(editor->keySends->text().toStdString(), "\\x0065");
  // Typed as a person types: into the editor, not to the host.
  editor->keySends->clear();
  QTest::keyClicks(editor->keySends, "zq");
  EXPECT_EQ(editor->keySends->text().toStdString(), "zq");
  editor->label->setText("ZQ");
  savePicture(app->window(), "key-editor-tablet.png");
  // The person closes the popover.
  QTest::keyClick(editor->keySends, Qt::Key_Escape);
  EXPECT_EQ(app->mode(), MorApplication::kModeSession);
  EXPECT_EQ(app->sessionBar().editPop(), nullptr);
  ASSERT_NE(app->keymap().entry('e'), nullptr);
  settle(50);
  e = shownKey(app->frame(), uint16_t('e'));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->accessibleName().toStdString(), "ZQ") << "the new label shows";
  QTest::mouseClick(e, Qt::LeftButton);
  std::string got = readFromClient(fd, "zq");
  EXPECT_NE(got.find("zq"), std::string::npos) << got;
  close(fd);

  // A restart reads the key map from its file.
  shell.reset();
  app = &launch();
  settle();
  app->connectUsingDictionary(d);
  fd = host.accept();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(runEventsUntil([&] { return app->isConnected(); }, 10000));
  readFromClient(fd, "\xff\xff", 300);
  app->emulate();
  app->sessionBar().toggleKeyboardLongPress();
  e = shownKey(app->frame(), uint16_t('e'));
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->remapped());
  QTest::mouseClick(e, Qt::LeftButton);
  got = readFromClient(fd, "zq");
  EXPECT_NE(got.find("zq"), std::string::npos) << got;

  // The editor's reset drops the entry at once, whatever the fields say.
  app->sessionBar().mapKey(e);
  app->sessionBar().keyEditor()->keySends->setText("other");
  app->sessionBar().keyEditor()->keyReset();
  EXPECT_EQ(app->keymap().entry('e'), nullptr);
  EXPECT_EQ(app->sessionBar().editPop(), nullptr);
  EXPECT_EQ(app->mode(), MorApplication::kModeSession);
  settle(50);
  e = shownKey(app->frame(), uint16_t('e'));
  ASSERT_NE(e, nullptr);
  QTest::mouseClick(e, Qt::LeftButton);
  got = readFromClient(fd, "e");
  EXPECT_EQ(got.find("zq"), std::string::npos) << got;
  EXPECT_NE(got.find('e'), std::string::npos) << got;
}

// The macro button's popover holds the screen the factory makes (the program's own makes
// the session's "Macros" screen); a person closing it brings the session screen back.
TEST_F(Shell, MacroPopoverFromTheFactoryAndItsClosing) {
  MorApplication& app = launch();
  settle();
  app.emulate();
  QPushButton* macro = app.frame()->macroButton();
  QTest::mouseClick(macro, Qt::LeftButton);
  ASSERT_NE(app.sessionBar().macroPop(), nullptr);
  EXPECT_NE(app.sessionBar().macroPop()->findChild<MorMacroViewController*>(), nullptr) << "the session's macro screen";
  EXPECT_EQ(app.mode(), MorApplication::kModeMacro);
  app.sessionBar().dismissMacroPop();
  EXPECT_EQ(app.sessionBar().macroPop(), nullptr);
  EXPECT_EQ(app.mode(), MorApplication::kModeSession);

  std::vector<bool> asked;
  app.setMacroScreenFactory([&](MorApplication&, bool characterMode) {
    asked.push_back(characterMode);
    return new QLabel("Macros");
  });
  QTest::mouseClick(macro, Qt::LeftButton);
  ASSERT_NE(app.sessionBar().macroPop(), nullptr);
  EXPECT_TRUE(app.sessionBar().macroPop()->isVisible());
  EXPECT_EQ(asked, std::vector<bool>{true});
  EXPECT_EQ(app.mode(), MorApplication::kModeMacro);
  EXPECT_TRUE(app.sessionBar().showingPopover());
  // A press elsewhere in the window closes it, and goes no further.
  QTest::mouseClick(app.frame()->configureButton(), Qt::LeftButton);
  EXPECT_EQ(app.sessionBar().macroPop(), nullptr);
  EXPECT_EQ(app.mode(), MorApplication::kModeSession) << "not the configuration screens";
  EXPECT_EQ(app.mode(), MorApplication::kModeSession);

  // Recording closes it; a turn of the window closes it.
  QTest::mouseClick(macro, Qt::LeftButton);
  app.macroWillStartRecordingTo("m", app.appRecord(), nullptr);
  settle(50);
  EXPECT_EQ(app.sessionBar().macroPop(), nullptr);
  EXPECT_EQ(app.mode(), MorApplication::kModeSession);
  app.macroDidStopRecordingTo("m", app.appRecord());
  QTest::mouseClick(macro, Qt::LeftButton);
  ASSERT_NE(app.sessionBar().macroPop(), nullptr);
  app.lifeCycle().rotate(app.lifeCycle().realRotation() == 1 ? 3 : 1);
  EXPECT_EQ(app.sessionBar().macroPop(), nullptr);
  EXPECT_EQ(app.mode(), MorApplication::kModeSession);
}

// Reference pictures of the screens in the tablet and phone profiles, on a light and a
// dark desktop scheme (BV_UPDATE_PICTURES=1 writes them anew; a copy of each grab is kept
// under the build tree's test-pictures/screens); on both every text of the window (the
// list, the session bar's title and buttons, the pad) stands 4.5:1 against its ground.
class ScreenPictures : public Shell, public ::testing::WithParamInterface<std::tuple<std::string, bool, bool>> {};

TEST_P(ScreenPictures, MatchTheReference) {
  auto [screen, phone, dark] = GetParam();
  test::ScopedDesktopScheme desktop(test::kDesktopSchemes[dark ? 1 : 0]);
  if (phone) defaults.setObject("org.brisvale.deviceIdiom", std::string("phone"));
  if (screen == "pin" || screen == "pin-miss") {
    notFirstStart();
    ASSERT_TRUE(model().setPasscode("2345"));
  }
  MorApplication& app = launch(phone);
  settle();
  if (screen == "session") app.emulate();
  // A connect under way to a host that does not answer.
  std::optional<SilentHost> silent;
  if (screen == "session-connecting") {
    silent.emplace();
    app.emulate();
    app.connectUsingDictionary(hostConfiguration(silent->port));
    ASSERT_TRUE(runEventsUntil([&] { return app.frame()->connectingShown() && app.frame()->isVisible(); }, 5000));
    settle();
    EXPECT_EQ(app.frame()->connectionStateLabel()->text(), "Connecting");
    EXPECT_TRUE(app.frame()->connectionStateLabel()->isVisible());
  }
  // The session screen with its on-screen keyboard, the window in either shape.
  if (screen.rfind("session-keyboard", 0) == 0) {
    app.emulate();
    const bool portrait = screen == "session-keyboard-portrait";
    QSize shape = phone ? QSize(375, 667) : QSize(768, 1024);
    app.window()->resize(portrait ? shape : shape.transposed());
    settle();
    app.sessionBar().toggleKeyboardLongPress();
    settle();
    ASSERT_TRUE(app.frame()->onScreenKeyboard());
  }
  if (screen == "pin-miss") pressPin("5555");
  app.appRecord()->pgl->caretvisible = 0;
  QImage grab = app.window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const std::string name = screen + (phone ? "-phone" : "-tablet") + (dark ? "-dark" : "") + ".png";
  // The passcode pad covers the window: its own texts are what a person reads.
  QWidget* shown = app.window();
  if (auto* pad = app.window()->findChild<MorPinViewController*>(); pad && pad->isVisible()) shown = pad;
  const QImage seen = shown == app.window() ? grab : grab.copy(QRect(shown->mapTo(app.window(), QPoint(0, 0)), shown->size()));
  for (const std::string& fault : test::unreadableTexts(shown, seen)) ADD_FAILURE() << "hard to read: " << fault;
  std::filesystem::create_directories(std::string(BV_PICTURES_DIR) + "/screens");
  grab.save(QString::fromStdString(std::string(BV_PICTURES_DIR) + "/screens/" + name));
  const std::string reference = std::string(BV_TEST_DATA) + "/" + name;
  if (getenv("BV_UPDATE_PICTURES")) grab.save(QString::fromStdString(reference));
  QImage expected = QImage(QString::fromStdString(reference)).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(expected.size(), grab.size()) << "no reference picture " << reference;
  int differing = 0;
  for (int y = 0; y < grab.height(); ++y)
    for (int x = 0; x < grab.width(); ++x) {
      QRgb p = grab.pixel(x, y), q = expected.pixel(x, y);
      differing += std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8 ||
                   std::abs(qBlue(p) - qBlue(q)) > 8;
    }
  EXPECT_LE(differing, grab.width() * grab.height() / 500) << name;
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenPictures,
                         ::testing::Combine(::testing::Values("list", "session", "pin", "pin-miss", "session-keyboard-portrait",
                                                              "session-keyboard-landscape", "session-connecting"),
                                            ::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           std::string n = std::get<0>(info.param) + (std::get<1>(info.param) ? "_phone" : "_tablet") +
                                           (std::get<2>(info.param) ? "_dark" : "");
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

TEST_F(Shell, DisconnectConfirmationPicture) {
  MorDiscConfirmViewController confirm(false);
  EXPECT_EQ(confirm.size(), QSize(184, 36));
  MorDiscConfirmViewController phone(true);
  EXPECT_EQ(phone.size(), QSize(3 + 88 + 83 + 1, 36));
  QImage grab = confirm.grab().toImage();
  std::filesystem::create_directories(std::string(BV_PICTURES_DIR) + "/screens");
  grab.save(QString(BV_PICTURES_DIR) + "/screens/disconnect-confirmation-tablet.png");
}

// The installation's bundle is a trusted road: a macro of an archive shipped with it
// keeps the key it is bound to (a file handed in does not).
TEST_F(Shell, AShippedMacroKeepsItsKey) {
  notFirstStart();
  const std::string bundle = tempDir("bundle");
  for (const auto& e : std::filesystem::directory_iterator(bundle_dir()))
    std::filesystem::create_symlink(e.path(), bundle + "/" + e.path().filename().string());
  const std::string macro = "T Site Enter\nL Go\nK 13\nE 1\nt go^M\n";
  std::string error;
  auto zip = ZipWriter::create(bundle + "/site.bvconfig", &error);
  ASSERT_TRUE(zip) << error;
  ASSERT_TRUE(zip->add("site.bvmacro", macro, &error)) << error;
  ASSERT_TRUE(zip->close(&error)) << error;
  setenv("BRISVALE_BUNDLE", bundle.c_str(), 1);
  launch();
  settle();
  unsetenv("BRISVALE_BUNDLE");
  EXPECT_EQ(readFile(MorFileHandler::macroFilePath() + "/site.bvmacro"), macro);
  MorMacroModel macros;
  macros.reloadMacros(kMacroTypeAll);
  auto bound = macros.macroObjectForKeyValue(13);
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->title, "Site Enter");
}

// A handed-in configuration's print file never names a file this device keeps: a name,
// in another spelling and for the second printer slot, naming the print the print
// service saved is left out and told in "Import Finished", and stored empty.
TEST_F(Shell, AHandedInConfigurationsPrintFileNamesNoFileOfThisDevice) {
  notFirstStart();
  MorApplication& app = launch();
  settle();
  const std::string prints = printFolderPath();
  std::filesystem::create_directories(prints);
  std::ofstream(prints + "/Office 1.pdf") << "%PDF";
  notePrintServiceFile(prints + "/Office 1.pdf");
  const std::string file = tempDir("handed") + "/printer.tpx";
  std::ofstream(file) << "ConfigTitle=Printer\nnode=printer.example\nprnopt2=2\n PRNFLLST2 =Office 1.pdf\nprnftype2=1\n";
  prompt.pushText("");  // the finished import's OK
  app.lifeCycle().openFile(file);
  ASSERT_TRUE(runEventsUntil([&] { return prompt.asked_.size() == 1; }, 20000));
  EXPECT_EQ(prompt.asked_[0].title, "Import Finished");
  EXPECT_EQ(prompt.asked_[0].message,
            "Configurations: Printer\n"
            "Left out of Printer: the print file \"Office 1.pdf\": this device keeps a file of that name already, and a "
            "received configuration never prints into it");
  const StringDict* saved = model().dictionaryWithTitle("Printer");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->get("prnfllst2"), "");
  EXPECT_EQ(saved->value("node"), "printer.example");
  EXPECT_EQ(readFile(prints + "/Office 1.pdf"), "%PDF");
}

// A configuration file handed in is stored only as the file store reads it back. A
// Windows-1252 file of 6 MB, 18 MB as UTF-8 and past the store's reading limit, is not
// imported: "Import Failed" says why, nothing is asked, and the saved configuration of
// its title stays as it was (before, "Import Finished" was told, the configuration never
// showed in the list, and the replaced one was gone). A UTF-16 file, little- or
// big-endian, comes in as the configuration it holds (before, an empty one named after
// the file, every line told as left out).
TEST_F(Shell, AHandedInConfigurationIsImportedOnlyAsItReadsBack) {
  notFirstStart();
  MorApplication& app = launch();
  settle();
  const std::string own = model().files().tpxFilePath() + "/own.tpx";
  std::ofstream(own) << "ConfigTitle=Big\nnode=own.example\n";
  model().loadTpxFiles();
  ASSERT_EQ(rows("Big"), 1);
  const auto utf16 = [](const std::u16string& text, bool little) {
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t u : text) {
      const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
      bytes += little ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
  };
  struct Case {
    const char* file;
    std::string text;
    const char* title;
    std::string message;  // "..." stands for the file's size
  } const cases[] = {
      {"big.tpx", "ConfigTitle=Big\nnode=received.example\nnote=" + std::string(6'000'000, '\x80') + "\n",
       "Import Failed",
       "The configuration Big was not imported: its file would be ... bytes, more than the 16,777,216 bytes a "
       "configuration file may hold."},
      {"wide.tpx", utf16(u"ConfigTitle=Wide Caf\u00E9\r\nnode=wide.example\r\n", true), "Import Finished",
       "Configurations: Wide Caf\xC3\xA9"},
      {"wide-be.tpx", utf16(u"ConfigTitle=Wide BE\r\nnode=wide.example\r\n", false), "Import Finished",
       "Configurations: Wide BE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = tempDir("handed") + "/" + c.file;
    std::ofstream(file, std::ios::binary) << c.text;
    const size_t asked = prompt.asked_.size();
    prompt.pushText("");  // the alert's OK
    app.lifeCycle().openFile(file);
    ASSERT_TRUE(runEventsUntil([&] { return prompt.asked_.size() > asked; }, 20000));
    QTest::qWait(0);
    ASSERT_EQ(prompt.asked_.size(), asked + 1) << "nothing is asked before it";
    EXPECT_EQ(prompt.asked_.back().title, c.title);
    const std::string& message = prompt.asked_.back().message;
    const size_t size = c.message.find("...");
    if (size == std::string::npos) {
      EXPECT_EQ(message, c.message);
    } else {
      EXPECT_EQ(message.substr(0, size), c.message.substr(0, size)) << message;
      EXPECT_TRUE(message.ends_with(c.message.substr(size + 3))) << message;
    }
  }
  EXPECT_EQ(rows("Big"), 1);
  EXPECT_EQ(model().dictionaryWithTitle("Big")->value("node"), "own.example");
  EXPECT_EQ(readFile(own), "ConfigTitle=Big\nnode=own.example\n");
  EXPECT_EQ(model().dictionaryWithTitle("Wide Caf\xC3\xA9")->value("node"), "wide.example");
  EXPECT_EQ(model().dictionaryWithTitle("Wide BE")->value("node"), "wide.example");
  EXPECT_EQ(rows("Wide Caf\xC3\xA9"), 1);
  EXPECT_EQ(prompt.unanswered_, 0);
}

}  // namespace
}  // namespace bv::test
