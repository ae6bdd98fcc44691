#!/usr/bin/env python3
"""Text from outside (titles, file names, page texts, host text) is shown as it stands:
every label of src/app and src/platform is made by plainLabel() of
src/platform/forms/plain_label.h, and nothing asks for a label's rich or automatic format.

    plain_text_check.py --root DIR [--plant FILE:TEXT]...

--plant adds a line to a file before the check, as if it were written there, to show
that the check catches it. Exit status 1 and one line per finding when any is found.
"""
import argparse
import pathlib
import re
import sys

HELPER = "src/platform/forms/plain_label.h"
FORBIDDEN = [
    (re.compile(r"\bnew\s+QLabel\b"), "a label made outside plainLabel()"),
    (re.compile(r"\bQLabel\s+[A-Za-z_]\w*\s*[({;]"), "a label made outside plainLabel()"),
    (re.compile(r":\s*(public|private|protected)\s+QLabel\b"), "a label class of its own"),
    (re.compile(r"setTextFormat\s*\(\s*Qt::(RichText|AutoText|MarkdownText)\b"), "a label that reads markup"),
]
COMMENT = re.compile(r"//.*$")


def findings(path, text):
    for number, line in enumerate(text.splitlines(), 1):
        code = COMMENT.sub("", line)
        for pattern, what in FORBIDDEN:
            if pattern.search(code):
                yield f"{path}:{number}: {what} ({line.strip()}); use plainLabel() of {HELPER}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--plant", action="append", default=[], metavar="FILE:TEXT")
    args = parser.parse_args()
    root = pathlib.Path(args.root)
    planted = {}
    for item in args.plant:
        source, _, text = item.partition(":")
        planted.setdefault(source, []).append(text)
    sources = sorted(p for folder in ("app", "platform") for p in (root / "src" / folder).rglob("*")
                     if p.suffix in (".cpp", ".h"))
    if not sources:
        print(f"no sources under {root / 'src'}", file=sys.stderr)
        return 2
    problems = []
    for path in sources:
        relative = path.relative_to(root).as_posix()
        if relative == HELPER:
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        text += "".join("\n" + line for line in planted.get(relative, []))
        problems.extend(findings(relative, text))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
