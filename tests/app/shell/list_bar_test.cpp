// The configuration list's bar (Delete, "+", Duplicate) pressed over the pages shown over
// the session editor (Portrait or Landscape Settings, and their Main, Supplemental and
// External Layout pages), with the pointer and, on the phone, from the keyboard: the
// program keeps running, the pages of the configuration the editor lets go close with it,
// nothing writes into a configuration that is gone or into one that only moved in the
// list, and the list shows what the files hold. Every road that saves the open
// configuration (the bar's buttons, another row, Global Options, the editor's Back) saves
// what those pages hold, and refuses what a number field of the editor or of those pages
// holds that is not a whole number in its range, a stored port that is not a number
// included (shown as stored, never replaced); a number typed with leading zeros is stored
// as the number the session reads. And the focus after a new configuration's
// connection type is chosen: on the editor's first field, so Return stays in the editor.
// And the bar's Connect on the configuration the session runs with: it reads "Disconnect"
// and asks the session bar's question before it ends the session.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/onscreen_keyboard/layout_picker.h"
#include "app/settings_screens/orientation_settings.h"
#include "app/settings_screens/session_editor.h"
#include "app/shell/application.h"
#include "app/shell/config_list.h"
#include "app/shell/navigation.h"
#include "platform/forms/focus_marks.h"
#include "platform/forms/forms.h"
#include "platform/settings/user_defaults.h"
#include "platform/secrets/file_secret_store.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "session/config/config_model.h"
#include "session/config/file_store.h"
#include "session/config/mordict.h"
#include "session/connections/peer.h"
#include "session/runtime/app.h"
#include "app/shell/session_bar.h"
#include "app/shell/session_screen.h"
#include "session/config/features.h"
#include "support/app_launch.h"
#include "support/desktop_schemes.h"
#include "support/lock_holder.h"
#include "support/person_steps.h"
#include "support/qt_app.h"
#include "support/test_config.h"

