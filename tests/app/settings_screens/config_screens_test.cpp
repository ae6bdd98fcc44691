// The form screens, the pickers and the session editor under the offscreen platform:
// every key the editor offers goes into the configuration, through the file store and
// back equal; bad values are refused and nothing is written; the session password goes
// to the secret store only; the mode follows the configuration and the features.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "support/desktop_schemes.h"
#include "support/picture_check.h"
#include "support/qt_app.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/macros/macro_model.h"
#include "session/printing/print_config.h"
#include "session/runtime/app.h"
#include "session/config/mordict.h"
#include "app/alerts/alert_panel.h"
#include "app/provisioning/remote_config.h"
#include "app/settings_screens/export_screen.h"
#include "app/settings_screens/global_options.h"
#include "app/settings_screens/magstripe_settings.h"
#include "app/settings_screens/orientation_settings.h"
#include "app/settings_screens/pickers.h"
#include "app/settings_screens/session_editor.h"
#include "platform/forms/forms.h"
#include "platform/forms/popover.h"
#include "session/runtime/app.h"
#ifdef BV_HAVE_MACRO_SCREENS
#include "app/macro_screens/macro_screen.h"
#endif
#include "platform/secrets/file_secret_store.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "support/lock_holder.h"
#include "support/person_steps.h"
#include "support/tempdir.h"
#include "support/test_config.h"

