// Crash reports in the application: the real program killed by each fatal signal leaves
// a report; the next start asks for the passcode first, then offers the report; "Do Not
// Send" purges it; "Web" posts it to a local HTTPS server (200 purges it, a 500 and a
// dropped connection ask to try again, and Cancel keeps it); "Email" keeps it until the
// person confirms it went; the debug log goes only with its own consent.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <fstream>

#include "app/alerts/alert_panel.h"
#include "app/settings_screens/debug_settings.h"
#include "app/settings_screens/global_options.h"
#include "app/shell/application.h"
#include "app/shell/crash_reporter.h"
#include "app/shell/pin_view.h"
#include "app/shell/single_instance.h"
#include "lib/os/places.h"
#include "platform/crash/crash_collector.h"
#include "platform/forms/forms.h"
#include "platform/print/mail_handoff.h"
#include "platform/qt/run_loop.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "support/qt_app.h"
#include "support/slow_mail.h"
#include "support/tempdir.h"
#include "support/test_mail.h"
#include "support/python.h"
#include "support/test_config.h"
#include "support/x_program.h"
#include "session/connections/peer.h"
#include "platform/secrets/file_secret_store.h"
#include "platform/settings/qsettings_defaults.h"
#include "session/config/debug_options.h"

extern char** environ;

