#include "lib/os/system.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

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

}  // namespace bv
