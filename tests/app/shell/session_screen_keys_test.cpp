// The application's session screen as the on-screen keyboards' delegate and the scanners'
// target, against a telnet host on loopback: taps on the keys the keyboard controller
// placed in the screen's keyboard seam reach the host as the VT terminal sends them; the
// scan key and the two-finger double tap on the terminal start the camera reader (fed
// with barcode pictures here), whose reads are typed as a sled's are; the session's
// scanner settings take effect when a configuration is opened: with "scanEnter" on, a
// barcode from a real scanner sled (the pseudo-terminal one) reaches the host with its
// carriage return, opened again with it off the next barcodes arrive without one, and a
// card read types the tracks the configuration enables, then a line feed. Shift and Ctrl
// tapped in every order on every shipped layout that has them reach the host as typed.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app/delegate/session_delegate.h"
#include "app/onscreen_keyboard/key_view.h"
#include "app/onscreen_keyboard/keyboard_controller.h"
#include "app/session_screen/rules/screen_geometry.h"
#include "app/session_screen/terminal_view.h"
#include "app/shell/session_screen.h"
#include "platform/camera/barcode_pictures.h"
#include "platform/camera/barcode_reader.h"
#include "platform/scanner/scanner_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/config/session_defaults.h"
#include "session/connections/peer.h"
#include "session/keylayouts/keyboard_catalog.h"
#include "session/keylayouts/keyboard_file.h"
#include "session/keylayouts/user_keymap.h"
#include "session/runtime/app.h"
#include "support/finger.h"
#include "support/qt_app.h"
#include "support/telnet_record.h"
#include "support/test_config.h"

namespace bv::test {
namespace {

class SessionScreenKeys : public ConnectionTest {
 protected:
  static void SetUpTestSuite() { ensureQtApplication(); }
  void SetUp() override {
    ConnectionTest::SetUp();
    setenv("BRISVALE_BUNDLE", BV_BUNDLE_DIR, 1);
    app = app_create();
    app->configModel = &config.model;
    delegate = std::make_unique<SessionDelegate>(app);
    app->delegate = delegate.get();
  }
  void TearDown() override {
    if (app->connection) app_disconnect(app);
    screen.reset();
    app->delegate = nullptr;
    delegate.reset();
    app_destroy(app);
    unsetenv("BRISVALE_BUNDLE");
    ConnectionTest::TearDown();
  }
  StringDict configuration(int port, bool scanEnter) {
    StringDict c = defaultDictionaryForMode(0, DeviceIdiom::Tablet, "loopback");
    c.set("emulate", "10");
    c.set("node", "127.0.0.1");
    c.set("port", std::to_string(port));
    c.set("scanEnter", scanEnter ? "1" : "0");
    c.set("magScanTrack1", "1");
    c.set("magScanTrack2", "0");
    c.set("magScanTrack3", "1");
    c.set("magScanSendCR", "1");
    return c;
  }
  // The session screen as the application makes it, in a window of a tablet's size.
  void makeScreen() {
    screen.reset(openSessionScreen(app, delegate.get(), ScreenGeometry{}, catalog, config.features, nullptr));
    screen->resize(1024, 768);
    screen->show();
  }
  // Opened as the application opens one: the record's settings, the screen's, then the connection.
  bool open(const StringDict& c) {
    app_set_te_using_dictionary(app, app_dictionary_from_configuration(c).release());
    screen->useDictionary(c, true);
    if (app->connection) return true;
    app_connect_using_dictionary(app, app_dictionary_from_configuration(c).release());
    return runEventsUntil([&] { return app->socket > 0 || !app->connection; }, 15000) && app->socket > 0;
  }
  bool hostSays(const char* what) {
    return runEventsUntil([&] { return app_screen_text(app).find(what) != std::string::npos; }, 30000);
  }
  // Taps the key of the shown main layout with that label.
  void tap(const std::u16string& label) {
    MorKeyboard* k = screen->keyboardController().keyboardView();
    auto it = k->keyboards().find(k->currentLayout());
    ASSERT_NE(it, k->keyboards().end()) << k->currentLayout();
    for (const auto& row : it->second)
      for (MorKey* key : row)
        if (key && key->isVisible() && key->label() == label) {
          QTest::mouseClick(key, Qt::LeftButton);
          return;
        }
    FAIL() << "no key " << QString::fromStdU16String(label).toStdString();
  }
  // Two fingers tapped twice on the terminal.
  void twoFingerDoubleTap() {
    MorView* view = screen->view();
    const QPoint p = view->rect().center();
    std::unique_ptr<QPointingDevice> touch(QTest::createTouchDevice());
    for (int i = 0; i < 2; ++i) {
      bv::test::tapByFinger(view, touch.get(), {p, p + QPoint(40, 0)});
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->gestures().settled(); }, 30000)) << "the taps were never decided";
  }
  // The session's own keyboard file: a layout "Scan" whose first key is the scan key.
  static void writeScanLayout() {
    std::filesystem::create_directories(MorFileHandler::keyboardFilePath());
    std::ofstream(MorFileHandler::keyboardFilePath() + "/" + MorKeyboardFile::keyboardFilenameForMode(0))
        << "+Scan\n[Scan;;scanBarcode=1]abc\n";
  }
  // The camera reader's frames: each scan shows the next picture (the last one again
  // when they run out); how often the camera was asked for is counted.
  void cameraShows(std::vector<std::string> pictures) {
    MorKeyboardViewController& k = screen->keyboardController();
    k.cameraAvailable = [] { return true; };
    k.frameSource = [this, pictures] {
      const std::string& next = pictures[std::min(cameraStarts++, pictures.size() - 1)];
      return MorImageFrameSource({QString::fromStdString(next)});
    };
  }

