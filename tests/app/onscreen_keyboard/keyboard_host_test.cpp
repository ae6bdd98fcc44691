// Taps on the on-screen keys of a VT session travel the key road to a telnet host on
// loopback: the host receives the bytes the terminal sends for each key.
#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>
#include <unistd.h>

#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/keylayouts/keyboard_catalog.h"
#include "session/keylayouts/user_keymap.h"
#include "session/connections/peer.h"
#include "session/runtime/app.h"
#include "app/onscreen_keyboard/key_view.h"
#include "app/onscreen_keyboard/keyboard_view.h"
#include "support/qt_app.h"
#include "session/runtime/runtime_fixture.h"

namespace bv::test {
namespace {

// Types what the keys give into the session, one unit at a time, with the on-screen Ctrl
// applied as the session screen applies it.
class SessionTyping : public MorKeyboardDelegate {
 public:
  SessionTyping(app_s* app, MorKeyboard*& keyboard) : app_(app), keyboard_(keyboard) {}
  void insertText(const std::u16string& text) override {
    for (char16_t unit : text) {
      int c = unit;
      if (keyboard_->checkClearCtrlKey() && c >= 64 && c < 128) c &= ~0x60;
      app_onkey(app_, c);
    }
  }

 private:
  app_s* app_;
  MorKeyboard*& keyboard_;
};

class KeyboardHost : public ConnectionTest {
 protected:
  static void SetUpTestSuite() { ensureQtApplication(); }
  void SetUp() override {
    ConnectionTest::SetUp();
    setenv("BRISVALE_BUNDLE", BV_BUNDLE_DIR, 1);
    app = app_create();
    app->configModel = &config.model;
    app->delegate = &delegate;
    app->clock = &clock;
  }
  void TearDown() override {
    delete keyboard;
    app_destroy(app);
    unsetenv("BRISVALE_BUNDLE");
    ConnectionTest::TearDown();
  }
  void tap(const std::u16string& label) {
    auto it = keyboard->keyboards().find(keyboard->currentLayout());
    ASSERT_NE(it, keyboard->keyboards().end());
    for (const auto& row : it->second)
      for (MorKey* k : row) if (k)
        if (k->label() == label && k->isVisible()) {
          QTest::mousePress(k, Qt::LeftButton);
          QTest::mouseRelease(k, Qt::LeftButton);
          return;
        }
    FAIL() << "no key " << QString::fromStdU16String(label).toStdString();
  }

  app_s* app = nullptr;
  RecordingDelegate delegate;
  ManualClock clock;
  TestConfig config;
  MorUserKeymap keymap;
  MorKeyboardCatalog catalog{keymap};
  MorKeyboard* keyboard = nullptr;
};

TEST_F(KeyboardHost, VtKeysReachTheHostAsTheTerminalSendsThem) {
  PeerProcess peer;
  // l s CR, up, F1 (PF1), Esc, Ctrl+C, Find (home), F6 of a VT220.
  int port = startScriptedPeer(peer, {"expect 6C 73 0D", "expect 1B 5B 41", "expect 1B 4F 50", "expect 1B",
                                      "expect 03", "expecteof"});
  ASSERT_GT(port, 0);
  ASSERT_GT(connectTelnetOnLoopback(app, port, {{"emulate", 10}}), 0);
  catalog.setKeyboardFileForMode(0);
  keyboard = new MorKeyboard(catalog, config.features);
  SessionTyping typing(app, keyboard);
  keyboard->delegate = &typing;
  keyboard->resize(1024, 352);
  keyboard->loadKeys("PC English");
  std::string name = "PC English";
  keyboard->layoutAll(&name);
  keyboard->showKeyboard(name);
  keyboard->show();
  for (const char16_t* key : {u"l", u"s", u"Enter", u"↑", u"F1", u"Esc", u"Ctrl", u"c"}) {
    tap(key);
    usleep(20000);  // one key at a time, as a person types
  }
  app_disconnect(app);
  EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
}

}  // namespace
}  // namespace bv::test
