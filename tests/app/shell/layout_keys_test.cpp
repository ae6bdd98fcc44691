// The pages of a configuration from the keyboard, in the application under the offscreen
// platform: no key puts the focus on a control hidden under the shown page.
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
    ApplicationOptions o;
    o.phone = phone;
    o.clock = &clock;
    o.exit = [] {};
    o.hasCamera = [] { return false; };
    o.wedgeDevices = [] { return std::vector<std::string>{}; };
    o.scannerPorts = [] { return std::vector<std::string>{}; };
    shell = std::make_unique<MorApplication>(o);
    shell->launch();
    setBlockingPrompt(&prompt);
    EXPECT_TRUE(runEventsUntil([&] { return !shell->lifeCycle().activationPending(); }, 30000)) << "activation";
    EXPECT_TRUE(runEventsUntil([&] { return shell->afterFirstFrameDone(); }, 30000)) << "the first frame";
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

}  // namespace
}  // namespace bv::test
