#include "session/config/config_model.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "session/config/debug_options.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "lib/tedebug/trace.h"
#include "lib/util/config_key.h"
#include "platform/notify/notifications.h"
#include "platform/secrets/file_secret_store.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "support/lock_holder.h"
#include "support/tempdir.h"
#include "support/test_config.h"

namespace bv {
namespace {

class ConfigModel : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("BRISVALE_HOME", docs_.path().c_str(), 1);
    setenv("BRISVALE_BUNDLE", bundle_.path().c_str(), 1);
    setStandardUserDefaults(&defaults_);
    config_ = std::make_unique<test::TestConfig>();
  }
  void TearDown() override {
    config_.reset();
    setStandardUserDefaults(nullptr);
    unsetenv("BRISVALE_BUNDLE");
  }
  MorConfigModel& model() { return config_->model; }
  MorFileHandler& files() { return config_->files; }
  void tpx(const std::string& name, const std::string& text) {
    MorFileHandler::tpxFilePath();  // seed (nothing shipped here) before writing
    docs_.write("tpxfiles/" + name, text);
  }

  test::TempDir docs_, bundle_;
  MemoryUserDefaults defaults_;
  ScopedSecretStore secrets_{std::make_unique<MemorySecretStore>()};
  std::unique_ptr<test::TestConfig> config_;
};

TEST_F(ConfigModel, EmptyDirectoryGetsAWrittenDefault) {
  ASSERT_EQ(1u, model().tpxData().size());
  const StringDict& d = model().tpxData()[0];
  EXPECT_EQ("Default", d.value("ConfigTitle"));
  EXPECT_EQ(1u, files().tpxFiles().size());
  EXPECT_EQ(d.value("Filename"), files().tpxFiles()[0]);
}

// A file's name decides nothing of what it holds: the "Default" fills every other file,
// listed before it (a made name of hexadecimal digits sorts first) or after it.
TEST_F(ConfigModel, TheDefaultFillsEveryFileWhateverItsName) {
  const char* const names[] = {"0123456789abcdef0123456789abcdef.tpx", "a.tpx", "z.tpx"};
  for (const char* name : names) tpx(name, "node=host\n");
  tpx("m-default.tpx", "ConfigTitle=Default\nport=2323\n");
  tpx("notes.txt", "ConfigTitle=Ignored\n");
  auto& data = model().tpxData();
  ASSERT_EQ(4u, data.size());
  EXPECT_EQ("Default", data[0].value("ConfigTitle"));
  EXPECT_EQ("m-default.tpx", data[0].value("Filename"));
  EXPECT_EQ("25", data[0].value("lines")) << "the built-in defaults fill the Default";
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const StringDict* d = model().dictionaryWithFilename(name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(name, d->value("ConfigTitle"));  // no title: the file name
    StringDict same = *d;
    same.set("ConfigTitle", "");
    same.set("Filename", "");
    StringDict first = *model().dictionaryWithFilename(names[0]);
    first.set("ConfigTitle", "");
    first.set("Filename", "");
    EXPECT_EQ(same, first) << "reads as the file listed first";
    EXPECT_EQ("2323", d->value("port")) << "the Default's value";
    EXPECT_EQ("host", d->value("node"));
  }
}

