#include "lib/tedebug/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "lib/os/files.h"
#include "lib/tcs/ebcdic.h"
#include "platform/trace/platform_trace.h"

namespace bv {
namespace {

// Process-wide state of the facility; everything runs on the main thread.
uint32_t g_dwTraceMask = 0;
int32_t g_nTraceRoute = 0;
bool g_bTraceTime = false;
std::string g_szOutputFile;
bool g_haveOutputFile = false;
FILE* logFile = nullptr;
bool g_bRequireTime = true;

void closeLog() {
  if (logFile) {
    fclose(logFile);
    logFile = nullptr;
  }
}

// The log is private (0600) and never reached through a link: a symbolic link planted
// in its place is not followed and a file of another user, or one with a second name,
// is not written. A log that cannot be opened drops the file route only.
FILE* openLog() {
  int fd = open_private_file(g_szOutputFile, O_WRONLY | O_CREAT | O_APPEND);
  FILE* f = fd >= 0 ? fdopen(fd, "a") : nullptr;
  if (!f && fd >= 0) close(fd);
  return f;
}

bool enabled(uint32_t mask) { return g_nTraceRoute != 0 && (mask & g_dwTraceMask) != 0; }

void writeTimestamp(FILE* f) {
  char stamp[100];
  time_t now = time(nullptr);
  struct tm lt {};
  localtime_r(&now, &lt);
  snprintf(stamp, sizeof stamp, "%d-%02d-%02d %02d:%02d:%02d ", lt.tm_year + 1900, lt.tm_mon + 1,
           lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
  fputs(stamp, f);
}

// "%@" (an object's description) becomes "%s": our objects describe themselves as C strings.
std::string platformFormat(const char* format) {
  std::string f(format);
  for (size_t i = 0; i + 1 < f.size(); ++i) {
    if (f[i] != '%') continue;
    if (f[i + 1] == '%') {
      ++i;
    } else if (f[i + 1] == '@') {
      f[i + 1] = 's';
    }
  }
  return f;
}

void format(std::string& out, const char* fmt, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[512];
  int n = vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) {
    out.clear();
  } else if (static_cast<size_t>(n) < sizeof small) {
    out.assign(small, n);
  } else {
    out.assign(static_cast<size_t>(n) + 1, '\0');
    va_copy(copy, args);
    vsnprintf(out.data(), out.size(), fmt, copy);
    va_end(copy);
    out.resize(n);
  }
}

// The platform kits' channels among this facility's categories.
uint32_t maskOf(PlatformTraceChannel channel) {
  switch (channel) {
    case kPlatformTraceInternal: return kTraceInternal;
    case kPlatformTraceErrors: return kTraceErrors;
    case kPlatformTraceScanner: return kTraceScanner;
    case kPlatformTraceScannerErrors: return kTraceScanner | kTraceErrors;
    case kPlatformTraceRemoteConfig: return kTraceRemoteConfig;
  }
  return 0;
}

// The platform kits trace through this facility once a mask or a route is set: nothing
// of theirs could be written before.
void takePlatformTrace() {
  static bool taken = false;
  if (taken) return;
  taken = true;
  platform_set_trace_sink({[](PlatformTraceChannel channel, const char* text) {
                             if (enabled(maskOf(channel))) TE_Trace_Output(text);
                           },
                           [](PlatformTraceChannel channel) { return enabled(maskOf(channel)); }});
}

}  // namespace

int TE_Trace(uint32_t mask, const char* format, ...) {
  if (!enabled(mask)) return 0;
  va_list args;
  va_start(args, format);
  TE_Trace_VA(mask, format, args);
  va_end(args);
  return 1;
}

void TE_Trace_VA(uint32_t mask, const char* fmt, va_list args) {
  if (!enabled(mask)) return;
  if (!fmt) {
    TE_Trace_Output("Trace exception in TE_Trace_VA\n");
    return;
  }
  std::string text;
  format(text, platformFormat(fmt).c_str(), args);
  TE_Trace_Output(text.c_str());
}

void TE_Trace_Output(const char* text) {
  if (!text) return;
  // (The output step needs no lock: every caller is on the main thread.)
  if (g_nTraceRoute & (kRouteStderr | kRouteStderr2)) {
    if (g_bTraceTime && g_bRequireTime) writeTimestamp(stderr);
    fputs(text, stderr);
  }
  if (g_nTraceRoute & kRouteLogFile) {
    if (!logFile && g_haveOutputFile) logFile = openLog();
    if (logFile) {
      if (g_bTraceTime && g_bRequireTime) writeTimestamp(logFile);
      fputs(text, logFile);
      fflush(logFile);
    }
  }
  size_t len = strlen(text);
  if (len > 0) g_bRequireTime = text[len - 1] == '\n';
}

int TE_Trace_Debugger(const char* text) { return fputs(text ? text : "", stderr); }

namespace {

void dump(uint32_t mask, const char* title, const void* data, int length, const uint8_t* table) {
  if (!enabled(mask)) return;
  const bool savedTime = g_bTraceTime;
  g_bTraceTime = true;
  TE_Trace(mask, "%s: %d Bytes\n", title ? title : "", length);
  g_bTraceTime = false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  char column[17];
  int used = 0;
  for (int i = 0; i < length && bytes; ++i) {
    TE_Trace(mask, "%02x ", bytes[i]);
    uint8_t c = table ? table[bytes[i]] : bytes[i];
    column[used++] = (c < 0x80 && isprint(c)) ? static_cast<char>(c) : '.';
    if (used == 16 || i == length - 1) {
      column[used] = '\0';
      TE_Trace(mask, "%s\n", column);
      used = 0;
    }
  }
  g_bTraceTime = savedTime;
}

}  // namespace

void TE_Trace_Data(uint32_t mask, const char* title, const void* data, int length) {
  dump(mask, title, data, length, nullptr);
}

void TE_Trace_Data_EBC(uint32_t mask, const char* title, const void* data, int length) {
  dump(mask, title, data, length, us_ebc_asc);
}

uint32_t TE_Trace_SetMask(uint32_t mask) {
  takePlatformTrace();
  closeLog();
  uint32_t old = g_dwTraceMask;
  g_dwTraceMask = mask;
  return old;
}

uint32_t TE_Trace_Mask() { return g_dwTraceMask; }

int32_t TE_Trace_SetRoute(int32_t route) {
  takePlatformTrace();
  int32_t old = g_nTraceRoute;
  g_nTraceRoute = route;
  closeLog();
  return old;
}

const char* TE_Trace_SetOutputFile(const char* path) {
  if (!path) return nullptr;
  closeLog();
  g_szOutputFile = path;
  g_haveOutputFile = true;
  return g_szOutputFile.c_str();
}

bool TE_Trace_SetShowTraceTime(bool on) {
  bool old = g_bTraceTime;
  g_bTraceTime = on;
  return old;
}

bool TE_Trace_ShowTraceTime() { return g_bTraceTime; }

}  // namespace bv
