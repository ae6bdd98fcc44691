#!/usr/bin/env python3
"""Every alert of the application is the one alert of src/app/alerts (MorAlertView):
no message box, input dialog or dialog of its own made anywhere in src/app.

    one_alert_check.py --root DIR [--plant FILE:TEXT]...   (see source_rule.py)
"""
import re
import sys

from source_rule import check

# What makes an alert of its own; a dialog's result constant (a print dialog's
# QDialog::Accepted) is no alert.
FORBIDDEN = [
    (re.compile(r"\bQMessageBox\b"), "a message box"),
    (re.compile(r"\bQInputDialog\b"), "an input dialog"),
    (re.compile(r"\bQErrorMessage\b"), "an error message dialog"),
    (re.compile(r"#\s*include\s*<QDialog>"), "a dialog of its own"),
    (re.compile(r"\bnew\s+QDialog\b|\bQDialog\s+\w+\s*[({;]|:\s*public\s+QDialog\b"), "a dialog of its own"),
]

if __name__ == "__main__":
    sys.exit(check(["src/app"], FORBIDDEN, "use MorAlertView of src/app/alerts"))
