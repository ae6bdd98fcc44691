// Throughput of the VT family engine against libvterm on the same host output.
//
// Five workloads, each a few MB generated here from a fixed seed:
//   PlainScroll    printable text in full lines that scroll the screen
//   DenseSgr       a colour/attribute change (SGR) before every character
//   CursorMotion   an absolute cursor move (CUP) before every character
//   Unicode        UTF-8 text of mixed widths: Latin, accented, CJK, emoji, combining marks
//   RegionScroll   a scrolling region (DECSTBM) and line feeds at its bottom
// Each is fed in pieces of 1024 bytes, as the session's receive loop reads, to a fresh
// 24 x 80 screen.
//
// Our engine is fed as the receive loop feeds it (OurEngine): each piece through
// ttyoutbuf, drawing switched off after a full piece until the next tick, which turns it
// back on and repaints; one such repaint ends every run. "Ours (drawing)" keeps drawing
// on for every piece instead (the video pipeline collecting runs, with no window), for
// comparison. Before the runs, both engines take each workload whole and their screens
// are compared (text of every row and the cursor); the table says where they differ.
// The bare scan is a plain loop that counts the control bytes of PlainScroll: the floor
// any parser pays to look at every byte.
//
//   bench_vt_throughput [--benchmark_filter=Unicode]
//
// The table shows each workload's MiB/s per engine and ours/libvterm (the goal: at least
// 2.0 on every workload), and PlainScroll against the bare scan (the goal: at least 0.10,
// within a tenth of it).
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

#include "lib/tcs/tcs.h"
#include "lib/te/te/cell_text.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/screen.h"
#include "lib/te/te/scrollback.h"
#include "lib/te/vid/vid.h"
#include "workloads.h"

namespace bv {
namespace {

constexpr size_t kChunk = 1024;  // the receive loop's read size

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
  void finish() {}

  // Rows of text (a wide character once, trailing blanks removed) and the cursor.
  std::vector<std::string> screen() {
    VTermScreen* screen = vterm_obtain_screen(vt_);
    std::vector<std::string> rows;
    for (int r = 0; r < kRows; ++r) {
      std::string line;
      for (int c = 0; c < kCols; ++c) {
        VTermScreenCell cell;
        if (!vterm_screen_get_cell(screen, VTermPos{r, c}, &cell) || cell.chars[0] == 0) {
          line += ' ';
          continue;
        }
        if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;
        for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) appendUtf8(line, cell.chars[k]);
        if (cell.width > 1) c += cell.width - 1;
      }
      rows.push_back(trimmed(line));
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
    rows.push_back("cursor " + std::to_string(cursor.row) + " " + std::to_string(cursor.col));
    return rows;
  }

  static std::string trimmed(std::string line) {
    size_t end = line.find_last_not_of(' ');
    line.erase(end == std::string::npos ? 0 : end + 1);
    return line;
  }

 private:
  VTerm* vt_;
};

// ---- Our engine --------------------------------------------------------------------
// The character engine with the VT220 emulation (emulate index 12) on a kRows x kCols
// screen, no window, UTF-8 decoded through the bundled code page.
class OurEngine {
 public:
  // drawing: every piece is drawn, instead of drawing off after a full piece.
  static std::unique_ptr<OurEngine> make(bool drawing = false) {
    auto engine = std::make_unique<OurEngine>(drawing);
    return engine->t_.proc ? std::move(engine) : nullptr;
  }
  explicit OurEngine(bool drawing) : drawing_(drawing) {
    TEInit(&t_, nullptr);
    VidInit(&t_, nullptr);
    SetEmOutCP(&t_, BV_BUNDLE_DIR "/codepage.dat", "");
    SetEmInCP(&t_, BV_BUNDLE_DIR "/codepage.dat", "");
    t_.mbmode = 1;
    t_.emulation_id = kIdVT220;
    if (!TeNew(&t_)) {
      t_.proc = nullptr;
      return;
    }
    if (t_.rows != kRows || t_.cols != kCols) vsetsize(&t_, kRows, kCols, 1);
  }
  ~OurEngine() { TCSFreeTbl(tcsuni_); }
  OurEngine(const OurEngine&) = delete;
  OurEngine& operator=(const OurEngine&) = delete;

  // One piece as the receive loop hands it over: a full piece switches drawing off.
  void feed(const char* data, size_t len) {
    ttyoutbuf(&t_, reinterpret_cast<const uint8_t*>(data), static_cast<int>(len));
    if (!drawing_ && len >= kChunk - 1) t_.vidon = 0;
  }
  // The next tick: drawing on again and the screen repainted.
  void finish() {
    if (t_.vidon) return;
    t_.vidon = 1;
    vredraw(&t_);
    vidsync(&t_);
  }

  std::vector<std::string> screen() {
    if (!tcsuni_) tcsuni_ = TCSBuildReverse(t_.unitcs);
    std::vector<std::string> rows;
    for (int r = 0; r < kRows; ++r) {
      std::string line;
      const tecell* cells = r < t_.bufrows ? t_.rowptr[r] : nullptr;
      for (int c = 0; cells && c < kCols; ++c) appendUtf8(line, cellUnicode(&t_, tcsuni_, cells[c]));
      rows.push_back(Libvterm::trimmed(line));
    }
    rows.push_back("cursor " + std::to_string(t_.row) + " " + std::to_string(t_.col));
    return rows;
  }

