// The focus marks of the screens under the offscreen platform on a light and a dark desktop
// scheme. The flat buttons of the settings screens (the rows of Global Options, the session
// editor, Debug Settings, the SSH keys and the export) and the browser's back and forward,
// and raised ones (the bars' buttons, a segment, an alert's button): Tab onto one draws a
// ring that stands out from what is around it (a raised button's face as it is painted),
// and Return presses it as a click does. Every other kind of control (switch, text field,
// slider, a list's row, a colour of the grid) shows its focus as well.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <filesystem>
#include <cmath>
#include <functional>

#include "app/alerts/alert_panel.h"
#include "app/session_screen/browser_toolbar.h"
#include "app/settings_screens/debug_settings.h"
#include "app/settings_screens/export_screen.h"
#include "app/settings_screens/global_options.h"
#include "app/settings_screens/key_menu.h"
#include "app/settings_screens/orientation_settings.h"
#include "app/settings_screens/pickers.h"
#include "app/settings_screens/session_editor.h"
#include "platform/forms/focus_marks.h"
#include "platform/forms/forms.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "session/macros/macro_model.h"
#include "session/printing/print_config.h"
#include "support/desktop_schemes.h"
#include "support/focus_mark.h"
#include "support/qt_app.h"
#include "support/tempdir.h"
#include "support/test_config.h"
#include "support/test_mail.h"

namespace bv {
namespace {

class ButtonFocus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::ensureQtApplication();
    installFocusMarks();
  }
  void SetUp() override {
    setenv("BRISVALE_HOME", docs_.path().c_str(), 1);
    setStandardUserDefaults(&defaults_);
    config_ = std::make_unique<test::TestConfig>();
    std::filesystem::create_directories(BV_PICTURES_DIR);
  }
  void TearDown() override {
    config_.reset();
    setStandardUserDefaults(nullptr);
  }
  // The screen in a window of its own, shown and active, as the program shows it.
  QWidget* window(QWidget* screen) {
    host_ = std::make_unique<QWidget>();
    host_->resize(703, 768);
    auto* column = new QVBoxLayout(host_.get());
    column->addWidget(screen);
    screen->show();
    host_->show();
    QApplication::setActiveWindow(host_.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(host_.get()));
    return host_.get();
  }

 public:  // what the cases' screens are made of
  // The session editor of a new character configuration.
  QWidget* sessionEditor() {
    session_ = config_->model.defaultDictionaryForMode(0);
    session_.set("configType", "0");
    auto* e = new MorConfigDetailViewController(config_->model, printers_, macros_, false);
    e->useDictionary(&session_);
    return e;
  }
  test::TempDir docs_;
  MemoryUserDefaults defaults_;
  ScopedSecretStore secrets_{std::make_unique<MemorySecretStore>()};
  std::unique_ptr<test::TestConfig> config_;
  MorPrintConfigModel printers_;
  MorMacroModel macros_;
  test::TestMail mail_;
  StringDict session_;
  std::unique_ptr<QWidget> host_;
};

