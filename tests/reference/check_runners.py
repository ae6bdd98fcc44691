#!/usr/bin/env python3
"""Checks the reference screen printers (vterm-replay over libvterm and
xterm_replay.mjs over xterm.js, and vterm-stream, the plain libvterm driver the
benchmarks time) on hand-made streams whose screens are known.

Each case is fed to both printers; each printer's screen must equal the expected one,
so a printer that drops wide characters, mis-trims blanks, reads the cursor from the
wrong buffer or mis-decodes UTF-8 fails here before the differential harness trusts it.
The answers to the host (--replies, with keys typed by --keys) and the renditions
(--attrs) are checked the same way; xterm.js headless has no keyboard, so cases with keys
are libvterm's alone.

vterm-stream writes 64 KiB blocks as it reads them; the block cases put a UTF-8
character across the end of the first block at every place it can be cut.

    check_runners.py --vterm PATH/vterm-replay [--xterm PATH/xterm_replay.mjs]
                     [--stream PATH/vterm-stream]
"""
import argparse
import concurrent.futures
import sys

import refrun

ESC = "\x1b"
CSI = ESC + "["

# name, rows, cols, stream, expected rows, expected cursor (row, col)
CASES = [
    ("empty", 2, 5, "", ["", ""], (0, 0)),
    ("plain lines", 3, 10, "hello\r\nworld", ["hello", "world", ""], (1, 5)),
    ("line feed keeps column", 3, 10, "ab\ncd", ["ab", "  cd", ""], (1, 4)),
    ("auto-wrap", 3, 5, "abcdefg", ["abcde", "fg", ""], (1, 2)),
    ("pending wrap shows last column", 3, 5, "abcde", ["abcde", "", ""], (0, 4)),
    ("scroll at bottom", 3, 5, "1\r\n2\r\n3\r\n4", ["2", "3", "4"], (2, 1)),
    ("written blanks trimmed", 2, 10, "ab   ", ["ab", ""], (0, 5)),
    ("cursor position and erase line", 2, 10, "XXXXXXXXXX" + CSI + "1;4H" + CSI + "K",
     ["XXX", ""], (0, 3)),
    ("erase display", 3, 5, "aaaaa\r\nbbbbb\r\nccccc" + CSI + "2;3H" + CSI + "J",
     ["aaaaa", "bb", ""], (1, 2)),
    ("wide character once", 2, 10, "a\u4e2db", ["a\u4e2db", ""], (0, 4)),
    ("combining mark kept", 1, 10, "e\u0301x", ["e\u0301x"], (0, 2)),
    # A mark after a move has no character to join: alone in its cell, it prints on a
    # space, not after the character of the cell before it.
    ("combining mark alone in its cell", 2, 10, "a" + CSI + "1;3H\u0301" + CSI + "2;1H", ["a  \u0301", ""], (1, 0)),
    ("DEC line drawing", 1, 10, ESC + "(0lqk" + ESC + "(Bx", ["\u250c\u2500\u2510x"], (0, 4)),
    ("scrolling region", 5, 5, "1\r\n2\r\n3\r\n4\r\n5" + CSI + "2;4r" + CSI + "4;1H\n",
     ["1", "3", "4", "", "5"], (3, 0)),
    ("tab stops", 1, 20, "a\tb", ["a       b"], (0, 9)),
    ("delete and insert characters", 1, 10, "abcdef" + CSI + "1;2H" + CSI + "2P" + CSI + "@Z",
     ["aZdef"], (0, 2)),
    ("insert and delete lines", 4, 5, "1\r\n2\r\n3\r\n4" + CSI + "2;1H" + CSI + "L" + CSI + "4;1H" + CSI + "M",
     ["1", "", "2", ""], (3, 0)),
    ("backspace overwrites", 1, 10, "abc\b\bX", ["aXc"], (0, 2)),
    ("alternate screen restored", 2, 10, "main" + CSI + "?1049hALT" + CSI + "?1049l", ["main", ""], (0, 4)),
    ("reverse index scrolls down", 3, 5, "a" + CSI + "1;1H" + ESC + "M", ["", "a", ""], (0, 0)),
    ("save and restore cursor", 2, 10, CSI + "2;3H" + ESC + "7" + CSI + "1;1Hx" + ESC + "8y",
     ["x", "  y"], (1, 3)),
    ("DECCOLM clears and homes", 2, 10, "abc" + CSI + "2;3H" + CSI + "?3hX", ["X", ""], (0, 1)),
    ("132 columns wide", 1, 80, CSI + "?3h" + CSI + "1;130HYZ", [" " * 129 + "YZ"], (0, 131)),
    ("status string request leaves the screen", 1, 10, "a" + ESC + "P$q*|" + ESC + "\\b" + ESC + "P$qm" + ESC + "\\c",
     ["abc"], (0, 3)),
    # The printers read in pieces of 1024 bytes: a character split between two pieces is
    # still one character.
    ("UTF-8 across a read", 13, 80, "a" * 1023 + "\u00e9\u5009x", ["a" * 80] * 12 + ["a" * 63 + "\u00e9\u5009x"],
     (12, 67)),
    ("origin mode", 3, 5, CSI + "2;3r" + CSI + "?6h" + CSI + "1;1HZ", ["", "Z", ""], (1, 1)),
]


