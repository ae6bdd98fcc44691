// A browser configuration on the application's session screen, with the real web engine
// under Xvfb against HTTPS origins on loopback: the page opens in the terminal's place
// under the browser toolbar; the URL field, back and forward, Config; keys from the
// on-screen keyboard and the hardware keyboard, a sled's barcode and card read typed into
// the page (read back with runJavaScript); a scanned address opening only with
// autoLaunchQR; the two-finger swipe back to the terminal, called and with two fingers over
// the page (which keeps its touches). Pictures of the phone and
// tablet screens are written for a person to look at.
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QLineEdit>
#include <QPointingDevice>
#include <QPushButton>
#include <QCheckBox>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "app/alerts/alert_panel.h"
#include "app/browser/web_surface.h"
#include "app/browser/web_test_environment.h"
#include "app/browser/web_view.h"
#include "app/delegate/session_delegate.h"
#include "app/onscreen_keyboard/key_view.h"
#include "app/onscreen_keyboard/keyboard_controller.h"
#include "app/session_screen/indicator.h"
#include "app/session_screen/rules/screen_geometry.h"
#include "app/session_screen/zoom_scroll_view.h"
#include "app/shell/session_screen.h"
#include "platform/scanner/scanner_model.h"
#include "platform/settings/user_defaults.h"
#include "session/config/features.h"
#include "session/config/session_defaults.h"
#include "session/keylayouts/keyboard_catalog.h"
#include "session/keylayouts/user_keymap.h"
#include "session/runtime/app.h"
#include "support/finger.h"
#include "support/test_config.h"

namespace bv::test {
namespace {

class BrowserScreen : public ::testing::TestWithParam<DeviceIdiom> {
 protected:
  static void SetUpTestSuite() {
    WebTestEnvironment& e = WebTestEnvironment::get();
    if (!e.skip.empty() || !e.error.empty()) return;
    e.writePage("form.html",
                "<!DOCTYPE html><html><head><title>Receiving</title></head><body style='font:20px sans-serif'>"
                "<h2>Receiving</h2><p>Item <input id=a></p><p>Quantity <input id=b></p>"
                "<p>Notes <textarea id=c></textarea></p></body></html>");
    e.writePage("second.html", "<!DOCTYPE html><html><body><h2>Second page</h2><input id=a></body></html>");
  }
  void SetUp() override {
    const WebTestEnvironment& e = env();
    if (!e.skip.empty()) GTEST_SKIP() << e.skip << " (scripts/install-deps.sh installs them)";
    ASSERT_EQ(e.error, "");
    setenv("BRISVALE_BUNDLE", BV_BUNDLE_DIR, 1);
    config.features.set(MOR_FEATURE_WEB, true);
    config.features.set(MOR_FEATURE_MULTISESSION, true);
    app = app_create();
    app->configModel = &config.model;
    delegate = std::make_unique<SessionDelegate>(app);
    app->delegate = delegate.get();
    DeviceProfile device;
    device.idiom = GetParam();
    if (GetParam() == DeviceIdiom::Phone) device.width = 375, device.height = 667;
    ScreenGeometry geometry = screenGeometryFor(device);
    // The title bar shown (a phone's first start hides it), so the toolbar is seen.
    standardUserDefaults().setObject(UserDefaults::prefixed("hideTitleBar"), false);
    screen.reset(openSessionScreen(app, delegate.get(), geometry, catalog, config.features, nullptr));
    screen->config = [this] { ++configTaps; };
    screen->show();
  }
  void TearDown() override {
    screen.reset();
    if (app) {
      app->delegate = nullptr;
      delegate.reset();
      app_destroy(app);
    }
    unsetenv("BRISVALE_BUNDLE");
  }
  static const WebTestEnvironment& env() { return WebTestEnvironment::get(); }
  StringDict browserConfiguration(bool autoLaunchQR) {
    StringDict c = defaultDictionaryForMode(0, GetParam(), "web");
    c.set("configType", "1");
    c.set("node", env().a("/pages/form.html"));
    c.set("autoLaunchQR", autoLaunchQR ? "1" : "0");
    c.set("scanEnter", "1");
    c.set("magScanTrack1", "0");
    c.set("magScanTrack2", "1");
    c.set("magScanTrack3", "0");
    c.set("magScanSendCR", "0");
    return c;
  }
  MorWebView* web() { return screen->existingWebView(); }
  QVariant js(const std::string& script) {
    bool answered = false;
    QVariant value;
    web()->surface()->runJavaScript(QString::fromStdString(script), [&](const QVariant& v) {
      value = v;
      answered = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 30000)) << script;
    return value;
  }
  bool waitJs(const std::string& condition) {
    return QTest::qWaitFor([&] { return web() && web()->surface() && js(condition).toBool(); }, 30000);
  }
  std::string value(const char* id) {
    return js(std::string("document.getElementById('") + id + "').value").toString().toStdString();
  }
  void focusField(const char* id) {
    js(std::string("document.getElementById('") + id + "').focus();");
    ASSERT_TRUE(waitJs(std::string("document.activeElement.id === '") + id + "'"));
  }
  void picture(const std::string& name) {
    const std::string dir = std::string(BV_PICTURES_DIR) + "/browser";
    std::filesystem::create_directories(dir);
    screen->grab().save(QString::fromStdString(dir + "/" + name + ".png"));
  }
  std::string profileName() const { return GetParam() == DeviceIdiom::Phone ? "phone" : "tablet"; }