// The "Default" lends the other configurations its settings, never what names something
// this device keeps: a password handle, the auto-login switch and macro, the SSH key
// switch and key, in whatever spelling the Default holds them. A configuration's own stay
// its own, and a saved configuration writes none of the Default's.
TEST_F(ConfigModel, TheDefaultLendsSettingsNeverAReference) {
  const std::string handle = model().storePassword("default secret", "");
  tpx("5f00000000000000000000000000000a.tpx", "ConfigTitle=Before\nnode=before.example\n");
  tpx("m-default.tpx", "ConfigTitle=Default\nport=2323\npasswordHash=" + handle +
                           "\n AutoLogin =1\nautologinMacroHash=login.bvmacro\nUSEPUB=1\nsshPublicKey=id_device.pub\n"
                           "\tsshpublickey\t=id_other.pub\n");
  tpx("z.tpx", "ConfigTitle=After\nnode=after.example\n");
  tpx("zz-own.tpx", "ConfigTitle=Own\npasswordHash=own-handle\nautologin=0\nusePub=1\n");
  const char* const references[] = {"passwordHash", "autologin", "autologinMacroHash", "usePub", "sshPublicKey"};
  for (const char* title : {"Before", "After"}) {
    SCOPED_TRACE(title);
    const StringDict* d = model().dictionaryWithTitle(title);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ("2323", d->value("port")) << "settings are lent";
    for (const char* key : references) EXPECT_FALSE(d->get(key)) << key;
    // Saved (as a connect or the editor saves it), its file still names none of them.
    const std::string file = d->value("Filename");
    ASSERT_TRUE(model().saveDictionaryWithFilename(file, false));
    const StringDict stored = files().loadTpxfile(file);
    for (const char* key : references) EXPECT_FALSE(stored.get(key)) << key;
    EXPECT_EQ("2323", stored.value("port"));
  }
  const StringDict* own = model().dictionaryWithTitle("Own");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ("own-handle", own->value("passwordHash"));
  EXPECT_EQ("0", own->value("autologin"));
  EXPECT_EQ("1", own->value("usePub"));
  EXPECT_FALSE(own->get("autologinMacroHash"));
  EXPECT_FALSE(own->get("sshPublicKey"));
  // The Default keeps its own, and lends none.
  const StringDict& lender = model().tpxData()[0];
  EXPECT_EQ(handle, lender.value("passwordHash"));
  EXPECT_EQ("login.bvmacro", lender.value("autologinMacroHash"));
  const StringDict lent = model().getDefaultSettings();
  EXPECT_EQ("2323", lent.value("port"));
  EXPECT_FALSE(lent.has("Filename"));
  for (const char* key : references) EXPECT_FALSE(lent.get(key)) << key;
  EXPECT_EQ("default secret", model().getPasswordForHash(handle));
}

// A key a file holds in another spelling is the file's own: the session reads every
// spelling as the one key, so the Default's value of it is not added beside it.
TEST_F(ConfigModel, AKeyInAnotherSpellingIsTheFilesOwn) {
  tpx("a.tpx", "ConfigTitle=Shouting\nPORT=99\n Lines =30\n");
  tpx("m-default.tpx", "ConfigTitle=Default\nport=2323\nlines=50\ncol=132\n");
  const StringDict* d = model().dictionaryWithTitle("Shouting");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ("99", d->value("port"));
  EXPECT_EQ("30", d->value("lines"));
  EXPECT_EQ("132", d->value("col"));
  // One entry each, whatever the spelling: the session would otherwise read the first.
  for (const char* key : {"port", "lines"}) {
    const auto spelled = std::count_if(d->entries().begin(), d->entries().end(),
                                       [&](const auto& e) { return sameConfigKey(e.first, key); });
    EXPECT_EQ(1, spelled) << key;
  }
}

TEST_F(ConfigModel, AFileTooLargeToLoadIsLeftOutAndKept) {
  tpx("a.tpx", "ConfigTitle=Small\n");
  std::string big = "ConfigTitle=Big\n" + std::string(static_cast<size_t>(MorFileHandler::kMaxFileSize), 'x');
  tpx("big.tpx", big);
  auto& data = model().tpxData();
  ASSERT_EQ(2u, data.size());  // the Default and the small one
  EXPECT_EQ(nullptr, model().dictionaryWithFilename("big.tpx"));
  EXPECT_EQ(big.size(), std::filesystem::file_size(docs_.file("tpxfiles/big.tpx")));
}

// A FIFO or a folder named as a configuration is left out at once: the list (and the
// program's start) never waits for a writer.
TEST_F(ConfigModel, ConfigurationsThatAreNoFilesAreLeftOutAtOnce) {
  tpx("a.tpx", "ConfigTitle=Small\n");
  ASSERT_EQ(mkfifo(docs_.file("tpxfiles/fifo.tpx").c_str(), 0600), 0);
  std::filesystem::create_directory(docs_.file("tpxfiles/folder.tpx"));
  auto& data = model().tpxData();
  ASSERT_EQ(2u, data.size());  // the Default and the small one
  EXPECT_EQ(nullptr, model().dictionaryWithFilename("fifo.tpx"));
  EXPECT_EQ(nullptr, model().dictionaryWithFilename("folder.tpx"));
}

