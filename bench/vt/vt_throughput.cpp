// Throughput of the VT family engine against libvterm and xterm.js (headless) on the
// same host output.
//
// Six workloads, each a few MB generated here from a fixed seed:
//   PlainScroll    printable text in full lines that scroll the screen
//   DenseSgr       a colour/attribute change (SGR) before every character
//   CursorMotion   an absolute cursor move (CUP) before every character
//   Unicode        UTF-8 text of mixed widths: Latin, accented, CJK, emoji, combining marks
//   RegionScroll   a scrolling region (DECSTBM) and line feeds at its bottom
//   Dense256       every cell with colours of its own from the 256-colour palette
//                  (ESC [ 38;5;N;48;5;M;1;3;4 m before every character)
// Each is fed in pieces of 1024 bytes, as the session's receive loop reads, to a fresh
// 24 x 80 screen.
//
// Our engine is fed as the receive loop feeds it (OurEngine): each piece through
// ttyoutbuf, drawing switched off after a full piece until the next tick, which turns it
// back on and repaints; one such repaint ends every run. "drawing" keeps drawing on for
// every piece instead (the video pipeline collecting runs, with no window). xterm.js runs
// in a node process of its own (xtermjs_feed.mjs) that times its own feed; its column is
// empty when node or the package (tests/reference/node_modules) is missing. Before the
// runs, libvterm and our engine take each workload whole and their screens are compared
// (text of every row and the cursor); the table says where they differ. Characters
// that have no place in our character set (CJK, Hangul, emoji: our engine shows "?")
// reach libvterm as "?" for that comparison; every run takes the workload as it is. The bare scan is
// a plain loop that counts the control bytes of PlainScroll: the floor any parser pays to
// look at every byte.
//
// The machine may be busy with other work, so the engines run interleaved: every round
// feeds each workload once to every engine, one after the other, and the table shows the
// median over the rounds of each engine's MiB/s and of each round's ratios (a round's
// ratio compares runs made moments apart), a second table the lowest and highest of
// those ratios, and its head the machine's state (cores, load average). Times are processor time (the thread's; for
// xterm.js the node process's), not wall time, which counts the moments other work
// held the processor. Pin it to one core for steadier numbers:
//
//   taskset -c 2 bench_vt_throughput [--rounds N] [--workload NAME]
//   bench_vt_throughput --profile ENGINE [--workload NAME] [--rounds N (default 1)]
//                                          feeds one engine only (ours, drawing or
//                                          libvterm), for a profiler such as callgrind;
//                                          prints each workload's fastest feed
//   bench_vt_throughput --write DIR MIB    writes each workload, repeated to MIB MiB, as
//                                          DIR/NAME (for bench/app/app_throughput.sh)
//   bench_vt_throughput --write-shown DIR MIB    the same files with the characters our
//                                          character set has no code for as "?" (the
//                                          reference engine's input for that script's
//                                          screen check)
//
// Goals: ours/libvterm at least 3.0 on every workload, ours ahead of xterm.js (ratio
// above 1.0), drawing/libvterm at least 1.5; PlainScroll within a fifth of the bare scan
// (our rate at least 0.80 of the scan's).
#include <vterm.h>

