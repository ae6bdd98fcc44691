#include "lib/os/driver.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "lib/os/paths.h"
#include "lib/os/system.h"
#include "lib/tedebug/trace.h"
#include "lib/util/format.h"
#include "lib/util/strings.h"

namespace bv {
namespace {

constexpr const char* kDriverExtension = ".so";

std::string withExtension(const char* name) {
  std::string n = name ? name : "";
  if (fext(n.c_str()).empty()) n += kDriverExtension;
  return n;
}

// The strings driver's entries, in the order they are resolved; all must resolve.
constexpr const char* kStringsEntries[] = {
    "GetStringResourceDLL@12", "OutErrorDLL@12",   "GetLastErrorDLL@8",
    "SetLastErrorDLL@4",       "GetAltRetvalDLL@0", "SetAltRetvalDLL@4",
    "GetDebugModeDLL@0",       "SetDebugModeDLL@4", "OutErrorStrDLL@16",
};

DriverHandle g_stringsDriver = nullptr;
OutErrorDLLProc g_outError = nullptr;

}  // namespace

DriverHandle LoadDriver(const char* name) {
  std::string path = withExtension(name);
  // A bare name is taken from the program's directory, never from a search path.
  if (path.find('/') == std::string::npos) path = getappdir() + "/" + path;
  void* handle = dlopen(path.c_str(), RTLD_NOW);
  if (handle) {
    zzdprintf("LoadDriver: loading '%s'\n", path.c_str());
  } else {
    const char* why = dlerror();
    zzdprintf("LoadDriver: Can't load '%s'\n%s\n", path.c_str(), why ? why : "");
  }
  return handle;
}

DriverHandle LoadDriverPath(const char* name) {
  std::string file = withExtension(name);
  std::string path;
  // Only a plain file name inside the program's directory is accepted.
  if (!confined_path(getappdir(), fname(file.c_str()), path)) return nullptr;
  return LoadDriver(path.c_str());
}

void* GetDriverProc(DriverHandle handle, uintptr_t ordinal) {
  zzdprintf("GetDriverProc %d failed - ordinals not supported\n", static_cast<int>(ordinal));
  (void)handle;
  return nullptr;
}

void* GetDriverProc(DriverHandle handle, const char* entry) {
  if (!handle || !entry) return nullptr;
  std::string name = entry[0] == '_' ? entry + 1 : entry;
  name = name.substr(0, name.find('@'));
  dlerror();
  void* proc = dlsym(handle, name.c_str());
  if (!proc) {
    const char* why = dlerror();
    zzdprintf("GetDriverProc: dlsym(%p,%s) failed (%s)\n", handle, name.c_str(), why ? why : "");
  }
  return proc;
}

int FreeDriver(DriverHandle handle) { return handle ? dlclose(handle) : 0; }

void* LoadPluginEntry(const char* library, const char* entry, std::string* why) {
  struct Loaded {
    void* entry = nullptr;
    std::string reason;
  };
  static std::mutex mutex;
  static std::map<std::pair<std::string, std::string>, Loaded> loaded;
  std::lock_guard<std::mutex> lock(mutex);
  auto [it, first] = loaded.try_emplace({library, entry});
  Loaded& l = it->second;
  if (first) {
    // The program's own directory only: never the loader's search path. The library
    // stays loaded: what it made (widgets, cameras, stores) lives on after this call.
    const std::string path = getappdir() + "/" + library;
    dlerror();
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); !handle) {
      const char* error = dlerror();
      l.reason = error ? error : "cannot be loaded";
    } else if (!(l.entry = dlsym(handle, entry))) {
      l.reason = path + ": not a plugin of this program";
    }
    if (!l.entry) TE_Trace(kTraceErrors, "The plugin %s could not be loaded: %s\n", library, l.reason.c_str());
  }
  if (why) *why = l.reason;
  return l.entry;
}

DriverHandle LoadStringsDLL(const char* base) {
  if (g_stringsDriver) return g_stringsDriver;
  const char* name = base ? base : "diravo";
  DriverHandle handle = LoadDriverPath(name);
  void* procs[std::size(kStringsEntries)] = {};
  bool all = handle != nullptr;
  for (size_t i = 0; all && i < std::size(kStringsEntries); ++i) {
    procs[i] = GetDriverProc(handle, kStringsEntries[i]);
    all = procs[i] != nullptr;
  }
  if (!all) {
    // Not remembered: the next error report tries again.
    TE_Trace(kTraceErrors | kTraceInternal, "LoadStringsDLL load failed: %s\n", name);
    if (handle) FreeDriver(handle);
    return nullptr;
  }
  TE_Trace(kTraceInternal, "Loading %s\n", name);
  g_stringsDriver = handle;
  g_outError = reinterpret_cast<OutErrorDLLProc>(procs[1]);
  return handle;
}

int verror(int code, va_list args) {
  if (LoadStringsDLL(nullptr) && g_outError) {
    va_list copy;
    va_copy(copy, args);
    int result = g_outError(0, code, copy);
    va_end(copy);
    return result;
  }
  char text[64];
  csprintf(text, sizeof text, "Error #%d (no strings file)", code);
  TE_Trace(kTraceErrors | kTraceInternal, "%s\n", text);
  return code;
}

int error(int code, ...) {
  va_list args;
  va_start(args, code);
  int result = verror(code, args);
  va_end(args);
  return result;
}

}  // namespace bv