TEST_F(ButtonFocus, TabShowsARingOnEveryFlatButtonAndReturnPressesIt) {
  struct Case {
    const char* screen;
    const char* button;  // its accessible name
    std::function<QWidget*(ButtonFocus&)> make;
  };
  const Case cases[] = {
      {"global-options", "Debug Settings",
       [](ButtonFocus& t) { return new MorConfigEntryViewController(t.config_->model, t.printers_, true); }},
      {"global-options", "Export Configurations",
       [](ButtonFocus& t) { return new MorConfigEntryViewController(t.config_->model, t.printers_, true); }},
      {"session-editor", "Portrait Settings",
       [](ButtonFocus& t) {
         t.session_ = t.config_->model.defaultDictionaryForMode(0);
         t.session_.set("ConfigTitle", "Dock");
         t.session_.set("configType", "0");
         auto* e = new MorConfigDetailViewController(t.config_->model, t.printers_, t.macros_, false);
         e->useDictionary(&t.session_);
         return e;
       }},
      {"debug", "View Debug Log",
       [](ButtonFocus& t) { return new MorDebugMenu(t.config_->features, t.config_->model.appTitle(), t.mail_); }},
      {"keys", "Copy public key to clipboard",
       [](ButtonFocus& t) { return new MorKeyMenu(t.config_->model.appTitle()); }},
      {"export", "Save Export As\u2026",
       [](ButtonFocus& t) {
         auto* e = new MorExportViewController(t.config_->model);
         e->askSaveFileName = [](const std::string&) { return std::string(); };  // the person cancels
         return e;
       }},
      {"browser-toolbar", "Back", [](ButtonFocus&) { return new MorBrowserToolbar(nullptr); }},
      {"browser-toolbar", "Forward", [](ButtonFocus&) { return new MorBrowserToolbar(nullptr); }},
      // Raised: the bars' buttons, a segment of a row, an alert's button.
      {"browser-toolbar", "Config", [](ButtonFocus&) { return new MorBrowserToolbar(nullptr); }},
      {"session-editor", "Connect to Configuration",
       [](ButtonFocus& t) { return t.sessionEditor(); }},
      {"session-editor", "Prot. Telnet",
       [](ButtonFocus& t) { return t.sessionEditor(); }},
      {"alert", "Try Again",
       [](ButtonFocus&) {
         auto* screen = new QWidget();
         screen->setMinimumSize(600, 400);
         auto* alert = new MorAlertView(screen);
         alert->setTitle("Print Failed");
         alert->setMessage("The printer is out of paper.");
         alert->setButtonTitles({"Discard", "Try Again"});
         alert->show();
         return screen;
       }},
  };
  for (const test::DesktopScheme& scheme : test::kDesktopSchemes) {
    test::ScopedDesktopScheme desktop(scheme);
    const bool dark = std::string(scheme.name) == "dark";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.screen) + " / " + c.button + (dark ? " (dark)" : " (light)"));
      QWidget* w = window(c.make(*this));
      QPushButton* button = nullptr;
      for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->accessibleName() == QString::fromUtf8(c.button) && b->isVisible()) button = b;
      ASSERT_NE(button, nullptr);
      // What lies under the button, drawn by its parent: a flat button has no face.
      auto picture = [button] { return button->parentWidget()->grab(button->geometry()).toImage(); };
      if (button->hasFocus()) button->clearFocus();  // the window's first control takes the focus as it shows
      const QImage unfocused = picture();

      for (int tabs = 0; tabs < 200 && QApplication::focusWidget() != button; ++tabs)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_Tab);
      ASSERT_EQ(QApplication::focusWidget(), button) << "Tab never reached it";
      const QImage focused = picture();
      focused.save(QString("%1/focus-ring-%2-%3-%4.png")
                       .arg(BV_PICTURES_DIR, c.screen, QString::number(&c - cases), dark ? "dark" : "light"));
      ASSERT_NE(focused, unfocused) << "the focus changes no pixel";
      // The ring along the left edge stands out from what was there; on a raised button
      // also from the face beside it, at the side and at the top, where the face's
      // gradient is lightest.
      const int y = focused.height() / 2, x = focused.width() / 2;
      EXPECT_GE(test::contrastOf(focused.pixel(1, y), unfocused.pixel(1, y)), 3.0)
          << std::hex << focused.pixel(1, y) << " on " << unfocused.pixel(1, y);
      if (!button->isFlat()) {
        EXPECT_GE(test::contrastOf(focused.pixel(1, y), unfocused.pixel(4, y)), 3.0)
            << std::hex << focused.pixel(1, y) << " beside " << unfocused.pixel(4, y);
        EXPECT_GE(test::contrastOf(focused.pixel(x, 1), unfocused.pixel(x, 4)), 3.0)
            << std::hex << focused.pixel(x, 1) << " beside " << unfocused.pixel(x, 4);
      }

      int clicks = 0;
      QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
      QTest::keyClick(button, Qt::Key_Return);
      EXPECT_EQ(clicks, 1) << "Return";
      if (button == QApplication::focusWidget()) {
        QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(clicks, 2) << "Enter";
      }
      host_.reset();
    }
  }
}