  TestConfig config;
  app_s* app = nullptr;
  std::unique_ptr<SessionDelegate> delegate;
  MorUserKeymap keymap;
  MorKeyboardCatalog catalog{keymap};
  std::unique_ptr<SessionScreen> screen;
  size_t cameraStarts = 0;
};

TEST_F(SessionScreenKeys, TapsOnTheOnScreenKeyboardAndSledScansReachTheHost) {
  PeerProcess peer;
  // l s CR, up, F1 (PF1), Ctrl+C, then a scanned code and its line end.
  int port = startScriptedPeer(peer, {"expect 6C 73 0D", "expect 1B 5B 41", "expect 1B 4F 50", "expect 03",
                                      "expecttext 4006381333931", "expect 0D", "sendtext [scan in]",
                                      "expecttext %A1?;C3?", "expect 0A", "sendtext [swipe in]", "expecteof"});
  ASSERT_GT(port, 0);
  makeScreen();
  StringDict c = configuration(port, true);
  c.set("kbdLayoutP", "PC English");
  c.set("kbdLayoutL", "PC English");
  ASSERT_TRUE(open(c));
  screen->setOnScreenKeyboard(true);
  QApplication::processEvents();

  MorKeyboardViewController& keyboards = screen->keyboardController();
  ASSERT_EQ(keyboards.delegate(), screen.get()) << "the session screen takes the keys";
  ASSERT_EQ(keyboards.view()->parentWidget(), screen.get());
  MorKeyboard* k = keyboards.keyboardView();
  ASSERT_EQ(k->currentLayout(), "PC English");
  EXPECT_TRUE(k->isVisible());
  EXPECT_EQ(k->geometry().bottom() + keyboards.view()->y(), screen->height() - 1) << "the keyboard sits at the bottom";
  EXPECT_EQ(screen->keyboards()->keyboardSize(), (LayoutSize{1024, double(k->height())}));
  EXPECT_EQ(keyboards.view()->y(), int(screen->titleBarHeight())) << "the keyboards start below the title bar";

  for (const char16_t* key : {u"l", u"s", u"Enter", u"↑", u"F1", u"Ctrl", u"c"}) {
    tap(key);
    usleep(20000);  // one key at a time, as a person types
  }
  MorScannerModel hub;
  connectScannerHub(hub, *screen);
  MorSimulatedSled sled("serial:test");
  hub.applicationDidBecomeActive();
  hub.accessoryConnected(sled.makeSled());
  // Each read is typed once the sled's descriptor is read in the loop; the host says when
  // it has it all.
  ASSERT_TRUE(sled.scan("4006381333931"));
  EXPECT_TRUE(hostSays("[scan in]")) << app_screen_text(app);
  ASSERT_TRUE(sled.swipe({"%A1?", ";B2?", ";C3?"}));  // tracks 1 and 3 are typed, then a line feed
  EXPECT_TRUE(hostSays("[swipe in]")) << app_screen_text(app);
  app_disconnect(app);
  EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
}

