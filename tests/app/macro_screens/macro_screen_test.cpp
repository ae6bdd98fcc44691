// The Macros screen under the offscreen platform with a session whose host is scripted:
// record (with a secure text typed in a masked row), save, run from the list; cancel a
// recording; edit a macro's steps and key; a Pause that is not a whole number of seconds
// refused; the picker form; deleting; pictures.
#include "app/macro_screens/macro_screen.h"
#include "session/keylayouts/user_keymap.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "support/desktop_schemes.h"
#include "support/qt_app.h"
#include "session/macros/macro_fixture.h"
#include "session/macros/macro_state.h"
#include "session/macros/read_file.h"
#include "session/keylayouts/keyboard_file.h"
#include "app/onscreen_keyboard/keyboard_controller.h"
#include "lib/tedebug/trace.h"
#include "platform/forms/forms.h"
#include "session/config/features.h"
#include <fstream>
#include "platform/notify/notifications.h"
#include "platform/secrets/file_secret_store.h"
#include "support/lock_holder.h"

namespace bv::test {
namespace {

class MacroScreenTest : public MacroTest {
 protected:
  static void SetUpTestSuite() { ensureQtApplication(); }
  void SetUp() override {
    MacroTest::SetUp();
    macros.setApp(app);
    StringDict config;
    config.set("Filename", "screen.tpx");
    config.set("ConfigTitle", "screen test");
    config.set("user", "bob");
    config_.model.tpxData().push_back(config);
    config_.model.setConfiguredWith("screen.tpx");
  }
  void TearDown() override {
    MorKeyboard::setKeyMacros(nullptr);  // keys a test installed go with its model
    macros.setApp(nullptr);
    MacroTest::TearDown();
  }
  MorMacroModel macros;  // the session's model, given the record in SetUp
  std::string config(const std::string& key) {
    StringDict* d = config_.model.dictionaryWithFilename("screen.tpx");
    return d ? d->get(key).value_or("(none)") : "(no configuration)";
  }
  static std::vector<std::string> titles(MorForm* form) {
    std::vector<std::string> t;
    for (MorFormRow* r : form->rows()) t.push_back(r->title().toStdString());
    return t;
  }
  static MorFormRow* row(MorForm* form, const char* title) {
    MorFormRow* r = form->row(title);
    EXPECT_NE(r, nullptr) << title;
    return r;
  }
  static void tap(MorForm* form, const char* title) {
    if (MorFormRow* r = row(form, title)) r->tap();
  }
  MemorySecretStore& memory() { return static_cast<MemorySecretStore&>(secretStore()); }
  static MorFormSection* section(MorForm* form, const char* header) { return form->section(header); }