namespace bv::test {
namespace {

namespace fs = std::filesystem;

const std::thread::id mainThread = std::this_thread::get_id();

const std::string kReport = "Brisvale crash report\nsignal SIGSEGV\naddress 0x10\nversion 0.1\nend\n";

// The HTTPS upload sink: tests/peers/https_peer.py with a certificate of the test CA.
class UploadSink {
 public:
  UploadSink() {
    ready_ = system((std::string("bash ") + BV_PEERS_DIR + "/make_test_ca.sh " + certs_.path() + " >/dev/null").c_str()) == 0;
    peer_.start(bv::test::python3(), {QString(BV_PEERS_DIR) + "/https_peer.py", QString::fromStdString(certs_.file("server.pem")),
                            QString::fromStdString(certs_.file("server.key"))});
    while (ready_ && !peer_.canReadLine() && peer_.waitForReadyRead(60000)) {
    }
    const QString line = QString::fromUtf8(peer_.readLine()).trimmed();
    ready_ = ready_ && line.startsWith("PORT ");
    port_ = line.mid(5).toInt();
  }
  ~UploadSink() {
    peer_.closeWriteChannel();
    if (!peer_.waitForFinished(30000)) peer_.kill();
  }
  bool ready() const { return ready_; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  std::string ca() const { return certs_.file("ca.pem"); }
  // The requests the sink has recorded so far (JSON objects); a record still arriving (a
  // large body comes in pieces) is not one yet.
  std::vector<QJsonObject> requests() {
    records_ += peer_.readAllStandardError();
    std::vector<QJsonObject> out;
    for (const QByteArray& line : records_.left(records_.lastIndexOf('\n') + 1).split('\n'))
      if (!line.trimmed().isEmpty()) out.push_back(QJsonDocument::fromJson(line).object());
    return out;
  }

 private:
  TempDir certs_;
  QProcess peer_;
  QByteArray records_;
  bool ready_ = false;
  int port_ = 0;
};

class CrashReports : public ConnectionTest {
 protected:
  static void SetUpTestSuite() { ensureQtApplication(); }
  void SetUp() override {
    ConnectionTest::SetUp();
    setStandardUserDefaults(&defaults);
    defaults.setObject(UserDefaults::prefixed("copiedTpxDefaults"), true);
    crashDir = home + "/crash-reports";
    fs::create_directories(crashDir);
  }
  void TearDown() override {
    shell.reset();
    setStandardUserDefaults(nullptr);
    ConnectionTest::TearDown();
  }
  void plantReport(const std::string& text = kReport) {
    std::ofstream(MorCrashCollector::pendingPath(crashDir), std::ios::binary) << text;
  }
  bool pending() { return MorCrashCollector::hasPendingReport(crashDir); }
  // Global Options' Debug Settings, as the person taps through to them; null when missing.
  static MorDebugMenu* openDebugSettings(MorApplication& app) {
    app.config();
    MorConfigEntryViewController* options = app.configViewController()->globalOptions();
    if (!options) return nullptr;
    options->form()->row("Debug Settings")->tap();
    return app.window()->findChild<MorDebugMenu*>();
  }
  // service: the mail hand-off (none: the recording one).
  MorApplication& launch(MailService* service = nullptr) {
    ApplicationOptions o;
    o.wallClock = [] { return int64_t{1'800'000'000}; };
    o.exit = [] {};
    o.hasCamera = [] { return false; };
    o.wedgeDevices = [] { return std::vector<std::string>{}; };
    o.crashDirectory = crashDir;
    o.crashServerCaFile = sink ? sink->ca() : "";
    mail.handOff = [this](const MailMessage& m, std::string*) {
      mails.push_back(m);
      for (const MailAttachment& a : m.attachments) attachments.push_back(readFile(a.path));
      return true;
    };
    o.mail = service ? service : &mail;
    shell = std::make_unique<MorApplication>(o);
    QObject::connect(&shell->crashReporter(), &MorCrashReporter::uploadEnded,
                     [this](bool succeeded) { uploadsEnded.push_back(succeeded); });
    QObject::connect(&shell->crashReporter(), &MorCrashReporter::uploadCancelled, [this] { ++uploadsCancelled; });
    shell->launch();
    setBlockingPrompt(&prompt);  // the test answers the questions (the offer comes after the launch)
    return *shell;
  }
  // Waits until the nth question has been asked; its title.
  std::string asked(size_t n) {
    if (!runEventsUntil([&] { return prompt.asked_.size() >= n; }, 30000)) return "(none)";
    return prompt.asked_[n - 1].title;
  }
  void answer(int button, const std::string& text = "") { prompt.push({button, text, false}); }
  void useServer(const std::string& path) {
    defaults.setObject(UserDefaults::prefixed("crashReportServer"), sink->url(path));
  }
  std::string uploadedBody(size_t index) {
    std::vector<QJsonObject> r;
    runEventsUntil([&] { return (r = sink->requests()).size() > index; }, 30000);
    return r.size() > index ? r[index]["body"].toString().toStdString() : "";
  }

  MemoryUserDefaults defaults;
  ScopedSecretStore secrets{std::make_unique<MemorySecretStore>()};
  std::string crashDir;
  std::unique_ptr<UploadSink> sink;
  std::unique_ptr<MorApplication> shell;
  test::TestMail mail;
  std::vector<MailMessage> mails;
  std::vector<std::string> attachments;
  // What the reporter's signals told.
  std::vector<bool> uploadsEnded;
  int uploadsCancelled = 0;
};

TEST_F(CrashReports, DoNotSendPurgesTheReport) {
  plantReport();
  answer(0);  // "Do Not Send"
  launch();
  EXPECT_EQ(asked(1), "Crash Detected");
  EXPECT_EQ(prompt.asked_[0].cancelTitle, "Do Not Send");
  EXPECT_EQ(prompt.asked_[0].okTitle, "Send Report");
  EXPECT_FALSE(pending());
}

TEST_F(CrashReports, NothingIsOfferedWhenCollectionIsOff) {
  plantReport();
  defaults.setObject(UserDefaults::prefixed("crashReportDisabled"), true);
  MorApplication& app = launch();
  EXPECT_TRUE(runEventsUntil([&] { return !app.lifeCycle().activationPending(); }, 30000));
  EXPECT_FALSE(app.crashReporter().haveCrashReport());
  EXPECT_TRUE(prompt.asked_.empty());
  EXPECT_TRUE(pending());
}

TEST_F(CrashReports, ThePasscodeIsAskedBeforeTheOffer) {
  plantReport();
  {
    TestConfig before;
    before.features.set(MOR_FEATURE_PASSCODE, true);
    ASSERT_TRUE(before.model.setPasscode("2345"));  // the pad's faces 1 2 3 4
  }
  MorApplication& app = launch();
  ASSERT_TRUE(runEventsUntil([&] { return app.lifeCycle().pinController() != nullptr; }, 30000));
  EXPECT_TRUE(prompt.asked_.empty()) << "no offer before the passcode";
  answer(0);
  MorPinView* pad = app.lifeCycle().pinController()->pinView();
  for (char c : std::string("1234")) QTest::mouseClick(pad->key(c - '0'), Qt::LeftButton);
  EXPECT_EQ(asked(1), "Crash Detected");
  EXPECT_FALSE(pending());
}

TEST_F(CrashReports, WebUploadPurgesOn200AndKeepsTheReportOnFailure) {
  sink = std::make_unique<UploadSink>();
  ASSERT_TRUE(sink->ready()) << "the HTTPS sink did not start";
  plantReport();
  // Send, no log, Web, an address.
  useServer("/crashreport.php");
  for (auto [button, text] : std::vector<std::pair<int, std::string>>{{1, ""}, {1, ""}, {1, "ops@example.org"}, {1, ""}})
    answer(button, text);
  launch();
  EXPECT_EQ(asked(1), "Crash Detected");
  EXPECT_EQ(asked(3), "Contact Email Address");
  const std::string body = uploadedBody(0);
  EXPECT_NE(body.find("name=\"email\"\r\n\r\nops@example.org\r\n"), std::string::npos) << body;
  EXPECT_NE(body.find(kReport), std::string::npos);
  EXPECT_EQ(body.find("debug_log"), std::string::npos) << "no log without consent";
  EXPECT_EQ(asked(4), "Submission Completed");
  EXPECT_FALSE(pending());
  EXPECT_EQ(uploadsEnded, std::vector<bool>{true});
  QJsonObject headers = sink->requests()[0]["headers"].toObject();
  EXPECT_EQ(headers["User-Agent"].toString(), "MorCrashReporter");
  EXPECT_TRUE(headers["Content-Type"].toString().startsWith("multipart/form-data; boundary=BrisvaleBoundary"));

  // A 500 and a dropped connection ask to try again; Cancel keeps the report.
  for (const char* path : {"/crashreport-500.php", "/crashreport-drop.php"}) {
    SCOPED_TRACE(path);
    shell.reset();
    prompt.asked_.clear();
    uploadsEnded.clear();
    plantReport();
    useServer(path);
    for (auto [button, text] : std::vector<std::pair<int, std::string>>{{1, ""}, {1, ""}, {0, ""}, {0, ""}})
      answer(button, text);
    launch();
    EXPECT_EQ(asked(4), "Submission Failed");
    EXPECT_EQ(prompt.asked_[2].title, "Contact Email Address");
    EXPECT_TRUE(runEventsUntil([&] { return !shell->crashReporter().uploading(); }, 30000));
    EXPECT_TRUE(pending()) << "a failed upload keeps the report";
    EXPECT_EQ(uploadsEnded, std::vector<bool>{false});
  }
  EXPECT_EQ(uploadsCancelled, 0);
}

// "Cancel" on the "Submitting Report" alert stops the upload and keeps the report.
TEST_F(CrashReports, CancellingAnUploadKeepsTheReport) {
  sink = std::make_unique<UploadSink>();
  ASSERT_TRUE(sink->ready()) << "the HTTPS sink did not start";
  plantReport();
  useServer("/stall");  // answers a little, then nothing
  for (auto [button, text] : std::vector<std::pair<int, std::string>>{{1, ""}, {1, ""}, {0, ""}}) answer(button, text);
  MorApplication& app = launch();
  ASSERT_TRUE(runEventsUntil([&] { return app.crashReporter().progressAlert() != nullptr; }, 30000));
  EXPECT_TRUE(app.crashReporter().uploading());
  QPushButton* cancel = nullptr;
  MorAlertView* progress = app.crashReporter().progressAlert();
  for (int i = 0; i < progress->buttonCount(); ++i)
    if (progress->button(i)->text() == "Cancel") cancel = progress->button(i);
  ASSERT_NE(cancel, nullptr);
  cancel->click();
  EXPECT_FALSE(app.crashReporter().uploading());
  EXPECT_EQ(app.crashReporter().progressAlert(), nullptr);
  EXPECT_TRUE(pending());
  EXPECT_EQ(prompt.asked_.size(), 3u) << "no further question";
  EXPECT_EQ(uploadsCancelled, 1);
  EXPECT_TRUE(uploadsEnded.empty());
}

TEST_F(CrashReports, EmailKeepsTheReportUntilConfirmedAndTheLogNeedsItsOwnConsent) {
  // A log larger than the tail: only its last 131,072 bytes go.
  std::string log = std::string(131073 - 4, 'L') + "TAIL";
  {
    std::ofstream(MorFileHandler::debugLogFilePath(), std::ios::binary) << log;
  }
  plantReport();
  // Send, include the log, Email, "Not Yet".
  for (int button : {1, 1, 0, 0}) answer(button);
  launch();
  EXPECT_EQ(asked(2), "Include Debug Log");
  EXPECT_EQ(asked(4), "Crash Report");
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].subject, "Brisvale Crash Log");
  EXPECT_EQ(mails[0].recipient, kMorCrashReportAddress);
  ASSERT_EQ(mails[0].attachments.size(), 2u);
  EXPECT_EQ(mails[0].attachments[0].name, "Brisvale.crash");
  EXPECT_EQ(attachments[0].substr(0, kReport.size()), kReport);
  EXPECT_EQ(mails[0].attachments[1].name, "debug.log");
  EXPECT_EQ(attachments[1].size(), 131072u);
  EXPECT_EQ(attachments[1], log.substr(1));
  EXPECT_TRUE(pending()) << "not yet sent: kept";
  EXPECT_FALSE(fs::exists(MorFileHandler::debugLogPath() + "/tmp.log"));

