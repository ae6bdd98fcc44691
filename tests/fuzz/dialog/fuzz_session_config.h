// The session configuration the macro and dialog fuzz targets play under: user "fuzz",
// its password "pw" in a secret store in memory (so no step ever opens a prompt).
#pragma once

#include <memory>

#include "session/config/config_model.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"

namespace bv::fuzz {

inline void installFuzzSessionConfig() {
  installSecretStore(std::make_unique<MemorySecretStore>());
  StringDict config;
  config.set("Filename", "fuzz.tpx");
  config.set("user", "fuzz");
  config.set("passwordHash", "fuzzpassword");
  secretStore().set(kSecretServiceMacro, "fuzzpassword", "pw");
  MorConfigModel::sharedConfigModel().tpxData().push_back(config);
}

}  // namespace bv::fuzz
