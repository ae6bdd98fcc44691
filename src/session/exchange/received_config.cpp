#include "session/exchange/received_config.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>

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
    {"passwordHash", Names::Password, false, nullptr, nullptr},
    // Played after connecting; its secure-text steps type their stored texts to the host.
    {"autologinMacroHash", Names::ImportedMacro, false, "autologin",
     "the auto-login macro \"%s\", which was not part of the import"},
    // Key log-in even when this device's "Use public key" is off.
    {"usePub", Names::DeviceKey, true, nullptr, "logging in with this device's SSH key"},
    // Picks one of this device's keys to sign the log-in with.
    {"sshPublicKey", Names::DeviceKey, false, nullptr, "the SSH key \"%s\" of this device"},
};

bool sameNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}

// Removes every spelling of key; the value the session would read (the last one), if any.
std::optional<std::string> take(StringDict& config, const char* key) {
  std::optional<std::string> value;
  std::vector<std::string> spellings;
  for (const auto& [k, v] : config.entries())
    if (sameNoCase(k, key)) {
      spellings.push_back(k);
      value = v;
    }
  for (const std::string& k : spellings) config.remove(k);
  return value;
}

std::optional<std::string> peek(const StringDict& config, const char* key) {
  std::optional<std::string> value;
  for (const auto& [k, v] : config.entries())
    if (sameNoCase(k, key)) value = v;
  return value;
}

bool isSet(const ReferenceField& field, const std::string& value) {
  return field.isSwitch ? std::atoi(value.c_str()) != 0 : !value.empty();
}

// Whether the item named by value may stay named.
bool cameAlong(const ReferenceField& field, const std::string& value, const ReceivedWith& with) {
  switch (field.names) {
    case Names::Password:
      return false;  // always given a handle of its own
    case Names::ImportedMacro: {
      if (with.trusted) return true;
      // The file the session would play under this name must be one this import wrote.
      const std::string path = macroFileInDirectory(value);
      return !path.empty() && with.macroFiles.count(std::filesystem::path(path).filename().string()) != 0;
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
    std::optional<std::string> value = peek(config, field.key);
    if (!value || !isSet(field, *value) || cameAlong(field, *value, with)) continue;
    take(config, field.key);
    if (field.companion) take(config, field.companion);
    if (field.names == Names::Password) {
      const std::string fresh = with.password ? with.password(*value) : std::string();
      if (!fresh.empty()) config.set(field.key, fresh);
    }
    if (field.told) {
      std::string what = field.told;
      if (size_t at = what.find("%s"); at != std::string::npos) what.replace(at, 2, *value);
      told.push_back("Left out of " + title + ": " + what);
    }
  }
  return told;
}

}  // namespace bv