  // The next start: no log this time, to the site's own address, and the person says it went.
  shell.reset();
  prompt.asked_.clear();
  mails.clear();
  attachments.clear();
  defaults.setObject(UserDefaults::prefixed("crashReportAddress"), std::string("crashes@site.example.org"));
  for (int button : {1, 0, 0, 1}) answer(button);
  launch();
  EXPECT_EQ(asked(4), "Crash Report");
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].recipient, "crashes@site.example.org") << "the placeholder address is a setting";
  EXPECT_EQ(mails[0].attachments.size(), 1u) << "the log only with its consent";
  EXPECT_FALSE(pending());
}

// A damaged leftover report (a number that is none) never ends the program when the
// person agrees to send it: it is traced, purged, and nothing is sent.
TEST_F(CrashReports, ADamagedReportIsDroppedWhenThePersonAgreesToSendIt) {
  plantReport("Brisvale crash report\nsignal SIGSEGV\nversion 0.1\nexecutable /x\nbase 0xZZ\nframe 12\nend\n");
  for (int button : {1, 0}) answer(button);  // "Send Report", "Email"
  launch();
  EXPECT_EQ(asked(2), "Submission Method");
  ASSERT_TRUE(runEventsUntil([&] { return !pending(); }, 30000)) << "the damaged report is purged";
  EXPECT_TRUE(mails.empty());
  EXPECT_EQ(prompt.asked_.size(), 2u) << "no further question";
}

// The application's mail hand-off serves Debug Settings' "Email Debug Log" as well.
TEST_F(CrashReports, DebugSettingsMailThroughTheApplicationsHandOff) {
  MorApplication& app = launch();
  MorDebugMenu* debug = openDebugSettings(app);
  ASSERT_NE(debug, nullptr);
  debug->form()->row("Email Debug Log")->tap();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].subject, "Brisvale Debug Trace");
}

