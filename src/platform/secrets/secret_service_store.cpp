#include "platform/secrets/secret_service_store.h"

#include "lib/os/driver.h"

namespace bv {

namespace {
constexpr const char* kSecretServiceLibrary = "libbrisvale-secret-service.so";
constexpr const char* kSecretServiceEntry = "bv_connect_secret_service_v1";
using ConnectEntry = SecretStore* (*)(std::string* why);
}  // namespace

#ifdef BV_HAVE_LIBSECRET
bool secretServiceBuilt() { return true; }
#else
bool secretServiceBuilt() { return false; }
#endif

std::unique_ptr<SecretStore> connectSecretService(std::string* why) {
  if (!secretServiceBuilt()) {
    if (why) *why = "built without libsecret";
    return nullptr;
  }
  std::string reason;
  auto connect = reinterpret_cast<ConnectEntry>(LoadPluginEntry(kSecretServiceLibrary, kSecretServiceEntry, &reason));
  if (!connect) {
    if (why) *why = reason;
    return nullptr;
  }
  return std::unique_ptr<SecretStore>(connect(why));
}

}  // namespace bv
