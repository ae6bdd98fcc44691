#!/usr/bin/env python3
"""Writes corpus/cases: short streams made by hand for what real programs send and the
recordings show only in passing. Each case is written for our VT220 and our Linux
console, with a side file as the recorders write them, plus "compare" where the answers
to the host or the renditions are what the case is about.

- extended colours: SGR 38/48 with ;5;N, ;2;R;G;B and the colon forms are colours only,
  never renditions of their own, and a colour request leaves bold and underline alone;
- a background request keeps the foreground (the text stays visible);
- colour patterns: the 16 colours, the 256-colour cube and grey ramp, an RGB ramp;
- wide characters: a line of 45 CJK characters wraps 40 + 5 at 80 columns; wide
  characters, emoji and combining accents among narrow text;
- the last column: a combining mark after a character there, with a wrap waiting and
  with automatic wrap off; a wide character that has one column left, with automatic
  wrap (it goes whole to the next row) and without (it is not written);
- insert mode at the last column: a character written there waits to wrap as one
  written over another does, and the next goes on to the next row (nothing is pushed off
  and lost); without automatic wrap each one takes the last column; narrow and wide
  characters (at the VT420's left and right margins: the margins-* cases below);
- a combining mark joins the character printed last across what neither places the
  cursor nor changes a cell (a rendition, a mode, a report, a title or device control
  string, a cursor save, NUL, BEL, a designation, automatic wrap turned off while a wrap
  waits), as real xterm shows; after a placement (even to where the cursor stood, a cursor
  restore) or an erase, insert or delete it joins no character, and after a move onto a
  character it leaves that character as it is;
- automatic wrap switched while a wrap waits: the next character decides by the mode it
  finds, so switching it off and on again loses no wrap (the character goes on to the
  next row, a wide one whole), and with it off the character takes the last column (a
  wide one finds no place); a tab, a rendition or insert mode between keeps the wrap, a
  placement or an erase, insert or delete at the cursor ends it; held to real xterm's
  screen (NAME.xterm);
- a wrap below the scrolling region (on the last row, the region above it) scrolls
  nothing: the next row is the same last row, as for a line feed there; in insert mode
  alike (VT100, Linux console, VT220 and VT420);
- a waiting wrap outlasts a scroll (SU, SD, on the whole screen and in a region) and a
  change of the row's size (double width or height, and back to single width): neither
  moves the cursor, so the next character goes on to the next row (on the region's bottom
  row scrolling it once more); the sizes held to real xterm's screen (NAME.xterm), the
  characters left in the last columns blanks, as our double-width row clears its right
  half where xterm keeps it hidden;
- the VT420's left and right margins (columns 10 to 40 here), which only real xterm has
  of the references: a wrap, a carriage return, a new line in new-line mode and NEL go
  to the left margin from inside the margins (and from right of them); right of the
  right margin text goes on to the screen's edge, with or without automatic wrap, and
  insert mode outside the margins writes over what is there; the cursor steps and
  erases from right of the right margin reach the screen's edge, from inside the
  margins they stop at them; wide characters at the margin; on the bottom margin a line
  feed (a wrap's included) scrolls the block between the margins only from inside them,
  from outside them nothing moves. These cases are held to
  real xterm's screen (NAME.xterm, recorded with --xterm under Xvfb);
- the status line's type (DECSSDT 0, the "dsl" of the VT320 and VT420 descriptions, and
  the other forms): the cursor then sent far down stays on the screen's last row, where
  its report says it is and where text written there shows (the status line below
  takes none), as real xterm shows too;
- new-line mode: a line feed returns the carriage, and Return sends CR LF;
- the tertiary device attributes request (CSI = c) gets no answer;
- a fresh screen, where our cursor starts on the last row (the references' on the first).

    make_cases.py [--out DIR] [--xterm]

--xterm records real xterm's screen of each case held to it (xterm_x11_replay.py: Xvfb
and xterm); without it the .xterm files already there are kept, so re-record after
changing such a case.
"""
import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ESC = "\x1b"
CSI = ESC + "["
EMULATIONS = ["vt220", "linux"]


