#include "session/exchange/received_config.h"

#include <filesystem>
#include <optional>

#include "lib/util/config_key.h"
#include "session/config/device_references.h"
#include "session/config/mordict.h"
#include "session/macros/macros.h"

namespace bv {
namespace {

using Names = ReferenceField::Names;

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
  // Stored with every such field explicit, its own kept value or else off or empty, so
  // that no reader fills one in from elsewhere (the "Default" configuration, another
  // version's defaults).
  const auto explicitly = [&config](const char* key, const char* off) {
    for (const auto& [k, v] : config.entries())
      if (sameConfigKey(k, key)) return;
    config.set(key, off);
  };
  for (const ReferenceField& field : kReferenceFields) {
    explicitly(field.key, field.isSwitch ? "0" : "");
    if (field.companion) explicitly(field.companion, "0");
  }
  return told;
}

}  // namespace bv
