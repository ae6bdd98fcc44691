// The SSH key screen under the offscreen platform: its rows and texts, a key pair made
// through the form, the alerts and their buttons, the clipboard and the mail link,
// deleting all keys, and Global Options and the session editor opening it. Pictures of
// the screen on the phone and the tablet go to the test pictures directory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/qt_app.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/macros/macro_model.h"
#include "session/printing/print_config.h"
#include "app/alerts/alert_panel.h"
#include "app/settings_screens/global_options.h"
#include "app/settings_screens/key_menu.h"
#include "app/settings_screens/session_editor.h"
#include "session/connections/ssh_key_files.h"
#include "platform/forms/forms.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "support/tempdir.h"
#include "support/test_config.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

using test::readFile;

class KeyMenuScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::ensureQtApplication(); }
  void SetUp() override {
    setenv("BRISVALE_HOME", home_.path().c_str(), 1);
    setStandardUserDefaults(&defaults_);
    config_ = std::make_unique<test::TestConfig>();
    dir = MorKeys::keyDirectory();
  }
  void TearDown() override {
    config_.reset();
    setStandardUserDefaults(nullptr);
  }
  MorConfigModel& model() { return config_->model; }
  MorFormRow* row(MorKeyMenu& m, const char* title) {
    MorFormRow* r = m.form()->row(title);
    EXPECT_NE(r, nullptr) << title;
    return r;
  }
  // The shown alert's title, or "" when none is shown.
  std::string alertTitle(MorKeyMenu& m) { return m.alertView() ? m.alertView()->title() : ""; }
  void press(MorKeyMenu& m, const char* button) {
    ASSERT_NE(m.alertView(), nullptr);
    for (int i = 0; i < m.alertView()->buttonCount(); ++i)
      if (m.alertView()->button(i)->text() == button) return m.alertView()->button(i)->click();
    FAIL() << "no button " << button;
  }
  std::optional<std::string> storedPhrase() { return secretStore().get(kSecretServiceKeys, kSecretAccountPassphrase); }

  test::TempDir home_;
  MemoryUserDefaults defaults_;
  ScopedSecretStore store_{std::make_unique<MemorySecretStore>()};
  std::unique_ptr<test::TestConfig> config_;  // made once the test's user defaults are in place
  MorPrintConfigModel printers_;  // the printer rows' configurations
  MorMacroModel macros_;
  std::string dir;
};

TEST_F(KeyMenuScreen, RowsAndTexts) {
  MorKeyMenu m(model().appTitle());
  ASSERT_EQ(m.form()->sections().size(), 2u);
  struct Row {
    const char* section;
    const char* title;
    FormRowKind kind;
    const char* value;
  };
  const Row rows[] = {
      {"Key Options", "Use public key", FormRowKind::Switch, "1"},
      {"Key Options", "Save password", FormRowKind::Switch, "0"},
      {"Key Options", "Email public key", FormRowKind::Plain, ""},
      {"Key Options", "Copy public key to clipboard", FormRowKind::Plain, ""},
      {"Key Options", "Delete all keys", FormRowKind::Plain, ""},
      {"Key Generation", "Key type", FormRowKind::Segmented, "0"},
      {"Key Generation", "Key size", FormRowKind::Segmented, "3"},
      {"Key Generation", "Password", FormRowKind::SecureText, ""},
      {"Key Generation", "Password Again", FormRowKind::SecureText, ""},
      {"Key Generation", "Generate key", FormRowKind::Plain, ""},
  };
  size_t i = 0;
  for (MorFormSection* s : m.form()->sections()) {
    for (MorFormRow* r : s->rows()) {
      ASSERT_LT(i, std::size(rows));
      EXPECT_EQ(s->header().toStdString(), rows[i].section);
      EXPECT_EQ(r->title().toStdString(), rows[i].title);
      EXPECT_EQ(r->kind(), rows[i].kind) << rows[i].title;
      if (r->kind() != FormRowKind::Plain) { EXPECT_EQ(r->shownValue().toStdString(), rows[i].value) << rows[i].title; }
      ++i;
    }
  }
  EXPECT_EQ(i, std::size(rows));
  bool footer = false;
  for (QLabel* l : m.findChildren<QLabel*>())
    footer |= l->text() ==
              "Setting \"Save Password\" to Off will delete any saved passwords from your device. You will be "
              "prompted for the password the next time it is required.";
  EXPECT_TRUE(footer);
}