def colour_patterns():
    out = [CSI + "H" + CSI + "2J"]
    for base in (40, 100):
        out.append("".join(CSI + "%dm %2d " % (base + n, n + (base == 100) * 8) for n in range(8)) + CSI + "m\r\n")
    for row in range(6):
        out.append("".join(CSI + "48;5;%dm  " % (16 + row * 36 + n) for n in range(36)) + CSI + "m\r\n")
    out.append("".join(CSI + "48;5;%dm  " % n for n in range(232, 256)) + CSI + "m\r\n")
    out.append("".join(CSI + "48;2;%d;0;%dm " % (n * 3, 255 - n * 3) for n in range(80)) + CSI + "m\r\n")
    out.append("".join(CSI + "38;5;%dm%s" % (n, "#") for n in range(0, 256, 4)) + CSI + "m\r\n")
    out.append("".join(CSI + "38:2::%d:%d:0m%s" % (n * 3, 255 - n * 3, "=") for n in range(80)) + CSI + "m")
    return "".join(out)


def marks_after(controls):
    """One row for each control: "ae", the control ("%(row)d" its row), an acute accent;
    then the cursor to a place of its own, as the references move on after a mark alone
    (xterm.js) or stay (libvterm)."""
    rows = []
    for n, control in enumerate(controls):
        rows.append(CSI + "%d;1Hae" % (n + 1) + control % {"row": n + 1} + "\u0301")
    return "".join(rows) + CSI + "m" + CSI + "20;1H"


# The VT420's left and right margins, columns 10 to 40, from the top left corner.
MARGINS = CSI + "?69h" + CSI + "10;40s"


def rows_of(*steps):
    """Each step on a row of its own: "%(row)d" is the step's first row, counted from 1
    with one free row after each step."""
    return "".join(step % {"row": 2 * n + 1} for n, step in enumerate(steps))


# Side-file extras that are not written: "emulations" (the terminals the case is made
# for, else EMULATIONS) and "xterm" (the case is held to real xterm's screen: the
# terminal xterm plays, its -ti).
VT420_XTERM = {"emulations": ["vt420"], "xterm": "vt420"}

# Automatic wrap switched while a wrap waits: "ab" written into the last two columns
# with automatic wrap on, then each of these on a row of its own. Only a character decides
# the wrap, by the mode it finds; a placement ends it, a tab keeps it. Then the first one
# on the last row, where the wrap scrolls.
AUTOWRAP_SWITCHED_ROWS = 36
AUTOWRAP_SWITCHED = rows_of(*(CSI + "?7h" + CSI + "%(row)d;79Hab" + after for after in (
    CSI + "?7l" + CSI + "?7hc",
    CSI + "?7hc",
    CSI + "?7l" + CSI + "1m" + CSI + "?7h" + CSI + "m" + CSI + "?7l" + CSI + "?7hc",
    CSI + "?7l" + CSI + "?7h\tc",
    CSI + "?7l" + CSI + "4h" + CSI + "?7hc" + CSI + "4l",
    CSI + "?7l" + CSI + "?7h\u4e2d",
    CSI + "?7lc",
    CSI + "?7l" + CSI + "?7h" + CSI + "?7lc",
    CSI + "?7l\u4e2d" + CSI + "?7hc",
    CSI + "?7l" + CSI + "?7h\rc",
    CSI + "?7l" + CSI + "?7h\nc",
    CSI + "?7l" + CSI + "?7h\bc",
    CSI + "?7l" + CSI + "?7h" + CSI + "Cc",
    CSI + "?7l" + CSI + "?7h" + CSI + "Dc",
    CSI + "?7l" + CSI + "?7h" + CSI + "%(row)d;80Hc",
    CSI + "?7l" + CSI + "?7h" + CSI + "Kc",
    CSI + "?7l" + CSI + "?7h" + CSI + "@c"))) + \
    CSI + "?7h" + CSI + "%d;79Hab" % AUTOWRAP_SWITCHED_ROWS + CSI + "?7l" + CSI + "?7hz"


# A wrap waits after the last column, then what moves no cursor, then a character: a
# scroll on the whole screen, then in the region of rows 15 to 20 on its bottom row.
SCROLL_KEEPS_THE_WRAP = CSI + "1;79Hab" + CSI + "Sc" + CSI + "8;79Hab" + CSI + "Td" + CSI + "15;20r" + \
    CSI + "20;79Hab" + CSI + "Te" + CSI + "20;79Hab" + CSI + "Sf"
