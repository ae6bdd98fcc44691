#!/usr/bin/env python3
"""Counts the test cases of a suite from the results its test programs wrote.

  scripts/test_tally.py RESULTS_DIR

Each test program runs its cases in one process and writes their results to RESULTS_DIR
(one XML file a program, or a shard of one). Prints the number of cases passed, failed
and skipped, then each skipped case with its reason and each failed case by name, so a
case that skips itself (a missing tool, a machine that cannot give what it needs) shows
in every run. A program that died before writing its file is not counted here; ctest
reports it as failed.
"""
import glob
import os
import sys
import xml.etree.ElementTree as ET


def main(results_dir):
    passed, failed, skipped = 0, [], []
    files = sorted(glob.glob(os.path.join(results_dir, "*.xml")))
    for path in files:
        try:
            root = ET.parse(path).getroot()
        except ET.ParseError as error:
            failed.append(f"{os.path.basename(path)}: unreadable results ({error})")
            continue
        for case in root.iter("testcase"):
            name = f"{case.get('classname')}.{case.get('name')}"
            if case.find("failure") is not None or case.find("error") is not None:
                failed.append(name)
            elif case.get("result") == "skipped" or case.find("skipped") is not None:
                reason = (case.find("skipped").get("message", "") if case.find("skipped") is not None else "")
                skipped.append(f"{name}: {reason.splitlines()[-1] if reason else 'skipped'}")
            elif case.get("status", "run") == "run":
                passed += 1
    print(f"   cases: {passed} passed, {len(failed)} failed, {len(skipped)} skipped "
          f"({len(files)} program runs)")
    for line in skipped:
        print(f"   skipped {line}")
    for line in failed:
        print(f"   FAILED {line}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: test_tally.py RESULTS_DIR")
    sys.exit(main(sys.argv[1]))