# What only vterm-replay does for the differential tests (column switches, status
# requests taken out): vterm-stream is not asked these.
REPLAY_ONLY = {"DECCOLM clears and homes", "132 columns wide", "status string request leaves the screen"}


def filler(n):
    """n bytes that leave the screen as it was: cursor-home sequences of 3 and 4 bytes."""
    fours = n % 3
    return (CSI + "H") * ((n - 4 * fours) // 3) + (CSI + "1H") * fours


BLOCK = 1 << 16
# The same form as CASES: a character of 2, 3 and 4 bytes, inside a run of text, cut
# after each of its bytes by the end of the first block.
BLOCK_CASES = [
    ("%d-byte character, %d in the first block" % (len(ch.encode()), k), 1, 10,
     filler(BLOCK - k - 2) + "ab" + ch + "x", ["ab" + ch + "x"], (0, width + 3))
    for ch, width in (("\u00e9", 1), ("\u4e2d", 2), ("\U0001F600", 2))
    for k in range(1, len(ch.encode()))
]

# name, rows, cols, stream, keys, expected replies, expected attrs runs per row
ANSWER_CASES = [
    ("primary device attributes", 1, 10, CSI + "c", None, b"\x1b[?1;2c", [[]]),
    ("tertiary device attributes unanswered", 1, 10, CSI + "=c", None, b"", [[]]),
    ("cursor position report", 2, 10, CSI + "2;4H" + CSI + "6n", None, b"\x1b[2;4R", [[], []]),
    ("Return in new-line mode", 1, 10, CSI + "20h", "\\r", b"\r\n", [[]]),
    ("Return in line-feed mode", 1, 10, CSI + "20h" + CSI + "20l", "\\r", b"\r", [[]]),
    ("renditions", 1, 12, "a" + CSI + "1;4mbc" + CSI + "0;5;7md" + CSI + "m", None, b"", [["1-2:bu", "3-3:kr"]]),
    ("foreground and background alike", 1, 10, CSI + "34;44mxx" + CSI + "33mx" + CSI + "m", None, b"",
     [["0-1:s"]]),
    ("indexed colour is no rendition", 1, 10, CSI + "38;5;4mx" + CSI + "48;5;7my" + CSI + "m", None, b"", [[]]),
    ("direct colour keeps bold", 1, 10, CSI + "1m" + CSI + "38;2;255;0;0mx" + CSI + "m", None, b"", [["0-0:b"]]),
]


def check_answers(args, case, printer):
    name, rows, cols, stream, keys, want_replies, want_attrs = case
    data = stream.encode("utf-8")
    if printer == "libvterm":
        command = lambda p: refrun.vterm_command(args.vterm, p, rows, cols, keys=keys, replies=True, attrs=True)
    else:
        command = lambda p: refrun.xterm_command(p, rows, cols, args.xterm) + ["--replies", "--attrs"]
    got, error = refrun.with_file(data, lambda p: refrun.run(command(p), rows))
    if error:
        return "FAIL %s [%s]: %s" % (name, printer, error)
    if got.replies != want_replies or got.attrs != want_attrs:
        return "FAIL %s [%s]: replies %r attrs %r, wanted %r and %r" % (
            name, printer, got.replies, got.attrs, want_replies, want_attrs)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vterm", required=True)
    parser.add_argument("--xterm", default=refrun.XTERM_SCRIPT)
    parser.add_argument("--stream", help="the vterm-stream program")
    args = parser.parse_args()

    def check(case, printer):
        name, rows, cols, stream, want_rows, want_cursor = case
        data = stream if isinstance(stream, bytes) else stream.encode("utf-8")
        if printer == "libvterm":
            command = lambda p: refrun.vterm_command(args.vterm, p, rows, cols)
        elif printer == "vterm-stream":
            command = lambda p: [args.stream, "--rows", str(rows), "--cols", str(cols), p]
        else:
            command = lambda p: refrun.xterm_command(p, rows, cols, args.xterm)
        got, error = refrun.with_file(data, lambda p: refrun.run(command(p), rows))
        if error:
            return "FAIL %s [%s]: %s" % (name, printer, error)
        want = refrun.Screen(want_rows, want_cursor)
        if got != want:
            return "FAIL %s [%s]:\n%s" % (name, printer, refrun.diff(got, want, printer, "wanted"))
        return None

    printers = ("libvterm", "xterm.js") + (("vterm-stream",) if args.stream else ())
    jobs = [(case, printer) for case in CASES for printer in printers
            if printer != "vterm-stream" or case[0] not in REPLAY_ONLY]
    jobs += [(case, printer) for case in BLOCK_CASES for printer in ("libvterm", "vterm-stream") if printer in printers]
    answer_jobs = [(case, printer) for case in ANSWER_CASES for printer in ("libvterm", "xterm.js")
                   if printer == "libvterm" or not case[4]]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        problems = list(pool.map(lambda job: check(*job), jobs))
        problems += list(pool.map(lambda job: check_answers(args, *job), answer_jobs))
    failed = sum(1 for p in problems if p)
    passed = len(problems) - failed
    for problem in filter(None, problems):
        print(problem)

    # Our printer's cells read as the references' renditions: bold, underline, blink,
    # reverse by their bits, "s" where both colours are given and alike.
    cells = refrun.parse("x\ncursor 0 0\ncells 0 line 00 0-1:ff300000 2-2:11000000 3-3:21800000 4-9:ff000000\n", 1)
    if cells.attrs != [["0-1:bu", "2-2:s", "3-3:r"]]:
        print("FAIL our cells read as renditions: %r" % cells.attrs)
        failed += 1
    else:
        passed += 1

    # A missing input file is an error, never an empty screen.
    missing = [("libvterm", refrun.vterm_command(args.vterm, "/nonexistent/x", 2, 2)),
               ("xterm.js", refrun.xterm_command("/nonexistent/x", 2, 2, args.xterm))]
    if args.stream:
        missing.append(("vterm-stream", [args.stream, "--rows", "2", "--cols", "2", "/nonexistent/x"]))
    for printer, command in missing:
        got, error = refrun.run(command, 2)
        if got is not None:
            print("FAIL missing file [%s]: printed a screen" % printer)
            failed += 1
        else:
            passed += 1

    print("runner checks: %d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
