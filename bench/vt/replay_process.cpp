// Whole-process throughput: brisvale-replay against libvterm's replay (vterm-replay of
// tests/reference) on the benchmark workloads of vt_throughput.cpp, each written to a
// file once and replayed by both programs as separate processes on a 24 x 80 screen
// (brisvale-replay as a VT220, emulate index 12). The time counted is the whole run of
// the process: start, reading the file, the engine, printing the screen, exit.
//
//   bench_replay_process [--runs N] [--mib M] [--workload NAME] [--brisvale PATH] [--vterm PATH]
//
// Each program runs N times per workload (default 5); the best run counts. --mib repeats
// each workload to M MiB (the start of a process then weighs less); --workload takes one. The table
// shows MiB/s for libvterm, for brisvale-replay as the receive loop feeds it, their
// ratio, MiB/s of brisvale-replay --bytewise (one byte at a time, drawing on), and
// whether the screens the two programs print are the same (libvterm's screen for that is
// made from the workload with the characters our character set lacks as "?", which is
// what our engine shows for them).
#include <spawn.h>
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
// when it could not start or did not exit 0.
double runOnce(const std::vector<std::string>& argv, const std::string& outPath) {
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
  if (waitpid(pid, &status, 0) != pid) return -1;
  auto stop = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(stop - start).count();
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Outcome measure(const std::vector<std::string>& argv, int runs, const std::string& outPath) {
  Outcome o;
  o.seconds = 1e30;
  for (int i = 0; i < runs; ++i) {
    double s = runOnce(argv, outPath);
    if (s < 0) {
      o.ok = false;
      return o;
    }
    o.seconds = std::min(o.seconds, s);
  }
  o.screen = readAll(outPath);
  return o;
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
  double mibWanted = 0;
  std::string only;
  std::string brisvale = BV_REPLAY_PROGRAM, vterm = BV_VTERM_REPLAY_PROGRAM;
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
    } else {
      std::fprintf(stderr,
                   "usage: bench_replay_process [--runs N] [--mib M] [--workload NAME] [--brisvale PATH] [--vterm PATH]\n");
      return 2;
    }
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
  std::printf("%-14s %9s %15s %15s %9s %15s  %s\n", "workload", "MiB", "libvterm MiB/s", "ours MiB/s", "ours/lib",
              "bytewise MiB/s", "screens");
  int status = 0;
  for (const bv::Workload& w : bv::kWorkloads) {
    if (!only.empty() && only != w.name) continue;
    const std::string input = dir + "/" + w.name + ".bin";
    std::string bytes = w.make();
    const std::string once = bytes;
    while (static_cast<double>(bytes.size()) < mibWanted * 1048576.0) bytes += once;
    std::ofstream(input, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const double mib = static_cast<double>(bytes.size()) / 1048576.0;
    Outcome lib = measure({vterm, "--rows", rows, "--cols", cols, input}, runs, dir + "/lib.out");
    // The screen to compare with: libvterm on the text as our character set shows it.
    const std::string shown = bv::inCharacterSet(bytes, unitcs.get());
    if (shown != bytes) {
      const std::string shownInput = dir + "/" + w.name + ".shown";
      std::ofstream(shownInput, std::ios::binary).write(shown.data(), static_cast<std::streamsize>(shown.size()));
      Outcome reference = measure({vterm, "--rows", rows, "--cols", cols, shownInput}, 1, dir + "/lib.out");
      std::remove(shownInput.c_str());
      lib.screen = reference.screen;
      lib.ok = lib.ok && reference.ok;
    }
    Outcome ours = measure({brisvale, "--emulate", "12", "--rows", rows, "--cols", cols, input}, runs, dir + "/ours.out");
    Outcome perByte =
        measure({brisvale, "--emulate", "12", "--rows", rows, "--cols", cols, "--bytewise", input}, runs, dir + "/byte.out");
    std::remove(input.c_str());
    if (!lib.ok || !ours.ok || !perByte.ok) {
      std::printf("%-14s a replay program failed (%s%s%s)\n", w.name, lib.ok ? "" : "vterm-replay ",
                  ours.ok ? "" : "brisvale-replay ", perByte.ok ? "" : "brisvale-replay --bytewise");
      status = 1;
      continue;
    }
    int differ = differingRows(bv::asShown(lib.screen), ours.screen);
    std::string verdict = differ == 0 ? "equal" : std::to_string(differ) + " rows differ";
    if (ours.screen != perByte.screen) verdict += ", --bytewise differs";
    std::printf("%-14s %9.1f %15.1f %15.1f %9.2f %15.1f  %s\n", w.name, mib, mib / lib.seconds, mib / ours.seconds,
                lib.seconds / ours.seconds, mib / perByte.seconds, verdict.c_str());
    std::fflush(stdout);
  }
  std::filesystem::remove_all(dir);
  return status;
}