  TestConfig config;
  app_s* app = nullptr;
  std::unique_ptr<SessionDelegate> delegate;
  MorUserKeymap keymap;
  MorKeyboardCatalog catalog{keymap};
  std::unique_ptr<SessionScreen> screen;
  int configTaps = 0;
};

TEST_P(BrowserScreen, PageToolbarKeysAndScans) {
  screen->useDictionary(browserConfiguration(false), true);
  ASSERT_TRUE(screen->browserMode());
  ASSERT_NE(web(), nullptr);
  ASSERT_TRUE(web()->hasEngine());
  ASSERT_TRUE(waitJs("document.title === 'Receiving' && typeof Morrant_Browser_Inject_String === 'function'"));
  EXPECT_TRUE(screen->toolbar()->isVisible());
  EXPECT_FALSE(screen->navigationBar()->isVisible());
  EXPECT_EQ(web()->geometry().top(), screen->toolbar()->geometry().bottom() + 1) << "the page sits below the toolbar";
  EXPECT_EQ(screen->urlField()->text().toStdString(), env().a("/pages/form.html"));

  // Keys of the on-screen keyboard and of the hardware keyboard reach the focused field.
  focusField("a");
  screen->insertText(u"4711\t");
  ASSERT_TRUE(waitJs("document.activeElement.id === 'b'"));
  QTest::keyClicks(web()->surface()->keyTarget(), "12");
  QTest::keyClick(web()->surface()->keyTarget(), Qt::Key_Backspace);
  QTest::keyClick(web()->surface()->keyTarget(), Qt::Key_5);
  ASSERT_TRUE(waitJs("document.getElementById('b').value === '15'")) << value("b");
  EXPECT_EQ(value("a"), "4711");
  picture("form-" + profileName());

  // A sled's barcode (with its carriage return: scanEnter) and card read into the notes.
  focusField("c");
  MorScannerModel hub;
  connectScannerHub(hub, *screen);
  MorSimulatedSled sled("serial:test");
  hub.applicationDidBecomeActive();
  hub.accessoryConnected(sled.makeSled());
  ASSERT_TRUE(sled.scan("\");alert(1);(\""));
  ASSERT_TRUE(waitJs("document.getElementById('c').value === '\");alert(1);(\"\\n'")) << value("c");
  ASSERT_TRUE(sled.swipe({"%T1?", ";T2?", ";T3?"}));
  ASSERT_TRUE(waitJs("document.getElementById('c').value.endsWith(';T2?')")) << value("c");
  EXPECT_EQ(web()->lastAlert(), "");

  // Without autoLaunchQR a scanned address is typed like any text.
  const std::string second = env().a("/pages/second.html");
  focusField("a");
  js("document.getElementById('a').value = '';");
  ASSERT_TRUE(sled.scan(second));
  ASSERT_TRUE(waitJs("document.getElementById('a').value === '" + second + "'")) << value("a");

  // The URL field: Return loads what it holds, "https://" put in front.
  screen->urlField()->setFocus();
  screen->urlField()->setText(QString::fromStdString(second.substr(std::string("https://").size())));
  QTest::keyClick(screen->urlField(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return web()->url() == second; }, 30000)) << web()->url();
  ASSERT_TRUE(waitJs("document.querySelector('h2').textContent === 'Second page'"));
  // Back and forward.
  for (QPushButton* b : screen->toolbar()->findChildren<QPushButton*>())
    if (b->accessibleName() == "Back") QTest::mouseClick(b, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return web()->url() == env().a("/pages/form.html"); }, 30000)) << web()->url();
  for (QPushButton* b : screen->toolbar()->findChildren<QPushButton*>())
    if (b->accessibleName() == "Forward") QTest::mouseClick(b, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return web()->url() == second; }, 30000)) << web()->url();
  for (QPushButton* b : screen->toolbar()->findChildren<QPushButton*>())
    if (b->accessibleName() == "Config") QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(configTaps, 1);
}

