// Optional shared-library drivers and the report of numbered errors.
//
// Drivers are loaded only from the program's own directory: a bare name never goes
// through the loader's search path.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace bv {

using DriverHandle = void*;

DriverHandle LoadDriver(const char* name);      // ".so" added when the name has no extension
DriverHandle LoadDriverPath(const char* name);  // the same, looked for in the program's directory
void* GetDriverProc(DriverHandle handle, const char* entry);  // "_Name@12" looks up Name
void* GetDriverProc(DriverHandle handle, uintptr_t ordinal);   // ordinals: always null
int FreeDriver(DriverHandle handle);
DriverHandle LoadStringsDLL(const char* base);  // null base: "diravo"

// The program's own plugin libraries (the web engine, the camera reader, the Secret
// Service, CUPS) each bring libraries that a start without them need not map, so they
// are loaded from the program's directory when first needed and kept to the end. The
// entry point's address, or null with the reason in *why (no such library, or not one of
// ours); the answer is remembered, so a missing plugin is looked for once. Thread-safe.
void* LoadPluginEntry(const char* library, const char* entry, std::string* why = nullptr);

// Entry of the strings driver that reports a numbered error.
using OutErrorDLLProc = int (*)(int method, int code, va_list args);

// Reports a numbered error through the strings driver, or without one as the trace
// line "Error #<code> (no strings file)" (mask 0x50). The driver's result, else the code.
int error(int code, ...);
int verror(int code, va_list args);

// Error codes the system raises.
enum ErrorCode : int {
  kErrCapture = 1,
  kErrNoMemoryEngine = 200,
  kErrNoMemoryPages = 202,
  kErrNoMemoryScrollback = 204,
  kErrProtectedResponse = 816,
  kErrScript1112 = 1112,
  kErrScript1113 = 1113,
  kErrScript1119 = 1119,
  kErrCaptureFile1125 = 1125,
  kErrCaptureFile1126 = 1126,
  kErrCaptureFile1129 = 1129,
  kErrCaptureDevice1130 = 1130,
  kErrCaptureDevice1131 = 1131,
  kErrCharsetSetting = 2087,
  kErrEmulationSetting = 2088,
};

}  // namespace bv
