#!/usr/bin/env python3
"""Programs in a UTF-8 locale: no "?" where the references show a character.

Replays every recording of corpus/utf8 (man, htop, mc, dialog, vim and less under
C.UTF-8, recorded by record_programs.py) through libvterm, xterm.js and brisvale-replay,
and compares the three screens cell by cell: wherever our screen shows "?" and a
reference shows another character in that cell that our code space has (ours prints it
when written alone), no font draws it or the engine lost it, and the check fails, naming
the character. A character the code space has no place for shows as "?" by design. Other
differences are the differential harness's business (run_harness.py).

    check_utf8.py --vterm VTERM-REPLAY --replay BRISVALE-REPLAY [--corpus DIR]
"""
import argparse
import os
import sys
import unicodedata

import refrun
from run_harness import load_cases

HERE = os.path.dirname(os.path.abspath(__file__))


def cells(line, cols):
    """A printed row as one entry per cell: a wide character fills two (the second None)."""
    out = []
    for ch in line:
        if unicodedata.combining(ch) and out:
            continue
        out.append(ch)
        if unicodedata.east_asian_width(ch) in ("W", "F"):
            out.append(None)
    return (out + [" "] * cols)[:cols]


def question_marks(ours, references, cols, in_code_space=lambda ch: True):
    """(row, col, character) where ours shows "?" and a reference another character that
    our code space has."""
    found = []
    for r, line in enumerate(ours.rows):
        mine = cells(line, cols)
        theirs = [cells(ref.rows[r], cols) for ref in references]
        for c, ch in enumerate(mine):
            if ch != "?":
                continue
            shown = [t[c] for t in theirs if t[c] not in ("?", " ", None) and in_code_space(t[c])]
            if shown:
                found.append((r, c, shown[0]))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vterm", required=True)
    parser.add_argument("--replay", required=True)
    parser.add_argument("--xterm", default=refrun.XTERM_SCRIPT)
    parser.add_argument("--corpus", default=os.path.join(HERE, "corpus", "utf8"))
    args = parser.parse_args()
    cases = load_cases(args.corpus, None)
    if not cases:
        print("no recordings in %s" % args.corpus)
        return 1
    xterm = refrun.run_xterm_batch([(c.path, c.rows, c.cols) for c in cases], args.xterm)
    failed = 0
    programs = set()
    code_space = refrun.CodeSpace(args.replay)
    for case, (xt, xt_err) in zip(cases, xterm):
        vt, vt_err = refrun.run(refrun.vterm_command(args.vterm, case.path, case.rows, case.cols), case.rows)
        mine, mine_err = refrun.run(refrun.ours_command(args.replay, case.emulate, case.path, case.rows, case.cols),
                                    case.rows)
        error = vt_err or xt_err or mine_err
        if error:
            print("ERROR %s: %s" % (case.name, error))
            failed += 1
            continue
        programs.add(case.name.split("-")[0])
        code_space.learn(case.emulate, {c for s in (vt, xt) for r in s.rows for c in r})
        marks = question_marks(mine, [vt, xt], case.cols, lambda ch: code_space.has(case.emulate, ch))
        if marks:
            failed += 1
            print("FAIL %s: %s" % (case.name, ", ".join("row %d col %d U+%04X %s" % (r, c, ord(ch), ch)
                                                        for r, c, ch in marks[:8])))
    print("utf8: %d recordings of %s, %d with a \"?\" where a reference shows a character"
          % (len(cases), ", ".join(sorted(programs)), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
