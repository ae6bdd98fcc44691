#include "session/exchange/received_config.h"

#include <filesystem>
#include <optional>

#include "lib/util/config_key.h"
#include "session/config/mordict.h"
#include "session/macros/macros.h"

namespace bv {
namespace {

// What a field names, and so when a received configuration may keep it.
enum class Names {
  Password,       // a handle of the secret store: made anew for the password the import carried
  ImportedMacro,  // a file of the macros folder: kept when this import wrote that very file
  DeviceKey,      // this device's SSH keys: no import brings them, so never kept
};

struct ReferenceField {
  const char* key;
  Names names;
  bool isSwitch;          // set when its number is not 0; otherwise a name, set when not empty
  const char* companion;  // a key that means nothing without it, dropped with it
  const char* told;       // what the summary says was left out ("%s": the value); null: not told
  // What it says instead when the import carried the item but kept this device's own of
  // that name (ImportedMacro only).
  const char* toldKept;
};

// The fields of a session configuration that name something this device keeps and that
// would hand it to the configuration's host.
//
// Fields that name something kept here but hand the host nothing, and so stay:
// - "printScreenHash", "printTransHash": printer definitions; the host's screen and print
//   data go to this device's printer, nothing goes to the host.
// - "kbdLayoutP/L", "kbdKeypadLayoutP/L", "kbdExternalLayoutP/L", "externalKeymap":
//   keyboard layouts and the hardware key map; the user key map is the device's own and
//   no configuration names it.
// - "cptrxin", "cptrxout", "cpdecmn", "cpdecsg", "cpdecvt": code-page tables.
// - "prnfllst" and the printer slot keys: a print file's bare name in the private prints
//   folder; the host's data goes into it.
// - "sslPrivateKey": never read as it stands; every TLS connect presents the one client
//   certificate "privkey.p12", whatever the configuration says.
// - "sshConfigDir", "useAuth", "storePassword", "sshPassphrase": set by the session from
//   the device's own settings and secret store at every connect, never from the file.
constexpr ReferenceField kReferenceFields[] = {
    // Not told: a configuration without its password asks for it when it connects.
    {"passwordHash", Names::Password, false, nullptr, nullptr, nullptr},
    // Played after connecting; its secure-text steps type their stored texts to the host.
    {"autologinMacroHash", Names::ImportedMacro, false, "autologin",
     "the auto-login macro \"%s\", which was not part of the import",
     "the auto-login macro \"%s\": the import carried a macro of that name, but this device's own was kept as it was "
     "(not replaced), and a received configuration names only a macro of its own import"},
    // Key log-in even when this device's "Use public key" is off.
    {"usePub", Names::DeviceKey, true, nullptr, "logging in with this device's SSH key", nullptr},
    // Picks one of this device's keys to sign the log-in with.
    {"sshPublicKey", Names::DeviceKey, false, nullptr, "the SSH key \"%s\" of this device", nullptr},
};

// Removes every spelling of key (the session reads them all as that one key).
void take(StringDict& config, const char* key) {
  std::vector<std::string> spellings;
  for (const auto& [k, v] : config.entries())
    if (sameConfigKey(k, key)) spellings.push_back(k);
  for (const std::string& k : spellings) config.remove(k);
}

// An entry's value as the session reads it for the field: the session's own dictionary
// holding that entry alone. A value that opens a brace it does not close runs on over the
// lines after it in the session's reading, so what it reads depends on other entries:
// such a value names something, whatever it reads alone.
struct Reading {
  std::string value;
  bool set = false;
  bool runsOn = false;
};
Reading readAsTheSession(const ReferenceField& field, const std::string& key, const std::string& value) {
  MorDict alone;
  alone.setStringForKey(key.c_str(), value.c_str());
  Reading r;
  r.value = alone.stringValueForKey(field.key);
  const size_t brace = value.find('{');
  r.runsOn = brace != std::string::npos && value.find('}', brace) == std::string::npos;
  r.set = r.runsOn || (field.isSwitch ? alone.intValueForKey(field.key) != 0 : !r.value.empty());
  return r;
}

// The name of the macro file the session would play for that auto-login name; "" for none.
std::string macroFileName(const std::string& value) {
  const std::string path = macroFileInDirectory(value);
  return path.empty() ? std::string() : std::filesystem::path(path).filename().string();
}

// Whether the item named by value may stay named.
bool cameAlong(const ReferenceField& field, const std::string& value, const ReceivedWith& with) {
  switch (field.names) {
    case Names::Password:
      return false;  // always given a handle of its own
    case Names::ImportedMacro: {
      if (with.trusted) return true;
      // The file the session would play under this name must be one this import wrote.
      const std::string name = macroFileName(value);
      return !name.empty() && with.macroFiles.count(name) != 0;
    }
    case Names::DeviceKey:
      return with.trusted;
  }
  return false;
}

}  // namespace

std::vector<std::string> keepOnlyWhatCameAlong(StringDict& config, const ReceivedWith& with) {
  std::vector<std::string> told;
  std::string title = config.value("ConfigTitle");
  if (title.empty()) title = "the configuration";
  for (const ReferenceField& field : kReferenceFields) {
    // Every spelling of the key is read: whichever of them the session takes, none may
    // name what did not come along. The last one that does (the one the session would
    // read) is the one told.
    std::optional<std::string> named;
    for (const auto& [k, v] : config.entries()) {
      if (!sameConfigKey(k, field.key)) continue;
      const Reading r = readAsTheSession(field, k, v);
      if (r.set && (r.runsOn || !cameAlong(field, r.value, with))) named = r.value;
    }
    if (!named) continue;
    take(config, field.key);
    if (field.companion) take(config, field.companion);
    if (field.names == Names::Password) {
      const std::string fresh = with.password ? with.password(*named) : std::string();
      if (!fresh.empty()) config.set(field.key, fresh);
    }
    const bool kept = field.toldKept && with.keptMacros.count(macroFileName(*named)) != 0;
    if (const char* text = kept ? field.toldKept : field.told) {
      std::string what = text;
      if (size_t at = what.find("%s"); at != std::string::npos) what.replace(at, 2, *named);
      told.push_back("Left out of " + title + ": " + what);
    }
  }
  return told;
}

}  // namespace bv
