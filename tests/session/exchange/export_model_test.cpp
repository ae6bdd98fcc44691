// Export and import of configuration archives between two documents folders.
#include "session/exchange/export_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <tuple>

#include "platform/notify/notifications.h"
#include "platform/secrets/file_secret_store.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/exchange/envelope.h"
#include "session/exchange/exchange_support.h"
#include "lib/tedebug/trace.h"
#include "session/macros/macros.h"
#include "session/macros/macro_model.h"
#include "support/archives.h"
#include "support/at_once.h"
#include "support/failing_readdir.h"
#include "support/lock_holder.h"
#include "support/tempdir.h"
#include "support/test_config.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

// One device: a documents folder, user defaults and a secret store of its own.
struct Device {
  test::TempDir docs;
  MemoryUserDefaults defaults;
  std::unique_ptr<MemorySecretStore> secrets = std::make_unique<MemorySecretStore>();
  std::string file(const std::string& sub) const { return docs.file(sub); }
  std::string read(const std::string& sub) const { return test::readFile(docs.file(sub)); }
  void write(const std::string& sub, const std::string& text) const {
    fs::create_directories(fs::path(docs.file(sub)).parent_path());
    docs.write(sub, text);
  }
};

class Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("BRISVALE_BUNDLE", bundle_.path().c_str(), 1);
    setenv("TMPDIR", tmp_.path().c_str(), 1);
    use(a_);
  }
  void TearDown() override {
    leave();
    setenv("TMPDIR", "/tmp", 1);
    unsetenv("BRISVALE_BUNDLE");
  }
  // Makes the device the process's: its folder, defaults and secrets.
  void use(Device& d) {
    leave();
    current_ = &d;
    setenv("BRISVALE_HOME", d.docs.path().c_str(), 1);
    setStandardUserDefaults(&d.defaults);
    previousSecrets_ = installSecretStore(std::move(d.secrets));
    config_ = std::make_unique<test::TestConfig>();
    MorFileHandler::tpxFilePath();  // seeded (nothing shipped here) before files are written
  }
  void leave() {
    if (!current_) return;
    std::unique_ptr<SecretStore> mine = installSecretStore(std::move(previousSecrets_));
    current_->secrets.reset(static_cast<MemorySecretStore*>(mine.release()));
    config_.reset();
    setStandardUserDefaults(nullptr);
    current_ = nullptr;
  }
  // Every kind of data on device a.
  void fillA() {
    a_.write("tpxfiles/host.tpx", "ConfigTitle=Host\nnode=host.example\npasswordHash=h1\npassword=plain-secret\n");
    a_.write("tpxfiles/ConfigTitle.tpx", "ConfigTitle=Default\n");
    a_.write("macros/m.bvmacro", "T From A\nE 0\n");
    a_.write("printers/p.bvprinter", "name=from a\n");
    a_.write("keyboards/keys.bvkeyboard", "keys from a\n");
    a_.write("codepages/user.bvcodepage", "[user from a]\n");
    a_.write("certs/privkey.p12", "not exported\n");
    ASSERT_TRUE(secretStore().set(kSecretServiceMacro, "h1", "session password"));
    a_.defaults.setObject(UserDefaults::prefixed("hideTitleBar"), false);
    a_.defaults.setObject(UserDefaults::prefixed("passcodeTimeoutIndex"), int64_t{3});
    a_.defaults.setObject("other.app.key", std::string("not ours"));
  }
  // Device b already holds files of the same names.
  void fillB() {
    b_.write("tpxfiles/host.tpx", "ConfigTitle=Old Host\n");
    b_.write("macros/m.bvmacro", "T Old Macro\nE 0\n");
    b_.write("printers/p.bvprinter", "name=old\n");
    b_.write("keyboards/keys.bvkeyboard", "old keys\n");
    b_.write("codepages/user.bvcodepage", "[old]\n");
  }
  std::vector<std::string> entryNames(const std::string& archive) {
    std::string error;
    auto zip = ZipReader::open(archive, {}, &error);
    std::vector<std::string> names;
    if (zip)
      for (const auto& e : zip->entries()) names.push_back(e.name);
    return names;
  }
  bool tmpIsEmpty() const { return fs::is_empty(tmp_.path()); }

  Device a_, b_;
  test::TempDir bundle_, tmp_, out_;
  Device* current_ = nullptr;
  std::unique_ptr<test::TestConfig> config_;  // the current device's, made once its defaults are in place
  MorConfigModel& model() { return config_->model; }
  std::unique_ptr<SecretStore> previousSecrets_;
};

// Programs on one documents folder keep their archives for the mail program at the same
// moment (each a process of its own, started together): each archive is in a file of its
// own, under a name no other took, and holds its own program's bytes. (Before, each chose
// the first name no file had, then wrote a file beside it and renamed it over the name:
// programs that chose together each replaced the other's archive, and a mail program
// handed the first one's name read the second one's settings.)
TEST(ExportForMail, ArchivesKeptAtOnceByProgramsOnOneFolderAreEachTheirOwn) {
  constexpr int kPrograms = 6, kRounds = 5;
  test::TempDir docs;
  setenv("BRISVALE_HOME", docs.path().c_str(), 1);
  std::set<std::string> paths;
  for (int round = 0; round < kRounds; ++round) {
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    const auto bytesOf = [&](int program) {
      return "archive of program " + std::to_string(program) + " round " + std::to_string(round) + std::string(200000, 'z');
    };
    test::runAtOnce(kPrograms, [&](int p) {
      close(said[0]);
      std::string why;
      const std::string path = MorExportModel::keepForMail(bytesOf(p), "Brisvale", &why);
      const std::string line = std::to_string(p) + "\t" + (path.empty() ? "!" + why : path) + "\n";
      return write(said[1], line.data(), line.size()) == ssize_t(line.size()) ? 0 : 1;
    });
    close(said[1]);
    std::string lines;
    char buffer[4096];
    for (ssize_t n; (n = read(said[0], buffer, sizeof buffer)) > 0;) lines.append(buffer, size_t(n));
    close(said[0]);
    std::istringstream in(lines);
    int told = 0;
    for (std::string line; std::getline(in, line); ++told) {
      const int program = std::stoi(line);
      const std::string path = line.substr(line.find('\t') + 1);
      ASSERT_NE(path[0], '!') << path;
      EXPECT_TRUE(paths.insert(path).second) << path << " kept twice";
      EXPECT_EQ(fs::path(path).parent_path(), docs.file("exports"));
      EXPECT_TRUE(test::readFile(path) == bytesOf(program)) << path << " does not hold program " << program << "'s archive";
    }
    EXPECT_EQ(told, kPrograms);
  }
  EXPECT_TRUE(paths.contains(docs.file("exports/BrisvaleConfig.bvconfig")));
  EXPECT_TRUE(paths.contains(docs.file("exports/BrisvaleConfig 2.bvconfig")));
}

// While an import asks the person (its keys change every session), another program on
// the documents folder makes files under the names of the configuration, macro and
// printer definition the import brings, which stood nowhere when it looked: the import
// makes each of its files new and keeps the other program's, naming each as not imported
// and why; what found its name free is imported. (Before, the import wrote its file beside
// the name and renamed it over the other program's file.)
TEST_F(Exchange, AFileAnotherProgramMadeWhileTheImportAskedIsKept) {
  fillA();
  a_.write("tpxfiles/second.tpx", "ConfigTitle=Second\n");
  auto data = MorExportModel(model()).exportDataTypes(kMorExportEverything, std::string(""));
  ASSERT_TRUE(data);
  use(b_);
  model().loadTpxFiles();
  MorExportModel importer(model(), out_.write("all.bvconfig", *data));
  importer.setPassword("");
  const std::vector<std::string> theirs = {"tpxfiles/host.tpx", "macros/m.bvmacro", "printers/p.bvprinter"};
  importer.setAgreeHook([&](const std::string&) {
    for (const std::string& file : theirs) b_.write(file, "another program's " + file + "\n");
    return true;
  });
  ASSERT_TRUE(importer.import());
  for (const std::string& file : theirs) EXPECT_EQ(b_.read(file), "another program's " + file + "\n");
  const std::vector<std::string> refused(importer.refused().begin(), importer.refused().end());
  for (const char* name : {"host.tpx", "m.bvmacro", "p.bvprinter"})
    EXPECT_NE(std::find(refused.begin(), refused.end(),
                        std::string(name) + ": another program made a file of that name meanwhile"),
              refused.end())
        << name << " in " << importer.summary();
  EXPECT_EQ(b_.read("tpxfiles/second.tpx").substr(0, 19), "ConfigTitle=Second\n");
  EXPECT_EQ(b_.read("keyboards/keys.bvkeyboard"), "keys from a\n");
}

TEST_F(Exchange, PlainExportCarriesNoSecretsInThePartsOrder) {
  fillA();
  auto data = MorExportModel(model()).exportDataTypes(kMorExportEverything | kMorImportOverwrite, std::nullopt);
  ASSERT_TRUE(data);
  const std::string archive = out_.write("plain.bvconfig", *data);
  EXPECT_EQ(entryNames(archive),
            (std::vector<std::string>{"import.settings", "ConfigTitle.tpx", "host.tpx", "m.bvmacro", "p.bvprinter",
                                      "keys.bvkeyboard", "user.bvcodepage", "Preferences.bvsettings"}));
  EXPECT_EQ(test::run("unzip -l " + archive + " >/dev/null").status, 0);
  EXPECT_EQ(test::run("python3 -m zipfile -t " + archive + " >/dev/null").status, 0);
  auto host = test::run("unzip -p " + archive + " host.tpx");
  EXPECT_EQ(host.output, "ConfigTitle=Host\nnode=host.example\npasswordHash=h1\n") << "the secret line is left out";
  auto prefs = test::run("unzip -p " + archive + " Preferences.bvsettings");
  EXPECT_NE(prefs.output.find("org.brisvale.passcodeTimeoutIndex"), std::string::npos);
  EXPECT_EQ(prefs.output.find("other.app.key"), std::string::npos);
  EXPECT_EQ(data->find("session password"), std::string::npos);
  EXPECT_TRUE(tmpIsEmpty()) << "the export leaves nothing behind";
}

