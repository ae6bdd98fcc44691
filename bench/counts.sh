#!/usr/bin/env bash
# The counts the performance page quotes beside the benchmarks' tables: instructions
# (callgrind) and page faults (/usr/bin/time, perf), which do not move with the machine's
# load. bench/run_all.sh runs each part where the page gives it; each runs alone too:
#   bench/counts.sh feed [BUILD_DIR]          instructions of one feed of each VT workload,
#                                             ours and libvterm's, and where ours go
#   bench/counts.sh start [BUILD_DIR]         brisvale-replay's start on an empty stream
#                                             against vterm-stream's: page faults, its
#                                             instructions and where its faults go
#   bench/counts.sh first-window [BUILD_DIR]  the brisvale program's start on a private
#                                             Xvfb display: the stages' times and its
#                                             instructions to the first frame
# Needs valgrind (callgrind) and perf; JOBS=3 callgrind runs at a time; KEEP=1 keeps the
# work folder with the profiles (callgrind_annotate --inclusive=yes FILE reads them).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
part=${1:?usage: bench/counts.sh feed|start|first-window [BUILD_DIR]}
build=${2:-$here/build}
bin=$build/bin
name=counts-$part
. "$here/bench/app/common.sh"
for tool in valgrind callgrind_annotate perf /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "counts: needs $tool" >&2; exit 2; }
done

# The functions' inclusive instructions and calls (FILE.calls, one "NAME INSTRUCTIONS
# CALLS" a line for each function the pattern list names), and the profile's total.
callee_costs() {  # callee_costs FILE.cg NAME=PATTERN...
  local cg=$1
  shift
  callgrind_annotate --inclusive=yes --tree=caller --threshold=100 "$cg" 2>/dev/null |
    python3 -c '
import re, sys
total, blocks, callers = 0, [], []
for line in sys.stdin:
    m = re.match(r"\s*([\d,]+) \(.*?\)\s+(<|\*)\s+(.*)", line)
    if m and m.group(2) == "<":
        n = re.search(r"\(([\d,]+)x\)", line)
        callers.append(int(n.group(1).replace(",", "")) if n else 0)
    elif m:
        blocks.append((m.group(3), int(m.group(1).replace(",", "")), sum(callers)))
        callers = []
    else:
        t = re.match(r"\s*([\d,]+) \(100.0%\)\s+PROGRAM TOTALS", line)
        if t: total = int(t.group(1).replace(",", ""))
        if not line.strip(): callers = []
print("total", total, 1)
for want in sys.argv[1:]:
    key, pattern = want.split("=", 1)
    hits = [b for b in blocks if re.search(pattern, b[0])]
    best = max(hits, key=lambda b: b[1], default=("", 0, 0))
    print(key, best[1], best[2])
' "$@"
}

