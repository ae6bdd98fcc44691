// The macro model over real files of a documents directory: the list by type and its
// lookups, load-edit-save-read back, secure texts that live in the secret store only,
// IBM macros whose step lines survive a save, bad files, auto-login settings, the
// export of the secure texts and playing.
#include "session/macros/macro_model.h"
#include "session/config/property_list.h"

#include <sys/stat.h>

#include <filesystem>

#include "session/macros/macro_fixture.h"
#include "session/macros/read_file.h"
#include "lib/tedebug/trace.h"

namespace bv::test {
namespace {

class MacroModelTest : public MacroTest {
 protected:
  void SetUp() override {
    MacroTest::SetUp();
    macros.setApp(app);
  }
  void TearDown() override {
    macros.setApp(nullptr);
    MacroTest::TearDown();
  }
  MorMacroModel macros;  // the session's model, given the record in SetUp
  MemorySecretStore& memory() { return static_cast<MemorySecretStore&>(secretStore()); }
  std::string stored(const std::string& text) {
    return secretStore().storeUnique(kSecretServiceMacro, "secureText", text);
  }
  void addConfiguration(const std::string& filename) {
    StringDict config;
    config.set("Filename", filename);
    config.set("ConfigTitle", "model test");
    config_.model.tpxData().push_back(config);
  }
  std::string config(const std::string& filename, const std::string& key) {
    StringDict* d = config_.model.dictionaryWithFilename(filename);
    return d ? d->get(key).value_or("(none)") : "(no configuration)";
  }
};

TEST_F(MacroModelTest, ListsByTypeAndFindsByFileNameAndKey) {
  for (int i = 0; i < 4; ++i)
    writeMacro("char" + std::to_string(i) + ".bvmacro",
               "T Char " + std::to_string(i) + "\nE 1\nK " + std::to_string(300 + i) + "\nL C" + std::to_string(i) +
                   "\nt x\n");
  writeMacro("ibm0.bvmacro", "T Ibm 0\nE 0\nK 1120\nL PF\nk 1120\n");
  writeMacro("ibm1.bvmacro", "T Ibm 1\nE 0\nK 65535\nk 1121\n");
  // Not macros: a directory, a rewrite's temporary file, a hidden file.
  std::filesystem::create_directory(app_get_macro_directory() + "/folder.bvmacro");
  writeMacro("char0.bvmacro.Ab12Cd", "T Temporary\nE 1\n");
  writeMacro(".hidden.bvmacro", "T Hidden\nE 1\n");

  struct Case {
    int type;
    size_t count;
  } cases[] = {{kMacroTypeCharacter, 4}, {kMacroTypeIbm, 2}, {kMacroTypeAll, 6}};
  for (const Case& c : cases) EXPECT_EQ(macros.reloadMacros(c.type).size(), c.count) << "type " << c.type;

  // The lookups search the list as last loaded.
  macros.reloadMacros(kMacroTypeCharacter);
  EXPECT_EQ(macros.macroObjectForHash("ibm0.bvmacro"), nullptr) << "an IBM macro is not in a character list";
  ASSERT_NE(macros.macroObjectForHash("char2.bvmacro"), nullptr);
  for (const char* name : {"char2.bvmacro", "char2.tpx", "char2", "char2.x.y"}) {
    auto m = macros.macroObjectForHash(name);
    if (std::string(name) == "char2.x.y") {
      EXPECT_EQ(m, nullptr) << "only the last extension goes";
      continue;
    }
    ASSERT_NE(m, nullptr) << name;
    EXPECT_EQ(m->title, "Char 2") << name;
  }
  EXPECT_EQ(macros.macroObjectForHash(""), nullptr);

  struct KeyCase {
    int value;
    const char* title;  // null: none
  } keys[] = {{0, nullptr}, {65535, nullptr}, {-1, nullptr}, {301, "Char 1"}, {302, "Char 2"}, {304, nullptr},
              {1120, nullptr}};
  for (const KeyCase& k : keys) {
    auto m = macros.macroObjectForKeyValue(k.value);
    if (!k.title) {
      EXPECT_EQ(m, nullptr) << k.value;
    } else {
      ASSERT_NE(m, nullptr) << k.value;
      EXPECT_EQ(m->title, k.title);
    }
  }
  EXPECT_EQ(macros.labelForKeyValue(303), "C3");
  EXPECT_EQ(macros.labelForKeyValue(304), std::nullopt);

  // Before any load the lookups load every type.
  MorMacroModel fresh(app);
  auto ibm = fresh.macroObjectForKeyValue(1120);
  ASSERT_NE(ibm, nullptr);
  EXPECT_EQ(ibm->title, "Ibm 0");
  EXPECT_EQ(fresh.macroListForType(kMacroTypeCharacter).size(), 6u) << "the current list, whatever its type";
}

TEST_F(MacroModelTest, LoadEditSaveReadsBackEqual) {
  addConfiguration("model.tpx");
  std::string secureAccount = stored("first secret");
  std::string path = writeMacro("login.bvmacro", "T Login\nH host.example\nE 1\nK 300\nL Go\nw ogin: \nu\n"
                                                 "w word: \np\nn 2\ns " + secureAccount + "\nt ls -l^M\nk 13\n\n");
  auto loaded = MorMacroObject::macroObjectWithFile("login.bvmacro");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->title, "Login");
  EXPECT_EQ(loaded->macroType, kMacroTypeCharacter);
  EXPECT_EQ(loaded->keyValue, 300);
  EXPECT_EQ(loaded->keyLabel, "Go");
  std::vector<std::string> lines;
  for (const MorMacroAction& a : loaded->macroActions) lines.push_back(a.lineForAction());
  EXPECT_EQ(lines, (std::vector<std::string>{"w ogin: ", "u ", "w word: ", "p ", "n 2", "s " + secureAccount,
                                             "t ls -l^M"}))
      << "the k line has no step";
  EXPECT_EQ(loaded->macroActions[5].secureText, "first secret");

