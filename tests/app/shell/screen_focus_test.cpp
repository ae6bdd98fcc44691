// The keyboard after every screen change of the real program, on a real X server (Xvfb)
// with real X key events, against the real telnetd and a page served on loopback: the
// configuration list at start, a terminal session shown after the list, a browser session
// and a terminal session in turn, the configuration screens closed, a question answered
// over the page and over the terminal. After each change the person types at once, with
// no click, into what has the focus: the user name, password and a command reach the
// host; the words typed into the page reach its field; the arrows move the list's rows.
// What has the program's keyboard focus comes from its map (--ui-map).
#include <QColor>
#include <QImage>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "app/shell/real_program.h"
#include "support/python.h"

namespace bv::test {
namespace {

class ScreenFocus : public RealProgram {
 protected:
  std::string pictureFolder() const override { return "screen-focus"; }
  void SetUp() override {
    RealProgram::SetUp();
    documents = home + "/documents";
    fs::create_directories(documents + "/tpxfiles");
    pages = home + "/pages";
    fs::create_directories(pages);
    // The web engine as the program starts it: its sandbox is the program's business.
    unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    if (const char* h = getenv("HOME")) savedHome = h;
    setenv("HOME", home.c_str(), 1);
    // The web engine keeps allocations for the life of the process too, and frees some of
    // its own objects through a base type of another size (the engine's, not ours to
    // mend): the sanitizer build's checks of the program are told so, the rest stay on.
    programKeepsLibraryAllocations("leak:libQt6WebEngineCore.so\n");
    if (const char* asan = getenv("ASAN_OPTIONS")) savedAsan = asan;
    setenv("ASAN_OPTIONS", ((savedAsan ? *savedAsan + ":" : std::string()) + "new_delete_type_mismatch=0").c_str(), 1);
  }
  void TearDown() override {
    if (savedAsan)
      setenv("ASAN_OPTIONS", savedAsan->c_str(), 1);
    else
      unsetenv("ASAN_OPTIONS");
    RealProgram::TearDown();
    web.reset();
  }
  // A character-terminal configuration at the host on this port.
  void configuration(const std::string& title, int port) {
    std::ofstream(documents + "/tpxfiles/" + title + ".tpx")
        << "ConfigTitle=" << title << "\ncommtype=0\nnode=127.0.0.1\nport=" << port
        << "\nemulate=12\nlines=24\ncol=80\n";
  }
  // A browser configuration "Web" at a page whose field has the focus: a word typed into
  // it turns the page that colour, "ask" asks a question (the page's alert). The page tells
  // its server, whose log the test reads at once, the moment its field first has the page's
  // keyboard (the caret a person sees; it turns green then), and each key it hears. Keys
  // typed before that moment go nowhere in any browser; every key after it must land.
  bool servePage() {
    std::ofstream(pages + "/field.html")
        << "<!DOCTYPE html><html><body style='background: rgb(90,90,90)'><input id='typed' autofocus>"
           "<script>const field = document.getElementById('typed');"
           "const tell = what => { new Image().src = '/told?' + encodeURIComponent(what); };"
           "window.addEventListener('keydown', e => tell('key ' + e.key), true);"
           "let shown = false;"
           "const ready = () => {"
           " if (!shown && document.hasFocus() && document.activeElement === field) {"
           "  shown = true; document.body.style.background = 'rgb(0,160,0)'; tell('ready'); } };"
           "field.addEventListener('focus', ready); window.addEventListener('focus', ready); ready();"
           "const colours = {blue: 'rgb(0,0,200)', red: 'rgb(200,0,0)'};"
           "field.addEventListener('input', () => {"
           " if (field.value.endsWith('ask')) { field.value = ''; alert('Asked'); }"
           " for (const word in colours)"
           "  if (field.value.endsWith(word)) { document.body.style.background = colours[word]; field.value = ''; }"
           "});</script></body></html>";
    web = std::make_unique<PeerProcess>();
    if (!web->start({python3(), "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", pages}))
      return false;
    std::string line;
    if (!web->readLine(line, 30000)) return false;
    const auto at = line.find(" port ");
    if (at == std::string::npos) return false;
    pageUrl = "http://127.0.0.1:" + std::to_string(std::stoi(line.substr(at + 6))) + "/field.html";
    std::ofstream(documents + "/tpxfiles/Web.tpx")
        << "ConfigTitle=Web\nFilename=Web.tpx\nconfigType=1\nnode=" << pageUrl
        << "\nkbdLayoutP=PC English.P\nkbdLayoutL=PC English.L\nkbdKeypadLayoutP=None\n"
           "kbdKeypadLayoutL=None\nkbdExternalLayoutP=None\nkbdExternalLayoutL=None\n";
    return true;
  }
  // The colour of the page's lower middle on the X display, once it is the one wanted.
  bool pageShows(QColor want, const std::string& step) {
    Rect r;
    if (!waitFor("Web_Page", &r)) return false;
    const std::string file = shots + "/" + step + ".png";
    for (int tries = 0; tries < 300; ++tries) {
      std::string out;
      if (runCommand({"sh", "-c", "xwd -root -silent | convert xwd:- png:'" + file + "'"}, out, 30000) != 0)
        return false;
      const QColor seen = QImage(QString::fromStdString(file)).pixelColor(r.x + r.w / 2, r.y + r.h * 3 / 4);
      if (std::abs(seen.red() - want.red()) < 24 && std::abs(seen.green() - want.green()) < 24 &&
          std::abs(seen.blue() - want.blue()) < 24)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // What the pages told their server, in order ("ready", "key b" ...).
  std::vector<std::string> told() {
    std::vector<std::string> lines;
    std::istringstream log(web->errors());
    for (std::string line; std::getline(log, line);) {
      const auto at = line.find("GET /told?");
      if (at == std::string::npos) continue;
      const std::string what = line.substr(at + 10, line.find(' ', at + 10) - at - 10);
      lines.push_back(QUrl::fromPercentEncoding(QByteArray::fromStdString(what)).toStdString());
    }
    return lines;
  }
  // Waits for the next page loaded to have its field ready for the keyboard.
  bool nextPageReady() {
    for (int waited = 0; waited < 60000; waited += 10) {
      const std::vector<std::string> lines = told();
      if (std::count(lines.begin(), lines.end(), "ready") > pagesReady) {
        ++pagesReady;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The keys the page heard since it was last ready.
  std::string keysHeard() {
    const std::vector<std::string> lines = told();
    const auto last = std::find(lines.rbegin(), lines.rend(), "ready");
    std::string keys;
    for (auto it = last.base(); it != lines.end(); ++it) keys += (keys.empty() ? "" : " ") + it->substr(4);
    return "[" + keys + "]";
  }
  // The value of the map's line "KIND:VALUE" (focus, selected); empty when there is none.
  std::string state(const std::string& kind) {
    for (const auto& [name, r] : readMap())
      if (name.rfind(kind + ":", 0) == 0) return name.substr(kind.size() + 1);
    return "";
  }
  bool waitState(const std::string& kind, const std::string& want) {
    for (int waited = 0; waited < 60000; waited += 50) {
      if (state(kind) == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The list's rows as they show, from the top.
  std::vector<std::string> rowsFromTop() {
    std::vector<std::pair<int, std::string>> rows;
    for (const auto& [name, r] : readMap())
      if (name.rfind("row:", 0) == 0) rows.emplace_back(r.y, name.substr(4));
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.second);
    return names;
  }
  // The keyboard on the page (the web view), as the person sees it there, before the
  // word: a focus still on its way from the screen before takes nothing of it. The word
  // typed then turns the page that colour (darker under a question's dimming).
  void pageTakesWord(const char* word, QColor colour, const std::string& step, bool dimmed = false) {
    if (dimmed) colour = QColor(colour.red() * 153 / 255, colour.green() * 153 / 255, colour.blue() * 153 / 255);
    ASSERT_TRUE(waitUntil([&] { return state("focus").rfind("QQuickWidget", 0) == 0; }))
        << "the keyboard is not on the page: the focus: " << state("focus");
    type(word);
    EXPECT_TRUE(pageShows(colour, step)) << "\"" << word << "\" typed did not reach the page's field; the page heard "
                                         << keysHeard() << "; the focus: " << state("focus");
  }
  // Presses the key until the map's state of that kind (focus, selected) is `want`, the
  // focus never on a button of a waiting question (`question`).
  void pressUntil(const std::string& kind, const std::string& want, const std::string& press,
                  const std::set<std::string>& question) {
    for (int i = 0; i < 20 && state(kind) != want; ++i) {
      const std::string before = state(kind);
      key(press);
      ASSERT_TRUE(waitUntil([&] { return state(kind) != before; }, 10000)) << press << " moved nothing from " << before;
      ASSERT_FALSE(question.count(state("focus"))) << press << " walked into the waiting question";
    }
    ASSERT_EQ(state(kind), want);
  }
  // The configuration's row, then the editor's Connect.
  void connectTo(const std::string& title) {
    click("row:" + title);
    click("Connect_to_Configuration");
  }
  void logIn() { logInAt(telnetd); }
  int deadPort() {
    LoopbackListener once;
    return once.port();
  }

  PeerServer telnetd{"telnetd_peer.sh", "telnetd"};  // ended by the base's TearDown
  std::string documents, pages, pageUrl;
  std::unique_ptr<PeerProcess> web;
  long pagesReady = 0;  // the pages whose readiness was seen
  std::optional<std::string> savedAsan;
};

// Each change a person makes, then what has the focus and where the keys typed at once
// land. The walk goes on from where the change before left the program.
TEST_F(ScreenFocus, AfterEveryScreenChangeTheKeysGoWhereThePersonLooks) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  ASSERT_TRUE(servePage()) << "the web server did not start: " << (web ? web->errors() : "");
  configuration("Charlie", telnetd.port);
  configuration("Dead", deadPort());
  startProgram(documents);
  ASSERT_TRUE(waitFor("row:Local_Telnet")) << program->errors();
  // The window has the keyboard, as a window manager gives it to a new window.
  std::string id, out;
  ASSERT_EQ(runCommand({"xdotool", "search", "--sync", "--onlyvisible", "--class", "brisvale"}, id, 30000), 0);
  runCommand({"xdotool", "windowfocus", "--sync", id.substr(0, id.find('\n'))}, out, 30000);

  const auto typedReachTheHost = [this] {
    logIn();
    type("echo typed-$((6*7))");
    key("Return");
    EXPECT_TRUE(waitText("typed-42")) << snapshotText();
  };
  const auto pageTakes = [this](const char* word, QColor colour, const std::string& step) {
    return [this, word, colour, step] { pageTakesWord(word, colour, step); };
  };
  const auto browserShown = [this] {
    ASSERT_TRUE(nextPageReady()) << "the page's field never had the keyboard";
  };
  const auto terminalShown = [this] {
    ASSERT_TRUE(waitFor("Terminal")) << "the session screen did not come; " << program->errors();
    ASSERT_TRUE(waitText("login:")) << snapshotText();
  };
  struct Change {
    const char* name;
    std::function<void()> person;  // the change, as the person makes it
    const char* home;              // what has the focus after it ("" for the page)
    std::function<void()> typed;   // the keys typed at once, and where they land
  } changes[] = {
      {"01-start-on-the-list", [] {}, "Configuration_List",
       [this] {
         const std::vector<std::string> rows = rowsFromTop();
         ASSERT_GE(rows.size(), 2u);
         EXPECT_TRUE(waitState("selected", rows[0])) << "the list did not start on its first row: " << state("selected");
         key("Down");
         EXPECT_TRUE(waitState("selected", rows[1])) << "Down did not move to the second row: " << state("selected");
       }},
      {"02-list-to-terminal",
       [&] {
         connectTo("Charlie");
         terminalShown();
       },
       "Terminal", typedReachTheHost},
      {"03-terminal-to-browser",
       [&] {
         click("Configure");
         connectTo("Web");
         browserShown();
       },
       "", pageTakes("blue", QColor(0, 0, 200), "03-typed-blue")},
      {"04-question-over-the-page",
       [&] {
         type("ask");
         ASSERT_TRUE(waitFor("Page_Alert")) << "the page asked nothing";
         snapshot("04-page-alert");
         key("Return");
         ASSERT_TRUE(gone("Page_Alert")) << "Return did not answer the page";
       },
       "", pageTakes("red", QColor(200, 0, 0), "04-typed-red")},
      {"04b-address-entered",
       [&] {
         click("URL");
         key("ctrl+a");
         type(pageUrl + "?again");
         key("Return");
         browserShown();
       },
       "", pageTakes("blue", QColor(0, 0, 200), "04b-typed-blue")},
      {"05-browser-to-terminal",
       [&] {
         click("Config");
         connectTo("Charlie");
         terminalShown();
       },
       "Terminal", typedReachTheHost},
      {"06-configuration-screens-closed",
       [&] {
         click("Configure");
         ASSERT_TRUE(waitFor("Done"));
         click("Done");
         ASSERT_TRUE(waitFor("Terminal"));
       },
       "Terminal",
       [this] {
         type("echo closed-$((5*5))");
         key("Return");
         EXPECT_TRUE(waitText("closed-25")) << snapshotText();
       }},
      {"07-browser-then-question-over-the-terminal",
       [&] {
         click("Configure");
         connectTo("Web");
         browserShown();
         click("Config");
         connectTo("Dead");
         ASSERT_TRUE(waitFor("Connection_Error")) << "no alert; " << snapshotText();
         key("Return");
         ASSERT_TRUE(gone("Connection_Error")) << "Return did not answer the alert";
       },
       "Terminal", [] {}},  // no host to type to: the terminal's focus is what shows
      {"08-list-to-terminal-after-the-question",
       [&] {
         click("Configure");
         connectTo("Charlie");
         terminalShown();
       },
       "Terminal", typedReachTheHost},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    c.person();
    if (HasFatalFailure()) return;
    // (On a page the typing itself first waits for the keyboard on the page.)
    if (*c.home) EXPECT_TRUE(waitState("focus", c.home)) << "the focus is on \"" << state("focus") << "\"";
    c.typed();
    snapshot(c.name);  // what the keys made of the screen
    if (HasFatalFailure()) return;
  }
}


// The browser while a question the host raised waits: the host prints (no printer: "Save
// as PDF" waits) while the person is on the list; by keys alone they open the browser
// configuration and its Connect, and the page has the keys, never the question; from the
// page Ctrl+Tab turns to the question, Escape answers it, and the keys are the page's
// again. Before, Ctrl+Tab from the page went to the page's bar (its shortcut took the
// key): no key reached the question.
TEST_F(ScreenFocus, TheBrowserShownByKeysHasThemWhileTheHostsQuestionWaits) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  if (!startServer(telnetd)) GTEST_SKIP() << skipReason;
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  ASSERT_TRUE(servePage()) << "the web server did not start: " << (web ? web->errors() : "");
  fs::create_directories(documents + "/printers");
  std::ofstream(documents + "/printers/Direct.bvprinter")
      << "ConfigTitle=Direct\ndestination=1\nprintScreenType=0\nrows=65\ncolumns=80\nspoolPrintJob=0\n";
  configuration("Charlie", telnetd.port);
  std::ofstream(documents + "/tpxfiles/Charlie.tpx", std::ios::app) << "printScreenHash=Direct.bvprinter\n";
  {
    LoopbackListener nobody;  // no print server: a print asks "Save as PDF"
    setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(nobody.port())).c_str(), 1);
  }
  startProgram(documents);
  ASSERT_TRUE(waitFor("row:Charlie")) << program->errors();
  connectTo("Charlie");
  ASSERT_TRUE(waitText("login:")) << snapshotText();
  click("Terminal");
  logIn();
  if (HasFatalFailure()) return;
  // The host prints its screen once the test says so.
  const std::string go = home + "/print-now";
  type("(while [ ! -e " + go + " ]; do sleep 0.1; done; printf '\\033[i') &");
  key("Return");
  ASSERT_TRUE(waitText("bvpeer$")) << snapshotText();
  click("Configure");
  ASSERT_TRUE(waitState("focus", "Configuration_List")) << state("focus");
  std::ofstream(go) << "\n";
  ASSERT_TRUE(waitFor("Save_as_PDF")) << "the host's print asked nothing; " << program->errors();
  // By keys: the row, its editor's Connect.
  const std::set<std::string> question{"Cancel", "Save_as_PDF…"};
  pressUntil("selected", "Web", "Down", question);
  if (HasFatalFailure()) return;
  key("Return");
  ASSERT_TRUE(waitFor("Connect_to_Configuration"));
  pressUntil("focus", "Connect_to_Configuration", "Tab", question);
  if (HasFatalFailure()) return;
  key("Return");
  ASSERT_TRUE(nextPageReady()) << "the page's field never had the keyboard";
  EXPECT_TRUE(readMap().count("Save_as_PDF")) << "the question is gone unanswered";
  pageTakesWord("blue", QColor(0, 0, 200), "09-page-has-the-keys-under-the-question", true);
  if (HasFatalFailure()) return;
  key("ctrl+Tab");
  ASSERT_TRUE(waitState("focus", "Save_as_PDF…")) << "Ctrl+Tab did not turn to the question: " << state("focus");
  key("Escape");
  ASSERT_TRUE(gone("Save_as_PDF")) << "Escape did not answer the question";
  pageTakesWord("red", QColor(200, 0, 0), "09-page-has-the-keys-again");
}

}  // namespace
}  // namespace bv::test
