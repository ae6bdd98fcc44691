// The session's scanner settings take effect when a configuration is opened on the
// application's session screen: with "scanEnter" on, a barcode from a real scanner sled
// (the pseudo-terminal one) reaches the telnet host with its carriage return; opened
// again with it off, the next barcodes arrive without one. A card read types the tracks
// the configuration enables, then a line feed.
#include <gtest/gtest.h>

#include <QTest>

#include "app/delegate/session_delegate.h"
#include "app/onscreen_keyboard/keyboard_controller.h"
#include "app/session_screen/rules/screen_geometry.h"
#include "app/shell/session_screen.h"
#include "platform/scanner/scanner_model.h"
#include "session/config/session_defaults.h"
#include "session/connections/peer.h"
#include "session/keylayouts/keyboard_catalog.h"
#include "session/keylayouts/user_keymap.h"
#include "session/runtime/app.h"
#include "support/qt_app.h"
#include "support/test_config.h"

namespace bv::test {
namespace {

class SessionScreenScan : public ConnectionTest {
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

  TestConfig config;
  app_s* app = nullptr;
  std::unique_ptr<SessionDelegate> delegate;
  MorUserKeymap keymap;
  MorKeyboardCatalog catalog{keymap};
  std::unique_ptr<SessionScreen> screen;
};

TEST_F(SessionScreenScan, ScanEnterAndCardTracksComeFromTheConfiguration) {
  PeerProcess peer;
  // Exact bytes: a carriage return where none belongs fails the host's script.
  int port = startScriptedPeer(peer, {"expect 31 31 31 0D", "sendtext [first]", "expect 32 32 32 33 33 33",
                                      "sendtext [second]", "expecttext %A1?;C3?", "expect 0A", "sendtext [card]",
                                      "expecteof"});
  ASSERT_GT(port, 0);
  screen.reset(openSessionScreen(app, delegate.get(), ScreenGeometry{}, catalog, config.features, nullptr));
  screen->resize(1024, 768);
  screen->show();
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

}  // namespace
}  // namespace bv::test