  MorMacroObject edited = *loaded;
  edited.title = "Login two";
  edited.keyValue = 301;
  edited.keyLabel = "Go2";
  edited.macroActions[0].parm = "login: ";
  edited.macroActions.erase(edited.macroActions.begin() + 4);  // the pause
  edited.macroActions.push_back(MorMacroAction(kMacroSend, "exit^M"));
  MorMacroObject target = *loaded;
  std::string error;
  ASSERT_TRUE(edited.saveMacroToObject(target, "model.tpx", app, &error)) << error;
  EXPECT_EQ(target.title, "Login two");
  EXPECT_EQ(target.keyValue, 301);

  std::string file = readFile(path);
  EXPECT_NE(file.find("H host.example\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("k 13"), std::string::npos) << "a line that is no step is dropped with the steps\n" << file;
  auto back = MorMacroObject::macroObjectWithFile("login.bvmacro");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title, "Login two");
  EXPECT_EQ(back->keyValue, 301);
  EXPECT_EQ(back->keyLabel, "Go2");
  EXPECT_EQ(back->macroType, kMacroTypeCharacter);
  ASSERT_EQ(back->macroActions.size(), target.macroActions.size());
  for (size_t i = 0; i < back->macroActions.size(); ++i) {
    EXPECT_EQ(back->macroActions[i].lineForAction(), target.macroActions[i].lineForAction()) << i;
    EXPECT_EQ(back->macroActions[i].secureText, target.macroActions[i].secureText) << i;
  }
  EXPECT_EQ(back->macroActions.back().lineForAction(), "t exit^M");
  EXPECT_EQ(macros.reloadMacros(kMacroTypeCharacter).size(), 1u) << "no temporary file stays behind";
}

TEST_F(MacroModelTest, SecureTextLivesOnlyInTheSecretStore) {
  std::string log = app_get_macro_directory() + "/../trace.log";
  TE_Trace_SetOutputFile(log.c_str());
  int32_t route = TE_Trace_SetRoute(kRouteLogFile);
  uint32_t mask = TE_Trace_SetMask(0xFFFFFFFF);

  std::string path = writeMacro("pin.bvmacro", "T Pin\nE 1\nw PIN: \ns " + stored("old-4711") + "\n");
  auto original = MorMacroObject::macroObjectWithFile("pin.bvmacro");
  ASSERT_TRUE(original);
  std::vector<std::string> accounts;
  for (const char* text : {"new-0815", "new-0816"}) {
    MorMacroObject edited = *original;
    edited.macroActions[1].secureText = text;
    ASSERT_TRUE(edited.saveMacroToObject(*original, "", app));
    accounts.push_back(original->macroActions[1].parm);
    EXPECT_EQ(memory().size(), 1u) << "one item after each save";
    EXPECT_EQ(secretStore().get(kSecretServiceMacro, accounts.back()), text);
    EXPECT_EQ(readFile(path).find(text), std::string::npos) << readFile(path);
  }
  EXPECT_NE(accounts[0], accounts[1]) << "a new account each save";
  EXPECT_NE(readFile(path).find("s " + accounts[1] + "\n"), std::string::npos);

  // A step removed in the editor takes its text out of the store.
  MorMacroObject edited = *original;
  edited.macroActions.pop_back();
  ASSERT_TRUE(edited.saveMacroToObject(*original, "", app));
  EXPECT_EQ(memory().size(), 0u);

  TE_Trace(kTraceErrors, "end of the traced saves\n");
  TE_Trace_SetMask(mask);
  TE_Trace_SetRoute(route);
  std::string trace = readFile(log);
  EXPECT_NE(trace.find("end of the traced saves"), std::string::npos);
  // The whole texts: four digits alone turn up by chance in generated names.
  for (const char* secret : {"old-4711", "new-0815", "new-0816"}) EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
}

// A store that refuses new items.
class RefusingStore : public MemorySecretStore {
 public:
  bool refuse = false;

