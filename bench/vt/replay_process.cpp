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
// The programs run in turn, libvterm, ours, ours --bytewise, N times per workload
// (default 5), so a change of the machine's speed falls on both of a pair. --mib repeats
// each workload to M MiB (default 16; the start of a process then weighs little);
// --workload takes one. The table shows the best run's MiB/s for libvterm, for
// brisvale-replay as the receive loop feeds it, the median of the pairs' ratios with
// their lowest and highest, MiB/s of brisvale-replay --bytewise (one byte at a time,
// drawing on), and whether the screens the two programs print are the same (libvterm's
// screen for that is made from the workload with the characters our character set lacks
// as "?", which is what our engine shows for them). --write only writes the workloads'
// files into DIR (NAME.bin), for callgrind or perf.
//
// First, the start of each program on an empty stream: the fewest page faults (minor
// faults, from the kernel's account of the child) of N runs, and ours over libvterm's
// (the goal: at most 2.5).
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
#include "workloads.h"

extern char** environ;

namespace {

struct Outcome {
  double seconds = 0;  // best wall time of the runs
  std::string screen;  // what the last run printed
  bool ok = true;
};

// Runs argv once with standard output into outPath; the wall time, or a negative value
// when it could not start or did not exit 0. *faults: the child's page faults.
double runOnce(const std::vector<std::string>& argv, const std::string& outPath, long* faults = nullptr) {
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
  if (spawned != 0) return -1;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  auto stop = std::chrono::steady_clock::now();
  if (faults) *faults = usage.ru_minflt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(stop - start).count();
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

// The programs of one workload run in turn, run after run: each one's best time, and the
// first program's time over each other's, pair by pair.
struct Turns {
  std::vector<Outcome> outcomes;
  std::vector<std::vector<double>> ratios;  // [program][run]: first's time / this one's
};

Turns takeTurns(const std::vector<std::vector<std::string>>& programs, int runs, const std::string& dir) {
  Turns t;
  t.outcomes.resize(programs.size());
  t.ratios.resize(programs.size());
  for (Outcome& o : t.outcomes) o.seconds = 1e30;
  for (int run = 0; run < runs; ++run) {
    std::vector<double> times(programs.size(), -1);
    for (size_t p = 0; p < programs.size(); ++p) {
      Outcome& o = t.outcomes[p];
      if (!o.ok) continue;
      const std::string out = dir + "/out" + std::to_string(p);
      times[p] = runOnce(programs[p], out);
      if (times[p] < 0) {
        o.ok = false;
        continue;
      }
      o.seconds = std::min(o.seconds, times[p]);
      if (run == runs - 1) o.screen = readAll(out);
    }
    for (size_t p = 1; p < programs.size(); ++p)
      if (times[0] > 0 && times[p] > 0) t.ratios[p].push_back(times[0] / times[p]);
  }
  return t;
}

// The fewest page faults of runs starts of argv on an empty file; -1 when one failed.
long startFaults(const std::vector<std::string>& argv, int runs, const std::string& dir) {
  long fewest = -1;
  for (int run = 0; run < runs; ++run) {
    long faults = 0;
    if (runOnce(argv, dir + "/out-start", &faults) < 0) return -1;
    fewest = fewest < 0 ? faults : std::min(fewest, faults);
  }
  return fewest;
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
  // Our engine's Unicode table, for the screens' comparison.
  struct TableFree {
    void operator()(uint16_t* table) const { bv::TCSFreeTbl(table); }
  };
  const std::unique_ptr<uint16_t, TableFree> unitcs(
      static_cast<uint16_t*>(bv::TCSLoadTbl(bv::kTblUnicode, BV_BUNDLE_DIR "/codepage.dat", "Unicode2TCS")));
  const std::string rows = std::to_string(bv::kRows), cols = std::to_string(bv::kCols);
  int status = 0;
  {
    const std::string empty = dir + "/empty.bin";
    std::ofstream(empty, std::ios::binary).close();
    const long lib = startFaults({vterm, "--rows", rows, "--cols", cols, empty}, runs, dir);
    const long ours = startFaults({brisvale, "--emulate", "12", "--rows", rows, "--cols", cols, empty}, runs, dir);
    if (lib <= 0 || ours < 0) {
      std::printf("start on an empty stream: a replay program failed\n");
      status = 1;
    } else {
      std::printf("start on an empty stream, page faults: libvterm %ld, ours %ld, ours/lib %.2f (goal <= 2.5)\n\n", lib,
                  ours, static_cast<double>(ours) / static_cast<double>(lib));
    }
    std::remove(empty.c_str());
  }
  std::printf("%-14s %5s %15s %11s %9s %13s %15s  %s\n", "workload", "MiB", "libvterm MiB/s", "ours MiB/s",
              "ours/lib", "(pairs)", "bytewise MiB/s", "screens");
  for (const bv::Workload& w : bv::kWorkloads) {
    if (!only.empty() && only != w.name) continue;
    const std::string input = dir + "/" + w.name + ".bin";
    std::string bytes = w.make();
    const std::string once = bytes;
    while (static_cast<double>(bytes.size()) < mibWanted * 1048576.0) bytes += once;
    std::ofstream(input, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const double mib = static_cast<double>(bytes.size()) / 1048576.0;
    Turns turns = takeTurns({{vterm, "--rows", rows, "--cols", cols, input},
                             {brisvale, "--emulate", "12", "--rows", rows, "--cols", cols, input},
                             {brisvale, "--emulate", "12", "--rows", rows, "--cols", cols, "--bytewise", input}},
                            runs, dir);
    Outcome& lib = turns.outcomes[0];
    const Outcome& ours = turns.outcomes[1];
    const Outcome& perByte = turns.outcomes[2];
    // The screen to compare with: libvterm on the text as our character set shows it.
    const std::string shown = bv::inCharacterSet(bytes, unitcs.get());
    if (shown != bytes) {
      const std::string shownInput = dir + "/" + w.name + ".shown";
      std::ofstream(shownInput, std::ios::binary).write(shown.data(), static_cast<std::streamsize>(shown.size()));
      Turns reference = takeTurns({{vterm, "--rows", rows, "--cols", cols, shownInput}}, 1, dir);
      std::remove(shownInput.c_str());
      lib.screen = reference.outcomes[0].screen;
      lib.ok = lib.ok && reference.outcomes[0].ok;
    }
    std::remove(input.c_str());
    if (!lib.ok || !ours.ok || !perByte.ok) {
      std::printf("%-14s a replay program failed (%s%s%s)\n", w.name, lib.ok ? "" : "vterm-stream ",
                  ours.ok ? "" : "brisvale-replay ", perByte.ok ? "" : "brisvale-replay --bytewise");
      status = 1;
      continue;
    }
    int differ = differingRows(bv::asShown(lib.screen), ours.screen);
    std::string verdict = differ == 0 ? "equal" : std::to_string(differ) + " rows differ";
    if (ours.screen != perByte.screen) verdict += ", --bytewise differs";
    const std::vector<double>& pairs = turns.ratios[1];
    char range[32];
    std::snprintf(range, sizeof range, "%.2f-%.2f", *std::min_element(pairs.begin(), pairs.end()),
                  *std::max_element(pairs.begin(), pairs.end()));
    std::printf("%-14s %5.1f %15.1f %11.1f %9.2f %13s %15.1f  %s\n", w.name, mib, mib / lib.seconds,
                mib / ours.seconds, median(pairs), range, mib / perByte.seconds, verdict.c_str());
    std::fflush(stdout);
  }
  std::filesystem::remove_all(dir);
  return status;
}