// With camera scanning on, the scan key opens the camera reader; the code it reads is
// typed with the session's line end.
TEST_F(SessionScreenKeys, ScanKeyTypesWhatTheCameraReads) {
  BarcodePictures pictures;
  const std::string code = pictures.qr("KEY-4711");
  ASSERT_FALSE(code.empty());
  writeScanLayout();
  config.features.set(MOR_FEATURE_CAMERA_SCAN, true);
  PeerProcess peer;
  int port = startScriptedPeer(peer, {"expecttext KEY-4711", "expect 0D", "sendtext [read]", "expecteof"});
  ASSERT_GT(port, 0);
  makeScreen();
  StringDict c = configuration(port, true);
  c.set("kbdLayoutP", "Scan");
  c.set("kbdLayoutL", "Scan");
  ASSERT_TRUE(open(c));
  screen->setOnScreenKeyboard(true);
  cameraShows({code});

  tap(u"Scan");
  ASSERT_NE(screen->keyboardController().readerView(), nullptr) << "the camera reader opens";
  EXPECT_TRUE(screen->keyboardController().readerView()->isVisible());
  EXPECT_TRUE(hostSays("[read]")) << app_screen_text(app);
  EXPECT_EQ(cameraStarts, 1u);
  EXPECT_TRUE(runEventsUntil([&] { return screen->keyboardController().readerView() == nullptr; }, 10000))
      << "the reader closes after its read";
  app_disconnect(app);
  EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
}

// The two-finger double tap on the terminal scans only while camera scanning is on (a
// machine without a camera has it off): off, the camera is never asked for.
TEST_F(SessionScreenKeys, TwoFingerDoubleTapScansOnlyWithCameraScanning) {
  BarcodePictures pictures;
  const std::string code = pictures.zint(20, "TAP-0815");
  ASSERT_FALSE(code.empty());
  PeerProcess peer;
  int port = startScriptedPeer(peer, {"expecttext TAP-0815", "sendtext [read]", "expecteof"});
  ASSERT_GT(port, 0);
  makeScreen();
  ASSERT_TRUE(open(configuration(port, false)));
  cameraShows({code});

  config.features.set(MOR_FEATURE_CAMERA_SCAN, false);
  twoFingerDoubleTap();
  EXPECT_EQ(cameraStarts, 0u);
  EXPECT_EQ(screen->keyboardController().readerView(), nullptr);

  config.features.set(MOR_FEATURE_CAMERA_SCAN, true);
  twoFingerDoubleTap();
  EXPECT_EQ(cameraStarts, 1u);
  EXPECT_TRUE(hostSays("[read]")) << app_screen_text(app);
  app_disconnect(app);
  EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
}

TEST_F(SessionScreenKeys, ScanEnterAndCardTracksComeFromTheConfiguration) {
  PeerProcess peer;
  // Exact bytes: a carriage return where none belongs fails the host's script.
  int port = startScriptedPeer(peer, {"expect 31 31 31 0D", "sendtext [first]", "expect 32 32 32 33 33 33",
                                      "sendtext [second]", "expecttext %A1?;C3?", "expect 0A", "sendtext [card]",
                                      "expecteof"});
  ASSERT_GT(port, 0);
  makeScreen();
  ASSERT_TRUE(open(configuration(port, true)));
  EXPECT_TRUE(screen->keyboardController().scanEnter);

  MorScannerModel hub;
  connectScannerHub(hub, *screen);
  MorSimulatedSled sled("serial:test");
  hub.applicationDidBecomeActive();
  hub.accessoryConnected(sled.makeSled());
  ASSERT_TRUE(sled.scan("111"));
  ASSERT_TRUE(hostSays("[first]")) << app_screen_text(app);

  ASSERT_TRUE(open(configuration(port, false)));
  EXPECT_FALSE(screen->keyboardController().scanEnter);
  ASSERT_TRUE(sled.scan("222"));
  ASSERT_TRUE(sled.scan("333"));
  ASSERT_TRUE(hostSays("[second]")) << app_screen_text(app);

  ASSERT_TRUE(sled.swipe({"%A1?", ";B2?", ";C3?"}));
  ASSERT_TRUE(hostSays("[card]")) << app_screen_text(app);
  app_disconnect(app);
  EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
}

