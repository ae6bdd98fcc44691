#include "session/config/debug_options.h"
#include "session/config/config_model.h"

#include <algorithm>

#include "session/config/features.h"
#include "session/config/file_store.h"
#include "lib/tedebug/trace.h"
#include "platform/notify/notifications.h"

namespace bv {

const DebugCategory kDebugCategories[16] = {
    {"Communications", "commDebug", kTraceCommunications},
    {"Errors", "errorDebug", kTraceErrors},
    {"Macros", "macroDebug", kTraceMacros},
    {"IBM Parse", "parse3270Debug", kTraceIbmParse},
    {"IBM Screen", "dump3270Debug", kTraceIbmScreen},
    {"IBM IO", "io3270Debug", kTraceIbmIo},
    {"SSH", "sshDebug", kTraceSsh},
    {"Keyboard", "keyboardDebug", kTraceKeyboard},
    {"Fonts", "fontDebug", kTraceFonts},
    {"Internal", "internalDebug", kTraceInternal},
    {"Graphics", "pglDebug", kTraceGraphics},
    {"Window", "windowDebug", kTraceWindow},
    {"Touches", "mouseDebug", kTraceTouches},
    {"Printer", "printerDebug", kTracePrinter},
    {"Scanner", "scannerDebug", kTraceScanner},
    {"Remote Config", "remoteConfigDebug", kTraceRemoteConfig},
};

std::string MorDebugShowObject(const std::optional<DefaultValue>& value) {
  if (!value) return "Invalid ((null))";
  if (const auto* s = std::get_if<std::string>(&*value)) return *s;
  if (const auto* b = std::get_if<bool>(&*value)) return std::string("(Num) ") + (*b ? "1" : "0");
  if (const auto* i = std::get_if<int64_t>(&*value)) return "(Num) " + std::to_string(*i);
  if (const auto* d = std::get_if<double>(&*value)) return "(Num) " + std::to_string(*d);
  return "Invalid (map)";
}

bool MorDebugChoiceOn(const std::optional<DefaultValue>& value) {
  // Numbers and strings count by their boolean reading; anything else never switches on.
  if (!value || std::holds_alternative<BoolMap>(*value)) return false;
  MemoryUserDefaults one;
  one.setObject("v", *value);
  return one.boolForKey("v");
}

bool MorShouldIgnoreDebugSetting(uint32_t mask, const MorFeatureList& f) {
  const bool ibm = f.on(MOR_FEATURE_5250) || f.on(MOR_FEATURE_3270);
  struct Rule {
    uint32_t bits;
    bool hidden;
  } const rules[] = {
      {0x200000, !f.on(MOR_FEATURE_MACRO)},
      {0x188000, !ibm},
      {kTraceSsh, ibm},
      {kTracePrinter, !f.on(MOR_FEATURE_PRINT_SCREEN) && !f.on(MOR_FEATURE_PRINT_TRANSPARENT)},
      {kTraceScanner, !f.on(MOR_FEATURE_SCANNER)},
      {kTraceRemoteConfig, !f.on(MOR_FEATURE_REMOTE_CONFIG)},
  };
  for (const Rule& r : rules)
    if ((mask & r.bits) && r.hidden) return true;
  return false;
}

std::string MorDebugLogSizeString(int64_t bytes) {
  return "Log Size: " + std::to_string((std::max<int64_t>(bytes, 0) + 512) / 1024) + " KiB";
}

std::vector<const DebugCategory*> MorDebugSettings::shownCategories() const {
  std::vector<const DebugCategory*> shown;
  for (const DebugCategory& c : kDebugCategories)
    if (!MorShouldIgnoreDebugSetting(c.mask, features_)) shown.push_back(&c);
  return shown;
}

void MorDebugSettings::loadDebugValues() {
  const UserDefaults& defaults = standardUserDefaults();
  values_.clear();
  for (const DebugCategory* c : shownCategories()) {
    std::optional<DefaultValue> value = defaults.object(UserDefaults::prefixed(c->key));
    TE_Trace(kTraceInternal, "%s: %s=%s\n", "loadDebugValues", c->key, MorDebugShowObject(value).c_str());
    values_[c->key] = MorDebugChoiceOn(value);
  }
}

bool MorDebugSettings::value(const std::string& key) const {
  auto it = values_.find(key);
  return it != values_.end() && it->second;
}

void MorDebugSettings::setValue(const std::string& key, bool on) {
  values_[key] = on;
  saveSettings();
}

void MorDebugSettings::saveSettings() {
  UserDefaults& defaults = standardUserDefaults();
  for (const DebugCategory& c : kDebugCategories) {
    const std::string key = UserDefaults::prefixed(c.key);
    // A hidden row has no switch: its stored choice goes.
    if (MorShouldIgnoreDebugSetting(c.mask, features_)) {
      defaults.removeObject(key);
      TE_Trace(kTraceInternal, "%s: %s=%s\n", "saveSettings", key.c_str(), "(removed)");
      continue;
    }
    bool on = value(c.key);
    defaults.setObject(key, on);
    TE_Trace(kTraceInternal, "%s: %s=(Num) %d\n", "saveSettings", key.c_str(), on ? 1 : 0);
  }
  defaults.synchronize();
  // Applied first: what the notification's observers trace goes by the new choices.
  MorSetDebugOptions();
  NotificationCenter::defaultCenter().post(MorDebugSettingsChangedNotification, this);
}

void MorSetDebugOptions() {
  const std::string log = MorFileHandler::debugLogFilePath();
  TE_Trace_SetOutputFile(log.c_str());
  TE_Trace_SetShowTraceTime(true);
  TE_Trace_SetRoute(kRouteLogFile);
  uint32_t mask = kTraceErrors;
  TE_Trace_SetMask(mask);
  const UserDefaults& defaults = standardUserDefaults();
  for (const DebugCategory& c : kDebugCategories) {
    const std::string key = UserDefaults::prefixed(c.key);
    std::optional<DefaultValue> value = defaults.object(key);
    TE_Trace(kTraceInternal, "%s: %s=%s\n", "setDebugOptions", key.c_str(), MorDebugShowObject(value).c_str());
    if (MorDebugChoiceOn(value)) mask |= c.mask;
  }
  TE_Trace_SetMask(mask);
}

}  // namespace bv
