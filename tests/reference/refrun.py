"""Runs the screen printers (the two reference engines and brisvale-replay) on a byte
file and reads back what they print: the screen's rows and the cursor.

Every printer writes one line per screen row (UTF-8, trailing blanks removed) and then
the line "cursor ROW COL". Asked for them, the references add the line "replies BYTES"
(what the terminal sent to the host) and one line "attrs ROW RUNS" per row (the cells'
renditions, see vterm_replay.cpp); brisvale-replay's --cells lines are read into the same
renditions. Used by the runner checks and by the differential harness.
"""
import dataclasses
import os
import subprocess
import tempfile
import unicodedata
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
XTERM_SCRIPT = os.path.join(HERE, "xterm_replay.mjs")


@dataclass
class Screen:
    rows: list      # one str per screen row
    cursor: tuple   # (row, col), 0-based
    replies: bytes = None   # what the terminal sent to the host, when asked for
    attrs: list = None      # per row, the runs "FIRST-LAST:FLAGS" of rendered cells, when asked for

    def text(self):
        return "\n".join(self.rows) + "\ncursor %d %d\n" % self.cursor


# Our cells' rendition bits (lib/te/te/te.h) and the flags the references print for them.
OUR_FLAGS = ((0x100000, "b"), (0x200000, "u"), (0x400000, "k"), (0x800000, "r"))
OUR_COLOURS = 0xFF000000    # foreground in the low nibble, background in the high one; all set: the normal colours


def our_flags(attr):
    flags = "".join(f for bit, f in OUR_FLAGS if attr & bit)
    colour = (attr & OUR_COLOURS) >> 24
    if colour != 0xFF and colour & 0xF == colour >> 4:
        flags += "s"
    return flags


def runs(flags):
    """" FIRST-LAST:FLAGS" for each run of equal, non-empty flags in a row's list."""
    out, start = [], 0
    for c in range(1, len(flags) + 1):
        if c == len(flags) or flags[c] != flags[start]:
            if flags[start]:
                out.append("%d-%d:%s" % (start, c - 1, flags[start]))
            start = c
    return out


def cells_to_attrs(line, cols):
    """brisvale-replay's "cells ROW line LL FIRST-LAST:HEX ..." as the references' attrs runs."""
    flags = [""] * cols
    for run in line.split()[4:]:
        span, attr = run.split(":")
        first, last = (int(x) for x in span.split("-"))
        for c in range(first, min(last, cols - 1) + 1):
            flags[c] = our_flags(int(attr, 16))
    return runs(flags)


COLS_MAX = 250   # more columns than any screen a printer prints


class RunError(Exception):
    pass


def parse(output, rows):
    """Reads a printer's output into a Screen; raises RunError when it is malformed."""
    lines = output.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if len(lines) < rows + 1:
        raise RunError("expected %d rows and a cursor line, got %d lines" % (rows, len(lines)))
    last = lines[rows].split()
    if len(last) != 3 or last[0] != "cursor" or not last[1].isdigit() or not last[2].isdigit():
        raise RunError("line %d is not 'cursor ROW COL': %r" % (rows + 1, lines[rows]))
    screen = Screen(lines[:rows], (int(last[1]), int(last[2])))
    for line in lines[rows + 1:]:
        kind = line.split(" ", 1)[0]
        if kind == "replies":
            screen.replies = unescape_replies(line)
        elif kind in ("attrs", "cells"):
            screen.attrs = screen.attrs or []
            screen.attrs.append(line.split()[2:] if kind == "attrs" else cells_to_attrs(line, COLS_MAX))
        else:
            raise RunError("unexpected line after the cursor: %r" % line)
    if screen.attrs is not None and len(screen.attrs) != rows:
        raise RunError("expected %d attrs lines, got %d" % (rows, len(screen.attrs)))
    return screen


def run(command, rows, timeout=60):
    """Runs one printer command; returns (Screen, None) or (None, error text)."""
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    except (OSError, subprocess.TimeoutExpired) as err:
        return None, "%s: %s" % (command[0], err)
    if done.returncode != 0:
        return None, "%s exited %d: %s" % (" ".join(command), done.returncode,
                                            done.stderr.decode("utf-8", "replace").strip())
    try:
        return parse(done.stdout.decode("utf-8", "replace"), rows), None
    except RunError as err:
        return None, "%s: %s" % (" ".join(command), err)


def vterm_command(vterm, path, rows, cols, keys=None, replies=False, attrs=False):
    return ([vterm, "--rows", str(rows), "--cols", str(cols)] + (["--keys", keys] if keys else []) +
            (["--replies"] if replies else []) + (["--attrs"] if attrs else []) + [path])


def xterm_command(path, rows, cols, script=XTERM_SCRIPT):
    return ["node", script, "--rows", str(rows), "--cols", str(cols), path]


def ours_command(replay, emulate, path, rows, cols, keys=None, replies=False, attrs=False):
    return ([replay, "--emulate", str(emulate), "--rows", str(rows), "--cols", str(cols)] +
            (["--keys", keys] if keys else []) + (["--replies"] if replies else []) +
            (["--cells"] if attrs else []) + [path])


def unescape_replies(line):
    r"""The bytes of a "replies ..." line: printable ASCII as itself, "\\" and "\xHH"."""
    text = line[len("replies "):] if line.startswith("replies ") else line
    out = bytearray()
    i = 0
    while i < len(text):
        if text.startswith("\\\\", i):
            out.append(0x5C)
            i += 2
        elif text.startswith("\\x", i) and i + 4 <= len(text):
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            out.append(ord(text[i]) & 0xFF)
            i += 1
    return bytes(out)


def with_file(data, fn):
    """Writes bytes to a temporary file, calls fn(path), removes the file."""
    fd, path = tempfile.mkstemp(prefix="bv-ref-", suffix=".bin")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        return fn(path)
    finally:
        os.unlink(path)


