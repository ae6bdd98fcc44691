// A strings driver for the tests: it answers numbered errors with a message of its own.
#include <cstdarg>
#include <cstdio>

extern "C" {
int g_lastCode = 0;
char g_lastText[256];
int GetStringResourceDLL(int, int, char*) { return 0; }
int OutErrorDLL(int method, int code, va_list args) {
  g_lastCode = code;
  const char* arg = code == 1 ? va_arg(args, const char*) : "";
  snprintf(g_lastText, sizeof g_lastText, "method %d code %d %s", method, code, arg);
  return 1000 + code;
}
int GetLastErrorDLL(int, int) { return g_lastCode; }
int SetLastErrorDLL(int) { return 0; }
int GetAltRetvalDLL() { return 0; }
int SetAltRetvalDLL(int) { return 0; }
int GetDebugModeDLL() { return 0; }
int SetDebugModeDLL(int) { return 0; }
int OutErrorStrDLL(int, int, int, const char*) { return 0; }
}
