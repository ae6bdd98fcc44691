// Remote configuration against the scripted HTTPS server (tests/peers/https_peer.py) with
// certificates of the test CA: each reply of the protocol step by step, downloads plain
// and encrypted, failures, and what is sent and stored.
#include "app/provisioning/remote_config.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "app/alerts/alert_entry.h"
#include "app/alerts/alert_panel.h"
#include "app/alerts/outside_work.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "session/config/file_store.h"
#include "session/exchange/export_model.h"
#include "session/macros/macro_model.h"
#include "support/archives.h"
#include "support/person_steps.h"
#include "support/qt_app.h"
#include "support/tempdir.h"
#include "support/python.h"
#include "support/test_config.h"

namespace bv {
namespace {

constexpr int64_t kNow = 1'800'000'000;

class RemoteConfig : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::ensureQtApplication();
    certs_ = new test::TempDir;
    script_ = new test::TempDir;
    ready_ = system((std::string("bash ") + BV_PEERS_DIR + "/make_test_ca.sh " + certs_->path() + " >/dev/null").c_str()) == 0;
    std::ofstream(script_->file("replies.json")) << "[]";
    peer_ = new QProcess;
    peer_->start(bv::test::python3(), {QString(BV_PEERS_DIR) + "/https_peer.py", QString::fromStdString(certs_->file("server.pem")),
                             QString::fromStdString(certs_->file("server.key")),
                             QString::fromStdString(script_->path())});
    while (ready_ && !peer_->canReadLine() && peer_->waitForReadyRead(60000)) {
    }
    const QString line = QString::fromUtf8(peer_->readLine()).trimmed();
    ready_ = ready_ && line.startsWith("PORT ");
    port_ = line.mid(5).toInt();
  }
  static void TearDownTestSuite() {
    peer_->closeWriteChannel();
    if (!peer_->waitForFinished(30000)) peer_->kill();
    delete peer_;
    delete certs_;
    delete script_;
  }
  void SetUp() override {
    ASSERT_TRUE(ready_) << "the HTTPS peer did not start";
    setenv("BRISVALE_HOME", docs_.path().c_str(), 1);
    setStandardUserDefaults(&defaults_);
    config_ = std::make_unique<test::TestConfig>();
    window_.resize(1024, 768);
    MorRemoteConfig::setConfigOption("remoteConfigURL", url());
  }
  void TearDown() override {
    remote_.reset();
    config_.reset();
    setStandardUserDefaults(nullptr);
  }
  static std::string url(const std::string& scheme = "https") {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + "/provision";
  }
  // The replies the server gives, in order (JSON objects of the peer's script).
  void script(const std::string& replies) {
    std::ofstream(script_->file("replies.json")) << replies;
    std::ofstream(script_->file("requests.jsonl"), std::ios::trunc);
  }
  // The request bodies the server received.
  std::vector<QJsonObject> requests() {
    std::vector<QJsonObject> out;
    std::ifstream in(script_->file("requests.jsonl"));
    for (std::string line; std::getline(in, line);) {
      QJsonObject record = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
      out.push_back(QJsonDocument::fromJson(record["body"].toString().toUtf8()).object());
    }
    return out;
  }
  std::string requestText() {
    std::ifstream in(script_->file("requests.jsonl"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The exchange, asking its questions through `prompt` (the agreeing one by default).
  MorRemoteConfig& start(BlockingPrompt* prompt = nullptr) {
    remote_ = std::make_unique<MorRemoteConfig>(model(), &window_, true, prompt ? prompt : &prompt_);
    remote_->caCertificatesFile = certs_->file("ca.pem");
    remote_->firstSendDelayMs = 0;
    // Above every wait below: on a starved machine the request must not end by its own
    // deadline (a failure with "Retry" too) while a test waits for the peer's answer.
    remote_->transferTimeoutMs = 120000;
    remote_->wallClock = [] { return kNow; };
    QObject::connect(remote_.get(), &MorRemoteConfig::finished, [this] { ++finished_; });
    EXPECT_TRUE(remote_->forceRemoteCheck());
    return *remote_;
  }
  bool waitForState(int state) {
    return runEventsUntil([&] { return remote_->state() == state; }, 60000);
  }
  bool waitForRequests(size_t n) {
    return runEventsUntil([&] { return requests().size() >= n; }, 30000);
  }
  // A configuration archive of one configuration titled "Provisioned", which is then
  // removed from the list (the download brings it back).
  std::string archive(const std::optional<std::string>& password) {
    StringDict d = model().defaultDictionary();
    d.set("ConfigTitle", "Provisioned");
    EXPECT_TRUE(model().files().writeDictionary(d));
    MorExportModel exporter(model());
    auto data = exporter.exportDataTypes(kMorExportConfigurations | kMorImportOverwrite, password);
    EXPECT_TRUE(data);
    std::filesystem::remove(model().files().tpxFilePath() + "/" + d.value("Filename"));
    model().loadTpxFiles();
    EXPECT_EQ(model().dictionaryWithTitle("Provisioned"), nullptr);
    return artefacts_.write(password ? "locked.bvconfig" : "plain.bvconfig", *data);
  }
  MorConfigModel& model() { return config_->model; }
  // Serves an archive of `settings` while the check is required. The settings are
  // refused before libplist reads them, so the exchange ends instead of the program: the
  // archive imports, nothing of its settings is stored.
  void expectSettingsRefused(const std::string& settings) {
    MorRemoteConfig::setConfigOption("remoteConfigRequired", true);
    std::string error;
    const std::string file = artefacts_.file("deep.bvconfig");
    auto zip = ZipWriter::create(file, &error);
    ASSERT_TRUE(zip) << error;
    ASSERT_TRUE(zip->add("Preferences.bvsettings", settings, &error)) << error;
    ASSERT_TRUE(zip->close(&error)) << error;
    ASSERT_LT(std::filesystem::file_size(file), 64u * 1024);
    script(R"([{"type": "application/bvconfig", "file": ")" + file + R"(", "filename": "deep.bvconfig"}])");
    MorRemoteConfig& r = start();
    ASSERT_TRUE(runEventsUntil([&] { return finished_ == 1; }, 60000));
    EXPECT_EQ(r.state(), kRemoteSucceeded);
    EXPECT_FALSE(defaults_.hasKey("org.brisvale.macroDebug"));
  }
  std::string option(const std::string& name) { return MorRemoteConfig::configOption(name); }

  static inline test::TempDir* certs_ = nullptr;
  static inline test::TempDir* script_ = nullptr;
  static inline QProcess* peer_ = nullptr;
  static inline bool ready_ = false;
  static inline int port_ = 0;
  test::TempDir docs_, artefacts_;
  MemoryUserDefaults defaults_;
  ScopedSecretStore secrets_{std::make_unique<MemorySecretStore>()};
  std::unique_ptr<test::TestConfig> config_;
  QWidget window_;
  std::unique_ptr<MorRemoteConfig> remote_;
  // The prompt handed in: it records each question and agrees (no process prompt is set,
  // so a question asked anywhere else would go unheard and be refused).
  struct AgreeingPrompt : BlockingPrompt {
    PromptResult show(const PromptRequest& request) override {
      asked.push_back(request);
      return PromptResult{1, "", false, false};
    }
    std::vector<PromptRequest> asked;
  } prompt_;
  int finished_ = 0;
};

// New settings are stored at once (the feature set after the person agreed, an http
// address refused), a failure offers "Retry", which sends a fresh first request; the
// download is imported, ends in success, clears "remoteConfigRequired", stamps the check
// and the success settings arrive when the exchange is released. Nothing secret is sent.
TEST_F(RemoteConfig, FromNewSettingsThroughRetryToADownload) {
  ASSERT_TRUE(model().setPasscode("4711"));
  ASSERT_TRUE(model().setConfigLockPassword("lock secret"));
  model().setLastConfigTime(kNow);
  MorRemoteConfig::setConfigOption("remoteConfigRequired", true);
  MorRemoteConfig::setConfigOption("hideTitleBar", true);
  ASSERT_TRUE(model().features().on(MOR_FEATURE_MACRO));
  const std::string file = archive(std::nullopt);
  script(R"([{"json": {"newSettings": {"featureSet": {"MOR_FEATURE_MACRO": false}, "accountCode": "ACME",
                                       "remoteConfigURL": "http://elsewhere.example/"},
                      "successSettings": {"hideTitleBar": false},
                      "responseType": "responseTypeFail", "responseFailRetry": true,
                      "responseFailMessage": "Try again"}},
             {"type": "application/bvconfig", "file": ")" + file + R"(", "filename": "site.bvconfig"}])");
  MorRemoteConfig& r = start();
  EXPECT_EQ(r.state(), kRemoteRequesting);
  EXPECT_EQ(r.panel().title(), "Requesting Configuration From Network");
  ASSERT_TRUE(waitForState(kRemoteFailedRetry));
  EXPECT_EQ(r.panel().message(), "Try again");
  EXPECT_EQ(r.panel().okButtonTitle(), "Retry");
  EXPECT_FALSE(model().features().on(MOR_FEATURE_MACRO)) << "the feature set applies at once";
  ASSERT_EQ(prompt_.asked.size(), 1u);
  EXPECT_NE(prompt_.asked[0].message.find("features"), std::string::npos);
  EXPECT_EQ(prompt_.asked[0].title, "Configuration Import");
  EXPECT_EQ(prompt_.asked[0].okTitle, "Yes");
  EXPECT_EQ(option("accountCode"), "ACME");
  EXPECT_EQ(option("remoteConfigURL"), url()) << "an http address is refused";
  EXPECT_EQ(option("hideTitleBar"), "1") << "success settings wait for success";

  r.alertViewButtonPressed(1);
  ASSERT_TRUE(runEventsUntil([&] { return finished_ == 1; }, 30000));
  EXPECT_EQ(r.state(), kRemoteSucceeded);
  model().loadTpxFiles();
  EXPECT_NE(model().dictionaryWithTitle("Provisioned"), nullptr);
  EXPECT_EQ(option("remoteConfigRequired"), "0");
  EXPECT_EQ(option("remoteConfigLastCheckDate"), std::to_string(kNow));
  remote_.reset();
  EXPECT_EQ(option("hideTitleBar"), "0");

  const std::vector<QJsonObject> sent = requests();
  ASSERT_EQ(sent.size(), 2u);
  for (const QJsonObject& q : sent) {
    EXPECT_EQ(q["requestType"].toString(), "requestTypeConfig");
    EXPECT_EQ(q["deviceID"].toString().size(), 36);
    EXPECT_EQ(q["bundleID"].toString(), kBrisvaleBundleIdentifier);
    const QJsonObject all = q["allSettings"].toObject();
    EXPECT_EQ(all["org.brisvale.configLockTimeout"].toString(), "2027-01-15 08:00:00 +0000");
    EXPECT_FALSE(all.contains("org.brisvale.Passcode"));
    EXPECT_FALSE(all.contains("org.brisvale.configLockPassword"));
  }
  EXPECT_EQ(sent[1]["accountCode"].toString(), "ACME");
  const std::string everything = requestText();
  EXPECT_EQ(everything.find("4711"), std::string::npos);
  EXPECT_EQ(everything.find("lock secret"), std::string::npos);
}

