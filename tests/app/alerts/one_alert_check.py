#!/usr/bin/env python3
"""Every alert of the application is the one alert of src/app/alerts (MorAlertView):
no message box, input dialog or dialog of its own made anywhere in src/app.

    one_alert_check.py --root DIR [--plant FILE:TEXT]...

--plant adds a line to a file before the check, as if it were written there, to show
that the check catches it. Exit status 1 and one line per finding when any is found.
"""
import argparse
import pathlib
import re
import sys

# What makes an alert of its own; a dialog's result constant (a print dialog's
# QDialog::Accepted) is no alert.
FORBIDDEN = [
    (re.compile(r"\bQMessageBox\b"), "a message box"),
    (re.compile(r"\bQInputDialog\b"), "an input dialog"),
    (re.compile(r"\bQErrorMessage\b"), "an error message dialog"),
    (re.compile(r"#\s*include\s*<QDialog>"), "a dialog of its own"),
    (re.compile(r"\bnew\s+QDialog\b|\bQDialog\s+\w+\s*[({;]|:\s*public\s+QDialog\b"), "a dialog of its own"),
]
# Comments say what they like.
COMMENT = re.compile(r"//.*$")


def findings(path, text):
    for number, line in enumerate(text.splitlines(), 1):
        code = COMMENT.sub("", line)
        for pattern, what in FORBIDDEN:
            if pattern.search(code):
                yield f"{path}:{number}: {what} ({line.strip()}); use MorAlertView of src/app/alerts"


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
    sources = sorted(p for p in (root / "src" / "app").rglob("*") if p.suffix in (".cpp", ".h"))
    if not sources:
        print(f"no sources under {root / 'src' / 'app'}", file=sys.stderr)
        return 2
    problems = []
    for path in sources:
        relative = path.relative_to(root).as_posix()
        text = path.read_text(encoding="utf-8", errors="replace")
        text += "".join("\n" + line for line in planted.get(relative, []))
        problems.extend(findings(relative, text))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
