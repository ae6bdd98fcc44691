#!/usr/bin/env python3
"""Differential test of our VT emulations against two reference engines.

How the comparison works
------------------------
The corpus (corpus/vttest and corpus/programs) holds recorded byte streams, each with a
side file NAME.json giving the screen size ("rows", "cols") and the terminal it was
recorded for ("emulation": vt100, vt220, vt320, vt420 or linux). For every recording:

1. Both references replay it from a reset terminal of that size: libvterm through
   vterm-replay and xterm.js through xterm_replay.mjs. Each prints the screen as
   brisvale-replay does: one line per row (trailing blanks removed) and "cursor ROW COL".
   A reference that fails or prints a malformed screen fails the test. A recording whose
   side file has "compare": ["replies"] and/or ["attrs"] is compared on what the terminal
   sent to the host and on the cells' renditions too; "typed_after" (brisvale-replay's --keys
   text) are typed after the stream. xterm.js headless has no keyboard: for a recording
   with keys, the replies are libvterm's to judge alone.
   Both are read as our code space shows them (refrun.CodeSpace): a character it has no
   place for is the "?" ours prints in its columns, and a combining mark ours cannot join
   to its letter is dropped. Our cells hold the code space's characters, so that glyph is
   all we can show; the columns a character takes, which a host's layout relies on, are
   compared exactly.
2. A recording with a side file NAME.xterm (real xterm's screen, printed by
   xterm_x11_replay.py under Xvfb) is held to that screen: it is about a feature that
   only xterm has of the three (left and right margins), so the two references, which
   still must replay it, are not asked. Otherwise:
   when the references agree on every row and on the cursor, their screen is the expected
   one. When they disagree, the recording says nothing certain and is counted as
   "undecided" (listed with --verbose, with the reference ours matches); it never
   fails the test, unless rulings.txt names the reference that is right there (by the
   text vttest shows, the terminal's manual or a rule of our emulation, given with it):
   then that reference's screen is the expected one.
3. Our engine replays it through `brisvale-replay --emulate N --rows R --cols C FILE`,
   N being the configuration's emulate index of the recording's terminal (VT100 10,
   Linux console 11, VT220 12, VT320 14, VT420 16). Recordings of a terminal whose
   emulation brisvale-replay still refuses are counted, not compared. Where the
   references agree and ours differs, the case fails, unless exceptions.txt lists it
   with the reason our emulation deliberately differs. An exception that is no longer needed is reported, so the list stays honest.

Until brisvale-replay exists in the build tree and stops refusing those emulate indexes
("not available yet"), only step 1 runs: the test checks that both references replay the whole corpus, then exits
with SKIP_CODE (77), which CTest reports as skipped, and says why.

    run_harness.py --vterm BUILD/bin/vterm-replay [--replay BUILD/bin/brisvale-replay]
                   [--corpus DIR] [--exceptions FILE] [--only PATTERN] [--verbose]
"""
import argparse
import concurrent.futures
import fnmatch
import json
import os
import sys

import refrun

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP_CODE = 77
# The configuration's emulate index for each recorded terminal.
REFERENCES = ("libvterm", "xterm.js")
EMULATE = {"vt100": 10, "linux": 11, "vt220": 12, "vt320": 14, "vt420": 16}


class Case:
    def __init__(self, corpus, base):
        self.name = os.path.relpath(base, corpus)    # e.g. "vttest/vttest-2-03"
        self.path = base + ".bin"
        with open(base + ".json") as f:
            meta = json.load(f)
        self.rows = int(meta["rows"])
        self.cols = int(meta["cols"])
        self.emulation = meta["emulation"]
        self.emulate = EMULATE[self.emulation]
        compare = set(meta.get("compare", []))
        unknown = compare - {"replies", "attrs"}
        if unknown:
            raise SystemExit("%s.json: cannot compare %s" % (base, ", ".join(sorted(unknown))))
        self.replies = "replies" in compare
        self.attrs = "attrs" in compare
        self.keys = meta.get("typed_after")
        # Real xterm's screen where only xterm has the feature (NAME.xterm).
        self.xterm = None
        if os.path.exists(base + ".xterm"):
            with open(base + ".xterm", encoding="utf-8") as f:
                try:
                    self.xterm = refrun.parse(f.read(), self.rows)
                except refrun.RunError as err:
                    raise SystemExit("%s.xterm: %s" % (base, err))