// Questions: without an OK title only the cancel button answers (canceled true), the
// cookie comes back unchanged; with one, OK answers. A failure with retry after an answer
// ends the exchange in 97 when "Retry" is pressed.
TEST_F(RemoteConfig, QuestionsAreAnsweredWithTheirCookie) {
  script(R"([{"json": {"responseType": "responseQuestion", "responseQuestionTitle": "Site",
                       "responseQuestionText": "store 12", "responseQuestionCookie": {"n": [1, "a"]}}},
             {"json": {"responseType": "responseQuestion", "responseQuestionTitle": "Sure",
                       "responseQuestionMessage": "Really?", "responseQuestionOK": "Yes",
                       "responseQuestionCancel": "No"}},
             {"json": {"responseType": "responseTypeFail", "responseFailRetry": true}}])");
  MorRemoteConfig& r = start();
  ASSERT_TRUE(waitForState(kRemoteQuestion));
  EXPECT_EQ(r.panel().title(), "Site");
  EXPECT_EQ(r.panel().textField()->text(), "store 12");
  EXPECT_TRUE(r.panel().textField()->isVisible() || r.panel().textField()->isVisibleTo(r.panel().box()));
  EXPECT_EQ(r.panel().okButtonTitle(), "OK");
  r.panel().textField()->setText("store 14");
  // The panel's own cancel button.
  QPushButton* cancel = nullptr;
  for (QPushButton* b : r.panel().box()->findChildren<QPushButton*>())
    if (b->text() == "Cancel") cancel = b;
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_TRUE(waitForRequests(2));
  ASSERT_TRUE(runEventsUntil([&] { return r.panel().title() == "Sure"; }, 30000));
  EXPECT_EQ(r.state(), kRemoteQuestion);
  EXPECT_EQ(r.panel().message(), "Really?");
  EXPECT_EQ(r.panel().okButtonTitle(), "Yes");
  EXPECT_EQ(r.panel().cancelButtonTitle(), "No");
  r.alertViewButtonPressed(1);
  ASSERT_TRUE(waitForState(kRemoteFailedRetry));
  r.alertViewButtonPressed(1);  // Retry after an answer cannot recover
  EXPECT_EQ(finished_, 1);
  EXPECT_EQ(r.state(), kRemoteFailedRetry);

  const std::vector<QJsonObject> sent = requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1]["requestType"].toString(), "responseQuestionReply");
  EXPECT_EQ(sent[1]["responseQuestionReplyText"].toString(), "store 14");
  EXPECT_TRUE(sent[1]["responseQuestionReplyCanceled"].toBool());
  EXPECT_EQ(QJsonDocument(sent[1]["responseQuestionCookie"].toObject()).toJson(QJsonDocument::Compact), R"({"n":[1,"a"]})");
  EXPECT_FALSE(sent[2]["responseQuestionReplyCanceled"].toBool());
  EXPECT_FALSE(sent[2].contains("responseQuestionCookie"));
}

