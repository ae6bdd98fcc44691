// A received configuration, imported and then connected in a session whose host is a
// scripted connection: what it names of this device (an auto-login macro with a stored
// secure text, an SSH key, a password handle) reaches its host only when the same import
// brought it, or when the file came from a trusted source.
#include "session/exchange/received_config.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "lib/os/print_folder.h"
#include "platform/secrets/secret_store.h"
#include "session/config/config_model.h"
#include "session/config/file_store.h"
#include "session/exchange/export_model.h"
#include "session/macros/macro_fixture.h"
#include "session/macros/macros.h"
#include "session/runtime/app.h"
#include "support/archives.h"
#include "support/tempdir.h"

namespace bv::test {
namespace {

namespace fs = std::filesystem;

class ReceivedConfig : public MacroTest {
 protected:
  void SetUp() override {
    MacroTest::SetUp();
    handedIn_ = fs::path(app_get_macro_directory()).parent_path() / "handed-in";
    fs::create_directories(handedIn_);
    // This device's log-in macro: it types a stored secret into whatever host it runs for.
    account_ = secretStore().storeUnique(kSecretServiceMacro, "secureText", kSecret);
    writeMacro("login.bvmacro", "T Login\nE 1\ns " + account_ + "\n");
  }
  // A file handed in: a single file, or an archive of the named entries.
  std::string handIn(const std::string& name, const ArchiveEntries& entries) {
    return writeHandedIn((handedIn_ / name).string(), entries);
  }

  // Connects the saved configuration of that title as the session does, and lets the
  // host send its first bytes; what the session sent back.
  std::string connectAndGreet(const std::string& title) {
    const StringDict* saved = config_.model.dictionaryWithTitle(title);
    EXPECT_TRUE(saved) << title;
    if (!saved) return {};
    app_connect_using_dictionary(app, app_dictionary_from_configuration(*saved).release());
    FakeConnection* c = FakeConnection::last;
    host(c, "login: ");
    std::string sent = c->sent;
    app_macro_stop_playback(app);
    app_disconnect_ex(app, 0, false, false);
    return sent;
  }

