// A locked screen counts as the background: the screen saver's signal on a real session
// bus (a private dbus-daemon) sends the application to the background and back.
#include <QTest>
#include <cstdlib>

#include "app/shell/application.h"
#include "app/shell/screen_lock.h"
#include "session/config/config_model.h"
#include "session/config/file_store.h"
#include "session/connections/peer.h"
#include "support/qt_app.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/settings/user_defaults.h"

namespace bv::test {
namespace {

class ScreenLock : public ConnectionTest {};

TEST_F(ScreenLock, TheScreenSaverSignalIsTheBackground) {
  PeerProcess bus;
  if (!bus.start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}))
    GTEST_SKIP() << "needs dbus-daemon (dbus-daemon package)";
  std::string address;
  ASSERT_TRUE(bus.readLine(address, 10000)) << bus.errors();
  // Before the first use of the session bus in this process.
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  ensureQtApplication();
  MemoryUserDefaults defaults;
  setStandardUserDefaults(&defaults);
  ScopedSecretStore secrets{std::make_unique<MemorySecretStore>()};
  {
    ApplicationOptions o;
    o.exit = [] {};
    MorApplication app(o);
    app.launch();
    ASSERT_TRUE(app.lifeCycle().screenLock()->listening());
    auto signal = [&](const char* state) {
      std::string out;
      return runCommand({"dbus-send", "--session", "--type=signal", "/org/freedesktop/ScreenSaver",
                         "org.freedesktop.ScreenSaver.ActiveChanged", std::string("boolean:") + state},
                        out, 10000);
    };
    ASSERT_EQ(signal("true"), 0);
    EXPECT_TRUE(runEventsUntil([&] { return app.lifeCycle().inBackground(); }, 5000)) << "locked: background";
    EXPECT_TRUE(defaults.hasKey(UserDefaults::prefixed("passcodeTimeout"))) << "the passcode's grace clock started";
    ASSERT_EQ(signal("false"), 0);
    EXPECT_TRUE(runEventsUntil([&] { return !app.lifeCycle().inBackground(); }, 5000)) << "unlocked: foreground";
  }
  setStandardUserDefaults(nullptr);
}

}  // namespace
}  // namespace bv::test