namespace fs = std::filesystem;

// What the trace log holds after running the body.
template <typename Body>
std::string traced(const std::string& log, Body body) {
  TE_Trace_SetOutputFile(log.c_str());
  int32_t route = TE_Trace_SetRoute(kRouteLogFile);
  uint32_t mask = TE_Trace_SetMask(0xFFFFFFFF);
  body();
  TE_Trace_SetMask(mask);
  TE_Trace_SetRoute(route);
  TE_Trace_SetOutputFile("");
  return test::readFile(log);
}

TEST_F(ConfigModel, CertificatePasswordOfAnOlderFileMovesToTheSecretStore) {
  const std::string secret = " p{w}=1 \xC3\xA9";
  tpx("old.tpx", "ConfigTitle=Old\r\nsslPrivateKeyPassword=" + secret + "\nnode=h\n");
  tpx("empty.tpx", "ConfigTitle=Empty\nsslPrivateKeyPassword=\n");
  fs::permissions(docs_.file("tpxfiles/old.tpx"), fs::perms(0644));
  std::string trace = traced(docs_.file("trace.log"), [&] { model().tpxData(); });
  EXPECT_EQ(model().privateKeyPassword(), secret);  // the empty one did not replace it
  for (const char* name : {"old.tpx", "empty.tpx"}) {
    ASSERT_NE(model().dictionaryWithFilename(name), nullptr);
    EXPECT_FALSE(model().dictionaryWithFilename(name)->has(kPrivateKeyPasswordKey));
  }
  EXPECT_EQ(model().dictionaryWithFilename("old.tpx")->value("node"), "h");
  // The file keeps every other line as it was, and is private now.
  EXPECT_EQ(test::readFile(docs_.file("tpxfiles/old.tpx")), "ConfigTitle=Old\r\nnode=h\n");
  EXPECT_EQ(test::readFile(docs_.file("tpxfiles/empty.tpx")), "ConfigTitle=Empty\n");
  EXPECT_EQ(fs::status(docs_.file("tpxfiles/old.tpx")).permissions(), fs::perms(0600));
  EXPECT_NE(trace.find("Configuration old.tpx: the private key password was moved to the secret store"),
            std::string::npos)
      << trace;
  EXPECT_EQ(trace.find("p{w}"), std::string::npos) << trace;
}

// The certificate password of an older file in any spelling the session reads (letter
// case, blanks around the key, an old Mac's line ends) goes to the secret store and out
// of the file. Before, only the exact spelling was moved: the others stayed in clear in
// the file while the session used them.
TEST_F(ConfigModel, CertificatePasswordInAnySpellingMovesToTheSecretStore) {
  struct Case {
    const char* text;
    const char* secret;
    const char* kept;
  } const cases[] = {
      {"ConfigTitle=Upper\nSSLPRIVATEKEYPASSWORD=pw-upper\nnode=h\n", "pw-upper", "ConfigTitle=Upper\nnode=h\n"},
      {"ConfigTitle=Spaced\n sslprivatekeypassword =pw-spaced\nnode=h\n", "pw-spaced", "ConfigTitle=Spaced\nnode=h\n"},
      {"ConfigTitle=Tabbed\r\n\tSslPrivateKeyPassword\t=pw-tabbed\r\nnode=h\r\n", "pw-tabbed",
       "ConfigTitle=Tabbed\r\nnode=h\r\n"},
      {"ConfigTitle=Old Mac\rSSLPrivateKeyPassword=pw-mac\rnode=h\r", "pw-mac", "ConfigTitle=Old Mac\rnode=h\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    tpx("old.tpx", c.text);
    model().loadTpxFiles();
    EXPECT_EQ(model().privateKeyPassword(), c.secret);
    const std::string file = test::readFile(docs_.file("tpxfiles/old.tpx"));
    EXPECT_EQ(file, c.kept);
    EXPECT_EQ(file.find(c.secret), std::string::npos);
    const StringDict* loaded = model().dictionaryWithFilename("old.tpx");
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->has(kPrivateKeyPasswordKey));
    EXPECT_EQ(loaded->value("node"), "h");
  }
}

