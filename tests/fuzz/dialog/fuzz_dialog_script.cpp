// Arbitrary dialog scripts driven by arbitrary host bytes, timer ticks and clock steps.
//
// Input: the first byte chooses the engine's parity masking (bit 0) and whether a
// session configuration is current (bit 1); the script runs to the first 0xFF byte;
// every later byte is an event: 0xFE a timer tick, 0xFD the clock moves on one second,
// 0xFC thirty seconds, 0xFB a new start of the same script, 0xFA a stop of playback,
// anything else a host byte.
// The interpreter must neither crash nor stall, and must never answer a step with
// anything but its documented results.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "session/config/config_model.h"
#include "session/connections/connection.h"
#include "session/dialog/dialog.h"
#include "session/runtime/app.h"
#include "fuzz_session_config.h"
#include "lib/os/driver.h"
#include "lib/te/te/te.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"

namespace {

using namespace bv;

class NullHost : public MorConnection {
 public:
  int MakeConnection() override { return 1; }
  int ChangePtySize(int, int) override { return 0; }
  void Comout(const void*, int length) override { sent += static_cast<size_t>(length); }
  int Read(void*, int) override { return 0; }
  int Disconnect() override { return 0; }
  int IsConnected() override { return 1; }
  size_t sent = 0;
};

class TimerDelegate : public AppDelegate {
 public:
  void scheduleDialogTimer(int milliseconds, std::function<void()> fired) override {
    if (milliseconds <= 0 || milliseconds > 1000) fired = nullptr;  // the interpreter asks for one second
    pending = std::move(fired);
  }
  std::function<void()> pending;
};

struct World {
  World() {
    fuzz::installFuzzSessionConfig();
    app = app_create();
    app->configModel = &fuzz::fuzzProcessConfig().model;
    app->delegate = &delegate;
    app->clock = &clock;
    app->connection = new NullHost();
  }
  app_s* app;
  TimerDelegate delegate;
  ManualClock clock;
};

bool valid(int result) {
  return (result >= 0 && result <= 9) || result == kErrProtectedResponse || result == kErrScript1112 ||
         result == kErrScript1113 || result == kErrScript1119;
}

void check(int result) {
  if (!valid(result)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  app_s* app = world.app;
  if (size == 0) return 0;
  app->te->maskpar = data[0] & 1;
  fuzz::fuzzProcessConfig().model.setConfiguredWith(data[0] & 2 ? std::optional<std::string>("fuzz.tpx")
                                                                  : std::nullopt);
  size_t i = 1;
  std::string script;
  while (i < size && data[i] != 0xFF) script.push_back(static_cast<char>(data[i++]));
  ++i;
  world.delegate.pending = nullptr;
  check(app_dialog_start(app, script.c_str()));
  for (; i < size; ++i) {
    switch (data[i]) {
      case 0xFE:
        if (world.delegate.pending) {  // the scheduled timer, as the application runs it
          std::function<void()> run = std::move(world.delegate.pending);
          world.delegate.pending = nullptr;
          run();
        } else {  // a stray tick
          check(app_dialog_run(app, kDialogTick));
        }
        break;
      case 0xFD:
        world.clock.advance(1000);
        break;
      case 0xFC:
        world.clock.advance(30000);
        break;
      case 0xFB:
        check(app_dialog_start(app, script.c_str()));
        break;
      case 0xFA:  // playback stopped: the script ends where it stands
        app_dialog_stop(app);
        if (dialogOf(app).timer) abort();
        break;
      default:
        check(app_dialog_run(app, data[i]));
        break;
    }
  }
  return 0;
}