TEST_P(BrowserScreen, ScannedAddressOpensWithAutoLaunchAndSwipeReturnsToTheTerminal) {
  screen->useDictionary(browserConfiguration(true), true);
  ASSERT_TRUE(waitJs("document.title === 'Receiving'"));
  MorScannerModel hub;
  connectScannerHub(hub, *screen);
  MorSimulatedSled sled("serial:test");
  hub.applicationDidBecomeActive();
  hub.accessoryConnected(sled.makeSled());
  const std::string second = env().b("/pages/second.html");
  ASSERT_TRUE(sled.scan(second));
  ASSERT_TRUE(QTest::qWaitFor([&] { return web()->url() == second; }, 30000)) << web()->url();
  // A scanned page of another origin does not reach the bridge.
  std::vector<std::string> refused;
  QObject::connect(web(), &MorWebView::refused, [&](const std::string& what) { refused.push_back(what); });
  ASSERT_TRUE(waitJs("typeof Morrant === 'object'"));
  js("Morrant.call('/keyboard','showKeyboard',[],function(){});");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !refused.empty(); }, 30000));
  EXPECT_FALSE(screen->keyboardVisible());

  // A swipe shorter than half the width springs back; a longer one shows the terminal.
  const double half = screen->width() / 2.0;
  screen->contextSwipe(GesturePhase::Began, 10);
  screen->contextSwipe(GesturePhase::Ended, half - 20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return web()->x() == 0; }, 10000));
  EXPECT_TRUE(screen->browserMode());
  screen->contextSwipe(GesturePhase::Began, 10);
  screen->contextSwipe(GesturePhase::Changed, half + 20);
  screen->contextSwipe(GesturePhase::Ended, half + 20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->browserMode(); }, 10000));
  EXPECT_EQ(web(), nullptr) << "the layout pass lets the web view go in terminal mode";
  EXPECT_TRUE(screen->navigationBar()->isVisible());
  EXPECT_FALSE(screen->toolbar()->isVisible());
}