// Every kind of control shows where the keys go on a light and a dark desktop scheme: Tab
// onto it, as a person goes from control to control, draws a mark that stands 3:1 against
// what was there before on every side: a switch (the session editor's, Debug Settings'), a
// text field, a slider, a row, a raised button, a colour of the palette grid (black, on a
// light row), a choice of a list of texts, a list's current row, the debug log's text area,
// the browser bar's address field, the alert's field and tick box on its dark face. The pictures of each are kept for a person to look at.
TEST_F(ButtonFocus, EveryKindOfControlShowsItsFocusOnALightAndADarkScheme) {
  struct Case {
    const char* kind;
    const char* control;  // its accessible name
    std::function<QWidget*(ButtonFocus&)> make;
  };
  const auto alert = [](bool entry) {
    return [entry](ButtonFocus&) -> QWidget* {
      auto* screen = new QWidget();
      screen->setMinimumSize(600, 400);
      auto* panel = new MorAlertView(screen);
      panel->setTitle("Password");
      panel->setMessage("The password for 127.0.0.1");
      if (entry) panel->showEntryProtected(false);
      panel->showSwitch("Save Password:", false);
      panel->show();
      return screen;
    };
  };
  const Case cases[] = {
      {"switch", "Auto Login", [](ButtonFocus& t) { return t.sessionEditor(); }},
      {"switch", "Communications",
       [](ButtonFocus& t) { return new MorDebugMenu(t.config_->features, t.config_->model.appTitle(), t.mail_); }},
      {"text-field", "Hostname", [](ButtonFocus& t) { return t.sessionEditor(); }},
      {"slider", "Transparency",
       [](ButtonFocus& t) {
         t.session_ = t.config_->model.defaultDictionaryForMode(0);
         auto* menu = new MorEmulationMenu(1, MorConfigDetailViewController::kModeTE);
         menu->useDictionary(&t.session_);
         return menu;
       }},
      {"row", "Portrait Settings", [](ButtonFocus& t) { return t.sessionEditor(); }},
      {"button", "Connect to Configuration", [](ButtonFocus& t) { return t.sessionEditor(); }},
      {"colour", "Color 1",
       [](ButtonFocus& t) {
         t.session_ = t.config_->model.defaultDictionaryForMode(0);
         return new MorColorPickerViewController(t.session_, false);
       }},
      {"choice", "BRITISH",
       [](ButtonFocus&) {
         auto* list = new MorSimpleSelector(2, "VT NRCS", {"AMERICAN", "BRITISH", "DUTCH"});
         list->selectByIndex(0);
         return list;
       }},
      {"list-row", "Emulations",
       [](ButtonFocus& t) {
         auto* list = MorEmulationViewController::initAsUNIX(t.config_->features);
         list->selectByEmulationNumber(11);
         return list;
       }},
      {"text-area", "Debug Log",
       [](ButtonFocus& t) -> QWidget* {
         auto* debug = new MorDebugMenu(t.config_->features, t.config_->model.appTitle(), t.mail_);
         QWidget* page = nullptr;
         QObject::connect(debug, &MorDebugMenu::pushScreen, [&page](QWidget* screen) { page = screen; });
         debug->form()->row("View Debug Log")->tap();
         delete debug;
         return page;
       }},
      {"url-field", "URL", [](ButtonFocus&) { return new MorBrowserToolbar(nullptr); }},
      {"alert-field", "Entry", alert(true)},
      {"alert-switch", "Save Password:", alert(false)},
  };
  std::filesystem::create_directories(std::string(BV_PICTURES_DIR) + "/focus-marks");
  for (const test::DesktopScheme& scheme : test::kDesktopSchemes) {
    test::ScopedDesktopScheme desktop(scheme);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.kind) + " " + c.control + " (" + scheme.name + ")");
      QWidget* w = window(c.make(*this));
      QWidget* control = nullptr;
      for (QWidget* x : w->findChildren<QWidget*>())
        if (x->accessibleName() == QString::fromUtf8(c.control) && x->isVisible() && (x->focusPolicy() & Qt::TabFocus))
          control = x;
      ASSERT_NE(control, nullptr);
      const std::optional<double> mark = test::focusMarkOnTab(
          w, control, QString("%1/focus-marks/%2-%3-%4.png").arg(BV_PICTURES_DIR, c.kind, QString::number(&c - cases), scheme.name));
      ASSERT_TRUE(mark) << "Tab never reached it";
      EXPECT_GE(*mark, 3.0);
      host_.reset();
    }
  }
}

}  // namespace
}  // namespace bv