  // The key values whose macro the screen said changed.
  void listen(MorMacroViewController& screen) {
    QObject::connect(&screen, &MorMacroViewController::macroKeyChanged, &screen,
                     [this](int value) { labelChanges.push_back(value); });
  }
  std::vector<int> labelChanges;
};

TEST_F(MacroScreenTest, RecordSaveAndRunFromTheScreen) {
  writeMacro("a.bvmacro", "T New Macro\nE 1\n");
  writeMacro("b.bvmacro", "T New Macro 1\nE 1\n");
  writeMacro("c.bvmacro", "T New Macro 2\nE 0\n");  // another type does not count
  FakeConnection* c = connectFake();
  MorMacroViewController screen(macros, app, nullptr, kMacroTypeCharacter);
  EXPECT_EQ(titles(screen.form()), (std::vector<std::string>{"Record Macro", "New Macro", "New Macro 1"}));
  EXPECT_EQ(section(screen.form(), "Recorded Macros")->rows().size(), 2u);

  tap(screen.form(), "Record Macro");
  ASSERT_TRUE(app->macroRecording);
  EXPECT_EQ(titles(screen.form()), (std::vector<std::string>{"Cancel Recording", "Enter Username", "Enter Password",
                                                             "Enter Secure Text", "Macro Name", "Use for Auto Login",
                                                             "Save Macro"}));
  EXPECT_EQ(row(screen.form(), "Macro Name")->shownValue(), "New Macro 2");

  host(c, "Debian\r\nlogin: ");
  type("bob\r");
  host(c, "bob\r\nPIN: ");
  tap(screen.form(), "Enter Secure Text");
  MorFormRow* secure = row(screen.form(), "Text");
  ASSERT_NE(secure, nullptr);
  EXPECT_EQ(secure->kind(), FormRowKind::SecureText);
  EXPECT_EQ(static_cast<QLineEdit*>(secure->control())->echoMode(), QLineEdit::Password);
  secure->enter("pin-4711");
  c->sent.clear();
  tap(screen.form(), "Enter Text");
  EXPECT_EQ(c->sent, "pin-4711") << "the secure text goes to the host";
  EXPECT_EQ(screen.form()->row("Text"), nullptr) << "the save section is back";
  host(c, "\r\n$ ");
  type("ls\r");

  row(screen.form(), "Macro Name")->enter("Login");
  row(screen.form(), "Use for Auto Login")->enter("1");
  tap(screen.form(), "Save Macro");
  EXPECT_FALSE(app->macroRecording);
  EXPECT_EQ(section(screen.form(), "Recorded Macros")->rows().size(), 3u) << "listed in the file store's order";
  EXPECT_NE(screen.form()->row("Login"), nullptr);
  auto saved = macros.macroObjectForHash(config("autologinMacroHash"));
  ASSERT_NE(saved, nullptr) << config("autologinMacroHash");
  EXPECT_EQ(saved->title, "Login");
  EXPECT_EQ(config("autologin"), "1");
  std::string file = readFile(saved->path());
  EXPECT_EQ(file.find("pin-4711"), std::string::npos) << file;
  EXPECT_NE(file.find("\nL \nK \n"), std::string::npos) << "empty label and key lines\n" << file;
  EXPECT_EQ(saved->secureActionDictionary().size(), 1u);

  // Run it from its detail editor: the host sees what was typed.
  tap(screen.form(), "Login");
  ASSERT_NE(screen.detailForm(), nullptr);
  EXPECT_EQ(row(screen.detailForm(), "Use for Autologin")->shownValue(), "1");
  c->sent.clear();
  tap(screen.detailForm(), "Run Macro");
  EXPECT_EQ(screen.detailForm(), nullptr);
  EXPECT_TRUE(app->macroPlaying);
  EXPECT_EQ(titles(screen.form()), (std::vector<std::string>{"Cancel Playback"}));
  host(c, "Debian\r\nlogin: ");
  host(c, "bob\r\nPIN: ");
  host(c, "\r\n$ ");
  EXPECT_EQ(c->sent, "bob\rpin-4711ls\r");
  screen.refreshCurrent();
  EXPECT_EQ(titles(screen.form()).front(), "Record Macro");
}

// While recording, the session's password changed on the screen while another program
// holds the secret store's lock: the step is recorded, the screen says the password was
// not saved and why, and the store keeps the one it had.
TEST_F(MacroScreenTest, APasswordTheSecretStoreRefusesIsToldOnTheScreen) {
  const std::string folder = std::string(getenv("BRISVALE_HOME")) + "/secrets";
  ScopedSecretStore file{std::make_unique<FileSecretStore>(folder)};
  const std::string handle = MorConfigModel::storePassword(std::string("FirstPass1"), "");
  ASSERT_FALSE(handle.empty());
  config_.model.dictionaryWithFilename("screen.tpx")->set("passwordHash", handle);
  connectFake();
  MorMacroViewController screen(macros, app, nullptr, kMacroTypeCharacter);
  tap(screen.form(), "Record Macro");
  ASSERT_TRUE(app->macroRecording);
  tap(screen.form(), "Enter Password");
  MorFormRow* password = row(screen.form(), "Password");
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->shownValue(), "FirstPass1");
  auto holder = std::make_unique<LockHolder>(folder + "/secrets.lock");
  ASSERT_TRUE(holder->held());
  password->enter("SecondPass2");
  tap(screen.form(), "Enter Text");
  EXPECT_TRUE(screen.errorText().startsWith("The password could not be saved: the secret store is in use by another "
                                            "program"))
      << screen.errorText().toStdString();
  EXPECT_NE(screen.form()->row("Save Macro"), nullptr) << "the recording goes on";
  EXPECT_EQ(config("passwordHash"), handle);
  holder.reset();
  EXPECT_EQ(MorConfigModel::getPasswordForHash(handle), "FirstPass1");
  tap(screen.form(), "Cancel Recording");
}

TEST_F(MacroScreenTest, CancellingARecordingRemovesItsFileAndSecrets) {
  FakeConnection* c = connectFake();
  MorMacroViewController screen(macros, app, nullptr, kMacroTypeCharacter);
  tap(screen.form(), "Record Macro");
  std::string path = app->macroState->path;
  host(c, "PIN: ");
  tap(screen.form(), "Enter Secure Text");
  row(screen.form(), "Text")->enter("gone-soon");
  tap(screen.form(), "Enter Text");
  EXPECT_EQ(memory().size(), 1u) << "the secure text";
  tap(screen.form(), "Cancel Recording");
  EXPECT_FALSE(app->macroRecording);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(memory().size(), 0u);
  EXPECT_EQ(titles(screen.form()), (std::vector<std::string>{"Record Macro"}));

  // The autologin switch left off leaves the session's settings alone.
  tap(screen.form(), "Record Macro");
  tap(screen.form(), "Save Macro");
  EXPECT_EQ(config("autologin"), "(none)");
  EXPECT_EQ(config("autologinMacroHash"), "(none)");
}

TEST_F(MacroScreenTest, DetailEditorEditsStepsAndKey) {
  std::string path = writeMacro("edit.bvmacro", "T Edit\nE 1\nK 300\nL Old\nw ogin: \nu\nt ls^M\n");
  MorMacroViewController screen(macros, app, nullptr, kMacroTypeCharacter);
  listen(screen);

  // Cancel leaves the macro as it was, steps included.
  tap(screen.form(), "Edit");
  ASSERT_NE(screen.detailForm(), nullptr);
  row(screen.detailForm(), "Wait for")->enter("changed: ");
  screen.closeDetail(false);
  EXPECT_EQ(readFile(path), "T Edit\nE 1\nK 300\nL Old\nw ogin: \nu\nt ls^M\n");

  tap(screen.form(), "Edit");
  MorForm* d = screen.detailForm();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(row(d, "Send Username")->control()->isEnabled(), false);
  row(d, "Name")->enter("Edited");
  row(d, "Wait for")->enter("login: ");
  screen.moveStep(2, 0);                     // the send first
  screen.deleteStep(2);                      // the user name step goes
  tap(d, "Add New Step");                    // a new wait step at the end
  ASSERT_EQ(screen.editedSteps().size(), 3u);
  screen.editedSteps()[2].action = kMacroSecureText;  // as the kind chooser sets it
  screen.editedSteps()[2].secureText = "typed-secret";
  tap(d, "Delete Key Assignment");
  EXPECT_EQ(screen.editedMacro()->keyValue, 0);
  screen.keyCaptured(0, "none");  // a key without a value changes nothing
  screen.keyCaptured(301, "F2");
  EXPECT_EQ(row(d, "Assign to Key")->shownValue(), "F2");
  row(d, "Key Label")->enter("Go");
  screen.closeDetail(true);
  EXPECT_EQ(screen.errorText(), "");
  EXPECT_EQ(screen.detailForm(), nullptr);

  std::string file = readFile(path);
  std::string account = file.substr(file.rfind("s ") + 2);
  account.pop_back();
  EXPECT_EQ(file, "T Edited\nL Go\nK 301\nE 1\nt ls^M\nw login: \ns " + account + "\n");
  EXPECT_EQ(secretStore().get(kSecretServiceMacro, account), "typed-secret");
  EXPECT_EQ(labelChanges, (std::vector<int>{300, 301})) << "the old key and the new one redraw";
  EXPECT_NE(screen.form()->row("Edited"), nullptr);
}

// "Assign to Key" lends the session's keyboard: the next key pressed on it is the macro's
// key, and the keyboard goes back to the session.
TEST_F(MacroScreenTest, AssignToKeyTakesTheNextKeyOfTheKeyboard) {
  setenv("BRISVALE_BUNDLE", BV_BUNDLE_DIR, 1);
  writeMacro("bind.bvmacro", "T Bind\nE 1\nt x\n");
  MorUserKeymap keymap;
  MorKeyboardCatalog catalog(keymap);
  QWidget session;
  MorKeyboardViewController keyboards(ScreenGeometry{}, catalog, config_.features);
  session.resize(768, 1024);
  keyboards.view()->setParent(&session);
  catalog.setKeyboardFileForMode(0);
  keyboards.loadPortrait("VT220", "VT220");
  session.show();
  MorMacroViewController screen(macros, app, &keyboards, kMacroTypeCharacter);
  tap(screen.form(), "Bind");
  ASSERT_NE(screen.detailForm(), nullptr);
  tap(screen.detailForm(), "Assign to Key");
  ASSERT_TRUE(keyboards.macroMode());
  MorKey* a = nullptr;
  for (MorKey* key : keyboards.keyboardView()->findChildren<MorKey*>())
    if (key->isVisibleTo(keyboards.keyboardView()) && (key->label() == u"a" || key->label() == u"A")) a = key;
  ASSERT_NE(a, nullptr);
  QTest::mouseClick(a, Qt::LeftButton);
  EXPECT_FALSE(keyboards.macroMode()) << "the keyboard is back with the session";
  ASSERT_NE(screen.editedMacro(), nullptr);
  EXPECT_EQ(screen.editedMacro()->keyValue, a->realKeyValue());
  EXPECT_EQ(row(screen.detailForm(), "Assign to Key")->shownValue(), QString::fromStdU16String(a->realLabel()));
  screen.closeDetail(true);
  auto bound = macros.macroObjectForKeyValue(a->realKeyValue());
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->title, "Bind");
  keyboards.view()->setParent(nullptr);
}