// A secret store that takes nothing.
class RefusingSecretStore : public MemorySecretStore {
 protected:
  bool doSet(const std::string&, const std::string&, const std::string&) override { return false; }
};

TEST_F(ConfigModel, CertificatePasswordStaysInTheFileWhenTheStoreRefusesIt) {
  ScopedSecretStore refusing{std::make_unique<RefusingSecretStore>()};
  tpx("old.tpx", "ConfigTitle=Old\nsslPrivateKeyPassword=pw\n");
  ASSERT_NE(model().dictionaryWithFilename("old.tpx"), nullptr);
  EXPECT_EQ(model().dictionaryWithFilename("old.tpx")->value(kPrivateKeyPasswordKey), "pw");
  EXPECT_EQ(test::readFile(docs_.file("tpxfiles/old.tpx")), "ConfigTitle=Old\nsslPrivateKeyPassword=pw\n");
}

// A Windows-written file whose rewrite as UTF-8 would pass the store's limit is not
// rewritten: it stays as it was (its password is in the secret store too), the trace says
// why, and the configuration stays in the list at the next reading. Before, the rewrite
// made a file the reading refused, and the configuration left the list.
TEST_F(ConfigModel, AFileTooLargeToRewriteAsUtf8StaysAsItWasAndInTheList) {
  const std::string text = "ConfigTitle=Big\r\nsslPrivateKeyPassword=pw\r\nnote=" + std::string(6 << 20, '\x85') + "\r\n";
  tpx("big.tpx", text);
  const std::string trace = traced(docs_.file("trace.log"), [&] { model().tpxData(); });
  EXPECT_EQ(model().privateKeyPassword(), "pw");
  EXPECT_TRUE(test::readFile(docs_.file("tpxfiles/big.tpx")) == text) << "the file changed";
  EXPECT_NE(trace.find("Configuration big.tpx: the private key password was moved to the secret store; the file stays "
                       "as it was: its file would be 18,874,392 bytes, more than the 16,777,216 bytes"),
            std::string::npos)
      << trace.substr(0, 2000);
  model().loadTpxFiles();
  const StringDict* big = model().dictionaryWithTitle("Big");
  ASSERT_NE(big, nullptr) << "the configuration left the list";
  EXPECT_FALSE(big->has(kPrivateKeyPasswordKey));
}

TEST_F(ConfigModel, FindSetSaveAndNotify) {
  tpx("x.tpx", "ConfigTitle=Shop\n");
  ASSERT_NE(nullptr, model().dictionaryWithTitle("Shop"));
  EXPECT_EQ(nullptr, model().dictionaryWithFilename("none.tpx"));
  model().setConfiguredWith("x.tpx");
  ASSERT_NE(nullptr, model().configuredDictionary());
  model().setValueForKeyInDictionaryWithFilename("10.1.1.1", "node", "x.tpx");
  model().setValueForKeyInDictionaryWithFilename("v", "k", "none.tpx");  // nothing happens

  std::string notified;
  bool refresh = false;
  ScopedObserver o(MorConfigWasModifiedNotification, nullptr, [&](const Notification& n) {
    notified = n.payload<MorConfigWasModified>()->filename;
    refresh = n.payload<MorConfigWasModified>()->refresh;
  });
  EXPECT_TRUE(model().saveDictionaryWithFilename("x.tpx", true));
  EXPECT_EQ("x.tpx", notified);
  EXPECT_TRUE(refresh);
  EXPECT_EQ("10.1.1.1", files().loadTpxfile("x.tpx").value("node"));
}

// A configuration written on a Windows machine keeps its text through a save: the file
// is read as Windows-1252 and written back as UTF-8, the title with its ellipsis (0x85)
// and an unassigned byte (0x81) as what it was read as. Before, read as ISO 8859-1, the
// ellipsis was a NEL and the save dropped the title line: the list then named the
// configuration by its file name.
TEST_F(ConfigModel, AWindowsWrittenConfigurationKeepsItsTextThroughASave) {
  tpx("nord.tpx", "ConfigTitle=Caf\xE9\x85 Nord\r\nnode=nord.example\r\nwru=\x81x\r\n");
  const std::string title = "Caf\xC3\xA9\xE2\x80\xA6 Nord";
  StringDict* d = model().dictionaryWithTitle(title);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->value("wru"), "\xC2\x81x");
  EXPECT_TRUE(model().saveDictionaryWithFilename("nord.tpx", false));
  const std::string text = test::readFile(files().tpxFilePath() + "/nord.tpx");
  EXPECT_NE(text.find("ConfigTitle=" + title + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("wru=\xC2\x81x\n"), std::string::npos) << text;
  model().loadTpxFiles();
  d = model().dictionaryWithFilename("nord.tpx");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->value("ConfigTitle"), title);
  EXPECT_EQ(d->value("node"), "nord.example");
  EXPECT_EQ(d->value("wru"), "\xC2\x81x");
}