# The same before a change of the row's size (the wrap waits after two blanks there), and
# back to single width from the last column of a double-width row: that one for the VT100
# and VT220 alone, as the real Linux console has no double-width rows to go back from.
ROW_SIZE_KEEPS_THE_WRAP = rows_of(*(CSI + "%(row)d;1H" + label + CSI + "%(row)d;79H  " + ESC + size + "c"
                                    for label, size in (("wide", "#6"), ("top", "#3"), ("bottom", "#4"))))
SINGLE_WIDTH_KEEPS_THE_WRAP = CSI + "3;1H" + ESC + "#6" + CSI + "3;39Hab" + ESC + "#5c"

# name, rows, cols, stream, side-file extras
CASES = [
    ("sgr-indexed-colours", 24, 80,
     "plain " + CSI + "38;5;4mblue" + CSI + "m " + CSI + "38;5;7mgrey" + CSI + "m " +
     CSI + "48;5;4m on blue " + CSI + "m " + CSI + "38;5;196;48;5;21mcube" + CSI + "m " +
     CSI + "38;5;244mramp" + CSI + "m " + CSI + "38;5;15mwhite" + CSI + "m end",
     {"compare": ["attrs"]}),
    ("sgr-direct-colours", 24, 80,
     CSI + "1mbold " + CSI + "38;2;255;0;0mred " + CSI + "48;2;0;0;255mon blue" + CSI + "22m thin" + CSI + "m" +
     "\r\n" + CSI + "4munder " + CSI + "38;2;0;128;0mgreen" + CSI + "m end",
     {"compare": ["attrs"]}),
    ("sgr-colon-colours", 24, 80,
     CSI + "4m" + CSI + "38:5:4ma" + CSI + "38:2::255:0:0mb" + CSI + "38:2:0:255:0mc" + CSI + "48:5:2md" +
     CSI + "48:2::0:0:128me" + CSI + "m plain" + "\r\n" + CSI + "1;38:5:208mbold orange" + CSI + "m",
     {"compare": ["attrs"]}),
    ("sgr-background-keeps-foreground", 24, 80,
     CSI + "43mon yellow" + CSI + "m " + CSI + "44mon blue" + CSI + "m " + CSI + "31m" + CSI + "42mred on green" +
     CSI + "49m red" + CSI + "m " + CSI + "1;33m" + CSI + "41mbright on red" + CSI + "m",
     {"compare": ["attrs"]}),
    ("colour-patterns", 24, 80, colour_patterns(), {"compare": ["attrs"]}),
    ("wide-cjk-45-wrap", 24, 80, "\u4e00" * 45 + "|", {}),
    ("wide-mixed", 24, 80,
     "a\u5009\u5eabb|\r\ncafe\u0301 nin\u0303o|\r\n" + "x" * 79 + "\u5009|\r\n" + "\uff21\uff22\uff23", {}),
    ("wide-overwrite-right-half", 24, 80, "a\u5009\u5eabb|" + CSI + "1;3HZ", {}),
    ("combining-last-column-wrap", 24, 80, CSI + "15;80Ha\u0300q" + CSI + "20;80He\u0301\u0328x", {}),
    ("combining-last-column-no-wrap", 24, 80,
     CSI + "?7l" + CSI + "1;79Hae\u0300" + CSI + "2;79Ha\u0300" + CSI + "3;79Haeo\u0301", {}),
    ("wide-last-column-wrap", 24, 80, CSI + "1;80H\u4e2dx" + CSI + "5;79Hab\u5009", {}),
    ("wide-last-column-no-wrap", 24, 80,
     CSI + "?7l" + CSI + "1;79Hab\u4e2d" + CSI + "2;80H\u4e2d" + CSI + "3;78H\u4e2d\u5009" + CSI + "4;79Hx\u4e2dy", {}),
    ("insert-last-column-wrap", 24, 80,
     CSI + "2;1Hnext" + CSI + "4h" + CSI + "1;75Habcdefgh" + CSI + "24;1Hlast" + CSI + "24;78Hxyz123", {}),
    ("insert-last-column-no-wrap", 24, 80,
     CSI + "?7l" + CSI + "4h" + CSI + "1;75Habcdefgh" + CSI + "2;1Hnext" + CSI + "2;78Hxyz123", {}),
    ("insert-wide-last-column-wrap", 24, 80,
     CSI + "4h" + CSI + "1;77Hx\u4e2dyz" + CSI + "3;80H\u4e2dy" + CSI + "5;78Hab\u5009\u4e2d", {}),
    ("insert-wide-last-column-no-wrap", 24, 80,
     CSI + "?7l" + CSI + "4h" + CSI + "1;77Hx\u4e2dyz" + CSI + "2;79Hab\u4e2d", {}),
    ("combining-after-moves-and-edits", 24, 80, marks_after([
        CSI + "K", CSI + "J", CSI + "@", CSI + "X", CSI + "P", ESC + "7" + ESC + "8", CSI + "%(row)d;3H", CSI + "3G",
        "\b" + CSI + "C", CSI + "D" + CSI + "C", "\r" + CSI + "2C", CSI + "1;1H" + CSI + "%(row)d;3H"]), {}),
    ("combining-across-renditions-and-modes", 24, 80, marks_after([
        CSI + "1m", CSI + "m", CSI + "4h", CSI + "4l", CSI + "20h", CSI + "?25l", CSI + "?25h", CSI + "?7l",
        CSI + "?7h", CSI + "5n", CSI + "6n", CSI + "c", ESC + "]0;title\a", ESC + "]2;t" + ESC + "\\",
        ESC + "P$qm" + ESC + "\\", ESC + "7", "\0", "\a", ESC + "(B", ESC + ")0" + "\x0e\x0f"]), {}),
    ("combining-after-autowrap-off", 24, 80,
     CSI + "1;79Hae" + CSI + "?7l\u0300" + CSI + "?7h" + CSI + "3;79Hae\u0300" + CSI + "5;1H", {}),
    ("combining-onto-character", 24, 80, marks_after([CSI + "D", "\b", CSI + "%(row)d;2H"]), {}),
    ("wide-emoji", 24, 80, "\U0001f4e6 box \U0001f69a truck \u2705 done|", {}),
    ("lnm-line-feed", 24, 80, CSI + "20hab\ncd\x0bef\x0cgh" + CSI + "20l\nij", {}),
    ("lnm-return-sends-cr-lf", 24, 80, CSI + "20h", {"compare": ["replies"], "typed_after": "\\r"}),
    ("da3-no-answer", 24, 80, CSI + "=c" + CSI + "=0c", {"compare": ["replies"]}),
    ("fresh-screen", 24, 80, "", {}),
    ("wrap-below-region", 24, 80,
     "top" + CSI + "5;10r" + CSI + "10;78Habc456" + CSI + "24;78Hxyz123" + CSI + "4h" + CSI + "24;78Hpqr789",
     {"emulations": ["vt100", "linux", "vt220", "vt420"]}),
    ("autowrap-switched-while-a-wrap-waits", AUTOWRAP_SWITCHED_ROWS, 80, AUTOWRAP_SWITCHED, {"xterm": "vt220"}),
    ("scroll-keeps-a-waiting-wrap", 24, 80, SCROLL_KEEPS_THE_WRAP, {"emulations": ["vt100", "linux", "vt220"]}),
    ("row-size-keeps-a-waiting-wrap", 24, 80, ROW_SIZE_KEEPS_THE_WRAP,
     {"emulations": ["vt100", "linux", "vt220"], "xterm": "vt220"}),
    ("single-width-keeps-a-waiting-wrap", 24, 80, SINGLE_WIDTH_KEEPS_THE_WRAP,
     {"emulations": ["vt100", "vt220"], "xterm": "vt220"}),
    ("margins-wrap", 24, 80, MARGINS + rows_of(
        CSI + "%(row)d;38Habcd", CSI + "%(row)d;20Hab\rx", CSI + "%(row)d;5Hab\rx", CSI + "%(row)d;50Habc",
        CSI + "%(row)d;79Habcd", CSI + "%(row)d;5H" + "x" * 36 + "y",
        CSI + "20h" + CSI + "%(row)d;20Hab\nx" + CSI + "20l", CSI + "%(row)d;20Hab" + ESC + "Ex"), VT420_XTERM),
    ("margins-no-autowrap", 24, 80, MARGINS + CSI + "?7l" + rows_of(
        CSI + "%(row)d;50Habc", CSI + "%(row)d;38Habcd", CSI + "%(row)d;78Habcde"), VT420_XTERM),
    ("margins-insert", 24, 80, MARGINS + rows_of(
        "", CSI + "%(row)d;50HXYZ", CSI + "%(row)d;1H123456789ABC", CSI + "%(row)d;41HQRS" + CSI + "8;1H123456789ABC") +
     CSI + "4h" + rows_of(
        CSI + "%(row)d;50Habc", CSI + "%(row)d;50Habc", CSI + "%(row)d;3Hxy", CSI + "%(row)d;38Habcd",
        CSI + "%(row)d;80Habc") + CSI + "4l", VT420_XTERM),
    ("margins-cursor-steps", 24, 80, MARGINS + rows_of(
        CSI + "%(row)d;50H" + CSI + "5Cx", CSI + "%(row)d;38H" + CSI + "5Cx", CSI + "%(row)d;12H" + CSI + "5Dx",
        CSI + "%(row)d;50H" + CSI + "45Dx", CSI + "%(row)d;5H" + CSI + "2Dx", CSI + "%(row)d;10H\bx",
        CSI + "%(row)d;41H\bx", CSI + "%(row)d;3H\b\bx", CSI + "%(row)d;50H" + CSI + "Bx",
        CSI + "%(row)d;50HXYZ" + CSI + "%(row)d;50H" + CSI + "K",
        CSI + "%(row)d;45HXYZ" + CSI + "%(row)d;50H" + CSI + "1K",
        CSI + "%(row)d;50HXYZ" + CSI + "%(row)d;50H" + CSI + "2X"), VT420_XTERM),
    ("margins-bottom", 24, 80, "".join(CSI + "%d;1H" % r + "%02d" % r * 40 for r in range(1, 25)) + MARGINS +
     CSI + "24;79Habcd" + CSI + "24;60H\nx" + CSI + "24;5H\nx" + CSI + "24;20H\nx", VT420_XTERM),
    ("status-line-type-then-report", 24, 80,
     CSI + "0$~" + CSI + "999;999H" + CSI + "6nX" + CSI + "$~" + CSI + "25;1H" + CSI + "6nY" + CSI + "1$~" +
     CSI + "99;40H" + CSI + "6nZ",
     {"emulations": ["vt420"], "compare": ["replies"]}),
    ("margins-wide", 24, 80, MARGINS + CSI + "1;40H\u4e2dx" + CSI + "3;50H\u4e2dx" + CSI + "5;50HXYZ" + CSI + "4h" +
     CSI + "5;50H\u4e2d" + CSI + "7;40H\u4e2dx" + CSI + "4l", VT420_XTERM),
]


