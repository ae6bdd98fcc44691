// Cost of host input in the Wyse family's protect mode against the same input without it.
//
// In protect mode every cursor motion, line feed and character first looks for an
// unprotected position, and a host can leave none: it fills the screen with protected
// characters and then sends cursor motions. Each case feeds 1 MiB of cursor-right
// controls (FF) after such a screen, in pieces of 1024 bytes as the receive loop reads:
//   Protected/<emulation>    protect mode on, every cell protected
//   Unprotected/<emulation>  the same screen text and controls, protect mode off
// The table gives protected/unprotected time per emulation (the goal: a small factor,
// whatever the screen holds).
//
//   bench_protect_mode [--benchmark_filter=WY60]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "lib/te/te/emulations.h"
#include "lib/te/te/engine.h"
#include "lib/te/vid/vid.h"

namespace bv {
namespace {

constexpr size_t kChunk = 1024;
constexpr size_t kControls = 1u << 20;

struct Case {
  const char* name;
  int emulate;  // the configuration's "emulate" index
};
const Case kCases[] = {{"WY60", 18}, {"WY50", 17}, {"ADM1", 0}, {"TVI950", 9}, {"WYCOL", 29}, {"PCTERM", 4}};

// 132 columns where the emulation has them, then the screen filled with characters,
// written protected (ESC & protect mode on, ESC ) protected writes) or plain; then the
// controls.
std::string input(bool protect) {
  std::string s = protect ? "\x1b`;\x1b" "e+\x1b&\x1b)" : "\x1b`;";
  s += std::string(7000, 'P');
  if (protect) s += "\x1b(";
  s += std::string(kControls, '\x0c');
  return s;
}

void run(benchmark::State& state, const Case* c, bool protect) {
  const std::string bytes = input(protect);
  for (auto _ : state) {
    state.PauseTiming();
    te t;
    TEInit(&t, nullptr);
    VidInit(&t, nullptr);
    t.emulation_id = emulateEngineIds[c->emulate];
    if (!TeNew(&t)) {
      state.SkipWithError("no such emulation");
      return;
    }
    state.ResumeTiming();
    for (size_t at = 0; at < bytes.size(); at += kChunk) {
      ttyoutbuf(&t, reinterpret_cast<const uint8_t*>(bytes.data() + at),
                static_cast<int>(std::min(kChunk, bytes.size() - at)));
      t.vidon = 0;  // as the receive loop does after a full piece
    }
    benchmark::DoNotOptimize(t.row);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Collects the time of every run, for the table.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace
}  // namespace bv

int main(int argc, char** argv) {
  using namespace bv;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark((std::string("Protected/") + c.name).c_str(), run, &c, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Unprotected/") + c.name).c_str(), run, &c, false)
        ->Unit(benchmark::kMillisecond);
  }
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-8s %14s %14s %8s\n", "", "protected ms", "unprotected ms", "ratio");
  for (const Case& c : kCases) {
    auto p = reporter.times.find(std::string("Protected/") + c.name);
    auto u = reporter.times.find(std::string("Unprotected/") + c.name);
    if (p == reporter.times.end() || u == reporter.times.end() || u->second <= 0) continue;
    std::printf("%-8s %14.1f %14.1f %8.1f\n", c.name, p->second, u->second, p->second / u->second);
  }
  benchmark::Shutdown();
  return 0;
}
