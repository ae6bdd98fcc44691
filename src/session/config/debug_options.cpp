#include "session/config/debug_options.h"

#include "session/config/file_store.h"
#include "lib/tedebug/trace.h"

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
    // Numbers and strings count by their boolean reading; anything else never switches on.
    bool on = value && !std::holds_alternative<BoolMap>(*value) && defaults.boolForKey(key);
    if (on) mask |= c.mask;
  }
  TE_Trace_SetMask(mask);
}

}  // namespace bv
