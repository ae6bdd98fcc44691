// The Macros screen on a real X server (Xvfb) with a session logged in to the real
// telnetd of tests/peers: a person records a command and a secure text (typed into the
// masked secure-text row), saves the macro under a name and runs it from the list; the
// host sees the same bytes and answers with the same screen. The secure text stays out
// of the macro file. Skipped without Xvfb or telnetd.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/macros/macro_model.h"
#include "session/macros/macros.h"
#include "session/macros/read_file.h"
#include "app/macro_screens/macro_screen.h"
#include "session/connections/peer.h"
#include "session/runtime/app.h"
#include "app/delegate/session_delegate.h"
#include "platform/forms/forms.h"
#include "platform/qt/run_loop.h"
#include "platform/secrets/memory_secret_store.h"
#include "support/test_config.h"
#include "support/xvfb.h"

namespace bv::test {
namespace {

bool onPath(const std::string& program) {
  std::string out;
  return runCommand({"sh", "-c", "command -v " + program}, out, 5000) == 0;
}

class MacroScreenRoad : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    setenv("BRISVALE_HOME", home.c_str(), 1);
  }
  void TearDown() override {
    screen.reset();
    if (app) {
      app_macro_stop_playback(app);
      if (app->connection) app_disconnect(app);
      app->delegate = nullptr;
      delegate.reset();
      macros.setApp(nullptr);
      app_destroy(app);
    }
    MorKeyboard::setKeyMacros(nullptr);
    ConnectionTest::TearDown();
  }
  // A private X display for the one application of this program.
  bool startDisplay() {
    if (QCoreApplication::instance()) return true;
    xvfb = std::make_unique<PeerProcess>();
    if (!xvfb->start(xvfbCommand("1024x768x24"))) return false;
    std::string number;
    if (!xvfb->readLine(number, 20000) || number.empty()) return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "test_macro_screen_road";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    setAnimationDurationFactor(0);
    return true;
  }
  bool connectTo(int port) {
    auto* d = new MorDict();
    d->setStringForKey("node", "127.0.0.1");
    d->setIntForKey("port", port);
    d->setIntForKey("emulate", 10);
    d->setIntForKey("lines", 24);
    d->setIntForKey("col", 80);
    app_connect_using_dictionary(app, d);
    return runEventsUntil([&] { return app->socket > 0 || !app->connection; }, 15000) && app->socket > 0;
  }
  bool screenShows(const std::string& text, int timeoutMs = 30000) {
    return runEventsUntil([&] { return app_screen_text(app).find(text) != std::string::npos; }, timeoutMs);
  }
  void type(const std::string& text) {
    for (unsigned char c : text) app_onkey(app, c);
  }
  // A click on the row's control, as a person's pointer gives it.
  void click(MorForm* form, const char* title) {
    MorFormRow* row = form ? form->row(title) : nullptr;
    ASSERT_NE(row, nullptr) << title;
    QTest::mouseClick(row->control(), Qt::LeftButton);
    QApplication::processEvents();
  }
  void shot(const std::string& name) {
    std::string dir = std::string(BV_PICTURES_DIR) + "/macro-road";
    std::filesystem::create_directories(dir);
    QApplication::processEvents();
    EXPECT_TRUE(screen->grab().save(QString::fromStdString(dir + "/" + name + ".png")));
    // The display as the X server shows it (once the window has painted): the screen is
    // really there.
    QTest::qWait(200);
    std::string out;
    if (onPath("xwd") && onPath("convert")) {
      EXPECT_EQ(runCommand({"sh", "-c", "xwd -root -silent | convert xwd:- png:'" + dir + "/" + name + "-display.png'"},
                           out, 30000),
                0);
    }
  }

  std::unique_ptr<PeerProcess> xvfb;
  TestConfig config;  // the record's configuration model and switches
  app_s* app = nullptr;
  std::unique_ptr<SessionDelegate> delegate;
  MorMacroModel macros;
  MorMacroKeys macroKeys{macros};
  std::unique_ptr<MorMacroViewController> screen;
  PeerServer telnetd{"telnetd_peer.sh", "telnetd"};
  ScopedSecretStore secrets{std::make_unique<MemorySecretStore>()};
};

