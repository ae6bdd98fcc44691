// A program that enables the crash collector and then fails in the way its first argument
// names (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT), aborts from an exit handler that runs
// after every static object is gone ("exit-SIGABRT"), or exits cleanly with "none". It holds
// a secret in memory and in its environment, which no report may carry. With a third
// argument GATE it makes "GATE.ready.PID" once enabled, and fails once GATE exists.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/crash/crash_collector.h"

namespace {

volatile int g_zero = 0;
char g_secret[64];

__attribute__((noinline)) void crashInTheNamedWay(const std::string& how) {
  if (how == "SIGSEGV") {
    *reinterpret_cast<volatile int*>(uintptr_t{16}) = 1;
  } else if (how == "SIGBUS") {
    // A mapping past the end of its file.
    FILE* f = tmpfile();
    void* p = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(f), 0);
    volatile char c = *static_cast<volatile char*>(p);
    (void)c;
  } else if (how == "SIGILL") {
    __builtin_trap();
  } else if (how == "SIGFPE") {
    volatile int x = 1 / g_zero;
    (void)x;
    // Machines whose integer division does not trap (ARM) get the signal as the kernel sends it.
    raise(SIGFPE);
  } else if (how == "SIGABRT") {
    abort();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  // Registered before the collector makes its statics, so it runs after they are gone.
  if (std::string(argv[1]) == "exit-SIGABRT") atexit([] { abort(); });
  strcpy(g_secret, "planted-secret-hunter2");
  setenv("BV_PLANTED_SECRET", g_secret, 1);
  std::string error;
  if (!bv::MorCrashCollector::enable(argv[2], "9.9.9-test", &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 3;
  }
  if (argc > 3) {
    const std::string gate = argv[3];
    fclose(fopen((gate + ".ready." + std::to_string(getpid())).c_str(), "w"));
    for (int waited = 0; access(gate.c_str(), F_OK) != 0 && waited < 60000; waited += 5) usleep(5000);
  }
  crashInTheNamedWay(argv[1]);
  if (std::string(argv[1]) == "exit-SIGABRT") exit(0);
  return 0;
}
