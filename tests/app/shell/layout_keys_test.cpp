// The layout pages of the portrait and landscape settings (Main, Supplemental and External
// Layout) from the keyboard, in the application under the offscreen platform, on the phone
// (the page covers the window) and the tablet (the page beside the list), on a light and a
// dark desktop scheme: Tab and the arrows reach the rows, Space and Return choose a layout
// that the configuration then holds, the focused row shows its focus at 3:1, and no key
// puts the focus on a control hidden under the shown page.
#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <set>

#include "app/onscreen_keyboard/layout_picker.h"
#include "app/settings_screens/orientation_settings.h"
#include "app/shell/application.h"
#include "app/shell/config_list.h"
#include "platform/forms/focus_marks.h"
#include "platform/forms/forms.h"
#include "platform/qt/run_loop.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "session/config/config_model.h"
#include "session/config/file_store.h"
#include "session/connections/peer.h"
#include "support/app_launch.h"
#include "support/desktop_schemes.h"
#include "support/focus_mark.h"
#include "support/qt_app.h"

namespace bv::test {
namespace {

class LayoutKeys : public ConnectionTest {
 protected:
  static void SetUpTestSuite() { ensureQtApplication(); }
  void SetUp() override {
    ConnectionTest::SetUp();
    setStandardUserDefaults(&defaults);
  }
  void TearDown() override {
    shell.reset();
    setStandardUserDefaults(nullptr);
    ConnectionTest::TearDown();
  }
  // The application on the configuration screens, its window shown and active, the list's
  // focus settled.
  MorApplication& configurationScreens(bool phone) {
    MorApplication& app = launch(phone);
    app.config();
    app.window()->show();
    QApplication::setActiveWindow(app.window());
    EXPECT_TRUE(QTest::qWaitForWindowActive(app.window()));
    QTest::qWait(10);
    return app;
  }
  MorApplication& launch(bool phone) {
    if (phone) defaults.setObject("org.brisvale.deviceIdiom", std::string("phone"));
    ApplicationOptions o = quietApplicationOptions(phone);
    o.clock = &clock;
    shell = launchedApplication(o);
    setBlockingPrompt(&prompt);
    return *shell;
  }
  static void press(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr) << "nothing has the keyboard";
    QTest::keyClick(to, k, m);
    QCoreApplication::processEvents();
  }
  // What the person sees of the focused control: the window shows it there, no page lies
  // over it. Empty when it does, else what is wrong.
  static std::string seenFocus(QWidget* window) {
    QWidget* f = QApplication::focusWidget();
    if (!f) return "no focus";
    const std::string name = f->accessibleName().isEmpty() ? f->metaObject()->className() : f->accessibleName().toStdString();
    if (!f->isVisible()) return name + " is not shown";
    const QPoint middle = f->mapTo(window, f->rect().center());
    QWidget* top = window->childAt(middle);
    if (top != f && !f->isAncestorOf(top)) return name + " lies under " + (top ? top->metaObject()->className() : std::string("nothing"));
    return "";
  }
  // The shown layout picker (null when none).
  MorKeybPicker* shownPicker() {
    for (MorKeybPicker* p : shell->window()->findChildren<MorKeybPicker*>())
      if (p->isVisible()) return p;
    return nullptr;
  }
  // The name of the picker's current row.
  static std::string currentName(MorKeybPicker* picker) {
    QTreeWidgetItem* r = picker->table()->currentItem();
    if (!r) return "";
    const int tag = r->data(0, Qt::UserRole).toInt();
    return tag >= 1 && size_t(tag) <= picker->keybList().size() ? picker->keybList()[size_t(tag - 1)] : "";
  }

