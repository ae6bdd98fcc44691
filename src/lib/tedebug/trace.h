// Trace facility: the one logging path of the whole system.
//
// A message is written only when a route is set and its mask shares a bit with the
// current trace mask. Route bit 4 appends to the log file (opened lazily, flushed after
// every text); bits 2 and 8 write to standard error. Formats take the C conversions;
// "%@" takes a C string holding an object's description.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace bv {

// Trace categories chosen by the debug settings; the facility gives no bit a meaning.
enum TraceMask : uint32_t {
  kTraceCommunications = 0x803,
  kTraceErrors = 0x40,
  kTraceMacros = 0x200024,
  kTraceIbmParse = 0x8000,
  kTraceIbmScreen = 0x80000,
  kTraceIbmIo = 0x100000,
  kTraceSsh = 0x4000,
  kTraceKeyboard = 0x300,
  kTraceFonts = 0x80,
  kTraceInternal = 0x10,
  kTraceGraphics = 0x30000,
  kTraceWindow = 0x40000,
  kTraceTouches = 0x400,
  kTracePrinter = 0x2000,
  kTraceScanner = 0x400000,
  kTraceRemoteConfig = 0x800000,
  kTraceDriverDebug = 0x20000000,  // the driver loader's debug print; no setting enables it
  kTraceSelection = 0x40000000,    // selection edges of the IBM screens; no setting enables it
  kTraceWeb = 0x40000000,          // the web view and its bridge (the same bit); no setting enables it

  // The single bits that callers write with, inside the categories above.
  kTraceReceived = 0x1,            // bytes read from the host (communications)
  kTraceSent = 0x2,                // bytes sent to the host (communications)
  kTraceNegotiation = 0x3,         // telnet options, both directions (communications)
  kTraceConnection = 0x800,        // connection events and errors (communications)
  kTraceMacroCompare = 0x4,        // dialog-script text comparisons (macros)
  kTraceMacroEvents = 0x200000,    // macro recording, playback and secure texts (macros)
  kTraceKeys = 0x100,              // keys on the key path (keyboard)
  kTraceDrawing = 0x20000,         // text drawing and repaint regions (graphics)
  kTraceMacroError = kTraceMacros | kTraceErrors,  // failures of macros
};

enum TraceRoute : int32_t {
  kRouteStderr = 2,
  kRouteLogFile = 4,
  kRouteStderr2 = 8,
};

int TE_Trace(uint32_t mask, const char* format, ...) __attribute__((format(printf, 2, 3)));
void TE_Trace_VA(uint32_t mask, const char* format, va_list args);
void TE_Trace_Data(uint32_t mask, const char* title, const void* data, int length);
void TE_Trace_Data_EBC(uint32_t mask, const char* title, const void* data, int length);
uint32_t TE_Trace_SetMask(uint32_t mask);
uint32_t TE_Trace_Mask();
int32_t TE_Trace_SetRoute(int32_t route);
// Stores a copy of the path (closing the open log); null changes nothing and returns null.
const char* TE_Trace_SetOutputFile(const char* path);
bool TE_Trace_SetShowTraceTime(bool on);
bool TE_Trace_ShowTraceTime();
void TE_Trace_Output(const char* text);
int TE_Trace_Debugger(const char* text);

// Sets the trace mask and route for the life of the object and puts the previous ones
// back after (tests that read the trace).
class ScopedTrace {
 public:
  ScopedTrace(uint32_t mask, int32_t route) : mask_(TE_Trace_SetMask(mask)), route_(TE_Trace_SetRoute(route)) {}
  ~ScopedTrace() {
    TE_Trace_SetMask(mask_);
    TE_Trace_SetRoute(route_);
  }
  ScopedTrace(const ScopedTrace&) = delete;
  ScopedTrace& operator=(const ScopedTrace&) = delete;

 private:
  uint32_t mask_;
  int32_t route_;
};

}  // namespace bv
