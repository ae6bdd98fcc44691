// Throughput of the VT family engine against libvterm on the same host output.
//
// Five workloads, each a few MB generated here from a fixed seed:
//   PlainScroll    printable text in full lines that scroll the screen
//   DenseSgr       a colour/attribute change (SGR) before every character
//   CursorMotion   an absolute cursor move (CUP) before every character
//   Unicode        UTF-8 text of mixed widths: Latin, accented, CJK, emoji, combining marks
//   RegionScroll   a scrolling region (DECSTBM) and line feeds at its bottom
// Each is fed in 4 KB pieces, as a socket read loop does, to a fresh 24 x 80 screen.
//
//   bench_vt_throughput [--benchmark_filter=Unicode]
//
// After the runs a table shows each workload's MB/s per engine and ours/libvterm
// (the goal: at least 2.0 on every workload). Our engine is fed through the adapter
// below (OurEngine).
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "lib/te/te/emulations.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/scrollback.h"
#include "lib/te/vid/vid.h"

namespace bv {
namespace {

constexpr int kRows = 24;
constexpr int kCols = 80;
constexpr size_t kChunk = 4096;
constexpr size_t kTarget = 4u << 20;  // bytes per workload

// ---- Input generators --------------------------------------------------------------

unsigned draw(std::mt19937& rng, unsigned n) { return static_cast<unsigned>(rng() % n); }

std::string plainScroll() {
  std::mt19937 rng(1);
  std::string out;
  out.reserve(kTarget + 128);
  while (out.size() < kTarget) {
    int len = 40 + static_cast<int>(rng() % 40);  // lines of 40..79 characters
    for (int i = 0; i < len; ++i) out += static_cast<char>(' ' + rng() % 95);
    out += "\r\n";
  }
  return out;
}

std::string denseSgr() {
  std::mt19937 rng(2);
  std::string out;
  out.reserve(kTarget + 128);
  int col = 0;
  while (out.size() < kTarget) {
    unsigned pick = rng() % 4;
    char sgr[32];
    if (pick == 0)
      std::snprintf(sgr, sizeof sgr, "\x1b[%u;%um", 30 + draw(rng, 8), 40 + draw(rng, 8));
    else if (pick == 1)
      std::snprintf(sgr, sizeof sgr, "\x1b[38;5;%um", draw(rng, 256));
    else if (pick == 2)
      std::snprintf(sgr, sizeof sgr, "\x1b[%u;%u;%um", draw(rng, 2), 1 + draw(rng, 7), 90 + draw(rng, 8));
    else
      std::snprintf(sgr, sizeof sgr, "\x1b[0;7m");
    out += sgr;
    out += static_cast<char>('!' + rng() % 94);
    if (++col == kCols) {
      out += "\r\n";
      col = 0;
    }
  }
  return out;
}

std::string cursorMotion() {
  std::mt19937 rng(3);
  std::string out;
  out.reserve(kTarget + 128);
  while (out.size() < kTarget) {
    char cup[24];
    std::snprintf(cup, sizeof cup, "\x1b[%u;%uH", 1 + draw(rng, kRows), 1 + draw(rng, kCols));
    out += cup;
    out += static_cast<char>('!' + rng() % 94);
  }
  return out;
}

std::string unicodeText() {
  // Words of mixed widths; every code point here is one or two cells wide or combining.
  static const char* const kWords[] = {
      "stock", "Lagerbestand", "\xc3\xa9t\xc3\xa9",                        // été
      "\xc3\x85lesund", "\xce\xb1\xce\xb2\xce\xb3",                         // Ålesund, αβγ
      "\xd0\xa1\xd0\xba\xd0\xbb\xd0\xb0\xd0\xb4",                           // Склад
      "\xe5\x80\x89\xe5\xba\xab",                                           // 倉庫 (wide)
      "\xe5\x9c\xa8\xe5\xba\xab\xe6\x95\xb0",                               // 在庫数 (wide)
      "\xed\x95\x9c\xea\xb8\x80",                                           // 한글 (wide)
      "\xf0\x9f\x93\xa6",                                                   // 📦 (wide)
      "e\xcc\x81", "a\xcc\x8a\xcc\xa3",                                     // combining marks
      "\xe2\x94\x80\xe2\x94\x82\xe2\x94\x8c",                               // ─│┌
  };
  std::mt19937 rng(4);
  std::string out;
  out.reserve(kTarget + 128);
  int words = 0;
  while (out.size() < kTarget) {
    out += kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    out += ' ';
    if (++words % 9 == 0) out += "\r\n";
  }
  return out;
}

std::string regionScroll() {
  std::mt19937 rng(5);
  std::string out;
  out.reserve(kTarget + 128);
  out += "\x1b[5;20r\x1b[20;1H";
  while (out.size() < kTarget) {
    int len = static_cast<int>(rng() % 60);
    for (int i = 0; i < len; ++i) out += static_cast<char>('a' + rng() % 26);
    out += "\r\n";
  }
  out += "\x1b[r";
  return out;
}

struct Workload {
  const char* name;
  std::string (*make)();
};

const Workload kWorkloads[] = {
    {"PlainScroll", plainScroll}, {"DenseSgr", denseSgr}, {"CursorMotion", cursorMotion},
    {"Unicode", unicodeText},     {"RegionScroll", regionScroll},
};

const std::string& input(const Workload& w) {
  static std::map<std::string, std::string> made;
  auto it = made.find(w.name);
  if (it == made.end()) it = made.emplace(w.name, w.make()).first;
  return it->second;
}

// ---- libvterm ----------------------------------------------------------------------

class Libvterm {
 public:
  Libvterm() : vt_(vterm_new(kRows, kCols)) {
    vterm_set_utf8(vt_, 1);
    VTermScreen* screen = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen, 1);
  }
  ~Libvterm() { vterm_free(vt_); }
  Libvterm(const Libvterm&) = delete;
  Libvterm& operator=(const Libvterm&) = delete;
  void feed(const char* data, size_t len) { vterm_input_write(vt_, data, len); }