feed() {
  local workloads=(PlainScroll DenseSgr CursorMotion Unicode RegionScroll Dense256)
  mkdir -p "$work/files"
  "$bin/bench_vt_throughput" --write "$work/files" 1
  for w in "${workloads[@]}"; do
    echo "ours *feedAll* $w"
    echo "libvterm vterm_input_write $w"
  done | work=$work bin=$bin xargs -P "${JOBS:-3}" -L 1 sh -c 'valgrind --tool=callgrind \
      --callgrind-out-file="$work/$1-$3.cg" "--toggle-collect=$2" "$bin/bench_vt_throughput" --profile "$1" \
      --workload "$3" >/dev/null 2>&1' sh
  for w in "${workloads[@]}"; do
    callee_costs "$work/ours-$w.cg" rendition='wholeRenditionWithRequests' apply='sgrColourApply' \
      newline='screen.cpp:bv::newline\(' wrap='screen.cpp:bv::dowrap\(' scroll='vuscroll\(' toHistory='sbaddline\(' attroff='attroff\(' \
      moves='memcpy|memmove' mark='ansicombine\(' wide='ansioutwide\(' narrow='ansiout2\(' >"$work/ours-$w.calls"
    callee_costs "$work/libvterm-$w.cg" >"$work/libvterm-$w.calls"
  done
  python3 - "$work" "${workloads[@]}" <<'PY'
import re, sys
work, names = sys.argv[1], sys.argv[2:]
def costs(who, w):
    return {k: (int(i), int(c)) for k, i, c in (l.split() for l in open("%s/%s-%s.calls" % (work, who, w)))}
def units(w):  # characters (cells written), lines and renditions of the workload's bytes
    b = open("%s/files/%s" % (work, w), "rb").read()
    text = re.sub(rb"[\x00-\x1f]", b"", re.sub(rb"\x1b\[[0-9;?]*[@-~]", b"", b)).decode("utf-8", "replace")
    return len(text), b.count(b"\n"), len(re.findall(rb"\x1b\[[0-9;]*m", b))
print("Instructions of one feed, drawing off, in millions (callgrind: ours collected in feedAll,")
print("libvterm's in vterm_input_write)")
print("    workload        ours  libvterm  lib/ours")
ours = {w: costs("ours", w) for w in names}
for w in names:
    o, l = ours[w]["total"][0], costs("libvterm", w)["total"][0]
    print("    %-13s %6.1f  %8.1f  %8.2f" % (w, o / 1e6, l / 1e6, l / o))
def each(w, key):  # instructions a call of one function
    i, c = ours[w][key]
    return i / c if c else float("nan")
def share(w, key, n):  # a function's instructions over n units
    return ours[w][key][0] / n
def line_end(w):  # a line end's instructions: one a line, also where the compiler leaves no call to count
    i, c = ours[w]["newline"]
    return i / c if c else share(w, "newline", units(w)[1])
print("Where ours go (instructions; a function's figure is its own and its callees', a call)")
chars, lines, sgrs = units("Dense256")
print("    Dense256: %.0f a cell; the rendition with colour requests %.0f a call (%.0f a cell)"
      % (ours["Dense256"]["total"][0] / chars, each("Dense256", "rendition"), share("Dense256", "rendition", chars)))
chars, lines, sgrs = units("DenseSgr")
t = ours["DenseSgr"]["total"][0]
print("    DenseSgr: %.0f a character; applying the outcome %.0f a rendition; a 38;5;N rendition's call %.0f;"
      " the rest (loop, print, inline renditions) %.0f a character"
      % (t / chars, share("DenseSgr", "apply", sgrs), each("DenseSgr", "rendition"),
         (t - ours["DenseSgr"]["apply"][0] - ours["DenseSgr"]["rendition"][0]) / chars))
chars, lines, sgrs = units("PlainScroll")
t = ours["PlainScroll"]["total"][0]
print("    PlainScroll: %.0f a line; the line end %.0f: the scroll %.0f (the attribute set aside and back %.0f of it),"
      " the line to the history %.0f, the C library's moves and copies in those two %.0f, the wrap's checks %.0f;"
      " the rest (the intake's loop) %.0f"
      % (t / lines, line_end("PlainScroll"), each("PlainScroll", "scroll"), share("PlainScroll", "attroff", lines),
         each("PlainScroll", "toHistory"), share("PlainScroll", "moves", lines),
         each("PlainScroll", "wrap") - each("PlainScroll", "scroll") - each("PlainScroll", "toHistory"),
         (t - ours["PlainScroll"]["newline"][0]) / lines))
print("    Unicode: a combining mark %.0f, a wide character %.0f, a narrow one through the character-set hook %.0f,"
      " a line end at the bottom %.0f"
      % (each("Unicode", "mark"), each("Unicode", "wide"), each("Unicode", "narrow"), line_end("Unicode")))
PY
}

start() {
  local ours=("$bin/brisvale-replay" --emulate 12 --rows 24 --cols 80 /dev/null)
  local lib=("$bin/vterm-stream" --rows 24 --cols 80 /dev/null)
  echo "Page faults of a start on an empty stream, /usr/bin/time -f %R, ${RUNS:-9} runs each (lowest/median/highest)"
  for _ in $(seq "${RUNS:-9}"); do
    /usr/bin/time -f %R "${ours[@]}" 2>>"$work/ours.faults" >/dev/null
    /usr/bin/time -f %R "${lib[@]}" 2>>"$work/lib.faults" >/dev/null
  done
  python3 - "$work" <<'PY'
import statistics, sys
got = {w: sorted(int(l) for l in open("%s/%s.faults" % (sys.argv[1], w))) for w in ("ours", "lib")}
for w, title in (("lib", "vterm-stream"), ("ours", "brisvale-replay")):
    v = got[w]
    print("    %-16s %d/%g/%d" % (title, v[0], statistics.median(v), v[-1]))
print("    ratio of the medians %.2f" % (statistics.median(got["ours"]) / statistics.median(got["lib"])))
PY
  valgrind --tool=callgrind --callgrind-out-file="$work/start.cg" "${ours[@]}" >/dev/null 2>&1
  callee_costs "$work/start.cg" loader='rtld.c:_dl_start ' tables='TCSLoadTbl\(' creation='bv::TeNew\(' \
    reverse='TCSBuildReverse\(' size='bv::vsetsize\(' text='screenText' >"$work/start.calls"
  awk '{ v[$1] = $2 / 1e6 } END {
    printf "brisvale-replay'"'"'s start, instructions in millions (callgrind, the whole process): %.2f\n", v["total"]
    printf "    the dynamic loader %.2f, the code-page tables %.2f, the engine'"'"'s creation %.2f,\n", v["loader"], v["tables"], v["creation"]
    printf "    the reverse Unicode table %.2f, the first size %.2f, the screen'"'"'s text %.2f\n", v["reverse"], v["size"], v["text"] }' \
    "$work/start.calls"
  perf record -q -m 2048 --call-graph dwarf -e page-faults -c 1 -d -o "$work/faults.data" "${ours[@]}" >/dev/null 2>&1
  perf report -i "$work/faults.data" --stdio --mem-mode --sort dso_daddr -n -g none 2>/dev/null | grep -v '^#' | grep . >"$work/by-page"
  perf script -i "$work/faults.data" 2>/dev/null >"$work/by-stack"
  python3 - "$work" <<'PY'
import re, sys
work = sys.argv[1]
pages = {}
for line in open(work + "/by-page"):
    f = line.split()
    pages[re.sub(r"\.so.*", "", f[2])] = int(f[1])
stacks = [s for s in open(work + "/by-stack").read().split("\n\n") if s.strip()]
def under(fn, also=None):
    return sum(1 for s in stacks if re.search(r"[ :]%s[+ (]" % fn, s) and (also is None or re.search(also, s)))
print("Where its page faults go (perf record -e page-faults -c 1 -d --call-graph dwarf): %d in all" % len(stacks))
print("    by the code that took them: the dynamic loader %d, the code-page tables %d (%d of them the Unicode"
      " table's buffer), the engine's page buffers %d" % (under("_dl_start"), under("TCSLoadTbl"),
      under("TCSLoadTbl", r"memset"), under("eminit")))
g = lambda *n: sum(pages.get(k, 0) for k in n)
print("    by the page touched: libcrypto %d, FreeType and libpng %d (%d with zlib and brotli)"
      % (g("libcrypto"), g("libfreetype", "libpng16"), g("libfreetype", "libpng16", "libz", "libbrotlidec", "libbrotlicommon")))
PY
}

