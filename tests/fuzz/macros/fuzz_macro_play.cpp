// A macro of any content played in a character session whose host sends any bytes: the
// player's steps (keys, taps, waits, user steps), the dialog script it builds, the
// receive loop that feeds the script, ticks, stops and disconnects on the way.
//
// Input: the macro text runs to the first 0xFF; every later byte is an event: 0xFE ends
// a chunk of host bytes (the receive loop reads it), 0xFD fires the pending dialog
// timer, 0xFC moves the clock on thirty seconds, 0xFB stops playback, 0xFA disconnects
// and connects again; any other byte is added to the chunk.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/connections/connection.h"
#include "../common/feed_host.h"
#include "session/dialog/dialog.h"
#include "session/macros/macros.h"
#include "session/config/mordict.h"
#include "session/runtime/app.h"
#include "../dialog/fuzz_session_config.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"

namespace {

using namespace bv;

using fuzz::FeedHost;

FeedHost* g_host = nullptr;

MorConnection* makeHost(int) { return g_host = new FeedHost(); }

class TimerDelegate : public AppDelegate {
 public:
  void scheduleDialogTimer(int milliseconds, std::function<void()> fired) override {
    pending = milliseconds > 0 ? std::move(fired) : nullptr;
  }
  std::function<void()> pending;
};

struct World {
  World() {
    // Macro names are looked for in the documents directory: a private one.
    char made[] = "/tmp/fuzz_macro_play.XXXXXX";
    if (!mkdtemp(made)) abort();
    home = made;
    setenv("BRISVALE_HOME", made, 1);
    fuzz::installFuzzSessionConfig();
    if (!secretStore().set(kSecretServiceMacro, "acct", "secure")) abort();  // a fuzz run without it tests nothing
    fuzz::fuzzProcessConfig().model.setConfiguredWith("fuzz.tpx");
    app_set_connection_factory(makeHost);
    app = app_create();
    app->configModel = &fuzz::fuzzProcessConfig().model;
    app_macro_install_hooks(app);
    app->delegate = &delegate;
    app->clock = &clock;
  }
  ~World() { std::filesystem::remove_all(home); }
  void connect() {
    auto* d = new MorDict();
    d->setStringForKey("lines", "24");
    d->setStringForKey("col", "80");
    d->setStringForKey("emulate", "6");
    app_connect_using_dictionary(app, d);
  }
  std::string home;
  app_s* app;
  TimerDelegate delegate;
  ManualClock clock;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  app_s* app = world.app;
  if (!app->connection) world.connect();
  if (!g_host) return 0;
  size_t i = 0;
  // A leading line end keeps the text from naming a file.
  std::string macro = "\n";
  while (i < size && data[i] != 0xFF) macro.push_back(static_cast<char>(data[i++]));
  ++i;
  world.delegate.pending = nullptr;
  app_macro_playback(app, macro.c_str());
  std::string chunk;
  for (; i < size; ++i) {
    switch (data[i]) {
      case 0xFE:
        if (g_host && app->connection) {
          g_host->chunks.clear();
          if (!chunk.empty()) g_host->chunks.push_back(chunk);
          app_oncom(app);
        }
        chunk.clear();
        break;
      case 0xFD:
        if (world.delegate.pending) {
          std::function<void()> run = std::move(world.delegate.pending);
          world.delegate.pending = nullptr;
          run();
        }
        break;
      case 0xFC:
        world.clock.advance(30000);
        break;
      case 0xFB:
        app_macro_stop_playback(app);
        if (dialogOf(app).timer || app->macroPlaying) abort();
        break;
      case 0xFA:
        app_disconnect_ex(app, 0, false, false);
        if (app->macroPlaying) abort();
        world.connect();
        break;
      default:
        chunk.push_back(static_cast<char>(data[i]));
        break;
    }
  }
  app_macro_stop_playback(app);
  return 0;
}
