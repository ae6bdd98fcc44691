// Cost of a window drag on a VT220 screen with a history: the screen resized a column at
// a time from 80 to 132 columns and back, as a drag resizes it step by step. Each case
// holds a different number of lines in a history of 1000 (none, a screenful, all of
// them, of 60-character lines); the table gives each step's page faults (minor faults,
// getrusage) and time, the best of the rounds. The goal: a step's cost follows the
// lines held, not the history's capacity.
//
//   bench_resize_drag [--rounds N]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/te/te/emulate_index.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/scrollback.h"
#include "lib/te/vid/vid.h"

namespace {

long minorFaults() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

struct Step {
  double faults = 1e30;
  double micros = 1e30;
  int held = 0;  // the lines the history holds at the end
};

Step drag(int held, int rounds) {
  Step best;
  for (int round = 0; round < rounds; ++round) {
    bv::te t;
    bv::TEInit(&t, nullptr);
    bv::VidInit(&t, nullptr);
    t.emulation_id = bv::emulateEngineIds[12];
    if (!bv::TeNew(&t)) std::exit(1);
    t.vidon = 0;
    std::string text;
    for (int i = 0; i < held + t.rows; ++i) text += std::string(60, static_cast<char>('a' + i % 26)) + "\r\n";
    bv::ttyoutbuf(&t, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    int steps = 0;
    const long faults = minorFaults();
    const auto start = std::chrono::steady_clock::now();
    for (int cols = 81; cols <= 132; ++cols, ++steps) bv::vsetsize(&t, t.rows, cols, 1);
    for (int cols = 131; cols >= 80; --cols, ++steps) bv::vsetsize(&t, t.rows, cols, 1);
    const auto stop = std::chrono::steady_clock::now();
    best.faults = std::min(best.faults, static_cast<double>(minorFaults() - faults) / steps);
    best.micros = std::min(best.micros, std::chrono::duration<double, std::micro>(stop - start).count() / steps);
    best.held = t.sbcount;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: bench_resize_drag [--rounds N]\n");
      return 2;
    }
  }
  std::printf("%-22s %14s %12s\n", "lines held (of 1000)", "faults a step", "us a step");
  for (int held : {0, 24, 1000}) {
    const Step s = drag(held, rounds);
    std::printf("%-22d %14.1f %12.1f\n", s.held, s.faults, s.micros);
  }
  return 0;
}
