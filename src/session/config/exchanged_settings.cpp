#include "session/config/exchanged_settings.h"

#include "session/config/debug_options.h"
#include "platform/settings/user_defaults.h"

namespace bv {

const std::vector<ExchangedSetting>& exchangedSettings() {
  static const std::vector<ExchangedSetting> list = [] {
    std::vector<ExchangedSetting> l = {
        {"hideTitleBar", ExchangedKind::Boolean},        {"idleTimeoutEnabled", ExchangedKind::Boolean},
        {"backgroundOperation", ExchangedKind::Boolean}, {"backgroundAdvOperation", ExchangedKind::Boolean},
        {"passcodeTimeoutIndex", ExchangedKind::Index},  {"configLockTimeoutIndex", ExchangedKind::Index},
        {"rotationLock", ExchangedKind::Orientation},    {"featureSet", ExchangedKind::FeatureSet},
        {"Passcode", ExchangedKind::Secret},             {"configLockPassword", ExchangedKind::Secret},
    };
    for (const DebugCategory& c : kDebugCategories) l.push_back({c.key, ExchangedKind::Boolean});
    return l;
  }();
  return list;
}

const ExchangedSetting* exchangedSetting(const std::string& key) {
  const std::string prefix = kMorrantDefaultsPrefix;
  if (!key.starts_with(prefix)) return nullptr;
  const std::string name = key.substr(prefix.size());
  for (const ExchangedSetting& s : exchangedSettings())
    if (s.name == name) return &s;
  return nullptr;
}

bool keptForItself(const std::string& key) {
  static const char* const kOwn[] = {"configLockTimeout", "passcodeTimeout", "currentConfig",       "copiedBakedConfig",
                                     "copiedTpxDefaults", "maxDebugLogSize", "optimalDebugLogSize", "transition"};
  const std::string prefix = kMorrantDefaultsPrefix;
  if (!key.starts_with(prefix)) return false;
  const std::string name = key.substr(prefix.size());
  for (const char* own : kOwn)
    if (name == own) return true;
  return false;
}

}  // namespace bv
