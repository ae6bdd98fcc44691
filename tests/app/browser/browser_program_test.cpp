// The real program holding a browser configuration, started as the set-up starts it (as
// root on a test machine, with nothing in its environment about the web engine's
// sandbox), on a real X server (Xvfb) against a plain web server on loopback: it starts,
// shows the page under the browser toolbar and reaches the configuration list; a person
// with a keyboard alone leaves the page for the toolbar, walks it, goes back and forward
// and opens the configurations.
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <set>

#include "app/shell/real_program.h"
#include "support/python.h"

namespace bv::test {
namespace {

class BrowserProgram : public RealProgram {
 protected:
  std::string pictureFolder() const override { return "browser-program"; }
  void SetUp() override {
    RealProgram::SetUp();
    documents = home + "/documents";
    fs::create_directories(documents + "/tpxfiles");
    pages = home + "/pages";
    fs::create_directories(pages);
    // The engine's sandbox is the program's own business: nothing here turns it off.
    unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    if (const char* h = getenv("HOME")) savedHome = h;
    setenv("HOME", home.c_str(), 1);
    programKeepsLibraryAllocations();
  }
  void TearDown() override {
    RealProgram::TearDown();
    web.reset();
  }
  // Two pages of one colour each, served over http on loopback; the browser
  // configuration opens the first and is the one the program applies at its start.
  bool serveAndConfigure() {
    std::ofstream(pages + "/green.html") << "<!DOCTYPE html><html><body style='background: rgb(0,160,0)'>"
                                            "<h1>Green</h1></body></html>";
    std::ofstream(pages + "/blue.html") << "<!DOCTYPE html><html><body style='background: rgb(0,0,200)'>"
                                           "<h1>Blue</h1></body></html>";
    web = std::make_unique<PeerProcess>();
    if (!web->start({python3(), "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", pages}))
      return false;
    std::string line;
    if (!web->readLine(line, 30000)) return false;
    const auto at = line.find(" port ");
    if (at == std::string::npos) return false;
    port = std::stoi(line.substr(at + 6));
    // The start page may ask for the on-screen keyboard through the bridge.
    if (keyboardPage)
      std::ofstream(pages + "/green.html") << "<!DOCTYPE html><html><body style='background: rgb(0,160,0)'>"
                                              "<h1>Green</h1><script>const ask = setInterval(() => {"
                                              " if (!window.Morrant) return; clearInterval(ask);"
                                              " Morrant.call('/keyboard', 'showKeyboard', [], () => {}); }, 100);"
                                              "</script></body></html>";
    std::ofstream(documents + "/tpxfiles/Web.tpx")
        << "ConfigTitle=Web\nFilename=Web.tpx\nconfigType=1\nnode=" << page("green") << "\n"
        << "kbdLayoutP=PC English.P\nkbdLayoutL=PC English.L\nkbdKeypadLayoutP=None\nkbdKeypadLayoutL=None\n"
        << "kbdExternalLayoutP=None\nkbdExternalLayoutL=None\n";
    std::ofstream(documents + "/settings.ini") << "[General]\norg.brisvale.currentConfig=s:Web.tpx\n"
                                               << "org.brisvale.hideTitleBar=b:" << (hiddenBar ? 1 : 0) << "\n";
    return true;
  }
  std::string page(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + name + ".html";
  }
  // The colour of the page's middle on the X display (at that fraction of its height),
  // once it is the one wanted.
  bool pageShows(QColor want, const std::string& step, double down = 0.75) {
    Rect r;
    if (!waitFor("Web_Page", &r)) return false;
    for (int tries = 0; tries < 300; ++tries) {
      std::string out;
      const std::string file = shots + "/" + step + ".png";
      if (runCommand({"sh", "-c", "xwd -root -silent | convert xwd:- png:'" + file + "'"}, out, 30000) != 0)
        return false;
      const QColor seen = QImage(QString::fromStdString(file)).pixelColor(r.x + r.w / 2, r.y + static_cast<int>(r.h * down));
      if (std::abs(seen.red() - want.red()) < 24 && std::abs(seen.green() - want.green()) < 24 &&
          std::abs(seen.blue() - want.blue()) < 24)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  std::string focus() {
    for (const auto& [name, r] : readMap())
      if (name.rfind("focus:", 0) == 0) return name.substr(6);
    return "";
  }
  // Every control the map lists, the keyboard's to reach.
  std::set<std::string> controls() {
    std::set<std::string> out;
    for (const auto& [name, r] : readMap())
      if (name.rfind("control:", 0) == 0) out.insert(name.substr(8));
    return out;
  }
  bool focusBecomes(const std::function<bool(const std::string&)>& ok) {
    for (int waited = 0; waited < 20000; waited += 50) {
      if (ok(focus())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool focusIs(const std::string& name) {
    return focusBecomes([&](const std::string& v) { return v == name; });
  }
  std::string debugLog() {
    std::string all;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(documents + "/debug", ec)) {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      all += text.str();
    }
    return all;
  }
  void startBrowser() {
    ASSERT_TRUE(serveAndConfigure()) << "the web server did not start: " << (web ? web->errors() : "");
    startProgram(documents);
    ASSERT_TRUE(waitFor(hiddenBar ? "Web_Page" : "Browser_Toolbar")) << "the program did not show the browser; "
                                                                      << program->errors();
    // A page that asks for the keyboard has it over its lower part: look above it.
    ASSERT_TRUE(pageShows(QColor(0, 160, 0), "01-page", keyboardPage ? 0.2 : 0.75))
        << "the page never showed; " << program->errors();
  }

  std::string documents, pages;
  bool hiddenBar = false;     // the title bar hidden (Hide Title Bar on)
  bool keyboardPage = false;  // the start page shows the on-screen keyboard
  std::unique_ptr<PeerProcess> web;
  int port = 0;
};

#define NEEDS_X()                                                                                       \
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)"; \
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start"

// Run as root the engine's sandbox cannot start, and its refusal used to end the program
// before the window showed, at every start. The program starts, shows the page (the
// engine running without its sandbox, as the trace says) and reaches the list.
TEST_F(BrowserProgram, StartsWithABrowserConfigurationAndReachesTheList) {
  NEEDS_X();
  startBrowser();
  if (HasFatalFailure()) return;
  snapshot("01-page");
  if (geteuid() == 0)
    EXPECT_NE(debugLog().find("the web engine runs without its sandbox"), std::string::npos) << debugLog();
  click("Config");
  ASSERT_TRUE(waitFor("row:Web")) << "the configuration list did not come; " << program->errors();
  snapshot("02-list");
}

// From the page Ctrl+Tab leads into the toolbar, whose controls are named and walked by
// Tab (the address field's clear button too), and past its end Tab goes into the page
// again: the walk reaches every control of the screen; Alt+Left and Alt+Right go back and forward; Space on Config opens the list.
TEST_F(BrowserProgram, TheToolbarAnswersTheKeyboard) {
  NEEDS_X();
  startBrowser();
  if (HasFatalFailure()) return;
  click("Web_Page");
  ASSERT_TRUE(focusBecomes([](const std::string& v) { return !v.empty(); }));
  const std::string inPage = focus();
  const std::set<std::string> all = controls();
  ASSERT_TRUE(all.count("Config")) << "the map lists no controls";
  key("ctrl+Tab");
  ASSERT_TRUE(focusIs("Back")) << "Ctrl+Tab did not leave the page: " << focus();
  std::vector<std::string> walked{"Back"};
  for (int i = 0; i < 6; ++i) {
    const std::string before = focus();
    key("Tab");
    ASSERT_TRUE(focusBecomes([&](const std::string& v) { return !v.empty() && v != before; }))
        << "Tab did not move the focus from " << before;
    walked.push_back(focus());
    if (walked.back() == inPage) break;
  }
  EXPECT_EQ(walked, (std::vector<std::string>{"Back", "Forward", "Config", "URL", "Clear_Address", inPage}));
  for (const std::string& c : all)
    EXPECT_NE(std::find(walked.begin(), walked.end(), c), walked.end()) << "Tab never reached " << c;
  key("ctrl+shift+Tab");
  ASSERT_TRUE(focusIs("Clear_Address")) << "Ctrl+Shift+Tab did not leave the page for the toolbar's end";

  // A typed address, then back and forward by the keys, from the toolbar and the page.
  key("shift+Tab");
  ASSERT_TRUE(focusIs("URL"));
  key("ctrl+a");
  type(page("blue"));
  key("Return");
  ASSERT_TRUE(pageShows(QColor(0, 0, 200), "03-typed-address"));
  key("alt+Left");
  ASSERT_TRUE(pageShows(QColor(0, 160, 0), "04-back")) << "Alt+Left did not go back";
  click("Web_Page");
  key("alt+Right");
  ASSERT_TRUE(pageShows(QColor(0, 0, 200), "05-forward")) << "Alt+Right did not go forward";

  key("ctrl+Tab");
  ASSERT_TRUE(focusIs("Back"));
  key("Tab");
  key("Tab");
  ASSERT_TRUE(focusIs("Config"));
  key("space");
  ASSERT_TRUE(waitFor("row:Web")) << "Config did not open the configuration list";
  snapshot("06-list-by-keyboard");
}

// With Hide Title Bar on, the keyboard is not stuck in the page: Ctrl+Tab brings the
// toolbar back with the focus on its first control, and Tab walks it.
TEST_F(BrowserProgram, WithTheTitleBarHiddenCtrlTabBringsTheToolbarBack) {
  NEEDS_X();
  hiddenBar = true;
  startBrowser();
  if (HasFatalFailure()) return;
  EXPECT_EQ(controls().count("Config"), 0u) << "the toolbar shows with Hide Title Bar on";
  click("Web_Page");
  ASSERT_TRUE(focusBecomes([](const std::string& v) { return !v.empty(); }));
  key("ctrl+Tab");
  ASSERT_TRUE(focusIs("Back")) << "Ctrl+Tab stayed in the page: " << focus();
  key("Tab");
  ASSERT_TRUE(focusIs("Forward"));
  snapshot("07-hidden-bar-brought-back");
}

// The on-screen keys type into the address field while it is edited: a tap on a key
// leaves the focus in the field (it went to the page, which got the letters), and Return
// on the keyboard loads the address typed.
TEST_F(BrowserProgram, OnScreenKeysTypeTheAddress) {
  NEEDS_X();
  keyboardPage = true;
  startBrowser();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitFor("b")) << "the page's keyboard did not show";
  click("URL");
  ASSERT_TRUE(focusIs("URL"));
  // Before "green" of ".../green.html".
  key("End");
  for (int i = 0; i < 5; ++i) key("Left");
  auto tap = [&](const std::vector<std::string>& names) {
    for (const std::string& name : names)
      if (readMap().count(name)) return click(name);
    ADD_FAILURE() << "no key " << names.front() << " shows";
  };
  for (int i = 0; i < 5; ++i) tap({"Backspace", "Delete", "Del", "BS"});
  EXPECT_TRUE(focusIs("URL")) << "a tap on a key took the focus to " << focus();
  for (const char* letter : {"b", "l", "u", "e"}) tap({letter});
  EXPECT_TRUE(focusIs("URL")) << "a tap on a key took the focus to " << focus();
  snapshot("08-address-typed-by-keys");
  tap({"Return", "Enter"});
  // Above the keyboard, which lies over the page's lower part.
  ASSERT_TRUE(pageShows(QColor(0, 0, 200), "09-typed-page", 0.2)) << "the address typed on the keys did not load";
}

}  // namespace
}  // namespace bv::test
