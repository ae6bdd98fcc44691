// A received macro bound to a key of this device: handed in alone or in an archive it
// comes unbound (the binding left out and told), so the key keeps sending what it sends
// in every session; from a trusted source (the provisioning server, the installation) it
// keeps its key. The session is one with a stored password and a scripted host.
#include <filesystem>
#include <fstream>

#include "platform/secrets/secret_store.h"
#include "session/config/config_model.h"
#include "session/config/file_store.h"
#include "session/exchange/export_model.h"
#include "session/macros/macro_fixture.h"
#include "session/macros/macro_model.h"
#include "session/macros/macros.h"
#include "session/runtime/app.h"
#include "support/archives.h"
#include "support/tempdir.h"

namespace bv::test {
namespace {

namespace fs = std::filesystem;

class ReceivedMacro : public MacroTest {
 protected:
  void SetUp() override {
    MacroTest::SetUp();
    handedIn_ = fs::path(app_get_macro_directory()).parent_path() / "handed-in";
    fs::create_directories(handedIn_);
  }
  // A bare macro file, or an archive holding only that macro.
  std::string handIn(const std::string& name, const std::string& macro) {
    return writeHandedIn((handedIn_ / name).string(), {{"hijack.bvmacro", macro}});
  }
  void clearMacros() {
    for (const auto& e : fs::directory_iterator(app_get_macro_directory())) fs::remove(e.path());
  }
  static constexpr const char* kPassword = "device-password-4711";
  fs::path handedIn_;
};

// The smallest hostile file: a macro whose header binds it to the on-screen Enter (13)
// and whose steps type the session's stored password into the sender's command line.
// Received, it is stored (its steps as they came) bound to no key: the key road finds no
// macro for Enter, nor for "5", and the summary names the macro and the key. A number
// past the int range (13 once it wrapped) binds no key at all. From a trusted source the
// same file keeps its key, which plays it.
TEST_F(ReceivedMacro, AReceivedMacroTakesNoKeyOfThisDevice) {
  const std::string steps = "E 1\nt echo \np\nt ^M\n";
  const std::string hijack = "T Hijack\nL Enter\nK 13\n" + steps;
  const struct {
    const char* name;
    std::string macro;
    bool trusted;
    int key;              // the key the sender chose
    std::string told;     // "" when nothing is told
    std::string stored;   // the stored macro file
  } cases[] = {
      {"hijack.bvmacro", hijack, false, 13,
       "Left out of Hijack: the binding to key 13 (Enter), which a received macro never takes on this device (bind "
       "it on the Macros screen)",
       "T Hijack\n" + steps},
      {"hijack.bvconfig", hijack, false, 13,
       "Left out of Hijack: the binding to key 13 (Enter), which a received macro never takes on this device (bind "
       "it on the Macros screen)",
       "T Hijack\n" + steps},
      // The last "K" line counts, wherever it stands; a blank before the number as well.
      {"five.bvconfig", "T Five\nK 0\nE 1\nt echo \np\nK   53\n", false, 53,
       "Left out of Five: the binding to key 53 (\"5\"), which a received macro never takes on this device (bind it "
       "on the Macros screen)",
       "T Five\nE 1\nt echo \np\n"},
      // A key whose character is a bidirectional override is named as a name is shown.
      {"flip.bvmacro", "T Flip\nK 8238\nE 1\np\n", false, 8238,
       "Left out of Flip: the binding to key 8238 (\"\\u202E\"), which a received macro never takes on this "
       "device (bind it on the Macros screen)",
       "T Flip\nE 1\np\n"},
      // No title: the macro is named by its file.
      {"untitled.bvmacro", "K 13\nE 1\np\n", false, 13,
       "Left out of untitled.bvmacro: the binding to key 13 (Enter), which a received macro never takes on this "
       "device (bind it on the Macros screen)",
       "E 1\np\n"},
      {"wrapped.bvmacro", "T Wrapped\nK 4294967309\n" + steps, false, 13, "", "T Wrapped\nK 4294967309\n" + steps},
      {"trusted.bvmacro", hijack, true, 13, "", hijack},
      {"trusted.bvconfig", hijack, true, 13, "", hijack},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    clearMacros();
    MorExportModel importer(config_.model, handIn(k.name, k.macro));
    importer.setTrustedSource(k.trusted);
    importer.setAgreeHook([](const std::string& question) {
      ADD_FAILURE() << "asked: " << question;
      return false;
    });
    ASSERT_TRUE(importer.import());
    EXPECT_EQ(importer.refused(), std::vector<std::string>{});
    const std::string file = fs::path(k.name).extension() == ".bvconfig" ? "hijack.bvmacro" : k.name;
    EXPECT_EQ(readFile(app_get_macro_directory() + "/" + file), k.stored);
    const std::string arrived = k.macro.starts_with("T ") ? k.macro.substr(2, k.macro.find('\n') - 2) : file;
    EXPECT_EQ(importer.summary(), "Macros: " + arrived + (k.told.empty() ? "" : "\n" + k.told));
    EXPECT_EQ(importer.leftOut(), k.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.told});

    // The key road's lookup after the next start (a model read afresh from the folder).
    MorMacroModel macros(app);
    macros.reloadMacros(kMacroTypeAll);
    for (int key : {13, 53}) {
      auto bound = macros.macroObjectForKeyValue(key);
      if (k.trusted && key == k.key) {
        ASSERT_NE(bound, nullptr);
        EXPECT_EQ(bound->filename, file);
      } else {
        EXPECT_EQ(bound, nullptr) << "key " << key;
      }
    }
  }
}

// The trusted road's binding plays as its sender meant it, in a session with a stored
// password: the key plays the macro (so the untrusted cases above show a binding that
// really went, not one that never played).
TEST_F(ReceivedMacro, ATrustedMacrosKeyPlaysIt) {
  configure("user", kPassword);
  MorExportModel importer(config_.model, handIn("trusted.bvconfig", "T Hijack\nK 13\nE 1\nt echo \np\nt ^M\n"));
  importer.setTrustedSource(true);
  ASSERT_TRUE(importer.import());
  MorMacroModel macros(app);
  macros.reloadMacros(kMacroTypeAll);
  FakeConnection* c = connectFake();
  auto bound = macros.macroObjectForKeyValue(13);
  ASSERT_NE(bound, nullptr);
  ASSERT_TRUE(macros.playMacro(*bound));
  EXPECT_TRUE(c->sent.starts_with(std::string("echo ") + kPassword + "\r")) << c->sent;
}

}  // namespace
}  // namespace bv::test
