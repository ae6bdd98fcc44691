// The print-screen key in the application: the on-screen keyboard's key (the keyboard
// delegate's printScreen) and the key value U+F72E from a hardware keyboard reach the
// session's screen print, which goes to the print service installed at launch; with the
// print-screen feature off the key value is typed like any other. Where the computer has
// no printer, a host's burst of prints is one question whose answer settles them all.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/alerts/alert_panel.h"
#include "app/onscreen_keyboard/keyboard_controller.h"
#include "app/onscreen_keyboard/keyboard_view.h"
#include "app/session_screen/terminal_view.h"
#include "app/session_screen/text_input.h"
#include "app/shell/application.h"
#include "app/shell/session_screen.h"
#include "lib/util/strings.h"
#include "platform/qt/run_loop.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/connections/peer.h"
#include "session/printing/print_service.h"
#include "session/printing/print_config.h"
#include "session/printing/printing.h"
#include "session/runtime/app.h"
#include "support/qt_app.h"
#include "support/scoped_env.h"

namespace bv::test {
namespace {

class RecordingPrinter : public PrintService {
 public:
  void print(const PrintDocument& d, std::function<void(PrintOutcome)> done) override {
    printed.push_back(d);
    done({});
  }
  bool savePdf(const PrintDocument&, const std::string&, std::string*) override { return true; }
  bool mail(const MailMessage&, std::string*) override { return true; }
  std::string encodeImage(const std::string&, int) override { return {}; }
  void jobFailed(const PrintDocument&, const std::string&, bool, std::function<void(PrintDecision, const std::string&)> decide) override {
    decide(PrintDecision::Discard, "");
  }
  void after(int, std::function<void()> fn) override { fn(); }
  std::vector<PrintDocument> printed;
};

std::string firstLine(const PrintDocument& d) {
  std::string out;
  if (d.pages.empty() || d.pages[0].lines.empty()) return out;
  for (char32_t c : d.pages[0].lines[0]) appendUtf8(out, static_cast<uint32_t>(c));
  return out;
}

class PrintKey : public ConnectionTest {
 protected:
  static void SetUpTestSuite() { ensureQtApplication(); }
  void SetUp() override {
    ConnectionTest::SetUp();
    setStandardUserDefaults(&defaults);
  }
  void TearDown() override {
    shell.reset();
    if (client >= 0) close(client);
    setStandardUserDefaults(nullptr);
    ConnectionTest::TearDown();
  }
  // Launches the application and connects it to a loopback host whose screen says
  // "ON SCREEN"; the browser switch on when a test needs browser mode.
  void launchShowingAScreen(bool browserSwitch, const std::vector<std::pair<std::string, std::string>>& entries = {}) {
    ASSERT_GT(listener.port(), 0);
    fcntl(listener.fd(), F_SETFL, O_NONBLOCK);
    ApplicationOptions o;
    o.clock = &clock;
    o.exit = [] {};
    o.printService = ownService ? nullptr : &printer;
    shell = std::make_unique<MorApplication>(o);
    shell->launch();
    ASSERT_TRUE(runEventsUntil([&] { return !shell->lifeCycle().activationPending(); }, 30000));
    if (browserSwitch) shell->features().set(MOR_FEATURE_WEB, true);
    MorConfigModel& model = shell->configModel();
    StringDict d = model.defaultDictionary();
    d.set("ConfigTitle", "Loopback");
    d.set("configType", "0");
    d.set("emulate", "10");
    d.set("node", "127.0.0.1");
    d.set("port", std::to_string(listener.port()));
    for (const auto& [key, value] : entries) d.set(key, value);
    model.files().writeDictionary(d);
    model.tpxData().push_back(d);
    shell->configViewController()->connectWithDictionary(d);
    ASSERT_TRUE(runEventsUntil([&] { return (client = ::accept(listener.fd(), nullptr, nullptr)) >= 0; }, 10000));
    ASSERT_TRUE(runEventsUntil([&] { return shell->isConnected(); }, 10000));
    const char screen[] = "\x1b[2J\x1b[HON SCREEN\r\n";
    ASSERT_EQ(write(client, screen, sizeof screen - 1), static_cast<ssize_t>(sizeof screen - 1));
    ASSERT_TRUE(runEventsUntil([&] { return app_screen_text(shell->appRecord()).find("ON SCREEN") != std::string::npos; }, 10000));
  }
  // The application's own print service where the computer has no printer (a print
  // server that is not there), the session printing what the host asks for to the
  // printer, each request a job of its own.
  void launchWithNoPrinter() {
    int nobody = 0;
    {
      LoopbackListener once;
      nobody = once.port();
    }
    noPrintServer.emplace("CUPS_SERVER", "127.0.0.1:" + std::to_string(nobody));
    ownService = true;
    StringDict direct = MorPrintConfigModel::defaultPrinterConfig();
    direct.set("ConfigTitle", "Direct");
    direct.set("spoolPrintJob", "0");
    ASSERT_TRUE(MorPrintConfigModel::writePrintConfig(direct));
    launchShowingAScreen(false, {{"printTransHash", direct.value("Filename")}});
  }
  std::optional<ScopedEnv> noPrintServer;
  MemoryUserDefaults defaults;
  ScopedSecretStore secrets{std::make_unique<MemorySecretStore>()};
  ManualClock clock;
  RecordingPrinter printer;
  bool ownService = false;  // the application's own print service, not the recording one
  std::unique_ptr<MorApplication> shell;
  LoopbackListener listener;
  int client = -1;
};

TEST_F(PrintKey, OnScreenAndHardwareKeysPrintTheScreen) {
  launchShowingAScreen(false);
  if (HasFatalFailure()) return;

  // The on-screen keyboard's print-screen key reaches its delegate, the session screen.
  MorKeyboardDelegate* keys = shell->frame()->keyboardController().delegate();
  ASSERT_EQ(keys, static_cast<MorKeyboardDelegate*>(shell->frame()));
  keys->printScreen(nullptr);
  ASSERT_EQ(printer.printed.size(), 1u);
  EXPECT_EQ(firstLine(printer.printed[0]), "ON SCREEN");
  // A hardware keyboard's print-screen value takes the key road's rule.
  shell->frame()->teView()->textInput().insertText(u"\uF72E", false);
  ASSERT_EQ(printer.printed.size(), 2u);
  EXPECT_EQ(firstLine(printer.printed[1]), "ON SCREEN");

  // With the feature off nothing is printed.
  shell->features().set(MOR_FEATURE_PRINT_SCREEN, false);
  keys->printScreen(nullptr);
  shell->frame()->teView()->textInput().insertText(u"\uF72E", false);
  EXPECT_EQ(printer.printed.size(), 2u);
  shell->features().set(MOR_FEATURE_PRINT_SCREEN, true);
}

// In browser mode the page is shown, not the terminal behind it: neither the on-screen
// key nor the hardware key value prints the hidden terminal's screen.
TEST_F(PrintKey, BrowserModePrintsNothing) {
  launchShowingAScreen(true);
  if (HasFatalFailure()) return;

  StringDict web = shell->configModel().defaultDictionary();
  web.set("configType", "1");
  web.set("node", "https://127.0.0.1:9/");
  shell->frame()->useDictionary(web, true);
  ASSERT_TRUE(shell->frame()->browserMode());
  MorKeyboardDelegate* keys = shell->frame()->keyboardController().delegate();
  keys->printScreen(nullptr);
  shell->frame()->teView()->textInput().insertText(u"\uF72E", false);
  EXPECT_EQ(printer.printed.size(), 0u);
}

// A host that asks for a screen print again and again where the computer has no
// printer: the jobs gather under one "Save as PDF" question that says how many wait, one
// Escape settles them all, and the window goes on answering the host throughout (what it
// sends after the burst shows behind the question) and the person after it.
TEST_F(PrintKey, AHostsBurstOfPrintsWithNoPrinterIsOneQuestion) {
  launchWithNoPrinter();
  if (HasFatalFailure()) return;
  app_s* app = shell->appRecord();

  constexpr int kBurst = 60;
  std::string burst;
  for (int i = 0; i < kBurst; ++i) burst += "\x1b[i";
  burst += "AFTER THE BURST\r\n";
  ASSERT_EQ(write(client, burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));

  // The person, at every turn of whichever loop runs: counts the questions that come and
  // what is up at once, and presses Escape once the question holds the whole burst and
  // the host's words after it have reached the screen behind it.
  size_t mostAtOnce = 0;
  int questions = 0, escapes = 0;
  bool wasUp = false, sawAfterBehind = false;
  std::string message;
  QTimer person;
  QElapsedTimer since;
  since.start();
  QObject::connect(&person, &QTimer::timeout, [&] {
    const std::vector<MorAlertView*> shown = MorAlertView::shown();
    // A failed check must not leave the test inside a question's loop: past the bound the
    // person answers whatever is up.
    if (since.elapsed() > 20000) {
      for (MorAlertView* alert : shown) alert->close();
      return;
    }
    mostAtOnce = std::max(mostAtOnce, shown.size());
    if (!shown.empty() && !wasUp) ++questions;
    wasUp = !shown.empty();
    if (shown.empty()) return;
    MorAlertView* alert = shown.back();
    message = alert->message();
    const bool whole = message.find("all " + std::to_string(kBurst) + " print jobs") != std::string::npos;
    sawAfterBehind = app_screen_text(app).find("AFTER THE BURST") != std::string::npos;
    if (whole && sawAfterBehind && escapes == 0) {
      EXPECT_EQ(alert->title(), "Save as PDF");
      QDir().mkpath(BV_PICTURES_DIR);
      shell->window()->grab().save(QString(BV_PICTURES_DIR) + "/print-burst-question.png");  // for a person to look at
      ++escapes;
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }
  });
  person.start(0);
  ASSERT_TRUE(runEventsUntil([&] { return escapes == 1 && app_print_pending(app) == 0 && MorAlertView::shown().empty(); },
                             30000))
      << "questions " << questions << ", up: " << message << ", pending " << app_print_pending(app);
  person.stop();
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(mostAtOnce, 1u);
  EXPECT_EQ(message, "Save Brisvale Print as PDF?\nThere is no printer on this computer.\nThe answer is for all 60 print "
                     "jobs that wait.");
  EXPECT_TRUE(sawAfterBehind) << "the host's output went on behind the question";

  // The person types on, and the host hears it.
  char drain[4096];
  fcntl(client, F_SETFL, O_NONBLOCK);
  while (read(client, drain, sizeof drain) > 0) {
  }
  shell->frame()->teView()->textInput().insertText(u"typed on", false);
  std::string heard;
  EXPECT_TRUE(runEventsUntil([&] {
    ssize_t n = read(client, drain, sizeof drain);
    if (n > 0) heard.append(drain, static_cast<size_t>(n));
    return heard.find("typed on") != std::string::npos;
  }, 10000)) << heard;
}

// One "Save as PDF…" answer saves every job the question gathered: the first where the
// person chose in the file dialog, the others beside it under the next names no file has.
TEST_F(PrintKey, OneSaveAnswerSavesEveryGatheredJobBesideTheChosenFile) {
  launchWithNoPrinter();
  if (HasFatalFailure()) return;
  app_s* app = shell->appRecord();
  const std::string folder = tempDir("saved");
  std::ofstream(folder + "/Jobs 2.pdf") << "kept";  // a name another file has
  const std::string burst = "\x1b[i\x1b[i\x1b[i";
  ASSERT_EQ(write(client, burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));

  int saves = 0, chosen = 0;
  QTimer person;
  QElapsedTimer since;
  since.start();
  QObject::connect(&person, &QTimer::timeout, [&] {
    const std::vector<MorAlertView*> shown = MorAlertView::shown();
    if (since.elapsed() > 20000) {  // never left inside a loop by a failed check
      for (MorAlertView* alert : shown) alert->close();
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      return;
    }
    if (!shown.empty() && saves == 0 && shown.back()->message().find("all 3 print jobs") != std::string::npos) {
      ++saves;
      QTest::mouseClick(shown.back()->button(1), Qt::LeftButton);
      return;
    }
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); dialog && chosen == 0) {
      ++chosen;
      dialog->selectFile(QString::fromStdString(folder + "/Jobs.pdf"));
      static_cast<QDialog*>(dialog)->accept();  // as its Save button does
    }
  });
  person.start(0);
  ASSERT_TRUE(runEventsUntil([&] { return chosen == 1 && app_print_pending(app) == 0 && MorAlertView::shown().empty(); },
                             30000))
      << "saves " << saves << ", chosen " << chosen << ", pending " << app_print_pending(app);
  person.stop();
  for (const char* name : {"Jobs.pdf", "Jobs 3.pdf", "Jobs 4.pdf"}) {
    std::ifstream in(folder + "/" + name, std::ios::binary);
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-") << name;
  }
  std::ifstream kept(folder + "/Jobs 2.pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
  EXPECT_FALSE(std::filesystem::exists(folder + "/Jobs 5.pdf"));
}

}  // namespace
}  // namespace bv::test