// Two fingers moving sideways over the page swap back to the terminal as they do over the
// terminal, and the page still gets its touches: a swipe short of half the width springs
// back (the page saw the fingers), a longer one shows the terminal.
TEST_P(BrowserScreen, TwoFingersOverThePageSwipeBackToTheTerminal) {
  screen->useDictionary(browserConfiguration(false), true);
  ASSERT_TRUE(waitJs("document.title === 'Receiving'"));
  js("window.touched = 0; for (const t of ['touchstart', 'pointerdown'])"
     "  document.addEventListener(t, () => ++window.touched, true);");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
  static QPointingDevice* touch = QTest::createTouchDevice();
  // On the window, whose place stays while the views move under the fingers.
  const QPoint from = web()->geometry().center();
  auto swipe = [&](int dx) {
    QTest::touchEvent(screen.get(), touch).press(0, from).press(1, from + QPoint(0, 60));
    const int steps = 8;
    for (int i = 1; i <= steps; ++i) {
      const QPoint at = from + QPoint(dx * i / steps, 0);
      QTest::touchEvent(screen.get(), touch).move(0, at).move(1, at + QPoint(0, 60));
    }
    QTest::touchEvent(screen.get(), touch).release(0, from + QPoint(dx, 0)).release(1, from + QPoint(dx, 60));
  };
  const int half = web()->width() / 2;
  // The page takes touches only once its first frame is drawn, which a loaded machine can
  // hold back (the web engine's graphics process starting late): a short swipe springs back
  // whatever the page saw, so it is given again until the page has seen one or a bound ends.
  bool pageTouched = false;
  for (int tries = 0; tries < 4 && !pageTouched; ++tries) {
    swipe(-(half - 40));
    ASSERT_TRUE(QTest::qWaitFor([&] { return web()->x() == 0; }, 10000)) << web()->x();
    EXPECT_TRUE(screen->browserMode());
    pageTouched = QTest::qWaitFor([&] { return js("window.touched > 0").toBool(); }, 5000);
  }
  EXPECT_TRUE(pageTouched) << "the page lost its touches";
  swipe(-(half + 40));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->browserMode(); }, 10000)) << "the swipe did not leave the page";
  EXPECT_TRUE(screen->navigationBar()->isVisible());
  EXPECT_FALSE(screen->toolbar()->isVisible());
  EXPECT_TRUE(screen->scrollView()->isVisible());
  EXPECT_EQ(screen->scrollView()->x(), 0);
  picture("swiped-to-terminal-" + profileName());
}

// On-screen keys tapped while the address field is edited go to the field (on the phone
// the only keyboard there is), and the taps leave the focus in the field: Backspace
// deletes, letters are inserted, Return loads the address. Taps by the mouse and by a
// finger, as a person gives them, on the keys the screen shows.
TEST_P(BrowserScreen, OnScreenKeysTypeIntoTheAddressField) {
  env().writePage("typed", "<!DOCTYPE html><html><body><h2>Typed page</h2></body></html>");
  screen->useDictionary(browserConfiguration(false), true);
  ASSERT_TRUE(waitJs("document.title === 'Receiving'"));
  screen->setOnScreenKeyboard(true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
  auto key = [&](const std::function<bool(MorKey*)>& which, const char* what) {
    MorKey* found = nullptr;
    for (MorKey* k : screen->findChildren<MorKey*>())
      if (!found && k->isVisibleTo(screen.get()) && which(k)) found = k;
    EXPECT_NE(found, nullptr) << "no key " << what << " shows";
    return found;
  };
  auto named = [&](QChar c) {
    return key([c](MorKey* k) { return k->accessibleName() == QString(c); }, "letter");
  };
  auto valued = [&](std::initializer_list<uint16_t> values, const char* what) {
    return key([values](MorKey* k) { return std::find(values.begin(), values.end(), k->realKeyValue()) != values.end(); },
               what);
  };
  static QPointingDevice* finger = QTest::createTouchDevice();
  auto tap = [&](MorKey* k, bool byFinger) {
    ASSERT_NE(k, nullptr);
    if (!byFinger) return QTest::mouseClick(k, Qt::LeftButton);
    const QPoint at = k->mapTo(screen->window(), k->rect().center());
    bv::test::tapByFinger(screen->window(), finger, {at});
  };
  // A field of the page had the focus; the address is edited from its end.
  focusField("a");
  QLineEdit* field = screen->urlField();
  QTest::mouseClick(field, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 10000));
  field->end(false);
  MorKey* backspace = valued({8, 127}, "Backspace");
  for (int i = 0; i < int(std::string("form.html").size()); ++i) tap(backspace, i % 2 == 1);
  EXPECT_EQ(field->text().toStdString(), env().a("/pages/"));
  EXPECT_TRUE(field->hasFocus()) << "a tap on a key took the focus from the address field";
  int i = 0;
  for (QChar c : QString("typex")) tap(named(c), i++ % 2 == 0);
  tap(backspace, false);
  tap(named('d'), true);
  EXPECT_EQ(field->text().toStdString(), env().a("/pages/typed"));
  EXPECT_TRUE(field->hasFocus());
  EXPECT_EQ(value("a"), "") << "the keys reached the page";
  tap(valued({10, 13}, "Return"), GetParam() == DeviceIdiom::Phone);
  ASSERT_TRUE(QTest::qWaitFor([&] { return web()->url() == env().a("/pages/typed"); }, 30000)) << web()->url();
  EXPECT_FALSE(field->hasFocus()) << "Return ends the editing";
  ASSERT_TRUE(waitJs("document.querySelector('h2').textContent === 'Typed page'"));
  picture("address-typed-" + profileName());
}