TEST_F(ConfigModel, NewConfigurationsGetTheNextFreeName) {
  model().tpxData().push_back(model().defaultDictionary());
  EXPECT_EQ("New Connection", model().tpxData().back().value("ConfigTitle"));
  EXPECT_EQ("New Connection 1", model().defaultDictionaryForMode(1).value("ConfigTitle"));
  EXPECT_EQ("25", model().defaultDictionaryForMode(1).value("emulate"));
}

TEST_F(ConfigModel, SessionPasswordsLiveInTheSecretStore) {
  std::string handle = model().storePassword("s3cret", "");
  ASSERT_EQ(32u, handle.size());
  EXPECT_EQ("s3cret", model().getPasswordForHash(handle));
  EXPECT_EQ(handle, model().storePassword("changed", handle));
  EXPECT_EQ("changed", model().getPasswordForHash(handle));
  EXPECT_NE(handle, model().storePassword("other", ""));
  EXPECT_FALSE(model().getPasswordForHash("").has_value());
  // Nothing of it reaches the configuration files.
  for (const std::string& name : files().tpxFiles())
    EXPECT_EQ(std::string::npos, test::readFile(docs_.file("tpxfiles/" + name)).find("s3cret"));
}

TEST_F(ConfigModel, DeviceIdentifierIsMadeOnceAndKept) {
  std::string id = model().deviceID();
  EXPECT_EQ(36u, id.size());
  EXPECT_EQ(id, model().deviceID());
  test::TestConfig again;  // a later start
  EXPECT_EQ(id, again.model.deviceID());
}

// While another program holds the secret store's lock, the device identifier cannot be
// read: the one stored is never replaced, and a later use, once the lock is free, reads
// it. A password the store refuses gives no handle and says why.
TEST_F(ConfigModel, TheSecretStoreRefusingKeepsWhatItHolds) {
  ScopedSecretStore file{std::make_unique<FileSecretStore>(docs_.file("secrets"))};
  const std::string id = model().deviceID();
  const std::string handle = MorConfigModel::storePassword(std::string("FirstPass1"), "");
  ASSERT_FALSE(handle.empty());
  test::TestConfig later;  // a later start
  auto holder = std::make_unique<test::LockHolder>(docs_.file("secrets/secrets.lock"));
  ASSERT_TRUE(holder->held());
  EXPECT_NE(later.model.deviceID(), id) << "not read: one for this use only";
  for (const std::string& hash : {handle, std::string()}) {
    std::string why;
    EXPECT_EQ(MorConfigModel::storePassword(std::string("SecondPass2"), hash, &why), "");
    EXPECT_TRUE(why.starts_with("the secret store is in use by another program")) << why;
  }
  holder.reset();
  EXPECT_EQ(later.model.deviceID(), id);
  EXPECT_EQ(MorConfigModel::getPasswordForHash(handle), "FirstPass1");
}

TEST_F(ConfigModel, StoredFeatureSetOverridesByExactName) {
  MorFeatureList& features = config_->features;
  features.setLaunchFeatures(false);
  EXPECT_TRUE(features.on(MOR_FEATURE_MACRO));
  EXPECT_FALSE(features.on(MOR_FEATURE_STATUS));
  EXPECT_FALSE(features.on(MOR_FEATURE_CAMERA_SCAN));
  int posted = 0;
  ScopedObserver o(MorFeaturesChangedNotification, nullptr, [&](const Notification&) { ++posted; });
  model().loadFeatureSet();
  EXPECT_EQ(0, posted);  // no stored set
  defaults_.setObject(UserDefaults::prefixed("featureSet"),
                      BoolMap{{"MOR_FEATURE_MACRO", false}, {"MOR_FEATURE_UNKNOWN", true}, {"mor_feature_web", false}});
  model().loadFeatureSet();
  EXPECT_EQ(1, posted);
  EXPECT_FALSE(features.on(MOR_FEATURE_MACRO));
  EXPECT_TRUE(features.on(MOR_FEATURE_WEB));
  EXPECT_EQ(nullptr, MorFeatureName(31));
  EXPECT_STREQ("MOR_FEATURE_BACKGROUND_ADV", MorFeatureName(30));
}