TEST_F(MacroScreenRoad, RecordSaveAndRunAgainstTelnetd) {
  if (!onPath("Xvfb")) GTEST_SKIP() << "no Xvfb";
  START_PEER_OR_SKIP(startServer(telnetd));
  ASSERT_TRUE(startDisplay());
  const std::string user = telnetd.value("USER"), password = telnetd.value("PASSWORD");

  app = app_create();
  app->configModel = &config.model;
  delegate = std::make_unique<SessionDelegate>(app);
  app->delegate = delegate.get();
  macros.setApp(app);
  installMacroModel(macros, macroKeys);
  ASSERT_TRUE(connectTo(telnetd.port));
  ASSERT_TRUE(screenShows("login:"));
  type(user + "\r");
  ASSERT_TRUE(screenShows("Password:"));
  type(password + "\r");
  ASSERT_TRUE(screenShows("bvpeer$")) << app_screen_text(app);

  screen = std::make_unique<MorMacroViewController>(macros, app, nullptr, kMacroTypeCharacter);
  screen->resize(540, 620);
  screen->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
  shot("1-list");

  // Record a command and a secure text on a clear screen.
  app_clear_emulator(app);
  click(screen->form(), "Record Macro");
  ASSERT_TRUE(app->macroRecording);
  type("echo road-$((6*7))\r");
  ASSERT_TRUE(screenShows("road-42"));
  ASSERT_TRUE(screenShows("\nbvpeer$")) << app_screen_text(app);
  click(screen->form(), "Enter Secure Text");
  MorFormRow* secure = screen->form()->row("Text");
  ASSERT_NE(secure, nullptr);
  auto* edit = static_cast<QLineEdit*>(secure->control());
  edit->setFocus();
  const std::string secret = "echo sec-$((5*5))";
  QTest::keyClicks(edit, QString::fromStdString(secret));
  shot("2-secure-entry");
  click(screen->form(), "Enter Text");
  type("\r");  // the secure text goes without a line end: the person ends the line
  ASSERT_TRUE(screenShows("sec-25")) << app_screen_text(app);
  ASSERT_TRUE(screenShows("sec-25\nbvpeer$")) << app_screen_text(app);  // the prompt after the answer
  const std::string recorded = app_screen_text(app);

  MorFormRow* name = screen->form()->row("Macro Name");
  ASSERT_NE(name, nullptr);
  auto* nameEdit = static_cast<QLineEdit*>(name->control());
  nameEdit->selectAll();
  QTest::keyClicks(nameEdit, "Road");
  shot("3-recording");
  click(screen->form(), "Save Macro");
  EXPECT_FALSE(app->macroRecording);
  ASSERT_NE(screen->form()->row("Road"), nullptr);
  shot("4-saved");
  ASSERT_EQ(macros.reloadMacros(kMacroTypeCharacter).size(), 1u);
  auto macro = macros.reloadMacros(kMacroTypeCharacter).front();
  EXPECT_EQ(macro->title, "Road");
  EXPECT_EQ(readFile(macro->path()).find("sec-"), std::string::npos) << readFile(macro->path());
  ASSERT_EQ(macro->secureActionDictionary().size(), 1u);
  EXPECT_EQ(macro->secureActionDictionary().begin()->second, secret);

  // Run it from the screen on a clear screen: the host answers with the same screen.
  app_clear_emulator(app);
  click(screen->form(), "Road");
  ASSERT_NE(screen->detailForm(), nullptr);
  shot("5-detail");
  click(screen->detailForm(), "Run Macro");
  EXPECT_NE(screen->form()->row("Cancel Playback"), nullptr);
  ASSERT_TRUE(screenShows("sec-25\nbvpeer$")) << app_screen_text(app);  // the answer and the prompt after it
  EXPECT_EQ(app_screen_text(app), recorded);
  ASSERT_TRUE(runEventsUntil([&] { return !app->macroPlaying; }, 30000));
  screen->refreshCurrent();
  EXPECT_NE(screen->form()->row("Record Macro"), nullptr);
  EXPECT_NE(screen->form()->row("Road"), nullptr) << "the macro is still listed";
  shot("6-played");
}

}  // namespace
}  // namespace bv::test