TEST_F(MacroScreenTest, KindChooserSetsTheStepKind) {
  writeMacro("kind.bvmacro", "T Kind\nE 1\nw x\n");
  MorMacroViewController screen(macros, app, nullptr, kMacroTypeCharacter);
  tap(screen.form(), "Kind");
  screen.openStep(0);
  MorForm* step = nullptr;
  for (MorForm* f : screen.findChildren<MorForm*>())
    if (f->accessibleName() == "Step Detail") step = f;
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(titles(step), (std::vector<std::string>{"Wait For", "Send", "Send Username", "Send Password", "Pause",
                                                     "Secure Text", "Value"}));
  tap(step, "Pause");
  EXPECT_EQ(screen.editedSteps()[0].action, kMacroPause);
  EXPECT_TRUE(static_cast<QPushButton*>(row(step, "Pause")->control())->text().contains(u'\u2713'));
}

// A Pause typed as a person types it, in the step's row and in its detail's Value: what is
// not a whole number of seconds from 0 to 3600 is told at once on the screen's problem line
// and refused by Done in the same words, the editor staying open and the file as it was;
// a number with leading zeros is saved as the number it is.
TEST_F(MacroScreenTest, APauseHoldsAWholeNumberOfSecondsInItsRange) {
  const std::string content = "T Wait\nE 1\nn 2\nt go\n";
  const std::string path = writeMacro("wait.bvmacro", content);
  struct Case {
    std::string typed;
    const char* message;
  } const cases[] = {
      {"3x", "Pause must be a number from 0 to 3600, not \"3x\"."},
      {"\xD9\xA3", "Pause must be a number from 0 to 3600, not \"\xD9\xA3\"."},
      {"1e2", "Pause must be a number from 0 to 3600, not \"1e2\"."},
      {"-5", "Pause must be a number from 0 to 3600, not \"-5\"."},
      {std::string(20, '9'), "Pause must be a number from 0 to 3600."},
  };
  MorMacroViewController screen(macros, app, nullptr, kMacroTypeCharacter);
  screen.resize(600, 800);
  screen.show();
  QPushButton* done = nullptr;
  for (QPushButton* b : screen.findChildren<QPushButton*>())
    if (b->accessibleName() == "Edit") done = b;  // the bar's right button, Done in the editor
  ASSERT_NE(done, nullptr);
  auto retype = [](QLineEdit* edit, const std::string& text) {
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    for (const QChar c : QString::fromStdString(text)) {
      if (c.unicode() < 0x80) {
        QTest::keyClick(edit, c.toLatin1());
      } else {  // another script's digit comes from the desktop's input method
        QInputMethodEvent commit;
        commit.setCommitString(c);
        QApplication::sendEvent(edit, &commit);
      }
    }
  };
  for (const bool inDetail : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(inDetail ? "Value" : "the Pause row") + " \"" + c.typed + "\"");
      tap(screen.form(), "Wait");
      ASSERT_NE(screen.detailForm(), nullptr);
      QLineEdit* field = nullptr;
      if (inDetail) {
        screen.openStep(0);
        MorForm* step = nullptr;
        for (MorForm* f : screen.findChildren<MorForm*>())
          if (f->accessibleName() == "Step Detail") step = f;
        ASSERT_NE(step, nullptr);
        field = qobject_cast<QLineEdit*>(row(step, "Value")->control());
      } else {
        field = qobject_cast<QLineEdit*>(row(screen.detailForm(), "Pause")->control());
      }
      ASSERT_NE(field, nullptr);
      retype(field, c.typed);
      EXPECT_EQ(field->text().toStdString(), c.typed);
      EXPECT_EQ(screen.errorText().toStdString(), c.message) << "not told as it was typed";
      if (inDetail) {
        QPushButton* back = nullptr;
        for (QPushButton* b : screen.findChildren<QPushButton*>())
          if (b->accessibleName() == "Back" && b->isVisible()) back = b;
        ASSERT_NE(back, nullptr);
        QTest::mouseClick(back, Qt::LeftButton);
      }
      QTest::mouseClick(done, Qt::LeftButton);
      EXPECT_EQ(screen.errorText().toStdString(), c.message) << "Done judged otherwise";
      EXPECT_NE(screen.detailForm(), nullptr) << "the editor closed";
      EXPECT_EQ(readFile(path), content) << "the file changed";
      screen.closeDetail(false);
    }
  tap(screen.form(), "Wait");
  ASSERT_NE(screen.detailForm(), nullptr);
  auto* field = qobject_cast<QLineEdit*>(row(screen.detailForm(), "Pause")->control());
  ASSERT_NE(field, nullptr);
  retype(field, "0005");
  EXPECT_EQ(screen.errorText(), "");
  QTest::mouseClick(done, Qt::LeftButton);
  EXPECT_EQ(screen.errorText(), "");
  EXPECT_EQ(screen.detailForm(), nullptr);
  EXPECT_NE(readFile(path).find("\nn 5\nt go\n"), std::string::npos) << readFile(path);
}

