"""Runs the screen printers (the two reference engines and brisvale-replay) on a byte
file and reads back what they print: the screen's rows and the cursor.

Every printer writes one line per screen row (UTF-8, trailing blanks removed) and then
the line "cursor ROW COL". Used by the runner checks and by the differential harness.
"""
import os
import subprocess
import tempfile
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
XTERM_SCRIPT = os.path.join(HERE, "xterm_replay.mjs")


@dataclass
class Screen:
    rows: list      # one str per screen row
    cursor: tuple   # (row, col), 0-based

    def text(self):
        return "\n".join(self.rows) + "\ncursor %d %d\n" % self.cursor


class RunError(Exception):
    pass


def parse(output, rows):
    """Reads a printer's output into a Screen; raises RunError when it is malformed."""
    lines = output.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if len(lines) != rows + 1:
        raise RunError("expected %d rows and a cursor line, got %d lines" % (rows, len(lines)))
    last = lines[-1].split()
    if len(last) != 3 or last[0] != "cursor" or not last[1].isdigit() or not last[2].isdigit():
        raise RunError("last line is not 'cursor ROW COL': %r" % lines[-1])
    return Screen(lines[:-1], (int(last[1]), int(last[2])))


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


def vterm_command(vterm, path, rows, cols):
    return [vterm, "--rows", str(rows), "--cols", str(cols), path]


def xterm_command(path, rows, cols, script=XTERM_SCRIPT):
    return ["node", script, "--rows", str(rows), "--cols", str(cols), path]


def ours_command(replay, emulate, path, rows, cols):
    return [replay, "--emulate", str(emulate), "--rows", str(rows), "--cols", str(cols), path]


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
    return "\n".join(out)


def run_xterm_batch(jobs, script=XTERM_SCRIPT, timeout=600):
    """Replays many (path, rows, cols) in one xterm.js process; returns [(Screen, error)]."""
    import json
    request = json.dumps([{"rows": r, "cols": c, "path": p} for p, r, c in jobs])
    try:
        done = subprocess.run(["node", script, "--batch"], input=request.encode(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout)
    except (OSError, subprocess.TimeoutExpired) as err:
        return [(None, "xterm batch: %s" % err)] * len(jobs)
    if done.returncode != 0:
        error = "xterm batch exited %d: %s" % (done.returncode, done.stderr.decode("utf-8", "replace").strip())
        return [(None, error)] * len(jobs)
    results = []
    for (path, rows, _), out in zip(jobs, json.loads(done.stdout.decode("utf-8"))):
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
