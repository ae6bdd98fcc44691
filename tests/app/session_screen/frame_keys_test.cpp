// The on-screen keyboards in the session screen, end to end: taps on the keys the
// controller placed in the screen's keyboard seam reach a telnet host on loopback as
// the VT terminal sends them; a sled barcode is typed with its line end, a card with
// the tracks the session enables.
#include "app/session_screen/frame_keys.h"

#include <gtest/gtest.h>

#include <QTest>
#include <unistd.h>

#include "session/config/features.h"
#include "session/config/session_defaults.h"
#include "session/keylayouts/keyboard_file.h"
#include "session/keylayouts/user_keymap.h"
#include "session/connections/peer.h"
#include "session/runtime/app.h"
#include "app/onscreen_keyboard/key_view.h"
#include "app/onscreen_keyboard/keyboard_controller.h"
#include "support/qt_app.h"
#include "support/test_config.h"
#include "app/session_screen/rules/screen_geometry.h"
#include "app/delegate/session_delegate.h"
#include "app/session_screen/session_frame.h"
#include "lib/util/stringdict.h"
#include "platform/scanner/scanner_model.h"

namespace bv::test {
namespace {

class FrameKeys : public ConnectionTest {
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
    app->delegate = nullptr;
    delegate.reset();
    app_destroy(app);
    unsetenv("BRISVALE_BUNDLE");
    ConnectionTest::TearDown();
  }
  bool connectTo(int port) {
    StringDict configuration = defaultDictionaryForMode(0, DeviceIdiom::Tablet, "loopback");
    configuration.set("emulate", "10");
    configuration.set("node", "127.0.0.1");
    configuration.set("port", std::to_string(port));
    configuration.set("kbdLayoutP", "PC English");
    configuration.set("kbdLayoutL", "PC English");
    configuration.set("scanEnter", "1");
    configuration.set("magScanTrack1", "1");
    configuration.set("magScanTrack3", "1");
    configuration.set("magScanSendCR", "1");
    app_set_te_using_dictionary(app, app_dictionary_from_configuration(configuration).release());
    app_connect_using_dictionary(app, app_dictionary_from_configuration(configuration).release());
    return runEventsUntil([&] { return app->socket > 0 || !app->connection; }, 15000) && app->socket > 0;
  }
  static void tap(MorKeyboardViewController& keyboards, const std::u16string& label) {
    MorKeyboard* k = keyboards.keyboardView();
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

  TestConfig config;  // the record's configuration model and switches
  app_s* app = nullptr;
  std::unique_ptr<SessionDelegate> delegate;
  MorUserKeymap keymap;
  MorKeyboardCatalog catalog{keymap};
};

TEST_F(FrameKeys, TapsOnTheSessionScreensKeyboardAndSledScansReachTheHost) {
  PeerProcess peer;
  // l s CR, up, F1 (PF1), Ctrl+C, then a scanned code and its line end.
  int port = startScriptedPeer(peer, {"expect 6C 73 0D", "expect 1B 5B 41", "expect 1B 4F 50", "expect 03",
                                      "expecttext 4006381333931", "expect 0D", "sendtext [scan in]",
                                      "expecttext %A1?;C3?", "expect 0A", "sendtext [swipe in]", "expecteof"});
  ASSERT_GT(port, 0);
  ASSERT_TRUE(connectTo(port));
  catalog.setKeyboardFileForMode(0);
  auto seam = std::make_unique<MorControllerKeyboards>(ScreenGeometry{}, catalog, config.features);
  MorKeyboardViewController& c = seam->controller();
  MorFrame frame(app, delegate.get(), ScreenGeometry{}, nullptr, std::move(seam));
  MorFrameKeys keys(&frame, c);
  frame.setHardwareKeyboard(false);
  frame.resize(1024, 768);
  frame.show();
  frame.useDictionary(*app->dict, true);
  c.scanEnter = true;
  frame.showKeyboard();
  QApplication::processEvents();

  ASSERT_EQ(c.view()->parentWidget(), &frame);
  MorKeyboard* k = c.keyboardView();
  ASSERT_EQ(k->currentLayout(), "PC English");
  EXPECT_TRUE(k->isVisible());
  EXPECT_EQ(k->geometry().bottom() + c.view()->y(), frame.height() - 1) << "the keyboard sits at the bottom";
  EXPECT_EQ(frame.keyboards()->keyboardSize(), (LayoutSize{1024, double(k->height())}));
  EXPECT_EQ(c.view()->y(), int(frame.titleBarHeight())) << "the keyboards start below the title bar";

  for (const char16_t* key : {u"l", u"s", u"Enter", u"↑", u"F1", u"Ctrl", u"c"}) {
    tap(c, key);
    usleep(20000);  // one key at a time, as a person types
  }
  MorScannerModel hub;  // wired as the application wires its hub
  QObject::connect(&hub, &MorScannerModel::barcodeScanned, &c, &MorKeyboardViewController::enterBarcode);
  QObject::connect(&hub, &MorScannerModel::magStripeScanned, &c,
                   [&keys](const MorMagStripeScanNotificationData& card) { keys.magStripeScanned(card); });
  MorSimulatedSled sled("serial:test");
  hub.applicationDidBecomeActive();
  hub.accessoryConnected(sled.makeSled());
  // Each read is typed once the sled's descriptor is read in the loop; the host says when
  // it has it all.
  auto hostHas = [&](const char* what) {
    return runEventsUntil([&] { return app_screen_text(app).find(what) != std::string::npos; }, 30000);
  };
  ASSERT_TRUE(sled.scan("4006381333931"));
  EXPECT_TRUE(hostHas("[scan in]")) << app_screen_text(app);
  ASSERT_TRUE(sled.swipe({"%A1?", ";B2?", ";C3?"}));  // tracks 1 and 3 are typed, then a line feed
  EXPECT_TRUE(hostHas("[swipe in]")) << app_screen_text(app);
  app_disconnect(app);
  EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
}

}  // namespace
}  // namespace bv::test
