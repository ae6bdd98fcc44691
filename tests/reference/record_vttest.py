#!/usr/bin/env python3
"""Records vttest's screens for the differential harness.

vttest runs on a pseudo-terminal of 24 x 80 whose answers come from our own VT220
emulation: after each read, everything vttest wrote so far is replayed through
`brisvale-replay --emulate 12 --replies`, and whatever the engine has sent back beyond
what vttest already got is written to vttest. So every query the engine answers (device
attributes, status and cursor reports, DECRQSS, DECRQM ...) is answered as a session
would, and a query it leaves unanswered gets nothing; Return is typed as our engine
sends it (CR, or CR LF in new-line mode); vttest's verdict ("ok", "failed",
"Not expected") on the screens that judge the answers is then part of the recording, and
the references judge our screen with our answers in it.

For every menu entry named on the command line (default: 1, 2, 3, 6, 8 and 11.1 to
11.7; 11.8, xterm's own features, is left out: mouse and window operations no VT has)
vttest is started afresh and driven to that entry. An entry that opens a submenu
is explored entry by entry, down to MAX_DEPTH levels. Left out: toggles and choosers
that draw no screen of their own ("Specify G0" ...), the keyboard, mouse and locator
tests (they wait for keys a person types), a submenu met again under another path (the
VT220 tests inside the VT320 and VT420 menus), and an entry that keeps waiting for
answers this terminal does not give (more than MAX_SCREENS screens). Each time vttest
waits for Return,
everything it wrote since it started is saved as one corpus file, so every file replays
on its own from a reset terminal:

    corpus/vttest/vttest-<menu path>-<screen number>.bin   the bytes
    corpus/vttest/vttest-<menu path>-<screen number>.json  rows, columns, emulation, title

vttest is known to be waiting when it is blocked reading its terminal (from
/proc/PID/syscall) and has written nothing for a short while; where /proc cannot tell,
a longer quiet time is taken instead.

    record_vttest.py --vterm BUILD/bin/vterm-replay --replay BUILD/bin/brisvale-replay
                     [--out DIR] [--show] [MENU ...]
"""
import argparse
import fcntl
import json
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

import refrun

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS, COLS = 24, 80
DEFAULT_MENUS = ["1", "2", "3", "6", "8", "11.1", "11.2", "11.3", "11.4", "11.5", "11.6", "11.7"]
# Entries whose screens wait for particular keys rather than Return.
TYPED = re.compile(r"test of keyboard|keyboard layout|keypad|function keys|user-defined keys \(|"
                   r"mouse|locator", re.I)
# Choosers that only change a setting of their menu and draw no screen of their own.
CHOOSER = re.compile(r"^Specify G[0-3]")
MENU_PROMPT = b"Enter choice number"
MAX_SCREENS = 60
MAX_DEPTH = 3       # submenu levels below a named entry
QUIET = 0.25       # seconds without output before asking whether vttest waits
STEP_LIMIT = 30.0  # seconds a single step may take

# The terminal whose answers vttest gets: the configuration's emulate index of our VT220.
ANSWERING_EMULATE = 12
# A read holding none of these bytes (ESC, ENQ, the 8-bit CSI and DCS) asks nothing.
MAY_ASK = re.compile(rb"[\x1b\x05\x9b\x90]")


class Vttest:
    """One vttest process on a pseudo-terminal, with everything it wrote."""

    def __init__(self, vterm, replay, tmpdir):
        self.vterm = vterm
        self.replay = replay
        self.tmpdir = tmpdir
        self.stream = b""
        self.mark = 0          # where the output since the last key starts
        self.answered = b""    # what our engine has answered so far
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ["TERM"] = "vt220"
            os.environ["LANG"] = "C"
            os.environ.pop("LC_ALL", None)
            os.execvp("vttest", ["vttest"])
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))

    def close(self):
        """Ends vttest: hang-up first, then a kill if it has not gone within a second."""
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

    def prefix(self, upto):
        path = os.path.join(self.tmpdir, "prefix.bin")
        with open(path, "wb") as f:
            f.write(self.stream[:upto])
        return path

    def screen(self, upto):
        """libvterm's screen after the first `upto` bytes, as vterm-replay prints it."""
        return subprocess.run([self.vterm, "--rows", str(ROWS), "--cols", str(COLS), self.prefix(upto)],
                              stdout=subprocess.PIPE, check=True).stdout.decode("utf-8", "replace")

    def engine_replies(self, keys=None):
        """Everything our engine has sent back over the whole stream, then the keys typed."""
        command = [self.replay, "--emulate", str(ANSWERING_EMULATE), "--rows", str(ROWS), "--cols", str(COLS),
                   "--replies"] + (["--keys", keys] if keys else []) + [self.prefix(len(self.stream))]
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if done.returncode != 0:
            raise RuntimeError("brisvale-replay failed: %s" % done.stderr.decode("utf-8", "replace").strip())
        replies = refrun.unescape_replies(done.stdout.decode("latin-1").rstrip("\n").split("\n")[-1])
        if not replies.startswith(self.answered):
            raise RuntimeError("the engine's answers changed with more input: %r then %r" %
                               (self.answered, replies))
        return replies

    def answer_queries(self, new):
        """Lets our engine answer: it replays the whole stream, and what it sent beyond the
        answers already given goes to vttest. The engine sees the stream as it is, so a
        query split over two reads is answered once its last byte has come."""
        if not MAY_ASK.search(self.stream, max(len(self.stream) - new - 8, 0)):
            return
        replies = self.engine_replies()
        if len(replies) > len(self.answered):
            os.write(self.fd, replies[len(self.answered):])
            self.answered = replies

    def reading(self):
        """True when vttest is blocked reading its terminal; None when /proc cannot tell."""
        try:
            with open("/proc/%d/syscall" % self.pid) as f:
                fields = f.read().split()
        except OSError:
            return None
        return len(fields) >= 2 and fields[0] == "0" and int(fields[1], 16) == 0

    def wait(self):
        """Reads until vttest waits for input. Returns False when it has ended."""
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
                self.answer_queries(len(data))
                last = time.time()
                continue
            quiet = time.time() - last
            state = self.reading()
            if quiet >= QUIET and state:
                return True
            if quiet >= 2.0 and state is None:
                return True
        raise RuntimeError("vttest did not wait for input within %.0f s" % STEP_LIMIT)

    def send(self, text):
        """Types text, then Return as our engine sends it (CR, or CR LF in new-line mode)."""
        self.mark = len(self.stream)
        os.write(self.fd, text)
        pending = self.engine_replies()[len(self.answered):]
        if pending:
            os.write(self.fd, pending)
            self.answered += pending
        os.write(self.fd, self.engine_replies("\\r")[len(self.answered):])


