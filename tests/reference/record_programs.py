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

The colour-terminal scenarios (vim, less, man, htop, top, mc, nano, dialog, tmux and
ls --color in the C.UTF-8 locale under TERM=linux and TERM=xterm-256color, at 80x24 and
120x40, over a file of CJK, emoji and combining accents) go to corpus/real: what a
person sees who logs in from a Linux desktop's terminal settings. They replay in our
Linux console (TERM=linux) and in our VT220 (TERM=xterm-256color: the programs send the
xterm forms, 256 colours among them, whatever our terminal is).

    record_programs.py [--out DIR] [--utf8-out DIR] [--real-out DIR] [--only NAME ...]
                       [--locale C|C.UTF-8|all]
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
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
QUIET = 0.6
FIRST_OUTPUT = 16  # bytes a program may write before it starts drawing (man: a CR)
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


# The colour terminals' scenarios (CJK stands for the file of wide and combining
# characters), and the emulation each TERM replays in.
REAL_TERMS = ["linux", "xterm-256color"]
REAL_EMULATION = {"linux": "linux", "xterm-256color": "vt220"}
REAL_SIZES = [(24, 80), (40, 120)]
REAL_SCENARIOS = [
    ("vim", ["vim", "-u", "NONE", "-i", "NONE", "-N", "-n", "-c", "syntax on", "-c", "set number", "CJK"],
     ["ohello \u4e16\u754c" + ESC, ":q!\r"], REAL_SIZES, REAL_TERMS),
    ("less", ["less", "CJK"], [" ", "q"], REAL_SIZES, REAL_TERMS),
    # At 120 columns man's first page came only after the time limit here: 80x24 only.
    ("man", ["man", "ls"], ["q"], [(24, 80)], REAL_TERMS),
    ("htop", ["htop", "-d", "600", "-u", "nobody"], ["q"], REAL_SIZES, REAL_TERMS),
    ("top", ["top", "-d", "600", "-u", "nobody"], ["q"], REAL_SIZES, REAL_TERMS),
    ("mc", ["mc", "-u", "-x"], ["\x1b0"], [(24, 80)], REAL_TERMS),
    ("nano", ["nano", "--ignorercfiles", "CJK"], ["\x18"], REAL_SIZES, REAL_TERMS),
    ("dialog", ["dialog", "--colors", "--menu", "Pick a zone \u2014 \u5009\u5eab", "15", "50", "4",
                "a", "Aisles \u901a\u8def", "b", "Bulk", "c", "Cold room"],
     ["c", "\r"], [(24, 80)], REAL_TERMS),
    ("tmux", ["tmux", "-f", "/dev/null", "-S", "SOCKET", "new-session", "less", "CJK"], [" ", "q"],
     REAL_SIZES, REAL_TERMS),
    # After "clear", as a person lists a directory; the renditions are compared too.
    ("ls-color", ["sh", "-c", "clear; exec ls --color=always -l --time-style=+ -n LSDIR"], [], [(24, 80)],
     REAL_TERMS, {"compare": ["attrs"]}),
]


def sample_cjk():
    """Wide characters (CJK, emoji), combining accents and a line of 45 CJK characters
    that wraps 40 + 5 at 80 columns."""
    lines = [
        "Lager \u5009\u5eab \u5728\u5eab \u51fa\u8377 \u5165\u8377 | \ucc3d\uace0 \uc7ac\uace0 | \u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8",
        "\u5e93\u5b58\u62a5\u544a: \u6258\u76d8 12 \u7bb1 7 \u67b6 3 (\u5168\u89d2\uff21\uff22\uff23\uff11\uff12\uff13)",
        "emoji \U0001f4e6 box \U0001f69a truck \u2705 done \U0001f600 smile \U0001f44d ok",
        "accents: cafe\u0301 nin\u0303o u\u0308ber A\u030a e\u0301\u0327 x\u0332y\u0332",
        "\u4e00" * 45,
        "tab\there \u5009\tafter wide",
    ]
    for i in range(1, 61):
        lines.append("%03d \u54c1\u76ee SKU-%04d \u6570\u91cf %3d cafe\u0301 \U0001f4e6" % (i, i * 37 % 9973, i * 13 % 500))
    return "\n".join(lines) + "\n"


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


def make_listing(path):
    """A directory whose long listing shows each colour class of LS_COLORS."""
    os.makedirs(os.path.join(path, "aisles"))
    os.makedirs(os.path.join(path, "shared"), mode=0o777)
    os.chmod(os.path.join(path, "shared"), 0o1777)
    os.makedirs(os.path.join(path, "open"))
    os.chmod(os.path.join(path, "open"), 0o777)
    for name, mode in (("count.sh", 0o755), ("labels.tar", 0o644), ("photo.png", 0o644), ("run.log", 0o644),
                       ("\u5728\u5eab.txt", 0o644)):
        with open(os.path.join(path, name), "w") as f:
            f.write("x" * 10)
        os.chmod(os.path.join(path, name), mode)
    os.symlink("aisles", os.path.join(path, "link"))
    os.symlink("missing", os.path.join(path, "broken"))
    for name in os.listdir(path):
        os.utime(os.path.join(path, name), (0, 0), follow_symlinks=False)