namespace bv::test {
namespace {

// Three configurations besides the Default, each with orientation settings of its own, so
// that settings written into the wrong one show.
struct Stored {
  const char* title;
  const char* file;
  const char* lines;   // portrait rows
  const char* llines;  // landscape rows
  const char* layoutP;
  const char* layoutL;
};
constexpr Stored kStored[] = {{"Alpha", "1-alpha.tpx", "21", "31", "VT100.P", "VT100.L"},
                              {"Bravo", "2-bravo.tpx", "22", "32", "VT220.P", "VT220.L"},
                              {"Charlie", "3-charlie.tpx", "23", "33", "PC English.P", "PC English.L"}};

class ListBar : public ConnectionTest {
 protected:
  static void SetUpTestSuite() {
    ensureQtApplication();
    installFocusMarks();  // as the program: a focused button answers Return as Space
  }
  void SetUp() override {
    ConnectionTest::SetUp();
    setStandardUserDefaults(&defaults);
    defaults.setObject(UserDefaults::prefixed("copiedTpxDefaults"), true);  // no shipped configurations
  }
  // The three configurations and nothing else, as each case begins.
  void store() {
    TestConfig before;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(before.files.tpxFilePath(), ec))
      std::filesystem::remove(e.path(), ec);
    for (const Stored& s : kStored) {
      StringDict d = before.model.defaultDictionary();
      d.set("ConfigTitle", s.title);
      d.set("Filename", s.file);
      d.set("configType", "0");
      d.set("emulate", "10");
      d.set("node", "127.0.0.1");
      d.set("lines", s.lines);
      d.set("llines", s.llines);
      d.set("kbdLayoutP", s.layoutP);
      d.set("kbdLayoutL", s.layoutL);
      if (port > 0) d.set("port", std::to_string(port));
      for (const auto& [key, value] : alsoStored.entries()) d.set(key, value);
      ASSERT_TRUE(before.files.writeDictionary(d));
    }
  }
  void TearDown() override {
    shell.reset();
    setStandardUserDefaults(nullptr);
    ConnectionTest::TearDown();
  }
  MorApplication& launch(bool phone) {
    store();
    if (phone) defaults.setObject(UserDefaults::prefixed("deviceIdiom"), std::string("phone"));
    else defaults.removeObject(UserDefaults::prefixed("deviceIdiom"));
    shell = launchedApplication(quietApplicationOptions(phone));
    shell->config();
    settle();
    return *shell;
  }
  // Posted work done, pages that went deleted.
  static void settle() {
    QTest::qWait(10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  MorConfigViewController* list() { return shell->configViewController(); }
  ConfigDetailEditor* editor() { return list()->detailView(); }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const StringDict& d : shell->configModel().tpxData()) out.push_back(d.value("ConfigTitle"));
    return out;
  }
  std::vector<std::string> rowTitles() {
    std::vector<std::string> out;
    QListWidget* table = list()->table();
    for (int i = 0; i < table->count(); ++i)
      out.push_back(table->item(i)->data(Qt::AccessibleTextRole).toString().toStdString());
    return out;
  }
  int rowOf(const std::string& title) {
    std::vector<std::string> t = titles();
    auto it = std::find(t.begin(), t.end(), title);
    return it == t.end() ? -1 : int(it - t.begin());
  }
  // The list bar's button of that name.
  QPushButton* barButton(const QString& name) {
    for (QPushButton* b : list()->findChildren<QPushButton*>())
      if (b->accessibleName() == name) return b;
    return nullptr;
  }
  // A click on the list's row of that title, as a person opens a configuration.
  void clickRow(const std::string& title) {
    QListWidget* table = list()->table();
    const int row = rowOf(title);
    ASSERT_GE(row, 0) << title;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(row)).center());
  }
  // The shown button of that accessible name, clicked.
  void clickButton(const QString& name) {
    QPushButton* b = nullptr;
    for (QPushButton* candidate : shell->window()->findChildren<QPushButton*>())
      if (candidate->accessibleName() == name && candidate->isVisible()) b = candidate;
    ASSERT_NE(b, nullptr) << name.toStdString() << " is not shown";
    QTest::mouseClick(b, Qt::LeftButton);
  }
  std::string bravoFileText() {
    std::ifstream in(shell->configModel().files().tpxFilePath() + "/2-bravo.tpx", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void clickFormRow(MorForm* form, const char* title) {
    MorFormRow* row = form->row(title);
    ASSERT_NE(row, nullptr) << title;
    ASSERT_NE(row->control(), nullptr) << title;
    QTest::mouseClick(row->control(), Qt::LeftButton);
  }
  // The settings page of the orientation, where the rows shown with the keyboard up are set
  // to 30, and on it the layout page of that row ("" for none).
  void openPages(const char* settings, const std::string& layout) {
    clickFormRow(editor()->form(), settings);
    auto* menu = qobject_cast<MorEmulationMenu*>(editor()->shownPicker());
    ASSERT_NE(menu, nullptr) << settings << " did not open";
    ASSERT_TRUE(menu->isVisible());
    // The person changes the rows shown with the keyboard up: the page holds the change.
    MorFormRow* rows = menu->form()->row("Rows");
    ASSERT_NE(rows, nullptr);
    auto* edit = qobject_cast<QLineEdit*>(rows->control());
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, "30");
    ASSERT_EQ(edit->text(), "30");
    if (layout.empty()) return;
    clickFormRow(menu->form(), layout.c_str());
    ASSERT_NE(shownPicker(), nullptr) << layout << " did not open";
    ASSERT_FALSE(menu->isVisible());
  }
  MorKeybPicker* shownPicker() {
    for (MorKeybPicker* p : shell->window()->findChildren<MorKeybPicker*>())
      if (p->isVisible()) return p;
    return nullptr;
  }
  // What the configuration of that title holds now, and what its file holds, of the
  // orientation keys: both what it was stored with.
  void keepsItsSettings(const Stored& s) {
    SCOPED_TRACE(s.title);
    const int row = rowOf(s.title);
    ASSERT_GE(row, 0);
    const StringDict& d = shell->configModel().tpxData()[row];
    const StringDict file = shell->configModel().files().loadTpxfile(s.file);
    const std::pair<const char*, const char*> stored[] = {
        {"lines", s.lines}, {"llines", s.llines}, {"kbdLayoutP", s.layoutP}, {"kbdLayoutL", s.layoutL}};
    for (const auto& [key, value] : stored) {
      EXPECT_EQ(d.value(key), value) << key;
      EXPECT_EQ(file.value(key), value) << key << " in the file";
    }
  }
  // No settings or layout page remains, shown or hidden.
  void noPagesLeft() {
    EXPECT_EQ(editor()->shownPicker(), nullptr);
    EXPECT_TRUE(shell->window()->findChildren<MorEmulationMenu*>().isEmpty()) << "a settings page remains";
    EXPECT_TRUE(shell->window()->findChildren<MorKeybPicker*>().isEmpty()) << "a layout page remains";
  }

  // The configuration of that title selected in the list as a person selects it: a click
  // on the tablet (which opens it too), the arrows on the phone (a click there opens the
  // editor over the list and its bar).
  void selectRow(const std::string& title, bool phone) {
    if (!phone) return clickRow(title);
    QListWidget* table = list()->table();
    table->setFocus(Qt::TabFocusReason);
    const int want = rowOf(title);
    for (int i = 0; i < table->count() && list()->selectedRow() != want; ++i)
      QTest::keyClick(table, list()->selectedRow() < want ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(list()->selectedRow(), want) << title;
  }
  // The session screen's Configure: the list shows again.
  void configure() {
    ASSERT_EQ(shell->mode(), MorApplication::kModeSession);
    QTest::mouseClick(shell->frame()->configureButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(shell->mode(), MorApplication::kModeConfig);
    ASSERT_TRUE(list()->connectButton()->isVisible());
  }
  // The disconnect question shown, else null.
  QWidget* shownQuestion() {
    QWidget* q = shell->sessionBar().disconnectPop();
    return q && q->isVisible() ? q : nullptr;
  }
  QPushButton* questionButton(const QString& name) {
    QWidget* q = shownQuestion();
    if (!q) return nullptr;
    for (QPushButton* b : q->findChildren<QPushButton*>())
      if (b->accessibleName() == name) return b;
    return nullptr;
  }
  bool hostSays(const char* what) {
    return runEventsUntil([&] { return app_screen_text(shell->appRecord()).find(what) != std::string::npos; }, 30000);
  }
  void picture(const std::string& name) {
    std::filesystem::create_directories(std::string(BV_PICTURES_DIR) + "/screens");
    shell->window()->grab().save(QString::fromStdString(std::string(BV_PICTURES_DIR) + "/screens/" + name + ".png"));
  }

  MemoryUserDefaults defaults;
  ScopedSecretStore secrets{std::make_unique<MemorySecretStore>()};
  std::unique_ptr<MorApplication> shell;
  int port = 0;  // the telnet port of the stored configurations (none: the default)
  StringDict alsoStored;  // settings every stored configuration holds besides its own
};

// Every page over the editor of Bravo, every button of the bar, clicked: the program runs
// on; the pages close; Delete removes Bravo and its file and shows the detail pane's root;
// "+" and Duplicate save Bravo with the page's change, add their configuration where they
// do and open it in the editor; no other configuration (Charlie, after Bravo in the list,
// above all) takes Bravo's settings.
TEST_F(ListBar, EveryButtonOverEveryPageOfTheEditorActsOnTheListAndThePagesClose) {
  struct Case {
    const char* settings;
    const char* layout;
  };
  std::vector<Case> pages;
  for (const char* settings : {"Portrait Settings", "Landscape Settings"})
    for (const char* layout : {"", "Main Layout", "Supplemental Layout", "External Layout"})
      pages.push_back({settings, layout});
  for (const Case& page : pages)
    for (const char* button : {"Delete", "Add", "Duplicate"}) {
      SCOPED_TRACE(std::string(page.settings) + " > " + (*page.layout ? page.layout : "(settings)") + ": " + button);
      launch(false);
      ASSERT_EQ(titles(), (std::vector<std::string>{"Default", "Alpha", "Bravo", "Charlie"}));
      clickRow("Bravo");
      ASSERT_EQ(list()->currentRow(), 2);
      ASSERT_TRUE(editor()->isVisible());
      openPages(page.settings, page.layout);
      if (HasFatalFailure()) return;
      QPushButton* b = barButton(button);
      ASSERT_NE(b, nullptr);
      ASSERT_TRUE(b->isVisible() && b->isEnabled());
      QTest::mouseClick(b, Qt::LeftButton);
      settle();

      noPagesLeft();
      EXPECT_EQ(rowTitles(), titles()) << "the list shows what the model holds";
      MorDetailViewController* detail = shell->configSplitViewController()->detail();
      if (std::string(button) == "Delete") {
        EXPECT_EQ(titles(), (std::vector<std::string>{"Default", "Alpha", "Charlie"}));
        EXPECT_FALSE(std::filesystem::exists(shell->configModel().files().tpxFilePath() + "/2-bravo.tpx"));
        EXPECT_EQ(list()->currentRow(), -1);
        EXPECT_FALSE(editor()->isVisible());
        EXPECT_EQ(detail->currentIndex(), 0) << "the detail pane shows its root";
      } else {
        const bool add = std::string(button) == "Add";
        EXPECT_EQ(titles(), add ? (std::vector<std::string>{"Default", "New Connection", "Alpha", "Bravo", "Charlie"})
                                : (std::vector<std::string>{"Default", "Alpha", "Bravo", "Bravo Copy", "Charlie"}));
        EXPECT_EQ(list()->currentRow(), add ? 1 : 3) << "the new configuration is open";
        EXPECT_EQ(detail->top(), editor());
        EXPECT_TRUE(editor()->isVisible());
        EXPECT_EQ(editor()->form()->row("Name")->shownValue(), add ? "New Connection" : "Bravo Copy");
        // Bravo was saved with the page's change before the list moved on.
        Stored bravo = kStored[1];
        (std::string(page.settings) == "Portrait Settings" ? bravo.lines : bravo.llines) = "30";
        keepsItsSettings(bravo);
      }
      keepsItsSettings(kStored[0]);
      keepsItsSettings(kStored[2]);
      shell.reset();
    }
}

// Every road that saves the open configuration, taken while Portrait or Landscape Settings
// of Bravo shows a change the person made there (Rows typed and left with Tab, or a layout
// chosen on its Main Layout page): Bravo's file holds the change, Charlie keeps its own,
// and the list's Connect connects with it. The editor's Back is reached from the page by
// Escape, the page's own Back.
TEST_F(ListBar, EveryRoadThatSavesTakesTheChangeTheSettingsPageHolds) {
  struct Change {
    const char* settings;
    const char* layout;  // the layout page a layout is chosen on; "": Rows typed
    const char* key;
  } const changes[] = {{"Portrait Settings", "", "lines"},
                       {"Landscape Settings", "", "llines"},
                       {"Portrait Settings", "Main Layout", "kbdLayoutP"}};
  auto key = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
  auto click = [&](const QString& name) { clickButton(name); };
  struct Road {
    const char* name;
    std::function<void()> take;
  } const roads[] = {
      {"Done", [&] { click("Done"); }},
      {"Connect", [&] { click("Connect"); }},
      {"Global Options",  // one pane at a time: back to the list, then its way to Global Options
       [&] {
         shell->window()->resize(400, 700);
         ASSERT_TRUE(runEventsUntil([&] { return shell->configSplitViewController()->onePane(); }, 5000));
         click("Back to Configurations");
         click("Global Options");
       }},
      {"the editor's Back",
       [&] {
         key(Qt::Key_Escape);
         ASSERT_EQ(editor()->shownPicker(), nullptr) << "Escape did not leave the page";
         ASSERT_TRUE(editor()->isVisible());
         QTest::mouseClick(editor()->backButton(), Qt::LeftButton);
       }},
      {"another row", [&] { clickRow("Alpha"); }},
      {"+", [&] { click("Add"); }},
      {"Duplicate", [&] { click("Duplicate"); }},
      {"Delete",  // of Alpha, selected with the arrow from Bravo
       [&] {
         list()->table()->setFocus(Qt::TabFocusReason);
         key(Qt::Key_Up);
         ASSERT_EQ(list()->selectedRow(), rowOf("Alpha"));
         click("Delete");
       }},
  };
  for (const Change& change : changes)
    for (const Road& road : roads) {
      SCOPED_TRACE(std::string(change.settings) + (*change.layout ? std::string(" > ") + change.layout : " > Rows") +
                   ", then " + road.name);
      const bool connects = std::string(road.name) == "Connect";
      PeerProcess host;
      port = connects ? startScriptedPeer(host, {"expecteof"}) : 0;
      if (connects) ASSERT_GT(port, 0);
      launch(false);
      clickRow("Bravo");
      ASSERT_TRUE(editor()->isVisible());
      clickFormRow(editor()->form(), change.settings);
      auto* menu = qobject_cast<MorEmulationMenu*>(editor()->shownPicker());
      ASSERT_NE(menu, nullptr);
      std::string want;
      if (!*change.layout) {
        auto* rows = qobject_cast<QLineEdit*>(menu->form()->row("Rows")->control());
        ASSERT_NE(rows, nullptr);
        QTest::mouseClick(rows, Qt::LeftButton);
        QTest::keyClick(rows, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(rows, "33");
        key(Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), rows);
        want = "33";
      } else {
        clickFormRow(menu->form(), change.layout);
        MorKeybPicker* picker = shownPicker();
        ASSERT_NE(picker, nullptr);
        QTreeWidgetItem* row = picker->rowTitled("PC English");
        ASSERT_NE(row, nullptr);
        picker->table()->scrollToItem(row);
        QTest::mouseClick(picker->table()->viewport(), Qt::LeftButton, {}, picker->table()->visualItemRect(row).center());
        settle();
        ASSERT_TRUE(menu->isVisible()) << "the choice did not lead back to the settings";
        want = menu->model().kbdLayout;
        ASSERT_EQ(want, "PC English");
        // The focus is on the page, as a person who chose there has it.
        ASSERT_TRUE(menu->isAncestorOf(QApplication::focusWidget()));
      }
      road.take();
      if (HasFatalFailure()) return;
      settle();

      const int bravo = rowOf("Bravo");
      ASSERT_GE(bravo, 0);
      EXPECT_EQ(shell->configModel().tpxData()[bravo].value(change.key), want);
      EXPECT_EQ(shell->configModel().files().loadTpxfile("2-bravo.tpx").value(change.key), want) << "in the file";
      keepsItsSettings(kStored[2]);
      if (connects) {
        ASSERT_TRUE(runEventsUntil([&] { return shell->isConnected(); }, 30000)) << "no connection";
        ASSERT_NE(shell->appRecord()->dict, nullptr);
        EXPECT_EQ(shell->appRecord()->dict->stringValueForKey(change.key), want) << "the session's settings";
      }
      shell.reset();
    }
}

// Rows out of range typed on Portrait Settings, then Done: nothing is saved, and the page
// gives way to the editor, whose problem line says why (under the page the person would
// see Done do nothing).
TEST_F(ListBar, DoneRefusedOverASettingsPageShowsWhy) {
  launch(false);
  clickRow("Bravo");
  clickFormRow(editor()->form(), "Portrait Settings");
  auto* menu = qobject_cast<MorEmulationMenu*>(editor()->shownPicker());
  ASSERT_NE(menu, nullptr);
  auto* rows = qobject_cast<QLineEdit*>(menu->form()->row("Rows")->control());
  ASSERT_NE(rows, nullptr);
  QTest::mouseClick(rows, Qt::LeftButton);
  QTest::keyClick(rows, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(rows, "5");
  QTest::keyClick(rows, Qt::Key_Tab);
  QPushButton* done = nullptr;
  for (QPushButton* b : shell->window()->findChildren<QPushButton*>())
    if (b->accessibleName() == "Done" && b->isVisible()) done = b;
  ASSERT_NE(done, nullptr);
  QTest::mouseClick(done, Qt::LeftButton);
  settle();
  EXPECT_EQ(editor()->shownPicker(), nullptr) << "the page still hides the editor";
  EXPECT_TRUE(editor()->isVisible());
  QLabel* problem = nullptr;
  for (QLabel* l : editor()->findChildren<QLabel*>())
    if (l->accessibleName() == "Problem") problem = l;
  ASSERT_NE(problem, nullptr);
  EXPECT_TRUE(problem->isVisible()) << "the person is not told why nothing was saved";
  EXPECT_TRUE(problem->text().contains("Rows")) << problem->text().toStdString();
  EXPECT_EQ(shell->configModel().files().loadTpxfile("2-bravo.tpx").value("lines"), kStored[1].lines);
}

// A number field of Bravo's editor or of a settings page over it, holding what is not a
// whole number in its range (letters, nothing, blanks, a sign, too many digits), then a
// road that saves, taken as a person takes it: nothing is saved and nothing connects; the
// page gives way to the editor, whose problem line names the field and what it holds; the
// file is as it was (lines=24, lcol=84, ...), whether the page was still shown or left.
TEST_F(ListBar, ANumberFieldThatIsNotANumberIsRefusedOnEveryRoadThatSaves) {
  struct Case {
    const char* page;  // "": a field of the editor itself
    const char* field;
    bool keyboardHidden;  // the field of the size with the main keyboard hidden
    const char* typed;
    const char* road;
    const char* key;  // the setting the field fills, stored as alsoStored holds it
    const char* message;
  } const cases[] = {
      {"Portrait Settings", "Rows", false, "3x", "Done", "lines", "Rows must be a number from 10 to 80, not \"3x\"."},
      {"Landscape Settings", "Columns", false, "9O", "Connect", "lcol",
       "Landscape columns must be a number from 10 to 132, not \"9O\"."},
      {"Portrait Settings", "Rows", false, "", "Done", "lines", "Rows must be a number from 10 to 80, not blank."},
      {"Portrait Settings", "Rows", false, "   ", "another row", "lines", "Rows must be a number from 10 to 80, not blank."},
      {"Portrait Settings", "Columns", false, "+80", "Escape, then the editor's Connect", "col",
       "Columns must be a number from 10 to 132, not \"+80\"."},
      {"Landscape Settings", "Rows", false, "-0", "Done", "llines", "Landscape rows must be a number from 10 to 80, not \"-0\"."},
      {"Portrait Settings", "Rows", false, "99999999999999999999", "Connect", "lines", "Rows must be a number from 10 to 80."},
      {"Portrait Settings", "Rows", true, "2 5", "another row", "pflines",
       "Portrait rows without keyboard must be a number from 10 to 80, not \"2 5\"."},
      {"Landscape Settings", "Columns", true, "", "Escape, then Done", "lfcol",
       "Landscape columns without keyboard must be a number from 10 to 132, not blank."},
      {"Portrait Settings", "Rows", false, "3x", "Escape, then Connect", "lines",
       "Rows must be a number from 10 to 80, not \"3x\"."},
      {"", "Port", false, "2x3", "Done", "port", "Port must be a number from 1 to 65535, not \"2x3\"."},
      {"", "Port", false, "", "Connect", "port", "Port must be a number from 1 to 65535, not blank."},
      {"", "Keep Alive Timer", false, "", "Done", "telnetkeepalive",
       "Keep Alive Timer must be a number from 0 to 3600, not blank."},
      {"", "Keep Alive Timer", false, "1e3", "another row", "telnetkeepalive",
       "Keep Alive Timer must be a number from 0 to 3600, not \"1e3\"."},
  };
  auto click = [&](const QString& name) { clickButton(name); };
  auto escape = [&] {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_EQ(editor()->shownPicker(), nullptr) << "Escape did not leave the page";
  };
  const std::map<std::string, std::function<void()>> roads = {
      {"Done", [&] { click("Done"); }},
      {"Connect", [&] { click("Connect"); }},
      {"Escape, then the editor's Connect",  // under the page the editor's own is hidden
       [&] {
         escape();
         click("Connect to Configuration");
       }},
      {"another row", [&] { clickRow("Alpha"); }},
      {"Escape, then Done",
       [&] {
         escape();
         click("Done");
       }},
      {"Escape, then Connect",
       [&] {
         escape();
         click("Connect");
       }},
  };
  auto fileText = [&] { return bravoFileText(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(*c.page ? c.page : "the editor") + " > " + c.field + (c.keyboardHidden ? " (hidden)" : "") +
                 " \"" + c.typed + "\", then " + c.road);
    const bool keepAlive = std::string(c.field) == "Keep Alive Timer";
    alsoStored = StringDict();
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"lines", "24"}, {"col", "80"}, {"pflines", "40"}, {"llines", "26"}, {"lcol", "84"}, {"lfcol", "90"},
             {"port", "2323"}, {"telnetkeepalive", "30"}, {"emulate", keepAlive ? "25" : "10"}})
      alsoStored.set(key, value);
    launch(false);
    clickRow("Bravo");
    ASSERT_TRUE(editor()->isVisible());
    const std::string before = fileText();
    ASSERT_NE(before.find(std::string("\n") + c.key + "=" + alsoStored.value(c.key) + "\n"), std::string::npos) << before;
    MorForm* form = editor()->form();
    if (*c.page) {
      clickFormRow(editor()->form(), c.page);
      auto* menu = qobject_cast<MorEmulationMenu*>(editor()->shownPicker());
      ASSERT_NE(menu, nullptr);
      form = menu->form();
    }
    // The field of that title in the section of the keyboard shown or hidden.
    MorFormRow* row = nullptr;
    for (MorFormSection* section : form->sections())
      if (!*c.page || section->header().endsWith(c.keyboardHidden ? "Hidden" : "Shown"))
        for (MorFormRow* r : section->rows())
          if (r->title() == c.field) row = r;
    ASSERT_NE(row, nullptr);
    auto* edit = qobject_cast<QLineEdit*>(row->control());
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, c.typed);
    ASSERT_EQ(edit->text().toStdString(), c.typed);
    const std::string currentConfig = defaults.stringForKey(UserDefaults::prefixed("currentConfig"));
    roads.at(c.road)();
    if (HasFatalFailure()) return;
    settle();

    EXPECT_EQ(editor()->shownPicker(), nullptr) << "the page still hides the editor";
    EXPECT_TRUE(editor()->isVisible()) << "the editor gave way";
    EXPECT_EQ(list()->currentRow(), rowOf("Bravo")) << "the list left Bravo";
    EXPECT_TRUE(editor()->problemLabel()->isVisible()) << "the person is not told why nothing was saved";
    EXPECT_EQ(editor()->problemLabel()->text().toStdString(), c.message);
    EXPECT_EQ(fileText(), before) << "the file changed";
    EXPECT_EQ(shell->configModel().files().loadTpxfile("2-bravo.tpx").value(c.key), alsoStored.value(c.key));
    EXPECT_FALSE(shell->isConnected());
    EXPECT_EQ(defaults.stringForKey(UserDefaults::prefixed("currentConfig")), currentConfig) << "a session was opened";
    shell.reset();
  }
}