  MemoryUserDefaults defaults;
  ScopedSecretStore secrets{std::make_unique<MemorySecretStore>()};
  ManualClock clock;
  std::unique_ptr<MorApplication> shell;
};

struct Page {
  const char* settings;  // the editor's row that opens the orientation's settings
  const char* row;       // the settings' layout row
  const char* key;       // the configuration key it sets
};

// Every layout page, by keys alone: the page opens on the chosen layout with the keyboard
// on it; Shift+Tab leaves for Back and Tab comes back; an arrow moves to another row and
// Space chooses it; opened again, the page is on that choice, another arrow and Return
// choose the row before; the settings row has the keyboard again after each choice, and the
// saved configuration holds the last choice. Every key on the way leaves the focus on a
// control the person sees, on the phone where the page covers the list, and on the tablet.
TEST_F(LayoutKeys, EveryLayoutPageIsUsedByKeysAlone) {
  const Page pages[] = {
      {"Portrait Settings", "Main Layout", "kbdLayoutP"},      {"Portrait Settings", "Supplemental Layout", "kbdKeypadLayoutP"},
      {"Portrait Settings", "External Layout", "kbdExternalLayoutP"}, {"Landscape Settings", "Main Layout", "kbdLayoutL"},
      {"Landscape Settings", "Supplemental Layout", "kbdKeypadLayoutL"}, {"Landscape Settings", "External Layout", "kbdExternalLayoutL"},
  };
  for (const bool phone : {true, false})
    for (const Page& page : pages) {
      SCOPED_TRACE(std::string(phone ? "phone: " : "tablet: ") + page.settings + " / " + page.row);
      MorApplication& app = configurationScreens(phone);
      QMainWindow* window = app.window();
      MorConfigViewController* list = app.configViewController();
      list->openRow(1);
      QTest::qWait(10);
      ConfigDetailEditor* editor = list->detailView();
      MorFormRow* settings = editor->form()->row(page.settings);
      ASSERT_NE(settings, nullptr);
      settings->control()->setFocus(Qt::TabFocusReason);
      press(Qt::Key_Space);
      auto* menu = qobject_cast<MorEmulationMenu*>(editor->shownPicker());
      ASSERT_NE(menu, nullptr);
      MorFormRow* layoutRow = menu->form()->row(page.row);
      ASSERT_NE(layoutRow, nullptr);

      // Opens the page from the settings row by Space; the keyboard is then on its rows.
      auto open = [&]() -> MorKeybPicker* {
        layoutRow->control()->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Space);
        MorKeybPicker* picker = shownPicker();
        EXPECT_NE(picker, nullptr) << "no layout page";
        if (!picker) return nullptr;
        EXPECT_EQ(QApplication::focusWidget(), picker->table()) << "the page does not open on its rows";
        EXPECT_EQ(seenFocus(window), "");
        return picker;
      };
      // Keys that move the focus or the row: wherever it goes, the person sees it.
      auto keys = [&](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> ks) {
        for (const auto& [k, m] : ks) {
          press(k, m);
          EXPECT_EQ(seenFocus(window), "") << "after " << QKeySequence(k | m).toString().toStdString();
        }
      };

      MorKeybPicker* picker = open();
      ASSERT_NE(picker, nullptr);
      const std::string first = currentName(picker);
      ASSERT_FALSE(first.empty()) << "the page is on no layout";
      for (int tag = 1; tag <= int(picker->keybList().size()); ++tag) {
        if (picker->checked(tag)) {
          EXPECT_EQ(first, picker->keybList()[size_t(tag - 1)]) << "the page opens on another row than the chosen layout";
        }
      }
      keys({{Qt::Key_Tab, Qt::ShiftModifier}});
      EXPECT_NE(QApplication::focusWidget(), picker->table()) << "Shift+Tab stays on the rows";
      keys({{Qt::Key_Tab, Qt::NoModifier}});
      EXPECT_EQ(QApplication::focusWidget(), picker->table()) << "Tab does not come back to the rows";
      keys({{Qt::Key_Down, Qt::NoModifier}});
      const bool atEnd = currentName(picker) == first;
      if (atEnd) keys({{Qt::Key_Up, Qt::NoModifier}});  // the chosen layout is the last row
      const std::string second = currentName(picker);
      ASSERT_NE(second, first) << "the arrows do not move among the rows";
      keys({{Qt::Key_Space, Qt::NoModifier}});
      EXPECT_EQ(shownPicker(), nullptr) << "Space chose nothing";
      EXPECT_EQ(menu->form()->row(page.row)->shownValue().toStdString(), cleanKeyboardName(second));
      EXPECT_EQ(QApplication::focusWidget(), layoutRow->control()) << "the keyboard is not back on the settings row";

      picker = open();
      ASSERT_NE(picker, nullptr);
      EXPECT_EQ(currentName(picker), second) << "the page does not open on the layout chosen";
      keys({{atEnd ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier}});
      EXPECT_EQ(currentName(picker), first);
      keys({{Qt::Key_Right, Qt::NoModifier}, {Qt::Key_Left, Qt::NoModifier}});
      EXPECT_EQ(currentName(picker), first) << "Right and Left are not a step each";
      // Round the page by Tab and back: the rows, Back and what the window shows besides.
      for (int i = 0; i < 10; ++i) keys({{Qt::Key_Tab, Qt::NoModifier}});
      for (int i = 0; i < 3; ++i) keys({{Qt::Key_Tab, Qt::ShiftModifier}});
      if (QApplication::focusWidget() != picker->table()) {
        picker->table()->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
      }
      EXPECT_EQ(currentName(picker), first) << "Tab moved the row";
      keys({{Qt::Key_Return, Qt::NoModifier}});
      EXPECT_EQ(shownPicker(), nullptr) << "Return chose nothing";
      EXPECT_EQ(menu->form()->row(page.row)->shownValue().toStdString(), cleanKeyboardName(first));
      EXPECT_EQ(QApplication::focusWidget(), layoutRow->control());

      // Leaving the settings writes them into the configuration that is saved.
      QPushButton* menuBack = nullptr;
      for (auto* b : menu->findChildren<QPushButton*>())
        if (b->isVisible() && b->accessibleName() == "Back") menuBack = b;
      ASSERT_NE(menuBack, nullptr);
      menuBack->setFocus(Qt::TabFocusReason);
      press(Qt::Key_Space);
      QTest::qWait(10);
      ASSERT_TRUE(list->syncAndSaveCurrentDictionary());
      const StringDict saved = app.configModel().files().loadTpxfile(app.configModel().tpxData()[1].value("Filename"));
      EXPECT_EQ(saved.value(page.key), first);
      shell.reset();
    }
}