// Shift and Ctrl taps in every order on every shipped layout of the character terminals
// that has them, then j k l: the bytes the host receives. A double tap is two taps of
// the same key, and each modifier is only itself: a double tap on Shift locks the shift
// and nothing else (Ctrl joined it, and the letters came as control characters), a Ctrl
// tapped after a Shift or before one applies to the next letter (it was taken as the
// shift's second tap, or lost with the page the Shift showed), the Shift as well. The
// modifier taps come 0.12 s apart (a double tap's time), and the pairs of different
// modifiers also 0.6 s apart; the phone's letters are also tried with the Ctrl of the
// "Terminal Keys" strip above them.
TEST_F(SessionScreenKeys, ModifierTapsOnEveryShippedLayoutReachTheHostAsTyped) {
  const std::string record = home + "/host.received";
  scriptedPeerOptions = {"--timeout", "300", "--record", record};
  PeerProcess peer;
  int port = startScriptedPeer(peer, {"expecteof"});
  ASSERT_GT(port, 0);
  makeScreen();
  ASSERT_TRUE(open(configuration(port, false)));

  struct Layout {
    const char* main;
    const char* keypad;  // the strip whose Ctrl is tapped ("None": the main layout's)
  } layouts[] = {{"PC English", "None"}, {"VT220", "None"},  {"Wyse", "None"},
                 {"PC-TERM", "None"},    {"QWERTY", "None"}, {"QWERTY", "Terminal Keys"}};
  struct Sequence {
    std::vector<const char*> modifiers;
    double apart;          // seconds between the modifier taps
    std::string received;  // for j k l typed after them
  } sequences[] = {
      {{"Shift", "Shift"}, 0.12, "JKL"},
      {{"Shift", "Shift", "Shift"}, 0.12, "jkl"},
      {{"Ctrl", "Ctrl"}, 0.12, "\x0a\x0b\x0c"},
      {{"Shift", "Ctrl"}, 0.12, "\x0akl"},
      {{"Ctrl", "Shift"}, 0.12, "\x0akl"},
      {{"Shift", "Ctrl"}, 0.6, "\x0akl"},
      {{"Ctrl", "Shift"}, 0.6, "\x0akl"},
      {{"Shift"}, 0.12, "Jkl"},
      {{"Ctrl"}, 0.12, "\x0akl"},
  };
  double now = 100;
  for (const Layout& layout : layouts) {
    for (const Sequence& sequence : sequences) {
      std::string name = std::string(layout.main) + " +" + layout.keypad + ":";
      for (const char* m : sequence.modifiers) name += std::string(" ") + m;
      SCOPED_TRACE(name + " (" + std::to_string(sequence.apart) + " s apart) j k l");
      // A screen of its own for each: the keys as a session starts with them.
      screen.reset();
      makeScreen();
      StringDict c = configuration(port, false);
      for (const char* key : {"kbdLayoutP", "kbdLayoutL"}) c.set(key, layout.main);
      for (const char* key : {"kbdKeypadLayoutP", "kbdKeypadLayoutL"}) c.set(key, layout.keypad);
      ASSERT_TRUE(open(c));
      screen->setOnScreenKeyboard(true);
      QApplication::processEvents();
      MorKeyboardViewController& keyboards = screen->keyboardController();
      MorKeyboard* main = keyboards.keyboardView();
      MorKeyboard* strip = std::string(layout.keypad) == "None" ? main : keyboards.keypadView();
      ASSERT_NE(strip, nullptr);
      for (MorKeyboard* k : {main, strip}) k->clock = [&now] { return now; };
      // The shown key of that view with one of the labels.
      auto tapOn = [&](MorKeyboard* k, std::initializer_list<std::u16string> labels) {
        auto it = k->keyboards().find(k->currentLayout());
        ASSERT_NE(it, k->keyboards().end()) << k->currentLayout();
        for (const auto& row : it->second)
          for (MorKey* key : row)
            if (key && key->isVisible() && std::find(labels.begin(), labels.end(), key->label()) != labels.end()) {
              QTest::mouseClick(key, Qt::LeftButton);
              return;
            }
        FAIL() << "no key " << QString::fromStdU16String(*labels.begin()).toStdString() << " on " << k->currentLayout();
      };
      for (const char* m : sequence.modifiers) {
        if (std::string(m) == "Shift")
          tapOn(main, {u"⇧"});
        else
          tapOn(strip, {u"Ctrl"});
        if (HasFatalFailure()) return;
        now += sequence.apart;
      }
      now += 0.6;
      const std::string before = recordedTelnetData(record);
      for (auto letter : {std::pair{u"j", u"J"}, std::pair{u"k", u"K"}, std::pair{u"l", u"L"}}) {
        tapOn(main, {letter.first, letter.second});
        if (HasFatalFailure()) return;
        now += 0.6;
      }
      EXPECT_TRUE(runEventsUntil([&] { return recordedTelnetData(record).size() >= before.size() + 3; }, 30000))
          << "the host did not receive three bytes";
      EXPECT_EQ(recordedTelnetData(record).substr(before.size()), sequence.received);
      now += 1;
    }
  }
  app_disconnect(app);
  EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
}

}  // namespace
}  // namespace bv::test