// Bravo's Password changed while another program holds the secret store's lock, then a
// road that saves, as a person takes it: nothing is saved and nothing connects; the editor
// stays with what was typed and its problem line says what the store answered; the store
// keeps the password it had (FirstPass1, or none). Once the lock is free, Done saves the
// new one.
TEST_F(ListBar, APasswordTheSecretStoreRefusesKeepsTheEditorAndSaysWhy) {
  struct Case {
    bool storedBefore;  // Bravo had FirstPass1, or no password
    const char* road;
  } const cases[] = {{true, "Done"}, {false, "Done"}, {true, "another row"}, {false, "Connect"}};
  const std::map<std::string, std::function<void()>> roads = {
      {"Done", [&] { clickButton("Done"); }},
      {"Connect", [&] { clickButton("Connect"); }},
      {"another row", [&] { clickRow("Alpha"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.storedBefore ? "FirstPass1" : "no password") + " before, then " + c.road);
    ScopedSecretStore file{std::make_unique<FileSecretStore>(home + "/secrets")};
    alsoStored = StringDict();
    std::string handle;
    if (c.storedBefore) {
      handle = MorConfigModel::storePassword(std::string("FirstPass1"), "");
      ASSERT_FALSE(handle.empty());
      alsoStored.set("passwordHash", handle);
    }
    launch(false);
    clickRow("Bravo");
    ASSERT_TRUE(editor()->isVisible());
    auto* edit = qobject_cast<QLineEdit*>(editor()->form()->row("Password")->control());
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(edit->text().toStdString(), c.storedBefore ? "FirstPass1" : "");
    auto holder = std::make_unique<LockHolder>(home + "/secrets/secrets.lock");
    ASSERT_TRUE(holder->held());
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, "SecondPass2");
    const std::string before = bravoFileText();
    roads.at(c.road)();
    if (HasFatalFailure()) return;
    settle();

    EXPECT_TRUE(editor()->isVisible()) << "the editor gave way";
    EXPECT_EQ(list()->currentRow(), rowOf("Bravo")) << "the list left Bravo";
    EXPECT_TRUE(editor()->problemLabel()->isVisible()) << "the person is not told why nothing was saved";
    const std::string problem = editor()->problemLabel()->text().toStdString();
    EXPECT_TRUE(problem.starts_with("The password cannot be saved: the secret store is in use by another program"))
        << problem;
    EXPECT_EQ(edit->text().toStdString(), "SecondPass2") << "what was typed stays";
    EXPECT_EQ(bravoFileText(), before) << "the file changed";
    EXPECT_FALSE(shell->isConnected());
    holder.reset();
    if (c.storedBefore) EXPECT_EQ(MorConfigModel::getPasswordForHash(handle), "FirstPass1");

    // The lock let go: Done saves the password typed.
    clickButton("Done");
    settle();
    EXPECT_FALSE(editor()->problemLabel()->isVisible()) << editor()->problemLabel()->text().toStdString();
    const std::string saved = shell->configModel().files().loadTpxfile("2-bravo.tpx").value("passwordHash");
    if (c.storedBefore) EXPECT_EQ(saved, handle);
    EXPECT_EQ(MorConfigModel::getPasswordForHash(saved), "SecondPass2");
    shell.reset();
  }
}