// On the phone every page of a configuration covers the window: the editor, its portrait and
// landscape settings and their layout pages. From each, the keys a person tries (Down, Up,
// Right, ten Tabs, three Shift+Tabs) keep the focus on what the page shows, never on the
// list's buttons and rows under it; back on the list, the list has the keyboard again.
TEST_F(LayoutKeys, OnThePhoneNoKeyReachesTheListUnderAPage) {
  struct Shown {
    const char* settings;  // the editor's row to open, or none: the editor itself
    const char* row;       // the settings' layout row to open, or none
  } const shown[] = {
      {nullptr, nullptr},
      {"Portrait Settings", nullptr},
      {"Landscape Settings", nullptr},
      {"Portrait Settings", "Main Layout"},
      {"Portrait Settings", "Supplemental Layout"},
      {"Portrait Settings", "External Layout"},
      {"Landscape Settings", "Main Layout"},
      {"Landscape Settings", "Supplemental Layout"},
      {"Landscape Settings", "External Layout"},
  };
  for (const Shown& page : shown) {
    SCOPED_TRACE(std::string(page.settings ? page.settings : "the editor") + (page.row ? std::string(" / ") + page.row : ""));
    MorApplication& app = configurationScreens(true);
    QMainWindow* window = app.window();
    MorConfigViewController* list = app.configViewController();
    list->table()->setFocus(Qt::OtherFocusReason);
    list->table()->setCurrentRow(1);
    press(Qt::Key_Return);  // the configuration opens in the editor over the list
    ConfigDetailEditor* editor = list->detailView();
    ASSERT_TRUE(editor->isVisible());
    if (page.settings) {
      editor->form()->row(page.settings)->tap();
      auto* menu = qobject_cast<MorEmulationMenu*>(editor->shownPicker());
      ASSERT_NE(menu, nullptr);
      if (page.row) {
        menu->form()->row(page.row)->tap();
        ASSERT_NE(shownPicker(), nullptr);
      }
    }
    QTest::qWait(10);
    EXPECT_EQ(seenFocus(window), "") << "as the page opened";
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> probe{{Qt::Key_Down, {}}, {Qt::Key_Up, {}}, {Qt::Key_Right, {}}};
    for (int i = 0; i < 10; ++i) probe.push_back({Qt::Key_Tab, {}});
    for (int i = 0; i < 3; ++i) probe.push_back({Qt::Key_Tab, Qt::ShiftModifier});
    for (const auto& [k, m] : probe) {
      press(k, m);
      QWidget* f = QApplication::focusWidget();
      EXPECT_EQ(seenFocus(window), "") << "after " << QKeySequence(k | m).toString().toStdString();
      EXPECT_FALSE(f && list->isAncestorOf(f)) << "the focus went to the list under the page: " << f->accessibleName().toStdString();
    }
    shell.reset();
  }
  // Back on the list from the editor: the list has the keys.
  MorApplication& app = configurationScreens(true);
  MorConfigViewController* list = app.configViewController();
  list->openRow(1);
  QTest::qWait(10);
  ASSERT_NE(list->detailView()->backButton(), nullptr);
  list->detailView()->backButton()->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Space);
  QTest::qWait(10);
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), list->table()) << "the keyboard is not on the list";
}