// Reading the report (symbols by addr2line) happens off the window's thread: the window
// keeps serving its events while it runs, and the mail waits for it.
TEST_F(CrashReports, TheReportIsReadOffTheWindowsThread) {
  plantReport();
  std::mutex m;
  std::condition_variable cv;
  bool released = false, called = false;
  std::thread::id readerThread;
  MorCrashReporter::Options o;
  o.directory = crashDir;
  mail.handOff = [this](const MailMessage& message, std::string*) {
    mails.push_back(message);
    return true;
  };
  struct HeldReader : MorCrashReportReader {
    std::function<std::optional<std::string>(const std::string&, std::string*)> read;
    std::optional<std::string> pendingReport(const std::string& directory, std::string* error) const override {
      return read(directory, error);
    }
  };
  auto reader = std::make_shared<HeldReader>();
  reader->read = [&](const std::string& directory, std::string* error) {
    std::unique_lock lock(m);
    readerThread = std::this_thread::get_id();
    called = true;
    cv.notify_all();
    // Held until the test has seen the window's events go on; never on the window's thread.
    if (readerThread != mainThread)
      cv.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
    return MorCrashCollector::pendingReport(directory, error);
  };
  MorCrashReporter reporter(o, mail, reader);
  setBlockingPrompt(&prompt);
  for (int button : {1, 0, 1}) answer(button);  // "Send Report", "Email", "Sent"
  reporter.handleCrashReport();
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return called; }));
  }
  EXPECT_NE(readerThread, mainThread);
  bool served = false;
  QTimer::singleShot(0, [&] { served = true; });
  EXPECT_TRUE(runEventsUntil([&] { return served; }, 30000)) << "the window's events go on";
  EXPECT_TRUE(mails.empty()) << "the mail waits for the report";
  {
    std::lock_guard lock(m);
    released = true;
  }
  cv.notify_all();
  ASSERT_TRUE(runEventsUntil([&] { return !mails.empty() && !pending(); }, 30000));
  ASSERT_EQ(mails[0].attachments.size(), 1u);
}