// An encrypted archive asks for its password with an empty secure field; a wrong one asks
// again, the right one imports and succeeds.
TEST_F(RemoteConfig, EncryptedDownloadAsksUntilTheRightPassword) {
  MorRemoteConfig::setConfigOption("remoteConfigRequired", true);
  const std::string file = archive(std::string("right"));
  script(R"([{"type": "application/bvconfig", "file": ")" + file + R"(", "filename": "locked.bvconfig"}])");
  MorRemoteConfig& r = start();
  ASSERT_TRUE(waitForState(kRemotePassword));
  EXPECT_EQ(r.panel().title(), "Download Requires Password");
  EXPECT_EQ(r.panel().textField()->text(), "");
  EXPECT_EQ(r.panel().textField()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(r.panel().okButtonTitle(), "Import");
  r.panel().textField()->setText("wrong");
  r.alertViewButtonPressed(1);
  EXPECT_EQ(r.state(), kRemotePassword);
  EXPECT_EQ(r.panel().textField()->text(), "");
  EXPECT_EQ(finished_, 0);
  r.panel().textField()->setText("right");
  r.alertViewButtonPressed(1);
  EXPECT_EQ(r.state(), kRemoteSucceeded);
  EXPECT_EQ(finished_, 1);
  model().loadTpxFiles();
  EXPECT_NE(model().dictionaryWithTitle("Provisioned"), nullptr);
  EXPECT_EQ(option("remoteConfigRequired"), "0");
}

// The reported download: an archive of a few KB whose settings nest 300,000 levels deep,
// every 15 followed by as many closing tags in a comment (4 MB unpacked).
TEST_F(RemoteConfig, SettingsNestedDeepInADownloadAreRefused) {
  std::string settings = "<plist version=\"1.0\"><dict><key>org.brisvale.macroDebug</key><true/><key>deep</key>";
  for (int i = 0; i < 300000 / 15; ++i) {
    for (int k = 0; k < 15; ++k) settings += "<array>";
    settings += "<!--";
    for (int k = 0; k < 15; ++k) settings += "</dict";
    settings += "-->";
  }
  expectSettingsRefused(settings);
}

// Settings that begin with "<?>", a whole instruction for libplist, and nest one level
// too deep up to a "?>" in the innermost text (the reported file nested 550,000 levels
// so, and crashed every start).
TEST_F(RemoteConfig, SettingsNestedBehindAnInstructionAreRefused) {
  std::string settings = "<?><plist version=\"1.0\"><dict><key>org.brisvale.macroDebug</key><true/><key>deep</key>";
  for (int i = 0; i < 17; ++i) settings += "<array>";
  settings += "<string>?></string>";
  for (int i = 0; i < 17; ++i) settings += "</array>";
  expectSettingsRefused(settings + "</dict></plist>");
}

// Replies that end the exchange: a complete failure ends at once without a message; the
// others wait for their button. A reply of another type leaves the panel up until Cancel.
TEST_F(RemoteConfig, FailingRepliesEndTheExchange) {
  // An archive of one entry more than an archive may hold.
  const std::string crowded = artefacts_.file("crowded.bvconfig");
  test::ArchiveEntries entries;
  for (int i = 0; i < 1025; ++i) entries.emplace_back("e" + std::to_string(i) + ".tpx", "node=h\n");
  test::writeArchive(crowded, entries);
  if (HasFatalFailure()) return;
  struct Case {
    const char* name;
    std::string reply;
    int waitState;          // the state the reply leads to
    int button;             // pressed then (-1: none)
    int endState;
    std::string title;      // the panel's title while waiting ("" none)
    std::string message = "";  // and its message, when one is named
  } cases[] = {
      {"status 500", R"({"status": 500, "json": {}})", kRemoteFailed, -1, kRemoteFailed, ""},
      {"bad JSON", R"({"body": "{not json"})", kRemoteFailed, -1, kRemoteFailed, ""},
      {"not an object", R"({"json": [1, 2]})", kRemoteFailed, -1, kRemoteFailed, ""},
      {"failure with exit", R"({"json": {"responseFailExit": true, "responseFailTitle": "Stop"}})", kRemoteFailedExit,
       0, kRemoteFailedExit, "Stop"},
      {"failure without retry", R"({"json": {"responseType": "responseTypeFail"}})", kRemoteFailed, 0, kRemoteFailed,
       "Failed Communication"},
      {"unsupported file", R"({"type": "application/bvconfig", "body": "MZ", "filename": "../../tool.exe"})",
       kRemoteFailed, 0, kRemoteFailed, "Unsupported file received"},
      {"a file without a name", R"({"type": "application/bvconfig", "body": "PK"})", kRemoteFailed, 0, kRemoteFailed,
       "Could not process file"},
      {"a damaged password envelope", R"({"type": "application/bvconfig", "body": "QX", "filename": "site.bvconfig"})",
       kRemoteFailed, 0, kRemoteFailed, "Import Failed", "The file is damaged and cannot be opened."},
      {"an archive past the entry limit",
       R"({"type": "application/bvconfig", "file": ")" + crowded + R"(", "filename": "site.bvconfig"})", kRemoteFailed,
       0, kRemoteFailed, "Import Failed",
       "The file could not be imported: the archive holds 1,025 entries, more than the 1,024 an archive may hold."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    finished_ = 0;
    script("[" + c.reply + "]");
    MorRemoteConfig& r = start();
    if (c.button < 0) {
      ASSERT_TRUE(runEventsUntil([&] { return finished_ == 1; }, 30000));
    } else {
      ASSERT_TRUE(waitForState(c.waitState));
      EXPECT_EQ(r.panel().title(), c.title);
      if (!c.message.empty()) EXPECT_EQ(r.panel().message(), c.message);
      EXPECT_EQ(finished_, 0);
      r.alertViewButtonPressed(c.button);
      EXPECT_EQ(finished_, 1);
    }
    EXPECT_EQ(r.state(), c.endState);
    EXPECT_FALSE(r.panel().isVisible());
    remote_.reset();
  }
  // No download is left behind.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    EXPECT_EQ(e.path().filename().string().find("tool.exe"), std::string::npos);

  finished_ = 0;
  script(R"([{"type": "text/html", "body": "<html>maintenance</html>"}])");
  MorRemoteConfig& r = start();
  ASSERT_TRUE(waitForRequests(1));
  ASSERT_TRUE(runEventsUntil([&] { return !r.requestRunning(); }, 30000));
  EXPECT_EQ(r.state(), kRemoteRequesting);
  EXPECT_EQ(finished_, 0);
  r.alertViewButtonPressed(0);
  EXPECT_EQ(r.state(), kRemoteCancelled);
  EXPECT_EQ(finished_, 1);
}

// The server's answer arrives while a question is up (an import asking "Replace it?"):
// the transfer goes on inside the question, but the download is imported only once the
// question is answered, never under the code that asked it.
TEST_F(RemoteConfig, AnAnswerArrivingDuringAQuestionIsActedOnAfterIt) {
  const std::string file = archive(std::nullopt);
  script(R"([{"type": "application/bvconfig", "file": ")" + file + R"(", "filename": "site.bvconfig"}])");
  window_.show();
  int stateInside = 0;
  bool storedInside = true;
  test::PersonSteps person;
  person.then("the answer is in",
            [&] { return !OutsideWorkGate::shared().waiting().empty() || finished_ > 0; },
            [&] {
              stateInside = remote_->state();
              model().loadTpxFiles();
              storedInside = model().dictionaryWithTitle("Provisioned") != nullptr;
              test::PersonSteps::press("Replace", "No");
            });
  start();
  MorAlertView question(&window_);  // over the exchange's panel
  question.setTitle("Replace");
  question.setButtonTitles({"No", "Yes"});
  EXPECT_EQ(question.exec(), 0);
  EXPECT_EQ(stateInside, kRemoteDownloading) << "the download went on, its import waited";
  EXPECT_FALSE(storedInside) << "imported inside the question";
  EXPECT_EQ(requests().size(), 1u);
  ASSERT_TRUE(runEventsUntil([&] { return finished_ == 1; }, 30000));
  EXPECT_EQ(remote_->state(), kRemoteSucceeded);
  model().loadTpxFiles();
  EXPECT_NE(model().dictionaryWithTitle("Provisioned"), nullptr);
  EXPECT_TRUE(person.done());
}

// The server's answer arrives while a question of the person's is up: that question says
// the answer waits for it, and once it is answered the agreement the answer asks (a new
// feature set) waits for the person as a host's question does: it takes no keys until
// they turn to it. Before, nothing said the answer waited, and its question took the keys.
TEST_F(RemoteConfig, AnAnswerThatWaitedSaysSoAndItsQuestionWaits) {
  ASSERT_TRUE(model().features().on(MOR_FEATURE_MACRO));
  script(R"([{"json": {"newSettings": {"featureSet": {"MOR_FEATURE_MACRO": false}},
                      "responseType": "responseTypeFail", "responseFailRetry": true}}])");
  window_.show();
  MorAlertEntry asked(&window_);  // the exchange's questions as the application asks them
  std::string told;
  bool agreementWaited = false;
  test::PersonSteps person;
  person
      .then("the answer waits", [&] { return !OutsideWorkGate::shared().waiting().empty(); },
            [&] {
              told = test::PersonSteps::alert("Replace")->waitingWork();
              test::PersonSteps::press("Replace", "No");
            })
      .then("the agreement is asked", [] { return test::PersonSteps::alert("Configuration Import") != nullptr; },
            [&] {
              MorAlertView* agreement = test::PersonSteps::alert("Configuration Import");
              agreementWaited = agreement->waitingForPerson() && !agreement->isAncestorOf(QApplication::focusWidget());
              test::PersonSteps::press("Configuration Import", "Yes");
            });
  start(&asked);
  MorAlertView question(&window_);  // over the exchange's panel
  question.setTitle("Replace");
  question.setButtonTitles({"No", "Yes"});
  EXPECT_EQ(question.exec(), 0);
  ASSERT_TRUE(waitForState(kRemoteFailedRetry));
  EXPECT_TRUE(person.done());
  EXPECT_EQ(told, "Waiting until this is answered: the configuration server's answer.");
  EXPECT_TRUE(agreementWaited) << "the agreement took the keys";
  EXPECT_FALSE(model().features().on(MOR_FEATURE_MACRO)) << "the person agreed";
}