// Bravo stored with a port that is not a number ("+48200", "3x"): the editor shows it as it
// is, and every road that saves or connects refuses it naming it; the file keeps it, no
// session opens (none at port 23 either), and the person is told why. An empty port is
// the protocol's, as ever.
TEST_F(ListBar, AStoredPortThatIsNotANumberIsShownAndRefusedNeverReplaced) {
  struct Case {
    const char* stored;
    const char* road;
  } const cases[] = {
      {"+48200", "Connect"},      {"+48200", "the editor's Connect"}, {"3x", "Done"},
      {"3x", "another row"},      {"3x", "the editor's Back"},        {"+48200", "Done"},
  };
  auto click = [&](const QString& name) { clickButton(name); };
  const std::map<std::string, std::function<void()>> roads = {
      {"Connect", [&] { click("Connect"); }},
      {"the editor's Connect", [&] { click("Connect to Configuration"); }},
      {"Done", [&] { click("Done"); }},
      {"another row", [&] { clickRow("Alpha"); }},
      {"the editor's Back", [&] { QTest::mouseClick(editor()->backButton(), Qt::LeftButton); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("port=") + c.stored + ", then " + c.road);
    alsoStored = StringDict();
    alsoStored.set("port", c.stored);
    launch(false);
    const std::string path = shell->configModel().files().tpxFilePath() + "/2-bravo.tpx";
    auto fileText = [&] {
      std::ifstream in(path, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    };
    const std::string before = fileText();
    ASSERT_NE(before.find(std::string("\nport=") + c.stored + "\n"), std::string::npos) << before;
    clickRow("Bravo");
    ASSERT_TRUE(editor()->isVisible());
    EXPECT_EQ(editor()->form()->row("Port")->shownValue().toStdString(), c.stored) << "the stored port is not shown";
    const std::string currentConfig = defaults.stringForKey(UserDefaults::prefixed("currentConfig"));
    roads.at(c.road)();
    if (HasFatalFailure()) return;
    settle();

    EXPECT_TRUE(editor()->isVisible()) << "the editor gave way";
    EXPECT_EQ(list()->currentRow(), rowOf("Bravo")) << "the list left Bravo";
    EXPECT_TRUE(editor()->problemLabel()->isVisible()) << "the person is not told why nothing was saved";
    EXPECT_EQ(editor()->problemLabel()->text().toStdString(),
              std::string("Port must be a number from 1 to 65535, not \"") + c.stored + "\".");
    EXPECT_EQ(fileText(), before) << "the file changed";
    EXPECT_FALSE(shell->isConnected());
    EXPECT_EQ(defaults.stringForKey(UserDefaults::prefixed("currentConfig")), currentConfig) << "a session was opened";
    shell.reset();
  }
  // Nothing stored: the protocol's port, saved as such.
  alsoStored = StringDict();
  alsoStored.set("port", "");
  launch(false);
  clickRow("Bravo");
  EXPECT_EQ(editor()->form()->row("Port")->shownValue(), "23");
  clickRow("Alpha");
  settle();
  EXPECT_FALSE(editor()->problemLabel()->isVisible());
  EXPECT_EQ(shell->configModel().files().loadTpxfile("2-bravo.tpx").value("port"), "23");
}

// A number typed with leading zeros, however many, is the number the session uses: the
// save stores it without them, the field shows what was stored, and the list's Connect
// opens the session at that port with those rows (a reader of a few characters reads the
// same number). The Port field's own check and the save's say the same of "+port".
TEST_F(ListBar, ANumberTypedWithLeadingZerosIsTheNumberTheSessionUses) {
  auto click = [&](const QString& name) { clickButton(name); };
  for (const size_t zeros : {size_t(18), size_t(40)}) {
    SCOPED_TRACE(std::to_string(zeros) + " zeros");
    PeerProcess host;
    const int peerPort = startScriptedPeer(host, {"expecteof"});
    ASSERT_GT(peerPort, 0);
    launch(false);
    clickRow("Bravo");
    ASSERT_TRUE(editor()->isVisible());
    auto retype = [&](QLineEdit* edit, const std::string& text) {
      QTest::mouseClick(edit, Qt::LeftButton);
      QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(edit, Qt::Key_Backspace);
      QTest::keyClicks(edit, QString::fromStdString(text));
      ASSERT_EQ(edit->text().toStdString(), text);
    };
    auto* portField = qobject_cast<QLineEdit*>(editor()->form()->row("Port")->control());
    ASSERT_NE(portField, nullptr);
    // The field tells at once what the save would refuse, in the save's words.
    retype(portField, "+" + std::to_string(peerPort));
    if (HasFatalFailure()) return;
    EXPECT_TRUE(editor()->problemLabel()->isVisible()) << "the field took \"+port\"";
    const std::string plus = "Port must be a number from 1 to 65535, not \"+" + std::to_string(peerPort) + "\".";
    EXPECT_EQ(editor()->problemLabel()->text().toStdString(), plus);
    click("Done");
    if (HasFatalFailure()) return;
    settle();
    EXPECT_EQ(editor()->problemLabel()->text().toStdString(), plus) << "the save judged otherwise";

    // Typed a key at a time: the zeros alone are out of range, and told so; the whole
    // number is taken, and the line goes.
    retype(portField, std::string(zeros, '0') + std::to_string(peerPort));
    if (HasFatalFailure()) return;
    EXPECT_FALSE(editor()->problemLabel()->isVisible()) << editor()->problemLabel()->text().toStdString();
    clickFormRow(editor()->form(), "Portrait Settings");
    auto* menu = qobject_cast<MorEmulationMenu*>(editor()->shownPicker());
    ASSERT_NE(menu, nullptr);
    auto* rows = qobject_cast<QLineEdit*>(menu->form()->row("Rows")->control());
    ASSERT_NE(rows, nullptr);
    // The page's field tells as the editor's does, and takes it back.
    retype(rows, "+25");
    if (HasFatalFailure()) return;
    QLabel* told = nullptr;
    for (QLabel* l : menu->findChildren<QLabel*>())
      if (l->accessibleName() == "Problem") told = l;
    ASSERT_NE(told, nullptr) << "the page has no problem line";
    EXPECT_TRUE(told->isVisible()) << "the page's field took \"+25\"";
    EXPECT_EQ(told->text().toStdString(), "Rows must be a number from 10 to 80, not \"+25\".");
    retype(rows, std::string(zeros, '0') + "25");
    if (HasFatalFailure()) return;
    EXPECT_FALSE(told->isVisible()) << told->text().toStdString();
    click("Connect");
    if (HasFatalFailure()) return;
    settle();
    EXPECT_FALSE(editor()->problemLabel()->isVisible()) << editor()->problemLabel()->text().toStdString();
    const StringDict file = shell->configModel().files().loadTpxfile("2-bravo.tpx");
    EXPECT_EQ(file.value("port"), std::to_string(peerPort));
    EXPECT_EQ(file.value("lines"), "25");
    ASSERT_TRUE(runEventsUntil([&] { return shell->isConnected(); }, 30000)) << "no connection";
    ASSERT_NE(shell->appRecord()->dict, nullptr);
    EXPECT_EQ(shell->appRecord()->dict->intValueForKey("port"), peerPort) << "the session's port";
    EXPECT_EQ(shell->appRecord()->dict->intValueForKey("lines"), 25) << "the session's rows";
    EXPECT_EQ(editor()->form()->row("Port")->shownValue().toStdString(), std::to_string(peerPort))
        << "the field shows another number than the one stored";
    shell.reset();
  }
}

// The desktop's keys for back, Escape and Alt+Left, on every page pushed over the editor
// once the person works in it: the page goes, the editor shows with the focus on the row
// that opened the page, and Portrait and Landscape Settings keep the Rows typed there (the
// magnetic-stripe settings carry their back button too, in their own title bar). The
// pages that put a screen with a title bar of its own under their back button (the SSH
// keys, the printers) still answer the keys.
TEST_F(ListBar, EscapeAndAltLeftOnAPageOverTheEditorGoBack) {
  struct Page {
    const char* row;
    const char* key;  // of the Rows typed on the page ("" for none)
  } const pages[] = {{"Portrait Settings", "lines"},
                     {"Landscape Settings", "llines"},
                     {"Magstripe Reader Settings", ""},
                     {"Manage SSH Keys", ""},
                     {"Printer Settings", ""}};
  struct Keys {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } const backKeys[] = {{"Escape", Qt::Key_Escape, Qt::NoModifier}, {"Alt+Left", Qt::Key_Left, Qt::AltModifier}};
  for (bool phone : {false, true}) {
    launch(phone);
    clickRow("Bravo");
    ASSERT_TRUE(editor()->isVisible());
    for (const Page& page : pages)
      for (const Keys& keys : backKeys) {
        SCOPED_TRACE(std::string(phone ? "phone: " : "tablet: ") + page.row + ", " + keys.name);
        MorFormRow* row = editor()->form()->row(page.row);
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row->control(), Qt::LeftButton);
        QWidget* shown = editor()->shownPicker();
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(shown->isVisible());
        ASSERT_FALSE(editor()->isVisible());
        // The person works in the page: a field typed in, or the page's first control.
        if (*page.key) {
          auto* menu = qobject_cast<MorEmulationMenu*>(shown);
          ASSERT_NE(menu, nullptr);
          auto* rows = qobject_cast<QLineEdit*>(menu->form()->row("Rows")->control());
          QTest::mouseClick(rows, Qt::LeftButton);
          QTest::keyClick(rows, Qt::Key_A, Qt::ControlModifier);
          QTest::keyClicks(rows, keys.key == Qt::Key_Escape ? "44" : "45");
        } else {  // Tab into it
          for (int i = 0; i < 60 && !(QApplication::focusWidget() && shown->isAncestorOf(QApplication::focusWidget())); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus && shown->isAncestorOf(focus)) << "the keys are not in the page";
        QTest::keyClick(focus, keys.key, keys.modifiers);
        settle();
        EXPECT_EQ(editor()->shownPicker(), nullptr) << "the page stays";
        EXPECT_TRUE(editor()->isVisible()) << "the editor does not show";
        EXPECT_EQ(QApplication::focusWidget(), row->control()) << "the focus is not on the row";
        if (*page.key)
          EXPECT_EQ(shell->configModel().tpxData()[rowOf("Bravo")].value(page.key),
                    keys.key == Qt::Key_Escape ? "44" : "45")
              << "the page's change is lost";
      }
    shell.reset();
  }
}

// The phone, from the keyboard: on a layout page of Charlie (the last configuration) the
// keys Down, Down, Tab, Tab lead onto the list bar's Delete under it, and Space presses it.
// The program runs on, the list shows without Charlie, and no page of Charlie remains. (Where those keys no longer lead
// onto the covered list, Delete is given the focus and takes the same Space.)
TEST_F(ListBar, ThePhonesDeleteReachedByKeysFromALayoutPageLeavesTheProgramRunning) {
  launch(true);
  clickRow("Charlie");
  ASSERT_TRUE(editor()->isVisible());
  openPages("Portrait Settings", "Main Layout");
  if (HasFatalFailure()) return;
  for (Qt::Key k : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Tab, Qt::Key_Tab}) QTest::keyClick(QApplication::focusWidget(), k);
  QPushButton* del = barButton("Delete");
  ASSERT_NE(del, nullptr);
  if (QApplication::focusWidget() != del) del->setFocus(Qt::TabFocusReason);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  settle();

  noPagesLeft();
  EXPECT_EQ(titles(), (std::vector<std::string>{"Default", "Alpha", "Bravo"}));
  EXPECT_EQ(rowTitles(), titles());
  EXPECT_FALSE(shell->configSplitViewController()->detailShown()) << "the list shows";
  EXPECT_TRUE(list()->table()->isVisible());
  keepsItsSettings(kStored[0]);
  keepsItsSettings(kStored[1]);
  // The list answers the keys as before: Return opens the selected configuration.
  list()->table()->setFocus(Qt::TabFocusReason);
  list()->table()->setCurrentRow(2);
  QTest::keyClick(list()->table(), Qt::Key_Return);
  settle();
  EXPECT_EQ(list()->currentRow(), 2);
  EXPECT_EQ(editor()->form()->row("Name")->shownValue(), "Bravo");
}

// The configurations read anew (an import) while a layout page of Bravo shows: the pages
// close and write nothing, into the list that went or the one that came.
TEST_F(ListBar, ConfigurationsReadAnewUnderALayoutPageCloseItsPages) {
  for (const char* layout : {"", "External Layout"}) {
    SCOPED_TRACE(*layout ? layout : "(settings)");
    launch(false);
    clickRow("Bravo");
    openPages("Landscape Settings", layout);
    if (HasFatalFailure()) return;
    shell->configModel().loadTpxFiles();
    settle();
    noPagesLeft();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Default", "Alpha", "Bravo", "Charlie"}));
    EXPECT_EQ(rowTitles(), titles());
    for (const Stored& s : kStored) keepsItsSettings(s);
    shell.reset();
  }
}

// A new configuration's connection type chosen by a click and by Space: the focus goes
// to the editor's first field (the name), never to the list bar's Done, and Return there
// leaves the configuration screens up with the new configuration in the editor.
TEST_F(ListBar, ChoosingTheConnectionTypeLeavesTheFocusInTheEditor) {
  for (bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "Space" : "click");
    launch(false);
    QPushButton* add = barButton("Add");
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    settle();
    ASSERT_EQ(list()->currentRow(), 1);
    ASSERT_EQ(editor()->configMode(), MorConfigDetailViewController::kModeAsk);
    MorFormRow* unix = editor()->form()->row("UNIX Terminal Emulation");
    ASSERT_NE(unix, nullptr);
    if (byKey) {
      unix->control()->setFocus(Qt::TabFocusReason);
      QTest::keyClick(unix->control(), Qt::Key_Space);
    } else {
      QTest::mouseClick(unix->control(), Qt::LeftButton);
    }
    settle();
    ASSERT_EQ(editor()->configMode(), MorConfigDetailViewController::kModeTE);
    MorFormRow* name = editor()->form()->row("Name");
    ASSERT_NE(name, nullptr);
    QWidget* focus = QApplication::focusWidget();
    EXPECT_EQ(focus, name->control()) << "focus on " << (focus ? focus->accessibleName().toStdString() : "nothing");
    std::filesystem::create_directories(std::string(BV_PICTURES_DIR) + "/screens");
    shell->window()->grab().save(QString::fromStdString(std::string(BV_PICTURES_DIR) + "/screens/type-chosen-by-" +
                                                        (byKey ? "space" : "click") + ".png"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(shell->mode(), MorApplication::kModeConfig) << "Return closed the configuration screens";
    EXPECT_TRUE(editor()->isVisible());
    EXPECT_EQ(list()->currentRow(), 1);
    shell.reset();
  }
}

// The list bar's Connect on the configuration the session runs with (Bravo, selected in
// the list), on the tablet and the phone, on a light and a dark scheme: it reads
// "Disconnect" (its text and its name), and a press asks the session bar's question,
// which opens on Cancel. Escape, Cancel and Return each keep the session and the list; a
// command typed in the terminal then reaches the host. "Disconnect" ends the session: the
// terminal shows it disconnected, the host sees the end, and the button reads "Connect"
// again.
TEST_F(ListBar, ConnectOnTheConnectedConfigurationSaysDisconnectAndAsksFirst) {
  struct No {
    const char* name;
    std::function<void()> answer;
  } const noes[] = {
      {"Escape", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
      {"Cancel", [this] { QTest::mouseClick(questionButton("Cancel"), Qt::LeftButton); }},
      {"Return", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }},
  };
  for (const DesktopScheme& scheme : kDesktopSchemes)
    for (const bool phone : {false, true}) {
      const std::string how = std::string(scheme.name) + (phone ? "-phone" : "-tablet");
      SCOPED_TRACE(how);
      ScopedDesktopScheme colours(scheme);
      PeerProcess host;
      port = startScriptedPeer(host, {"expecttext still-here", "sendtext [heard]", "expecteof"});
      ASSERT_GT(port, 0);
      launch(phone);
      selectRow("Bravo", phone);
      if (HasFatalFailure()) return;
      QPushButton* button = list()->connectButton();
      EXPECT_EQ(button->text().toStdString(), "Connect");
      EXPECT_EQ(button->accessibleName().toStdString(), "Connect");
      QTest::mouseClick(button, Qt::LeftButton);
      ASSERT_TRUE(runEventsUntil([&] { return shell->isConnected(); }, 30000)) << "no connection";
      configure();
      if (HasFatalFailure()) return;
      ASSERT_EQ(list()->selectedRow(), rowOf("Bravo"));
      EXPECT_EQ(button->text().toStdString(), "Disconnect");
      EXPECT_EQ(button->accessibleName().toStdString(), "Disconnect");
      picture("list-connected-" + how);

      for (const No& no : noes) {
        SCOPED_TRACE(no.name);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        ASSERT_NE(shownQuestion(), nullptr) << "the press asked nothing";
        ASSERT_NE(questionButton("Confirm Disconnect"), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), questionButton("Cancel")) << "the question does not open on Cancel";
        if (std::string(no.name) == "Escape") picture("list-disconnect-asked-" + how);
        no.answer();
        settle();
        EXPECT_EQ(shownQuestion(), nullptr) << "the question stays";
        EXPECT_TRUE(shell->isConnected()) << "the session ended";
        EXPECT_EQ(shell->mode(), MorApplication::kModeConfig) << "the list went";
        EXPECT_EQ(button->text().toStdString(), "Disconnect");
      }

      // Done: the terminal has the keys, and what is typed there reaches the host.
      QTest::mouseClick(barButton("Done"), Qt::LeftButton);
      settle();
      ASSERT_EQ(shell->mode(), MorApplication::kModeSession);
      ASSERT_EQ(QApplication::focusWidget(), shell->frame()->focusHome());
      QTest::keyClicks(QApplication::focusWidget(), "still-here");
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      EXPECT_TRUE(hostSays("[heard]")) << app_screen_text(shell->appRecord());

      // "Disconnect" ends the session, as the editor's Disconnect does.
      configure();
      if (HasFatalFailure()) return;
      QTest::mouseClick(button, Qt::LeftButton);
      settle();
      ASSERT_NE(questionButton("Confirm Disconnect"), nullptr) << "the press asked nothing";
      QTest::mouseClick(questionButton("Confirm Disconnect"), Qt::LeftButton);
      EXPECT_TRUE(runEventsUntil([&] { return !shell->isConnected(); }, 10000)) << "still connected";
      settle();
      EXPECT_EQ(shell->mode(), MorApplication::kModeSession);
      EXPECT_TRUE(shell->frame()->disconnectedShown());
      EXPECT_EQ(host.wait(10000), 0) << host.errors();
      configure();
      if (HasFatalFailure()) return;
      EXPECT_EQ(button->text().toStdString(), "Connect");
      EXPECT_EQ(button->accessibleName().toStdString(), "Connect");
      shell.reset();
    }
}

// The button follows the selection and the session: "Disconnect" on the configuration
// the session runs with (Bravo), "Connect" on another (Charlie), whose press asks
// nothing and moves the session there; "Disconnect" then on Charlie, and "Connect" again
// once its host ends the session while the list shows.
TEST_F(ListBar, ConnectFollowsTheSelectionAndTheSession) {
  PeerProcess bravoHost, charlieHost;
  port = startScriptedPeer(bravoHost, {"sendtext [bravo]", "expecteof"});
  ASSERT_GT(port, 0);
  const std::string hangUp = home + "/hang-up";
  const int charliePort = startScriptedPeer(charlieHost, {"sendtext [charlie]", "waitfile " + hangUp, "close"});
  ASSERT_GT(charliePort, 0);
  launch(false);
  shell->configModel().tpxData()[rowOf("Charlie")].set("port", std::to_string(charliePort));
  clickRow("Bravo");
  QPushButton* button = list()->connectButton();
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(hostSays("[bravo]")) << app_screen_text(shell->appRecord());
  configure();
  if (HasFatalFailure()) return;
  EXPECT_EQ(button->text().toStdString(), "Disconnect") << "on Bravo";
  list()->table()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(list()->table(), Qt::Key_Down);
  ASSERT_EQ(list()->selectedRow(), rowOf("Charlie"));
  EXPECT_EQ(button->text().toStdString(), "Connect") << "on Charlie";
  EXPECT_EQ(button->accessibleName().toStdString(), "Connect");
  QTest::keyClick(list()->table(), Qt::Key_Up);
  EXPECT_EQ(button->text().toStdString(), "Disconnect") << "on Bravo";
  EXPECT_EQ(button->accessibleName().toStdString(), "Disconnect");

  QTest::keyClick(list()->table(), Qt::Key_Down);
  QTest::mouseClick(button, Qt::LeftButton);
  settle();
  EXPECT_EQ(shownQuestion(), nullptr) << "connecting elsewhere asked";
  EXPECT_TRUE(hostSays("[charlie]")) << app_screen_text(shell->appRecord());
  EXPECT_EQ(bravoHost.wait(10000), 0) << "Bravo's host did not see the end; " << bravoHost.errors();
  configure();
  if (HasFatalFailure()) return;
  ASSERT_EQ(list()->selectedRow(), rowOf("Charlie"));
  EXPECT_EQ(button->text().toStdString(), "Disconnect") << "on Charlie, connected";

  // Charlie's host hangs up while the list shows.
  std::ofstream(hangUp) << "\n";
  EXPECT_TRUE(runEventsUntil([&] { return !shell->isConnected(); }, 30000)) << "the host's end was not seen";
  EXPECT_EQ(button->text().toStdString(), "Connect");
  EXPECT_EQ(button->accessibleName().toStdString(), "Connect");
  EXPECT_EQ(charlieHost.wait(10000), 0) << charlieHost.errors();
}

// With Prevent Disconnect on (the switch and the configuration's setting), the press on
// the connected configuration says "Cannot Disconnect", as the session bar's Disconnect
// does, asks nothing, and keeps the session and the list.
TEST_F(ListBar, ConnectOnAConnectedConfigurationThatPreventsTheDisconnectSaysCannot) {
  PeerProcess host;
  port = startScriptedPeer(host, {"expecteof"});
  ASSERT_GT(port, 0);
  launch(false);
  shell->features().set(MOR_FEATURE_PREVENT_DISCONNECT, true);
  shell->configModel().tpxData()[rowOf("Bravo")].set("preventDisconnect", "1");
  clickRow("Bravo");
  QPushButton* button = list()->connectButton();
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(runEventsUntil([&] { return shell->isConnected(); }, 30000)) << "no connection";
  ASSERT_TRUE(shell->appRecord()->preventDisconnect);
  configure();
  if (HasFatalFailure()) return;
  EXPECT_EQ(button->text().toStdString(), "Disconnect");
  PersonSteps person;
  bool told = false;
  person.then("Cannot Disconnect", [] { return PersonSteps::alert("Cannot Disconnect") != nullptr; }, [&] {
    told = true;
    EXPECT_EQ(shownQuestion(), nullptr) << "asked over the refusal";
    PersonSteps::press("Cannot Disconnect", "OK");
  });
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(runEventsUntil([&] { return person.done(); }, 30000));
  settle();
  EXPECT_TRUE(told) << "the press was not refused";
  EXPECT_EQ(shownQuestion(), nullptr);
  EXPECT_TRUE(shell->isConnected());
  EXPECT_EQ(shell->mode(), MorApplication::kModeConfig) << "the list went";
  shell->appRecord()->preventDisconnect = false;
}

}  // namespace
}  // namespace bv::test
