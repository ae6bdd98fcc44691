"""One rule over the application's sources: lines that match a forbidden pattern are
findings. The checks of this folder (one_alert_check.py, plain_text_check.py) each name
their patterns and folders and call check().

    CHECK.py --root DIR [--plant FILE:TEXT]...

--plant adds a line to a file before the check, as if it were written there, to show
that the check catches it. Exit status 1 and one line per finding when any is found.
"""
import argparse
import pathlib
import re
import sys

# Comments say what they like.
COMMENT = re.compile(r"//.*$")


def findings(path, text, forbidden, advice):
    for number, line in enumerate(text.splitlines(), 1):
        code = COMMENT.sub("", line)
        for pattern, what in forbidden:
            if pattern.search(code):
                yield f"{path}:{number}: {what} ({line.strip()}); {advice}"


def check(folders, forbidden, advice, skip=()):
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--plant", action="append", default=[], metavar="FILE:TEXT")
    args = parser.parse_args()
    root = pathlib.Path(args.root)
    planted = {}
    for item in args.plant:
        source, _, text = item.partition(":")
        planted.setdefault(source, []).append(text)
    sources = sorted(p for folder in folders for p in (root / folder).rglob("*") if p.suffix in (".cpp", ".h"))
    if not sources:
        print(f"no sources under {', '.join(str(root / f) for f in folders)}", file=sys.stderr)
        return 2
    problems = []
    for path in sources:
        relative = path.relative_to(root).as_posix()
        if relative in skip:
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        text += "".join("\n" + line for line in planted.get(relative, []))
        problems.extend(findings(relative, text, forbidden, advice))
    for problem in problems:
        print(problem)
    return 1 if problems else 0
