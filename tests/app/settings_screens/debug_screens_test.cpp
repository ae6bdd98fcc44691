// Global Options' Debug Settings, Online Documentation and Legal rows under the offscreen
// platform: the debug switches stored and applied at once, the log mailed, viewed and
// deleted, its size; the documentation page handed to the desktop's opener (a stand-in
// on PATH); the licences page without a web engine. Pictures go to test-pictures/debug.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <filesystem>
#include <fstream>

#include "app/alerts/alert_panel.h"
#include "app/settings_screens/debug_settings.h"
#include "app/settings_screens/global_options.h"
#include "app/settings_screens/legal_screen.h"
#include "lib/tedebug/trace.h"
#include "platform/crash/crash_collector.h"
#include "platform/forms/forms.h"
#include "platform/settings/user_defaults.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/macros/macro_model.h"
#include "session/printing/print_config.h"
#include "support/desktop_schemes.h"
#include "support/qt_app.h"
#include "support/tempdir.h"
#include "support/test_mail.h"
#include "support/test_config.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

class DebugScreens : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::ensureQtApplication(); }
  void SetUp() override {
    setenv("BRISVALE_HOME", home_.path().c_str(), 1);
    setStandardUserDefaults(&defaults_);
    config_ = std::make_unique<test::TestConfig>();
  }
  void TearDown() override {
    TE_Trace_SetRoute(0);
    TE_Trace_SetMask(0);
    TE_Trace_SetShowTraceTime(false);
    config_.reset();
    setStandardUserDefaults(nullptr);
  }
  MorFeatureList& features() { return config_->features; }
  MorConfigModel& model() { return config_->model; }
  void writeLog(const std::string& text) {
    std::ofstream(MorFileHandler::debugLogFilePath(), std::ios::binary) << text;
  }
  void press(MorDebugMenu& m, const char* button) {
    ASSERT_NE(m.alertView(), nullptr);
    for (int i = 0; i < m.alertView()->buttonCount(); ++i)
      if (m.alertView()->button(i)->text() == button) return m.alertView()->button(i)->click();
    FAIL() << "no button " << button;
  }
  bool hasRowStartingWith(MorForm* form, const QString& start) {
    for (MorFormRow* r : form->rows())
      if (r->title().startsWith(start)) return true;
    return false;
  }
  test::TempDir home_;
  test::TestMail mail_;
  MemoryUserDefaults defaults_;
  std::unique_ptr<test::TestConfig> config_;
  MorPrintConfigModel printers_;  // the printer rows' configurations
  MorMacroModel macros_;
};

TEST_F(DebugScreens, GlobalOptionsOpensDebugSettingsDocumentationAndLegal) {
  features().set(MOR_FEATURE_5250, true);
  MorConfigEntryViewController options(model(), printers_, true);
  std::vector<QWidget*> pushed;
  QObject::connect(&options, &MorConfigEntryViewController::pushScreen, [&](QWidget* w) { pushed.push_back(w); });
  std::vector<std::string> opened;
  options.openUrl = [&](const std::string& url) { opened.push_back(url); };
  for (const char* title : {"Debug Settings", "Online Documentation", "Legal"}) {
    MorFormRow* r = options.form()->row(title);
    ASSERT_NE(r, nullptr) << title;
    EXPECT_TRUE(r->available()) << title;
  }
  options.form()->row("Debug Settings")->tap();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_NE(pushed[0]->findChild<MorDebugMenu*>(), nullptr);
  options.form()->row("Online Documentation")->tap();
  EXPECT_EQ(opened, std::vector<std::string>{kMorDocumentationUrl});
  options.form()->row("Legal")->tap();
  ASSERT_EQ(pushed.size(), 2u);
  auto* legal = pushed[1]->findChild<QTextBrowser*>();
  ASSERT_NE(legal, nullptr);
  const QString text = legal->toPlainText();
  for (const char* package : {"fonts-dejavu-core", "fonts-3270", "libssl3", "libssh-4", "libqt6widgets6", "zlib1g"})
    EXPECT_TRUE(text.contains(package)) << package;
  EXPECT_TRUE(text.contains("Copyright")) << "the licence texts themselves are shown";
  // Without the 5250 mode there is no Legal row.
  features().set(MOR_FEATURE_5250, false);
  options.initializeCells();
  EXPECT_EQ(options.form()->row("Legal"), nullptr);
}

// The default opener is the desktop's xdg-open: a stand-in on PATH records what it got.
TEST_F(DebugScreens, OnlineDocumentationGoesToTheDesktopsOpener) {
  const std::string bin = home_.path() + "/bin", record = home_.path() + "/opened";
  fs::create_directories(bin);
  {
    std::ofstream s(bin + "/xdg-open");
    s << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record << ".tmp' && mv '" << record << ".tmp' '" << record << "'\n";
  }
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  const std::string oldPath = getenv("PATH");
  setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
  MorConfigEntryViewController options(model(), printers_, true);
  options.form()->row("Online Documentation")->tap();
  const bool arrived = QTest::qWaitFor([&] { return fs::exists(record); }, 60000);
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(arrived);
  std::ifstream in(record);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, kMorDocumentationUrl);
}