TEST_F(ConfigModel, OptionsTitleAndBanner) {
  EXPECT_TRUE(model().hideTitleBar());
  model().setHideTitleBar(false);
  EXPECT_FALSE(model().hideTitleBar());
  EXPECT_EQ("Brisvale", model().appTitle());
  EXPECT_EQ("Brisvale Strovane for Linux v0.1 (0.1)\r\n", model().bannerLine());
  model().setBannerLine("Warehouse");
  EXPECT_EQ("Warehouse for Linux v0.1 (0.1)\r\n", model().bannerLine());
}

TEST_F(ConfigModel, TransitionMovesOldSettingsOnce) {
  defaults_.setObject("useAuth", int64_t{2});
  defaults_.setObject("sshDebug", true);
  model().transitionSettings();
  EXPECT_FALSE(defaults_.hasKey("useAuth"));
  EXPECT_EQ(2, defaults_.integerForKey(UserDefaults::prefixed("useAuth")));
  EXPECT_TRUE(defaults_.boolForKey(UserDefaults::prefixed("sshDebug")));
  defaults_.setObject("useAuth", int64_t{5});
  model().transitionSettings();  // done already
  EXPECT_EQ(2, defaults_.integerForKey(UserDefaults::prefixed("useAuth")));
}

TEST(CodepageModel, ListsTablesWithoutTheFontTables) {
  test::TempDir dir;
  std::string path = dir.write("codepage.dat",
                               "[STD 437 MS-DOS Latin US]\n[STD TERM TCS1.cpo]\n[.cpi]\n[ISO 8859-1.cpi]\n[ISO 8859-1.cpo]\n");
  MorCodepageModel::reloadCodepages();
  const auto& list = MorCodepageModel::codepagesOfFile(path);
  EXPECT_EQ((std::vector<std::string>{"STD 437 MS-DOS Latin US", "ISO 8859-1.cpi", "ISO 8859-1.cpo"}), list);
  EXPECT_EQ((std::vector<std::string>{"ISO 8859-1"}),
            MorCodepageModel::codepagesWithPrefix(list, std::string("ISO"), std::string(".cpi"), true));
  EXPECT_EQ((std::vector<std::string>{""}), MorCodepageModel::codepagesOfFile(dir.file("missing")));
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

TEST_F(ConfigModel, DebugOptionsSetTheTraceFacility) {
  defaults_.setObject(UserDefaults::prefixed("sshDebug"), true);
  defaults_.setObject(UserDefaults::prefixed("commDebug"), std::string("YES"));
  defaults_.setObject(UserDefaults::prefixed("fontDebug"), false);
  defaults_.setObject(UserDefaults::prefixed("pglDebug"), BoolMap{});
  MorSetDebugOptions();
  EXPECT_EQ(0x40u | 0x4000u | 0x803u, TE_Trace_Mask());
  EXPECT_TRUE(TE_Trace_ShowTraceTime());
  TE_Trace(kTraceErrors, "written\n");
  TE_Trace_SetRoute(0);
  TE_Trace_SetShowTraceTime(false);
  TE_Trace_SetMask(0);
  EXPECT_NE(std::string::npos, test::readFile(docs_.file("debug/debug.log")).find("written\n"));
  EXPECT_EQ("(Num) 1", MorDebugShowObject(DefaultValue(true)));
  EXPECT_EQ("YES", MorDebugShowObject(DefaultValue(std::string("YES"))));
  EXPECT_EQ("Invalid ((null))", MorDebugShowObject(std::nullopt));
}

}  // namespace
}  // namespace bv