TEST_F(MacroScreenTest, PickerHandsOverTheMacroAndOpensNothing) {
  writeMacro("one.bvmacro", "T One\nE 1\n");
  writeMacro("ibm.bvmacro", "T Ibm\nE 0\n");
  std::vector<std::string> chosen;
  std::unique_ptr<MorMacroViewController> picker(MorMacroViewController::macroViewControllerWithDelegate(
      macros, [&](const MorMacroObject& m) { chosen.push_back(m.filename); }, kMacroTypeCharacter, 0));
  EXPECT_TRUE(picker->isPicker());
  EXPECT_EQ(titles(picker->form()), (std::vector<std::string>{"One"}));
  EXPECT_EQ(picker->form()->sections().back()->header(), "");
  tap(picker->form(), "One");
  EXPECT_EQ(chosen, (std::vector<std::string>{"one.bvmacro"}));
  EXPECT_EQ(picker->detailForm(), nullptr);
  picker->setEditing(true);
  EXPECT_EQ(picker->findChild<QPushButton*>("Delete One"), nullptr);
  for (QPushButton* b : picker->findChildren<QPushButton*>()) EXPECT_NE(b->accessibleName(), "Delete One");

  // An IBM macro's detail has no step editing.
  MorMacroViewController ibm(macros, app, nullptr, kMacroTypeIbm);
  tap(ibm.form(), "Ibm");
  ASSERT_NE(ibm.detailForm(), nullptr);
  EXPECT_EQ(ibm.detailForm()->section("Macro Editing"), nullptr);
  EXPECT_NE(ibm.detailForm()->section("Keyboard Assignment"), nullptr);
}

