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
#include "session/macros/macro_fixture.h"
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
  // What reaches the host for a tap on the on-screen Enter of the character mode's
  // "PC English", its layout file and the user key map read afresh (as after the next
  // start): the key's own character unless the key map remapped it, else its text.
  std::string onScreenEnterSends() {
    MorUserKeymap keymap;
    MorKeyboardCatalog catalog(keymap);
    const MorKeyboardModel* layout = catalog.loadKeyboardFileForMode(0)->getKeyboard("PC English");
    if (!layout) return "(no layout)";
    for (const MorKeyRow& row : layout->rows)
      for (const auto& key : row) {
        if (key->getLabel() != "Enter") continue;
        std::u16string units = decodeStringUtf16(key->getKeyString());
        if ((key->keyChar && !key->remapped) || units.empty()) units.assign(1, static_cast<char16_t>(key->keyChar));
        return send(units, false);
      }
    return "(no Enter)";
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