 private:
  te t_;
  bool drawing_;
  uint16_t* tcsuni_ = nullptr;
};

// ---- Benchmarks --------------------------------------------------------------------

template <class Engine>
void feedAll(Engine& engine, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size(); at += kChunk)
    engine.feed(bytes.data() + at, std::min(kChunk, bytes.size() - at));
  engine.finish();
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

void runOurs(benchmark::State& state, const Workload* w, bool drawing) {
  const std::string& bytes = input(*w);
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = OurEngine::make(drawing);
    state.ResumeTiming();
    feedAll(*engine, bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// The floor: one look at every byte of plain text for the controls in it.
void runBareScan(benchmark::State& state) {
  const std::string& bytes = input(kWorkloads[0]);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  for (auto _ : state) {
    size_t controls = 0;
    for (size_t i = 0; i < bytes.size(); ++i) controls += p[i] < 0x20 || p[i] >= 0x7F;
    benchmark::DoNotOptimize(controls);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Rows where the two engines' screens differ after the whole workload ("cursor" counts
// as a row), with the first difference for the table's notes.
struct Comparison {
  int differing = 0;
  std::string first;
};

Comparison compareScreens(const Workload& w) {
  Comparison result;
  Libvterm lib;
  auto ours = OurEngine::make();
  if (!ours) return result;
  feedAll(lib, input(w));
  feedAll(*ours, input(w));
  std::vector<std::string> a = lib.screen(), b = ours->screen();
  for (size_t r = 0; r < a.size() && r < b.size(); ++r) {
    if (a[r] == b[r]) continue;
    if (!result.differing++) result.first = "row " + std::to_string(r) + ": libvterm '" + a[r] + "', ours '" + b[r] + "'";
  }
  return result;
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

void printTable(const TableReporter& reporter, bool ours, const std::map<std::string, Comparison>& screens) {
  std::printf("\n%-14s %15s %15s %10s %15s  %s\n", "workload", "libvterm MiB/s", "ours MiB/s", "ours/lib",
              "drawing MiB/s", "screens");
  auto rate = [](const std::map<std::string, double>& byEngine, const char* engine) {
    auto it = byEngine.find(engine);
    return it == byEngine.end() ? 0.0 : it->second / 1048576.0;
  };
  for (const Workload& w : kWorkloads) {
    auto it = reporter.rates.find(w.name);
    if (it == reporter.rates.end()) continue;
    double libRate = rate(it->second, "Libvterm"), ourRate = rate(it->second, "Ours");
    double drawRate = rate(it->second, "OursDrawing");
    auto cmp = screens.find(w.name);
    std::string verdict = cmp == screens.end() ? "-" : cmp->second.differing == 0 ? "equal" : std::to_string(cmp->second.differing) + " rows differ";
    if (!ours) {
      std::printf("%-14s %15.1f %15s %10s %15s  %s\n", w.name, libRate, "-", "-", "-", "-");
    } else {
      std::printf("%-14s %15.1f %15.1f %10.2f %15.1f  %s\n", w.name, libRate, ourRate,
                  libRate > 0 ? ourRate / libRate : 0.0, drawRate, verdict.c_str());
    }
  }
  auto scan = reporter.rates.find("PlainScroll");
  auto bare = reporter.rates.find("Scan");
  if (ours && scan != reporter.rates.end() && bare != reporter.rates.end()) {
    double ourRate = rate(scan->second, "Ours"), bareRate = rate(bare->second, "Bare");
    std::printf("%-14s %15s %15.1f %10s %15s  ours/bare scan %.3f (goal 0.10)\n", "BareScan", "-", bareRate, "-", "-",
                bareRate > 0 ? ourRate / bareRate : 0.0);
  }
  for (const auto& [name, cmp] : screens)
    if (cmp.differing) std::printf("  %s, first difference: %s\n", name.c_str(), cmp.first.c_str());
  if (!ours) std::printf("(our engine is not connected yet: see OurEngine in bench/vt/vt_throughput.cpp)\n");
}

}  // namespace
}  // namespace bv

int main(int argc, char** argv) {
  using namespace bv;
  const bool ours = OurEngine::make() != nullptr;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::map<std::string, Comparison> screens;
  for (const Workload& w : kWorkloads) {
    benchmark::RegisterBenchmark((std::string("Libvterm/") + w.name).c_str(), runLibvterm, &w)
        ->Unit(benchmark::kMillisecond);
    if (!ours) continue;
    benchmark::RegisterBenchmark((std::string("Ours/") + w.name).c_str(), runOurs, &w, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("OursDrawing/") + w.name).c_str(), runOurs, &w, true)
        ->Unit(benchmark::kMillisecond);
    screens[w.name] = compareScreens(w);
  }
  benchmark::RegisterBenchmark("Bare/Scan", runBareScan)->Unit(benchmark::kMillisecond);
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printTable(reporter, ours, screens);
  benchmark::Shutdown();
  return 0;
}