// The person quits while the server's answer waits at a question (one a file handed in
// asks): the answer is dropped with the program's end and never acted on, nothing of
// the download is imported. The program's event loop really ends, so the case runs in a
// process of its own.
TEST_F(RemoteConfig, AnAnswerWaitingAtAQuestionIsNotActedOnWhenThePersonQuits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string file = archive(std::nullopt);
  script(R"([{"type": "application/bvconfig", "file": ")" + file + R"(", "filename": "site.bvconfig"}])");
  auto quitWithTheAnswerWaiting = [&] {
    window_.show();
    OutsideWorkGate& gate = OutsideWorkGate::shared();
    test::PersonSteps person;
    person.then("the answer waits", [&] { return !gate.waiting().empty(); }, [&] { window_.close(); });
    callAfter(0, [&] {
      gate.post(&window_, "the import of a file handed in", [&] {
        start();
        MorAlertView question(&window_);
        question.setTitle("Replace");
        question.setButtonTitles({"No", "Yes"});
        question.exec();
      });
    });
    QApplication::exec();
    model().loadTpxFiles();
    fprintf(stderr, "imported: %s; waiting at the end: %zu\n",
            model().dictionaryWithTitle("Provisioned") ? "yes" : "no", gate.waiting().size());
    fflush(stderr);
    // This process's own server goes with it (it holds the pipe the result is read from).
    peer_->kill();
    peer_->waitForFinished(30000);
    _exit(0);
  };
  EXPECT_EXIT(quitWithTheAnswerWaiting(), ::testing::ExitedWithCode(0), "imported: no; waiting at the end: 0");
}

