// The flat buttons of the settings screens (the rows of Global Options, the session
// editor, Debug Settings, the SSH keys and the export) and the browser's back and forward,
// under the offscreen platform on a light and a dark palette: Tab onto one draws a ring
// that stands out from what is around it, and Return presses it as a click does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <filesystem>
#include <cmath>
#include <functional>

#include "app/session_screen/browser_toolbar.h"
#include "app/settings_screens/debug_settings.h"
#include "app/settings_screens/export_screen.h"
#include "app/settings_screens/global_options.h"
#include "app/settings_screens/key_menu.h"
#include "app/settings_screens/session_editor.h"
#include "platform/forms/button_focus.h"
#include "platform/forms/forms.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "session/macros/macro_model.h"
#include "session/printing/print_config.h"
#include "support/qt_app.h"
#include "support/tempdir.h"
#include "support/test_config.h"
#include "support/test_mail.h"

namespace bv {
namespace {

double luminance(QRgb c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b) {
  const double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QPalette darkPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(45, 45, 48));
  p.setColor(QPalette::WindowText, QColor(230, 230, 230));
  p.setColor(QPalette::Base, QColor(30, 30, 32));
  p.setColor(QPalette::Text, QColor(230, 230, 230));
  p.setColor(QPalette::Button, QColor(60, 60, 64));
  p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  p.setColor(QPalette::Highlight, QColor(38, 79, 120));  // a dark theme's dim blue
  p.setColor(QPalette::HighlightedText, Qt::white);
  return p;
}

class ButtonFocus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::ensureQtApplication();
    installButtonFocus();
  }
  void SetUp() override {
    setenv("BRISVALE_HOME", docs_.path().c_str(), 1);
    setStandardUserDefaults(&defaults_);
    config_ = std::make_unique<test::TestConfig>();
    std::filesystem::create_directories(BV_PICTURES_DIR);
  }
  void TearDown() override {
    QApplication::setPalette(QPalette());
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
  };
  for (const bool dark : {false, true}) {
    QApplication::setPalette(dark ? darkPalette() : QPalette());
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
      // The ring along the left edge stands out from what was there.
      const int y = focused.height() / 2;
      EXPECT_GE(contrast(focused.pixel(1, y), unfocused.pixel(1, y)), 3.0)
          << std::hex << focused.pixel(1, y) << " on " << unfocused.pixel(1, y);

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

}  // namespace
}  // namespace bv