def menu_items(text):
    """The numbered entries of the last menu in a screen text: {number: description}."""
    items = {}
    for m in re.finditer(r"^\s*(\d+)\. (.+?)\s*$", text, re.M):
        items[m.group(1)] = m.group(2)
    return items


def same_menu(a, b):
    """True when two menus are one: a toggle, or a chooser such as "Specify G0", returns to
    a menu already seen with an entry's text changed."""
    if not a or not b:
        return False
    alike = sum(1 for n, d in a.items() if b.get(n) == d)
    return alike * 2 >= max(len(a), len(b))


def record(menu, args):
    """Drives vttest to `menu` (e.g. "11.1.2") and saves its screens. Returns the entries
    [(path, description)] when the entry opens a submenu instead."""
    session = Vttest(args.vterm, args.replay, args.tmp)
    children = []
    try:
        session.wait()
        seen = []       # every menu on the way: returning to one of them is not a submenu
        title = ""
        for choice in menu.split("."):
            if MENU_PROMPT not in session.stream[session.mark:]:
                raise RuntimeError("no menu before choosing %s in %s" % (choice, menu))
            seen.append(menu_items(session.screen(len(session.stream))))
            title = seen[-1].get(choice, "")
            session.send(choice.encode())
            if not session.wait():
                return []
        screens = 0
        while True:
            if MENU_PROMPT in session.stream[session.mark:]:
                items = menu_items(session.screen(len(session.stream)))
                if screens == 0 and not any(same_menu(items, m) for m in seen):
                    children = [(menu + "." + n, d) for n, d in items.items() if n != "0"]
                break
            screens += 1
            if screens > MAX_SCREENS:
                # It waits for answers this terminal does not give: no use as a recording.
                for n in range(1, screens):
                    for ext in (".bin", ".json"):
                        os.unlink(os.path.join(args.out, "vttest-%s-%02d%s" % (menu, n, ext)))
                print("vttest %s (%s): skipped, more than %d screens" % (menu, title, MAX_SCREENS))
                return []
            save(args, session, menu, screens, title)
            session.send(b"")
            if not session.wait():
                break
        print("vttest %s (%s): %s" % (menu, title, "%d screens" % screens if screens else
                                      "submenu" if children else "no screen"))
    finally:
        session.close()
    return children


def save(args, session, menu, number, title):
    base = os.path.join(args.out, "vttest-%s-%02d" % (menu, number))
    with open(base + ".bin", "wb") as f:
        f.write(session.stream)
    meta = {"rows": ROWS, "cols": COLS, "emulation": "vt220", "source": "vttest 2.7",
            "answers": "our engine (emulate %d)" % ANSWERING_EMULATE,
            "menu": menu, "screen": number, "title": title}
    with open(base + ".json", "w") as f:
        json.dump(meta, f, indent=1)
        f.write("\n")
    if args.show:
        print("== %s" % os.path.basename(base))
        print(session.screen(len(session.stream)))


def explore(menu, args, seen, depth=0):
    """Records `menu` and, when it is a submenu, its entries. A submenu met again under
    another path (the VT220 tests appear again inside the VT320 and VT420 menus) is
    explored once: the same entries make the same screens."""
    try:
        children = record(menu, args)
    except RuntimeError as err:
        print("vttest %s: not recorded: %s" % (menu, err))
        return
    signature = tuple(d for _, d in children)
    if depth >= MAX_DEPTH or not children:
        return
    if signature in seen:
        print("vttest %s: the same submenu as %s, not explored again" % (menu, seen[signature]))
        return
    seen[signature] = menu
    for child, description in children:
        if TYPED.search(description):
            print("vttest %s (%s): skipped, waits for typed keys" % (child, description))
        elif CHOOSER.search(description):
            print("vttest %s (%s): skipped, a setting of its menu" % (child, description))
        else:
            explore(child, args, seen, depth + 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vterm", required=True, help="the vterm-replay program")
    parser.add_argument("--replay", required=True, help="our brisvale-replay program: it answers vttest")
    parser.add_argument("--out", default=os.path.join(HERE, "corpus", "vttest"))
    parser.add_argument("--show", action="store_true", help="print each recorded screen")
    parser.add_argument("menus", nargs="*", default=DEFAULT_MENUS)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="bv-vttest-") as tmp:
        args.tmp = tmp
        seen = {}
        for menu in args.menus:
            explore(menu, args, seen)
    return 0


if __name__ == "__main__":
    sys.exit(main())
