// The secret store over the desktop's Secret Service (GNOME Keyring, KWallet and the
// like), through libsecret. Items are generic passwords of the schema
// "org.brisvale.Secret" with the attributes "service" and "account", stored in the
// default collection.
#pragma once

#include <memory>
#include <string>

#include "platform/secrets/secret_store.h"

namespace bv {

// True when this build has the Secret Service back end.
bool secretServiceBuilt();

// Connects to the session's Secret Service. Null, with the reason in why, when there is
// no session bus, no service answers, or it has no unlocked default collection (so no
// operation would stop at a prompt).
std::unique_ptr<SecretStore> connectSecretService(std::string* why);

}  // namespace bv