TEST_F(MacroScreenTest, DeletingAMacroTakesItsFileAndSecrets) {
  std::string account = secretStore().storeUnique(kSecretServiceMacro, "secureText", "x");
  std::string path = writeMacro("del.bvmacro", "T Del\nE 1\nK 310\ns " + account + "\n");
  MorMacroViewController screen(macros, app, nullptr, kMacroTypeCharacter);
  listen(screen);
  screen.setEditing(true);
  QPushButton* del = nullptr;
  for (QPushButton* b : screen.findChildren<QPushButton*>())
    if (b->accessibleName() == "Delete Del") del = b;
  ASSERT_NE(del, nullptr);
  del->click();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(secretStore().contains(kSecretServiceMacro, account));
  EXPECT_EQ(labelChanges, (std::vector<int>{310}));
  EXPECT_EQ(screen.form()->row("Del"), nullptr);
}

TEST_F(MacroScreenTest, KeysShowAndPlayTheirMacros) {
  writeMacro("key.bvmacro", "T Key\nE 1\nK 300\nL Go\nt ls^M\n");
  writeMacro("plain.bvmacro", "T Plain\nE 1\nK 301\nt x\n");
  FakeConnection* c = connectFake();
  MorMacroKeys installed(macros);
  installMacroModel(macros, installed);
  MorKeyMacros* keys = MorKeyboard::keyMacros();
  ASSERT_EQ(keys, &installed);
  EXPECT_EQ(keys->macroLabelForKeyValue(300), "Go");
  EXPECT_EQ(keys->macroLabelForKeyValue(301), "") << "a macro without a label shows none";
  EXPECT_FALSE(keys->playMacroForKeyValue(302));
  EXPECT_TRUE(keys->playMacroForKeyValue(300));
  EXPECT_EQ(c->sent, "ls\r");
  macros.setApp(nullptr);
  EXPECT_FALSE(keys->playMacroForKeyValue(300)) << "no session, nothing plays";
}

