#!/usr/bin/env python3
"""Differential test of our 3270 emulation against s3270 on the same host records.

Every case of tn3270/ (the format is in tn3270_case.py) is a story between the scripted
TN3270 host (tests/peers/tn3270_host.py) and a terminal: records the host sends, keys
the terminal presses, the screens it shows and the records it sends back. Its expected
file NAME.expected holds what s3270 showed and sent, with the differences kept on purpose
(tn3270/DIFFERENCES.md) applied.

    tn3270_harness.py --regenerate [--only PATTERN]
        runs s3270 over the cases and writes the expected files
    tn3270_harness.py --s3270 [--only PATTERN]
        runs s3270 and checks that it still gives the expected files (kept differences
        applied): the corpus and the harness stay honest
    tn3270_harness.py --session BUILD/bin/brisvale-session [--only PATTERN]
        runs brisvale-session over the cases and compares its screens and inbound records
        with the expected files; exits 77 (skipped) while brisvale-session does not know
        the 3270 key names, or is not built

--s3270 and --session play each case over the transport it names and over the other one
(plain TN3270 / TN3270E without functions), against the same expected file, unless the
case says "transport as-written" or --as-written is given.

Options: --jobs N (2), --corpus DIR (tn3270/), --as-written, --verbose.
"""
import argparse
import concurrent.futures
import fnmatch
import glob
import os
import shutil
import sys

from tn3270_case import Case, CaseError, Outcome, differences
import tn3270_run

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "tn3270")
SKIP_CODE = 77


def load_cases(corpus, only):
    cases = []
    for path in sorted(glob.glob(os.path.join(corpus, "*.case"))):
        name = os.path.splitext(os.path.basename(path))[0]
        if only and not fnmatch.fnmatch(name, only):
            continue
        cases.append(Case(path))
    return cases


def expected_path(case):
    return os.path.splitext(case.path)[0] + ".expected"


def header(case):
    return "# s3270 on %s.case (tn3270_harness.py --regenerate); kept differences applied" % case.name


def run_all(cases, fn, jobs):
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(fn, c): c for c in cases}
        for f in concurrent.futures.as_completed(futures):
            c = futures[f]
            try:
                results[c.label] = ("ok", f.result())
            except (tn3270_run.RunError, OSError, ValueError, IndexError) as e:
                results[c.label] = ("error", str(e))
    return results


def s3270_outcome(case):
    o = tn3270_run.run_s3270(case)
    o.apply(case.differs)
    return o


S3270_PLAYS = 3


def s3270_checked(expected):
    """s3270's outcome of a case, played again (up to S3270_PLAYS times) while it disagrees
    with the expected file. The dumps wait until s3270 has taken in every record sent, and
    its reads past the end of a malformed record see zeros (tn3270_run.S3270_ENVIRONMENT),
    so a play should not differ; should one yet, the reference, not our code, decides by its
    third play at the most. Our session is never played twice."""
    def fn(case):
        for _ in range(S3270_PLAYS - 1):
            try:
                o = s3270_outcome(case)
                if not differences(expected[case.name], o):
                    return o
            except tn3270_run.RunError:
                pass
        return s3270_outcome(case)
    return fn


# Cases Brisvale is known to get wrong until its engine is mended, each with the fault.
# They still run; a pending case that fails is reported and does not fail the run, and
# one that passes fails it, so the entry is removed as soon as the mend lands.
PENDING = {}


def main():
    ap = argparse.ArgumentParser()
    mode = ap.add_mutually_exclusive_group(required=True)
    mode.add_argument("--regenerate", action="store_true")
    mode.add_argument("--s3270", action="store_true")
    mode.add_argument("--session")
    ap.add_argument("--only")
    ap.add_argument("--corpus", default=CORPUS)
    ap.add_argument("--as-written", action="store_true")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    try:
        cases = load_cases(args.corpus, args.only)
    except CaseError as e:
        print("FAIL: %s" % e)
        return 1
    if not cases:
        print("FAIL: no cases")
        return 1

    if args.session:
        if not os.path.exists(args.session):
            print("SKIP: %s is not built" % args.session)
            return SKIP_CODE
        if not tn3270_run.session_knows_3270_keys(args.session):
            print("SKIP: brisvale-session does not know the 3270 key names yet (no 3270 engine)")
            return SKIP_CODE
    elif not shutil.which("s3270"):
        print("FAIL: s3270 is not installed (scripts/install-deps.sh)")
        return 1

    expected = {}
    if not args.regenerate:
        for c in cases:
            try:
                with open(expected_path(c)) as f:
                    expected[c.name] = Outcome.parse(f.read())
            except OSError:
                print("FAIL: %s has no expected file (run --regenerate)" % c.name)
                return 1

    if not args.regenerate and not args.as_written:
        cases += [c.other_transport() for c in cases if c.flippable]
    if args.session:
        def fn(c):
            rows = [d[0] for d in expected[c.name].dumps]
            return tn3270_run.run_session(c, args.session, rows)
    elif args.regenerate:
        fn = s3270_outcome
    else:
        fn = s3270_checked(expected)
    results = run_all(cases, fn, args.jobs)

    failed = 0
    for c in cases:
        status, value = results[c.label]
        if status == "error":
            failed += 1
            print("FAIL %s: %s" % (c.label, value))
            continue
        if args.regenerate:
            with open(expected_path(c), "w") as f:
                f.write(value.text(header(c)))
            if args.verbose:
                print("wrote %s" % expected_path(c))
            continue
        diffs = differences(expected[c.name], value)
        pending = PENDING.get(c.name) if args.session else None
        if diffs and pending:
            print("PENDING %s (%s):" % (c.label, pending))
            for d in diffs:
                print("  " + d)
        elif diffs:
            failed += 1
            print("FAIL %s:" % c.label)
            for d in diffs:
                print("  " + d)
        elif pending:
            failed += 1
            print("FAIL %s: passes now; take it out of PENDING" % c.label)
        elif args.verbose:
            print("ok   %s" % c.label)
    who = "brisvale-session" if args.session else "s3270"
    print("%d cases, %d failed (%s)" % (len(cases), failed, "regenerated" if args.regenerate else who))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
