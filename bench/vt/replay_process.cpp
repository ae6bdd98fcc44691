// Whole-process throughput: brisvale-replay against a plain libvterm driver (vterm-stream
// of tests/reference: 64 KiB blocks written to libvterm as they are read) on the
// benchmark workloads of vt_throughput.cpp, each written to a file once and replayed by
// both programs as separate processes on a 24 x 80 screen (brisvale-replay as a VT220,
// emulate index 12). The time counted is the whole run of the process: start, reading
// the file, the engine, printing the screen, exit.
//
//   bench_replay_process [--runs N] [--mib M] [--workload NAME] [--brisvale PATH] [--vterm PATH]
//   bench_replay_process --write DIR [--mib M] [--workload NAME]
//
// The programs run in turn, libvterm, ours, ours --bytewise, and then each of the two on
// an empty file, N times per workload (default 5), so a change of the machine's speed
// falls on all of a turn. --mib repeats each workload to M MiB (default 16); --workload
// takes one. Three tables follow the machine's state (load average, cores, the cores
// the bench may run on):
//   whole process: each program's wall time over the runs (lowest/median/highest), the
//     median of the pairs' ratios (libvterm's time over ours in the same turn) with their
//     lowest and highest, the start's share of each program's median run (its median
//     empty-file run over it), brisvale-replay --bytewise (one byte at a time, drawing
//     on) and whether the screens the two programs print are the same (libvterm's screen
//     for that is made from the workload with the characters our character set lacks as
//     "?", which is what our engine shows for them);
//   engine alone: each run less the median of its program's empty-file runs of the same
//     workload, and the ratios of those, pair by pair;
//   start on an empty file: every empty-file run of the bench, wall time, processor time
//     and minor page faults (the child's, from wait4).
// A start that a busy machine stretches (page faults are dear on a loaded virtual
// machine) weighs on the whole-process ratio; the engine-alone ratio shows what is left
// without it. --write only writes the workloads' files into DIR (NAME.bin), for
// callgrind or perf.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "lib/tcs/tcs.h"
#include "machine_state.h"
#include "workloads.h"

extern char** environ;

namespace {

struct Run {
  double seconds = -1;  // wall time; negative when it could not start or did not exit 0
  double processor = 0;  // the child's user and system time
  long minorFaults = 0;
};

// Runs argv once with standard output into outPath.
Run runOnce(const std::vector<std::string>& argv, const std::string& outPath) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Run run;
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  auto stop = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
  run.seconds = std::chrono::duration<double>(stop - start).count();
  run.minorFaults = usage.ru_minflt;
  auto toSeconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  run.processor = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
  return run;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "lowest/median/highest" of the values times scale, each with the given decimals.
std::string spread(const std::vector<double>& values, double scale, int decimals) {
  if (values.empty()) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f/%.*f/%.*f", decimals, *std::min_element(values.begin(), values.end()) * scale,
                decimals, median(values) * scale, decimals, *std::max_element(values.begin(), values.end()) * scale);
  return text;
}

// "median (lowest-highest)" of ratios.
std::string ratioSpread(const std::vector<double>& ratios) {
  if (ratios.empty()) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
  return text;
}

// One program's runs of one workload.
struct Outcome {
  std::vector<double> seconds;  // [run]; negative where that run failed
  std::vector<double> processor, minorFaults;
  std::string screen;  // what the last run printed
  bool ok = true;
  std::vector<double> good() const {
    std::vector<double> out;
    for (double s : seconds)
      if (s > 0) out.push_back(s);
    return out;
  }
};

// The programs of one workload run in turn, run after run.
std::vector<Outcome> takeTurns(const std::vector<std::vector<std::string>>& programs, int runs, const std::string& dir) {
  std::vector<Outcome> outcomes(programs.size());
  for (int run = 0; run < runs; ++run) {
    for (size_t p = 0; p < programs.size(); ++p) {
      Outcome& o = outcomes[p];
      const std::string out = dir + "/out" + std::to_string(p);
      const Run r = o.ok ? runOnce(programs[p], out) : Run{};
      o.seconds.push_back(r.seconds);
      o.processor.push_back(r.processor);
      o.minorFaults.push_back(static_cast<double>(r.minorFaults));
      if (r.seconds < 0) {
        o.ok = false;
        continue;
      }
      if (run == runs - 1) o.screen = readAll(out);
    }
  }
  return outcomes;
}

// a's time over b's, turn by turn, each less its share (a fixed time) first.
std::vector<double> pairRatios(const Outcome& a, double aLess, const Outcome& b, double bLess) {
  std::vector<double> out;
  for (size_t i = 0; i < std::min(a.seconds.size(), b.seconds.size()); ++i) {
    const double x = a.seconds[i] - aLess, y = b.seconds[i] - bLess;
    if (a.seconds[i] > 0 && b.seconds[i] > 0 && x > 0 && y > 0) out.push_back(x / y);
  }
  return out;
}