def load_cases(corpus, only):
    cases = []
    for root, _, files in os.walk(corpus):
        for f in sorted(files):
            if f.endswith(".bin") and os.path.exists(os.path.join(root, f[:-4] + ".json")):
                case = Case(corpus, os.path.join(root, f[:-4]))
                if not only or any(fnmatch.fnmatch(case.name, p) for p in only):
                    cases.append(case)
    return sorted(cases, key=lambda c: c.name)


def load_exceptions(path, fields=1):
    """exceptions.txt: one 'PATTERN  reason' per line (fnmatch pattern over the case name);
    rulings.txt (fields=2): 'PATTERN  REFERENCE  reason'."""
    exceptions = []
    if not os.path.exists(path):
        return exceptions
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, fields)
            if len(parts) <= fields:
                raise SystemExit("%s:%d: an entry needs a reason: %r" % (path, number, line))
            if fields == 2 and parts[1] not in REFERENCES:
                raise SystemExit("%s:%d: the reference is %s: %r" % (path, number, " or ".join(REFERENCES), line))
            exceptions.append(tuple(parts))
    return exceptions


def first_match(entries, name):
    return next((e for e in entries if fnmatch.fnmatch(name, e[0])), None)


def our_emulations(replay, cases):
    """The emulate indexes brisvale-replay accepts (it rejects ones it does not have)."""
    if not replay or not os.access(replay, os.X_OK):
        return set(), "brisvale-replay is not built (%s)" % (replay or "no path given")
    have = set()
    for emulate in sorted({c.emulate for c in cases}):
        _, error = refrun.with_file(b"", lambda p: refrun.run(refrun.ours_command(replay, emulate, p, 24, 80), 24))
        # Only the tool's own refusal means "not there yet"; a crash or bad output is ours
        # to see, case by case.
        if not error or "not available" not in error:
            have.add(emulate)
    if not have:
        return have, "brisvale-replay rejects --emulate %s: our VT emulation does not exist yet" % \
            "/".join(str(e) for e in sorted({c.emulate for c in cases}))
    return have, None


def replay_case(case, args, ours):
    extra = dict(keys=case.keys, replies=case.replies, attrs=case.attrs)
    vt, vt_err = refrun.run(refrun.vterm_command(args.vterm, case.path, case.rows, case.cols, **extra), case.rows)
    mine = mine_err = None
    if case.emulate in ours:
        mine, mine_err = refrun.run(refrun.ours_command(args.replay, case.emulate, case.path,
                                                        case.rows, case.cols, **extra), case.rows)
    return vt, vt_err, mine, mine_err


