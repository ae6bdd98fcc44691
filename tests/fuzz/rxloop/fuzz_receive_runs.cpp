// Two character sessions read the same host bytes in the same pieces: one hands the
// engine whole runs, the other records a macro (no recorder is installed), which keeps
// every byte on its own road. Their screens, cursors and replies must not differ.
//
// Input: byte 0 picks the emulation, byte 1 the settings (bit 0 border detection, bit 1
// an answerback text), byte 2 the answerback trigger, byte 3 the seed of the read sizes;
// the rest is what the host sends.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "session/connections/connection.h"
#include "../common/feed_host.h"
#include "session/config/mordict.h"
#include "session/runtime/app.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/te.h"

namespace {

using namespace bv;

using fuzz::FeedHost;

FeedHost* g_host = nullptr;
MorConnection* makeHost(int) { return g_host = new FeedHost(); }

struct Outcome {
  std::vector<tecell> cells;
  int rows = 0, cols = 0, row = 0, col = 0;
  std::string sent;
  bool operator==(const Outcome&) const = default;
};

struct World {
  World() {
    char made[] = "/tmp/fuzz_receive_runs.XXXXXX";
    if (!mkdtemp(made)) abort();
    home = made;
    setenv("BRISVALE_HOME", made, 1);
    features.setLaunchFeatures(false);
    app_set_connection_factory(makeHost);
    for (int i = 0; i < kEmulateCount; ++i)
      if (emulateEngineIds[i] != kIdNone && emulateMode(i) == kModeCharacter) emulations.push_back(i);
  }
  ~World() { std::filesystem::remove_all(home); }
  std::string home;
  std::vector<int> emulations;
  // The fuzz process's configuration model, with the launch switches.
  MorFileHandler files;
  MorFeatureList features;
  MorConfigModel model{files, features};
  AppDelegate delegate;
  ManualClock clock;
};

Outcome session(World& world, const uint8_t* settings, const std::vector<std::string>& chunks, bool byteRoad) {
  app_s* app = app_create();
  app->configModel = &world.model;
  app->delegate = &world.delegate;
  app->clock = &world.clock;
  auto* d = new MorDict();
  d->setStringForKey("lines", "24");
  d->setStringForKey("col", "80");
  d->setIntForKey("emulate", world.emulations[settings[0] % world.emulations.size()]);
  d->setIntForKey("borderDetect", settings[1] & 1);
  d->setStringForKey("wru", (settings[1] & 2) ? "AB" : "");
  d->setIntForKey("wruchar", settings[2]);
  app_connect_using_dictionary(app, d);
  FeedHost* host = g_host;
  Outcome out;
  if (host && app->connection) {
    app->macroRecording = byteRoad;
    host->chunks = chunks;
    for (int guard = 0; app->connection && !host->chunks.empty() && guard < 10000; ++guard) {
      app_oncom(app);
      app_update_timer(app);
    }
    te* t = app->te;
    for (int r = 0; r < t->rows; ++r)
      if (t->rowptr[r]) out.cells.insert(out.cells.end(), t->rowptr[r], t->rowptr[r] + t->cols);
    out.rows = t->rows, out.cols = t->cols, out.row = t->row, out.col = t->col;
    out.sent = host->sent;
  }
  app_destroy(app);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 4) return 0;
  // Read sizes from 1 to 64 bytes, now and then a piece larger than one read.
  std::vector<std::string> chunks;
  uint32_t seed = data[3] * 2654435761u + 1;
  for (size_t i = 4; i < size;) {
    seed = seed * 1103515245u + 12345u;
    size_t n = (seed >> 16) % 16 == 0 ? 1500 : 1 + (seed >> 16) % 64;
    if (n > size - i) n = size - i;
    chunks.emplace_back(reinterpret_cast<const char*>(data + i), n);
    i += n;
  }
  Outcome runs = session(world, data, chunks, false);
  Outcome bytes = session(world, data, chunks, true);
  if (!(runs == bytes)) abort();
  return 0;
}