// Rows (the cursor line included) where the two printed screens differ.
int differingRows(const std::string& a, const std::string& b) {
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(text.substr(at, nl - at));
    return out;
  };
  std::vector<std::string> x = lines(a), y = lines(b);
  int differ = static_cast<int>(std::max(x.size(), y.size()) - std::min(x.size(), y.size()));
  for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) differ += x[i] != y[i];
  return differ;
}

struct EngineRow {
  std::string name;
  std::vector<double> lib, ours, ratios;  // seconds less the start, and their ratios
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  double mibWanted = 16;
  std::string only, writeDir;
  std::string brisvale = BV_REPLAY_PROGRAM, vterm = BV_VTERM_STREAM_PROGRAM;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 < argc && a == "--runs") {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (i + 1 < argc && a == "--mib") {
      mibWanted = std::atof(argv[++i]);
    } else if (i + 1 < argc && a == "--workload") {
      only = argv[++i];
    } else if (i + 1 < argc && a == "--brisvale") {
      brisvale = argv[++i];
    } else if (i + 1 < argc && a == "--vterm") {
      vterm = argv[++i];
    } else if (i + 1 < argc && a == "--write") {
      writeDir = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: bench_replay_process [--runs N] [--mib M] [--workload NAME] [--brisvale PATH] [--vterm PATH]\n"
                   "       bench_replay_process --write DIR [--mib M] [--workload NAME]\n");
      return 2;
    }
  }
  if (!writeDir.empty()) {
    for (const bv::Workload& w : bv::kWorkloads) {
      if (!only.empty() && only != w.name) continue;
      std::string bytes = w.make();
      const std::string once = bytes;
      while (static_cast<double>(bytes.size()) < mibWanted * 1048576.0) bytes += once;
      const std::string path = writeDir + "/" + w.name + ".bin";
      std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      std::printf("%s %zu bytes\n", path.c_str(), bytes.size());
    }
    return 0;
  }
  char dirTemplate[] = "/tmp/bv-replay-bench-XXXXXX";
  if (!mkdtemp(dirTemplate)) {
    std::perror("bench_replay_process: mkdtemp");
    return 1;
  }
  const std::string dir = dirTemplate;
  const std::string empty = dir + "/empty.bin";
  std::ofstream(empty, std::ios::binary).close();
  // Our engine's Unicode table, for the screens' comparison.
  struct TableFree {
    void operator()(uint16_t* table) const { bv::TCSFreeTbl(table); }
  };
  const std::unique_ptr<uint16_t, TableFree> unitcs(
      static_cast<uint16_t*>(bv::TCSLoadTbl(bv::kTblUnicode, BV_BUNDLE_DIR "/codepage.dat", "Unicode2TCS")));
  const std::string rows = std::to_string(bv::kRows), cols = std::to_string(bv::kCols);
  auto libArgs = [&](const std::string& file) { return std::vector<std::string>{vterm, "--rows", rows, "--cols", cols, file}; };
  auto oursArgs = [&](const std::string& file) {
    return std::vector<std::string>{brisvale, "--emulate", "12", "--rows", rows, "--cols", cols, file};
  };
  std::printf("VT engine as a whole process, %d runs of each program in turn, %.0f MiB a workload (wall time)\n", runs,
              mibWanted);
  std::printf("machine: %s\n\n", bv::machineState().c_str());
  std::printf("%-13s %5s %22s %22s %19s %6s %6s %9s  %-9s %s\n", "workload", "MiB", "libvterm ms", "ours ms",
              "ours/lib (pairs)", "start", "start", "bytewise", "screens", "load");
  std::printf("%-13s %5s %22s %22s %19s %6s %6s %9s  %-9s %s\n", "", "", "low/median/high", "low/median/high", "",
              "lib", "ours", "MiB/s", "", "1 min");
  int status = 0;
  std::vector<EngineRow> engineRows;
  Outcome libStart, oursStart;  // every empty-file run
  for (const bv::Workload& w : bv::kWorkloads) {
    if (!only.empty() && only != w.name) continue;
    const std::string input = dir + "/" + w.name + ".bin";
    std::string bytes = w.make();
    const std::string once = bytes;
    while (static_cast<double>(bytes.size()) < mibWanted * 1048576.0) bytes += once;
    std::ofstream(input, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const double mib = static_cast<double>(bytes.size()) / 1048576.0;
    std::vector<std::string> perByteArgs = oursArgs(input);
    perByteArgs.insert(perByteArgs.end() - 1, "--bytewise");
    std::vector<Outcome> turns =
        takeTurns({libArgs(input), oursArgs(input), perByteArgs, libArgs(empty), oursArgs(empty)}, runs, dir);
    Outcome& lib = turns[0];
    const Outcome &ours = turns[1], &perByte = turns[2], &libEmpty = turns[3], &oursEmpty = turns[4];
    // The screen to compare with: libvterm on the text as our character set shows it.
    const std::string shown = bv::inCharacterSet(bytes, unitcs.get());
    if (shown != bytes) {
      const std::string shownInput = dir + "/" + w.name + ".shown";
      std::ofstream(shownInput, std::ios::binary).write(shown.data(), static_cast<std::streamsize>(shown.size()));
      std::vector<Outcome> reference = takeTurns({libArgs(shownInput)}, 1, dir);
      std::remove(shownInput.c_str());
      lib.screen = reference[0].screen;
      lib.ok = lib.ok && reference[0].ok;
    }
    std::remove(input.c_str());
    if (!lib.ok || !ours.ok || !perByte.ok || !libEmpty.ok || !oursEmpty.ok) {
      std::printf("%-13s a replay program failed (%s%s%s%s)\n", w.name, lib.ok ? "" : "vterm-stream ",
                  ours.ok ? "" : "brisvale-replay ", perByte.ok ? "" : "brisvale-replay --bytewise ",
                  libEmpty.ok && oursEmpty.ok ? "" : "on an empty file");
      status = 1;
      continue;
    }
    int differ = differingRows(bv::asShown(lib.screen), ours.screen);
    std::string verdict = differ == 0 ? "equal" : std::to_string(differ) + " rows differ";
    if (ours.screen != perByte.screen) verdict += ", --bytewise differs";
    const double libStartMedian = median(libEmpty.good()), oursStartMedian = median(oursEmpty.good());
    const double libMedian = median(lib.good()), oursMedian = median(ours.good());
    std::printf("%-13s %5.1f %22s %22s %19s %5.1f%% %5.1f%% %9.1f  %-9s %s\n", w.name, mib,
                spread(lib.good(), 1e3, 1).c_str(), spread(ours.good(), 1e3, 1).c_str(),
                ratioSpread(pairRatios(lib, 0, ours, 0)).c_str(), 100 * libStartMedian / libMedian,
                100 * oursStartMedian / oursMedian, mib / median(perByte.good()), verdict.c_str(),
                bv::loadAverage().substr(0, bv::loadAverage().find(' ')).c_str());
    std::fflush(stdout);
    EngineRow row{w.name, {}, {}, pairRatios(lib, libStartMedian, ours, oursStartMedian)};
    for (double s : lib.good()) row.lib.push_back(s - libStartMedian);
    for (double s : ours.good()) row.ours.push_back(s - oursStartMedian);
    engineRows.push_back(row);
    for (auto [all, one] : {std::pair{&libStart, &libEmpty}, std::pair{&oursStart, &oursEmpty}}) {
      all->seconds.insert(all->seconds.end(), one->seconds.begin(), one->seconds.end());
      all->processor.insert(all->processor.end(), one->processor.begin(), one->processor.end());
      all->minorFaults.insert(all->minorFaults.end(), one->minorFaults.begin(), one->minorFaults.end());
    }
  }
  std::printf("\nengine alone: each run less the median of its program's empty-file runs of the workload\n");
  std::printf("%-13s %22s %22s %19s\n", "workload", "libvterm ms", "ours ms", "ours/lib (pairs)");
  for (const EngineRow& row : engineRows)
    std::printf("%-13s %22s %22s %19s\n", row.name.c_str(), spread(row.lib, 1e3, 1).c_str(),
                spread(row.ours, 1e3, 1).c_str(), ratioSpread(row.ratios).c_str());
  std::printf("\nstart on an empty file, every such run above (low/median/high)\n");
  std::printf("%-16s %5s %22s %22s %20s\n", "program", "runs", "wall ms", "processor ms", "minor page faults");
  for (auto [name, all] : {std::pair{"vterm-stream", &libStart}, std::pair{"brisvale-replay", &oursStart}})
    std::printf("%-16s %5zu %22s %22s %20s\n", name, all->good().size(), spread(all->good(), 1e3, 2).c_str(),
                spread(all->processor, 1e3, 2).c_str(), spread(all->minorFaults, 1, 0).c_str());
  if (!libStart.minorFaults.empty() && !oursStart.minorFaults.empty())
    std::printf("page faults at the start, ours over libvterm's (the fewest of each): %.2f\n",
                *std::min_element(oursStart.minorFaults.begin(), oursStart.minorFaults.end()) /
                    *std::min_element(libStart.minorFaults.begin(), libStart.minorFaults.end()));
  std::printf("\nload at the end: %s\n", bv::loadAverage().c_str());
  std::filesystem::remove_all(dir);
  return status;
}
