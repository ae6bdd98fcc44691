// The web view and its bridge on the real web engine, under a real X server (Xvfb),
// against real HTTPS servers on loopback: two origins with certificates of the test CA
// (trusted through the engine's own certificate store in a private home) and one with a
// self-signed certificate.
//
// A page of the session's start origin calls both modules and gets its completions;
// another origin, an iframe, a redirect, a file outside the demo folder and a bad
// certificate get nothing; typed text lands in the focused field (Tab and Shift+Tab move,
// Backspace deletes) and a barcode holding script reaches the page as text.
#include "app/browser/web_view.h"

#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/browser/rules/js_bridge.h"
#include "app/browser/web_surface.h"
#include "app/browser/web_test_environment.h"
#include "support/failing_readdir.h"

namespace bv {
namespace {

using test::WebTestEnvironment;

// What the page's "/keyboard" module asked for, from the web view's signals.
struct FakeKeyboards {
  void listen(MorWebView* view) {
    QObject::connect(view, &MorWebView::keyboardShowRequested, [this] { calls.push_back("show"); });
    QObject::connect(view, &MorWebView::keyboardHideRequested, [this] { calls.push_back("hide"); });
    QObject::connect(view, &MorWebView::keyboardLoadRequested, [this](const std::string& layout, int orientation) {
      calls.push_back("load " + layout + " " + std::to_string(orientation));
    });
  }
  std::vector<std::string> calls;
};

class WebViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WebTestEnvironment& e = WebTestEnvironment::get();
    if (!e.skip.empty() || !e.error.empty()) return;
    e.writePage("start.html",
                "<!DOCTYPE html><html><body><input id=a><input id=b><textarea id=c></textarea>"
                "<script>window.done=[];window.injected=[];"
                "document.addEventListener('morrant-inject',function(e){injected.push(e.detail)});</script>"
                "</body></html>");
    e.writePage("child.html",
                "<!DOCTYPE html><html><body><script>location.href='invoke:/keyboard?showKeyboard';</script>"
                "</body></html>");
    e.writePage("frame.html",
                "<!DOCTYPE html><html><body><iframe src='" + e.b("/pages/child.html") + "'></iframe></body></html>");
  }

  void SetUp() override {
    if (!env().skip.empty()) GTEST_SKIP() << env().skip << " (scripts/install-deps.sh installs them)";
    ASSERT_EQ(env().error, "");
    view = std::make_unique<MorWebView>();
    ASSERT_TRUE(view->hasEngine()) << "the web engine library did not load";
    view->resize(800, 600);
    view->show();
    view->setStartURL(env().a("/pages/start.html"));
    view->setDemoFolder(std::string(BV_BUNDLE_DIR) + "/demo");
    view->addModule(std::make_unique<MorJSUtil>(), MorJSUtil::getModulePath());
    view->addModule(std::make_unique<MorJSKeyboard>(), MorJSKeyboard::getModulePath());
    keyboards.listen(view.get());
    view->addJavaScriptFile("injectkey");
    QObject::connect(view.get(), &MorWebView::loadFinished, [this](bool ok) { loads.push_back(ok); });
    QObject::connect(view.get(), &MorWebView::refused, [this](const std::string& what) { refusals.push_back(what); });
  }

  // Loads an address and waits for the engine's answer; whether the page loaded.
  bool load(const std::string& url) {
    size_t before = loads.size();
    view->loadURL(url);
    bool ok = QTest::qWaitFor([&] { return loads.size() > before; }, 60000) && loads.back();
    if (!ok) {
      std::string why = "load of " + url + " failed, now at " + view->url() + "; alert: " + view->lastAlert();
      for (const std::string& r : refusals) why += "; refused " + r;
      std::cerr << why << "\n";
    }
    return ok;
  }
  QVariant js(const std::string& script) {
    bool answered = false;
    QVariant value;
    view->surface()->runJavaScript(QString::fromStdString(script), [&](const QVariant& v) {
      value = v;
      answered = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 30000)) << script;
    return value;
  }
  bool waitJs(const std::string& condition) {
    return QTest::qWaitFor([&] { return js(condition).toBool(); }, 30000);
  }
  bool waitRefusal(const std::string& prefix) {
    return QTest::qWaitFor(
        [&] {
          for (const std::string& r : refusals)
            if (r.rfind(prefix, 0) == 0) return true;
          return false;
        },
        30000);
  }