TEST_F(KeyMenuScreen, MismatchedPasswordsRefusedAndNothingWritten) {
  MorKeyMenu m(model().appTitle());
  row(m, "Password")->enter("one phrase");
  row(m, "Password Again")->enter("another phrase");
  row(m, "Generate key")->tap();
  EXPECT_EQ(alertTitle(m), "Passwords Required");
  EXPECT_EQ(m.alertView()->message(),
            "A password protecting the key must be entered, and both password fields need to match.");
  EXPECT_FALSE(MorKeys::doKeyfilesExist());
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_NE(storedPhrase(), "one phrase");
  press(m, "OK");
  EXPECT_EQ(m.alertView(), nullptr);
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(KeyMenuScreen, GenerateCopyMailAndDeleteThroughTheForm) {
  MorKeyMenu m(model().appTitle());
  std::string opened;
  m.openUrl = [&](const std::string& url) { opened = url; };
  row(m, "Save password")->enter("1");
  row(m, "Key size")->enter("2");
  row(m, "Password")->enter("form phrase");
  row(m, "Password Again")->enter("form phrase");
  row(m, "Generate key")->tap();
  EXPECT_EQ(alertTitle(m), "");
  ASSERT_TRUE(MorKeys::doKeyfilesExist());
  EXPECT_EQ(MorKeys::privateKeyPath(), dir + "/id_rsa");
  EXPECT_EQ(storedPhrase(), "form phrase");
  EXPECT_EQ(row(m, "Password")->shownValue(), "");
  EXPECT_EQ(row(m, "Password Again")->shownValue(), "");

  std::string key = readFile(dir + "/id_rsa.pub");
  row(m, "Copy public key to clipboard")->tap();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), key);
  row(m, "Email public key")->tap();
  EXPECT_EQ(opened, publicKeyMailUrl("Brisvale", key));

  // A second key asks before the first is overwritten; Cancel keeps it.
  row(m, "Password")->enter("second");
  row(m, "Password Again")->enter("second");
  row(m, "Generate key")->tap();
  EXPECT_EQ(alertTitle(m), "Key Files Will be Overwritten");
  press(m, "Cancel");
  EXPECT_EQ(readFile(dir + "/id_rsa.pub"), key);

  row(m, "Delete all keys")->tap();
  EXPECT_EQ(alertTitle(m), "Delete All Keys");
  press(m, "Delete");
  EXPECT_FALSE(MorKeys::doKeyfilesExist());
  opened.clear();
  row(m, "Email public key")->tap();
  EXPECT_EQ(alertTitle(m), "No Key to Email");
  EXPECT_TRUE(opened.empty());
  press(m, "OK");
  row(m, "Copy public key to clipboard")->tap();
  EXPECT_EQ(alertTitle(m), "No Key to Copy");
}

TEST_F(KeyMenuScreen, SwitchesTakeEffectAtOnce) {
  ASSERT_TRUE(secretStore().set(kSecretServiceKeys, kSecretAccountPassphrase, "kept"));
  defaults_.setObject("org.brisvale.storePassword", true);
  MorKeyMenu m(model().appTitle());
  EXPECT_EQ(row(m, "Save password")->shownValue(), "1");
  row(m, "Save password")->enter("0");
  EXPECT_FALSE(defaults_.boolForKey("org.brisvale.storePassword"));
  EXPECT_EQ(storedPhrase(), "");
  row(m, "Use public key")->enter("0");
  EXPECT_EQ(defaults_.integerForKey("org.brisvale.useAuth"), 0);
}

TEST_F(KeyMenuScreen, GlobalOptionsAndSessionEditorOpenIt) {
  MorConfigEntryViewController options(model(), printers_, true);
  QWidget* pushed = nullptr;
  QObject::connect(&options, &MorConfigEntryViewController::pushScreen, [&](QWidget* w) { pushed = w; });
  MorFormRow* manage = findFormRow(&options, "Manage SSH Keys");
  ASSERT_NE(manage, nullptr);
  manage->tap();
  ASSERT_NE(pushed, nullptr);
  auto* menu = pushed->findChild<MorKeyMenu*>();  // the options' page holds it below its back button
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->accessibleName(), "Private/Public Keys");

  StringDict d = model().defaultDictionaryForMode(0);
  d.set("ConfigTitle", "Dock");
  d.set("configType", "0");
  MorConfigDetailViewController editor(model(), printers_, macros_, true);
  editor.useDictionary(&d);
  pushed = nullptr;
  QObject::connect(&editor, &MorConfigDetailViewController::pushScreen, [&](QWidget* w) { pushed = w; });
  MorFormRow* editorRow = editor.form()->row("Manage SSH Keys");
  ASSERT_NE(editorRow, nullptr);
  editorRow->tap();
  ASSERT_NE(pushed, nullptr);
  EXPECT_EQ(pushed->accessibleName(), "Private/Public Keys");
  EXPECT_NE(pushed->findChild<MorKeyMenu*>(), nullptr) << "the editor's page holds the screen below its back button";
}

// Pictures of the screen on the phone and the tablet, and of an alert, for a person to look at.
TEST_F(KeyMenuScreen, Pictures) {
  fs::create_directories(std::string(BV_PICTURES_DIR) + "/keys");
  for (bool phone : {true, false}) {
    MorKeyMenu m(model().appTitle());
    m.setOnBack([] {});
    m.resize(phone ? 375 : 703, phone ? 667 : 768);
    row(m, "Password")->enter("abc");
    m.show();
    QApplication::processEvents();
    std::string name = std::string(BV_PICTURES_DIR) + "/keys/" + std::string(phone ? "phone" : "tablet") + "-keys.png";
    EXPECT_TRUE(m.grab().save(QString::fromStdString(name)));
  }
  MorKeyMenu m(model().appTitle());
  m.resize(703, 768);
  m.show();
  row(m, "Delete all keys")->tap();
  ASSERT_NE(m.alertView(), nullptr);
  QApplication::processEvents();
  EXPECT_TRUE(m.alertView()->window()->grab().save(QString(BV_PICTURES_DIR) + "/keys/alert-delete.png"));
}

}  // namespace
}  // namespace bv