# Where a case starts: the top left corner. A fresh screen of ours has its cursor on the
# last row (our reset puts it there); the case "fresh-screen" shows that on its own.
HOME = CSI + "H"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default=os.path.join(HERE, "corpus", "cases"))
    parser.add_argument("--xterm", action="store_true", help="record real xterm's screens (Xvfb, xterm)")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for name, rows, cols, stream, extras in CASES:
        extras = dict(extras)
        emulations = extras.pop("emulations", EMULATIONS)
        xterm = extras.pop("xterm", None)
        for emulation in emulations:
            base = os.path.join(args.out, "%s-%s" % (name, emulation))
            with open(base + ".bin", "wb") as f:
                f.write(((HOME if stream else "") + stream).encode("utf-8"))
            with open(base + ".json", "w") as f:
                json.dump(dict({"rows": rows, "cols": cols, "emulation": emulation, "source": "make_cases.py"},
                               **extras), f, indent=1)
                f.write("\n")
            if xterm and args.xterm:
                screen = subprocess.run([sys.executable, os.path.join(HERE, "xterm_x11_replay.py"), "--rows", str(rows),
                                         "--cols", str(cols), "--terminal", xterm, base + ".bin"],
                                        stdout=subprocess.PIPE, check=True).stdout
                with open(base + ".xterm", "wb") as f:
                    f.write(screen)
    return 0


if __name__ == "__main__":
    sys.exit(main())