// A page's alert(), confirm() and prompt() come one at a time and the page's script waits
// for each answer (the prompt's text reaches the next question); from the page's second
// question on the person may silence the page, whose further questions (5,000 alerts in a
// loop) are then answered at once, until it navigates. Never more than one alert is made.
TEST_P(BrowserScreen, PageQuestionsComeOneAtATimeAndCanBeSilenced) {
  env().writePage("asks.html",
                  "<!DOCTYPE html><html><body><h2>Asks</h2><script>setTimeout(() => {"
                  "  const name = prompt('Your name?', 'nobody');"
                  "  const sure = confirm('Sure, ' + name + '?');"
                  "  for (let i = 0; i < 300; i++) alert('Alert ' + i + (sure ? ' sure' : ''));"
                  "  document.title = 'done';"
                  "}, 0);</script></body></html>");
  StringDict c = browserConfiguration(false);
  c.set("node", env().a("/pages/asks.html"));
  // The answers are given from inside the question's wait, as a person's taps come.
  struct Seen {
    std::string title, message, field;
    bool offersSilence;
    size_t alerts;
  };
  std::vector<Seen> seen;
  std::vector<std::function<void(MorAlertView*)>> answers;
  size_t mostAlerts = 0;
  struct OnShow : QObject {
    std::function<void(MorAlertView*)> shown;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (auto* a = qobject_cast<MorAlertView*>(o); a && e->type() == QEvent::Show) {
        QPointer<MorAlertView> alive(a);
        QTimer::singleShot(0, a, [this, alive] {
          if (alive) shown(alive);
        });
      }
      return false;
    }
  } onShow;
  onShow.shown = [&](MorAlertView* a) {
    const size_t made = screen->window()->findChildren<MorAlertView*>().size();
    mostAlerts = std::max(mostAlerts, made);
    seen.push_back({a->title(), a->message(), a->textField()->isVisible() ? a->textField()->text().toStdString() : "",
                    a->switchView()->isVisible(), made});
    if (seen.size() <= answers.size()) answers[seen.size() - 1](a);
  };
  qApp->installEventFilter(&onShow);
  auto press = [](MorAlertView* a, const char* title) {
    for (int i = 0; i < a->buttonCount(); ++i)
      if (a->button(i)->text() == title) return QTest::mouseClick(a->button(i), Qt::LeftButton);
    ADD_FAILURE() << "no button " << title;
  };
  auto silence = [](MorAlertView* a) { QTest::mouseClick(a->switchView(), Qt::LeftButton); };
  answers = {
      [&](MorAlertView* a) {
        a->textField()->clear();
        QTest::keyClicks(a->textField(), "Ann");
        press(a, "OK");
      },
      [&](MorAlertView* a) { press(a, "OK"); },
      [&](MorAlertView* a) { press(a, "OK"); },
      [&](MorAlertView* a) {
        silence(a);
        picture("page-alert-silencing-" + profileName());
        press(a, "OK");
      },
      // The next visit: asked again.
      [&](MorAlertView* a) { press(a, "Cancel"); },
      [&](MorAlertView* a) {
        silence(a);
        press(a, "Cancel");
      },
  };
  screen->useDictionary(c, true);
  ASSERT_TRUE(waitJs("document.title === 'done'")) << seen.size() << " questions seen";
  ASSERT_EQ(seen.size(), 4u);
  const std::string host = "127.0.0.1:" + std::to_string(env().portA);
  EXPECT_EQ(seen[0].title, host) << "titled with the page's host";
  EXPECT_EQ(seen[0].message, "Your name?");
  EXPECT_EQ(seen[0].field, "nobody");
  EXPECT_FALSE(seen[0].offersSilence) << "the page's first question";
  EXPECT_EQ(seen[1].message, "Sure, Ann?") << "the script went on before the prompt's answer";
  EXPECT_TRUE(seen[1].offersSilence);
  EXPECT_EQ(seen[2].message, "Alert 0 sure");
  EXPECT_EQ(seen[3].message, "Alert 1 sure") << "the loop went on before the alert's answer";
  EXPECT_EQ(mostAlerts, 1u) << "more than one alert made at once";
  EXPECT_TRUE(web()->pageSilenced());

  // Another page of the origin is a new visit: asked again, and silenced again.
  js("location.href = '/pages/asks.html?again';");
  ASSERT_TRUE(waitJs("document.title === 'done' && location.search === '?again'")) << seen.size();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[4].message, "Your name?");
  EXPECT_FALSE(seen[4].offersSilence);
  EXPECT_EQ(seen[5].message, "Sure, null?") << "a cancelled prompt gives null";
  EXPECT_EQ(mostAlerts, 1u);
  EXPECT_TRUE(MorAlertView::shown().empty());
  qApp->removeEventFilter(&onShow);
}