// Pictures of the screen's states on the phone and the tablet, for a person to look at.
// The IBM debugging aid behind its switch: one row per record of the bundle's trace log,
// each replayed into the session's engine, and the host buffer dumped to the trace.
TEST_F(MacroScreenTest, HostTraceReplayRowsBehindTheirSwitch) {
  connectFake({{"emulate", "24"}});
  ASSERT_NE(app->ibm, nullptr);
  const std::string bundle = std::string(getenv("BRISVALE_HOME")) + "/trace-bundle";
  std::filesystem::create_directories(bundle);
  std::ofstream(bundle + "/debug.txt") << "Read: 6 Bytes\nf5 c3 c8 c9 ff ef\nRead: 5 Bytes\nf1 c3 c1 ff ef\n";
  const char* saved = getenv("BRISVALE_BUNDLE");
  const std::string savedBundle = saved ? saved : "";
  setenv("BRISVALE_BUNDLE", bundle.c_str(), 1);
  {
    MorMacroViewController off(macros, app, nullptr, 0);
    EXPECT_EQ(off.form()->row("Dump Host Buffer"), nullptr) << "only with its switch";
  }
  config_.features.set(MOR_FEATURE_3270_DEBUG, true);
  MorMacroViewController screen(macros, app, nullptr, 0);
  if (saved) setenv("BRISVALE_BUNDLE", savedBundle.c_str(), 1);
  else unsetenv("BRISVALE_BUNDLE");
  ASSERT_NE(screen.form()->row("Playback 1 (4)"), nullptr);
  ASSERT_NE(screen.form()->row("Playback 2 (3)"), nullptr);
  ASSERT_NE(screen.form()->row("Dump Host Buffer"), nullptr);
  tap(screen.form(), "Playback 1 (4)");
  EXPECT_EQ(app->ibm->cellAt(0, 0) & 0xFF, 'H');
  EXPECT_EQ(app->ibm->cellAt(0, 1) & 0xFF, 'I');
  const std::string log = bundle + "/trace.log";
  TE_Trace_SetOutputFile(log.c_str());
  TE_Trace_SetRoute(kRouteLogFile);
  tap(screen.form(), "Dump Host Buffer");
  TE_Trace_SetRoute(0);
  EXPECT_NE(readFile(log).find(" ; HI"), std::string::npos);
}

