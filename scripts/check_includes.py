#!/usr/bin/env python3
"""Checks every #include of src/ against the table "Which folder may include which" of
docs/code-map.md, so the table is the one place the rules are written.

A row of the table names folders in its first column (`src/app/shell`; a trailing `/**`
takes in every folder below, and the most specific row holds for a folder), the folders
or single headers they may include in its second (`src/lib/**`, `src/lib/pgl/prompt.h`),
and in its third whether Qt headers are allowed (yes or no). A folder always includes
its own headers. Every folder of src/ that holds a source must be covered by a row.

    check_includes.py [--root DIR] [--plant FILE:HEADER]...

--plant adds an include to a file before the check, as if it were written there
(`src/lib/pgl/dc.cpp:<QWidget>` for a system header); the tests use it to show that a
broken rule is caught. Exits 1 and names every include that
breaks a rule.
"""
import argparse
import fnmatch
import os
import re
import sys

SECTION = "## Which folder may include which"
SOURCE_ENDINGS = (".h", ".cpp")
QUOTED = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
ANGLED = re.compile(r'^\s*#\s*include\s*<([^>]+)>')
TICKED = re.compile(r"`([^`]+)`")


def qt_header(name):
    return name.startswith(("Q", "qt")) and not name.startswith("queue")


class Rule:
    def __init__(self, folders, allowed, qt, line):
        self.folders, self.allowed, self.qt, self.line = folders, allowed, qt, line

    def covers(self, folder):
        """How specifically this rule names the folder (0: not at all)."""
        best = 0
        for pattern in self.folders:
            if pattern.endswith("/**"):
                base = pattern[:-3]
                if folder == base or folder.startswith(base + "/"):
                    best = max(best, 2 * len(base))
            elif fnmatch.fnmatchcase(folder, pattern):
                best = max(best, 2 * len(pattern) + 1)
        return best

    def allows(self, header):
        for target in self.allowed:
            if target.endswith("/**"):
                base = target[:-3]
                if header.startswith(base + "/"):
                    return True
            elif target.endswith(".h"):
                if header == target:
                    return True
            elif fnmatch.fnmatchcase(os.path.dirname(header), target):
                return True
        return False


def read_rules(code_map):
    rules, inside = [], False
    with open(code_map, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.startswith("## "):
                inside = line.strip() == SECTION
                continue
            if not inside or not line.startswith("|") or set(line.strip()) <= set("|- "):
                continue
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) < 3 or cells[0] == "folder":
                continue
            folders = TICKED.findall(cells[0])
            allowed = TICKED.findall(cells[1])
            qt = cells[2].lower().startswith("yes")
            if not folders:
                sys.exit(f"{code_map}:{number}: a row of the include rules names no folder")
            rules.append(Rule(folders, allowed, qt, number))
    if not rules:
        sys.exit(f"{code_map}: no table under '{SECTION}'")
    return rules


def resolve(root, source, name):
    """The included header as a path from the top (src/...), or None for a system one."""
    for candidate in (os.path.join("src", name), os.path.join(os.path.dirname(source), name)):
        path = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(root, path)):
            return path
    return None


def sources(root):
    for folder, _, files in os.walk(os.path.join(root, "src")):
        for name in sorted(files):
            if name.endswith(SOURCE_ENDINGS):
                yield os.path.relpath(os.path.join(folder, name), root)


def check(root, rules, planted):
    problems = []
    for source in sources(root):
        folder = os.path.dirname(source)
        ranked = sorted(((r.covers(folder), r) for r in rules), key=lambda p: -p[0])
        if not ranked or ranked[0][0] == 0:
            problems.append(f"{source}: its folder {folder} has no row in the include rules")
            continue
        rule = ranked[0][1]
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
            lines = list(enumerate(f, 1))
        lines += [(0, f"#include {h}\n" if h.startswith("<") else f'#include "{h}"\n')
                  for h in planted.get(source, [])]
        for number, line in lines:
            quoted, angled = QUOTED.match(line), ANGLED.match(line)
            where = f"{source}:{number}" if number else f"{source} (planted)"
            if angled and qt_header(angled.group(1)) and not rule.qt:
                problems.append(f"{where}: <{angled.group(1)}>: no Qt in {folder} (rule at line {rule.line})")
            if not quoted:
                continue
            header = resolve(root, source, quoted.group(1))
            if header is None:
                if not quoted.group(1).endswith(".moc"):
                    problems.append(f'{where}: "{quoted.group(1)}" is not a header of src/')
                continue
            if os.path.dirname(header) == folder or rule.allows(header):
                continue
            problems.append(f"{where}: {header} is not among what {folder} may include (rule at line {rule.line})")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--plant", action="append", default=[], metavar="FILE:HEADER")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    planted = {}
    for item in args.plant:
        source, _, header = item.partition(":")
        planted.setdefault(source, []).append(header)
    rules = read_rules(os.path.join(root, "docs", "code-map.md"))
    problems = check(root, rules, planted)
    for p in problems:
        print(p)
    print(f"include rules: {len(problems)} broken" if problems else "include rules: every include keeps them")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