// Browser mode ends while a page's alert is open (the WEB switch turned off): the alert
// is declined and goes, and the web view goes only after the page's call has its answer.
TEST_P(BrowserScreen, LeavingBrowserModeDeclinesAnOpenPageAlert) {
  env().writePage("holds.html", "<!DOCTYPE html><html><body><script>setTimeout(() => alert('hold'), 0);</script>"
                                "</body></html>");
  StringDict c = browserConfiguration(false);
  c.set("node", env().a("/pages/holds.html"));
  QPointer<MorWebView> view;
  bool left = false;
  struct OnShow : QObject {
    std::function<void()> shown;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (qobject_cast<MorAlertView*>(o) && e->type() == QEvent::Show) QTimer::singleShot(0, this, [this] { shown(); });
      return false;
    }
  } onShow;
  onShow.shown = [&] {
    view = web();
    config.features.set(MOR_FEATURE_WEB, false);
    screen->featuresChanged();
    left = true;
  };
  qApp->installEventFilter(&onShow);
  screen->useDictionary(c, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return left; }, 30000)) << "no alert came";
  qApp->removeEventFilter(&onShow);
  EXPECT_FALSE(screen->browserMode());
  EXPECT_EQ(web(), nullptr);
  EXPECT_TRUE(MorAlertView::shown().empty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.isNull(); }, 30000)) << "the web view stayed";
  config.features.set(MOR_FEATURE_WEB, true);
}