  static const WebTestEnvironment& env() { return WebTestEnvironment::get(); }
  FakeKeyboards keyboards;
  std::unique_ptr<MorWebView> view;
  std::vector<bool> loads;
  std::vector<std::string> refusals;
};

TEST_F(WebViewTest, UtilModuleLogsAlertsAndCloses) {
  ASSERT_TRUE(load(env().a("/pages/start.html")));
  ASSERT_TRUE(waitJs("typeof Morrant === 'object'"));
  js("Morrant.call('/util','Log',['two\\nlines'],function(){done.push('log')});"
     "Morrant.call('/util','Alert',['said \"hi\"'],function(){done.push('alert')});"
     "Morrant.call('/util','Close',[],function(e){done.push('close:'+e)});");
  ASSERT_TRUE(waitJs("done.length === 3"));
  EXPECT_EQ(js("done.join('|')").toString().toStdString(),
            "log|alert|close:Error [Util.Close]: No navigation controller set.");
  EXPECT_EQ(view->lastAlert(), "said \"hi\"");
  // With a container to close, Close closes it and completes.
  bool closed = false;
  static_cast<MorJSUtil*>(view->nativeCall().module("/util"))->setCloseController([&] { closed = true; });
  js("Morrant.call('/util','Close',[],function(e){done.push('closed:'+(e===undefined))});");
  ASSERT_TRUE(waitJs("done.length === 4"));
  EXPECT_TRUE(closed);
  EXPECT_EQ(js("done[3]").toString().toStdString(), "closed:true");
  // A module that does not exist: the page is told so.
  js("location.href='invoke:/files?list';");
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->lastAlert() == "Module named [/files] not found."; }, 30000));
}

TEST_F(WebViewTest, KeyboardModuleDrivesTheKeyboards) {
  ASSERT_TRUE(load(env().a("/pages/start.html")));
  ASSERT_TRUE(waitJs("typeof Morrant === 'object'"));
  js("Morrant.call('/keyboard','showKeyboard',[],function(){done.push(1)});"
     "Morrant.call('/keyboard','loadKeyboard',['Num pad'],function(){done.push(2)},['withOrientation',1]);"
     "Morrant.call('/keyboard','hideKeyboard',[],function(){done.push(3)});");
  ASSERT_TRUE(waitJs("done.length === 3"));
  EXPECT_EQ(keyboards.calls, (std::vector<std::string>{"show", "load Num pad 1", "hide"}));
}

TEST_F(WebViewTest, OtherOriginsIframesAndRedirectsGetNothing) {
  // A page of the second origin.
  ASSERT_TRUE(load(env().b("/pages/start.html")));
  js("location.href='invoke:/keyboard?showKeyboard';");
  ASSERT_TRUE(waitRefusal("bridge https://127.0.0.1:" + std::to_string(env().portB)));
  // A frame of the second origin inside a page of the first.
  refusals.clear();
  ASSERT_TRUE(load(env().a("/pages/frame.html")));
  ASSERT_TRUE(waitRefusal("bridge"));
  // The start origin redirecting to the second one.
  refusals.clear();
  ASSERT_TRUE(load(env().a("/redirect?to=" + env().b("/pages/start.html"))));
  ASSERT_TRUE(waitJs("typeof Morrant === 'object'"));
  js("Morrant.call('/keyboard','hideKeyboard',[],function(){});");
  ASSERT_TRUE(waitRefusal("bridge"));
  EXPECT_TRUE(keyboards.calls.empty());
  // A file outside the demo application's folder is never loaded.
  view->loadURL("file:///etc/hostname");
  ASSERT_TRUE(waitRefusal("load file:///etc/hostname"));
}