// The person closes the program over a question of the download's import (its settings
// set the passcode): the import stops there, and nothing of the download is written, its
// configuration included; the exchange does not end as a success. The program's end is
// for the whole process, so the case runs in a process of its own.
TEST_F(RemoteConfig, ADownloadClosedOverItsQuestionWritesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string plain = archive(std::nullopt);
  std::string error;
  const std::string file = artefacts_.file("passcode.bvconfig");
  {
    auto unpacked = ZipReader::open(plain, {}, &error);
    ASSERT_TRUE(unpacked) << error;
    auto zip = ZipWriter::create(file, &error);
    ASSERT_TRUE(zip) << error;
    for (size_t i = 0; i < unpacked->entries().size(); ++i) {
      std::string data;
      ASSERT_TRUE(unpacked->read(i, data, &error)) << error;
      ASSERT_TRUE(zip->add(unpacked->entries()[i].name, data, &error)) << error;
    }
    ASSERT_TRUE(zip->add("Preferences.bvsettings",
                         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>" +
                             UserDefaults::prefixed("Passcode") + "</key><string>1234</string></dict></plist>",
                         &error))
        << error;
    ASSERT_TRUE(zip->close(&error)) << error;
  }
  script(R"([{"type": "application/bvconfig", "file": ")" + file + R"(", "filename": "site.bvconfig"}])");
  // The person's close goes through while the question is up: it answers with its cancel.
  struct ClosingPrompt : BlockingPrompt {
    PromptResult show(const PromptRequest& request) override {
      asked += request.message;
      OutsideWorkGate::shared().quitAsked();
      OutsideWorkGate::shared().quitConfirmed();
      callAfter(0, [this] { answered = true; });
      return PromptResult{0, "", false, false};
    }
    std::string asked;
    bool answered = false;
  } closing;
  auto closeOverTheQuestion = [&] {
    window_.show();
    start(&closing);
    runEventsUntil([&] { return closing.answered; }, 60000);
    model().loadTpxFiles();
    fprintf(stderr, "asked: %s; imported: %s; passcode: %s; finished: %d\n", closing.asked.c_str(),
            model().dictionaryWithTitle("Provisioned") ? "yes" : "no", model().hasPasscode() ? "yes" : "no", finished_);
    fflush(stderr);
    peer_->kill();
    peer_->waitForFinished(30000);
    _exit(0);
  };
  EXPECT_EXIT(closeOverTheQuestion(), ::testing::ExitedWithCode(0),
              "asked: Set the passcode from the imported settings\\?; imported: no; passcode: no; finished: 0");
}

