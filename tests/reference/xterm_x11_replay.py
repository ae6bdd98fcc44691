#!/usr/bin/env python3
"""Real xterm as a screen printer: each byte file is written into a fresh xterm on a
private X display (Xvfb), and the screen is printed as brisvale-replay prints it: one
line per row (trailing blanks removed), then "cursor ROW COL" (0-based).

xterm is the reference where neither libvterm nor xterm.js has a feature, or where they
disagree (left and right margins above all). It is run by hand, not by CTest (a test
machine need not have a display server):

    xterm_x11_replay.py [--rows R] [--cols C] [--terminal vt420] FILE...

With several files each screen is preceded by a line "== FILE". A program inside the
xterm writes the file on a raw terminal, asks for the cursor position (CSI 6 n; in
origin mode xterm answers from the region's origin), and has xterm print the whole screen
through its printer command (DECPEX on, then CSI 0 i) into a file this script reads.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

# Runs inside the xterm: the stream, the cursor report, the screen print; then it waits
# to be ended, so that xterm keeps the screen until the print is read.
WRITER = r"""
import os, select, sys, tty
stream, cursor_path = sys.argv[1], sys.argv[2]
tty.setraw(0)
os.write(1, open(stream, "rb").read())
os.write(1, b"\x1b[6n")
answer = b""
while not answer.endswith(b"R"):
    if not select.select([0], [], [], 20)[0]:
        break
    answer += os.read(0, 64)
with open(cursor_path, "wb") as f:
    f.write(answer)
os.write(1, b"\x1b[?19h\x1b[0i")
select.select([], [], [])
"""


def start_display():
    """Xvfb on a display number it chooses itself, key repeat off as on every test's
    display; (process, display name)."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
                             "-r"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()


def wait_for(predicate, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def screen_of(display, path, rows, cols, terminal, work):
    printed = os.path.join(work, "screen.txt")
    cursor = os.path.join(work, "cursor.txt")
    for p in (printed, cursor):
        if os.path.exists(p):
            os.unlink(p)
    writer = os.path.join(work, "writer.py")
    with open(writer, "w") as f:
        f.write(WRITER)
    env = dict(os.environ, DISPLAY=display, LC_ALL="C.UTF-8")
    xterm = subprocess.Popen(
        ["xterm", "-ti", terminal, "-tn", "xterm", "-geometry", "%dx%d" % (cols, rows), "-u8",
         "-xrm", "XTerm*printerCommand: cat > " + printed, "-xrm", "XTerm*printAttributes: 0",
         "-xrm", "XTerm*printerAutoClose: true", "-xrm", "XTerm*printerExtent: true",
         "-e", sys.executable, writer, os.path.abspath(path), cursor],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        def whole():
            if not os.path.exists(printed):
                return False
            with open(printed, "rb") as f:
                return f.read().count(b"\n") >= rows
        if not wait_for(whole, 20):
            raise SystemExit("%s: xterm printed no whole screen" % path)
        with open(printed, "rb") as f:
            lines = f.read().decode("utf-8", "replace").split("\n")[:rows]
        with open(cursor, "rb") as f:
            answer = f.read().decode("ascii", "replace")
    finally:
        xterm.terminate()
        xterm.wait()
    row, col = answer.strip("\x1b[R").split(";")
    # xterm prints the second column of a wide character as U+FFFF.
    lines = [line.rstrip("\r").replace("\uffff", "").rstrip(" ") for line in lines]
    return "\n".join(lines) + "\ncursor %d %d\n" % (int(row) - 1, int(col) - 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", type=int, default=24)
    parser.add_argument("--cols", type=int, default=80)
    parser.add_argument("--terminal", default="vt420", help="xterm's -ti: vt100, vt220, vt420 ...")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    for tool in ("Xvfb", "xterm"):
        if not shutil.which(tool):
            raise SystemExit("%s is not installed (scripts/install-deps.sh installs it)" % tool)
    xvfb, display = start_display()
    try:
        with tempfile.TemporaryDirectory() as work:
            for path in args.files:
                if len(args.files) > 1:
                    print("== " + path)
                sys.stdout.write(screen_of(display, path, args.rows, args.cols, args.terminal, work))
                sys.stdout.flush()
    finally:
        xvfb.terminate()
        xvfb.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