TEST_F(WebViewTest, CertificateErrorsAreRefused) {
  bool ok = load("https://127.0.0.1:" + std::to_string(env().portSelf) + "/pages/start.html");
  EXPECT_FALSE(ok);
  EXPECT_NE(view->lastAlert().find("certificate"), std::string::npos) << view->lastAlert();
  EXPECT_NE(view->url().find("127.0.0.1:" + std::to_string(env().portSelf)), std::string::npos);
  EXPECT_FALSE(js("document.getElementById('a') !== null").toBool());
}

TEST_F(WebViewTest, TypedTextReachesTheFocusedField) {
  ASSERT_TRUE(load(env().a("/pages/start.html")));
  // Keys go to the active window (Tab among them).
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), 30000));
  view->setFocus();
  js("document.getElementById('a').focus();");
  ASSERT_TRUE(waitJs("document.activeElement.id === 'a'"));
  // Tab to the next field, U+0131 (Shift+Tab) back, Backspace deletes, CR a line feed.
  // A field reached by Tab has its text selected, so "X" replaces "def" there.
  view->typeText(u"abc\tdef");
  ASSERT_TRUE(waitJs("document.getElementById('b').value === 'def'"))
      << js("[a.value, b.value, c.value, document.activeElement.id, document.hasFocus()].join('|')").toString().toStdString();
  view->typeText(u"\tghi\rjk\u0131X\bY");
  ASSERT_TRUE(waitJs("document.getElementById('b').value === 'Y'"))
      << js("[a.value, b.value, c.value].join('|')").toString().toStdString();
  EXPECT_EQ(js("document.getElementById('a').value").toString().toStdString(), "abc");
  EXPECT_EQ(js("document.getElementById('c').value").toString().toStdString(), "ghi\njk");
  // A barcode holding script is typed as text and handed to the page as a string.
  const std::u16string barcode = u"\");alert(1);(\"";
  js("document.getElementById('a').focus();document.getElementById('a').value='';");
  ASSERT_TRUE(waitJs("document.activeElement.id === 'a'"));
  view->typeText(barcode);
  view->evaluate(injectStringScript(QString::fromStdU16String(barcode).toStdString()));
  ASSERT_TRUE(waitJs("injected.length === 1"));
  EXPECT_EQ(js("document.getElementById('a').value").toString(), QString::fromStdU16String(barcode));
  EXPECT_EQ(js("injected[0]").toString(), QString::fromStdU16String(barcode));
  EXPECT_EQ(view->lastAlert(), "");
}

TEST_F(WebViewTest, DemoApplicationCallsTheBridge) {
  ASSERT_TRUE(load("file://" + std::string(BV_BUNDLE_DIR) + "/demo/index.html"));
  ASSERT_TRUE(waitJs("typeof Morrant === 'object'"));
  js("document.getElementById('show').click();");
  ASSERT_TRUE(waitJs("document.getElementById('answer').textContent === 'showKeyboard done'")) << view->url();
  EXPECT_EQ(keyboards.calls, std::vector<std::string>{"show"});
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// Only a documents folder holding a browser configuration makes the program share GL
// contexts from its start (the engine's need, paid for by no one else).
TEST(BrowserSessionsConfigured, OnlyAConfigurationOfTypeOne) {
  test::TempDir dir;
  EXPECT_FALSE(browserSessionsConfigured(dir.path()));
  dir.write("telnet.tpx", "ConfigTitle=T\nconfigType=0\nnode=h\n");
  dir.write("notes.txt", "configType=1\n");
  dir.write("other.tpx", "ConfigTitle=configType=1\nconfigType=10\n");
  EXPECT_FALSE(browserSessionsConfigured(dir.path()));
  dir.write("web.tpx", "ConfigTitle=W\r\nconfigType=1\r\nnode=https://h/\r\n");
  EXPECT_TRUE(browserSessionsConfigured(dir.path()));
  EXPECT_FALSE(browserSessionsConfigured(dir.path() + "/missing"));
  // A folder whose reading fails after its first file: the files read are looked at.
  test::FailingReaddir failing(dir.path());
  EXPECT_NO_THROW(browserSessionsConfigured(dir.path()));
  EXPECT_EQ(test::FailingReaddir::failures(), 1);
}

}  // namespace
}  // namespace bv