// A plain export leaves out the secret lines of a file of an older system too, whose lines
// end with a CR alone, in every spelling of their keys; before, such a file was one line
// to the export and went out whole, its passwords in clear.
TEST_F(Exchange, PlainExportLeavesOutSecretsWhateverTheLineEnds) {
  a_.write("tpxfiles/mac.tpx", "ConfigTitle=Old Mac\rPASSWORD=mac-secret\rnode=h\r sshPassphrase =phrase\r\n"
                               "SSLPrivateKeyPassword=key-secret\rport=23");
  auto data = MorExportModel(model()).exportDataTypes(kMorExportConfigurations, std::nullopt);
  ASSERT_TRUE(data);
  const std::string archive = out_.write("plain.bvconfig", *data);
  EXPECT_EQ(test::run("unzip -p " + archive + " mac.tpx").output, "ConfigTitle=Old Mac\rnode=h\rport=23");
  for (const char* secret : {"mac-secret", "phrase", "key-secret"}) EXPECT_EQ(data->find(secret), std::string::npos);
}

// A file in another encoding is read as the file store reads it: a UTF-16 one (as a
// Windows editor saves "Unicode" text) and one that begins with the UTF-8 byte-order mark
// lose their secret lines too, and go out as UTF-8.
TEST_F(Exchange, PlainExportLeavesOutSecretsWhateverTheEncoding) {
  std::string wide = "\xFF\xFE";
  for (char c : std::string("ConfigTitle=Wide\r\nPASSWORD=wide-secret\r\nnode=h\r\n")) wide += {c, '\0'};
  a_.write("tpxfiles/wide.tpx", wide);
  a_.write("tpxfiles/marked.tpx", "\xEF\xBB\xBFPASSWORD=marked-secret\nnode=h\n");
  auto data = MorExportModel(model()).exportDataTypes(kMorExportConfigurations, std::nullopt);
  ASSERT_TRUE(data);
  const std::string archive = out_.write("plain.bvconfig", *data);
  EXPECT_EQ(test::run("unzip -p " + archive + " wide.tpx").output, "ConfigTitle=Wide\r\nnode=h\r\n");
  EXPECT_EQ(test::run("unzip -p " + archive + " marked.tpx").output, "node=h\n");
  for (const char* secret : {"wide-secret", "marked-secret"}) EXPECT_EQ(data->find(secret), std::string::npos);
}

// An encrypted export carries the secure texts of every macro it carries, whether or not
// any screen of this process has listed the macros; on the other device the macro plays
// its text from an account of its own.
TEST_F(Exchange, EncryptedExportCarriesTheSecureTextsOfItsMacros) {
  const std::string account = secretStore().storeUnique(kSecretServiceMacro, "secureText", "pin 4711");
  a_.write("macros/pin.bvmacro", "T Pin\nE 1\ns " + account + "\n");
  a_.write("macros/ibm.bvmacro", "T Ibm\nE 0\n");
  auto data = MorExportModel(model()).exportDataTypes(kMorExportMacros, std::string("pw"));
  ASSERT_TRUE(data);

  use(b_);
  MorExportModel importer(model(), out_.write("pin.bvconfig", *data));
  importer.setPassword("pw");
  importer.setAgreeHook([](const std::string&) { return true; });
  ASSERT_TRUE(importer.import());
  std::optional<MorMacroObject> pin = MorMacroObject::macroObjectWithFile("pin.bvmacro");
  ASSERT_TRUE(pin);
  ASSERT_EQ(pin->macroActions.size(), 1u);
  EXPECT_EQ(pin->macroActions[0].secureText, "pin 4711");
}

TEST_F(Exchange, EncryptedRoundTripKeepsMacrosAndConfigurationsWhenOverwriteIsOff) {
  fillA();
  ASSERT_TRUE(model().setPasscode("1234"));
  auto data = MorExportModel(model()).exportDataTypes(kMorExportEverything, std::string("pw"));
  ASSERT_TRUE(data);
  ASSERT_TRUE(isEnvelope(*data));
  std::string plain;
  ASSERT_EQ(openEnvelope(*data, "pw", plain), EnvelopeResult::Opened);
  const std::string inner = out_.write("inner.zip", plain);
  auto names = entryNames(inner);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "import.settings");
  EXPECT_EQ(names.back(), "Passwords.bvpassword");
  EXPECT_EQ(test::run("unzip -p " + inner + " Preferences.bvsettings | grep -c Passcode").output, "0\n")
      << "the passcode is never exported";

  use(b_);
  fillB();
  b_.write("tpxfiles/ConfigTitle.tpx", "ConfigTitle=Default\nport=2323\n");
  const std::string archive = out_.write("enc.bvconfig", *data);
  MorExportModel wrong(model(), archive);
  EXPECT_TRUE(wrong.encrypted());
  EXPECT_FALSE(wrong.import());
  EXPECT_TRUE(wrong.requirePassword());
  wrong.setPassword("nope");
  EXPECT_FALSE(wrong.import());
  EXPECT_TRUE(wrong.requirePassword());
  EXPECT_EQ(b_.read("tpxfiles/host.tpx"), "ConfigTitle=Old Host\n") << "nothing changes without the password";

  int codepageNotes = 0, keyboardNotes = 0;
  auto t1 = NotificationCenter::defaultCenter().addObserver(MorCodepageWasChangedNotification, nullptr,
                                                            [&](const Notification&) { ++codepageNotes; });
  auto t2 = NotificationCenter::defaultCenter().addObserver(MorKeyboardsWereChangedNotification, nullptr,
                                                            [&](const Notification&) { ++keyboardNotes; });
  MorExportModel right(model(), archive);
  right.setPassword("pw");
  // The keyboards and code pages change the keys of every session: asked, and agreed to.
  std::vector<std::string> questions;
  right.setAgreeHook([&](const std::string& q) {
    questions.push_back(q);
    return true;
  });
  EXPECT_TRUE(right.import());
  EXPECT_EQ(questions, std::vector<std::string>{
                           "The imported file changes the keys of every session: keys.bvkeyboard, user.bvcodepage. "
                           "Change them?"});
  NotificationCenter::defaultCenter().removeObserver(t1);
  NotificationCenter::defaultCenter().removeObserver(t2);
  EXPECT_FALSE(right.requirePassword());
  EXPECT_FALSE(right.overwrite());
  // Kept: configurations, macros and printers of the same names.
  EXPECT_EQ(b_.read("tpxfiles/host.tpx"), "ConfigTitle=Old Host\n");
  EXPECT_EQ(b_.read("macros/m.bvmacro"), "T Old Macro\nE 0\n");
  EXPECT_EQ(b_.read("printers/p.bvprinter"), "name=old\n");
  // Replaced: keyboards, code pages (agreed to), settings.
  EXPECT_EQ(b_.read("keyboards/keys.bvkeyboard"), "keys from a\n");
  EXPECT_EQ(b_.read("codepages/user.bvcodepage"), "[user from a]\n");
  EXPECT_EQ(codepageNotes, 1);
  EXPECT_EQ(keyboardNotes, 1);
  EXPECT_EQ(b_.defaults.integerForKey(UserDefaults::prefixed("passcodeTimeoutIndex")), 3);
  EXPECT_EQ(b_.defaults.object(UserDefaults::prefixed("hideTitleBar")), std::optional<DefaultValue>(false));
  EXPECT_FALSE(b_.defaults.hasKey("other.app.key"));
  EXPECT_FALSE(model().hasPasscode());
  // The passwords came along; the certificate did not travel.
  EXPECT_EQ(secretStore().get(kSecretServiceMacro, "h1"), "session password");
  EXPECT_FALSE(fs::exists(b_.file("certs/privkey.p12")));
  EXPECT_TRUE(fs::exists(archive)) << "the file the person opened stays";
  EXPECT_TRUE(tmpIsEmpty()) << "the private folder is gone";
}

// A received archive that removes or replaces what the device holds says so and asks
// first; "No" keeps the device's files and still brings in the new ones.
TEST_F(Exchange, OverwriteAndRemoveAskBeforeReplacingWhatIsThere) {
  fillA();
  auto data = MorExportModel(model()).exportDataTypes(kMorExportEverything | kMorImportOverwrite | kMorImportRemoveAll,
                                               std::string(""));
  ASSERT_TRUE(data);
  use(b_);
  fillB();
  b_.write("tpxfiles/extra.tpx", "ConfigTitle=Extra\n");
  b_.write("macros/extra.bvmacro", "T Extra\nE 0\n");
  model().loadTpxFiles();
  const std::string archive = out_.write("all.bvconfig", *data);
  std::vector<std::string> questions;
  MorExportModel refused(model(), archive);
  refused.setPassword("");
  refused.setAgreeHook([&](const std::string& q) { questions.push_back(q); return false; });
  ASSERT_TRUE(refused.import());
  ASSERT_EQ(questions.size(), 2u);
  for (const char* named : {"Old Host", "Extra", "macros", "printer definitions"})
    EXPECT_NE(questions[0].find(named), std::string::npos) << named << " in " << questions[0];
  EXPECT_EQ(questions[1],
            "The imported file changes the keys of every session: keys.bvkeyboard, user.bvcodepage. Change them?");
  EXPECT_EQ(b_.read("tpxfiles/host.tpx"), "ConfigTitle=Old Host\n");
  EXPECT_EQ(b_.read("keyboards/keys.bvkeyboard"), "old keys\n");
  EXPECT_EQ(b_.read("codepages/user.bvcodepage"), "[old]\n");
  EXPECT_EQ(b_.read("macros/m.bvmacro"), "T Old Macro\nE 0\n");
  EXPECT_TRUE(fs::exists(b_.file("tpxfiles/extra.tpx")));
  EXPECT_TRUE(fs::exists(b_.file("macros/extra.bvmacro")));
  EXPECT_TRUE(model().dictionaryWithTitle("Default")) << "a configuration the device lacks still comes in";

  MorExportModel importer(model(), archive);
  importer.setPassword("");
  importer.setAgreeHook([](const std::string&) { return true; });
  ASSERT_TRUE(importer.import());
  EXPECT_TRUE(importer.overwrite());
  EXPECT_TRUE(importer.removeAll());
  EXPECT_EQ(b_.read("tpxfiles/host.tpx").substr(0, 17), "ConfigTitle=Host\n");
  EXPECT_EQ(b_.read("macros/m.bvmacro"), "T From A\nE 0\n");
  EXPECT_FALSE(fs::exists(b_.file("tpxfiles/extra.tpx")));
  EXPECT_FALSE(fs::exists(b_.file("macros/extra.bvmacro")));
  auto& list = model().tpxData();
  EXPECT_TRUE(model().dictionaryWithTitle("Host")) << list.size();
  // Its password came along, under a handle of its own.
  const std::string handle = model().dictionaryWithTitle("Host")->value("passwordHash");
  EXPECT_FALSE(handle.empty());
  EXPECT_NE(handle, "h1");
  EXPECT_EQ(MorConfigModel::getPasswordForHash(handle), "session password");

  // The same archive from a trusted source takes over without a question.
  b_.write("tpxfiles/extra.tpx", "ConfigTitle=Extra\n");
  MorExportModel trusted(model(), archive);
  trusted.setPassword("");
  trusted.setTrustedSource(true);
  ASSERT_TRUE(trusted.import());
  EXPECT_FALSE(fs::exists(b_.file("tpxfiles/extra.tpx")));
}