first_window() {
  command -v Xvfb >/dev/null || { echo "counts: needs Xvfb" >&2; exit 2; }
  start_xvfb
  write_home "$work/home"
  # Until the work the program leaves for after its first frame: the frame is painted and
  # sent by then.
  BRISVALE_HOME="$work/home" BRISVALE_STARTUP_MARKS=1 valgrind --tool=callgrind \
    --callgrind-out-file="$work/first.cg.%p" '--dump-before=bv::MorApplication::afterFirstFrame()' \
    "$bin/brisvale" >/dev/null 2>"$work/first.err" &
  local app=$!
  pids+=("$app")
  wait_for "$work/first.err" 'scanners looked for'
  stop "$app"
  local cg
  cg=$(grep -l 'Trigger: --dump-before' "$work"/first.cg.* | head -n 1)
  callee_costs "$cg" loader='rtld.c:_dl_start ' fontconfig='FcInit ' qt='QApplication::QApplication\(' \
    tables='TCSLoadTbl\(' codepages='app_load_codepages\(' fonts='vidResizeFonts\(' >"$work/first.calls"
  awk '{ v[$1] = $2 / 1e6 } END {
    printf "The program'"'"'s start to its first frame, instructions in millions (callgrind, all threads): %.1f\n", v["total"]
    printf "    the dynamic loader %.1f, fontconfig'"'"'s first reading %.1f, QApplication %.1f,\n", v["loader"], v["fontconfig"], v["qt"]
    printf "    the code pages %.1f and their list %.1f, fitting the font slots %.1f\n", v["tables"], v["codepages"], v["fonts"] }' \
    "$work/first.calls"
  echo "The stages of ${ROUNDS:-5} starts without callgrind (BRISVALE_STARTUP_MARKS=1; ms from the process's start, lowest to highest)"
  for _ in $(seq "${ROUNDS:-5}"); do
    BRISVALE_HOME="$work/home" BRISVALE_STARTUP_MARKS=1 "$bin/brisvale" >/dev/null 2>"$work/marks.err" &
    app=$!
    pids+=("$app")
    wait_for "$work/marks.err" 'scanners looked for'
    stop "$app"
    grep '^startup' "$work/marks.err" >>"$work/marks"
  done
  # (--version is not an option: the program prints its usage and exits at once)
  { LD_DEBUG=statistics "$bin/brisvale" --version 2>&1 >/dev/null || true; } | awk -v objects="$(ldd "$bin/brisvale" | wc -l)" '
    /number of relocations:/ && !s { s = $NF } /number of relative relocations:/ && !r { r = $NF }
    END { printf "    before main: %d objects, %d relocations (LD_DEBUG=statistics: symbol and relative)\n", objects, s + r }'
  python3 - "$work/marks" <<'PY'
import sys
at, order = {}, []
for line in open(sys.argv[1]):
    f = line.split(None, 3)
    stage = f[3].strip()
    if stage not in at: at[stage] = []; order.append(stage)
    at[stage].append(float(f[1]))
before = None
for stage in order:
    v = at[stage]
    step = [a - b for a, b in zip(v, at[before])] if before else v
    print("    %-22s at %7.1f to %7.1f, the stage %6.1f to %6.1f" % (stage, min(v), max(v), min(step), max(step)))
    before = stage
    if stage == "first frame painting": break
print("    load average %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
PY
}

case $part in
  feed) feed ;;
  start) start ;;
  first-window) first_window ;;
  *) echo "counts: feed, start or first-window" >&2; exit 2 ;;
esac