 private:
  VTerm* vt_;
};

// ---- Our engine --------------------------------------------------------------------
// The character engine with the VT220 emulation (emulate index 12) on a kRows x kCols
// screen, no window, UTF-8 decoded through the bundled code page; each piece goes
// through ttyoutbuf, the engine's entry for a whole read.
class OurEngine {
 public:
  static std::unique_ptr<OurEngine> make() {
    auto engine = std::make_unique<OurEngine>();
    return engine->t_.proc ? std::move(engine) : nullptr;
  }
  OurEngine() {
    TEInit(&t_, nullptr);
    VidInit(&t_, nullptr);
    SetEmOutCP(&t_, BV_BUNDLE_DIR "/codepage.dat", "");
    SetEmInCP(&t_, BV_BUNDLE_DIR "/codepage.dat", "");
    t_.mbmode = 1;
    t_.emulation_id = emulateEngineIds[12];
    if (!TeNew(&t_)) {
      t_.proc = nullptr;
      return;
    }
    if (t_.rows != kRows || t_.cols != kCols) vsetsize(&t_, kRows, kCols, 1);
  }
  void feed(const char* data, size_t len) {
    ttyoutbuf(&t_, reinterpret_cast<const uint8_t*>(data), static_cast<int>(len));
  }

 private:
  te t_;
};

// ---- Benchmarks --------------------------------------------------------------------

template <class Engine>
void feedAll(Engine& engine, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size(); at += kChunk)
    engine.feed(bytes.data() + at, std::min(kChunk, bytes.size() - at));
}

void runLibvterm(benchmark::State& state, const Workload* w) {
  const std::string& bytes = input(*w);
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = std::make_unique<Libvterm>();
    state.ResumeTiming();
    feedAll(*engine, bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void runOurs(benchmark::State& state, const Workload* w) {
  const std::string& bytes = input(*w);
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = OurEngine::make();
    state.ResumeTiming();
    feedAll(*engine, bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Collects each run's bytes per second for the side-by-side table.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end() || run.run_type != Run::RT_Iteration) continue;
      std::string name = run.benchmark_name();
      size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      rates[name.substr(slash + 1)][name.substr(0, slash)] = it->second.value;
    }
  }
  std::map<std::string, std::map<std::string, double>> rates;  // workload -> engine -> B/s
};

void printTable(const TableReporter& reporter, bool ours) {
  std::printf("\n%-14s %15s %15s %10s\n", "workload", "libvterm MiB/s", "ours MiB/s", "ours/lib");
  for (const Workload& w : kWorkloads) {
    auto it = reporter.rates.find(w.name);
    if (it == reporter.rates.end()) continue;
    auto lib = it->second.find("Libvterm");
    auto our = it->second.find("Ours");
    double libRate = lib == it->second.end() ? 0 : lib->second / 1048576.0;
    if (our == it->second.end()) {
      std::printf("%-14s %15.1f %15s %10s\n", w.name, libRate, "-", "-");
    } else {
      double ourRate = our->second / 1048576.0;
      std::printf("%-14s %15.1f %15.1f %10.2f\n", w.name, libRate, ourRate,
                  libRate > 0 ? ourRate / libRate : 0.0);
    }
  }
  if (!ours) std::printf("(our engine is not connected yet: see OurEngine in bench/vt/vt_throughput.cpp)\n");
}

}  // namespace
}  // namespace bv

int main(int argc, char** argv) {
  using namespace bv;
  const bool ours = OurEngine::make() != nullptr;
  for (const Workload& w : kWorkloads) {
    benchmark::RegisterBenchmark((std::string("Libvterm/") + w.name).c_str(), runLibvterm, &w)
        ->Unit(benchmark::kMillisecond);
    if (ours)
      benchmark::RegisterBenchmark((std::string("Ours/") + w.name).c_str(), runOurs, &w)
          ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printTable(reporter, ours);
  benchmark::Shutdown();
  return 0;
}
