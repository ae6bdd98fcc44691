// The print-screen key in the application: the on-screen keyboard's key (the keyboard
// delegate's printScreen) and the key value U+F72E from a hardware keyboard reach the
// session's screen print, which goes to the print service installed at launch; with the
// print-screen feature off the key value is typed like any other.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTest>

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
#include "session/runtime/app.h"
#include "support/qt_app.h"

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
  void jobFailed(const std::string&, const std::string&, bool, std::function<void(PrintDecision, const std::string&)> decide) override {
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
  void launchShowingAScreen(bool browserSwitch) {
    ASSERT_GT(listener.port(), 0);
    fcntl(listener.fd(), F_SETFL, O_NONBLOCK);
    ApplicationOptions o;
    o.clock = &clock;
    o.exit = [] {};
    o.printService = &printer;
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
    model.files().writeDictionary(d);
    model.tpxData().push_back(d);
    shell->configViewController()->connectWithDictionary(d);
    ASSERT_TRUE(runEventsUntil([&] { return (client = ::accept(listener.fd(), nullptr, nullptr)) >= 0; }, 10000));
    ASSERT_TRUE(runEventsUntil([&] { return shell->isConnected(); }, 10000));
    const char screen[] = "\x1b[2J\x1b[HON SCREEN\r\n";
    ASSERT_EQ(write(client, screen, sizeof screen - 1), static_cast<ssize_t>(sizeof screen - 1));
    ASSERT_TRUE(runEventsUntil([&] { return app_screen_text(shell->appRecord()).find("ON SCREEN") != std::string::npos; }, 10000));
  }
  MemoryUserDefaults defaults;
  ScopedSecretStore secrets{std::make_unique<MemorySecretStore>()};
  ManualClock clock;
  RecordingPrinter printer;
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

}  // namespace
}  // namespace bv::test
