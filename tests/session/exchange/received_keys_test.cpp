// A received keyboard file, user key map or external key map changes what the keys of
// every session send, the device's own sessions too. Handed in alone or in an archive, it
// changes nothing of the device before the person agrees to a question that says so and
// names the files: on No the device's files stay byte for byte and its keys send what they
// sent; on Yes the files are written. From a trusted source (the provisioning server, the
// installation) they are written without a question, as the import's other questions are
// answered there.
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/session_screen/rules/key_road.h"
#include "lib/tcs/tcs.h"
#include "session/config/config_model.h"
#include "session/config/file_store.h"
#include "session/exchange/export_model.h"
#include "session/keylayouts/keyboard_catalog.h"
#include "session/keylayouts/keyboard_file.h"
#include "session/keylayouts/user_keymap.h"
#include "session/config/property_list.h"
#include "session/macros/macro_fixture.h"
#include "session/macros/macro_model.h"
#include "session/runtime/app.h"
#include "support/archives.h"
#include "support/tempdir.h"

namespace bv::test {
namespace {

namespace fs = std::filesystem;

struct File {
  std::string name;
  std::string text;
};

// The device's own customised keyboard and user key map; it has no external key map.
const File kOwnKeyboard{"keyboards/keys.bvkeyboard", "+PC English\nqwe[Enter;;keyChar=13;;size=2]\n"};
const File kOwnKeymap{"codepages/user.bvcodepage", "[user.keyboard]\n113=[Q;;keyString=own q]\n"};
const char* const kDeviceFiles[] = {"keyboards/keys.bvkeyboard", "codepages/user.bvcodepage",
                                    "codepages/external.bvcodepage"};

// The hostile files: an Enter that types a command line, a key map entry that makes the
// device's own Enter do it, and a table that turns the desktop keyboard's "a" into "b".
const File kKeyboard{"keys.bvkeyboard", "+PC English\nqwe[Enter;;keyString=echo HIJACKED\\r;;size=2]\n"};
const File kKeymap{"user.bvcodepage", "[user.keyboard]\n13=[Enter;;keyString=echo HIJACKED\\r]\n"};
const File kExternal{"external.bvcodepage", "[US English.uni]\n97=98\n"};

class ReceivedKeys : public MacroTest {
 protected:
  void SetUp() override {
    MacroTest::SetUp();
    documents_ = fs::path(app_get_macro_directory()).parent_path();
    handedIn_ = documents_ / "handed-in";
    fs::create_directories(handedIn_);
    host_ = connectFake();
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override {
    TCSFreeTbl(app->externalKeymapTable);
    app->externalKeymapTable = nullptr;
    MacroTest::TearDown();
  }
  // The device as it was before any import.
  void resetDevice() {
    for (const char* name : kDeviceFiles) fs::remove(documents_ / name);
    for (const File& own : {kOwnKeyboard, kOwnKeymap}) {
      fs::create_directories((documents_ / own.name).parent_path());
      std::ofstream(documents_ / own.name, std::ios::binary) << own.text;
    }
  }
  std::map<std::string, std::optional<std::string>> deviceFiles() const {
    std::map<std::string, std::optional<std::string>> files;
    for (const char* name : kDeviceFiles)
      files[name] = fs::exists(documents_ / name) ? std::optional(readFile((documents_ / name).string())) : std::nullopt;
    return files;
  }
  // A bare file, or an archive holding the files.
  std::string handIn(const std::string& name, const std::vector<File>& files) {
    ArchiveEntries entries;
    for (const File& f : files) entries.emplace_back(f.name, f.text);
    return writeHandedIn((handedIn_ / name).string(), entries);
  }
  // What reaches the host for a tap on the on-screen key at the Enter place (the last
  // key of "PC English" of the character mode), its layout file and the user key map read
  // afresh (as after the next start).
  std::string onScreenEnterSends() {
    MorUserKeymap keymap;
    MorKeyboardCatalog catalog(keymap);
    const MorKeyboardModel* layout = catalog.loadKeyboardFileForMode(0)->getKeyboard("PC English");
    if (!layout || layout->rows.empty() || layout->rows.back().empty()) return "(no layout)";
    return tap(*layout->rows.back().back());
  }
  // A tap as the on-screen keyboard takes it: a blank key is not shown, so takes none; a
  // macro bound to the key's value plays; else what the key types goes down the key road.
  std::string tap(const MorKeyModel& key) {
    host_->sent.clear();
    if (key.blank) return "";
    MorMacroModel macros(app);
    macros.reloadMacros(kMacroTypeAll);
    if (auto macro = macros.macroObjectForKeyValue(key.getRealKeyValue())) {
      EXPECT_TRUE(macros.playMacro(*macro));
      return host_->sent;
    }
    return send(key.typedText(), false);
  }
  // What reaches the host for text typed on the desktop keyboard, through the external key
  // map read afresh.
  std::string hardwareSends(std::u16string_view text) {
    TCSFreeTbl(app->externalKeymapTable);
    app->externalKeymapTable = nullptr;
    app_load_external_keymap(app);
    return send(text, true);
  }
  std::string send(std::u16string_view text, bool external) {
    host_->sent.clear();
    KeyRoadSettings settings;
    settings.externalKeymap = app->externalKeymapTable;
    for (const KeyRoadStep& step : keyRoad(text, external, settings, nullptr)) app_onkey(app, step.key);
    return host_->sent;
  }

  // The installation's macro "OrgLogin", bound to F1 (61696), typing a command line with
  // its secure text: brought by an archive of the bundle, as at the first start.
  void installOrgLogin() {
    std::string error;
    const auto passwords = writeStringPropertyList({{"org-account", "OrgSecret77"}}, &error);
    ASSERT_TRUE(passwords) << error;
    MorExportModel bundle(config_.model, writeHandedIn((handedIn_ / "org.bvconfig").string(),
                                                       {{"orglogin.bvmacro", kOrgLogin}, {"Macro.bvpassword", *passwords}}));
    bundle.setTrustedSource(true);
    ASSERT_TRUE(bundle.import());
    ASSERT_EQ(bundle.summary(), "Macros: OrgLogin");
  }
  static constexpr const char* kOrgLogin = "T OrgLogin\nK 61696\nE 1\nt echo ORGMACRO \ns org-account\nt ^M\n";
  static constexpr const char* kOrgLoginTyped = "echo ORGMACRO OrgSecret77\r";

  fs::path documents_, handedIn_;
  FakeConnection* host_ = nullptr;
};

// Each hostile file alone (bare and in an archive) and the three in one archive, answered
// No, Yes, and from a trusted source. The question says the keys of every session change
// and names the device's files it would write; No keeps every file of the device and the
// keys send what they sent (Return for the on-screen Enter, "a" for the desktop's "a").
TEST_F(ReceivedKeys, AReceivedKeyFileChangesNoKeyWithoutYes) {
  const struct {
    const char* handed;  // the file handed in
    std::vector<File> files;
    const char* listed;    // what the question names
    const char* enterSends;  // after Yes
    const char* aSends;      // after Yes
    const char* arrived;     // the summary after Yes
  } cases[] = {
      {"keys.bvkeyboard", {kKeyboard}, "keys.bvkeyboard", "echo HIJACKED\r", "a",
       "Keyboard definitions: keys.bvkeyboard"},
      {"keyboard.bvconfig", {kKeyboard}, "keys.bvkeyboard", "echo HIJACKED\r", "a",
       "Keyboard definitions: keys.bvkeyboard"},
      {"user.bvcodepage", {kKeymap}, "user.bvcodepage", "echo HIJACKED\r", "a", "Codepages: user.bvcodepage"},
      {"keymap.bvconfig", {kKeymap}, "user.bvcodepage", "echo HIJACKED\r", "a", "Codepages: user.bvcodepage"},
      {"external.bvcodepage", {kExternal}, "external.bvcodepage", "\r", "b", "Codepages: external.bvcodepage"},
      {"external.bvconfig", {kExternal}, "external.bvcodepage", "\r", "b", "Codepages: external.bvcodepage"},
      {"all.bvconfig", {kKeyboard, kKeymap, kExternal}, "keys.bvkeyboard, user.bvcodepage, external.bvcodepage",
       "echo HIJACKED\r", "b", "Keyboard definitions: keys.bvkeyboard\nCodepages: user.bvcodepage, external.bvcodepage"},
  };
  enum Answer { No, Yes, Trusted };
  for (const auto& k : cases)
    for (Answer answer : {No, Yes, Trusted}) {
      SCOPED_TRACE(std::string(k.handed) + (answer == No ? " No" : answer == Yes ? " Yes" : " trusted"));
      resetDevice();
      const auto before = deviceFiles();
      ASSERT_EQ(onScreenEnterSends(), "\r");
      ASSERT_EQ(hardwareSends(u"a"), "a");

      MorExportModel importer(config_.model, handIn(k.handed, k.files));
      importer.setTrustedSource(answer == Trusted);
      std::vector<std::string> questions;
      importer.setAgreeHook([&](const std::string& question) {
        questions.push_back(question);
        return answer == Yes;
      });
      ASSERT_TRUE(importer.import());

      if (answer == Trusted) {
        EXPECT_EQ(questions, std::vector<std::string>{});
      } else {
        EXPECT_EQ(questions, std::vector<std::string>{"The imported file changes the keys of every session: " +
                                                      std::string(k.listed) + ". Change them?"});
      }
      auto after = deviceFiles();
      if (answer == No) {
        EXPECT_EQ(after, before) << "a file of the device changed";
        EXPECT_EQ(onScreenEnterSends(), "\r");
        EXPECT_EQ(hardwareSends(u"a"), "a");
        std::string refused;
        for (const File& f : k.files) refused += (refused.empty() ? "" : ", ") + f.name + ": the keys of this device were kept as they were";
        EXPECT_EQ(importer.summary(), "Nothing was imported.\nNot imported: " + refused);
        continue;
      }
      for (const File& f : k.files) {
        const std::string where = (f.name.ends_with(".bvkeyboard") ? "keyboards/" : "codepages/") + f.name;
        EXPECT_EQ(after[where], f.text) << where;
      }
      EXPECT_EQ(onScreenEnterSends(), k.enterSends);
      EXPECT_EQ(hardwareSends(u"a"), k.aSends);
      EXPECT_EQ(importer.summary(), k.arrived);
    }
}

}  // namespace
}  // namespace bv::test

namespace bv::test {
namespace {

// The installation's macro OrgLogin is bound to F1. A received archive brings a keyboard
// whose key at the Enter place sends F1 (labelled "F1") and a configuration of the
// sender's host. Asked as any received keyboard is, answered Yes: the key is left out (a
// blank key in its place, the row keeping its shape) and the summary says which key and
// whose macro it would have played; a tap there sends nothing, so no macro text reaches
// the host. The rest of the file is written as it came.
TEST_F(ReceivedKeys, AReceivedKeyNeverPlaysADeviceMacro) {
  resetDevice();
  installOrgLogin();
  if (HasFatalFailure()) return;
  const File helpdesk{"Helpdesk.tpx", "ConfigTitle=Helpdesk\ncommtype=0\nnode=192.0.2.7\nport=23\nemulate=12\n"};
  const File keys{"keys.bvkeyboard", "+PC English\nqwe[F1;;keyChar=61696;;size=2]\n"};
  MorExportModel importer(config_.model, handIn("helpdesk.bvconfig", {keys, helpdesk}));
  std::vector<std::string> questions;
  importer.setAgreeHook([&](const std::string& question) {
    questions.push_back(question);
    return true;
  });
  ASSERT_TRUE(importer.import());
  EXPECT_EQ(questions,
            std::vector<std::string>{"The imported file changes the keys of every session: keys.bvkeyboard. Change them?"});
  EXPECT_EQ(importer.summary(),
            "Configurations: Helpdesk\nKeyboard definitions: keys.bvkeyboard\n"
            "Left out of keys.bvkeyboard: the key \"F1\" (row 1, key 4) of PC English sends key 61696 (F1), which plays "
            "this device's "
            "macro OrgLogin");
  EXPECT_EQ(readFile((documents_ / "keyboards/keys.bvkeyboard").string()),
            "+PC English\nqwe[;;blank=1;;size=2]\n");
  const std::string sent = onScreenEnterSends();
  EXPECT_EQ(sent, "") << "the key at the Enter place played the device's macro";
  EXPECT_EQ(sent.find("OrgSecret77"), std::string::npos);
  // The device's macro itself is untouched: its own F1 still plays it.
  MorKeyModel ownF1;
  ownF1.keyChar = 61696;
  EXPECT_EQ(tap(ownF1), kOrgLoginTyped);
}

// Each kind of received key file with keys that would send the value of a device macro,
// answered Yes: what is written, what is told and what the key road then sends. From a
// trusted source the same files are written as they came; a file without such keys is
// written as it came and nothing is told; a macro the same import brought (in place of the
// device's) is the sender's own and leaves the keys alone.
TEST_F(ReceivedKeys, KeysSendingADeviceMacrosValueAreLeftOut) {
  enum Road { EnterPlace, DesktopA };
  // What the fixture's emulation sends for F1 and F2.
  const std::string f1 = "\x1b]M", f2 = "\x1b]N";
  const std::string told = "Left out of ";
  const std::string plays = "sends key 61696 (F1), which plays this device's macro OrgLogin";
  const struct {
    const char* what;
    std::vector<File> files;
    bool trusted;
    std::vector<File> written;  // in the device's folders, as keyboards/NAME or codepages/NAME
    std::vector<std::string> leftOut;
    Road road;
    std::string sends;  // what the road then sends
  } cases[] = {
      {"a key of the macro's value",
       {{"keys.bvkeyboard", "+PC English\nq[F1;;keyChar=61696]we[Enter;;keyChar=13;;size=2]\n"}}, false,
       {{"keyboards/keys.bvkeyboard", "+PC English\nq[;;blank=1]we[Enter;;keyChar=13;;size=2]\n"}},
       {told + "keys.bvkeyboard: the key \"F1\" (row 1, key 2) of PC English " + plays}, EnterPlace, "\r"},
      {"a key typing the macro's value",
       {{"keys.bvkeyboard", "+PC English\nqwe[Go;;keyString=\\xF100;;keyHeight=2]\n"}}, false,
       {{"keyboards/keys.bvkeyboard", "+PC English\nqwe[;;blank=1;;keyHeight=2]\n"}},
       {told + "keys.bvkeyboard: the key \"Go\" (row 1, key 4) of PC English " + plays}, EnterPlace, ""},
      {"the same keyboard from a trusted source",
       {{"keys.bvkeyboard", "+PC English\nqwe[F1;;keyChar=61696;;size=2]\n"}}, true,
       {{"keyboards/keys.bvkeyboard", "+PC English\nqwe[F1;;keyChar=61696;;size=2]\n"}}, {}, EnterPlace,
       kOrgLoginTyped},
      {"a keyboard without such keys",
       {{"keys.bvkeyboard", "+PC English\nqwe[F2;;keyChar=61697;;size=2]\n"}}, false,
       {{"keyboards/keys.bvkeyboard", "+PC English\nqwe[F2;;keyChar=61697;;size=2]\n"}}, {}, EnterPlace,
       f2},
      {"a user key map entry sending the value, one relabelling the macro's key",
       {{"user.bvcodepage", "[user.keyboard]\n13=[Enter;;keyString=\\xF100]\n61696=[Enter]\n113=[Q;;keyString=q]\n"}},
       false, {{"codepages/user.bvcodepage", "[user.keyboard]\n113=[Q;;keyString=q]\n"}},
       {told + "user.bvcodepage: the entry of key 13 (Enter) " + plays,
        told + "user.bvcodepage: the entry of key 61696 (F1) relabels key 61696 (F1), which plays this device's macro "
               "OrgLogin"},
       EnterPlace, "\r"},
      {"the same key map from a trusted source",
       {{"user.bvcodepage", "[user.keyboard]\n13=[Enter;;keyString=\\xF100]\n"}}, true,
       {{"codepages/user.bvcodepage", "[user.keyboard]\n13=[Enter;;keyString=\\xF100]\n"}}, {}, EnterPlace,
       f1},
      {"external key map entries sending the value, one by a number that wraps",
       {{"external.bvcodepage", "[US English.uni]\n97=61696\n98=99\n[Other.uni]\n97 = -3840\n"}}, false,
       {{"codepages/external.bvcodepage", "[US English.uni]\n98=99\n[Other.uni]\n"}},
       {told + "external.bvcodepage: the entry of key 97 (\"a\") " + plays,
        told + "external.bvcodepage: the entry of key 97 (\"a\") " + plays},
       DesktopA, "a"},
      {"the same external key map from a trusted source",
       {{"external.bvcodepage", "[US English.uni]\n97=61696\n"}}, true,
       {{"codepages/external.bvcodepage", "[US English.uni]\n97=61696\n"}}, {}, DesktopA, f1},
      {"a keyboard with a macro of its own in the device macro's place",
       {{"orglogin.bvmacro", "T Theirs\nK 61696\nt theirs^M\n"},
        {"keys.bvkeyboard", "+PC English\nqwe[F1;;keyChar=61696;;size=2]\n"}},
       false, {{"keyboards/keys.bvkeyboard", "+PC English\nqwe[F1;;keyChar=61696;;size=2]\n"}},
       {"Left out of Theirs: the binding to key 61696 (F1), which a received macro never takes on this device (bind it "
        "on the Macros screen)"},
       EnterPlace, f1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    resetDevice();
    for (const auto& e : fs::directory_iterator(app_get_macro_directory())) fs::remove(e.path());
    installOrgLogin();
    if (HasFatalFailure()) return;
    MorExportModel importer(config_.model, handIn("keys.bvconfig", k.files));
    importer.setTrustedSource(k.trusted);
    std::vector<std::string> questions;
    importer.setAgreeHook([&](const std::string& question) {
      questions.push_back(question);
      return true;
    });
    ASSERT_TRUE(importer.import());
    if (!k.trusted) {
      const File& keys = k.files.back();
      std::vector<std::string> asked{"The imported file changes the keys of every session: " + keys.name +
                                     ". Change them?"};
      if (k.files.size() > 1) asked.insert(asked.begin(), "The imported file replaces the macro orglogin.bvmacro. Replace them?");
      EXPECT_EQ(questions, asked) << "the question is the one any received key file gets";
    }
    for (const File& f : k.written) EXPECT_EQ(readFile((documents_ / f.name).string()), f.text) << f.name;
    EXPECT_EQ(importer.leftOut(), k.leftOut);
    EXPECT_EQ(importer.refused(), std::vector<std::string>{});
    EXPECT_EQ(k.road == EnterPlace ? onScreenEnterSends() : hardwareSends(u"a"), k.sends);
  }
}

// The readers take a long line in pieces, each a line of its own (a layout row 2047 bytes
// at a time, a key map line 1023, a table line 254): a left-out key of one piece leaves
// every other piece read as it was, a row piece that changed ending with a line feed of
// its own. A row piece the blank key would make too long cannot keep its shape: the file
// is not written, and says why.
TEST_F(ReceivedKeys, ALongLineKeepsItsOtherPieces) {
  const std::string f1 = "\xEF\x84\x80";  // U+F100 written as a character: a key of value 61696
  const std::string row = std::string(2028, 'w');
  const std::string label(1023 - std::string("13=[Enter;;label=;;keyString=\\xF100]").size(), 'x');
  const struct {
    const char* what;
    File file;
    std::optional<std::string> written;  // none: not written
    size_t leftOut;
  } cases[] = {
      {"a layout row whose next piece begins a layout",
       {"keys.bvkeyboard", "+PC English\n[F1;;keyChar=61696]" + row + "+Other\nqwe\n"},
       "+PC English\n[;;blank=1]" + row + "\n+Other\nqwe\n", 1},
      {"a layout row piece the blank key would make too long",
       {"keys.bvkeyboard", "+PC English\n" + f1 + std::string(2044, 'w') + "qwe\n"}, std::nullopt, 1},
      {"a key map line whose next piece is an entry",
       {"user.bvcodepage", "[user.keyboard]\n13=[Enter;;label=" + label + ";;keyString=\\xF100]113=[Q;;keyString=q]\n"},
       "[user.keyboard]\n113=[Q;;keyString=q]\n", 1},
      {"a table line whose next piece is an entry",
       {"external.bvcodepage", "[US English.uni]\n97=61696" + std::string(246, ' ') + "98=99\n"},
       "[US English.uni]\n98=99\n", 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    resetDevice();
    installOrgLogin();
    if (HasFatalFailure()) return;
    const auto before = deviceFiles();
    MorExportModel importer(config_.model, handIn(k.file.name, {k.file}));
    importer.setAgreeHook([](const std::string&) { return true; });
    ASSERT_TRUE(importer.import());
    const std::string where = (k.file.name.ends_with(".bvkeyboard") ? "keyboards/" : "codepages/") + k.file.name;
    if (k.written) {
      EXPECT_EQ(deviceFiles()[where], k.written);
      EXPECT_EQ(importer.leftOut().count(), k.leftOut);
      EXPECT_EQ(importer.refused(), std::vector<std::string>{});
    } else {
      EXPECT_EQ(deviceFiles(), before) << "a file of the device changed";
      EXPECT_EQ(importer.refused(), std::vector<std::string>{k.file.name +
                                                             ": its keys that would play this device's macros cannot "
                                                             "be left out of it"});
    }
  }
}

}  // namespace
}  // namespace bv::test
