#!/usr/bin/env python3
"""Records real full-screen programs for the differential harness.

Each scenario runs one program (less, vim, nano, dialog, htop) on a pseudo-terminal of a
fixed size under TERM=vt100, vt220 and linux, in the C locale (7-bit output, line
drawing through the terminal's own character sets), with an empty home directory so no
personal settings change what is drawn. The UTF-8 scenarios (man, htop, mc, dialog, vim
and less in the C.UTF-8 locale, where programs print Unicode box drawing, dashes,
quotes, arrows and shapes) go to corpus/utf8 instead. After the program has drawn its first screen,
and after each key step of the scenario, everything it wrote so far is saved as one
corpus file, so every file replays on its own from a reset terminal:

    corpus/programs/<scenario>-<term>-<cols>x<rows>-<step>.bin   the bytes
    corpus/programs/<scenario>-<term>-<cols>x<rows>-<step>.json  rows, columns, emulation, keys
    corpus/utf8/...                                               the same for the UTF-8 scenarios

A program is taken to have finished drawing when it has written nothing for QUIET
seconds. Keys are sent as a person types them (arrow keys are avoided: their bytes
depend on the terminal's keypad mode).

    record_programs.py [--out DIR] [--utf8-out DIR] [--only NAME ...] [--locale C|C.UTF-8|all]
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

# The same kind of scenarios in a UTF-8 locale (UTF8 stands for the UTF-8 sample file).
UTF8_TERMS = ["linux", "vt220"]
UTF8_SCENARIOS = [
    ("man", ["man", "ls"], [" ", "q"], [(24, 80)], UTF8_TERMS),
    ("htop", ["htop", "-d", "600", "-u", "nobody"], ["q"], [(24, 80)], UTF8_TERMS),
    ("mc", ["mc", "-u", "-x"], [], [(24, 80)], UTF8_TERMS),
    ("dialog-checklist", ["dialog", "--checklist", "Print which labels? \u2014 \u201cpallet\u201d \u2026", "15", "50",
                          "5", "1", "Pallet", "on", "2", "Carton", "off", "3", "Shelf", "off"],
     ["2", " ", "\r"], [(24, 80)], UTF8_TERMS),
    ("vim", ["vim", "-u", "NONE", "-i", "NONE", "-N", "-n", "UTF8"],
     [":set list listchars=tab:\u2192\\ ,trail:\u00b7\r", ":q!\r"], [(24, 80)], UTF8_TERMS),
    ("less", ["less", "UTF8"], [" ", "q"], [(24, 80)], UTF8_TERMS),
]


def sample_utf8():
    """A UTF-8 file with the punctuation, arrows, shapes, signs and box drawing of
    everyday documents and program output."""
    lines = [
        "Stock report \u2014 zone \u201cB\u201d \u2013 \u2018cold room\u2019 \u2026 page 1",
        "\u2022 pallets \u2192 dock 4   \u2190 returns   \u2191 up \u2193 down \u21b5 enter",
        "\u2713 counted  \u2717 missing  \u2714 checked  \u2718 refused  \u2605 priority",
        "\u25b2 rising \u25bc falling \u25b6 next \u25c0 back \u25b3 \u25bd \u25cf \u25cb \u25a0 \u25a1 \u25c6 \u25c7",
        "qty \u2264 10 \u2265 2 \u2260 0 \u00b1 1 \u00d7 3 \u00f7 4 \u2248 5 \u221e \u2212 \u221a",
        "dagger\u2020 double\u2021 prime\u2032 seconds\u2033 per\u2030 non\u2010breaking \u2011 figure\u2012",
        "\u250c\u2500\u2500\u2500\u252c\u2500\u2500\u2500\u2510 \u2554\u2550\u2550\u2557 \u256d\u2500\u256e \u250f\u2501\u2513",
        "\u2502 A \u2502 B \u2502 \u2551  \u2551 \u2502 \u2502 \u2503 \u2503",
        "\u2514\u2500\u2500\u2500\u2534\u2500\u2500\u2500\u2518 \u255a\u2550\u2550\u255d \u2570\u2500\u256f \u2517\u2501\u251b",
        "blocks \u2588\u2589\u258a\u258b\u258c\u258d\u258e\u258f \u2581\u2582\u2583\u2584\u2585\u2586\u2587 \u2591\u2592\u2593",
    ]
    for i in range(1, 121):
        lines.append("line %03d \u2014 item \u201cSKU-%04d\u201d \u2192 qty %3d \u2713" % (i, i * 37 % 9973, i * 13 % 500))
    return "\n".join(lines) + "\n"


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
    def __init__(self, argv, term, rows, cols, home, cwd, locale="C"):
        self.stream = b""
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            env = {"PATH": "/usr/bin:/bin", "HOME": home, "TERM": term, "LANG": locale, "LC_ALL": locale,
                   "LESSHISTFILE": "-", "SHELL": "/bin/sh", "MANPAGER": "less", "MAN_KEEP_FORMATTING": ""}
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


def record(name, argv, steps, term, rows, cols, args, sample, out, locale="C"):
    base = "%s-%s-%dx%d" % (name, term, cols, rows)
    home = tempfile.mkdtemp(prefix="bv-home-")
    names = {"FILE": os.path.basename(sample), "UTF8": "stock-utf8.txt"}
    program = Program([names.get(a, a) for a in argv], term, rows, cols, home, os.path.dirname(sample), locale)
    keys = []
    try:
        program.settle()
        save(out, base, 0, program.stream, term, rows, cols, argv, keys)
        for number, step in enumerate(steps, 1):
            os.write(program.fd, step.encode())
            keys.append(step)
            alive = program.settle()
            save(out, base, number, program.stream, term, rows, cols, argv, keys)
            if not alive:
                break
    finally:
        program.close()
        shutil.rmtree(home, ignore_errors=True)
    print("%s: %d screens, %d bytes" % (base, len(keys) + 1, len(program.stream)))


def save(out, base, number, data, term, rows, cols, argv, keys):
    path = os.path.join(out, "%s-%02d" % (base, number))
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
    parser.add_argument("--utf8-out", default=os.path.join(HERE, "corpus", "utf8"))
    parser.add_argument("--only", nargs="*", help="scenario names to record")
    parser.add_argument("--locale", choices=["C", "C.UTF-8", "all"], default="all",
                        help="record only the scenarios of this locale")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    os.makedirs(args.utf8_out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="bv-programs-") as tmp:
        sample = os.path.join(tmp, "stock.txt")
        with open(sample, "w") as f:
            f.write(sample_text())
        with open(os.path.join(tmp, "stock-utf8.txt"), "w", encoding="utf-8") as f:
            f.write(sample_utf8())
        for scenarios, out, locale in ((SCENARIOS, args.out, "C"), (UTF8_SCENARIOS, args.utf8_out, "C.UTF-8")):
            for name, argv, steps, sizes, terms in scenarios:
                if (args.only and name not in args.only) or args.locale not in ("all", locale):
                    continue
                if shutil.which(argv[0]) is None:
                    print("%s: not installed, skipped" % argv[0])
                    continue
                for rows, cols in sizes:
                    for term in terms:
                        record(name, argv, steps, term, rows, cols, args, sample, out, locale)
    return 0


if __name__ == "__main__":
    sys.exit(main())
