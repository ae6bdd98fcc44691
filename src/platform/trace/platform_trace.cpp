#include "platform/trace/platform_trace.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace bv {
namespace {

// Constant-initialised: a sink installed while other objects are made is never lost.
PlatformTraceSink g_sink;

}  // namespace

PlatformTraceSink platform_set_trace_sink(PlatformTraceSink sink) {
  PlatformTraceSink previous = g_sink;
  g_sink = sink;
  return previous;
}

bool platform_trace_on(PlatformTraceChannel channel) {
  return g_sink.write && (!g_sink.enabled || g_sink.enabled(channel));
}

void platform_trace(PlatformTraceChannel channel, const char* format, ...) {
  if (!platform_trace_on(channel)) return;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length >= 0) {
    std::vector<char> text(static_cast<size_t>(length) + 1);
    vsnprintf(text.data(), text.size(), format, again);
    g_sink.write(channel, text.data());
  }
  va_end(again);
}

}  // namespace bv