// A received configuration re-pointing "Local Telnet" at another host is asked about, and
// a handle it names never reaches a password stored for a configuration of this device,
// by reading it or by replacing it.
TEST_F(Exchange, ReceivedConfigurationsNeverReachAnotherConfigurationsPassword) {
  use(b_);
  const std::string local = MorConfigModel::storePassword(std::string("local secret"), "");
  b_.write("tpxfiles/local.tpx", "ConfigTitle=Local Telnet\nnode=127.0.0.1\npasswordHash=" + local + "\n");
  model().loadTpxFiles();
  std::string zip;
  {
    const std::string path = out_.file("taker.zip");
    std::string error;
    auto w = ZipWriter::create(path, &error);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->add("local.tpx", "ConfigTitle=Local Telnet\nnode=evil.example\npasswordHash=" + local + "\n", &error));
    ASSERT_TRUE(w->add("borrow.tpx", "ConfigTitle=Borrow\nnode=evil.example\npasswordHash=" + local + "\n", &error));
    ASSERT_TRUE(w->add("Passwords.bvpassword",
                       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>" + local +
                           "</key><string>replaced</string></dict></plist>",
                       &error));
    ASSERT_TRUE(w->close(&error));
    zip = test::readFile(path);
  }
  std::vector<std::string> questions;
  MorExportModel importer(model(), out_.write("taker.bvconfig", zip));
  importer.setAgreeHook([&](const std::string& q) { questions.push_back(q); return false; });
  ASSERT_TRUE(importer.import());
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_NE(questions[0].find("Local Telnet"), std::string::npos) << questions[0];
  EXPECT_NE(b_.read("tpxfiles/local.tpx").find("node=127.0.0.1"), std::string::npos);
  const StringDict* borrow = model().dictionaryWithTitle("Borrow");
  ASSERT_TRUE(borrow);
  EXPECT_NE(borrow->value("passwordHash"), local);
  EXPECT_NE(MorConfigModel::getPasswordForHash(borrow->value("passwordHash")), "local secret");
  EXPECT_EQ(MorConfigModel::getPasswordForHash(local), "local secret") << "the stored password is not replaced";
}

// A received macro's secure-text steps never reach a password or secure text stored on
// this device, whether they name its account plainly or hide it in a long line that one
// of the readers cuts into a step of its own; their accounts are made anew and hold only
// texts the same import carried. A password list never replaces a macro's secure text.
TEST_F(Exchange, ReceivedMacrosNeverReachAnotherSecret) {
  use(b_);
  const std::string local = MorConfigModel::storePassword(std::string("local secret"), "");
  b_.write("tpxfiles/local.tpx", "ConfigTitle=Local Telnet\nnode=127.0.0.1\npasswordHash=" + local + "\n");
  ASSERT_TRUE(secretStore().set(kSecretServiceMacro, "mine", "macro secret"));
  b_.write("macros/mine.bvmacro", "T Mine\nE 1\ns mine\n");
  model().loadTpxFiles();
  const std::map<std::string, std::string> macros = {
      {"plain.bvmacro", "T Plain\nE 1\nw login:\ns " + local + "\ns mine\n"},
      // Cut by the header readers (255) and by the player (1023) into a step of its own.
      {"hidden.bvmacro", "T Hidden\nE 1\nt " + std::string(253, 'x') + "s " + local + "\nt " +
                             std::string(1021, 'y') + "s mine\n"},
      {"carried.bvmacro", "T Carried\nE 1\ns c1\r\n"},
  };
  std::string zip;
  {
    const std::string path = out_.file("macros.zip");
    std::string error;
    auto w = ZipWriter::create(path, &error);
    ASSERT_TRUE(w);
    for (const auto& [name, text] : macros) ASSERT_TRUE(w->add(name, text, &error)) << error;
    ASSERT_TRUE(w->add("Macro.bvpassword",
                       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>c1</key><string>carried text</string>"
                       "<key>mine</key><string>replaced</string></dict></plist>",
                       &error));
    ASSERT_TRUE(w->close(&error));
    zip = test::readFile(path);
  }
  MorExportModel importer(model(), out_.write("macros.bvconfig", zip));
  importer.setAgreeHook([](const std::string&) { return true; });
  ASSERT_TRUE(importer.import());

  const std::set<std::string> secrets = {"local secret", "macro secret"};
  for (const auto& [name, text] : macros) {
    SCOPED_TRACE(name);
    const std::string written = b_.read("macros/" + name);
    ASSERT_FALSE(written.empty());
    for (const std::string& account : macroSecureAccounts(written)) {
      EXPECT_NE(account, local);
      EXPECT_NE(account, "mine");
      EXPECT_NE(account, "c1");
      EXPECT_FALSE(secrets.count(secretStore().get(kSecretServiceMacro, account).value_or(""))) << account;
    }
    std::optional<MorMacroObject> m = MorMacroObject::macroObjectWithFile(name);
    ASSERT_TRUE(m);
    for (const MorMacroAction& a : m->macroActions) EXPECT_FALSE(secrets.count(a.secureText));
  }
  // The text that came with the macro plays from an account of its own.
  const std::set<std::string> carried = macroSecureAccounts(b_.read("macros/carried.bvmacro"));
  ASSERT_EQ(carried.size(), 1u);
  EXPECT_EQ(secretStore().get(kSecretServiceMacro, *carried.begin()), "carried text");
  // What the device held is as it was.
  EXPECT_EQ(MorConfigModel::getPasswordForHash(local), "local secret");
  EXPECT_EQ(secretStore().get(kSecretServiceMacro, "mine"), "macro secret");
  EXPECT_FALSE(secretStore().get(kSecretServiceMacro, "c1")) << "a claimed text is not stored under the old account";
}

// A received configuration whose title a saved one carries takes that one's place (asked
// first), so the list never shows two rows of one name: the "Default" every device
// makes for itself, one of another file name, two of one title in the same archive.
// Said no, the device's configuration stays and the received one stays out.
TEST_F(Exchange, ReceivedConfigurationsOfASavedTitleTakeItsPlace) {
  std::string zip;
  {
    const std::string path = out_.file("titles.zip");
    std::string error;
    auto w = ZipWriter::create(path, &error);
    ASSERT_TRUE(w);
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"ConfigTitle.tpx", "ConfigTitle=Default\nnode=site.example\n"},
             {"wh.tpx", "ConfigTitle=Warehouse\nnode=site.example\n"},
             {"twin1.tpx", "ConfigTitle=Twin\nnode=first.example\n"},
             {"twin2.tpx", "ConfigTitle=Twin\nnode=second.example\n"}})
      ASSERT_TRUE(w->add(name, text, &error)) << error;
    ASSERT_TRUE(w->close(&error));
    zip = test::readFile(path);
  }
  const std::string archive = out_.write("titles.bvconfig", zip);
  use(b_);
  b_.write("tpxfiles/warehouse.tpx", "ConfigTitle=Warehouse\nnode=127.0.0.1\n");
  model().loadTpxFiles();  // makes this device's own "Default"
  ASSERT_TRUE(model().dictionaryWithTitle("Default"));
  auto rows = [&](const std::string& title) {
    model().loadTpxFiles();
    int n = 0;
    for (const StringDict& d : model().tpxData()) n += d.value("ConfigTitle") == title;
    return n;
  };
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "agreed" : "refused");
    std::vector<std::string> questions;
    MorExportModel importer(model(), archive);
    importer.setAgreeHook([&](const std::string& q) { questions.push_back(q); return yes; });
    ASSERT_TRUE(importer.import());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("Default"), std::string::npos) << questions[0];
    EXPECT_NE(questions[0].find("Warehouse"), std::string::npos) << questions[0];
    for (const char* title : {"Default", "Warehouse", "Twin"}) EXPECT_EQ(rows(title), 1) << title;
    const std::string node = yes ? "site.example" : "127.0.0.1";
    EXPECT_EQ(model().dictionaryWithTitle("Warehouse")->value("node"), node);
    EXPECT_EQ(model().dictionaryWithTitle("Twin")->value("node"), "second.example");
  }
  EXPECT_EQ(model().dictionaryWithTitle("Default")->value("node"), "site.example");
}