// The mail program may take its time (a desktop mail client may not return for long):
// after "Email" the window keeps answering while it runs; once it has ended the person is
// asked whether the report went, and "Sent" lets it go. (A stand-in xdg-email on the PATH
// takes three seconds and records what it was handed.)
TEST_F(CrashReports, TheWindowAnswersWhileTheMailProgramRuns) {
  test::SlowMailProgram program(home);
  plantReport();
  MorCrashReporter::Options o;
  o.directory = crashDir;
  MorCrashReporter reporter(o, desktopMailService());
  setBlockingPrompt(&prompt);
  for (int button : {1, 0, 1}) answer(button);  // "Send Report", "Email", "Sent"

  test::EventLoopWatch watch;
  reporter.handleCrashReport();
  EXPECT_EQ(asked(3), "Crash Report");
  EXPECT_GE(watch.elapsedMs(), 2500) << "asked before the mail program ended";
  EXPECT_LT(watch.longestSilenceMs(), test::kWindowAnswersWithinMs) << "the window answered nothing for " << watch.longestSilenceMs() << " ms";
  EXPECT_NE(program.runs().find("--attach " + crashDir + "/outgoing/Brisvale.crash"), std::string::npos)
      << program.runs();
  EXPECT_FALSE(pending()) << "sent: let go";
}

// "Email Debug Log", clicked while the mail program takes its time: the window keeps
// answering and the log goes out.
TEST_F(CrashReports, TheWindowAnswersWhileTheDebugLogIsMailed) {
  test::SlowMailProgram program(home);
  MorApplication& app = launch(&desktopMailService());
  MorDebugMenu* debug = openDebugSettings(app);
  ASSERT_NE(debug, nullptr);

  test::EventLoopWatch watch;
  QTest::mouseClick(debug->form()->row("Email Debug Log")->control(), Qt::LeftButton);
  EXPECT_LT(watch.longestSilenceMs(), test::kWindowAnswersWithinMs) << "the click returned only when the mail program had ended";
  ASSERT_TRUE(runEventsUntil([&] { return !program.runs().empty(); }, 15000));
  EXPECT_LT(watch.longestSilenceMs(), test::kWindowAnswersWithinMs) << "the window answered nothing for " << watch.longestSilenceMs() << " ms";
  EXPECT_NE(program.runs().find("Brisvale Debug Trace"), std::string::npos) << program.runs();
}

