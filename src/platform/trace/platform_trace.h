// The platform kits' own trace: what a kit reports goes to one sink, which the program's
// trace facility installs (lib/tedebug does so when a trace mask or route is first set);
// with no sink nothing is written. A kit names the channel of a message; the sink decides
// where it goes.
//
// The kits sit below the support library and never include its trace.
#pragma once

#include <cstdint>

namespace bv {

enum PlatformTraceChannel : uint8_t {
  kPlatformTraceInternal,       // life-cycle events (which secret store is in use)
  kPlatformTraceErrors,         // failures
  kPlatformTraceScanner,        // scanner sleds and the camera reader
  kPlatformTraceScannerErrors,  // failures of the scanner sleds
  kPlatformTraceRemoteConfig,   // HTTP requests of remote configuration
};

struct PlatformTraceSink {
  void (*write)(PlatformTraceChannel channel, const char* text) = nullptr;
  bool (*enabled)(PlatformTraceChannel channel) = nullptr;  // whether a message would be written
};

// Installs the sink (an empty one writes nothing); returns the previous one.
PlatformTraceSink platform_set_trace_sink(PlatformTraceSink sink);
// Whether the channel is written now: a kit asks before it gathers costly details.
bool platform_trace_on(PlatformTraceChannel channel);
void platform_trace(PlatformTraceChannel channel, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace bv