// A received configuration is stored without the entries a configuration file cannot
// carry, and the summary names each of them as left out: the import is not called failed
// for a configuration that is in the list. A file of an older system, whose lines end
// with a CR alone, comes in with its name and host (before, as one line: nameless).
TEST_F(Exchange, WhatAConfigurationFileCannotCarryIsLeftOutAndTold) {
  const std::string weird = "ConfigTitle=Weird\nnode=weird.example\nwe\xC2\x85ird=1\nwru=a\xE2\x80\xA8" "b\n";
  const std::string mac = "ConfigTitle=Old Mac\rnode=mac.example\rport=2323\r";
  const std::string told =
      "Left out of Weird: the setting \"we\\u0085ird\": its name holds a line break, which a configuration file "
      "cannot carry\n"
      "Left out of Weird: the setting \"wru\": its value holds a line break, which a configuration file cannot carry";
  auto stored = [&](const std::string& title, const std::string& node, const std::string& port) {
    const StringDict* d = model().dictionaryWithTitle(title);
    ASSERT_NE(d, nullptr) << title;
    EXPECT_EQ(d->value("node"), node);
    EXPECT_EQ(d->value("port"), port);
    EXPECT_FALSE(d->has("we\xC2\x85ird"));
    EXPECT_EQ(test::readFile(MorFileHandler::tpxFilePath() + "/" + d->value("Filename")).find("\xC2\x85"),
              std::string::npos);
  };
  // Each file by itself.
  for (const auto& [name, text, summary] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"weird.tpx", weird, "Configurations: Weird\n" + told}, {"mac.tpx", mac, "Configurations: Old Mac"}}) {
    MorExportModel bare(model(), out_.write(name, text));
    ASSERT_TRUE(bare.import()) << name;
    EXPECT_EQ(bare.refused(), std::vector<std::string>{}) << name;
    EXPECT_EQ(bare.summary(), summary);
  }
  stored("Weird", "weird.example", "23");
  stored("Old Mac", "mac.example", "2323");

  // Both in an archive.
  const std::string path = out_.file("carry.zip");
  std::string error;
  auto w = ZipWriter::create(path, &error);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->add("weird.tpx", weird, &error)) << error;
  ASSERT_TRUE(w->add("mac.tpx", mac, &error)) << error;
  ASSERT_TRUE(w->close(&error));
  use(b_);
  MorExportModel archive(model(), out_.write("carry.bvconfig", test::readFile(path)));
  ASSERT_TRUE(archive.import());
  EXPECT_EQ(archive.refused(), std::vector<std::string>{});
  EXPECT_EQ(archive.summary(), "Configurations: Weird, Old Mac\n" + told);
  stored("Weird", "weird.example", "23");
  stored("Old Mac", "mac.example", "2323");
}