// A server that cannot be reached the safe way (an http address, a certificate of
// another authority) is shown with "Retry" instead of a panel that waits for ever; the
// first request can be retried, and Cancel ends the exchange.
TEST_F(RemoteConfig, UnreachableServerOffersRetry) {
  script("[]");
  MorRemoteConfig::setConfigOption("remoteConfigURL", url("http"));
  MorRemoteConfig& r = start();
  ASSERT_TRUE(waitForState(kRemoteFailedRetry));
  EXPECT_EQ(r.panel().title(), "Failed Communication");
  EXPECT_NE(r.panel().message().find("https"), std::string::npos) << r.panel().message();
  r.alertViewButtonPressed(1);
  EXPECT_EQ(r.state(), kRemoteRequesting) << "the first request starts again";
  ASSERT_TRUE(waitForState(kRemoteFailedRetry));
  r.alertViewButtonPressed(0);
  EXPECT_EQ(r.state(), kRemoteCancelled);
  EXPECT_EQ(finished_, 1);
  remote_.reset();

  // The system's authorities do not know the test CA.
  MorRemoteConfig::setConfigOption("remoteConfigURL", url());
  finished_ = 0;
  MorRemoteConfig& other = start();
  other.caCertificatesFile.clear();
  ASSERT_TRUE(waitForState(kRemoteFailedRetry));
  EXPECT_TRUE(requests().empty()) << "nothing reached a server that was not verified";
}

