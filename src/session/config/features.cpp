#include "session/config/features.h"

#include <string>

namespace bv {

namespace {

constexpr const char* kNames[31] = {
    "MOR_FEATURE_ADDS",          "MOR_FEATURE_PRINT_SCREEN",   "MOR_FEATURE_PRINT_TRANSPARENT",
    "MOR_FEATURE_PASSCODE",      "MOR_FEATURE_AUTOLOGIN",      "MOR_FEATURE_PREVENT_DISCONNECT",
    "MOR_FEATURE_AUTOCONNECT",   "MOR_FEATURE_AUTORECONNECT",  "MOR_FEATURE_MACRO",
    "MOR_FEATURE_3270_DEBUG",    "MOR_FEATURE_COPY_PASTE",     "MOR_FEATURE_KEY_REMAP",
    "MOR_FEATURE_KEY_REMAP_DOUBLETAP", "MOR_FEATURE_TITLE_BAR_HIDE", "MOR_FEATURE_ROTATION_LOCK",
    "MOR_FEATURE_CAMERA_SCAN",   "MOR_FEATURE_VELDA",          "MOR_FEATURE_STATUS",
    "MOR_FEATURE_SCANNER",       "MOR_FEATURE_EXPORT_SETTINGS", "MOR_FEATURE_CONFIG_LOCK",
    "MOR_FEATURE_CONFIG_EDIT",   "MOR_FEATURE_REMOTE_CONFIG",  "MOR_FEATURE_WEB",
    "MOR_FEATURE_TE",            "MOR_FEATURE_5250",           "MOR_FEATURE_3270",
    "MOR_FEATURE_IDLETIMEOUT",   "MOR_FEATURE_MULTISESSION",   "MOR_FEATURE_BACKGROUND",
    "MOR_FEATURE_BACKGROUND_ADV",
};

constexpr MorFeature kOffAtLaunch[] = {MOR_FEATURE_3270_DEBUG, MOR_FEATURE_KEY_REMAP_DOUBLETAP, MOR_FEATURE_VELDA,
                                       MOR_FEATURE_STATUS, MOR_FEATURE_CONFIG_EDIT, MOR_FEATURE_MULTISESSION};

}  // namespace

const char* MorFeatureName(int index) { return index >= 0 && index < 31 ? kNames[index] : nullptr; }

void MorFeatureList::setLaunchFeatures(bool hasCamera) {
  for (int i = 0; i < kMorFeatureCount; ++i) on_[i] = 1;
  for (MorFeature f : kOffAtLaunch) on_[f] = 0;
  on_[MOR_FEATURE_CAMERA_SCAN] = hasCamera ? 1 : 0;
}

bool MorFeatureList::applyStoredFeatureSet(const UserDefaults& defaults) {
  auto stored = defaults.object(UserDefaults::prefixed("featureSet"));
  if (!stored || !std::holds_alternative<BoolMap>(*stored)) return false;
  for (uint8_t& named : stored_) named = 0;
  for (const auto& [name, on] : std::get<BoolMap>(*stored)) {
    for (int i = 0; i < 31; ++i)
      if (name == kNames[i]) {
        on_[i] = on ? 1 : 0;
        stored_[i] = 1;
      }
  }
  return true;
}

bool MorFeatureList::setFound(int index, bool on) {
  if (index < 0 || index >= kMorFeatureCount || stored_[index] || this->on(index) == on) return false;
  set(index, on);
  return true;
}

}  // namespace bv
