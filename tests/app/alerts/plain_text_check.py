#!/usr/bin/env python3
"""Text from outside (titles, file names, page texts, host text) is shown as it stands:
every label of src/app and src/platform is made by plainLabel() of
src/platform/forms/plain_label.h, and nothing asks for a label's rich or automatic format.

    plain_text_check.py --root DIR [--plant FILE:TEXT]...   (see source_rule.py)
"""
import re
import sys

from source_rule import check

HELPER = "src/platform/forms/plain_label.h"
FORBIDDEN = [
    (re.compile(r"\bnew\s+QLabel\b"), "a label made outside plainLabel()"),
    (re.compile(r"\bQLabel\s+[A-Za-z_]\w*\s*[({;]"), "a label made outside plainLabel()"),
    (re.compile(r":\s*(public|private|protected)\s+QLabel\b"), "a label class of its own"),
    (re.compile(r"setTextFormat\s*\(\s*Qt::(RichText|AutoText|MarkdownText)\b"), "a label that reads markup"),
]

if __name__ == "__main__":
    sys.exit(check(["src/app", "src/platform"], FORBIDDEN, f"use plainLabel() of {HELPER}", skip={HELPER}))