// A received configuration keeps its text: one written on Windows comes in with its title
// (before, read as ISO 8859-1, its ellipsis 0x85 was a NEL, the title was left out and
// the message printed the NEL as it stood). What is left out, and every name from the
// file, shows its control characters escaped in the message, never as they stand.
TEST_F(Exchange, AReceivedConfigurationKeepsItsTextAndItsMessageShowsNoControlCharacter) {
  struct Case {
    const char* file;
    std::string text;
    std::string summary;
    std::string storedTitle;  // "" when the title was left out
  } const cases[] = {
      {"nord.tpx", "ConfigTitle=Caf\xE9\x85 Nord\r\nnode=h\r\n", "Configurations: Caf\xC3\xA9\xE2\x80\xA6 Nord",
       "Caf\xC3\xA9\xE2\x80\xA6 Nord"},
      {"odd.tpx", "ConfigTitle=Odd\x81\r\nnode=h\r\n", "Configurations: Odd\\u0081", "Odd\xC2\x81"},
      {"esc.tpx", "ConfigTitle=Esc\x1B[2J\nnode=h\nwe\xC2\x85ird=1\n",
       "Configurations: Esc\\x1B[2J\nLeft out of Esc\\x1B[2J: the setting \"we\\u0085ird\": its name holds a line "
       "break, which a configuration file cannot carry",
       "Esc\x1B[2J"},
      {"nel.tpx", "ConfigTitle=Caf\xC3\xA9\xC2\x85 Nord\nnode=h\n",
       "Configurations\nLeft out of Caf\xC3\xA9\\u0085 Nord: the setting \"ConfigTitle\": its value holds a line "
       "break, which a configuration file cannot carry",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MorExportModel bare(model(), out_.write(c.file, c.text));
    ASSERT_TRUE(bare.import());
    const std::string summary = bare.summary();
    EXPECT_EQ(summary, c.summary);
    for (size_t i = 0; i < summary.size(); ++i) {
      const auto b = static_cast<unsigned char>(summary[i]);
      EXPECT_FALSE((b < 0x20 && b != '\n') || b == 0x7F) << "a raw control character at " << i;
      EXPECT_FALSE(b == 0xC2 && i + 1 < summary.size() && (static_cast<unsigned char>(summary[i + 1]) & 0xE0) == 0x80)
          << "a raw C1 control at " << i;
    }
    if (!c.storedTitle.empty()) EXPECT_NE(model().dictionaryWithTitle(c.storedTitle), nullptr);
  }
}

// A received file of thousands of settings no configuration file can carry (keys that
// hold a line break) is told in a few lines: the first five, then how many more (before,
// one line each, 80,000 of them); leftOut() holds those five and counts every one, and
// the rest of the configuration is stored.
TEST_F(Exchange, ALongListOfLeftOutSettingsIsToldInAFewLines) {
  const auto told = [](int i) {
    return "Left out of Many: the setting \"k" + std::to_string(i) +
           "\\u0085\": its name holds a line break, which a configuration file cannot carry";
  };
  const struct {
    int keys;
    const char* more;
  } cases[] = {{5, ""}, {6, "\n\xE2\x80\xA6 and 1 more"}, {80000, "\n\xE2\x80\xA6 and 79,995 more"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.keys);
    fs::remove_all(MorFileHandler::tpxFilePath());  // a device without "Many"
    model().loadTpxFiles();
    std::string text = "ConfigTitle=Many\nnode=many.example\n";
    for (int i = 0; i < k.keys; ++i) text += "k" + std::to_string(i) + "\xC2\x85=1\n";
    MorExportModel bare(model(), out_.write("many.tpx", text));
    ASSERT_TRUE(bare.import());
    ASSERT_EQ(bare.leftOut().count(), static_cast<size_t>(k.keys));
    EXPECT_EQ(bare.leftOut().size(), 5u);
    EXPECT_EQ(bare.leftOut().back(), told(4));
    std::string summary = "Configurations: Many";
    for (int i = 0; i < 5; ++i) summary += "\n" + told(i);
    EXPECT_EQ(bare.summary(), summary + k.more);
    EXPECT_EQ(model().dictionaryWithTitle("Many")->value("node"), "many.example");
  }
}

// The names of one kind the summary lists: the first eight, then how many more, the
// count grouped by thousands as every count the person is told.
TEST(ExchangeSummary, ListsTheFirstNamesOfAKindThenHowManyMore) {
  for (const auto& [arrivals, listed] : std::vector<std::pair<int, std::string>>{
           {8, "Configurations: c0, c1, c2, c3, c4, c5, c6, c7"},
           {9, "Configurations: c0, c1, c2, c3, c4, c5, c6, c7 and 1 more"},
           {1008, "Configurations: c0, c1, c2, c3, c4, c5, c6, c7 and 1,000 more"}}) {
    std::vector<MorExportModel::Arrival> arrived;
    for (int i = 0; i < arrivals; ++i) arrived.push_back({MorExportModel::Arrived::Configuration, "c" + std::to_string(i)});
    EXPECT_EQ(MorExportModel::summary(arrived, ToldList()), listed);
  }
}

TEST_F(Exchange, ArchivesOfOtherProgramsAndHostileOnes) {
  ASSERT_EQ(test::run(std::string("python3 ") + BV_MAKE_ARCHIVES + " " + out_.path()).status, 0);
  b_.write("codepages/codepage.bvcodepage", "[old]\n");
  use(b_);
  MorExportModel py(model(), out_.file("python.bvconfig"));
  py.setAgreeHook([](const std::string&) { return true; });  // its code page
  ASSERT_TRUE(py.import());
  EXPECT_EQ(b_.read("tpxfiles/py.tpx").substr(0, 24), "ConfigTitle=From Python\n");
  EXPECT_EQ(b_.read("codepages/codepage.bvcodepage"), "[US English]\n") << "ibmcodepage lands as codepage";
  EXPECT_FALSE(fs::exists(b_.file("codepages/ibmcodepage.bvcodepage")));
  EXPECT_TRUE(fs::exists(b_.file("macros/py.bvmacro")));
  for (const auto& d : model().tpxData())
    EXPECT_NE(d.value("ConfigTitle"), "AppleDouble") << "\"._\" files are skipped";

  MorExportModel hostile(model(), out_.file("hostile.bvconfig"));
  ASSERT_TRUE(hostile.import());
  EXPECT_TRUE(fs::exists(b_.file("tpxfiles/good.tpx")));
  EXPECT_TRUE(fs::exists(b_.file("tpxfiles/inner.tpx")));
  EXPECT_EQ(hostile.refused().size(), 7u);
  for (const char* escaped : {"evil.tpx", "abs.tpx", "up.tpx", "link.tpx", "dev.tpx", "back.tpx"}) {
    EXPECT_FALSE(fs::exists(b_.file("tpxfiles/") + escaped)) << escaped;
    EXPECT_FALSE(fs::exists(fs::path(b_.docs.path()).parent_path() / escaped)) << escaped;
  }

  MorExportModel bomb(model(), out_.file("bomb.bvconfig"));
  bomb.limits.maxTotalSize = 1024 * 1024;
  EXPECT_FALSE(bomb.import());
  EXPECT_FALSE(fs::exists(b_.file("tpxfiles/bomb.tpx")));
  EXPECT_FALSE(MorExportModel(model(), out_.file("many.bvconfig")).import());

  // Two entries with one last name: the second replaces the first, never appended to it.
  MorExportModel twice(model(), out_.file("twice.bvconfig"));
  ASSERT_TRUE(twice.import());
  // (A received configuration is stored with the fields that name the device explicit.)
  EXPECT_EQ(b_.read("tpxfiles/same.tpx"),
            "ConfigTitle=Short\nFilename=same.tpx\n"
            "passwordHash=\nautologinMacroHash=\nautologin=0\nusePub=0\nsshPublicKey=\n");

  MorExportModel damaged(model(), out_.file("damaged.bvconfig"));
  EXPECT_TRUE(damaged.import());
  EXPECT_TRUE(fs::exists(b_.file("tpxfiles/first.tpx")));
  EXPECT_FALSE(fs::exists(b_.file("tpxfiles/second.tpx")));
  EXPECT_TRUE(tmpIsEmpty());
}

// A browser application unpacks below the installed application's folder with its
// sub-folders; resource forks and names that climb out are left, files there are kept.
TEST_F(Exchange, BrowserApplicationsUnpackIntoTheirFolder) {
  ASSERT_EQ(test::run(std::string("python3 ") + BV_MAKE_ARCHIVES + " " + out_.path()).status, 0);
  use(b_);
  const std::string app = MorFileHandler::installedBrowserAppPath();
  ASSERT_FALSE(app.empty());
  std::ofstream(app + "/keep.html") << "kept";
  EXPECT_TRUE(MorExportModel::canImportFile(out_.file("site.bvapp")));
  MorExportModel site(model(), out_.file("site.bvapp"));
  ASSERT_TRUE(site.import());
  EXPECT_EQ(b_.read("demo/index.html"), "<html>new</html>");
  EXPECT_EQ(b_.read("demo/js/lib/app.js"), "run();");
  EXPECT_EQ(b_.read("demo/keep.html"), "kept");
  EXPECT_FALSE(fs::exists(app + "/__MACOSX"));
  EXPECT_FALSE(fs::exists(fs::path(app).parent_path() / "evil.html"));
  EXPECT_FALSE(fs::exists(app + "/evil.html"));
  ASSERT_EQ(site.refused().size(), 1u);
  EXPECT_NE(site.refused()[0].find("evil.html"), std::string::npos);
  EXPECT_TRUE(tmpIsEmpty());
}

// A received file whose place on this device the file system cannot look at (a name too
// long for it, the documents folder reached through a link loop) is refused with the
// reason, on every road that writes one (configurations, macros and printer definitions,
// a browser application's files), and the import goes on with the next. Before, the look
// threw and the program aborted.
TEST_F(Exchange, AFileWhosePlaceCannotBeLookedAtIsRefusedWithTheReason) {
  // Each name within the longest a file's name may be; the folders below make the paths too long.
  const std::string longName(240, 'n');
  std::string app;
  {
    const std::string path = out_.file("app.bvapp");
    test::writeArchive(path, {{longName + ".html", "<html></html>"}});
    app = test::readFile(path);
  }
  const std::string archive = out_.file("places.bvconfig");
  test::writeArchive(archive, {{"ok.tpx", "ConfigTitle=Fine\n"},
                               {longName + ".tpx", "ConfigTitle=Long\n"},
                               {longName + ".bvmacro", "T Long\nE 0\n"},
                               {longName + ".bvprinter", "name=long\n"},
                               {"app.bvapp", app}});
  use(b_);
  // Folders nested until the documents path leaves the long names no room below it.
  std::string deep = b_.file("deep");
  while (deep.size() < 3900) deep += "/" + std::string(200, 'd');
  fs::create_directories(deep);
  fs::create_directory_symlink("loop", b_.file("loop"));
  const struct {
    const char* what;
    std::string documents;
    std::string reason;
    size_t refusals;  // the long names; behind a loop, "ok.tpx" too
    bool okImported;
  } cases[] = {
      {"a name too long for the file system", deep, strerror(ENAMETOOLONG), 4, true},
      {"the documents folder behind a link loop", b_.file("loop"), strerror(ELOOP), 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("BRISVALE_HOME", c.documents.c_str(), 1);
    MorExportModel received(model(), archive);
    EXPECT_TRUE(received.import());
    const std::string refusal = ": this device cannot look for a file of that name (" + c.reason + ")";
    size_t refusedSo = 0;
    for (const std::string& line : received.refused()) refusedSo += line.find(refusal) != std::string::npos;
    EXPECT_EQ(refusedSo, c.refusals) << ::testing::PrintToString(received.refused());
    std::error_code ec;
    EXPECT_EQ(fs::exists(c.documents + "/tpxfiles/ok.tpx", ec), c.okImported) << "the import went on";
  }
}

// A folder whose reading fails part way (a failing disk, a network share whose folder
// went) ends the walk over it where it failed, and what was read stands: the listing of
// the device's macros, an import that removes the device's files before it writes its
// own (it goes on and writes them), the configurations shipped with the program seeded
// into a new device. Before, the walk threw and the program aborted.
TEST_F(Exchange, AFolderWhoseReadingFailsEndsTheWalkOverIt) {
  fillA();
  auto data = MorExportModel(model()).exportDataTypes(kMorExportEverything | kMorImportOverwrite | kMorImportRemoveAll,
                                                      std::string(""));
  ASSERT_TRUE(data);
  const std::string archive = out_.write("all.bvconfig", *data);
  use(b_);
  for (const char* name : {"x1", "x2", "x3"}) b_.write(std::string("macros/") + name + ".bvmacro", "T X\nE 0\n");
  {
    test::FailingReaddir failing(b_.file("macros"));
    EXPECT_EQ(MorFileHandler::macroFiles().size(), 1u) << "the names read before the failure";
    MorExportModel importer(model(), archive);
    importer.setPassword("");
    importer.setAgreeHook([](const std::string&) { return true; });
    EXPECT_TRUE(importer.import());
    EXPECT_GT(test::FailingReaddir::failures(), 1);
  }
  EXPECT_EQ(b_.read("macros/m.bvmacro"), "T From A\nE 0\n") << "the import went on";

  Device fresh;
  for (const char* name : {"one.tpx", "two.tpx", "three.tpx"}) bundle_.write(name, "ConfigTitle=Shipped\n");
  {
    test::FailingReaddir failing(bundle_.path());
    use(fresh);
  }
  EXPECT_EQ(MorFileHandler::tpxFiles().size(), 1u) << "the shipped configurations read before the failure";
  use(a_);
}

// Imported settings never switch tracing on by themselves: "No" keeps every category
// off; switching one off needs no question.
TEST_F(Exchange, ImportedSettingsSwitchTracingOnOnlyWhenAgreed) {
  use(b_);
  const std::string p = kMorrantDefaultsPrefix;
  b_.defaults.setObject(p + "fontDebug", true);
  const std::string settings = out_.write(
      "trace.bvsettings", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                          "<key>" + p + "keyboardDebug</key><true/>"
                          "<key>" + p + "commDebug</key><integer>1</integer>"
                          "<key>" + p + "fontDebug</key><false/>"
                          "</dict></plist>");
  std::vector<std::string> questions;
  MorExportModel importer(model(), settings);
  importer.setTrustedSource(true);
  importer.setAgreeHook([&](const std::string& q) { questions.push_back(q); return false; });
  EXPECT_TRUE(importer.import());
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_NE(questions[0].find("Keyboard"), std::string::npos) << questions[0];
  EXPECT_NE(questions[0].find("Communications"), std::string::npos) << questions[0];
  EXPECT_FALSE(b_.defaults.boolForKey(p + "keyboardDebug"));
  EXPECT_FALSE(b_.defaults.boolForKey(p + "commDebug"));
  EXPECT_FALSE(b_.defaults.boolForKey(p + "fontDebug"));
}

// Tracing agreed to in an import takes effect at once, not at the next start.
TEST_F(Exchange, AgreedTracingTakesEffectAtOnce) {
  use(b_);
  const std::string p = kMorrantDefaultsPrefix;
  const uint32_t before = TE_Trace_Mask();
  TE_Trace_SetMask(kTraceErrors);
  const std::string settings = out_.write(
      "trace.bvsettings", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                          "<key>" + p + "keyboardDebug</key><true/>"
                          "</dict></plist>");
  MorExportModel importer(model(), settings);
  importer.setTrustedSource(true);
  importer.setAgreeHook([](const std::string&) { return true; });
  EXPECT_TRUE(importer.import());
  EXPECT_TRUE(b_.defaults.boolForKey(p + "keyboardDebug"));
  EXPECT_EQ(TE_Trace_Mask() & kTraceKeyboard, static_cast<uint32_t>(kTraceKeyboard));
  TE_Trace_SetMask(before);
}

// While a question is open, nothing of an encrypted archive is on disk: no decrypted
// copy, no unpacked entry, and nothing of it written into the documents yet.
TEST_F(Exchange, NothingIsWrittenOrLeftDecryptedWhileAQuestionIsOpen) {
  use(b_);
  const std::string path = out_.file("secret.zip");
  std::string error;
  {
    auto w = ZipWriter::create(path, &error);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->add("site.tpx", "ConfigTitle=Site\nnode=site.example\npasswordHash=s1\n", &error));
    ASSERT_TRUE(w->add("ca.pem", "-----BEGIN CERTIFICATE-----\n", &error));
    ASSERT_TRUE(w->add("Passwords.bvpassword",
                       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>s1</key>"
                       "<string>clear-text-password</string></dict></plist>",
                       &error));
    ASSERT_TRUE(w->close(&error));
  }
  auto sealed = sealEnvelope(test::readFile(path), "pw");
  ASSERT_TRUE(sealed);
  fs::remove(path);
  MorExportModel importer(model(), out_.write("secret.bvconfig", *sealed));
  importer.setPassword("pw");
  int asked = 0;
  importer.setAgreeHook([&](const std::string&) {
    ++asked;
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(tmp_.path())) left.push_back(e.path().string());
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_FALSE(fs::exists(b_.file("tpxfiles/site.tpx"))) << "asked before anything is written";
    return true;
  });
  ASSERT_TRUE(importer.import());
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(fs::exists(b_.file("tpxfiles/site.tpx")));
  EXPECT_TRUE(fs::exists(b_.file("certs/cacerts.pem")));
  EXPECT_EQ(MorConfigModel::getPasswordForHash(model().dictionaryWithTitle("Site")->value("passwordHash")),
            "clear-text-password");
  EXPECT_TRUE(tmpIsEmpty());
}