// A browser configuration in a program started without the engine's shared contexts: the
// notice is drawn where the page would be, readable (dark on light), not black on black.
TEST_P(BrowserScreen, TheEnginelessNoticeIsDrawnWhereThePageWouldBe) {
  struct SharedContextsOff {
    SharedContextsOff() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, false); }
    ~SharedContextsOff() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true); }
  } off;
  screen->useDictionary(browserConfiguration(false), true);
  ASSERT_NE(web(), nullptr);
  ASSERT_FALSE(web()->hasEngine());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
  const QImage shot = screen->grab().toImage();
  picture("notice-" + profileName());
  const QRect page = web()->geometry();
  int light = 0, dark = 0;
  for (int y = page.top(); y <= page.bottom(); y += 2)
    for (int x = page.left(); x <= page.right(); x += 2) (qGray(shot.pixel(x, y)) > 200 ? light : dark)++;
  EXPECT_GT(light, dark) << "the page's place is dark";
  // The notice's text is drawn: dark pixels on the page's middle row band.
  int text = 0;
  for (int y = page.center().y() - 30; y <= page.center().y() + 30; ++y)
    for (int x = page.left(); x <= page.right(); ++x) text += qGray(shot.pixel(x, y)) < 100;
  EXPECT_GT(text, 50) << "no text drawn where the page would be";
  // And its words are told to a screen reader.
  QLabel* notice = nullptr;
  for (QLabel* l : web()->findChildren<QLabel*>())
    if (l->accessibleName() == "Browser Notice") notice = l;
  ASSERT_NE(notice, nullptr);
  QAccessibleInterface* told = QAccessible::queryAccessibleInterface(notice);
  ASSERT_NE(told, nullptr);
  EXPECT_EQ(told->text(QAccessible::Name).toStdString(), "Browser Notice");
  EXPECT_EQ(told->text(QAccessible::Description).toStdString(), "Browser sessions open after Brisvale is started again.");
}

// A hidden title bar in browser mode: the indicator brings back the browser toolbar (not
// the terminal's bar), a layout pass leaves it shown for its time, and a popover shown
// when its time is up holds it until a later try.
TEST_P(BrowserScreen, TheIndicatorBringsBackTheBrowserToolbar) {
  config.features.set(MOR_FEATURE_TITLE_BAR_HIDE, true);
  standardUserDefaults().setObject(UserDefaults::prefixed("hideTitleBar"), true);
  screen.reset(openSessionScreen(app, delegate.get(), screen->geometry(), catalog, config.features, nullptr));
  screen->show();
  screen->useDictionary(browserConfiguration(false), true);
  ASSERT_TRUE(screen->browserMode());
  ASSERT_TRUE(screen->hideTitleBar());
  ASSERT_NE(screen->indicator(), nullptr);
  EXPECT_FALSE(screen->toolbar()->isVisible());
  QTest::mouseClick(screen->indicator(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->toolbar()->isVisible(); }, 10000)) << "the toolbar did not come";
  EXPECT_FALSE(screen->navigationBar()->isVisible()) << "the terminal's bar came in browser mode";
  screen->setOnScreenKeyboard(true);  // a layout pass
  EXPECT_TRUE(screen->toolbar()->isVisible()) << "the layout pass hid the bar brought back";

  bool popover = true;
  screen->showingPopover = [&] { return popover; };
  screen->hideTitleBarNow();  // its time is up while a popover shows
  EXPECT_TRUE(screen->toolbar()->isVisible());
  EXPECT_TRUE(screen->titleBarHideScheduled()) << "no later try";
  popover = false;
  screen->hideTitleBarNow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->toolbar()->isVisible(); }, 10000));
  standardUserDefaults().setObject(UserDefaults::prefixed("hideTitleBar"), false);
}