// When a check is due: the interval rule at 59 and 60 minutes, "required" and no server.
TEST_F(RemoteConfig, ChecksAreDueByTheIntervalAndNeedAServer) {
  MorRemoteConfig probe(model(), &window_);
  probe.wallClock = [] { return kNow; };
  EXPECT_FALSE(probe.remoteCheckRequired());
  EXPECT_FALSE(probe.remoteCheck()) << "nothing due";
  MorRemoteConfig::setConfigOption("remoteConfigCheckInterval", int64_t{60});
  MorRemoteConfig::setConfigOption("remoteConfigLastCheckDate", std::to_string(kNow - 59 * 60));
  EXPECT_FALSE(probe.remoteCheckRequired());
  MorRemoteConfig::setConfigOption("remoteConfigLastCheckDate", std::to_string(kNow - 60 * 60));
  EXPECT_TRUE(probe.remoteCheckRequired());
  MorRemoteConfig::setConfigOption("remoteConfigURL", std::string());
  EXPECT_FALSE(probe.remoteCheck()) << "due, but no server";
  EXPECT_FALSE(probe.forceRemoteCheck());
  EXPECT_EQ(probe.state(), 0);
}

// The configured provisioning server is a trusted road: a macro it sends keeps the key it
// is bound to (a file handed in does not).
TEST_F(RemoteConfig, AProvisionedMacroKeepsItsKey) {
  const std::string macro = "T Site Enter\nL Go\nK 13\nE 1\nt go^M\n";
  std::string error;
  const std::string file = artefacts_.file("macro.bvconfig");
  auto zip = ZipWriter::create(file, &error);
  ASSERT_TRUE(zip) << error;
  ASSERT_TRUE(zip->add("site.bvmacro", macro, &error)) << error;
  ASSERT_TRUE(zip->close(&error)) << error;
  script(R"([{"type": "application/bvconfig", "file": ")" + file + R"(", "filename": "site.bvconfig"}])");
  MorRemoteConfig& r = start();
  ASSERT_TRUE(runEventsUntil([&] { return finished_ == 1; }, 60000));
  EXPECT_EQ(r.state(), kRemoteSucceeded);
  EXPECT_EQ(test::readFile(MorFileHandler::macroFilePath() + "/site.bvmacro"), macro);
  MorMacroModel macros;
  macros.reloadMacros(kMacroTypeAll);
  auto bound = macros.macroObjectForKeyValue(13);
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->title, "Site Enter");
}

}  // namespace
}  // namespace bv
