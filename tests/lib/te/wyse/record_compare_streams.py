#!/usr/bin/env python3
"""Records the host output of the same full-screen programs run under the terminal
types of the Wyse family and under vt220, on a pseudo-terminal of 24 x 80, into
tests/data/te-streams/compare/PROGRAM.TERM.bin. test_compare.cpp replays each Wyse
stream through brisvale-replay and compares its text with the vt220 stream's.

    python3 tests/lib/te/wyse/record_compare_streams.py

Each program is given a fixed input file, a few keys after it starts, and is stopped
(not quit, so its screen stays) once its output has been quiet for a while.
"""
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "..", "data", "te-streams", "compare")

TERMS = ["vt220", "wy60", "wy50", "tvi950", "tvi925", "ibm3151"]

TEXT = "".join(f"line {i:03d}: the quick brown fox jumps over the lazy dog {i * 7 % 97:02d}\n" for i in range(1, 121))

PROGRAMS = {
    # name: (argv, keys sent after start, with a pause before each)
    "dialog": (["dialog", "--title", "Stock", "--msgbox", "Pallet 42 moved to bay 7.\nConfirm the count.", "10", "44"], []),
    "less": (["less", "-S", "{text}"], [b" ", b"/fox jumps over the lazy dog 3\r"]),
    "dialogmenu": (["dialog", "--menu", "Pick a bay", "15", "40", "6", "1", "Bay one", "2", "Bay two",
                    "3", "Bay three", "4", "Bay four"], [b"j"]),
}


def record(argv, keys, term):
    pid, fd = pty.fork()
    if pid == 0:
        env = {"TERM": term, "PATH": "/usr/bin:/bin", "HOME": "/tmp", "LANG": "C", "LC_ALL": "C",
               "TERMINFO_DIRS": "/usr/share/terminfo:/lib/terminfo"}
        os.execvpe(argv[0], argv, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    os.kill(pid, signal.SIGWINCH)
    out = bytearray()

    def drain(quiet):
        last = time.time()
        while time.time() - last < quiet:
            r, _, _ = select.select([fd], [], [], 0.05)
            if r:
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    return
                if not data:
                    return
                out.extend(data)
                last = time.time()

    drain(0.8)
    for k in keys:
        os.write(fd, k)
        drain(0.6)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    os.close(fd)
    return bytes(out)


def main():
    os.makedirs(OUT, exist_ok=True)
    textfile = "/tmp/bv-compare-text.txt"
    with open(textfile, "w") as f:
        f.write(TEXT)
    for name, (argv, keys) in PROGRAMS.items():
        argv = [a.replace("{text}", textfile) for a in argv]
        for term in TERMS:
            data = record(argv, keys, term)
            with open(os.path.join(OUT, f"{name}.{term}.bin"), "wb") as f:
                f.write(data)
            print(f"{name}.{term}: {len(data)} bytes", file=sys.stderr)


if __name__ == "__main__":
    main()