class Program:
    def __init__(self, argv, term, rows, cols, home, cwd, locale="C"):
        self.stream = b""
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            env = {"PATH": "/usr/bin:/bin", "HOME": home, "TERM": term, "LANG": locale, "LC_ALL": locale,
                   "LESSHISTFILE": "-", "SHELL": "/bin/sh", "MANPAGER": "less", "MAN_KEEP_FORMATTING": "",
                   "LS_COLORS": "di=01;34:ln=01;36:ex=01;32:*.tar=01;31:*.png=38;5;208:*.log=38;2;170;170;0:"
                                "or=40;31;01:st=37;44:ow=34;42"}
            os.chdir(cwd)  # the file is named relatively, so its name on screen never varies
            os.execvpe(argv[0], argv, env)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def settle(self):
        """Reads until the program has been quiet for QUIET seconds (at its start: after its
        first output, as man takes its time to format a page); False once it ended."""
        deadline = time.time() + STEP_LIMIT
        last = time.time() if len(self.stream) > FIRST_OUTPUT else deadline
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


def record(name, argv, steps, term, rows, cols, args, sample, out, locale="C", extras=None):
    base = "%s-%s-%dx%d" % (name, term, cols, rows)
    home = tempfile.mkdtemp(prefix="bv-home-")
    names = {"FILE": os.path.basename(sample), "UTF8": "stock-utf8.txt", "CJK": "stock-cjk.txt",
             "LSDIR": "listing", "SOCKET": os.path.join(home, "tmux.sock")}
    program = Program([" ".join(names.get(w, w) for w in a.split(" ")) for a in argv], term, rows, cols, home, os.path.dirname(sample), locale)
    keys = []
    try:
        program.settle()
        save(out, base, 0, program.stream, term, rows, cols, argv, keys, extras)
        for number, step in enumerate(steps, 1):
            os.write(program.fd, step.encode())
            keys.append(step)
            alive = program.settle()
            save(out, base, number, program.stream, term, rows, cols, argv, keys, extras)
            if not alive:
                break
    finally:
        program.close()
        if argv[0] == "tmux":  # its server outlives the client on a hang-up
            subprocess.run(["tmux", "-S", names["SOCKET"], "kill-server"], stderr=subprocess.DEVNULL)
        shutil.rmtree(home, ignore_errors=True)
    print("%s: %d screens, %d bytes" % (base, len(keys) + 1, len(program.stream)))


def save(out, base, number, data, term, rows, cols, argv, keys, extras=None):
    path = os.path.join(out, "%s-%02d" % (base, number))
    with open(path + ".bin", "wb") as f:
        f.write(data)
    meta = {"rows": rows, "cols": cols, "emulation": REAL_EMULATION.get(term, term), "term": term,
            "source": " ".join(argv), "keys": keys}
    meta.update(extras or {})
    with open(path + ".json", "w") as f:
        json.dump(meta, f, indent=1)
        f.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default=os.path.join(HERE, "corpus", "programs"))
    parser.add_argument("--utf8-out", default=os.path.join(HERE, "corpus", "utf8"))
    parser.add_argument("--real-out", default=os.path.join(HERE, "corpus", "real"))
    parser.add_argument("--only", nargs="*", help="scenario names to record")
    parser.add_argument("--locale", choices=["C", "C.UTF-8", "all"], default="all",
                        help="record only the scenarios of this locale")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    os.makedirs(args.utf8_out, exist_ok=True)
    os.makedirs(args.real_out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="bv-programs-") as tmp:
        sample = os.path.join(tmp, "stock.txt")
        with open(sample, "w") as f:
            f.write(sample_text())
        with open(os.path.join(tmp, "stock-utf8.txt"), "w", encoding="utf-8") as f:
            f.write(sample_utf8())
        with open(os.path.join(tmp, "stock-cjk.txt"), "w", encoding="utf-8") as f:
            f.write(sample_cjk())
        make_listing(os.path.join(tmp, "listing"))
        for scenarios, out, locale in ((SCENARIOS, args.out, "C"), (UTF8_SCENARIOS, args.utf8_out, "C.UTF-8"),
                                       (REAL_SCENARIOS, args.real_out, "C.UTF-8")):
            for name, argv, steps, sizes, terms, *extras in scenarios:
                if (args.only and name not in args.only) or args.locale not in ("all", locale):
                    continue
                if shutil.which(argv[0]) is None:
                    print("%s: not installed, skipped" % argv[0])
                    continue
                for rows, cols in sizes:
                    for term in terms:
                        record(name, argv, steps, term, rows, cols, args, sample, out, locale, *extras)
    return 0


if __name__ == "__main__":
    sys.exit(main())
