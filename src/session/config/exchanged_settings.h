// The app-wide settings that travel in a settings file (".bvsettings"): the one list an
// export writes from and an import takes from. What the program keeps for itself (the
// last access to the configuration screens, the configuration it runs, whether the
// shipped files were copied, the trace log's sizes, the provisioning server's address
// and the like) is neither exported nor taken.
#pragma once

#include <string>
#include <vector>

namespace bv {

// How an exchanged setting is checked and kept.
enum class ExchangedKind {
  Boolean,      // kept a boolean, whatever number it comes as
  Index,        // a number 0 to 4
  Orientation,  // a number 0 to 4
  FeatureSet,   // a dictionary of switch names to booleans
  Secret,       // the passcode or the configuration-lock password, stored hashed
};

struct ExchangedSetting {
  std::string name;  // without the prefix
  ExchangedKind kind;
};

const std::vector<ExchangedSetting>& exchangedSettings();
// The setting of a full (prefixed) key; null for any other key.
const ExchangedSetting* exchangedSetting(const std::string& key);
// A full key the program writes for its own bookkeeping (the last access times, the
// configuration it runs, whether the shipped files were copied, the trace log's sizes,
// the settings' transition). Exports of earlier versions carried them; an import passes
// over them without a word, as nobody would act on them.
bool keptForItself(const std::string& key);

}  // namespace bv
