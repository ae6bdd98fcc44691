#include "lib/os/system.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "lib/util/strings.h"

namespace bv {

std::string getuserdir() {
  char dir[260];
  if (const char* home = getenv("HOME"); home && *home) {
    strzcpy(dir, home, sizeof dir);
  } else if (!getcwd(dir, sizeof dir)) {
    dir[0] = '\0';
  }
  return dir;
}

std::string getsysdir() { return "."; }

std::string GetProjName() { return ""; }

std::string getappdir() {
  char dir[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", dir, sizeof dir - 1);
  if (n <= 0) return ".";
  dir[n] = '\0';
  if (char* slash = strrchr(dir, '/')) *slash = '\0';
  return dir;
}

void dodelay(int count) {
  volatile long sink = 0;  // keeps the empty rounds from being optimised away
  for (long i = 0; i < static_cast<long>(count) * 10000; ++i) sink = i;
  (void)sink;
}

namespace {

double bootSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// When the process began, in seconds since boot (field 22 of /proc/self/stat, after the
// command name, which may hold spaces and parentheses); now when it cannot be read.
double processStartSeconds() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return bootSeconds();
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) return static_cast<double>(std::strtoull(field.c_str(), nullptr, 10)) / sysconf(_SC_CLK_TCK);
  return bootSeconds();
}

}  // namespace

void startupMark(const char* what) {
  static const bool on = getenv("BRISVALE_STARTUP_MARKS") != nullptr;
  if (!on) return;
  static const double start = processStartSeconds();
  timespec cpu{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  double cpuMs = static_cast<double>(cpu.tv_sec) * 1000 + static_cast<double>(cpu.tv_nsec) / 1e6;
  fprintf(stderr, "startup %8.1f %8.1f %s\n", (bootSeconds() - start) * 1000, cpuMs, what);
}

}  // namespace bv
