#include "exe/ezo/config/debug_options.h"

#include "exe/ezo/config/file_store.h"
#include "lib/tedebug/trace.h"

namespace bv {

const DebugCategory kDebugCategories[16] = {
    {"Communications", "commDebug", 0x803},      {"Errors", "errorDebug", 0x40},
    {"Macros", "macroDebug", 0x200024},          {"IBM Parse", "parse3270Debug", 0x8000},
    {"IBM Screen", "dump3270Debug", 0x80000},    {"IBM IO", "io3270Debug", 0x100000},
    {"SSH", "sshDebug", 0x4000},                 {"Keyboard", "keyboardDebug", 0x300},
    {"Fonts", "fontDebug", 0x80},                {"Internal", "internalDebug", 0x10},
    {"Graphics", "pglDebug", 0x30000},           {"Window", "windowDebug", 0x40000},
    {"Touches", "mouseDebug", 0x400},            {"Printer", "printerDebug", 0x2000},
    {"Scanner", "scannerDebug", 0x400000},       {"Remote Config", "remoteConfigDebug", 0x800000},
};

std::string MorDebugShowObject(const std::optional<DefaultValue>& value) {
  if (!value) return "Invalid ((null))";
  if (const auto* s = std::get_if<std::string>(&*value)) return *s;
  if (const auto* b = std::get_if<bool>(&*value)) return std::string("(Num) ") + (*b ? "1" : "0");
  if (const auto* i = std::get_if<int64_t>(&*value)) return "(Num) " + std::to_string(*i);
  if (const auto* d = std::get_if<double>(&*value)) return "(Num) " + std::to_string(*d);
  return "Invalid (map)";
}

void MorSetDebugOptions() {
  const std::string log = MorFileHandler::sharedFileHandler().debugLogFilePath();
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
    // Numbers and strings count by their boolean reading; anything else never switches on.
    bool on = value && !std::holds_alternative<BoolMap>(*value) && defaults.boolForKey(key);
    if (on) mask |= c.mask;
  }
  TE_Trace_SetMask(mask);
}

}  // namespace bv