namespace bv {
namespace {

using Editor = MorConfigDetailViewController;

// User defaults that remember every key written, so a test can look through them all.
class RecordingDefaults : public MemoryUserDefaults {
 public:
  void setObject(const std::string& key, const DefaultValue& value) override {
    keys.insert(key);
    MemoryUserDefaults::setObject(key, value);
  }
  std::set<std::string> keys;
};

class ConfigScreens : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::ensureQtApplication(); }
  void SetUp() override {
    setenv("BRISVALE_HOME", docs_.path().c_str(), 1);
    setStandardUserDefaults(&defaults_);
    config_ = std::make_unique<test::TestConfig>();
  }
  void TearDown() override {
    config_.reset();
    setStandardUserDefaults(nullptr);
  }
  MorConfigModel& model() { return config_->model; }
  MorFeatureList& features() { return config_->features; }
  // A configuration of the mode (0 character, 1 3270, 2 5250) with its kind chosen.
  StringDict configuration(int mode, const char* title = "Dock") {
    StringDict d = model().defaultDictionaryForMode(mode);
    d.set("ConfigTitle", title);
    d.set("configType", "0");
    return d;
  }
  std::unique_ptr<Editor> editor(StringDict& d, bool phone = false) {
    auto e = std::make_unique<Editor>(model(), printers_, macros_, phone);
    e->resize(phone ? 375 : 703, phone ? 667 : 768);
    e->useDictionary(&d);
    return e;
  }
  MorFormRow* row(Editor& e, const char* title) {
    MorFormRow* r = e.form()->row(title);
    EXPECT_NE(r, nullptr) << title;
    return r;
  }
  // Saves through the file store and reads the file back.
  StringDict saveAndReread(StringDict& d) {
    EXPECT_TRUE(model().files().writeDictionary(d));
    return model().files().loadTpxfile(d.value("Filename"));
  }
  std::string fileText(const StringDict& d) {
    std::ifstream in(model().files().tpxFilePath() + "/" + d.value("Filename"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The editor's macro list: the macro screen where the tests have it and `macrosThere`
  // says so, else a screen with nothing to choose, where no control takes the focus.
  std::function<QWidget*(int, int, std::function<void(const std::string&, const std::string&)>)> macroChooser(
      const bool& macrosThere) {
    return [this, &macrosThere](int type, int mode, std::function<void(const std::string&, const std::string&)> chosen) -> QWidget* {
#ifdef BV_HAVE_MACRO_SCREENS
      if (macrosThere)
        return MorMacroViewController::macroViewControllerWithDelegate(
            macros_, [chosen](const MorMacroObject& m) { chosen(m.filename, m.title); }, type, mode);
#endif
      (void)type, (void)mode, (void)chosen, (void)macrosThere;
      auto* none = new QWidget();
      none->setAccessibleName("Macros");
      return none;
    };
  }

  // The window shown and given the keyboard, as the desktop gives it.
  static bool shownActive(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
  }

  test::TempDir docs_;
  RecordingDefaults defaults_;
  ScopedSecretStore secrets_{std::make_unique<MemorySecretStore>()};
  std::unique_ptr<test::TestConfig> config_;  // made once the test's user defaults are in place
  MorPrintConfigModel printers_;  // the printer rows' configurations
  MorMacroModel macros_;
};

// What a person does in one row (typing, a switch, a segment, a picker's answer) and
// the key the file then holds.
struct Edit {
  const char* row;
  const char* value;  // typed, or the picker's choice
  const char* key;
  const char* stored;
};

void apply(Editor& e, const Edit& edit) {
  MorFormRow* r = e.form()->row(edit.row);
  ASSERT_NE(r, nullptr) << edit.row;
  if (r->kind() == FormRowKind::Label || r->kind() == FormRowKind::Plain) {
    r->tap();
    QWidget* picker = e.shownPicker();
    ASSERT_NE(picker, nullptr) << edit.row;
    if (auto* s = qobject_cast<MorSimpleSelector*>(picker)) {
      MorFormRow* choice = s->form()->row(edit.value);
      ASSERT_NE(choice, nullptr) << edit.value;
      choice->tap();
    } else if (auto* em = qobject_cast<MorEmulationViewController*>(picker)) {
      QList<QListWidgetItem*> items = em->table()->findItems(edit.value, Qt::MatchStartsWith);
      ASSERT_FALSE(items.isEmpty()) << edit.value;
      emit em->table()->itemClicked(items[0]);
    } else if (auto* c = qobject_cast<MorColorPickerViewController*>(picker)) {
      QTest::mouseClick(c->button(std::atoi(edit.value)), Qt::LeftButton);
    }
    return;
  }
  r->enter(edit.value);
}

TEST_F(ConfigScreens, EveryEditedKeyIsSavedAndReadBackEqualInEachKind) {
  struct Kind {
    int mode;
    std::vector<Edit> edits;
  } const kinds[] = {
      {0,
       {{"Name", "Dock Doors", "ConfigTitle", "Dock Doors"},
        {"Hostname", "host.example", "node", "host.example"},
        {"Prot.", "1", "commtype", "5"},
        {"Port", "2222", "sshport", "2222"},
        {"Username", "clerk", "user", "clerk"},
        {"Auto Login", "1", "autologin", "1"},
        {"Auto Reconnect", "1", "autoreconnect", "1"},
        {"Prevent Disconnect", "1", "preventDisconnect", "1"},
        {"Terminal Type String", "vt220", "teltermtype", "vt220"},
        {"Backspace Sends DEL", "1", "bsdel", "1"},
        {"Scan Send CR", "0", "scanEnter", "0"},
        {"Scroll Pos", "1", "scrollPosition", "1"},
        {"Host UTF8 Support", "0", "MBMode", "0"},
        {"Ignore Graphics Parity", "1", "maskpar", "1"},
        {"WRU Answer Back", "DOCK7", "wru", "DOCK7"},
        {"WRU Inquire", "6", "wruchar", "6"},
        {"Emulation", "VT420", "emulate", "16"},
        {"VT100 NRCS", "SWISS", "charset", "13"},
        {"External Kbd Map", "", "externalKeymap", ""},
        {"Cursor", "16", "CursorColor", "16"},
        {"Background", "5", "colorbg0", "5"},
        {"Foreground", "11", "colorfg0", "11"},
        {"Bold", "13", "colorfg4", "13"}}},
      {1,
       {{"Hostname", "mainframe", "node", "mainframe"},
        {"Prot.", "2", "commtype", "8"},
        {"Port", "992", "port", "992"},
        {"LU Name", "LU0042", "teltermtype", "LU0042"},
        {"Keep Alive Timer", "60", "telnetkeepalive", "60"},
        {"Extended Attributes", "0", "TE3270EnExAtt", "0"},
        {"Destructive Backspace", "1", "bsdel", "1"},
        {"Emulation", "IBM 3278-5", "em3270idx", "3"},
        {"Host Code Page", "German", "cptrxin", "German"},
        {"Host Code Page", "German", "cptrxout", "German"},
        {"Protected", "3", "colorfg5", "3"},
        {"Protected Hilight", "4", "colorfg6", "4"},
        {"Unprotected", "6", "colorfg7", "6"},
        {"Unprotected Hilight", "7", "colorfg8", "7"}}},
      {2,
       {{"Hostname", "midrange", "node", "midrange"},
        {"Prot.", "1", "commtype", "4"},
        {"Port", "2323", "port", "2323"},
        {"LU Name", "DSP01", "teltermtype", "DSP01"},
        {"Emulation", "IBM 3477-FC", "em5250idx", "1"},
        {"Green", "2", "5250colfg0", "2"},
        {"Yellow", "3", "5250colfg18", "3"},
        {"Pink", "4", "5250colfg24", "4"},
        {"White", "5", "5250colfg2", "5"},
        {"Red", "6", "5250colfg8", "6"},
        {"Turquoise", "7", "5250colfg16", "7"},
        {"Blue", "9", "5250colfg26", "9"}}},
  };
  for (const Kind& kind : kinds) {
    StringDict d = configuration(kind.mode);
    auto e = editor(d);
    for (const Edit& edit : kind.edits) apply(*e, edit);
    ASSERT_EQ(e->syncDictionary(), std::nullopt) << kind.mode;
    StringDict back = saveAndReread(d);
    for (const Edit& edit : kind.edits)
      EXPECT_EQ(back.value(edit.key), edit.stored) << "mode " << kind.mode << " row " << edit.row;
    EXPECT_EQ(back, d) << "the file holds the configuration as it stands, mode " << kind.mode;
    // Loading it again shows what was saved.
    auto again = editor(back);
    EXPECT_EQ(again->form()->row("Hostname")->shownValue(), QString::fromStdString(back.value("node")));
    EXPECT_EQ(again->form()->row("Port")->shownValue(),
              QString::fromStdString(back.value(back.value("commtype") == "5" ? "sshport" : "port")));
  }
}

TEST_F(ConfigScreens, BrowserKindKeepsItsUrlAndSwitches) {
  StringDict d = configuration(0);
  d.set("configType", "1");
  auto e = editor(d);
  ASSERT_EQ(e->configMode(), Editor::kModeBrowser);
  EXPECT_EQ(e->connectButton()->text(), "Reload");
  for (const Edit& edit : {Edit{"URL", "https://intranet.example/app", "node", "https://intranet.example/app"},
                           Edit{"Launch QR Code", "1", "autoLaunchQR", "1"}, Edit{"Scan Send CR", "0", "scanEnter", "0"}})
    apply(*e, edit);
  ASSERT_EQ(e->syncDictionary(), std::nullopt);
  StringDict back = saveAndReread(d);
  EXPECT_EQ(back.value("node"), "https://intranet.example/app");
  EXPECT_EQ(back.value("autoLaunchQR"), "1");
  EXPECT_EQ(back.value("scanEnter"), "0");
  // The demo application fills the URL with a file URL.
  row(*e, "Use Demo Application")->tap();
  EXPECT_TRUE(row(*e, "URL")->shownValue().startsWith("file://"));
}

TEST_F(ConfigScreens, BadValuesAreRefusedWithAMessageAndNothingIsWritten) {
  struct Case {
    const char* row;
    const char* value;
    const char* message;
  } const cases[] = {
      {"Port", "0", "Port must be a number from 1 to 65535."},
      {"Port", "70000", "Port must be a number from 1 to 65535."},
      {"Port", "", "Port must be a number from 1 to 65535, not blank."},
      {"Hostname", "host|more", "The host name cannot hold \"|\"."},
      {"Hostname", "host\nport=1", "The value of node must be on one line."},
      {"WRU Answer Back", "a\nb", "The value of wru must be on one line."},
  };
  for (const Case& c : cases) {
    StringDict d = configuration(0);
    ASSERT_TRUE(model().files().writeDictionary(d));
    const StringDict before = d;
    const std::string fileBefore = fileText(d);
    auto e = editor(d);
    row(*e, c.row)->enter(c.value);
    std::optional<std::string> problem = e->syncDictionary();
    EXPECT_EQ(problem, std::optional<std::string>(c.message)) << c.row << " " << c.value;
    EXPECT_EQ(d, before) << "the configuration is left as it was: " << c.row;
    EXPECT_TRUE(e->problemLabel()->isVisibleTo(e.get()));
    EXPECT_EQ(e->problemLabel()->text().toStdString(), c.message);
    EXPECT_EQ(fileText(d), fileBefore);
  }
  // A colour number out of the palette, as a file edited by hand may hold.
  StringDict d = configuration(1);
  d.set("CursorColor", "99");
  auto e = editor(d);
  EXPECT_EQ(e->syncDictionary(), std::optional<std::string>("The Cursor colour must be a palette number from 1 to 16."));
  // A keep-alive out of range.
  StringDict k = configuration(1);
  auto ke = editor(k);
  row(*ke, "Keep Alive Timer")->enter("3601");
  EXPECT_EQ(ke->syncDictionary(), std::optional<std::string>("Keep Alive Timer must be a number from 0 to 3600."));
}

// The Keep Alive Timer of a 3270 configuration as stored: one that is not a number shows as
// it is and is refused naming it, never read as its leading digits; one with leading zeros
// shows as stored and is saved as the number it is.
TEST_F(ConfigScreens, AStoredKeepAliveShowsAsStoredAndIsNeverReplaced) {
  struct Case {
    const char* stored;
    const char* problem;  // nullptr: saved
    const char* saved;
  } const cases[] = {
      {"3x", "Keep Alive Timer must be a number from 0 to 3600, not \"3x\".", nullptr},
      {"+60", "Keep Alive Timer must be a number from 0 to 3600, not \"+60\".", nullptr},
      {"0060", nullptr, "60"},
      {"", nullptr, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("telnetkeepalive=") + c.stored);
    StringDict d = configuration(1);
    d.set("telnetkeepalive", c.stored);
    ASSERT_TRUE(model().files().writeDictionary(d));
    const StringDict before = d;
    auto e = editor(d);
    EXPECT_EQ(row(*e, "Keep Alive Timer")->shownValue().toStdString(), *c.stored ? c.stored : "0");
    const std::optional<std::string> problem = e->syncDictionary();
    if (c.problem) {
      EXPECT_EQ(problem, std::optional<std::string>(c.problem));
      EXPECT_EQ(d, before);
    } else {
      EXPECT_EQ(problem, std::nullopt);
      EXPECT_EQ(d.value("telnetkeepalive"), c.saved);
      EXPECT_EQ(row(*e, "Keep Alive Timer")->shownValue().toStdString(), c.saved) << "the field shows another number";
    }
  }
}

TEST_F(ConfigScreens, ThePasswordGoesToTheSecretStoreOnly) {
  StringDict d = configuration(0);
  auto e = editor(d);
  MorFormRow* pw = row(*e, "Password");
  ASSERT_EQ(pw->kind(), FormRowKind::SecureText);
  EXPECT_EQ(static_cast<QLineEdit*>(pw->control())->echoMode(), QLineEdit::Password);
  pw->enter("Tr0ub4dor&3");
  ASSERT_EQ(e->syncDictionary(), std::nullopt);
  StringDict back = saveAndReread(d);
  std::string handle = back.value("passwordHash");
  ASSERT_FALSE(handle.empty());
  EXPECT_EQ(model().getPasswordForHash(handle), "Tr0ub4dor&3");
  EXPECT_EQ(fileText(d).find("Tr0ub4dor"), std::string::npos);
  for (const auto& [key, value] : back.entries()) EXPECT_EQ(value.find("Tr0ub4dor"), std::string::npos) << key;
  for (const std::string& key : defaults_.keys)
    EXPECT_EQ(defaults_.stringForKey(key).find("Tr0ub4dor"), std::string::npos) << key;
  // Shown again (masked) when the configuration is opened; a change keeps the handle.
  auto again = editor(back);
  EXPECT_EQ(again->form()->row("Password")->shownValue(), "Tr0ub4dor&3");
  again->form()->row("Password")->enter("correct horse");
  ASSERT_EQ(again->syncDictionary(), std::nullopt);
  EXPECT_EQ(back.value("passwordHash"), handle);
  EXPECT_EQ(model().getPasswordForHash(handle), "correct horse");
  // No password, no entry in the store.
  StringDict none = configuration(0, "Open");
  auto ne = editor(none);
  ASSERT_EQ(ne->syncDictionary(), std::nullopt);
  EXPECT_FALSE(none.has("passwordHash"));
}

TEST_F(ConfigScreens, TheModeFollowsTheKindAndTheFeatures) {
  // Not chosen yet, several kinds on: the choice of kind, in the features' order.
  StringDict d = configuration(0);
  d.set("configType", "2");
  for (MorFeature f : {MOR_FEATURE_3270, MOR_FEATURE_5250}) features().set(f, 0);
  auto e = editor(d);
  ASSERT_EQ(e->configMode(), Editor::kModeAsk);
  std::vector<QString> titles;
  for (MorFormRow* r : e->form()->section("Connection Type")->rows()) titles.push_back(r->title());
  EXPECT_EQ(titles, (std::vector<QString>{"Web Browser", "UNIX Terminal Emulation"}));
  // Choosing the terminal kind puts its defaults in, title kept.
  d.set("port", "4000");
  row(*e, "UNIX Terminal Emulation")->tap();
  EXPECT_EQ(e->configMode(), Editor::kModeTE);
  EXPECT_EQ(d.value("configType"), "0");
  EXPECT_EQ(d.value("port"), "23");
  EXPECT_EQ(d.value("ConfigTitle"), "Dock");

  // Only 3270 on: converted at once to the 3270 defaults.
  StringDict one = configuration(0);
  one.set("configType", "2");
  for (MorFeature f : {MOR_FEATURE_WEB, MOR_FEATURE_TE}) features().set(f, 0);
  features().set(MOR_FEATURE_3270, 1);
  auto e3 = editor(one);
  EXPECT_EQ(e3->configMode(), Editor::kMode3270);
  EXPECT_EQ(one.value("emulate"), "25");
  EXPECT_EQ(one.value("cptrxin"), "US English");
  EXPECT_EQ(one.value("configType"), "0");

  // A browser configuration while the browser is off shows by its emulation.
  StringDict web = configuration(2);
  web.set("configType", "1");
  web.set("emulate", "22");
  auto e5 = editor(web);
  EXPECT_EQ(e5->configMode(), Editor::kMode5250);
  EXPECT_EQ(web.value("emulate"), "23");
}

TEST_F(ConfigScreens, RowsOfA3270SessionAndTheProtocolsPorts) {
  StringDict d = configuration(1);
  auto e = editor(d);
  for (const char* present : {"LU Name", "Keep Alive Timer", "Extended Attributes", "Destructive Backspace"})
    EXPECT_NE(e->form()->row(present), nullptr) << present;
  for (const char* absent : {"VT100 NRCS", "VT200 Multinational", "External Kbd Map", "Foreground", "Bold"})
    EXPECT_EQ(e->form()->row(absent), nullptr) << absent;
  MorFormRow* prot = row(*e, "Prot.");
  prot->enter("1");
  EXPECT_EQ(row(*e, "Port")->shownValue(), "993");
  prot->enter("0");
  EXPECT_EQ(row(*e, "Port")->shownValue(), "23");
  // A character session: Telnet and SSH only; SSH gives 22.
  StringDict c = configuration(0);
  auto ce = editor(c);
  EXPECT_EQ(ce->form()->row("Prot.")->findChildren<QPushButton*>().size(), 2);
  ce->form()->row("Prot.")->enter("1");
  EXPECT_EQ(ce->form()->row("Port")->shownValue(), "22");
}

TEST_F(ConfigScreens, TheIbm3151LayoutsFollowTheEmulationOnTheTablet) {
  StringDict d = configuration(0);
  auto e = editor(d);
  apply(*e, {"Emulation", "IBM3151", "emulate", "20"});
  EXPECT_EQ(d.value("kbdLayoutP"), "IBM 3151 English.P");
  EXPECT_EQ(d.value("kbdLayoutL"), "IBM 3151 English.L");
  apply(*e, {"Emulation", "VT100", "emulate", "10"});
  EXPECT_EQ(d.value("kbdLayoutP"), "PC English.P");
  EXPECT_EQ(d.value("kbdLayoutL"), "PC English.L");
}

TEST_F(ConfigScreens, AutoConnectMovesToTheLastConfigurationThatTookIt) {
  StringDict a = configuration(0, "A"), b = configuration(0, "B");
  model().files().writeDictionary(a);
  model().files().writeDictionary(b);
  const std::string key = UserDefaults::prefixed("autoConnectFilename");
  auto ea = editor(a);
  row(*ea, "Auto Connect")->enter("1");
  ASSERT_EQ(ea->syncDictionary(), std::nullopt);
  EXPECT_EQ(defaults_.stringForKey(key), a.value("Filename"));
  auto eb = editor(b);
  row(*eb, "Auto Connect")->enter("1");
  ASSERT_EQ(eb->syncDictionary(), std::nullopt);
  EXPECT_EQ(defaults_.stringForKey(key), b.value("Filename"));
  ea->useDictionary(&a);
  EXPECT_EQ(row(*ea, "Auto Connect")->shownValue(), "0");
  ASSERT_EQ(ea->syncDictionary(), std::nullopt);
  EXPECT_EQ(defaults_.stringForKey(key), b.value("Filename"));
}

TEST_F(ConfigScreens, PickersMarkTheCurrentChoice) {
  MorSimpleSelector s(7, "Codepages", {"US English", "German", "French"});
  s.selectByName("German");
  EXPECT_EQ(s.checkedIndex(), 1);
  s.selectByName("Klingon");
  EXPECT_EQ(s.checkedIndex(), -1);
  int chosen = -1;
  int tag = -1;
  QObject::connect(&s, &MorSimpleSelector::selected, [&](int i, const QString&, MorSimpleSelector* sel) {
    chosen = i;
    tag = sel->tag();
  });
  s.form()->row("French")->tap();
  EXPECT_EQ(chosen, 2);
  EXPECT_EQ(tag, 7);

  std::unique_ptr<MorEmulationViewController> e(MorEmulationViewController::initAsUNIX(features()));
  e->selectByEmulationNumber(11);
  EXPECT_TRUE(e->table()->item(3)->text().startsWith("Linux Console"));
  EXPECT_TRUE(e->table()->item(3)->text().contains(QString::fromUtf8("\u2713")));
  EXPECT_EQ(e->emulationNameFromNumber(99), std::nullopt);

  StringDict d;
  d.set("RGBMap0", "00FF00");
  MorColorPickerViewController c(d, false);
  c.resize(223, 183);
  c.show();
  EXPECT_EQ(c.button(1)->property("fill").value<QColor>(), QColor(0, 255, 0));
  EXPECT_EQ(c.button(16)->property("fill").value<QColor>(), QColor(255, 255, 255));
  EXPECT_EQ(c.button(2)->geometry().topLeft(), QPoint(60, 5));
}

TEST_F(ConfigScreens, EveryControlHasAnAccessibleName) {
  for (int mode : {0, 1, 2}) {
    StringDict d = configuration(mode);
    auto e = editor(d);
    for (QWidget* w : e->findChildren<QWidget*>())
      if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w)) {
        EXPECT_FALSE(w->accessibleName().isEmpty()) << mode << " " << w->metaObject()->className();
      }
  }
}


TEST_F(ConfigScreens, OrientationSettingsAreSavedThroughTheEditor) {
  struct Case {
    const char* opener;
    std::vector<std::pair<int, const char*>> edits;  // row index in the form, value
    std::vector<std::pair<const char*, const char*>> stored;
  } const cases[] = {
      {"Portrait Settings",
       {},
       {{"lines", "30"}, {"col", "100"}, {"pflines", "40"}, {"pfcol", "132"}, {"kbdResizeP", "0"},
        {"kbdTransparentP", "1"}, {"kbdAlphaP", "0.7"}}},
      {"Landscape Settings",
       {},
       {{"llines", "30"}, {"lcol", "100"}, {"lflines", "40"}, {"lfcol", "132"}, {"kbdResizeL", "0"},
        {"kbdTransparentL", "1"}, {"kbdAlphaL", "0.7"}}},
  };
  for (const Case& c : cases) {
    StringDict d = configuration(0);
    auto e = editor(d);
    QWidget* pushed = nullptr;
    QObject::connect(e.get(), &Editor::pushScreen, [&](QWidget* w) { pushed = w; });
    QObject::connect(e.get(), &Editor::popScreen, [&](QWidget*) { pushed = nullptr; });
    row(*e, c.opener)->tap();
    auto* menu = qobject_cast<MorEmulationMenu*>(pushed);
    ASSERT_NE(menu, nullptr) << c.opener;
    std::vector<MorFormRow*> rows = menu->form()->rows();
    // Shown: Rows, Columns; hidden: Resize, Rows, Columns; then the keyboard rows.
    rows[0]->enter("30");
    rows[1]->enter("100");
    rows[2]->enter("0");
    rows[3]->enter("40");
    rows[4]->enter("132");
    menu->form()->row("Transparent Keys")->enter("1");
    menu->form()->row("Transparency")->enter("30");
    menu->findChild<QPushButton*>()->click();  // back
    EXPECT_EQ(pushed, nullptr);
    ASSERT_EQ(e->syncDictionary(), std::nullopt);
    StringDict back = saveAndReread(d);
    for (auto [key, value] : c.stored) EXPECT_EQ(back.value(key), value) << c.opener << " " << key;
    // The closed screen writes its last values into the configuration as it goes: while
    // the configuration is still there.
    e.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // A size out of range is refused when the configuration is saved.
  StringDict d = configuration(0);
  auto e = editor(d);
  QWidget* pushed = nullptr;
  QObject::connect(e.get(), &Editor::pushScreen, [&](QWidget* w) { pushed = w; });
  QObject::connect(e.get(), &Editor::popScreen, [&](QWidget*) {});
  row(*e, "Portrait Settings")->tap();
  auto* menu = qobject_cast<MorEmulationMenu*>(pushed);
  ASSERT_NE(menu, nullptr);
  menu->form()->rows()[0]->enter("5");
  menu->syncDictionary();
  EXPECT_EQ(e->syncDictionary(), std::optional<std::string>("Rows must be a number from 10 to 80."));
  e.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ConfigScreens, OrientationSettingsRowsAndDefaults) {
  StringDict ibm = configuration(1);
  ibm.set("emulate", "24");
  {
    MorEmulationMenu m(1, Editor::kMode3270);
    m.useDictionary(&ibm);
    ASSERT_EQ(m.form()->sections().size(), 1u);
    std::vector<QString> titles;
    for (MorFormRow* r : m.form()->rows()) titles.push_back(r->title());
    EXPECT_EQ(titles, (std::vector<QString>{"Main Layout", "Supplemental Layout", "External Layout",
                                            "Resize When Hidden", "Transparent Keys", "Transparency"}));
  }
  StringDict d = configuration(0);
  d.remove("llines");
  d.remove("lcol");
  d.remove("kbdKeypadLayoutL");
  d.set("lines", "30");
  d.set("col", "90");
  {
    MorEmulationMenu m(0, Editor::kModeTE);
    m.useDictionary(&d);
    EXPECT_EQ(m.form()->rows()[0]->shownValue(), "30");
    EXPECT_EQ(m.form()->rows()[1]->shownValue(), "90");
    EXPECT_EQ(m.form()->row("Supplemental Layout")->shownValue(), "None");
  }
  EXPECT_EQ(d.value("kbdKeypadLayoutL"), "None");
  EXPECT_EQ(d.value("llines"), "30");
  d.set("kbdAlphaP", ".55");
  {
    MorEmulationMenu m(1, Editor::kModeTE);
    m.useDictionary(&d);
    EXPECT_EQ(m.form()->row("Transparency")->shownValue(), "45");
    EXPECT_EQ(m.form()->row("Main Layout")->shownValue(), "PC English");
  }
  EXPECT_DOUBLE_EQ(std::stod(d.value("kbdAlphaP")), 0.55);
  // A stored configuration naming the system keyboard by its old name loads, shows the
  // desktop's title and keeps the stored name when it is saved again.
  d.set("kbdLayoutP", "Standard iPhone");
  StringDict stored = saveAndReread(d);
  {
    MorEmulationMenu m(1, Editor::kModeTE);
    m.useDictionary(&stored);
    EXPECT_EQ(m.form()->row("Main Layout")->shownValue(), "System Keyboard");
    m.syncDictionary();
  }
  EXPECT_EQ(saveAndReread(stored).value("kbdLayoutP"), "Standard iPhone");
  // The browser: only the keyboard settings, without Resize When Hidden.
  MorEmulationMenu web(1, Editor::kModeBrowser);
  web.useDictionary(&d);
  EXPECT_EQ(web.form()->sections().size(), 1u);
  EXPECT_EQ(web.form()->row("Resize When Hidden"), nullptr);
}

TEST_F(ConfigScreens, OnThePhoneListsArePushedWithAWayBack) {
  StringDict d = configuration(0);
  auto e = editor(d, true);
  QWidget* pushed = nullptr;
  int pops = 0;
  QObject::connect(e.get(), &Editor::pushScreen, [&](QWidget* w) { pushed = w; });
  QObject::connect(e.get(), &Editor::popScreen, [&](QWidget*) { ++pops; });
  row(*e, "Emulation")->tap();
  ASSERT_NE(pushed, nullptr);
  auto* em = pushed->findChild<QListWidget*>();
  ASSERT_NE(em, nullptr);
  emit em->itemClicked(em->item(10));  // VT100
  EXPECT_EQ(d.value("emulate"), "10");
  EXPECT_EQ(pops, 0) << "the list stays until the person goes back";
  QPushButton* back = nullptr;
  for (QPushButton* b : pushed->findChildren<QPushButton*>())
    if (b->accessibleName() == "Back to Settings") back = b;
  ASSERT_NE(back, nullptr);
  back->click();
  EXPECT_EQ(pops, 1);
  EXPECT_EQ(e->shownPicker(), nullptr);
  // A selector goes back by itself once a choice is made.
  row(*e, "VT100 NRCS")->tap();
  ASSERT_NE(e->shownPicker(), nullptr);
  qobject_cast<MorSimpleSelector*>(e->shownPicker())->form()->row("BRITISH")->tap();
  EXPECT_EQ(pops, 2);
  EXPECT_EQ(d.value("charset"), "1");
  // The emulation list is kept for the next time and opens again.
  row(*e, "Emulation")->tap();
  EXPECT_NE(e->shownPicker(), nullptr);
}

TEST_F(ConfigScreens, MagstripeSettingsAreOpenedFromTheEditorAndSavedWithTheConfiguration) {
  StringDict d = configuration(0);
  d.set("node", "host.example");
  auto e = editor(d, true);
  QWidget* pushed = nullptr;
  int pops = 0;
  QObject::connect(e.get(), &Editor::pushScreen, [&](QWidget* w) { pushed = w; });
  QObject::connect(e.get(), &Editor::popScreen, [&](QWidget*) { ++pops; });
  row(*e, "Magstripe Reader Settings")->tap();
  auto* menu = qobject_cast<MorMagstripeMenu*>(pushed);
  ASSERT_NE(menu, nullptr);
  MorForm* form = menu->tableModel();
  ASSERT_EQ(form->sections().size(), 2u);
  EXPECT_EQ(form->sections()[0]->header(), "Card Data Tracks");
  EXPECT_EQ(form->sections()[1]->header(), "Scan Settings");
  // A configuration without the keys shows every switch off.
  for (const char* title : {"Track 1", "Track 2", "Track 3", "Scan Send CR"}) {
    ASSERT_NE(form->row(title), nullptr) << title;
    EXPECT_EQ(form->row(title)->shownValue(), "0") << title;
  }
  form->row("Track 2")->enter("1");
  EXPECT_EQ(d.value("magScanTrack2"), "1") << "a switch writes its key at once";
  form->row("Track 3")->enter("1");
  form->row("Scan Send CR")->enter("1");
  form->row("Track 3")->enter("0");
  EXPECT_EQ(d.value("magScanTrack3"), "0");
  EXPECT_FALSE(d.has("magScanTrack1"));
  QPushButton* back = menu->findChild<QPushButton*>();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->accessibleName(), "Back to Settings");
  back->click();
  EXPECT_EQ(pops, 1);
  // The editor's save keeps them, and the file holds them.
  ASSERT_EQ(e->syncDictionary(), std::nullopt);
  StringDict back_ = saveAndReread(d);
  EXPECT_EQ(back_.value("magScanTrack2"), "1");
  EXPECT_EQ(back_.value("magScanTrack3"), "0");
  EXPECT_EQ(back_.value("magScanSendCR"), "1");
  // The adapter reads what the dictionary holds: absent or not a number is off.
  StringDict other;
  other.set(kMagScanTrack1, "1");
  other.set(kMagScanSendCR, "x");
  MorMagstripeConfigModel adapter(&other);
  EXPECT_TRUE(adapter.magScanTrack1());
  EXPECT_FALSE(adapter.magScanTrack2());
  EXPECT_FALSE(adapter.magScanSendCR());
  adapter.setMagScanTrack3(true);
  EXPECT_EQ(other.value(kMagScanTrack3), "1");
}

// Rows whose screens this build does not have are shown, greyed, described as such, and
// do nothing when tapped.
TEST_F(ConfigScreens, RowsWithoutTheirScreensAreShownButNotAvailable) {
  features().set(MOR_FEATURE_REMOTE_CONFIG, 1);
  features().set(MOR_FEATURE_CONFIG_EDIT, 1);
  features().set(MOR_FEATURE_PRINT_SCREEN, 1);
  MorConfigEntryViewController options(model(), printers_, true);
  QWidget* pushed = nullptr;
  QObject::connect(&options, &MorConfigEntryViewController::pushScreen, [&](QWidget* w) { pushed = w; });
  int added = 0;
  options.addNewConfiguration = [&] { ++added; };
  StringDict d = configuration(0);
  auto e = editor(d, true);
  QObject::connect(e.get(), &Editor::pushScreen, [&](QWidget* w) { pushed = w; });
  struct Case {
    MorForm* form;
    const char* title;
  } const cases[] = {
      {options.form(), "Edit Settings"},
  };
  for (const Case& c : cases) {
    MorFormRow* r = c.form->row(c.title);
    ASSERT_NE(r, nullptr) << c.title;
    EXPECT_FALSE(r->isEnabled()) << c.title;
    EXPECT_EQ(r->control()->accessibleDescription(), "not available") << c.title;
    r->tap();
    EXPECT_EQ(pushed, nullptr) << c.title;
  }
  options.form()->row("Add New Configuration")->tap();
  EXPECT_EQ(added, 1);
  EXPECT_TRUE(options.form()->row("Add New Configuration")->isEnabled());
  // A person who turned reprovisioning off does not see its row.
  defaults_.setObject(UserDefaults::prefixed("allowUserRemoteConfig"), false);
  NotificationCenter::defaultCenter().post(MorFeaturesChangedNotification, &model());  // as the model posts it
  EXPECT_EQ(options.form()->row("Reprovision"), nullptr);
}

// "Export Configurations" pushes the export screen with every type, overwrite and the
// password option ticked; "Reprovision" starts an exchange only when a server is set.
TEST_F(ConfigScreens, ExportAndReprovisionRows) {
  features().set(MOR_FEATURE_REMOTE_CONFIG, 1);
  MorConfigEntryViewController options(model(), printers_, true);
  std::vector<QWidget*> pushed;
  QObject::connect(&options, &MorConfigEntryViewController::pushScreen, [&](QWidget* w) { pushed.push_back(w); });
  QObject::connect(&options, &MorConfigEntryViewController::popScreen, [](QWidget*) {});
  options.form()->row("Export Configurations")->tap();
  ASSERT_EQ(pushed.size(), 1u);
  auto* exporter = pushed.back()->findChild<MorExportViewController*>();
  ASSERT_NE(exporter, nullptr);
  EXPECT_EQ(exporter->exportTypes(), kMorExportTypesInitial);

  options.form()->row("Reprovision")->tap();
  EXPECT_EQ(options.remoteConfig(), nullptr) << "no server configured";
  defaults_.setObject(UserDefaults::prefixed("remoteConfigURL"), std::string("https://127.0.0.1:9/provision"));
  options.form()->row("Reprovision")->tap();
  ASSERT_NE(options.remoteConfig(), nullptr);
  EXPECT_EQ(options.remoteConfig()->state(), kRemoteRequesting);
  EXPECT_TRUE(options.remoteConfig()->panel().isVisibleTo(options.window()));
  options.remoteConfig()->alertViewButtonPressed(0);
  EXPECT_EQ(options.remoteConfig()->state(), kRemoteCancelled);
  EXPECT_FALSE(options.remoteConfig()->panel().isVisible());
}

// "Auto Login Macro" asks for the macros of the configuration's mode; the chosen macro
// turns auto-login on and is saved by its file name; a name that matches no macro shows
// no title.
TEST_F(ConfigScreens, AutoLoginMacroRowAsksForTheModesMacros) {
  struct Case {
    int mode, macroType, pickerMode;
  } const cases[] = {{0, 1, 0}, {1, 0, 1}, {2, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    StringDict d = configuration(c.mode);
    d.set("autologinMacroHash", "gone.bvmacro");
    d.set("autologin", "1");
    auto e = std::make_unique<Editor>(model(), printers_, macros_, true);
    int askedType = -1, askedMode = -1;
    std::function<void(const std::string&, const std::string&)> answer;
    e->chooseMacro = [&](int type, int mode, std::function<void(const std::string&, const std::string&)> chosen) {
      askedType = type;
      askedMode = mode;
      answer = std::move(chosen);
      return new QWidget();
    };
    QWidget* pushed = nullptr;
    QObject::connect(e.get(), &Editor::pushScreen, [&](QWidget* w) { pushed = w; });
    e->useDictionary(&d);
    MorFormRow* r = row(*e, "Auto Login Macro");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->shownValue(), "") << "no macro has that name";
    EXPECT_TRUE(r->isEnabled());
    r->tap();
    EXPECT_EQ(askedType, c.macroType);
    EXPECT_EQ(askedMode, c.pickerMode);
    EXPECT_NE(pushed, nullptr) << "the phone pushes the picker";
    ASSERT_TRUE(answer);
    row(*e, "Auto Login")->enter("0");
    answer("dock.bvmacro", "Dock Login");
    EXPECT_EQ(r->shownValue(), "Dock Login");
    EXPECT_EQ(row(*e, "Auto Login")->shownValue(), "1");
    ASSERT_EQ(e->syncDictionary(), std::nullopt);
    StringDict saved = saveAndReread(d);
    EXPECT_EQ(saved.value("autologinMacroHash"), "dock.bvmacro");
    EXPECT_EQ(saved.value("autologin"), "1");
  }
}

// The editor shows the auto-login the session plays, whatever the spelling of its keys
// in the stored file (before, it looked them up by their exact spelling and showed no
// auto-login for a configuration that played one); switched off and saved, the file
// holds one line of the key, the session reads it off.
TEST_F(ConfigScreens, TheEditorShowsTheAutoLoginTheSessionPlaysInAnySpelling) {
  MorFileHandler::macroFilePath();
  docs_.write("macros/dock.bvmacro", "T Dock Login\nE 1\n");
  macros_.reloadMacros(kMacroTypeAll);
  MorFileHandler::tpxFilePath();
  for (const char* keys : {"AUTOLOGIN=1\nAUTOLOGINMACROHASH=dock.bvmacro\n",
                           " autologin =1\n autologinmacrohash =dock.bvmacro\n",
                           "AutoLogin=1\r\tAutoLoginMacroHash\t=dock.bvmacro\r"}) {
    SCOPED_TRACE(keys);
    docs_.write("tpxfiles/dock.tpx", std::string("ConfigTitle=Dock\nconfigType=0\nnode=dock.example\n") + keys);
    model().loadTpxFiles();
    StringDict* stored = model().dictionaryWithFilename("dock.tpx");
    ASSERT_NE(stored, nullptr);
    std::unique_ptr<MorDict> session = app_dictionary_from_configuration(*stored);
    ASSERT_EQ(session->intValueForKey("autologin"), 1);
    ASSERT_EQ(session->stringValueForKey("autologinMacroHash"), "dock.bvmacro");
    StringDict d = *stored;
    auto e = editor(d);
    EXPECT_EQ(row(*e, "Auto Login")->shownValue(), "1");
    EXPECT_EQ(row(*e, "Auto Login Macro")->shownValue(), "Dock Login");

    row(*e, "Auto Login")->enter("0");
    ASSERT_EQ(e->syncDictionary(), std::nullopt);
    const StringDict saved = saveAndReread(d);
    EXPECT_EQ(app_dictionary_from_configuration(saved)->intValueForKey("autologin"), 0);
    // One line of the key, in whatever spelling.
    std::string text = fileText(d);
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    size_t lines = 0;
    for (size_t at = text.find("\nautologin="); at != std::string::npos; at = text.find("\nautologin=", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << text;
    EXPECT_NE(text.find("\nautologin=0\n"), std::string::npos) << text;
  }
}

// Prompts answered from a script; nullopt is a cancel.
std::function<std::optional<std::string>(const QString&)> scripted(std::vector<std::optional<std::string>> answers,
                                                                   std::vector<QString>* titles) {
  auto left = std::make_shared<std::vector<std::optional<std::string>>>(std::move(answers));
  return [left, titles](const QString& title) -> std::optional<std::string> {
    titles->push_back(title);
    if (left->empty()) return std::nullopt;
    std::optional<std::string> a = left->front();
    left->erase(left->begin());
    return a;
  };
}

TEST_F(ConfigScreens, ConfigurationLockIsSetOnlyByTwoEqualEntriesAndClearedByTheRightOne) {
  MorConfigEntryViewController options(model(), printers_, false);
  std::vector<QString> titles;
  // Two different entries ask again for both; a cancel of the second leaves the lock off.
  options.passwordWithTitle = scripted({"alpha", "beta", "alpha", std::nullopt}, &titles);
  options.form()->row("Configuration Lock")->enter("1");
  EXPECT_EQ(titles, (std::vector<QString>{"Configuration Password", "Reenter Password", "Configuration Password",
                                          "Reenter Password"}));
  EXPECT_FALSE(model().hasConfigLockPassword());
  EXPECT_EQ(options.form()->row("Configuration Lock")->shownValue(), "0");
  titles.clear();
  options.passwordWithTitle = scripted({"gate 7", "gate 7"}, &titles);
  options.form()->row("Configuration Lock")->enter("1");
  EXPECT_TRUE(model().hasConfigLockPassword());
  EXPECT_EQ(options.form()->row("Configuration Lock")->shownValue(), "1");
  // Off: a wrong answer asks again, a cancel keeps the lock.
  options.passwordWithTitle = scripted({"gate 8", std::nullopt}, &titles);
  options.form()->row("Configuration Lock")->enter("0");
  EXPECT_TRUE(model().hasConfigLockPassword());
  EXPECT_EQ(options.form()->row("Configuration Lock")->shownValue(), "1");
  options.passwordWithTitle = scripted({"gate 7"}, &titles);
  options.form()->row("Configuration Lock")->enter("0");
  EXPECT_FALSE(model().hasConfigLockPassword());
  // Nothing of the password reaches the settings.
  for (const std::string& key : defaults_.keys) EXPECT_EQ(defaults_.stringForKey(key).find("gate 7"), std::string::npos);
}

TEST_F(ConfigScreens, PasscodeLockAndGraceTimes) {
  MorConfigEntryViewController options(model(), printers_, false);
  options.passcodePad = [](bool training) -> std::optional<std::string> {
    if (training) return std::nullopt;  // cancelled
    return std::nullopt;
  };
  options.form()->row("Passcode Lock")->enter("1");
  EXPECT_FALSE(model().hasPasscode());
  EXPECT_EQ(options.form()->row("Passcode Lock")->shownValue(), "0");
  options.passcodePad = [](bool) -> std::optional<std::string> { return "4711"; };
  options.form()->row("Passcode Lock")->enter("1");
  EXPECT_TRUE(model().hasPasscode());
  options.passcodePad = [](bool) -> std::optional<std::string> { return "0000"; };
  options.form()->row("Passcode Lock")->enter("0");
  EXPECT_TRUE(model().hasPasscode()) << "a wrong code leaves the lock on";
  EXPECT_EQ(options.form()->row("Passcode Lock")->shownValue(), "1");
  options.passcodePad = [](bool) -> std::optional<std::string> { return "4711"; };
  options.form()->row("Passcode Lock")->enter("0");
  EXPECT_FALSE(model().hasPasscode());

  model().setPasscodeTimeoutIndex(2);
  options.resize(703, 768);
  options.QWidget::show();
  options.form()->row("Require Password")->tap();
  auto* list = qobject_cast<MorSimpleSelector*>(options.shownPicker());
  ASSERT_NE(list, nullptr);
  // For a person to look at: the list beside its row.
  std::filesystem::create_directories(std::string(BV_PICTURES_DIR) + "/config");
  test::settledGrab(options).save(QString::fromStdString(std::string(BV_PICTURES_DIR) + "/config/tablet-grace-times.png"));
  list->form()->row("After 5 minutes")->tap();
  EXPECT_EQ(model().configLockTimeoutIndex(), 3);
  EXPECT_EQ(model().passcodeTimeoutIndex(), 2);
  EXPECT_EQ(options.form()->row("Require Password")->shownValue(), "After 5 minutes");
  EXPECT_EQ(options.shownPicker(), nullptr);
}

// The row entered as a person flips its switch, and the "Not Changed" alert that must
// come answered with OK: its message.
std::string notChangedOnEnter(MorConfigEntryViewController& options, const char* row, const char* value) {
  std::string told;
  test::PersonSteps person;
  person.then("the alert", [] { return test::PersonSteps::alert("Not Changed") != nullptr; }, [&] {
    told = test::PersonSteps::alert("Not Changed")->message();
    test::PersonSteps::press("Not Changed", "OK");
  });
  options.form()->row(row)->enter(value);
  EXPECT_TRUE(person.done()) << "no alert";
  return told;
}

// While another program holds the secret store's lock, the passcode and the
// configuration-lock password switched on: each switch stays off and an alert says the
// secret store's answer.
TEST_F(ConfigScreens, ALockTheSecretStoreRefusesStaysOffAndSaysWhy) {
  ScopedSecretStore file{std::make_unique<FileSecretStore>(docs_.path() + "/secrets")};
  ASSERT_FALSE(model().hasPasscode());  // the store and its folder exist
  const test::LockHolder holder(docs_.path() + "/secrets/secrets.lock");
  ASSERT_TRUE(holder.held());
  MorConfigEntryViewController options(model(), printers_, false);
  options.resize(703, 768);
  options.QWidget::show();  // the alert stands over the shown screen
  options.passcodePad = [](bool) -> std::optional<std::string> { return "4711"; };
  std::vector<QString> titles;
  options.passwordWithTitle = scripted({"gate 7", "gate 7"}, &titles);
  for (const char* row : {"Passcode Lock", "Configuration Lock"}) {
    SCOPED_TRACE(row);
    const std::string told = notChangedOnEnter(options, row, "1");
    EXPECT_TRUE(told.find(" could not be changed in the secret store: the secret store is in use by another program") !=
                std::string::npos)
        << told;
    EXPECT_EQ(options.form()->row(row)->shownValue(), "0");
  }
}

// Both locks on, then another program holds the secret store's lock: turning either off
// is refused with the store's answer (never taken for "no lock kept"), the switch stays
// on, and once the store answers each lock is still kept.
TEST_F(ConfigScreens, ALockTheSecretStoreCannotReadStaysOnAndSaysWhy) {
  ScopedSecretStore file{std::make_unique<FileSecretStore>(docs_.path() + "/secrets")};
  ASSERT_TRUE(model().setPasscode("4711"));
  ASSERT_TRUE(model().setConfigLockPassword("gate 7"));
  MorConfigEntryViewController options(model(), printers_, false);
  options.resize(703, 768);
  options.QWidget::show();  // the alert stands over the shown screen
  options.passcodePad = [](bool) -> std::optional<std::string> { return "4711"; };
  std::vector<QString> titles;
  options.passwordWithTitle = scripted({"gate 7"}, &titles);
  auto holder = std::make_unique<test::LockHolder>(docs_.path() + "/secrets/secrets.lock");
  ASSERT_TRUE(holder->held());
  for (const char* row : {"Passcode Lock", "Configuration Lock"}) {
    SCOPED_TRACE(row);
    ASSERT_EQ(options.form()->row(row)->shownValue(), "1");
    const std::string told = notChangedOnEnter(options, row, "0");
    EXPECT_NE(told.find(" could not be changed in the secret store: the secret store is in use by another program"),
              std::string::npos)
        << told;
    EXPECT_EQ(options.form()->row(row)->shownValue(), "1");
  }
  holder.reset();
  EXPECT_EQ(model().passcodeGuard().check("4711"), GuardedSecret::Check::Match);
  EXPECT_EQ(model().configLockGuard().check("gate 7"), GuardedSecret::Check::Match);
}

TEST_F(ConfigScreens, OptionsFollowTheFeatures) {
  MorConfigEntryViewController options(model(), printers_, false);
  EXPECT_EQ(options.form()->row("Edit Settings"), nullptr);
  features().set(MOR_FEATURE_CONFIG_EDIT, 1);
  features().set(MOR_FEATURE_PASSCODE, 0);
  NotificationCenter::defaultCenter().post(MorFeaturesChangedNotification, &model());  // as the model posts it
  EXPECT_NE(options.form()->row("Edit Settings"), nullptr);
  EXPECT_EQ(options.form()->row("Passcode Lock"), nullptr);
}

TEST_F(ConfigScreens, RawSettingsEditorRefusesWhatWouldBreakTheFile) {
  StringDict settings;
  settings.set("autoConnectFilename", "a.tpx");
  settings.set("deviceIdiom", "tablet");
  MorDictionaryEditViewController editor;
  editor.setDictionary(&settings);
  ASSERT_NE(editor.form()->row("deviceIdiom"), nullptr);
  editor.form()->row("deviceIdiom")->enter("phone");
  EXPECT_EQ(settings.value("deviceIdiom"), "phone") << "an edit goes in at once";
  editor.form()->row("deviceIdiom")->enter("phone\nextra=1");
  EXPECT_EQ(settings.value("deviceIdiom"), "phone") << "a value with a line break is not taken";
  EXPECT_EQ(editor.problemLabel()->text(), "The value of deviceIdiom must be on one line.");
  EXPECT_FALSE(settings.has("extra"));
  struct Case {
    const char* key;
    const char* value;
    const char* message;
  } const cases[] = {
      {"bad=key", "1", "The setting name \"bad=key\" cannot be stored."},
      {"", "1", "The setting name \"\" cannot be stored."},
      {"two\nlines", "1", "The setting name \"two\\nlines\" cannot be stored."},
      {"note", "a\nb", "The value of note must be on one line."},
      {"deviceIdiom", "x", "The setting deviceIdiom is there already."},
  };
  for (const Case& c : cases) {
    StringDict before = settings;
    EXPECT_FALSE(editor.addItem(c.key, c.value)) << c.key;
    EXPECT_EQ(editor.problemLabel()->text().toStdString(), c.message);
    EXPECT_EQ(settings, before);
  }
  EXPECT_TRUE(editor.addItem("newKey", "value"));
  EXPECT_EQ(settings.value("newKey"), "value");
  EXPECT_NE(editor.form()->row("newKey"), nullptr);
}

// Every chooser of the tablet's editor opens in its popover with the focus on the current
// choice, scrolled into view; the arrows move among the choices and no further, Return
// and Space choose, Escape closes and the focus goes back to the row. An empty chooser
// holds the keys: the arrows and Space never reach the editor under it.
TEST_F(ConfigScreens, ChoosersOpenOnTheCurrentChoiceAndKeepTheKeys) {
  std::ofstream(app_get_macro_directory() + "/boot.bvmacro") << "T Boot\nE 1\nt boot^M\n";
  std::ofstream(app_get_macro_directory() + "/login.bvmacro") << "T Login\nE 1\nt ls^M\n";
  std::ofstream(app_get_macro_directory() + "/zeta.bvmacro") << "T Zeta\nE 1\nt z^M\n";
  StringDict d = configuration(0);
  d.set("emulate", "11");        // Linux Console, the fourth row
  d.set("charset", "13");        // SWISS, the last of fourteen
  d.set("CursorColor", "6");
  d.set("autologinMacroHash", "login.bvmacro");
  QWidget window;
  window.resize(703, 520);
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(0, 0, 0, 0);
  auto* e = new Editor(model(), printers_, macros_, false);
  column->addWidget(e);
  bool macrosThere = true;
  e->chooseMacro = macroChooser(macrosThere);
  e->useDictionary(&d);
  ASSERT_TRUE(shownActive(window));
  auto open = [&](const char* title) -> QWidget* {
    QWidget* control = row(*e, title)->control();
    control->setFocus(Qt::TabFocusReason);
    QTest::keyClick(control, Qt::Key_Space);  // a person opens it from the keyboard
    return e->shownPicker();
  };
  auto key = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
  // The focused control lies whole inside the popover the chooser shows in.
  auto inSight = [](QWidget* chooser) {
    QWidget* f = QApplication::focusWidget();
    QWidget* pop = chooser->parentWidget();
    while (pop && !qobject_cast<MorPopover*>(pop)) pop = pop->parentWidget();
    if (!f || !pop) return false;
    return pop->rect().contains(QRect(f->mapTo(pop, QPoint(0, 0)), f->size()));
  };

  {  // The emulation list: its current row is the configuration's emulation.
    SCOPED_TRACE("Emulation");
    auto* list = qobject_cast<MorEmulationViewController*>(open("Emulation"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), list->table());
    EXPECT_EQ(list->table()->currentRow(), 3) << "not on Linux Console";
    key(Qt::Key_Return);
    EXPECT_EQ(d.value("emulate"), "11") << "Return at once keeps the emulation";
    EXPECT_EQ(e->shownPicker(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), row(*e, "Emulation")->control());
    open("Emulation");
    EXPECT_TRUE(list->isVisible()) << "opened a second time, the list shows";
    EXPECT_EQ(QApplication::focusWidget(), list->table());
    key(Qt::Key_Down);
    key(Qt::Key_Space);
    EXPECT_EQ(d.value("emulate"), "4") << "Down and Space chose PCTERM";
    open("Emulation");
    EXPECT_EQ(list->table()->currentRow(), 4);
    key(Qt::Key_Up);
    key(Qt::Key_Escape);
    EXPECT_EQ(e->shownPicker(), nullptr);
    EXPECT_EQ(d.value("emulate"), "4") << "Escape chooses nothing";
  }
  {  // A simple list: the marked choice, the last of a list longer than its popover.
    SCOPED_TRACE("VT100 NRCS");
    auto* list = qobject_cast<MorSimpleSelector*>(open("VT100 NRCS"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), list->form()->row("SWISS")->control());
    QTRY_VERIFY_WITH_TIMEOUT(inSight(list), 5000);
    key(Qt::Key_Down);  // the last: the focus stays among the choices
    EXPECT_EQ(QApplication::focusWidget(), list->form()->row("SWISS")->control());
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), list->form()->row("SPANISH")->control());
    QTRY_VERIFY_WITH_TIMEOUT(inSight(list), 5000);
    key(Qt::Key_Return);
    EXPECT_EQ(d.value("charset"), "11");
    EXPECT_EQ(e->shownPicker(), nullptr);
    list = qobject_cast<MorSimpleSelector*>(open("VT100 NRCS"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), list->form()->row("SPANISH")->control());
    key(Qt::Key_Home);
    key(Qt::Key_Space);
    EXPECT_EQ(d.value("charset"), "0") << "Home and Space chose AMERICAN";
    open("VT100 NRCS");
    key(Qt::Key_Escape);
    EXPECT_EQ(e->shownPicker(), nullptr);
    EXPECT_EQ(d.value("charset"), "0");
  }
  {  // The colour grid: the slot's colour; four to a row.
    SCOPED_TRACE("Cursor");
    auto* grid = qobject_cast<MorColorPickerViewController*>(open("Cursor"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), grid->button(6));
    key(Qt::Key_Right);
    key(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), grid->button(11));
    key(Qt::Key_Down);
    key(Qt::Key_Down);  // the last row: the focus stays in the grid
    EXPECT_EQ(QApplication::focusWidget(), grid->button(15));
    key(Qt::Key_Space);
    EXPECT_EQ(d.value("CursorColor"), "15");
    EXPECT_EQ(e->shownPicker(), nullptr);
    open("Cursor");
    key(Qt::Key_Left);
    key(Qt::Key_Return);
    EXPECT_EQ(d.value("CursorColor"), "14");
    open("Cursor");
    key(Qt::Key_Escape);
    EXPECT_EQ(e->shownPicker(), nullptr);
    EXPECT_EQ(d.value("CursorColor"), "14");
  }
#ifdef BV_HAVE_MACRO_SCREENS
  {  // The macro list: the configuration's auto-login macro.
    SCOPED_TRACE("Auto Login Macro");
    QWidget* picker = open("Auto Login Macro");
    ASSERT_NE(picker, nullptr);
    MorFormRow* login = findFormRow(picker, "Login");
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), login->control());
    key(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), findFormRow(picker, "Zeta")->control());
    key(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), findFormRow(picker, "Zeta")->control()) << "the focus left the list";
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    key(Qt::Key_Return);
    EXPECT_EQ(e->property("autologinMacroHash"), "boot.bvmacro");
    EXPECT_EQ(e->shownPicker(), nullptr);
  }