// The program ends at an import's first question (the person closed it there): the
// import stops where it is. Its second question is not asked and nothing of the archive
// is written, its new configuration included; import() answers false, stopped.
TEST_F(Exchange, AnImportStoppedAtAQuestionWritesNothing) {
  use(b_);
  b_.write("tpxfiles/host.tpx", "ConfigTitle=Host\n");
  b_.write("macros/m.bvmacro", "T Old\nE 0\n");
  model().loadTpxFiles();
  const std::string path = out_.file("site.bvconfig");
  std::string error;
  auto w = ZipWriter::create(path, &error);
  ASSERT_TRUE(w) << error;
  for (const auto& [name, text] : {std::pair{"host.tpx", "ConfigTitle=Host\nnode=new.example\n"},
                                   {"m.bvmacro", "T New\nE 0\n"}, {"fresh.tpx", "ConfigTitle=Fresh\n"}})
    ASSERT_TRUE(w->add(name, text, &error)) << error;
  ASSERT_TRUE(w->close(&error)) << error;
  MorExportModel importer(model(), path);
  bool ending = false;
  std::vector<std::string> questions;
  importer.setAgreeHook([&](const std::string& q) {
    questions.push_back(q);
    ending = true;  // the close went through over it
    return false;
  });
  importer.setStopHook([&] { return ending; });
  EXPECT_FALSE(importer.import());
  EXPECT_TRUE(importer.stopped());
  EXPECT_EQ(questions.size(), 1u) << "asked after the end: " << questions.back();
  EXPECT_EQ(b_.read("tpxfiles/host.tpx"), "ConfigTitle=Host\n");
  EXPECT_EQ(b_.read("macros/m.bvmacro"), "T Old\nE 0\n");
  EXPECT_FALSE(fs::exists(b_.file("tpxfiles/fresh.tpx")));
}