 protected:
  bool doSet(const std::string& service, const std::string& account, const std::string& secret) override {
    return !refuse && MemorySecretStore::doSet(service, account, secret);
  }
};

TEST_F(MacroModelTest, RefusedSecureTextLeavesFileAndOldTextAlone) {
  auto refusing = std::make_unique<RefusingStore>();
  RefusingStore* store = refusing.get();
  ScopedSecretStore scoped(std::move(refusing));
  std::string account = stored("keep-me");
  std::string content = "T Pin\nE 1\ns " + account + "\nt done\n";
  std::string path = writeMacro("pin.bvmacro", content);
  auto original = MorMacroObject::macroObjectWithFile("pin.bvmacro");
  ASSERT_TRUE(original);
  MorMacroObject edited = *original;
  edited.macroActions[0].secureText = "lost?";
  edited.macroActions[1].parm = "changed";
  store->refuse = true;
  std::string error;
  EXPECT_FALSE(edited.saveMacroToObject(*original, "", app, &error));
  EXPECT_NE(error.find("cannot be written: its secure text could not be kept in the secret store: the secret store "
                       "did not keep it."),
            std::string::npos)
      << error;
  EXPECT_EQ(readFile(path).substr(readFile(path).find("s ")), "s " + account + "\nt done\n");
  EXPECT_EQ(secretStore().get(kSecretServiceMacro, account), "keep-me");
  EXPECT_EQ(edited.macroActions[0].parm, account) << "the edited copy keeps the account it had";
  EXPECT_EQ(original->macroActions[1].parm, "done") << "the target is not changed";
}

// A pause holds a whole number of seconds from 0 to 3600: anything else is refused with
// its reason before anything is written; one with leading zeros is stored as it is read.
TEST_F(MacroModelTest, APauseIsSavedOnlyAsAWholeNumberOfSeconds) {
  const std::string content = "T Wait\nE 1\nn 2\nt go\n";
  const std::string path = writeMacro("wait.bvmacro", content);
  auto original = MorMacroObject::macroObjectWithFile("wait.bvmacro");
  ASSERT_TRUE(original);
  ASSERT_EQ(original->macroActions[0].action, kMacroPause);
  struct Case {
    std::string typed;
    const char* message;
  } const refused[] = {
      {"3x", "Pause must be a number from 0 to 3600, not \"3x\"."},
      {"\xD9\xA3", "Pause must be a number from 0 to 3600, not \"\xD9\xA3\"."},  // an Arabic-Indic 3
      {"1e2", "Pause must be a number from 0 to 3600, not \"1e2\"."},
      {"-5", "Pause must be a number from 0 to 3600, not \"-5\"."},
      {"", "Pause must be a number from 0 to 3600, not blank."},
      {std::string(20, '9'), "Pause must be a number from 0 to 3600."},
      {"3601", "Pause must be a number from 0 to 3600."},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE("\"" + c.typed + "\"");
    MorMacroObject edited = *original;
    edited.title = "Renamed";
    edited.macroActions[0].parm = c.typed;
    std::string error;
    EXPECT_FALSE(edited.saveMacroToObject(*original, "", app, &error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(readFile(path), content) << "nothing written";
    EXPECT_EQ(original->title, "Wait");
  }
  MorMacroObject edited = *original;
  edited.macroActions[0].parm = "0005";
  ASSERT_TRUE(edited.saveMacroToObject(*original, "", app));
  EXPECT_EQ(readFile(path), "T Wait\nK 0\nE 1\nn 5\nt go\n");
  EXPECT_EQ(original->macroActions[0].parm, "5");
}

TEST_F(MacroModelTest, IbmMacroKeepsItsStepLines) {
  std::string steps = "h 0123456789abcdef\nc 10 5\nk 1120\na 1 2 READY\nu\n";
  std::string path = writeMacro("ibm.bvmacro", "T Logon\nE 0\nH mainframe\n" + steps);
  auto original = MorMacroObject::macroObjectWithFile("ibm.bvmacro");
  ASSERT_TRUE(original);
  MorMacroObject edited = *original;
  edited.title = "Logon PF1";
  edited.keyValue = 1120;
  ASSERT_TRUE(edited.saveMacroToObject(*original, "", app));
  std::string file = readFile(path);
  EXPECT_NE(file.find("T Logon PF1\n"), std::string::npos) << file;
  EXPECT_NE(file.find("K 1120\n"), std::string::npos) << file;
  EXPECT_NE(file.find("E 0\nH mainframe\n" + steps), std::string::npos) << file;
}

TEST_F(MacroModelTest, BadFilesGiveAClearError) {
  std::string big(kMacroFileMax + 10, 'x');
  writeMacro("big.bvmacro", "T Big\nE 1\n" + big);
  std::filesystem::create_directory(app_get_macro_directory() + "/dir.bvmacro");
  writeMacro("good.bvmacro", "T Good\nE 1\n");
  struct Case {
    const char* name;
    const char* says;
  } cases[] = {
      {"missing.bvmacro", "cannot be read"},   {"big.bvmacro", "cannot be read"},
      {"dir.bvmacro", "cannot be read"},       {"../good.bvmacro", "is not the name of a file"},
      {"..", "is not the name of a file"},     {"", "is not the name of a file"},
      {"/etc/passwd", "is not the name of a file"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(MorMacroObject::macroObjectWithFile(c.name, &error)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }
  const MorMacroList& list = macros.reloadMacros(kMacroTypeAll);
  ASSERT_EQ(list.size(), 1u) << "only the good file is listed";
  EXPECT_EQ(list[0]->filename, "good.bvmacro");

  // A file that went away is refused on save with the reason.
  MorMacroObject gone = *list[0];
  std::filesystem::remove(gone.path());
  std::string error;
  EXPECT_FALSE(gone.saveMacroToObject(*list[0], "", app, &error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}

TEST_F(MacroModelTest, AutoLoginSettingsChangeOnlyWhenTheSwitchDoes) {
  addConfiguration("model.tpx");
  writeMacro("auto.bvmacro", "T Auto\nE 1\nt x\n");
  auto original = MorMacroObject::macroObjectWithFile("auto.bvmacro");
  ASSERT_TRUE(original);
  MorMacroObject same = *original;
  ASSERT_TRUE(same.saveMacroToObject(*original, "model.tpx", app));
  EXPECT_EQ(config("model.tpx", "autologin"), "(none)");

  MorMacroObject on = *original;
  on.autologin = true;
  ASSERT_TRUE(on.saveMacroToObject(*original, "model.tpx", app));
  EXPECT_EQ(config("model.tpx", "autologin"), "1");
  EXPECT_EQ(config("model.tpx", "autologinMacroHash"), "auto.bvmacro");
  EXPECT_TRUE(original->autologin);

  MorMacroObject off = *original;
  off.autologin = false;
  ASSERT_TRUE(off.saveMacroToObject(*original, "model.tpx", app));
  EXPECT_EQ(config("model.tpx", "autologin"), "0");
}

TEST_F(MacroModelTest, StepLinesAndNames) {
  struct Case {
    const char* line;
    int kind;  // -1: no step
    const char* parm;
    const char* written;
  } cases[] = {
      {"w ogin: ", kMacroWaitFor, "ogin: ", "w ogin: "}, {"n 3", kMacroPause, "3", "n 3"},
      {"u ignored", kMacroUsername, "", "u "},           {"p", kMacroPassword, "", "p "},
      {"t  two", kMacroSend, "two", "t two"},           {"t x\r\n", kMacroSend, "x", "t x"},
      {"k 13", -1, "", ""},                              {"T Title", -1, "", ""},
      {"", -1, "", ""},
  };
  for (const Case& c : cases) {
    auto a = MorMacroAction::actionFromLine(c.line);
    if (c.kind < 0) {
      EXPECT_FALSE(a) << c.line;
      continue;
    }
    ASSERT_TRUE(a) << c.line;
    EXPECT_EQ(a->action, c.kind) << c.line;
    EXPECT_EQ(a->parm, c.parm) << c.line;
    EXPECT_EQ(a->lineForAction(), c.written) << c.line;
  }
  EXPECT_EQ(MorMacroAction(kMacroSend, "a\nT Evil").lineForAction(), "t a T Evil") << "a value never starts a line";
  const char* names[] = {"Wait For", "Pause", "Send Username", "Send Password", "Secure Text", "Send"};
  for (int k = 0; k < kMacroActionKinds; ++k) EXPECT_STREQ(MorMacroAction::textForAction(k), names[k]);
  EXPECT_STREQ(MorMacroAction::textForAction(6), "");
}

TEST_F(MacroModelTest, SecureTextExport) {
  EXPECT_TRUE(macros.secureActionDictionary().empty()) << "before any load";
  std::string a = stored("pin <&> 1"), b = stored("ibm secret");
  writeMacro("c.bvmacro", "T C\nE 1\ns " + a + "\n");
  writeMacro("i.bvmacro", "T I\nE 0\ns " + b + "\n");
  macros.reloadMacros(kMacroTypeCharacter);
  auto data = macros.secureActionData();
  ASSERT_TRUE(data);
  auto back = readStringPropertyList(*data);
  ASSERT_TRUE(back) << *data;
  EXPECT_EQ(*back, (std::map<std::string, std::string>{{a, "pin <&> 1"}})) << "only the listed type";
  EXPECT_NE(data->find("pin &lt;&amp;&gt; 1"), std::string::npos) << *data;
  EXPECT_EQ(macros.reloadMacros(kMacroTypeAll).size(), 2u);
  EXPECT_EQ(macros.secureActionDictionary().size(), 2u);

  // A text no property list can carry gives nothing.
  std::string c = stored(std::string("bad\x01\xff", 5));
  writeMacro("bad.bvmacro", "T Bad\nE 1\ns " + c + "\n");
  macros.reloadMacros(kMacroTypeAll);
  EXPECT_FALSE(macros.secureActionData());
}

TEST_F(MacroModelTest, PlayMacroRunsItInTheSession) {
  configure("bob", "pw-Secret1");
  writeMacro("run.bvmacro", "T Run\nE 1\nw ogin: \nu\nt ls^M\n");
  FakeConnection* c = connectFake();
  auto m = macros.macroObjectForHash("run.bvmacro");
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(macros.playMacro(*m));
  host(c, "login: ");
  EXPECT_EQ(c->sent, "bob\rls\r");

  for (const char* name : {"../run.bvmacro", "gone.bvmacro"}) {
    MorMacroObject missing = *m;
    missing.filename = name;
    EXPECT_FALSE(macros.playMacro(missing)) << name;
  }
  macros.setApp(nullptr);
  EXPECT_FALSE(macros.playMacro(*m));
}

}  // namespace
}  // namespace bv::test

namespace bv::test {
namespace {

TEST(MacroNameRule, FirstFreeNewMacroName) {
  auto listOf = [](std::vector<std::string> titles) {
    MorMacroList list;
    for (auto& t : titles) {
      auto m = std::make_shared<MorMacroObject>();
      m->title = t;
      list.push_back(m);
    }
    return list;
  };
  std::vector<std::string> all = {"New Macro"};
  for (int n = 1; n <= 97; ++n) all.push_back("New Macro " + std::to_string(n));
  struct Case {
    std::vector<std::string> titles;
    const char* offered;
  } cases[] = {
      {{}, "New Macro"},
      {{"Login", "New Macro 1"}, "New Macro"},
      {{"New Macro", "New Macro 1"}, "New Macro 2"},
      {{"New Macro", "New Macro 2"}, "New Macro 1"},
      {all, "New Macro"},
  };
  for (const Case& c : cases) EXPECT_EQ(macroNameForNewRecording(listOf(c.titles)), c.offered);
}

// Each model keeps the list and key table of the folder it read: two documents folders in
// one process are two sets of macros, and one model's reload leaves the other's as it is.
TEST_F(MacroModelTest, ModelsOverTwoDocumentsFoldersKeepTheirOwnMacros) {
  writeMacro("dock.bvmacro", "T Dock\nE 1\nK 300\nL D\n");
  ASSERT_NE(macros.macroObjectForKeyValue(300), nullptr);
  const std::string home = getenv("BRISVALE_HOME");
  const std::string office = home + "-office";
  std::filesystem::remove_all(office);
  setenv("BRISVALE_HOME", office.c_str(), 1);
  writeMacro("desk.bvmacro", "T Desk\nE 1\nK 301\n");
  MorMacroModel desk(app);
  EXPECT_EQ(desk.macroObjectForKeyValue(300), nullptr);
  ASSERT_NE(desk.macroObjectForKeyValue(301), nullptr);
  EXPECT_EQ(desk.reloadMacros(kMacroTypeAll).size(), 1u);
  EXPECT_EQ(macros.macroObjectForKeyValue(301), nullptr);
  EXPECT_EQ(macros.labelForKeyValue(300), "D");
  ASSERT_EQ(macros.macroListForType(kMacroTypeAll).size(), 1u);
  EXPECT_EQ(macros.macroListForType(kMacroTypeAll)[0]->title, "Dock");
  setenv("BRISVALE_HOME", home.c_str(), 1);
  std::filesystem::remove_all(office);
}

}  // namespace
}  // namespace bv::test