// The screens and the picker on the phone and the tablet, on a light and a dark desktop
// scheme, for a person to look at (test-pictures/macros); every text stands 4.5:1
// against its ground on both.
TEST_F(MacroScreenTest, PicturesReadOnALightAndADarkScheme) {
  std::filesystem::create_directories(std::string(BV_PICTURES_DIR) + "/macros");
  writeMacro("login.bvmacro", "T Login\nE 1\nK 300\nL Go\nw ogin: \nu\nw word: \np\nn 1\ns acct\nt ls^M\n");
  writeMacro("backup.bvmacro", "T Nightly backup\nE 1\nt backup^M\n");
  connectFake();
  auto readable = [](QWidget& w, const QImage& grab) {
    for (const std::string& fault : unreadableTexts(&w, grab)) ADD_FAILURE() << "hard to read: " << fault;
  };
  for (const DesktopScheme& scheme : kDesktopSchemes)
  for (bool phone : {true, false}) {
    ScopedDesktopScheme desktop(scheme);
    const std::string device = std::string(phone ? "phone" : "tablet") + (std::string(scheme.name) == "dark" ? "-dark" : "");
    MorMacroViewController screen(macros, app, nullptr, kMacroTypeCharacter);
    screen.resize(phone ? 375 : 540, phone ? 667 : 620);
    auto save = [&](const std::string& name) {
      SCOPED_TRACE(device + "-" + name);
      screen.show();
      QApplication::processEvents();
      const QImage grab = screen.grab().toImage();
      EXPECT_TRUE(grab.save(QString::fromStdString(std::string(BV_PICTURES_DIR) + "/macros/" + device + "-" + name + ".png")));
      readable(screen, grab);
    };
    save("list");
    screen.setEditing(true);
    save("list-editing");
    screen.setEditing(false);
    tap(screen.form(), "Login");
    save("detail");
    screen.closeDetail(false);
    tap(screen.form(), "Record Macro");
    save("recording");
    tap(screen.form(), "Enter Secure Text");
    row(screen.form(), "Text")->enter("hidden");
    save("secure-entry");
    tap(screen.form(), "Cancel");
    tap(screen.form(), "Cancel Recording");
    std::unique_ptr<MorMacroViewController> picker(
        MorMacroViewController::macroViewControllerWithDelegate(macros, [](const MorMacroObject&) {}, kMacroTypeCharacter, 0));
    picker->resize(phone ? 375 : 320, phone ? 667 : 300);
    picker->show();
    QApplication::processEvents();
    const QImage grab = picker->grab().toImage();
    EXPECT_TRUE(grab.save(QString::fromStdString(std::string(BV_PICTURES_DIR) + "/macros/" + device + "-picker.png")));
    readable(*picker, grab);
  }
}

}  // namespace
}  // namespace bv::test