def diff(a, b, name_a, name_b):
    """A short description of where two screens differ (empty when equal)."""
    out = []
    for i in range(max(len(a.rows), len(b.rows))):
        ra = a.rows[i] if i < len(a.rows) else "<none>"
        rb = b.rows[i] if i < len(b.rows) else "<none>"
        if ra != rb:
            out.append("  row %2d %-6s %r\n         %-6s %r" % (i, name_a, ra, name_b, rb))
    if a.cursor != b.cursor:
        out.append("  cursor %s %s, %s %s" % (name_a, a.cursor, name_b, b.cursor))
    if a.replies != b.replies:
        out.append("  replies %s %r\n          %s %r" % (name_a, a.replies, name_b, b.replies))
    for i in range(len(a.attrs or b.attrs or [])):
        ra = a.attrs[i] if a.attrs and i < len(a.attrs) else None
        rb = b.attrs[i] if b.attrs and i < len(b.attrs) else None
        if ra != rb:
            out.append("  attrs %2d %-6s %s\n           %-6s %s" % (i, name_a, ra, name_b, rb))
    return "\n".join(out)


def run_xterm_batch(jobs, script=XTERM_SCRIPT, timeout=600):
    """Replays many (path, rows, cols[, replies, attrs]) in one xterm.js process; returns
    [(Screen, error)]."""
    import json
    request = json.dumps([{"rows": j[1], "cols": j[2], "path": j[0], "replies": len(j) > 3 and j[3],
                           "attrs": len(j) > 4 and j[4]} for j in jobs])
    try:
        done = subprocess.run(["node", script, "--batch"], input=request.encode(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout)
    except (OSError, subprocess.TimeoutExpired) as err:
        return [(None, "xterm batch: %s" % err)] * len(jobs)
    if done.returncode != 0:
        error = "xterm batch exited %d: %s" % (done.returncode, done.stderr.decode("utf-8", "replace").strip())
        return [(None, error)] * len(jobs)
    results = []
    for (path, rows, *_), out in zip(jobs, json.loads(done.stdout.decode("utf-8"))):
        if isinstance(out, dict):
            results.append((None, "xterm: %s" % out.get("error")))
            continue
        try:
            results.append((parse(out, rows), None))
        except RunError as err:
            results.append((None, "xterm %s: %s" % (path, err)))
    if len(results) != len(jobs):
        return [(None, "xterm batch printed %d screens for %d files" % (len(results), len(jobs)))] * len(jobs)
    return results


class CodeSpace:
    """How our code space shows each character, found by asking brisvale-replay.

    Our cells hold characters of the code space, not Unicode: a character outside it
    shows as the nearest character the code space has (the code-page file's fallbacks,
    e.g. U+25C6 as the diamond U+2666) or as "?", in as many columns as the host counts
    for it; and a combining mark joins the letter before it only where the precomposed
    Latin letter (U+00C0 to U+017F) is in the code space, else it is dropped. A
    reference's screen is compared with ours as our code space would show it: each mark
    joined to its letter or dropped so, mark by mark as they came, and each character
    made what ours prints for it written alone. Only the glyph is forgiven: where a
    character stands and how many columns it takes are compared as they are.
    """

    BATCH = 20
    LATIN = range(0xC0, 0x180)

    def __init__(self, replay):
        self.replay = replay
        self.shown = {}    # (emulate, character) -> what ours prints for it

    def learn(self, emulate, chars):
        """Asks brisvale-replay about the characters not asked about yet: each written
        alone at the start of a row."""
        todo = sorted(c for c in set(chars) if ord(c) >= 0x80 and (emulate, c) not in self.shown)
        for i in range(0, len(todo), self.BATCH):
            batch = todo[i:i + self.BATCH]
            data = b"\x1b[H\x1b[2J" + b"".join(b"\x1b[%d;1H" % (n + 1) + c.encode("utf-8")
                                              for n, c in enumerate(batch))
            rows = len(batch) + 1
            screen, error = with_file(data, lambda p: run(ours_command(self.replay, emulate, p, rows, 20), rows))
            # A replay that fails leaves the characters as they are: the recordings'
            # own replays show the fault. So does one that shows nothing for it.
            for n, c in enumerate(batch):
                self.shown[(emulate, c)] = screen.rows[n][:1] if not error and screen.rows[n] else c

    def show(self, emulate, c):
        if ord(c) < 0x80:
            return c
        if (emulate, c) not in self.shown:
            self.learn(emulate, [c])
        return self.shown[(emulate, c)]

    def has(self, emulate, c):
        """Whether the code space holds the character itself."""
        return self.show(emulate, c) == c

    @staticmethod
    def is_mark(c):
        return unicodedata.category(c) in ("Mn", "Me")

    def as_ours(self, emulate, screen):
        """The screen as our code space shows it."""
        def line(text):
            out = []
            for c in text:
                if not self.is_mark(c):
                    out.append(c)
                    continue
                joined = unicodedata.normalize("NFC", out[-1] + c) if out else ""
                if len(joined) == 1 and ord(joined) in self.LATIN and self.has(emulate, joined):
                    out[-1] = joined
            # A mark dropped from a cell of its own leaves a blank, which the printed
            # form does not keep at a row's end.
            return "".join(self.show(emulate, c) for c in out).rstrip(" ")
        return dataclasses.replace(screen, rows=[line(r) for r in screen.rows])

    def prepare(self, emulate, screens):
        """as_ours() of each screen, the characters of all learned at once first."""
        self.learn(emulate, {c for s in screens if s for r in s.rows for c in r if not self.is_mark(c)})
        return [self.as_ours(emulate, s) if s else s for s in screens]