def replay_all(cases, args, ours):
    """Every case through libvterm (and ours), one process per file, and through xterm.js
    in a few batches (a Node start costs more than a replay)."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        size = max(1, (len(cases) + args.jobs - 1) // args.jobs)
        chunks = [cases[i:i + size] for i in range(0, len(cases), size)]
        xterm_jobs = [pool.submit(refrun.run_xterm_batch, [(c.path, c.rows, c.cols, c.replies, c.attrs)
                                                           for c in chunk], args.xterm)
                      for chunk in chunks]
        others = list(pool.map(lambda c: replay_case(c, args, ours), cases))
        xterm = [r for job in xterm_jobs for r in job.result()]
    return [(case, vt, vt_err, xt, xt_err, mine, mine_err)
            for case, (vt, vt_err, mine, mine_err), (xt, xt_err) in zip(cases, others, xterm)]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vterm", required=True, help="the vterm-replay program")
    parser.add_argument("--xterm", default=refrun.XTERM_SCRIPT, help="xterm_replay.mjs")
    parser.add_argument("--replay", help="our brisvale-replay program (may not exist yet)")
    parser.add_argument("--corpus", default=os.path.join(HERE, "corpus"))
    parser.add_argument("--exceptions", default=os.path.join(HERE, "exceptions.txt"))
    parser.add_argument("--rulings", default=os.path.join(HERE, "rulings.txt"))
    parser.add_argument("--only", nargs="*", help="case name patterns, e.g. 'vttest/vttest-2-*'")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--verbose", action="store_true", help="also show where the references disagree")
    args = parser.parse_args()

    cases = load_cases(args.corpus, args.only)
    if not cases:
        print("no corpus recordings found in %s" % args.corpus)
        return 1
    exceptions = load_exceptions(args.exceptions)
    rulings = load_exceptions(args.rulings, fields=2)
    ours, why_not = our_emulations(args.replay, cases)

    broken = []       # a reference failed: the harness itself is broken
    undecided = []    # the references disagree
    passed, failed, excused, stale = [], [], [], []
    ruled, stale_rulings = [], []
    held = []         # held to real xterm's screen
    results = replay_all(cases, args, ours)
    code_space = refrun.CodeSpace(args.replay)

    for case, vt, vt_err, xt, xt_err, mine, mine_err in results:
        if vt_err or xt_err:
            broken.append((case, vt_err or xt_err))
            continue
        real = case.xterm
        if case.emulate in ours:
            vt, xt, real = code_space.prepare(case.emulate, [vt, xt, real])
        if case.keys:
            xt.replies = vt.replies  # no keyboard in xterm.js headless: libvterm judges the keys
        ruling = first_match(rulings, case.name)
        expected = vt
        if real:
            expected = real
            held.append(case)
        elif vt != xt and ruling:
            expected = vt if ruling[1] == "libvterm" else xt
            ruled.append((case, ruling))
        elif vt != xt:
            side = None
            if case.emulate in ours:
                side = "libvterm" if mine == vt else "xterm.js" if mine == xt else "neither"
            undecided.append((case, refrun.diff(vt, xt, "vterm", "xterm"), side))
            continue
        elif ruling:
            stale_rulings.append((case, ruling))
        if case.emulate not in ours:
            continue
        exception = first_match(exceptions, case.name)
        reason = exception[1] if exception else None
        if mine_err:
            failed.append((case, mine_err))
        elif mine == expected:
            (stale if reason else passed).append((case, reason))
        elif reason:
            excused.append((case, reason))
        else:
            judge = "xterm" if real else ruling[1] if vt != xt else "refs"
            failed.append((case, refrun.diff(mine, expected, "ours", judge)))

    for case, error in broken:
        print("REFERENCE FAILED %s: %s" % (case.name, error))
    if args.verbose:
        for case, text, side in undecided:
            print("undecided %s (%s, %dx%d): references disagree%s\n%s" % (
                case.name, case.emulation, case.cols, case.rows,
                "; ours matches %s" % side if side else "", text))
    for case, text in failed:
        print("FAIL %s (emulate %d, %dx%d): ours differs from %s\n%s" % (
            case.name, case.emulate, case.cols, case.rows,
            "real xterm" if case.xterm else "both references", text))
    for case, reason in excused:
        print("known difference %s: %s" % (case.name, reason))
    for case, reason in stale:
        print("exception no longer needed %s (now agrees): %s" % (case.name, reason))
    for case, (_, reference, reason) in ruled:
        if args.verbose:
            print("decided %s: references disagree, %s is right: %s" % (case.name, reference, reason))
    for case, (_, reference, reason) in stale_rulings:
        print("ruling no longer needed %s (the references agree): %s" % (case.name, reason))

    agreed = len(cases) - len(broken) - len(undecided) - len(ruled) - len(held)
    print("corpus: %d recordings, references agree on %d, disagree on %d (%d of them decided by rulings.txt), "
          "failed on %d; %d held to real xterm's screen" % (
              len(cases), agreed, len(undecided) + len(ruled), len(ruled), len(broken), len(held)))
    if broken:
        print("the reference engines must replay every recording: fix them first")
        return 1
    if why_not:
        print("SKIPPED the comparison with our engine: %s" % why_not)
        return SKIP_CODE
    sides = [side for _, _, side in undecided if side]
    if sides:
        print("where the references disagree, ours matches libvterm on %d, xterm.js on %d, neither on %d" % (
            sides.count("libvterm"), sides.count("xterm.js"), sides.count("neither")))
    print("ours: %d passed, %d failed, %d known differences (exceptions.txt), %d without our emulation" % (
        len(passed) + len(stale), len(failed), len(excused),
        sum(1 for c in cases if c.emulate not in ours)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
