// The session configuration the macro and dialog fuzz targets play under: user "fuzz",
// its password "pw" in a secret store in memory (so no step ever opens a prompt), in the
// fuzz process's own configuration model (one per process, handed to each record).
#pragma once

#include <cstdlib>
#include <memory>

#include "session/config/config_model.h"
#include "session/config/features.h"
#include "session/config/file_store.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"

namespace bv::fuzz {

// The fuzz process's configuration objects, with the launch switches; made on first use
// and kept for the process.
struct FuzzProcessConfig {
  FuzzProcessConfig() { features.setLaunchFeatures(false); }
  MorFileHandler files;
  MorFeatureList features;
  MorConfigModel model{files, features};
};
inline FuzzProcessConfig& fuzzProcessConfig() {
  static FuzzProcessConfig* config = new FuzzProcessConfig();
  return *config;
}

inline void installFuzzSessionConfig() {
  installSecretStore(std::make_unique<MemorySecretStore>());
  StringDict config;
  config.set("Filename", "fuzz.tpx");
  config.set("user", "fuzz");
  config.set("passwordHash", "fuzzpassword");
  if (!secretStore().set(kSecretServiceMacro, "fuzzpassword", "pw")) abort();  // a fuzz run without it tests nothing
  fuzzProcessConfig().model.tpxData().push_back(config);
}

}  // namespace bv::fuzz