#endif
  {  // Nothing to choose: the popover holds the keys until Escape.
    SCOPED_TRACE("empty");
    macrosThere = false;
    row(*e, "Auto Login")->enter("0");
    const QString macro = e->property("autologinMacroHash");
    QWidget* picker = open("Auto Login Macro");
    ASSERT_NE(picker, nullptr);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus == picker || focus->isAncestorOf(picker)) << "the focus stayed on the editor";
    for (Qt::Key k : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Space, Qt::Key_Return}) key(k);
    EXPECT_EQ(row(*e, "Auto Login")->shownValue(), "0") << "a key reached the editor's rows";
    EXPECT_EQ(e->shownPicker(), picker);
    key(Qt::Key_Escape);
    EXPECT_EQ(e->shownPicker(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), row(*e, "Auto Login Macro")->control());
    EXPECT_EQ(e->property("autologinMacroHash"), macro);
  }
}

// Tab and Shift+Tab go round a shown chooser's own controls and never leave it, whether it
// has choices or none (the printer lists without printers, the macro list without macros):
// the chooser stays shown and the focus inside it, though the editor and Global Options
// beside it have controls to go to. Escape then closes it as before.
TEST_F(ConfigScreens, TabStaysInsideEveryChooser) {
  std::ofstream(app_get_macro_directory() + "/login.bvmacro") << "T Login\nE 1\nt ls^M\n";
  StringDict d = configuration(0);
  QWidget window;
  window.resize(1100, 700);
  auto* line = new QHBoxLayout(&window);
  auto* e = new Editor(model(), printers_, macros_, false);
  auto* options = new MorConfigEntryViewController(model(), printers_, false);
  line->addWidget(e, 1);
  line->addWidget(options, 1);
  bool macrosThere = true;
  e->chooseMacro = macroChooser(macrosThere);
  e->useDictionary(&d);
  ASSERT_TRUE(shownActive(window));

  struct Case {
    const char* row;
    bool inOptions;  // a row of Global Options, else of the editor
    bool macros;     // the macro list has a macro
  } const cases[] = {
      {"Emulation", false, true},           {"Host Code Page", false, true},     {"VT100 NRCS", false, true},
      {"VT200 Multinational", false, true}, {"External Kbd Map", false, true},   {"Print Screen Printer", false, true},
      {"Transparent Printer", false, true}, {"Background", false, true},         {"Auto Login Macro", false, true},
      {"Auto Login Macro", false, false},   {"Require Passcode", true, true},    {"Require Password", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + (c.macros ? "" : " (empty)"));
    macrosThere = c.macros;
    MorForm* form = c.inOptions ? options->form() : e->form();
    MorFormRow* r = form->row(c.row);
    ASSERT_NE(r, nullptr);
    r->control()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(r->control(), Qt::Key_Space);  // a person opens it from the keyboard
    QWidget* chooser = c.inOptions ? options->shownPicker() : e->shownPicker();
    ASSERT_NE(chooser, nullptr);
    MorPopover* popover = nullptr;
    for (QWidget* p = chooser; p && !popover; p = p->parentWidget()) popover = qobject_cast<MorPopover*>(p);
    ASSERT_NE(popover, nullptr);
    QWidget* first = QApplication::focusWidget();
    ASSERT_TRUE(first == popover || popover->isAncestorOf(first)) << "the chooser did not take the focus";
    const int stops = static_cast<int>(popover->findChildren<QWidget*>().size()) + 2;  // more than it has
    std::set<QWidget*> visited;
    for (Qt::Key k : {Qt::Key_Tab, Qt::Key_Backtab}) {
      for (int i = 0; i < stops; ++i) {
        QTest::keyClick(QApplication::focusWidget(), k);
        QWidget* f = QApplication::focusWidget();
        ASSERT_TRUE(f == popover || popover->isAncestorOf(f))
            << (k == Qt::Key_Tab ? "Tab" : "Shift+Tab") << " " << i + 1 << " left the chooser for "
            << (f ? f->accessibleName().toStdString() : std::string("nothing"));
        visited.insert(f);
        ASSERT_EQ(c.inOptions ? options->shownPicker() : e->shownPicker(), chooser) << "the chooser went";
      }
    }
    // Tab still goes round the choices where there are several.
    int stopsInside = 0;
    for (QWidget* w : popover->findChildren<QWidget*>())
      stopsInside += (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisibleTo(popover) && w->isEnabled() && !w->focusProxy();
    EXPECT_EQ(static_cast<int>(visited.size()), std::max(1, stopsInside));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(c.inOptions ? options->shownPicker() : e->shownPicker(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), r->control());
  }
}

// A scheme chosen while the program runs: the editor made on the light one reads on the
// dark one, and back.
TEST_F(ConfigScreens, TheEditorFollowsASchemeChosenWhileItShows) {
  StringDict d = configuration(0);
  auto e = editor(d);
  e->QWidget::show();
  for (const test::DesktopScheme& scheme : {test::kDesktopSchemes[1], test::kDesktopSchemes[0]}) {
    SCOPED_TRACE(scheme.name);
    test::ScopedDesktopScheme desktop(scheme);
    const QImage grab = test::settledGrab(*e);
    for (const std::string& fault : test::unreadableTexts(e.get(), grab)) ADD_FAILURE() << "hard to read: " << fault;
    EXPECT_EQ(grab.pixelColor(5, 100), scheme.palette().color(QPalette::Window)) << "the page between the sections";
  }
}

// Pictures of each screen in the phone and tablet profiles, on a light and a dark desktop
// scheme, compared with the reference pictures kept beside the tests (BV_UPDATE_PICTURES=1
// writes them anew; a copy of each grab is kept under the build tree's
// test-pictures/config for a person to look at); on both, every text of every screen
// stands 4.5:1 against its ground.
TEST_F(ConfigScreens, PicturesMatchTheReferenceAndReadOnALightAndADarkScheme) {
  std::filesystem::create_directories(std::string(BV_PICTURES_DIR) + "/config");
  std::string suffix;
  auto check = [&](QWidget& root, const QImage& grab, const std::string& shotName) {
    const std::string name = shotName + suffix;
    SCOPED_TRACE(name);
    grab.save(QString::fromStdString(std::string(BV_PICTURES_DIR) + "/config/" + name + ".png"));
    test::expectPicture(grab, name);
    for (const std::string& fault : test::unreadableTexts(&root, grab)) ADD_FAILURE() << "hard to read: " << fault;
  };
  auto shot = [&](QWidget& w, const std::string& name) {
    w.show();
    check(w, test::settledGrab(w), name);
  };
  // The whole of a form, rows below the fold included.
  auto whole = [&](MorForm* form, const std::string& name) {
    QWidget* contents = form->findChild<QWidget*>("formContents");
    ASSERT_NE(contents, nullptr);
    check(*contents, test::settledGrab(*contents), name);
  };
  features().set(MOR_FEATURE_CONFIG_EDIT, 1);
  for (const test::DesktopScheme& scheme : test::kDesktopSchemes)
  for (bool phone : {false, true}) {
    test::ScopedDesktopScheme desktop(scheme);
    suffix = std::string(scheme.name) == "dark" ? "-dark" : "";
    const std::string device = phone ? "phone" : "tablet";
    const QSize screen = phone ? QSize(375, 667) : QSize(703, 768);
    for (int mode : {0, 1, 2, 3, 4}) {
      StringDict d = configuration(mode > 2 ? 0 : mode);
      if (mode == 3) d.set("configType", "1");
      if (mode == 4) d.set("configType", "2");
      d.set("node", "host.example");
      auto e = editor(d, phone);
      const char* names[] = {"character", "3270", "5250", "browser", "ask"};
      shot(*e, device + "-editor-" + names[mode]);
      whole(e->form(), device + "-editor-" + names[mode] + "-whole");
    }
    StringDict d = configuration(0);
    std::unique_ptr<MorEmulationViewController> em(MorEmulationViewController::initAsUNIX(features()));
    em->resize(phone ? 375 : 320, phone ? 667 : 480);
    em->selectByEmulationNumber(11);
    shot(*em, device + "-emulations");
    MorColorPickerViewController c(d, false);
    c.resize(phone ? 375 : 223, 183);
    shot(c, device + "-colors");
    StringDict od = configuration(0);
    MorEmulationMenu orientation(1, Editor::kModeTE);
    orientation.useDictionary(&od);
    orientation.resize(screen);
    shot(orientation, device + "-portrait-settings");
    StringDict md = configuration(0);
    md.set("magScanTrack1", "1");
    md.set("magScanSendCR", "1");
    MorMagstripeMenu magstripe(&md);
    magstripe.setOnBack([] {});
    magstripe.resize(screen);
    shot(magstripe, device + "-magstripe");
    MorConfigEntryViewController options(model(), printers_, phone);
    if (phone) options.setOnBack([] {});
    options.resize(screen);
    shot(options, device + "-global-options");
    whole(options.form(), device + "-global-options-whole");
    StringDict settings;
    settings.set("deviceIdiom", "tablet");
    settings.set("autoConnectFilename", "Local Telnet.tpx");
    MorDictionaryEditViewController raw;
    raw.setDictionary(&settings);
    raw.resize(screen);
    raw.addItem("bad=key", "1");
    shot(raw, device + "-raw-settings");
    MorSimpleSelector s(2, "VT NRCS", {"AMERICAN", "BRITISH", "DUTCH", "FINNISH"});
    s.resize(phone ? 375 : 320, 300);
    s.selectByIndex(1);
    shot(s, device + "-selector");
  }
}

// A configuration file holding entries without a name ("=x", " =y", as a file edited by
// hand may) is read without them, so the editor saves the person's edit; before, every
// save was refused ("The setting name "" cannot be stored.") and no row showed the entry
// to remove. One set without a name in memory, which no row shows, is left out by the
// save and told, as any other entry a file cannot carry.
TEST_F(ConfigScreens, AnEntryWithoutANameHoldsUpNoSave) {
  const StringDict made = configuration(0, "Nameless");
  std::string text;
  for (const auto& [key, value] : made.entries()) text += key + "=" + value + "\n";
  std::ofstream(model().files().tpxFilePath() + "/nameless.tpx") << text << "=x\n =y\n";
  model().loadTpxFiles();
  StringDict* d = model().dictionaryWithTitle("Nameless");
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->has(""));
  std::vector<std::string> told;
  MorFileHandler::setNotKeptListener([&](const ToldList& lines) { told = lines.lines(); });
  auto e = editor(*d);
  row(*e, "Hostname")->enter("edited.example");
  EXPECT_EQ(e->syncDictionary(), std::nullopt);
  EXPECT_FALSE(e->problemLabel()->isVisibleTo(e.get()));
  EXPECT_EQ(saveAndReread(*d).value("node"), "edited.example");
  EXPECT_EQ(told, std::vector<std::string>{});

  d->set("", "z");
  row(*e, "Hostname")->enter("again.example");
  EXPECT_EQ(e->syncDictionary(), std::nullopt);
  const StringDict back = saveAndReread(*d);
  EXPECT_EQ(back.value("node"), "again.example");
  EXPECT_EQ(told, std::vector<std::string>{"Left out of Nameless: the setting \"\": its name is empty, which a "
                                           "configuration file cannot carry"});
  EXPECT_EQ(("\n" + fileText(*d)).find("\n="), std::string::npos) << fileText(*d);
  MorFileHandler::setNotKeptListener(nullptr);
}

}  // namespace
}  // namespace bv
