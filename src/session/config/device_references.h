// The fields of a session configuration that name something this device keeps and that
// would hand it to the configuration's host: a password handle reaches a stored password,
// an auto-login macro types the secure texts stored for it, a key signs the log-in with
// this device's key. Such a field belongs to the configuration that holds it, by one
// rule everywhere:
// - the "Default" configuration lends the other configurations its settings, never one
//   of these (MorConfigModel::getDefaultSettings);
// - a received configuration keeps one only when what it names came with the same
//   import, and is stored with every one of them explicit (session/exchange/
//   received_config.h).
//
// Fields that name something kept here but hand the host nothing, and so are neither in
// this table nor held back:
// - "printScreenHash", "printTransHash": printer definitions; the host's screen and print
//   data go to this device's printer, nothing goes to the host.
// - "kbdLayoutP/L", "kbdKeypadLayoutP/L", "kbdExternalLayoutP/L", "externalKeymap":
//   keyboard layouts and the hardware key map; the user key map is the device's own and
//   no configuration names it.
// - "cptrxin", "cptrxout", "cpdecmn", "cpdecsg", "cpdecvt": code-page tables.
// - "prnfllst" and the printer slot keys: a print file's bare name in the private prints
//   folder; the host's data goes into it, and only into a file the configuration made
//   itself (lib/os/print_folder.h). A received configuration whose print file names a
//   file already there has the name left out (session/exchange/received_config.h).
// - "sslPrivateKey": never read as it stands; every TLS connect presents the one client
//   certificate "privkey.p12", whatever the configuration says.
// - "sshConfigDir", "useAuth", "storePassword", "sshPassphrase": set by the session from
//   the device's own settings and secret store at every connect, never from the file.
#pragma once

#include <string_view>

#include "lib/util/config_key.h"

namespace bv {

struct ReferenceField {
  // What the field names, and so when a received configuration may keep it.
  enum class Names {
    Password,       // a handle of the secret store: made anew for the password the import carried
    ImportedMacro,  // a file of the macros folder: kept when this import wrote that very file
    DeviceKey,      // this device's SSH keys: no import brings them, so never kept
  };
  const char* key;
  Names names;
  bool isSwitch;          // set when its number is not 0; otherwise a name, set when not empty
  const char* companion;  // a switch that means nothing without it, dropped with it
  const char* told;       // what an import's summary says was left out ("%s": the value); null: not told
  // What it says instead when the import carried the item but kept this device's own of
  // that name (ImportedMacro only).
  const char* toldKept;
};

inline constexpr ReferenceField kReferenceFields[] = {
    // Not told: a configuration without its password asks for it when it connects.
    {"passwordHash", ReferenceField::Names::Password, false, nullptr, nullptr, nullptr},
    // Played after connecting; its secure-text steps type their stored texts to the host.
    {"autologinMacroHash", ReferenceField::Names::ImportedMacro, false, "autologin",
     "the auto-login macro \"%s\", which was not part of the import",
     "the auto-login macro \"%s\": the import carried a macro of that name, but this device's own was kept as it was "
     "(not replaced), and a received configuration names only a macro of its own import"},
    // Key log-in even when this device's "Use public key" is off.
    {"usePub", ReferenceField::Names::DeviceKey, true, nullptr, "logging in with this device's SSH key", nullptr},
    // Picks one of this device's keys to sign the log-in with.
    {"sshPublicKey", ReferenceField::Names::DeviceKey, false, nullptr, "the SSH key \"%s\" of this device", nullptr},
};

// Whether the key, in any spelling the session reads as it (lib/util/config_key.h), is
// one of the fields above or the companion of one.
inline bool namesDeviceReference(std::string_view key) {
  for (const ReferenceField& field : kReferenceFields)
    if (sameConfigKey(key, field.key) || (field.companion && sameConfigKey(key, field.companion))) return true;
  return false;
}

}  // namespace bv