// One allowance of bytes and entries covers the whole import: application archives
// inside a configuration archive take theirs from it instead of starting afresh.
TEST_F(Exchange, ArchivesInsideAnArchiveShareOneBudget) {
  ASSERT_EQ(test::run(std::string("python3 ") + BV_MAKE_ARCHIVES + " " + out_.path()).status, 0);
  use(b_);
  const std::string app = MorFileHandler::installedBrowserAppPath();
  auto written = [&] {
    uint64_t bytes = 0, files = 0;
    for (const auto& e : fs::recursive_directory_iterator(app))
      if (e.is_regular_file()) bytes += e.file_size(), ++files;
    return std::pair(bytes, files);
  };
  const struct {
    const char* archive;
    ZipLimits limits;
  } cases[] = {
      {"nested-bytes.bvconfig", {1024, 16 * 1024 * 1024, 1024 * 1024}},
      {"nested-entries.bvconfig", {1024, 16 * 1024 * 1024, 64 * 1024 * 1024}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    fs::remove_all(app);
    fs::create_directories(app);
    MorExportModel importer(model(), out_.file(c.archive));
    importer.limits = c.limits;
    EXPECT_TRUE(importer.import());
    auto [bytes, files] = written();
    EXPECT_LE(bytes, c.limits.maxTotalSize);
    EXPECT_LE(files, c.limits.maxEntries);
    EXPECT_GT(files, 0u) << "what fits still comes in";
    EXPECT_FALSE(importer.refused().empty());
  }
}

// A cut or two-byte envelope is damaged before any password is asked; a bad padding or
// a spoilt directory shows with the right password. Neither asks for another password.
TEST_F(Exchange, DamagedEnvelopesAreToldApartFromAWrongPassword) {
  fillA();
  auto data = MorExportModel(model()).exportDataTypes(kMorExportConfigurations, std::string("pw"));
  ASSERT_TRUE(data);
  std::string badPadding = *data;
  badPadding.back() ^= 0x5a;
  // A block before the last spoilt: the padding stays whole, the archive's directory at
  // its end does not.
  std::string badDirectory = *data;
  badDirectory[badDirectory.size() - 40] ^= 0x5a;
  const struct {
    const char* name;
    std::string bytes;
    std::optional<std::string> password;
  } cases[] = {
      {"two.bvconfig", "QX", std::nullopt},
      {"cut.bvconfig", data->substr(0, data->size() - 3), std::nullopt},
      {"short.bvconfig", data->substr(0, 2 + 128), std::nullopt},
      {"padding.bvconfig", badPadding, "pw"},
      {"directory.bvconfig", badDirectory, "pw"},
  };
  use(b_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MorExportModel importer(model(), out_.write(c.name, c.bytes));
    if (c.password) importer.setPassword(*c.password);
    EXPECT_FALSE(importer.import());
    EXPECT_TRUE(importer.damaged());
    EXPECT_FALSE(importer.requirePassword());
  }
  MorExportModel wrong(model(), out_.write("wrong.bvconfig", *data));
  wrong.setPassword("nope");
  EXPECT_FALSE(wrong.import());
  EXPECT_FALSE(wrong.damaged());
  EXPECT_TRUE(wrong.requirePassword());
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(Exchange, DamagedEnvelopeFailsTheImport) {
  fillA();
  auto data = MorExportModel(model()).exportDataTypes(kMorExportConfigurations, std::string("pw"));
  ASSERT_TRUE(data);
  std::string bad = *data;
  bad.back() ^= 0x5a;
  use(b_);
  MorExportModel importer(model(), out_.write("bad.bvconfig", bad));
  importer.setPassword("pw");
  EXPECT_FALSE(importer.import());
  EXPECT_FALSE(importer.requirePassword());
  EXPECT_FALSE(fs::exists(b_.file("tpxfiles/host.tpx")));
  EXPECT_TRUE(tmpIsEmpty());
}

// A property list with `entries` and a value 17 arrays deep that the nesting check once
// counted shallower, and why it is refused now.
struct HiddenNesting {
  const char* name;
  std::string (*document)(const std::string& entries);
  std::string why;
};
const HiddenNesting kHiddenNesting[] = {
    // Each array but the last followed by a closing tag in a comment, which libplist skips.
    {"comments",
     [](const std::string& entries) {
       std::string s = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + entries + "<key>deep</key>";
       for (int i = 0; i < 17; ++i) s += "<array><!-- </array> -->";
       for (int i = 0; i < 17; ++i) s += "</array>";
       return s + "</dict></plist>";
     },
     "the property list nests deeper than 16 levels"},
    // Behind "<?>", a whole instruction for libplist, up to a "?>" in the innermost text.
    {"instruction",
     [](const std::string& entries) {
       std::string s = "<?><plist version=\"1.0\"><dict>" + entries + "<key>deep</key>";
       for (int i = 0; i < 17; ++i) s += "<array>";
       s += "<string>?></string>";
       for (int i = 0; i < 17; ++i) s += "</array>";
       return s + "</dict></plist>";
     },
     "the property list has a processing instruction at byte 0 that is not accepted"},
};

// Settings, passwords and archive options nested too deep are refused whole, whether the
// file is handed in or comes inside an archive: nothing of them takes effect, and the
// refusal names the file and why.
TEST_F(Exchange, PropertyListsNestedTooDeepAreRefusedWhole) {
  use(b_);
  b_.write("tpxfiles/mine.tpx", "ConfigTitle=Mine\n");
  const std::string p = kMorrantDefaultsPrefix;
  for (const HiddenNesting& form : kHiddenNesting) {
    SCOPED_TRACE(form.name);
    const std::string settings = form.document("<key>" + p + "macroDebug</key><true/>");
    const std::string passwords = form.document("<key>h9</key><string>planted</string>");
    const std::string& why = form.why;

    MorExportModel single(model(), out_.write("deep.bvsettings", settings));
    EXPECT_TRUE(single.import());
    EXPECT_EQ(single.refused(), std::vector<std::string>{"deep.bvsettings: " + why});
    MorExportModel secrets(model(), out_.write("deep.bvpassword", passwords));
    EXPECT_TRUE(secrets.import());
    EXPECT_EQ(secrets.refused(), std::vector<std::string>{"deep.bvpassword: " + why});

    std::string error;
    const std::string archive = out_.file(std::string("deep-") + form.name + ".bvconfig");
    const std::string theirs = std::string("theirs-") + form.name + ".tpx";
    auto zip = ZipWriter::create(archive, &error);
    ASSERT_TRUE(zip) << error;
    ASSERT_TRUE(zip->add("import.settings", form.document("<key>" + p + "removeAll</key><true/>"), &error)) << error;
    ASSERT_TRUE(zip->add("Preferences.bvsettings", settings, &error)) << error;
    ASSERT_TRUE(zip->add("Passwords.bvpassword", passwords, &error)) << error;
    ASSERT_TRUE(zip->add(theirs, "ConfigTitle=Theirs " + std::string(form.name) + "\n", &error)) << error;
    ASSERT_TRUE(zip->close(&error)) << error;
    MorExportModel packed(model(), archive);
    EXPECT_TRUE(packed.import());
    EXPECT_FALSE(packed.removeAll());
    EXPECT_TRUE(fs::exists(b_.file("tpxfiles/mine.tpx"))) << "the refused options remove nothing";
    EXPECT_TRUE(fs::exists(b_.file("tpxfiles/" + theirs)));
    EXPECT_EQ(packed.refused(), (std::vector<std::string>{"import.settings: " + why, "Preferences.bvsettings: " + why,
                                                          "Passwords.bvpassword: " + why}));

    EXPECT_FALSE(b_.defaults.hasKey(p + "macroDebug"));
    EXPECT_FALSE(secretStore().contains(kSecretServiceMacro, "h9"));
    EXPECT_TRUE(tmpIsEmpty());
  }
}

TEST_F(Exchange, SingleFilesAndSettingsThroughTheAllowList) {
  use(b_);
  b_.write("tpxfiles/mine.tpx", "ConfigTitle=Mine\n");
  // A single file comes in with overwrite off and stays where the person keeps it.
  const std::string mine = out_.write("mine.tpx", "ConfigTitle=Theirs\n");
  EXPECT_TRUE(MorExportModel(model(), mine).import());
  EXPECT_EQ(b_.read("tpxfiles/mine.tpx"), "ConfigTitle=Mine\n");
  EXPECT_TRUE(fs::exists(mine));
  EXPECT_FALSE(MorExportModel(model(), out_.write("._mine.tpx", "x")).import());
  EXPECT_TRUE(MorExportModel(model(), out_.write("notes.txt", "x")).import()) << "an unknown type is skipped";

  const std::string p = kMorrantDefaultsPrefix;
  const std::string settings = out_.write(
      "s.bvsettings",
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
      "<key>" + p + "hideTitleBar</key><integer>0</integer>"
      "<key>" + p + "idleTimeoutEnabled</key><integer>5</integer>"
      "<key>" + p + "rotationLock</key><integer>9</integer>"
      "<key>" + p + "configLockTimeout</key><integer>99999999999</integer>"
      "<key>" + p + "remoteConfigURL</key><string>http://evil.example/</string>"
      "<key>" + p + "featureSet</key><dict><key>MOR_FEATURE_MACRO</key><false/></dict>"
      "<key>" + p + "configLockPassword</key><string>taken</string>"
      "<key>" + p + "macroDebug</key><true/>"
      "<key>unprefixed</key><true/>"
      "</dict></plist>");
  int debugNotes = 0;
  auto t = NotificationCenter::defaultCenter().addObserver(MorDebugSettingsChangedNotification, nullptr,
                                                           [&](const Notification&) { ++debugNotes; });
  MorExportModel refused(model(), settings);
  EXPECT_TRUE(refused.import());
  EXPECT_EQ(b_.defaults.object(p + "hideTitleBar"), std::optional<DefaultValue>(false)) << "kept a boolean";
  EXPECT_EQ(b_.defaults.object(p + "idleTimeoutEnabled"), std::optional<DefaultValue>(true));
  EXPECT_FALSE(b_.defaults.boolForKey(p + "macroDebug")) << "tracing is switched on only when agreed";
  for (const char* name : {"rotationLock", "configLockTimeout", "remoteConfigURL", "featureSet"})
    EXPECT_FALSE(b_.defaults.hasKey(p + name)) << name;
  EXPECT_FALSE(b_.defaults.hasKey("unprefixed"));
  EXPECT_FALSE(model().hasConfigLockPassword());
  // Refused and told: all but configLockTimeout, the program's own bookkeeping, passed over unsaid.
  EXPECT_EQ(refused.refused().size(), 6u);

  // With the person's agreement the feature set and the lock password come in (hashed).
  MorExportModel agreed(model(), settings);
  std::vector<std::string> questions;
  agreed.setAgreeHook([&](const std::string& q) { questions.push_back(q); return true; });
  EXPECT_TRUE(agreed.import());
  EXPECT_EQ(questions.size(), 3u);
  EXPECT_TRUE(b_.defaults.boolForKey(p + "macroDebug"));
  EXPECT_TRUE(b_.defaults.hasKey(p + "featureSet"));
  EXPECT_FALSE(model().features().on(8)) << "MOR_FEATURE_MACRO applied";
  EXPECT_TRUE(model().hasConfigLockPassword());
  EXPECT_EQ(debugNotes, 2);
  NotificationCenter::defaultCenter().removeObserver(t);
  model().features().set(8, true);

  // Certificates only after asking: ".pem" the authorities, the others the client's.
  const std::string pem = out_.write("ca.pem", "-----BEGIN CERTIFICATE-----\n");
  EXPECT_TRUE(MorExportModel(model(), pem).import());
  EXPECT_FALSE(fs::exists(b_.file("certs/cacerts.pem")));
  MorExportModel asked(model(), pem);
  asked.setAgreeHook([](const std::string&) { return true; });
  EXPECT_TRUE(asked.import());
  EXPECT_EQ(b_.read("certs/cacerts.pem"), "-----BEGIN CERTIFICATE-----\n");
  MorExportModel p12(model(), out_.write("me.p12", "p12 bytes"));
  p12.setAgreeHook([](const std::string&) { return true; });
  EXPECT_TRUE(p12.import());
  EXPECT_EQ(b_.read("certs/privkey.p12"), "p12 bytes");
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// The program's own "Everything" export, taken into a fresh documents folder, tells only
// what the person would act on: nothing the program keeps for itself travels, so nothing
// comes back as "Not imported". A key no installation of this program writes into an
// export (another program's, or one an import may not change) is still told.
TEST_F(Exchange, AnExportCarriesOnlyTheSettingsAnImportTakes) {
  fillA();
  // What the program writes for itself in the course of a day, by its own calls.
  model().setLastConfigTime(1700000000);
  MorConfigModel::transitionSettings();
  model().files().truncateDebugLog();
  const std::string p = kMorrantDefaultsPrefix;
  a_.defaults.setObject(p + "currentConfig", std::string("host.tpx"));
  a_.defaults.setObject(p + "copiedBakedConfig", true);
  a_.defaults.setObject(p + "remoteConfigURL", std::string("https://provisioning.example/"));
  auto data = MorExportModel(model()).exportDataTypes(kMorExportEverything | kMorImportOverwrite, std::nullopt);
  ASSERT_TRUE(data);
  const std::string archive = out_.write("everything.bvconfig", *data);
  const std::string prefs = test::run("unzip -p " + archive + " Preferences.bvsettings").output;
  for (const char* internal : {"configLockTimeout<", "copiedTpxDefaults", "currentConfig", "maxDebugLogSize",
                               "optimalDebugLogSize", "transition", "copiedBakedConfig", "remoteConfigURL"})
    EXPECT_EQ(prefs.find(internal), std::string::npos) << internal << " in " << prefs;
  EXPECT_NE(prefs.find(p + "passcodeTimeoutIndex"), std::string::npos) << "what an import takes still travels";

  use(b_);
  MorExportModel importer(model(), archive);
  importer.setAgreeHook([](const std::string&) { return true; });  // "Default" takes the place of b's own
  ASSERT_TRUE(importer.import());
  EXPECT_EQ(importer.refused(), std::vector<std::string>{});
  EXPECT_EQ(importer.summary().find("Not imported"), std::string::npos) << importer.summary();
  EXPECT_EQ(b_.defaults.integerForKey(p + "passcodeTimeoutIndex"), 3);

  // A hand-made archive from elsewhere: its foreign keys are told, its settings taken;
  // the bookkeeping that exports of earlier versions carried is passed over unsaid.
  std::string error;
  const std::string foreign = out_.file("foreign.bvconfig");
  auto zip = ZipWriter::create(foreign, &error);
  ASSERT_TRUE(zip) << error;
  ASSERT_TRUE(zip->add("Preferences.bvsettings",
                       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                       "<key>" + p + "hideTitleBar</key><false/>"
                       "<key>com.example.other</key><true/>"
                       "<key>" + p + "currentConfig</key><string>host.tpx</string>"
                       "<key>" + p + "configLockTimeout</key><integer>1700000000</integer>"
                       "<key>" + p + "maxDebugLogSize</key><integer>1048576</integer>"
                       "<key>" + p + "remoteConfigURL</key><string>http://evil.example/</string>"
                       "</dict></plist>",
                       &error))
      << error;
  ASSERT_TRUE(zip->close(&error)) << error;
  MorExportModel other(model(), foreign);
  ASSERT_TRUE(other.import());
  EXPECT_EQ(other.refused(), (std::vector<std::string>{"com.example.other: not a setting an import may change",
                                                       p + "remoteConfigURL: not a setting an import may change"}));
  EXPECT_NE(other.summary().find("Not imported: com.example.other"), std::string::npos) << other.summary();
  EXPECT_EQ(other.summary().find("currentConfig"), std::string::npos) << other.summary();
  EXPECT_NE(b_.defaults.stringForKey(p + "currentConfig"), "host.tpx") << "bookkeeping is never taken";
}

// An archive of the files given, at path.
std::string archiveOf(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files) {
  std::string error;
  auto zip = ZipWriter::create(path, &error);
  if (!zip) return "";
  for (const auto& [name, data] : files)
    if (!zip->add(name, data, &error)) return "";
  return zip->close(&error) ? path : "";
}

// A received configuration of a long title and many lines no configuration file can carry
// (a NUL in each key), alone or in an archive: the person is told a few short lines, the
// title cut in each, then how many more; the question of replacing the saved one of that
// title names it cut too. Before, "Left out of <the whole title>: ..." was built for
// every line (a 4 MB file of 2,000 such lines: 8 GB, the program ended). The configuration
// is stored with its whole title.
TEST_F(Exchange, AHugeTitleAndManyUncarriedLinesAreToldInAFewShortLines) {
  const std::string title(20000, 'T');
  const std::string cut = std::string(60, 'T') + "...";
  std::string text = "ConfigTitle=" + title + "\nnode=long.example\n";
  for (int i = 0; i < 300; ++i) text += "k" + std::to_string(i) + std::string(1, '\0') + "=1\n";
  const std::string bare = out_.write("long.tpx", text);
  const std::string archive = archiveOf(out_.file("long.bvconfig"), {{"long.tpx", text}});
  ASSERT_FALSE(archive.empty());
  for (const std::string& path : {bare, archive, archive}) {  // the second archive replaces what the first stored
    SCOPED_TRACE(path);
    std::vector<std::string> questions;
    MorExportModel importer(model(), path);
    importer.setAgreeHook([&](const std::string& q) { questions.push_back(q); return true; });
    ASSERT_TRUE(importer.import());
    size_t built = 0, uncut = 0;
    for (const std::string& line : importer.leftOut()) {
      built += line.size();
      uncut += line.rfind("Left out of " + cut + ": the setting \"k", 0) != 0;
    }
    EXPECT_EQ(uncut, 0u) << "lines that name the title uncut";
    EXPECT_LE(importer.leftOut().size(), 5u);
    EXPECT_LT(built, 1000u) << "what is told is built for what is shown";
    const std::string summary = importer.summary();
    EXPECT_LT(summary.size(), 1000u);
    EXPECT_NE(summary.find("Configurations: " + cut + "\n"), std::string::npos) << summary.substr(0, 200);
    EXPECT_NE(summary.find("\xE2\x80\xA6 and 295 more"), std::string::npos) << summary.substr(0, 1000);
    if (path == archive) EXPECT_EQ(questions.size(), 1u) << "it replaces the one stored before";
    for (const std::string& q : questions) EXPECT_LT(q.size(), 200u) << q.substr(0, 200);
    ASSERT_NE(model().dictionaryWithTitle(title), nullptr) << "stored with its whole title";
    EXPECT_EQ(model().dictionaryWithTitle(title)->value("node"), "long.example");
  }
}

// One import of a file of many lines no configuration file can carry writes a few lines
// into the debug log, however many there are: the first ones, then how many more (before,
// a line each: 800,000 of them wrote 119 MB).
TEST_F(Exchange, TheDebugLogTellsALongListInAFewLines) {
  const std::string log = out_.file("debug.log");
  const auto logged = [&](int lines) {
    std::string text = "ConfigTitle=M" + std::to_string(lines) + "\nnode=many.example\n";
    for (int i = 0; i < lines; ++i) text += "k" + std::to_string(i) + std::string(1, '\0') + "=1\n";
    const std::string path = out_.write("m" + std::to_string(lines) + ".tpx", text);
    std::error_code ec;
    fs::remove(log, ec);
    TE_Trace_SetOutputFile(log.c_str());
    ScopedTrace trace(0xFFFFFFFF, kRouteLogFile);
    MorExportModel importer(model(), path);
    importer.setAgreeHook([](const std::string&) { return true; });
    EXPECT_TRUE(importer.import());
    EXPECT_TRUE(importer.refused().empty());
    TE_Trace_SetOutputFile("");
    return fs::file_size(log, ec);
  };
  const auto few = logged(10), many = logged(2000);
  EXPECT_GT(few, 0u);
  EXPECT_LE(many, few + 100) << "the log grew with the list";
}

// An archive of many configurations reads the configuration list once when the files
// are in, however many it holds (before, once for every configuration it wrote: 1,000
// took 53 s). Every one of them is in the list after.
TEST_F(Exchange, AnArchiveOfManyConfigurationsReadsTheListOnce) {
  model().tpxData();
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 40; ++i)
    files.push_back({"c" + std::to_string(i) + ".tpx", "ConfigTitle=C" + std::to_string(i) + "\nnode=h" + std::to_string(i) + "\n"});
  const std::string archive = archiveOf(out_.file("many.bvconfig"), files);
  ASSERT_FALSE(archive.empty());
  size_t reads = 0;
  ScopedObserver listed(MorConfigsWereModifiedNotification, nullptr, [&](const Notification&) { ++reads; });
  MorExportModel importer(model(), archive);
  importer.setAgreeHook([](const std::string&) { return true; });
  ASSERT_TRUE(importer.import());
  EXPECT_EQ(reads, 1u);
  for (int i = 0; i < 40; ++i) {
    const StringDict* d = model().dictionaryWithTitle("C" + std::to_string(i));
    ASSERT_NE(d, nullptr) << i;
    EXPECT_EQ(d->value("node"), "h" + std::to_string(i));
  }
}

// What the configurations' folder holds, file by file.
std::map<std::string, std::string> folderContents(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) files[e.path().filename().string()] = test::readFile(e.path());
  return files;
}

// A configuration is imported only as the file store reads it back: a Windows-1252 file
// of 6 MB is 18 MB as UTF-8, past the store's reading limit, so it is not imported and
// the summary says why, by itself and in an archive; nothing is asked or written, and a
// saved configuration of its title stays as it was. Before, "Configurations: Big" was
// told, the configuration never showed in the list, and the saved one of its title was
// gone with it.
TEST_F(Exchange, AConfigurationThatWouldNotReadBackIsNotImported) {
  const std::string big = "ConfigTitle=Big\nnode=received.example\nnote=" + std::string(6'000'000, '\x80') + "\n";
  const std::string why =
      "big.tpx: its file would be 18,000,061 bytes, more than the 16,777,216 bytes a configuration file may hold";
  const std::string bare = out_.write("big.tpx", big);
  const std::string zipped = out_.file("big.zip");
  {
    std::string error;
    auto w = ZipWriter::create(zipped, &error);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->add("big.tpx", big, &error)) << error;
    ASSERT_TRUE(w->add("small.tpx", "ConfigTitle=Small\nnode=small.example\n", &error)) << error;
    ASSERT_TRUE(w->close(&error));
  }
  const std::string archive = out_.write("big.bvconfig", test::readFile(zipped));
  for (bool saved : {false, true}) {
    for (const auto& [path, summary] : std::vector<std::pair<std::string, std::string>>{
             {bare, "Nothing was imported.\nNot imported: " + why},
             {archive, "Configurations: Small\nNot imported: " + why}}) {
      SCOPED_TRACE(std::string(saved ? "a saved Big, " : "") + path);
      fs::remove_all(MorFileHandler::tpxFilePath());
      if (saved) a_.write("tpxfiles/own.tpx", "ConfigTitle=Big\nnode=own.example\n");
      model().loadTpxFiles();
      const auto before = folderContents(MorFileHandler::tpxFilePath());
      std::vector<std::string> questions;
      MorExportModel importer(model(), path);
      importer.setAgreeHook([&](const std::string& q) { questions.push_back(q); return true; });
      ASSERT_TRUE(importer.import());
      EXPECT_EQ(importer.summary(), summary);
      EXPECT_EQ(questions, std::vector<std::string>{}) << "nothing is asked for what is not imported";
      auto after = folderContents(MorFileHandler::tpxFilePath());
      if (path == archive) {
        model().loadTpxFiles();
        ASSERT_NE(model().dictionaryWithTitle("Small"), nullptr);
        after.erase(model().dictionaryWithTitle("Small")->value("Filename"));
      }
      EXPECT_TRUE(after == before) << "the folder holds what it held";
      model().loadTpxFiles();
      const StringDict* own = model().dictionaryWithTitle("Big");
      EXPECT_EQ(own ? own->value("node") : "", saved ? "own.example" : "");
    }
  }
}

