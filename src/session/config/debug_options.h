// The sixteen trace categories of the debug settings, and their application to the
// trace facility.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/settings/user_defaults.h"

#include <map>
#include <vector>

namespace bv {

struct DebugCategory {
  const char* title;
  const char* key;  // user default under kMorrantDefaultsPrefix (boolean)
  uint32_t mask;
};

extern const DebugCategory kDebugCategories[16];

// Applies the stored choices: log file "debug.log" of the documents' "debug" folder, time
// stamps on, route 4, mask 0x40 plus the mask of every category switched on.
void MorSetDebugOptions();

// Text of a stored value for trace lines: "(Num) 1", a string as it is, else "Invalid (...)".
std::string MorDebugShowObject(const std::optional<DefaultValue>& value);

// MorDebugSettingsChangedNotification (config_model.h, with the other names) is posted
// (object: the settings) after every save of the debug settings.

class MorFeatureList;

// Whether a stored choice switches its category on: a number or a text by its boolean
// reading ("YES", "true", a non-zero number), anything else off. The trace facility and
// the switches read a choice by this one rule, so a switch never shows off while its
// category is traced.
bool MorDebugChoiceOn(const std::optional<DefaultValue>& value);

// True when the category's row is hidden on this device: macro rows without macros, IBM
// rows without either IBM mode, the SSH row with one, printer rows without printing, the
// scanner row without scanners, the remote configuration row without it.
bool MorShouldIgnoreDebugSetting(uint32_t mask, const MorFeatureList& features);

// "Log Size: N KiB": the log's bytes rounded to the nearest KiB, halves up.
std::string MorDebugLogSizeString(int64_t bytes);

// The debug settings as the screen edits them: one switch per shown category, loaded from
// the user defaults and stored back with every change.
class MorDebugSettings {
 public:
  explicit MorDebugSettings(const MorFeatureList& features) : features_(features) {}

  // The categories shown on this device, in the table's order.
  std::vector<const DebugCategory*> shownCategories() const;
  // Copies the stored choices into the switches (shown rows only).
  void loadDebugValues();
  bool value(const std::string& key) const;
  // A change of one switch: stored at once (saveSettings).
  void setValue(const std::string& key, bool on);
  // Stores every shown switch and removes the choices of hidden rows, applies the
  // choices to the trace facility, then posts MorDebugSettingsChangedNotification.
  void saveSettings();

 private:
  const MorFeatureList& features_;
  std::map<std::string, bool> values_;
};

}  // namespace bv
