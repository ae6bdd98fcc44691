// Feature switches: one byte per switch.
#pragma once

#include <cstdint>

#include "platform/settings/user_defaults.h"

namespace bv {

enum MorFeature : int {
  MOR_FEATURE_ADDS = 0,
  MOR_FEATURE_PRINT_SCREEN,
  MOR_FEATURE_PRINT_TRANSPARENT,
  MOR_FEATURE_PASSCODE,
  MOR_FEATURE_AUTOLOGIN,
  MOR_FEATURE_PREVENT_DISCONNECT,
  MOR_FEATURE_AUTOCONNECT,
  MOR_FEATURE_AUTORECONNECT,
  MOR_FEATURE_MACRO,
  MOR_FEATURE_3270_DEBUG,
  MOR_FEATURE_COPY_PASTE,
  MOR_FEATURE_KEY_REMAP,
  MOR_FEATURE_KEY_REMAP_DOUBLETAP,
  MOR_FEATURE_TITLE_BAR_HIDE,
  MOR_FEATURE_ROTATION_LOCK,
  MOR_FEATURE_CAMERA_SCAN,
  MOR_FEATURE_VELDA,
  MOR_FEATURE_STATUS,
  MOR_FEATURE_SCANNER,
  MOR_FEATURE_EXPORT_SETTINGS,
  MOR_FEATURE_CONFIG_LOCK,
  MOR_FEATURE_CONFIG_EDIT,
  MOR_FEATURE_REMOTE_CONFIG,
  MOR_FEATURE_WEB,
  MOR_FEATURE_TE,
  MOR_FEATURE_5250,
  MOR_FEATURE_3270,
  MOR_FEATURE_IDLETIMEOUT,
  MOR_FEATURE_MULTISESSION,
  MOR_FEATURE_BACKGROUND,
  MOR_FEATURE_BACKGROUND_ADV,
  kMorFeatureCount = 32,  // index 31 has no name
};

// "MOR_FEATURE_ADDS" ... for indexes 0 to 30; null for 31 and outside.
const char* MorFeatureName(int index);

// The switches of one application: every part reads those it was handed (the screens
// through their constructors, a session through its configuration model).
class MorFeatureList {
 public:
  // Every switch off until the launch values are set.
  MorFeatureList() = default;

  // The switch at an index 0 to 31 (31 has no name); off outside.
  bool on(int index) const { return index >= 0 && index < kMorFeatureCount && on_[index] != 0; }
  void set(int index, bool on) {
    if (index >= 0 && index < kMorFeatureCount) on_[index] = on ? 1 : 0;
  }

  // The launch values: every switch on except 3270_DEBUG, KEY_REMAP_DOUBLETAP, VELDA,
  // STATUS, CONFIG_EDIT and MULTISESSION; CAMERA_SCAN only with a camera.
  void setLaunchFeatures(bool hasCamera);

  // Applies the stored feature set (prefixed "featureSet": name -> boolean) to the
  // switches; names must match exactly. True when a stored set exists (the caller then
  // posts MorFeaturesChangedNotification).
  bool applyStoredFeatureSet(const UserDefaults& defaults);

  // A launch value the machine decides after the start (camera scanning, once the camera
  // has been looked for): set unless the stored feature set names the switch, which wins.
  // True when the switch changed.
  bool setFound(int index, bool on);

 private:
  uint8_t on_[kMorFeatureCount] = {};
  uint8_t stored_[kMorFeatureCount] = {};  // named by the stored feature set
};

}  // namespace bv