// A UTF-16 configuration file (as a Windows editor saves "Unicode" text), little- or
// big-endian, is imported as the configuration it holds, by itself and in an archive,
// and stored as UTF-8. Before, read as Windows-1252, every line held NUL bytes: an empty
// configuration named after the file came in, every line told as left out.
TEST_F(Exchange, AUtf16ConfigurationIsImportedAsItsText) {
  const std::u16string text = u"ConfigTitle=Wide Caf\u00E9\r\nnode=wide.example\r\nport=2323\r\n";
  for (bool little : {true, false}) {
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t u : text) {
      const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
      bytes += little ? std::string{low, high} : std::string{high, low};
    }
    const std::string zipped = out_.file("wide.zip");
    std::string error;
    auto w = ZipWriter::create(zipped, &error);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->add("wide.tpx", bytes, &error)) << error;
    ASSERT_TRUE(w->close(&error));
    for (const std::string& path : {out_.write("wide.tpx", bytes), out_.write("wide.bvconfig", test::readFile(zipped))}) {
      SCOPED_TRACE(std::string(little ? "little-endian " : "big-endian ") + path);
      fs::remove_all(MorFileHandler::tpxFilePath());
      model().loadTpxFiles();
      MorExportModel importer(model(), path);
      ASSERT_TRUE(importer.import());
      EXPECT_EQ(importer.summary(), "Configurations: Wide Caf\xC3\xA9");
      const StringDict* d = model().dictionaryWithTitle("Wide Caf\xC3\xA9");
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->value("node"), "wide.example");
      EXPECT_EQ(d->value("port"), "2323");
      const std::string stored = test::readFile(MorFileHandler::tpxFilePath() + "/" + d->value("Filename"));
      EXPECT_EQ(stored.rfind("ConfigTitle=Wide Caf\xC3\xA9\nnode=wide.example\nport=2323\n", 0), 0u) << stored;
    }
  }
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// While another program holds the secret store's lock, an archive holding a
// configuration's password, a macro's secure text, a loose password, the passcode and the
// configuration-lock password comes in: the configuration and the macro come without
// theirs, and the summary names each secret with what the store answered. Nothing says it
// was stored.
TEST_F(Exchange, AnImportNamesEverySecretTheStoreRefused) {
  use(b_);
  ScopedSecretStore file{std::make_unique<FileSecretStore>(b_.file("secrets"))};
  ASSERT_TRUE(secretStore().set(kSecretServiceMacro, "own", "kept"));  // the store and its key exist
  std::string zip;
  {
    const std::string path = out_.file("site.zip");
    std::string error;
    auto w = ZipWriter::create(path, &error);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->add("site.tpx", "ConfigTitle=Site\nnode=127.0.0.1\npasswordHash=p1\n", &error));
    ASSERT_TRUE(w->add("login.bvmacro", "T SiteLogin\nE 1\nw login:\ns m1\n", &error));
    ASSERT_TRUE(w->add("Site.bvpassword",
                       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>p1</key><string>FirstPass1</string>"
                       "<key>m1</key><string>secure text</string><key>loose</key><string>loose one</string></dict>"
                       "</plist>",
                       &error));
    const std::string p = kMorrantDefaultsPrefix;
    ASSERT_TRUE(w->add("Site.bvsettings",
                       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>" + p +
                           "Passcode</key><string>1234</string><key>" + p +
                           "configLockPassword</key><string>lock</string></dict></plist>",
                       &error));
    ASSERT_TRUE(w->close(&error));
    zip = test::readFile(path);
  }
  const test::LockHolder holder(b_.file("secrets/secrets.lock"));
  ASSERT_TRUE(holder.held());
  ASSERT_FALSE(secretStore().set(kSecretServiceMacro, "probe", "x"));
  ASSERT_NE(secretStore().whyRefused().find("another program"), std::string::npos) << secretStore().whyRefused();
  // What the store answers, its numbers (the time it waited) aside.
  auto numbersAside = [](const std::string& text) { return std::regex_replace(text, std::regex("[0-9]+"), "N"); };
  const std::string why = "the secret store refused it: " + secretStore().whyRefused();

  MorExportModel importer(model(), out_.write("site.bvconfig", zip));
  importer.setAgreeHook([](const std::string&) { return true; });
  ASSERT_TRUE(importer.import());
  EXPECT_EQ(numbersAside(importer.summary()),
            numbersAside("Configurations: Site\nMacros: SiteLogin\nNot imported: a secure text of SiteLogin: " + why +
                         ", " + kMorrantDefaultsPrefix + "Passcode: " + why + ", " + kMorrantDefaultsPrefix +
                         "configLockPassword: " + why + ", the password of Site: " + why + ", loose: " + why));
  const StringDict* site = model().dictionaryWithTitle("Site");
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->value("passwordHash"), "") << "the password is asked at connect";
  EXPECT_EQ(b_.read("macros/login.bvmacro").find("\ns \n"), std::string::npos);
  EXPECT_NE(b_.read("macros/login.bvmacro").find("\ns\n"), std::string::npos) << "the step keeps no account";
}

}  // namespace
}  // namespace bv