// The focused row of a layout page shows its focus, a ring standing 3:1 against the row as
// it shows without it, on a light and a dark scheme, on the phone and the tablet; the
// pictures are kept under the build tree's test-pictures/focus-marks.
TEST_F(LayoutKeys, TheFocusedRowShowsItsFocusOnALightAndADarkScheme) {
  installFocusMarks();
  std::filesystem::create_directories(std::string(BV_PICTURES_DIR) + "/focus-marks");
  for (const DesktopScheme& scheme : kDesktopSchemes)
    for (const bool phone : {true, false}) {
      SCOPED_TRACE(std::string(scheme.name) + (phone ? " phone" : " tablet"));
      ScopedDesktopScheme desktop(scheme);
      MorApplication& app = configurationScreens(phone);
      QMainWindow* window = app.window();
      MorConfigViewController* list = app.configViewController();
      list->openRow(1);
      QTest::qWait(10);
      list->detailView()->form()->row("Landscape Settings")->tap();
      auto* menu = qobject_cast<MorEmulationMenu*>(list->detailView()->shownPicker());
      ASSERT_NE(menu, nullptr);
      menu->form()->row("Supplemental Layout")->tap();
      MorKeybPicker* picker = shownPicker();
      ASSERT_NE(picker, nullptr);
      QWidget* back = nullptr;
      for (auto* b : window->findChildren<QPushButton*>())
        if (b->isVisible() && b->accessibleName() == "Back to Settings") back = b;
      ASSERT_NE(back, nullptr);
      back->setFocus(Qt::OtherFocusReason);  // Tab from the page's first control
      const QString picture = QString("%1/focus-marks/layout-page-%2-%3.png")
                                  .arg(BV_PICTURES_DIR, phone ? "phone" : "tablet", scheme.name);
      const std::optional<double> mark = focusMarkOnTab(window, picker->table(), picture);
      ASSERT_TRUE(mark) << "Tab never reached the rows";
      EXPECT_GE(*mark, 3.0);
      shell.reset();
    }
}

}  // namespace
}  // namespace bv::test