// The built-in addresses are placeholders: each is a setting with that default.
TEST_F(DebugScreens, PlaceholderAddressesAreSettingsWithTheirDefaults) {
  struct Case {
    const char* setting;
    std::function<std::string()> read;
    const char* builtIn;
  } const cases[] = {
      {"documentationUrl", MorDocumentationUrl, kMorDocumentationUrl},
      {"supportAddress", MorSupportAddress, kMorSupportAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(c.read(), c.builtIn);
    EXPECT_NE(std::string(c.builtIn).find("brisvale.example"), std::string::npos);
    standardUserDefaults().setObject(UserDefaults::prefixed(c.setting), std::string("site@example.org"));
    EXPECT_EQ(c.read(), "site@example.org");
    standardUserDefaults().setObject(UserDefaults::prefixed(c.setting), std::string());
    EXPECT_EQ(c.read(), c.builtIn) << "an empty setting keeps the default";
    standardUserDefaults().removeObject(UserDefaults::prefixed(c.setting));
  }
  // The screens use them.
  standardUserDefaults().setObject(UserDefaults::prefixed("documentationUrl"), std::string("https://docs.example.org/"));
  MorConfigEntryViewController options(model(), printers_, true);
  std::vector<std::string> opened;
  options.openUrl = [&](const std::string& url) { opened.push_back(url); };
  options.form()->row("Online Documentation")->tap();
  EXPECT_EQ(opened, std::vector<std::string>{"https://docs.example.org/"});
  standardUserDefaults().removeObject(UserDefaults::prefixed("documentationUrl"));
}

TEST_F(DebugScreens, SwitchesAreStoredAndTracedAtOnce) {
  features().set(MOR_FEATURE_3270, true);
  defaults_.setObject(UserDefaults::prefixed("fontDebug"), std::string("YES"));
  defaults_.setObject(UserDefaults::prefixed("sshDebug"), true);
  MorDebugMenu menu(features(), "Brisvale", mail_);
  EXPECT_EQ(menu.form()->row("SSH"), nullptr);
  ASSERT_NE(menu.form()->row("IBM Screen"), nullptr);
  EXPECT_EQ(menu.form()->row("Fonts")->shownValue(), "1") << "a choice stored as text shows on";
  menu.form()->row("IBM Screen")->enter("1");
  EXPECT_TRUE(defaults_.boolForKey(UserDefaults::prefixed("dump3270Debug")));
  EXPECT_FALSE(defaults_.hasKey(UserDefaults::prefixed("sshDebug")));
  EXPECT_EQ(TE_Trace_Mask(), 0x40u | 0x80u | 0x80000u);
  // The trace log the switches feed is private.
  TE_Trace(kTraceErrors, "private line\n");
  struct stat st {};
  ASSERT_EQ(stat(MorFileHandler::debugLogFilePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(MorFileHandler::debugLogPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  menu.form()->row("IBM Screen")->enter("0");
  EXPECT_EQ(TE_Trace_Mask(), 0x40u | 0x80u);
  // Crash collection is switched off here too.
  ASSERT_NE(menu.form()->row("Collect Crash Reports"), nullptr);
  EXPECT_EQ(menu.form()->row("Collect Crash Reports")->shownValue(), "1");
  menu.form()->row("Collect Crash Reports")->enter("0");
  EXPECT_TRUE(MorCrashCollector::collectionDisabled());
}

TEST_F(DebugScreens, LogIsViewedMailedAndDeletedAndItsSizeShown) {
  writeLog(std::string(1535, 'a'));
  MorDebugMenu menu(features(), "Brisvale", mail_);
  EXPECT_NE(menu.form()->row("Log Size: 1 KiB"), nullptr);
  writeLog(std::string(1536, 'b') + "\nlast line\n");
  menu.refreshLogSize();
  EXPECT_NE(menu.form()->row("Log Size: 2 KiB"), nullptr);

  QWidget* shown = nullptr;
  QObject::connect(&menu, &MorDebugMenu::pushScreen, [&](QWidget* w) { shown = w; });
  menu.form()->row("View Debug Log")->tap();
  ASSERT_NE(shown, nullptr);
  // The viewer comes in a page with its way back.
  auto* viewer = shown->findChild<QPlainTextEdit*>();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isReadOnly());
  EXPECT_TRUE(viewer->toPlainText().endsWith("last line\n"));
  delete shown;

  std::vector<MailMessage> sent;
  std::vector<std::string> attached;
  mail_.handOff = [&](const MailMessage& m, std::string*) {
    sent.push_back(m);
    for (const MailAttachment& a : m.attachments) attached.push_back(test::readFile(a.path));
    return true;
  };
  menu.form()->row("Email Debug Log")->tap();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].subject, "Brisvale Debug Trace");
  EXPECT_EQ(sent[0].body, "Debug trace log\n\n");
  EXPECT_EQ(sent[0].recipient, kMorSupportAddress);
  ASSERT_EQ(sent[0].attachments.size(), 1u);
  EXPECT_EQ(sent[0].attachments[0].name, "debug.txt");
  EXPECT_EQ(sent[0].attachments[0].mimeType, "text/plain");
  EXPECT_EQ(attached[0], test::readFile(MorFileHandler::debugLogFilePath()));
  struct stat st {};
  ASSERT_EQ(stat(sent[0].attachments[0].path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A mail program that cannot take it: said so.
  mail_.handOff = [](const MailMessage&, std::string* reason) {
    *reason = "There is no mail program set up on this computer.";
    return false;
  };
  menu.form()->row("Email Debug Log")->tap();
  ASSERT_NE(menu.alertView(), nullptr);
  EXPECT_EQ(menu.alertView()->title(), "Cannot Send Email");
  press(menu, "OK");

  menu.form()->row("Delete Debug Log")->tap();
  ASSERT_NE(menu.alertView(), nullptr);
  EXPECT_EQ(menu.alertView()->title(), "Delete Log File");
  EXPECT_EQ(menu.alertView()->message(), "Are you sure you want to delete your log file?");
  press(menu, "Cancel");
  EXPECT_TRUE(fs::exists(MorFileHandler::debugLogFilePath()));
  menu.form()->row("Delete Debug Log")->tap();
  press(menu, "Delete");
  EXPECT_FALSE(fs::exists(MorFileHandler::debugLogFilePath()));
  EXPECT_NE(menu.form()->row("Log Size: 0 KiB"), nullptr);

  // Without a log the mail goes without an attachment.
  sent.clear();
  mail_.handOff = [&](const MailMessage& m, std::string*) {
    sent.push_back(m);
    return true;
  };
  menu.form()->row("Email Debug Log")->tap();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].attachments.empty());
}

// The mail's subject shows a received configuration's title as a name is shown.
TEST_F(DebugScreens, TheMailedLogsSubjectShowsTheTitleAsANameIsShown) {
  MorDebugMenu menu(features(), "Site\xE2\x80\xAE" "A\r\n", mail_);
  std::vector<MailMessage> sent;
  mail_.handOff = [&](const MailMessage& m, std::string*) {
    sent.push_back(m);
    return true;
  };
  menu.form()->row("Email Debug Log")->tap();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].subject, "Site\\u202EA\\r\\n Debug Trace");
}