// With the title bar hidden in browser mode the keyboard is never stuck in the page:
// Ctrl+Tab brings the toolbar back with the focus on its first control (and the bar
// stays while the focus is in it); the title-bar handle is reached by Tab and Space taps
// it. The handle is seen on a white page as on a black one (pictures of both).
TEST_P(BrowserScreen, WithTheTitleBarHiddenTheKeyboardBringsTheToolbarBack) {
  config.features.set(MOR_FEATURE_TITLE_BAR_HIDE, true);
  standardUserDefaults().setObject(UserDefaults::prefixed("hideTitleBar"), true);
  screen.reset(openSessionScreen(app, delegate.get(), screen->geometry(), catalog, config.features, nullptr));
  screen->show();
  screen->useDictionary(browserConfiguration(false), true);
  ASSERT_TRUE(waitJs("document.title === 'Receiving'"));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
  ASSERT_FALSE(screen->toolbar()->isVisible());
  QWidget* page = web()->surface()->keyTarget();
  auto focusPage = [&] {
    page->setFocus(Qt::MouseFocusReason);
    return QTest::qWaitFor([&] { return page->hasFocus(); }, 10000);
  };
  auto focusName = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName().toStdString() : ""; };
  ASSERT_TRUE(focusPage());
  QTest::keyClick(page, Qt::Key_Tab, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->toolbar()->isVisible(); }, 10000)) << "Ctrl+Tab stayed in the page";
  EXPECT_EQ(focusName(), "Back");
  screen->hideTitleBarNow();  // its time is up while the focus is in it
  EXPECT_TRUE(screen->toolbar()->isVisible()) << "the bar went from under the focus";
  ASSERT_TRUE(focusPage());
  screen->hideTitleBarNow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->toolbar()->isVisible(); }, 10000));
  QTest::keyClick(page, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->toolbar()->isVisible(); }, 10000)) << "Ctrl+Shift+Tab stayed in the page";
  EXPECT_EQ(focusName(), "Clear Address");
  ASSERT_TRUE(focusPage());
  screen->hideTitleBarNow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->toolbar()->isVisible(); }, 10000));

  MorIndicator* handle = screen->indicator();
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(handle->focusPolicy() & Qt::TabFocus);
  EXPECT_FALSE(handle->focusPolicy() & Qt::ClickFocus) << "a tap on it would take the focus from the page";
  handle->setFocus(Qt::TabFocusReason);
  QTest::keyClick(handle, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->toolbar()->isVisible(); }, 10000)) << "Space on the handle";
  ASSERT_TRUE(focusPage());
  screen->hideTitleBarNow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->toolbar()->isVisible(); }, 10000));

  // The handle over a white and a black page, as the X display shows it.
  const QRect at(handle->mapTo(screen.get(), QPoint(0, 0)), handle->size());
  for (const char* colour : {"white", "black"}) {
    SCOPED_TRACE(colour);
    js(std::string("document.body.style.background = '") + colour + "'; document.body.innerHTML = '';");
    const int want = std::string(colour) == "white" ? 255 : 0;
    QImage shot;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      shot = screen->screen()->grabWindow(screen->winId()).toImage();
      return !shot.isNull() && std::abs(qGray(shot.pixel(at.left() - 40, at.bottom() + 40)) - want) < 8;
    }, 30000)) << "the page never showed " << colour;
    shot.copy(at.adjusted(-60, 0, 0, 60)).scaled(at.width() * 4 + 240, at.height() * 4 + 240)
        .save(QString::fromStdString(std::string(BV_PICTURES_DIR) + "/browser/handle-on-" + colour + "-" + profileName() + ".png"));
    int seen = 0;
    for (int y = at.top(); y <= at.bottom(); ++y)
      for (int x = at.left(); x <= at.right(); ++x) seen += std::abs(qGray(shot.pixel(x, y)) - want) > 100;
    EXPECT_GT(seen, 25) << "the handle is hardly seen on a " << colour << " page";
  }
  standardUserDefaults().setObject(UserDefaults::prefixed("hideTitleBar"), false);
}

INSTANTIATE_TEST_SUITE_P(Profiles, BrowserScreen, ::testing::Values(DeviceIdiom::Tablet, DeviceIdiom::Phone),
                         [](const auto& info) { return std::string(info.param == DeviceIdiom::Phone ? "Phone" : "Tablet"); });

}  // namespace
}  // namespace bv::test