// The real program, killed by each fatal signal once it runs, leaves a report of it.
TEST_F(CrashReports, TheRealProgramLeavesAReportForEachFatalSignal) {
  struct Case {
    int sig;
    const char* name;
  } const cases[] = {{SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"}, {SIGFPE, "SIGFPE"}, {SIGABRT, "SIGABRT"}};
  for (auto [sig, name] : cases) {
    SCOPED_TRACE(name);
    TempDir documents;
    std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "BRISVALE_HOME=" + documents.path()};
    for (char** e = environ; *e; ++e)
      if (!std::string(*e).starts_with("QT_QPA_PLATFORM=") && !std::string(*e).starts_with("BRISVALE_HOME="))
        env.push_back(*e);
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = BV_BRISVALE_PROGRAM;
    argv = {program.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    // Running once its instance socket listens.
    setenv("BRISVALE_HOME", documents.path().c_str(), 1);
    std::string error;
    const std::string socket = SingleInstance::socketPath(documents.path(), &error);
    ASSERT_TRUE(runEventsUntil([&] { return fs::exists(socket); }, 60000)) << error;
    kill(pid, sig);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
    const std::string dir = documents.path() + "/crashes";
    ASSERT_TRUE(MorCrashCollector::hasPendingReport(dir));
    std::optional<std::string> report = MorCrashCollector::pendingReport(dir);
    ASSERT_TRUE(report);
    EXPECT_NE(report->find(std::string("signal ") + name + "\n"), std::string::npos) << *report;
    EXPECT_NE(report->find("version " + std::string(MorCrashCollector::programVersion())), std::string::npos);
    setenv("BRISVALE_HOME", home.c_str(), 1);
  }
}

// The planted secrets through the real program on a real X display: the auto-login macro
// types a secure text of the store at the telnetd's no-echo password prompt, the person
// types a password at the shell's no-echo prompt (stty -echo) on the keyboard, every trace
// category writes the debug log; then the program is killed by SIGSEGV. Neither secret
// is in the report the next start finds, nor in what it uploads (with the debug log, by
// its own consent, or without it), and the log goes only with that consent.
class PlantedSecrets : public CrashReports, public XProgramDriver {
 protected:
  PeerServer telnetd{"telnetd_peer.sh", "telnetd"};  // ended by the base's TearDown
};

TEST_F(PlantedSecrets, NeitherTheReportNorTheUploadCarriesThem) {
  const std::string missing = missingXTools();
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  START_PEER_OR_SKIP(startServer(telnetd));
  sink = std::make_unique<UploadSink>();
  ASSERT_TRUE(sink->ready()) << "the HTTPS sink did not start";
  const std::string secureText = telnetd.value("PASSWORD");  // the macro's secure text logs in
  const std::string typed = "typed-Hunter2-7731";
  ASSERT_FALSE(secureText.empty());

  // The program's documents are this test's: its store (the encrypted file), a session at
  // the telnetd whose auto-login macro sends the secure text, and every trace switch on.
  std::string account;
  {
    FileSecretStore store(home + "/secrets");
    account = store.storeUnique(kSecretServiceMacro, "secure", secureText);
  }
  ASSERT_FALSE(account.empty());
  fs::create_directories(home + "/macros");
  fs::create_directories(home + "/tpxfiles");
  std::ofstream(home + "/macros/login.bvmacro") << "T Login\nE 1\nw ogin: \nu\nw ord: \ns " << account << "\nt ^M\n\n";
  std::ofstream(home + "/tpxfiles/Planted.tpx") << "ConfigTitle=Planted\ncommtype=0\nnode=127.0.0.1\nport=" << telnetd.port
                                                << "\nemulate=12\nlines=24\ncol=80\nuser=" << telnetd.value("USER")
                                                << "\nautologin=1\nautologinMacroHash=login.bvmacro\n";
  {
    QSettingsUserDefaults settings(home + "/settings.ini");
    for (const DebugCategory& c : kDebugCategories) settings.setObject(UserDefaults::prefixed(c.key), true);
    settings.setObject(UserDefaults::prefixed("copiedTpxDefaults"), true);
    settings.synchronize();
  }

  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  map = home + "/ui.map";
  // On the X display (this test's own Qt runs offscreen), with the store of its documents.
  auto program = std::make_unique<PeerProcess>();
  ASSERT_TRUE(startMapped(*program, {"env", "QT_QPA_PLATFORM=xcb", "BRISVALE_SECRETS=file", BV_BRISVALE_PROGRAM}));
  click("row:Planted");
  click("Connect_to_Configuration");
  ASSERT_TRUE(waitFor("Terminal")) << "the session screen did not come; " << program->errors();
  // The shell's prompt ("$", or the test user's own) at the start of a line: logged in.
  ASSERT_TRUE(waitText("\n$") || waitText("bvpeer$", 1000)) << "the macro did not log in: " << snapshotText();
  click("Terminal");
  type("stty -echo; printf Secret:; read x; stty echo; echo; echo got-${#x}");
  key("Return");
  ASSERT_TRUE(waitText("Secret:")) << snapshotText();
  type(typed);
  key("Return");
  ASSERT_TRUE(waitText("got-" + std::to_string(typed.size()))) << snapshotText();
  EXPECT_EQ(snapshotText().find(typed), std::string::npos) << "the prompt did not echo";

  const std::string log = readFile(MorFileHandler::debugLogFilePath());
  EXPECT_NE(log.find("got-"), std::string::npos) << "the log traced the session";
  ::kill(program->pid(), SIGSEGV);
  program->wait(60000);
  program.reset();
  restoreDisplay();

  crashDir = home + "/crashes";
  std::optional<std::string> report = MorCrashCollector::pendingReport(crashDir);
  ASSERT_TRUE(report) << "the program left no report";
  EXPECT_NE(report->find("signal SIGSEGV\n"), std::string::npos) << *report;
  for (const std::string& secret : {secureText, typed}) EXPECT_EQ(report->find(secret), std::string::npos) << secret;
  for (const std::string& secret : {secureText, typed}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;

  // The next start, twice: with the debug log (its own consent) and without it.
  useServer("/crashreport.php");
  struct Start {
    int includeLog;
    bool logSent;
  } const starts[] = {{1, true}, {0, false}};
  for (size_t i = 0; i < std::size(starts); ++i) {
    SCOPED_TRACE(starts[i].logSent ? "with the log" : "without the log");
    shell.reset();
    prompt.asked_.clear();
    if (i > 0) plantReport(*report);  // the first upload purged it
    // Send, the log or not, Web, an address, the completion.
    for (auto [button, text] : std::vector<std::pair<int, std::string>>{
             {1, ""}, {starts[i].includeLog, ""}, {1, ""}, {1, "ops@example.org"}, {1, ""}})
      answer(button, text);
    launch();
    EXPECT_EQ(asked(1), "Crash Detected");
    const std::string body = uploadedBody(i);
    EXPECT_NE(body.find("signal SIGSEGV"), std::string::npos) << "the report went";
    EXPECT_EQ(body.find("debug_log") != std::string::npos, starts[i].logSent) << body.substr(0, 2000);
    EXPECT_EQ(body.find("got-") != std::string::npos, starts[i].logSent) << "the log's text";
    for (const std::string& secret : {secureText, typed}) EXPECT_EQ(body.find(secret), std::string::npos) << secret;
    EXPECT_EQ(asked(5), "Submission Completed");
    EXPECT_TRUE(runEventsUntil([&] { return !shell->crashReporter().uploading(); }, 30000));
  }
}

}  // namespace
}  // namespace bv::test