#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tcs/tcs.h"
#include "lib/te/te/apphooks.h"
#include "lib/te/te/cell_text.h"
#include "lib/te/te/emulations.h"
#include "lib/te/te/engine.h"
#include "lib/te/te/screen.h"
#include "lib/te/te/scrollback.h"
#include "lib/te/vid/vid.h"
#include "machine_state.h"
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
      rows.push_back(trimmed(asShown(line)));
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
    // The code-page file for the tables the engine loads when it needs them (the CJK
    // tables of the UTF-8 code space), as the runtime names it.
    TeAppHooks hooks;
    hooks.app_codepage_file_path = [](int) { return std::string(BV_BUNDLE_DIR "/codepage.dat"); };
    te_set_app_hooks(&t_, &hooks);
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

  const uint16_t* unicodeTable() const { return t_.unitcs; }

  std::vector<std::string> screen() {
    if (!tcsuni_) tcsuni_ = TCSBuildReverse(t_.unitcs);
    std::vector<std::string> rows;
    for (int r = 0; r < kRows; ++r) {
      std::string line;
      const tecell* cells = r < t_.bufrows ? t_.rowptr[r] : nullptr;
      for (int c = 0; cells && c < kCols; ++c)
        if (!(cells[c] & kCellWideRight)) appendUtf8(line, cellUnicode(&t_, tcsuni_, cells[c]));  // a wide character once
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

// ---- The runs ------------------------------------------------------------------------

template <class Engine>
void feedAll(Engine& engine, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size(); at += kChunk)
    engine.feed(bytes.data() + at, std::min(kChunk, bytes.size() - at));
  engine.finish();
}

// The thread's processor time: a busy machine takes the processor away now and then,
// which wall time would count.
double cpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Seconds for one feed of the whole workload to a fresh engine (made before the clock).
template <class Make>
double timeFeed(Make make, const std::string& bytes) {
  auto engine = make();
  double start = cpuSeconds();
  feedAll(*engine, bytes);
  return cpuSeconds() - start;
}

double timeBareScan(const std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  double start = cpuSeconds();
  size_t controls = 0;
  for (size_t i = 0; i < bytes.size(); ++i) controls += p[i] < 0x20 || p[i] >= 0x7F;
  volatile size_t sink = controls;
  (void)sink;
  return cpuSeconds() - start;
}

// xterm.js in a node process of its own, asked for one timed feed at a time.
class XtermJs {
 public:
  XtermJs() {
    const char* node = "node";
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0) return;
    if (pipe(fromChild) != 0) {
      close(toChild[0]);
      close(toChild[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[1]);
      close(fromChild[0]);
      std::string rows = std::to_string(kRows), cols = std::to_string(kCols);
      execlp(node, node, BV_XTERMJS_SCRIPT, BV_XTERMJS_MODULES, rows.c_str(), cols.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    if (pid_ < 0) {
      close(toChild[1]);
      close(fromChild[0]);
      return;
    }
    to_ = fdopen(toChild[1], "w");
    from_ = fdopen(fromChild[0], "r");
  }
  ~XtermJs() {
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  XtermJs(const XtermJs&) = delete;
  XtermJs& operator=(const XtermJs&) = delete;

  // Seconds for one feed of the file, or a negative value when xterm.js is not there.
  double timeFeed(const std::string& path) {
    if (!to_ || !from_ || broken_) return -1;
    std::fprintf(to_, "%s\n", path.c_str());
    std::fflush(to_);
    char line[256];
    if (!std::fgets(line, sizeof line, from_) || std::strncmp(line, "error", 5) == 0) {
      if (!broken_) std::fprintf(stderr, "xterm.js: %s\n", line[0] ? line : "no answer (node or @xterm/headless missing?)");
      broken_ = true;
      return -1;
    }
    return std::strtod(line, nullptr);
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
  bool broken_ = false;
};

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
  // libvterm takes the text as our character set shows it (see inCharacterSet).
  feedAll(lib, inCharacterSet(input(w), ours->unicodeTable()));
  feedAll(*ours, input(w));
  std::vector<std::string> a = lib.screen(), b = ours->screen();
  for (size_t r = 0; r < a.size() && r < b.size(); ++r) {
    if (a[r] == b[r]) continue;
    if (!result.differing++) result.first = "row " + std::to_string(r) + ": libvterm '" + a[r] + "', ours '" + b[r] + "'";
  }
  return result;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One workload's samples over the rounds.
struct Samples {
  std::vector<double> lib, ours, drawing, xterm;            // MiB/s
  std::vector<double> oursLib, oursXterm, drawingLib;       // ratios within a round
};

std::string rateText(double mibs) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", mibs);
  return mibs > 0 ? text : "-";
}
// "lowest-highest" of a round's ratios.
std::string rangeText(const std::vector<double>& ratios, int decimals = 2) {
  if (ratios.empty()) return "-";
  char text[48];
  std::snprintf(text, sizeof text, "%.*f-%.*f", decimals, *std::min_element(ratios.begin(), ratios.end()), decimals,
                *std::max_element(ratios.begin(), ratios.end()));
  return text;
}
std::string ratioText(double r) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", r);
  return r > 0 ? text : "-";
}

}  // namespace
}  // namespace bv

int main(int argc, char** argv) {
  using namespace bv;
  int rounds = 0;  // 0: the default (9, or 1 with --profile)
  std::string only, profile;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--workload" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--profile" && i + 1 < argc) {
      profile = argv[++i];
    } else if ((a == "--write" || a == "--write-shown") && i + 2 < argc) {
      std::string dir = argv[i + 1];
      size_t size = static_cast<size_t>(std::atoi(argv[i + 2])) << 20;
      // --write-shown: the same files as our character set shows them (inCharacterSet),
      // for a reference engine that is to show what ours shows.
      std::unique_ptr<OurEngine> engine;
      if (a == "--write-shown" && !(engine = OurEngine::make())) return 1;
      for (const Workload& w : kWorkloads) {
        const std::string& bytes = input(w);
        const std::string shown = engine ? inCharacterSet(bytes, engine->unicodeTable()) : std::string();
        const std::string& piece = engine ? shown : bytes;
        FILE* f = std::fopen((dir + "/" + w.name).c_str(), "wb");
        if (!f) return 1;
        // As many copies of the workload as --write writes, whatever each copy became.
        for (size_t written = 0; written < size; written += bytes.size()) std::fwrite(piece.data(), 1, piece.size(), f);
        std::fclose(f);
      }
      return 0;
    } else {
      std::fprintf(stderr,
                   "usage: bench_vt_throughput [--rounds N] [--workload NAME] [--profile ours|drawing|libvterm]"
                   " | --write DIR MIB | --write-shown DIR MIB\n");
      return 2;
    }
  }
  if (!OurEngine::make()) {
    std::fprintf(stderr, "bench_vt_throughput: the VT220 engine could not be bound\n");
    return 1;
  }
  if (rounds == 0) rounds = profile.empty() ? 9 : 1;
  if (!profile.empty()) {
    // One engine, every chosen workload made before it runs: nothing else in the profile.
    std::vector<const Workload*> chosen;
    for (const Workload& w : kWorkloads)
      if (only.empty() || only == w.name) chosen.push_back(&w);
    for (const Workload* w : chosen) input(*w);
    // The fastest feed of each workload: the one the rest of the machine disturbed least.
    std::map<std::string, double> fastest;
    for (int round = 0; round < rounds; ++round) {
      for (const Workload* w : chosen) {
        double seconds = 0;
        if (profile == "ours" || profile == "drawing") {
          seconds = timeFeed([&] { return OurEngine::make(profile == "drawing"); }, input(*w));
        } else if (profile == "libvterm") {
          seconds = timeFeed([] { return std::make_unique<Libvterm>(); }, input(*w));
        } else {
          std::fprintf(stderr, "bench_vt_throughput: --profile takes ours, drawing or libvterm\n");
          return 2;
        }
        auto it = fastest.find(w->name);
        if (it == fastest.end() || seconds < it->second) fastest[w->name] = seconds;
      }
    }
    for (const Workload* w : chosen)
      std::printf("%-13s fastest feed %.3f ms\n", w->name, fastest[w->name] * 1e3);
    return 0;
  }
  // The workloads as files for the node process.
  char dir[] = "/tmp/bv-vt-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::vector<const Workload*> chosen;
  std::map<std::string, std::string> files;
  for (const Workload& w : kWorkloads) {
    if (!only.empty() && only != w.name) continue;
    chosen.push_back(&w);
    std::string path = std::string(dir) + "/" + w.name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
      std::fwrite(input(w).data(), 1, input(w).size(), f);
      std::fclose(f);
    }
    files[w.name] = path;
  }
  std::map<std::string, Comparison> screens;
  for (const Workload* w : chosen) screens[w->name] = compareScreens(*w);

  const std::string startState = machineState();
  XtermJs xterm;
  std::map<std::string, Samples> samples;
  std::vector<double> bare, plainOurs;
  const double mib = 1048576.0;
  // Round 0 warms caches, the allocator and node's compiler; it is not counted.
  for (int round = 0; round <= rounds; ++round) {
    for (const Workload* w : chosen) {
      const std::string& bytes = input(*w);
      double size = static_cast<double>(bytes.size()) / mib;
      double tLib = timeFeed([] { return std::make_unique<Libvterm>(); }, bytes);
      double tOurs = timeFeed([] { return OurEngine::make(false); }, bytes);
      double tDraw = timeFeed([] { return OurEngine::make(true); }, bytes);
      double tXterm = xterm.timeFeed(files[w->name]);
      if (round == 0) continue;
      Samples& s = samples[w->name];
      s.lib.push_back(size / tLib);
      s.ours.push_back(size / tOurs);
      s.drawing.push_back(size / tDraw);
      s.oursLib.push_back(tLib / tOurs);
      s.drawingLib.push_back(tLib / tDraw);
      if (tXterm > 0) {
        s.xterm.push_back(size / tXterm);
        s.oursXterm.push_back(tXterm / tOurs);
      }
      if (std::string(w->name) == "PlainScroll") {
        plainOurs.push_back(size / tOurs);
        bare.push_back(size / timeBareScan(bytes));
      }
    }
  }
  for (const auto& [name, path] : files) std::remove(path.c_str());
  rmdir(dir);

  std::printf("VT engine throughput, median of %d interleaved rounds (MiB/s; ratios per round)\n", rounds);
  std::printf("machine: %s; load at the end %s\n", startState.c_str(), loadAverage().c_str());
  std::printf("%-13s %9s %9s %9s %9s %9s %10s %10s  %s\n", "workload", "libvterm", "xterm.js", "ours", "drawing",
              "ours/lib", "ours/xtjs", "draw/lib", "screens");
  for (const Workload* w : chosen) {
    const Samples& s = samples[w->name];
    const Comparison& cmp = screens[w->name];
    std::string verdict = cmp.differing == 0 ? "equal" : std::to_string(cmp.differing) + " rows differ";
    std::printf("%-13s %9s %9s %9s %9s %9s %10s %10s  %s\n", w->name, rateText(median(s.lib)).c_str(),
                rateText(median(s.xterm)).c_str(), rateText(median(s.ours)).c_str(), rateText(median(s.drawing)).c_str(),
                ratioText(median(s.oursLib)).c_str(), ratioText(median(s.oursXterm)).c_str(),
                ratioText(median(s.drawingLib)).c_str(), verdict.c_str());
  }
  if (!bare.empty())
    std::printf("%-13s %9s %9s %9s  ours(PlainScroll)/bare scan %.3f (goal >= 0.80)\n", "BareScan", "-", "-",
                rateText(median(bare)).c_str(), median(plainOurs) / median(bare));
  std::printf("goals: ours/lib >= 3.00, ours/xtjs > 1.00, draw/lib >= 1.50\n");
  std::printf("\nthe rounds' ratios, lowest-highest\n%-13s %13s %13s %13s\n", "workload", "ours/lib", "ours/xtjs",
              "draw/lib");
  for (const Workload* w : chosen) {
    const Samples& s = samples[w->name];
    std::printf("%-13s %13s %13s %13s\n", w->name, rangeText(s.oursLib).c_str(), rangeText(s.oursXterm).c_str(),
                rangeText(s.drawingLib).c_str());
  }
  if (!bare.empty()) {
    std::vector<double> share;
    for (size_t i = 0; i < bare.size(); ++i) share.push_back(plainOurs[i] / bare[i]);
    std::printf("%-13s ours(PlainScroll)/bare scan %s\n", "BareScan", rangeText(share, 3).c_str());
  }
  for (const auto& [name, cmp] : screens)
    if (cmp.differing) std::printf("  %s, first difference: %s\n", name.c_str(), cmp.first.c_str());
  return 0;
}
