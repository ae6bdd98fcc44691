#!/usr/bin/env python3
"""Records real full-screen programs for the differential harness.

Each scenario runs one program (less, vim, nano, dialog, htop) on a pseudo-terminal of a
fixed size under TERM=vt100, vt220 and linux, in the C locale (7-bit output, line
drawing through the terminal's own character sets), with an empty home directory so no
personal settings change what is drawn. After the program has drawn its first screen,
and after each key step of the scenario, everything it wrote so far is saved as one
corpus file, so every file replays on its own from a reset terminal:

    corpus/programs/<scenario>-<term>-<cols>x<rows>-<step>.bin   the bytes
    corpus/programs/<scenario>-<term>-<cols>x<rows>-<step>.json  rows, columns, emulation, keys

A program is taken to have finished drawing when it has written nothing for QUIET
seconds. Keys are sent as a person types them (arrow keys are avoided: their bytes
depend on the terminal's keypad mode).

    record_programs.py [--out DIR] [--only NAME ...]
"""
import argparse
import fcntl
import json
import os
import pty
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
QUIET = 0.6
STEP_LIMIT = 15.0
TERMS = ["vt100", "vt220", "linux"]
ESC = "\x1b"

# name, command (FILE stands for the sample text file), key steps, sizes as (rows, cols)
# and the terminals to record under.
SCENARIOS = [
    ("less", ["less", "FILE"],
     [" ", "G", "g/line 042\r", "q"], [(24, 80)], TERMS),
    ("less", ["less", "FILE"],
     [" ", "q"], [(24, 132)], ["vt220"]),
    ("vim", ["vim", "-u", "NONE", "-i", "NONE", "-N", "-n", "FILE"],
     ["40G", "ohello, world" + ESC, ":set number\r", "dd", ":q!\r"], [(24, 80)], TERMS),
    ("vim", ["vim", "-u", "NONE", "-i", "NONE", "-N", "-n", "FILE"],
     ["ohello, wide world" + ESC, ":q!\r"], [(24, 132)], ["vt220"]),
    ("nano", ["nano", "--ignorercfiles", "FILE"],
     ["\x16", "inserted text", "\x18", "n"], [(24, 80)], TERMS),
    ("dialog-menu", ["dialog", "--menu", "Pick a warehouse zone", "15", "50", "6",
                     "a", "Aisles", "b", "Bulk storage", "c", "Cold room", "d", "Docks"],
     ["c", "\r"], [(24, 80)], TERMS),
    ("dialog-checklist", ["dialog", "--checklist", "Print which labels?", "15", "50", "5",
                          "1", "Pallet", "on", "2", "Carton", "off", "3", "Shelf", "off"],
     ["2", " ", "\r"], [(24, 80)], TERMS),
    ("htop", ["htop", "-d", "600", "-u", "nobody"],  # no list of this machine's processes
     ["q"], [(24, 80)], TERMS),
]


def sample_text():
    """A file with numbered lines, tabs, long lines that wrap and trailing blanks."""
    lines = []
    for i in range(1, 301):
        if i % 17 == 0:
            lines.append("line %03d " % i + "long line that wraps around the right margin " * 4)
        elif i % 5 == 0:
            lines.append("line %03d\tcol\ttabbed\tfields   " % i)
        else:
            lines.append("line %03d item %-10s qty %5d" % (i, "SKU-%04d" % (i * 37 % 9973), i * 13 % 500))
    return "\n".join(lines) + "\n"


class Program:
    def __init__(self, argv, term, rows, cols, home, cwd):
        self.stream = b""
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            env = {"PATH": "/usr/bin:/bin", "HOME": home, "TERM": term, "LANG": "C", "LC_ALL": "C",
                   "LESSHISTFILE": "-", "SHELL": "/bin/sh"}
            os.chdir(cwd)  # the file is named relatively, so its name on screen never varies
            os.execvpe(argv[0], argv, env)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def settle(self):
        """Reads until the program has been quiet for QUIET seconds; False once it ended."""
        deadline = time.time() + STEP_LIMIT
        last = time.time()
        while time.time() < deadline:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if ready:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    return False
                if not data:
                    return False
                self.stream += data
                last = time.time()
            elif time.time() - last >= QUIET:
                return True
        return True

    def close(self):
        os.close(self.fd)
        for sig in (signal.SIGHUP, signal.SIGKILL):
            try:
                os.kill(self.pid, sig)
            except ProcessLookupError:
                pass
            for _ in range(20):
                if os.waitpid(self.pid, os.WNOHANG)[0] == self.pid:
                    return
                time.sleep(0.05)


def record(name, argv, steps, term, rows, cols, args, sample):
    base = "%s-%s-%dx%d" % (name, term, cols, rows)
    home = tempfile.mkdtemp(prefix="bv-home-")
    program = Program([os.path.basename(sample) if a == "FILE" else a for a in argv],
                      term, rows, cols, home, os.path.dirname(sample))
    keys = []
    try:
        program.settle()
        save(args, base, 0, program.stream, term, rows, cols, argv, keys)
        for number, step in enumerate(steps, 1):
            os.write(program.fd, step.encode())
            keys.append(step)
            alive = program.settle()
            save(args, base, number, program.stream, term, rows, cols, argv, keys)
            if not alive:
                break
    finally:
        program.close()
        shutil.rmtree(home, ignore_errors=True)
    print("%s: %d screens, %d bytes" % (base, len(keys) + 1, len(program.stream)))


def save(args, base, number, data, term, rows, cols, argv, keys):
    path = os.path.join(args.out, "%s-%02d" % (base, number))
    with open(path + ".bin", "wb") as f:
        f.write(data)
    meta = {"rows": rows, "cols": cols, "emulation": term, "source": " ".join(argv),
            "keys": keys}
    with open(path + ".json", "w") as f:
        json.dump(meta, f, indent=1)
        f.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default=os.path.join(HERE, "corpus", "programs"))
    parser.add_argument("--only", nargs="*", help="scenario names to record")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="bv-programs-") as tmp:
        sample = os.path.join(tmp, "stock.txt")
        with open(sample, "w") as f:
            f.write(sample_text())
        for name, argv, steps, sizes, terms in SCENARIOS:
            if args.only and name not in args.only:
                continue
            if shutil.which(argv[0]) is None:
                print("%s: not installed, skipped" % argv[0])
                continue
            for rows, cols in sizes:
                for term in terms:
                    record(name, argv, steps, term, rows, cols, args, sample)
    return 0


if __name__ == "__main__":
    sys.exit(main())