// Pictures of the debug settings and the legal page on the phone and the tablet, on a
// light and a dark desktop scheme, for a person to look at (test-pictures/debug); every
// text of Debug Settings stands 4.5:1 against its ground on both.
TEST_F(DebugScreens, PicturesReadOnALightAndADarkScheme) {
  fs::create_directories(std::string(BV_PICTURES_DIR) + "/debug");
  features().set(MOR_FEATURE_MACRO, true);
  features().set(MOR_FEATURE_SCANNER, true);
  features().set(MOR_FEATURE_PRINT_SCREEN, true);
  writeLog(std::string(5000, 'x'));
  defaults_.setObject(UserDefaults::prefixed("commDebug"), true);
  for (const test::DesktopScheme& scheme : test::kDesktopSchemes)
  for (bool phone : {false, true}) {
    test::ScopedDesktopScheme desktop(scheme);
    const std::string device = std::string(phone ? "phone" : "tablet") + (std::string(scheme.name) == "dark" ? "-dark" : "");
    SCOPED_TRACE(device);
    const QSize screen = phone ? QSize(375, 667) : QSize(703, 768);
    MorDebugMenu menu(features(), "Brisvale", mail_);
    menu.resize(screen);
    menu.show();
    QApplication::processEvents();
    QImage grab = menu.grab().toImage();
    EXPECT_TRUE(grab.save(QString::fromStdString(std::string(BV_PICTURES_DIR) + "/debug/" + device + "-debug-settings.png")));
    for (const std::string& fault : test::unreadableTexts(&menu, grab)) ADD_FAILURE() << "hard to read: " << fault;
    QWidget* contents = menu.form()->findChild<QWidget*>("formContents");
    ASSERT_NE(contents, nullptr);
    QImage whole = contents->grab().toImage();
    whole.save(QString::fromStdString(std::string(BV_PICTURES_DIR) + "/debug/" + device + "-debug-settings-whole.png"));
    for (const std::string& fault : test::unreadableTexts(contents, whole)) ADD_FAILURE() << "hard to read: " << fault;
    std::unique_ptr<QTextBrowser> legal(makeLegalScreen());
    legal->resize(screen);
    legal->show();
    QApplication::processEvents();
    EXPECT_TRUE(legal->grab().toImage().save(QString::fromStdString(std::string(BV_PICTURES_DIR) + "/debug/" + device + "-legal.png")));
  }
}

}  // namespace
}  // namespace bv