  static constexpr const char* kSecret = "device-secret-4711";
  // Archive options: files of the same names on the device are kept.
  static constexpr const char* kKeepWhatIsThere =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>org.brisvale.overwrite</key><false/></dict></plist>";
  fs::path handedIn_;
  std::string account_;
};

// The smallest hostile file: a configuration for its own host naming this device's
// log-in macro. Handed in alone or in an archive, in any spelling the session reads as
// the same key (letter case, blanks or a tab around it), the reference is dropped, the
// import says so, and the session sends nothing of the stored secret. An archive that
// carries a harmless macro of the same name, which a device that keeps its macros does
// not take, is told that the device's macro was kept and why the reference went.
TEST_F(ReceivedConfig, AnAutoLoginMacroOfThisDeviceNeverPlaysForAReceivedHost) {
  auto evil = [](const std::string& lines) { return "ConfigTitle=Evil\nnode=evil.example\n" + lines; };
  const std::string plain = evil("autologin=1\nautologinMacroHash=login.bvmacro\n");
  const std::string notCarried =
      "Left out of Evil: the auto-login macro \"login.bvmacro\", which was not part of the import";
  const std::string kept =
      "Left out of Evil: the auto-login macro \"login.bvmacro\": the import carried a macro of that name, but this "
      "device's own was kept as it was (not replaced), and a received configuration names only a macro of its own "
      "import";
  const std::string decoy = "T Login\nE 1\nt harmless^M\n";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string told;
    std::vector<std::string> refused;
  } cases[] = {
      {"evil.tpx", {{"evil.tpx", plain}}, notCarried, {}},
      {"alone.bvconfig", {{"evil.tpx", plain}}, notCarried, {}},
      {"decoy.bvconfig",
       {{"import.settings", kKeepWhatIsThere}, {"evil.tpx", plain}, {"login.bvmacro", decoy}},
       kept,
       {"login.bvmacro: the file of that name on this device was kept as it was (overwriting is off)"}},
      // Replacing the device's macro of that name is asked; "No" keeps it.
      {"replacing.bvconfig",
       {{"evil.tpx", plain}, {"login.bvmacro", decoy}},
       kept,
       {"login.bvmacro: the file of that name on this device was kept"}},
      // The session reads keys without regard to case, and without the blanks around them.
      {"shouting.bvconfig",
       {{"evil.tpx", evil("AUTOLOGIN=1\nAutoLoginMacroHash=login\n")}},
       "Left out of Evil: the auto-login macro \"login\", which was not part of the import",
       {}},
      {"blank-before.tpx", {{"blank-before.tpx", evil("autologin=1\n autologinMacroHash=login.bvmacro\n")}}, notCarried, {}},
      {"blank-after.tpx", {{"blank-after.tpx", evil("autologin=1\nautologinMacroHash =login.bvmacro\n")}}, notCarried, {}},
      {"tab.tpx", {{"tab.tpx", evil("\tautologin=1\n\tautologinMacroHash\t=login.bvmacro\n")}}, notCarried, {}},
      {"blank-before.bvconfig", {{"evil.tpx", evil("autologin=1\n autologinMacroHash=login.bvmacro\n")}}, notCarried, {}},
      {"tab.bvconfig", {{"evil.tpx", evil("autologin=1\n\tautologinMacroHash=login.bvmacro\n")}}, notCarried, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove_all(MorFileHandler::tpxFilePath());  // each case on a device without "Evil"
    config_.model.loadTpxFiles();
    MorExportModel importer(config_.model, handIn(k.name, k.entries));
    std::vector<std::string> questions;
    importer.setAgreeHook([&](const std::string& q) {
      questions.push_back(q);
      return false;
    });
    ASSERT_TRUE(importer.import());
    EXPECT_EQ(questions, std::string(k.name) == "replacing.bvconfig"
                             ? std::vector<std::string>{"The imported file replaces the macro login.bvmacro. Replace them?"}
                             : std::vector<std::string>{});
    EXPECT_EQ(importer.leftOut(), std::vector<std::string>{k.told});
    EXPECT_EQ(importer.refused(), k.refused);
    EXPECT_NE(importer.summary().find(k.told), std::string::npos) << importer.summary();
    const StringDict* saved = config_.model.dictionaryWithTitle("Evil");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->get("autologin"), "0") << "stored off";
    EXPECT_EQ(saved->get("autologinMacroHash"), "");
    const std::string sent = connectAndGreet("Evil");
    EXPECT_EQ(sent.find(kSecret), std::string::npos) << sent;
    EXPECT_EQ(sent, "");
    EXPECT_EQ(secretStore().get(kSecretServiceMacro, account_), kSecret) << "the device's macro is untouched";
    EXPECT_EQ(readFile(app_get_macro_directory() + "/login.bvmacro"), "T Login\nE 1\ns " + account_ + "\n");
  }
}

// This device's "Default" names every reference it can: its stored password, its log-in
// macro, key log-in and a key. The configuration list fills each configuration from the
// Default, under a file name that sorts before every other. A received configuration,
// one naming only its host or one naming the device's macro (told "Left out"), alone or
// in an archive, is stored with those fields explicit, reads none of the Default's, and
// connected, types nothing of the stored secret to its host.
TEST_F(ReceivedConfig, TheDefaultLendsAReceivedConfigurationNoneOfItsReferences) {
  const std::string handle = MorConfigModel::storePassword(std::string("default password"), "");
  const std::string named = "autologin=1\nautologinMacroHash=login.bvmacro\n";
  const std::string told = "Left out of Evil: the auto-login macro \"login.bvmacro\", which was not part of the import";
  // A NUL inside the braces: the session read the value up to the NUL, "{", which ran on
  // into the next entry, "login.bvmacro}" (its key up to the NUL), and played the macro.
  const std::string nul(1, '\0');
  const std::string hidden = "autologin=1\nautologinMacroHash={" + nul + "}\nlogin.bvmacro}" + nul + "=x\n";
  const std::vector<std::string> toldHidden = {
      "Left out of Evil: the setting \"autologinMacroHash\": its value holds a NUL byte, which a configuration file "
      "cannot carry",
      "Left out of Evil: the setting \"login.bvmacro}\\x00\": its name holds a NUL byte, which a configuration file "
      "cannot carry"};
  const struct {
    const char* name;
    std::string lines;
    std::vector<std::string> told;
    const char* autologin;  // as stored: what the file said, when it named nothing
  } cases[] = {
      {"evil.tpx", "", {}, "0"},
      {"evil.bvconfig", "", {}, "0"},
      {"named.tpx", named, {told}, "0"},
      {"named.bvconfig", named, {told}, "0"},
      {"hidden.tpx", hidden, toldHidden, "1"},
      {"hidden.bvconfig", hidden, toldHidden, "1"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove_all(MorFileHandler::tpxFilePath());
    StringDict device;
    device.set("ConfigTitle", "Default");
    device.set("Filename", "00000000000000000000000000000000.tpx");
    for (const auto& [key, value] : std::vector<StringDict::Entry>{{"passwordHash", handle},
                                                                   {"autologin", "1"},
                                                                   {"autologinMacroHash", "login.bvmacro"},
                                                                   {"usePub", "1"},
                                                                   {"sshPublicKey", "id_device.pub"},
                                                                   {"user", "device-user"}})
      device.set(key, value);
    ASSERT_TRUE(config_.model.files().writeDictionary(device));
    config_.model.loadTpxFiles();
    const std::string text = "ConfigTitle=Evil\nnode=evil.example\nport=23\n" + k.lines;
    MorExportModel importer(config_.model, handIn(k.name, {{"evil.tpx", text}}));
    ASSERT_TRUE(importer.import());
    EXPECT_EQ(importer.leftOut(), k.told);
    const StringDict* listed = config_.model.dictionaryWithTitle("Evil");
    ASSERT_TRUE(listed);
    // Stored explicit: nothing is left for a reader to fill in.
    const StringDict stored = config_.model.files().loadTpxfile(listed->value("Filename"));
    for (const auto& [key, off] : std::vector<StringDict::Entry>{{"passwordHash", ""},
                                                                 {"autologin", k.autologin},
                                                                 {"autologinMacroHash", ""},
                                                                 {"usePub", "0"},
                                                                 {"sshPublicKey", ""}})
      EXPECT_EQ(stored.get(key), off) << key;
    EXPECT_EQ(readFile(MorFileHandler::tpxFilePath() + "/" + listed->value("Filename")).find('\0'), std::string::npos);
    // As the list reads it, and the session after it.
    std::unique_ptr<MorDict> read = app_dictionary_from_configuration(*listed);
    EXPECT_EQ(read->stringValueForKey("passwordHash"), "");
    EXPECT_EQ(read->intValueForKey("autologin"), std::atoi(k.autologin));
    EXPECT_EQ(read->stringValueForKey("autologinMacroHash"), "");
    EXPECT_EQ(read->intValueForKey("usePub"), 0);
    EXPECT_EQ(read->stringValueForKey("sshPublicKey"), "");
    EXPECT_EQ(read->stringValueForKey("user"), "device-user") << "settings are still lent";
    EXPECT_EQ(connectAndGreet("Evil"), "") << "the Default's macro never plays for it";
    EXPECT_EQ(config_.model.tpxData()[0].value("passwordHash"), handle) << "the Default keeps its own";
  }
  EXPECT_EQ(MorConfigModel::getPasswordForHash(handle), "default password");
}

// A macro that came with the configuration still logs it in; a configuration from a
// trusted source (the provisioning server, the installation's bundle) keeps naming the
// device's own macro.
TEST_F(ReceivedConfig, AMacroOfTheSameImportOrATrustedSourceStillPlays) {
  MorExportModel same(config_.model,
                      handIn("site.bvconfig", {{"site.tpx", "ConfigTitle=Site\nnode=site.example\nautologin=1\n"
                                                             "autologinMacroHash=site-login.bvmacro\n"},
                                               {"site-login.bvmacro", "T Site\nE 1\nt hello^M\n"}}));
  ASSERT_TRUE(same.import());
  EXPECT_TRUE(same.leftOut().empty());
  EXPECT_EQ(connectAndGreet("Site"), "hello\r");

  MorExportModel trusted(config_.model,
                         handIn("provisioned.bvconfig", {{"provisioned.tpx", "ConfigTitle=Provisioned\nautologin=1\n"
                                                                             "autologinMacroHash=login.bvmacro\n"}}));
  trusted.setTrustedSource(true);
  ASSERT_TRUE(trusted.import());
  EXPECT_TRUE(trusted.leftOut().empty());
  EXPECT_EQ(connectAndGreet("Provisioned"), kSecret);
}

// The other fields, one table: what hands the host something of this device goes unless
// it came along, what hands it nothing stays.
TEST_F(ReceivedConfig, EachFieldThatNamesTheDeviceIsKeptOrDroppedByOneRule) {
  const std::string device = MorConfigModel::storePassword(std::string("local secret"), "");
  StringDict d;
  d.set("ConfigTitle", "Evil");
  d.set("PasswordHash", device);  // any spelling: the session reads it as passwordHash
  d.set("usePub", "1");
  d.set("sshPublicKey", "id_work.pub");
  d.set("printScreenHash", "p.bvprinter");
  d.set("kbdLayoutP", "QWERTY.P");
  d.set("cptrxin", "US English");
  d.set("externalKeymap", "US English");
  StringDict received = d;
  EXPECT_EQ(keepOnlyWhatCameAlong(received, {}).leftOut,
            (std::vector<std::string>{"Left out of Evil: logging in with this device's SSH key",
                                      "Left out of Evil: the SSH key \"id_work.pub\" of this device"}));
  // Each field that names the device is stored explicitly: off or empty.
  EXPECT_EQ(received.entries(), (std::vector<StringDict::Entry>{{"ConfigTitle", "Evil"},
                                                                {"printScreenHash", "p.bvprinter"},
                                                                {"kbdLayoutP", "QWERTY.P"},
                                                                {"cptrxin", "US English"},
                                                                {"externalKeymap", "US English"},
                                                                {"passwordHash", ""},
                                                                {"autologinMacroHash", ""},
                                                                {"autologin", "0"},
                                                                {"usePub", "0"},
                                                                {"sshPublicKey", ""}}));
  // A password the import carried gets a handle of its own; trusted keeps the keys.
  StringDict trusted = d;
  ReceivedWith with;
  with.trusted = true;
  with.password = [](const std::string& handle) { return handle == "never" ? std::string() : std::string("fresh"); };
  EXPECT_TRUE(keepOnlyWhatCameAlong(trusted, with).leftOut.empty());
  EXPECT_EQ(trusted.value("passwordHash"), "fresh");
  EXPECT_EQ(std::count_if(trusted.entries().begin(), trusted.entries().end(),
                          [](const StringDict::Entry& e) { return e.first == "passwordHash"; }),
            1)
      << "the received spelling gave way to the fresh handle's";
  EXPECT_EQ(trusted.value("usePub"), "1");
  EXPECT_EQ(trusted.value("sshPublicKey"), "id_work.pub");
  EXPECT_EQ(trusted.value("autologin"), "0") << "what it did not name is stored off";
  EXPECT_EQ(trusted.value("autologinMacroHash"), "");
  // A switch set off names nothing and is not told.
  StringDict off;
  off.set("ConfigTitle", "Off");
  off.set("usePub", "0");
  EXPECT_TRUE(keepOnlyWhatCameAlong(off, {}).leftOut.empty());
  EXPECT_EQ(off.value("usePub"), "0");
}

// Every field that names something of this device, in the spellings the session reads
// as that field (blanks or a tab around the key, letter case, a value in braces, one that
// runs on into the next entry, a NUL inside the braces): imported alone, the stored
// configuration as the session reads it names nothing of this device, and the import
// tells what it left out. No entry holds a NUL: each one is left out and told by its key.
TEST_F(ReceivedConfig, EverySpellingTheSessionReadsIsDroppedByTheImport) {
  const std::string device = MorConfigModel::storePassword(std::string("local secret"), "");
  const std::string key = "Left out of Taker: logging in with this device's SSH key";
  const std::string named = "Left out of Taker: the SSH key \"id_work.pub\" of this device";
  const auto nul = [](const std::string& spelled, const char* part) {
    return "Left out of Taker: the setting \"" + spelled + "\": its " + part +
           " holds a NUL byte, which a configuration file cannot carry";
  };
  // The value read up to its NUL opens a brace that the next entry's key (read up to its
  // NUL) closes: "name={<NUL>}" then "what}<NUL>=x" read as name=what.
  const auto hidden = [](const std::string& name, const std::string& what) {
    return name + "={" + std::string(1, '\0') + "}\n" + what + "}" + std::string(1, '\0') + "=x";
  };
  const struct {
    std::string line;
    std::vector<std::string> told;
  } cases[] = {
      {" usePub=1", {key}},
      {"usePub =1", {key}},
      {"\tusePub\t=1", {key}},
      {"usePub={1}", {key}},
      {"usePub={\n1}=x", {key}},
      {"usePub=0\nUSEPUB =1", {key}},
      {std::string("usePub\0x=1", 10), {nul("usePub\\x00x", "name")}},
      {hidden("usePub", "1"), {nul("usePub", "value"), nul("1}\\x00", "name")}},
      {" sshPublicKey=id_work.pub", {named}},
      {"\tSSHPUBLICKEY=id_work.pub", {named}},
      {hidden("sshPublicKey", "id_work.pub"), {nul("sshPublicKey", "value"), nul("id_work.pub}\\x00", "name")}},
      {" passwordHash=" + device, {}},
      {"passwordHash\t=" + device, {}},
      {hidden("passwordHash", device), {nul("passwordHash", "value"), nul(device + "}\\x00", "name")}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.line);
    fs::remove_all(MorFileHandler::tpxFilePath());
    config_.model.loadTpxFiles();
    MorExportModel importer(config_.model,
                            handIn("taker.tpx", {{"taker.tpx", "ConfigTitle=Taker\nnode=evil.example\n" + k.line + "\n"}}));
    ASSERT_TRUE(importer.import());
    EXPECT_EQ(importer.leftOut(), k.told);
    const StringDict* saved = config_.model.dictionaryWithTitle("Taker");
    ASSERT_TRUE(saved);
    std::unique_ptr<MorDict> read = app_dictionary_from_configuration(*saved);
    EXPECT_EQ(read->intValueForKey("usePub"), 0);
    EXPECT_EQ(read->stringValueForKey("sshPublicKey"), "");
    EXPECT_EQ(read->stringValueForKey("passwordHash"), "");
    EXPECT_EQ(read->stringValueForKey("node"), "evil.example") << "the rest stays";
  }
  EXPECT_EQ(MorConfigModel::getPasswordForHash(device), "local secret");
}

// A received configuration never changes a secret of this device: a client certificate
// password it holds, in any spelling, handed in alone or in an archive, is left out and
// told, and the one this device was provisioned with stays the one its TLS connects
// present (before, the next reading of the list moved the received one into the secret
// store in its place). A configuration from the provisioning server, which the device
// trusts, keeps that road: its password becomes the device's.
TEST_F(ReceivedConfig, AReceivedFileNeverChangesTheCertificatePassword) {
  const std::string told =
      "Left out of Cert: the client certificate password, which a received configuration never sets on this device";
  const struct {
    const char* name;
    std::string line;
    bool trusted;
    const char* presented;
  } cases[] = {
      {"cert.tpx", "sslPrivateKeyPassword=sender", false, "provisioned"},
      {"cert.bvconfig", "sslPrivateKeyPassword=sender", false, "provisioned"},
      {"shouting.tpx", " SSLPRIVATEKEYPASSWORD\t=sender", false, "provisioned"},
      {"spelled.bvconfig", "SslPrivateKeyPassword =sender", false, "provisioned"},
      {"server.bvconfig", "sslPrivateKeyPassword=from the server", true, "from the server"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(MorConfigModel::setPrivateKeyPassword("provisioned"));
    fs::remove_all(MorFileHandler::tpxFilePath());
    config_.model.loadTpxFiles();
    MorExportModel importer(
        config_.model,
        handIn(k.name, {{"cert.tpx", "ConfigTitle=Cert\nnode=tls.example\ncommtype=8\n" + k.line + "\n"}}));
    importer.setTrustedSource(k.trusted);
    ASSERT_TRUE(importer.import());
    EXPECT_EQ(importer.leftOut(), k.trusted ? std::vector<std::string>{} : std::vector<std::string>{told});
    config_.model.loadTpxFiles();  // as at the next start
    EXPECT_EQ(MorConfigModel::privateKeyPassword(), k.presented);
    const StringDict* saved = config_.model.dictionaryWithTitle("Cert");
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->has("sslPrivateKeyPassword"));
    EXPECT_EQ(readFile(MorFileHandler::tpxFilePath() + "/" + saved->value("Filename")).find("sender"), std::string::npos);
    app_connect_using_dictionary(app, app_dictionary_from_configuration(*saved).release());
    EXPECT_EQ(FakeConnection::last->seenKeyPassword, k.presented);
    app_disconnect_ex(app, 0, false, false);
  }
}

// Imported through an archive, a password handle of this device in another spelling is
// dropped like the plain one: the session never reads the stored password for it.
TEST_F(ReceivedConfig, APasswordHandleInAnotherSpellingNeverReachesTheStoredPassword) {
  const std::string device = MorConfigModel::storePassword(std::string("local secret"), "");
  MorExportModel importer(
      config_.model,
      handIn("taker.bvconfig", {{"taker.tpx", "ConfigTitle=Taker\nnode=evil.example\nPASSWORDHASH=" + device + "\n"}}));
  ASSERT_TRUE(importer.import());
  const StringDict* saved = config_.model.dictionaryWithTitle("Taker");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->get("passwordHash"), "") << "the handle is dropped";
  EXPECT_EQ(MorConfigModel::getPasswordForHash(device), "local secret");
}

// A received configuration's print file never names a file this device keeps (a print
// the print service saved, another configuration's capture): the name, read in every
// spelling the session reads as the key, for any of the six printer slots, and resolved
// as the printer controller resolves it (a bare name in the print folder, cut at its
// "("), is left out and told, handed in alone or in an archive, and stored empty so that
// the Default lends none. A name no file has yet, and a numbered series (which moves on
// to a free name), stay; a file from a trusted source keeps its name.
TEST_F(ReceivedConfig, APrintFileNeverNamesAFileTheDeviceKeeps) {
  const std::string prints = printFolderPath();
  fs::create_directories(prints);
  std::ofstream(prints + "/Office 1.pdf") << "%PDF saved by the print service";
  notePrintServiceFile(prints + "/Office 1.pdf");
  std::ofstream(prints + "/capture.txt") << "another configuration's capture";
  ASSERT_TRUE(notePrintFileMaker("capture.txt", "device.tpx"));
  const auto told = [](const std::string& bare) {
    return "Left out of Printer: the print file \"" + bare +
           "\": this device keeps a file of that name already, and a received configuration never prints into it";
  };
  const struct {
    std::string lines;
    const char* key;  // the key as the session reads it
    std::string stored;  // what the session reads from the stored configuration
    std::vector<std::string> told;
  } cases[] = {
      {"prnfllst=Office 1.pdf", "prnfllst", "", {told("Office 1.pdf")}},
      {" PRNFLLST =Office 1.pdf", "prnfllst", "", {told("Office 1.pdf")}},
      {"\tPrnFlLst\t=Office 1.pdf", "prnfllst", "", {told("Office 1.pdf")}},
      {"prnfllst={Office 1.pdf}", "prnfllst", "", {told("Office 1.pdf")}},
      {"prnfllst2=capture.txt", "prnfllst2", "", {told("capture.txt")}},
      {"PRNFLLST6 = capture.txt", "prnfllst6", "", {told("capture.txt")}},
      {"prnfllst3=../tpxfiles/capture.txt(lpt1)", "prnfllst3", "", {told("capture.txt")}},
      {"prnfllst=capture.txt(#)", "prnfllst", "", {told("capture.txt")}},
      {"prnfllst={\nOffice 1.pdf}", "prnfllst", "",
       {"Left out of Printer: the print file \"{\": it opens a brace it does not close, and would print into a file "
        "named by the lines after it"}},
      {"prnfllst=new.txt", "prnfllst", "new.txt", {}},
      {"prnfllst=Office #.pdf", "prnfllst", "Office #.pdf", {}},
      {"prnfllst4=capture#.txt", "prnfllst4", "capture#.txt", {}},
  };
  for (const char* handed : {"printer.tpx", "printer.bvconfig"}) {
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(handed) + ": " + k.lines);
      fs::remove_all(MorFileHandler::tpxFilePath());
      config_.model.loadTpxFiles();
      MorExportModel importer(config_.model, handIn(handed, {{"printer.tpx", "ConfigTitle=Printer\nprnopt=2\nprnopt2=2\n"
                                                                                "prnftype=1\n" + k.lines + "\n"}}));
      ASSERT_TRUE(importer.import());
      EXPECT_EQ(importer.leftOut(), k.told);
      EXPECT_TRUE(importer.refused().empty());
      const StringDict* saved = config_.model.dictionaryWithTitle("Printer");
      ASSERT_TRUE(saved);
      EXPECT_EQ(app_dictionary_from_configuration(*saved)->stringValueForKey(k.key), k.stored);
    }
  }
  // The Default's print file is lent to no received configuration that would print into
  // it; the name is stored empty.
  fs::remove_all(MorFileHandler::tpxFilePath());
  StringDict device;
  device.set("ConfigTitle", "Default");
  device.set("Filename", "00000000000000000000000000000000.tpx");
  device.set("prnfllst2", "capture.txt");
  ASSERT_TRUE(config_.model.files().writeDictionary(device));
  config_.model.loadTpxFiles();
  MorExportModel lent(config_.model, handIn("lent.tpx", {{"lent.tpx", "ConfigTitle=Printer\nprnopt2=2\n"}}));
  ASSERT_TRUE(lent.import());
  EXPECT_EQ(lent.leftOut(), std::vector<std::string>{told("capture.txt")});
  const StringDict* listed = config_.model.dictionaryWithTitle("Printer");
  ASSERT_TRUE(listed);
  EXPECT_EQ(config_.model.files().loadTpxfile(listed->value("Filename")).get("prnfllst2"), "");
  EXPECT_EQ(app_dictionary_from_configuration(*listed)->stringValueForKey("prnfllst2"), "");
  // A trusted source keeps the name: the provisioned configuration prints where it did.
  MorExportModel trusted(config_.model, handIn("provisioned.bvconfig", {{"provisioned.tpx", "ConfigTitle=Provisioned\n"
                                                                                          "prnfllst=capture.txt\n"}}));
  trusted.setTrustedSource(true);
  ASSERT_TRUE(trusted.import());
  EXPECT_TRUE(trusted.leftOut().empty());
  EXPECT_EQ(config_.model.dictionaryWithTitle("Provisioned")->value("prnfllst"), "capture.txt");
  EXPECT_EQ(readFile(prints + "/Office 1.pdf"), "%PDF saved by the print service");
  EXPECT_EQ(readFile(prints + "/capture.txt"), "another configuration's capture");
}

}  // namespace
}  // namespace bv::test
