#!/usr/bin/env python3
"""A real TN3270 host: the 3270 console of hercules shows its logo screen.

Starts hercules (no IPL: a minimal S/370 with one 3270 device, its console port on
127.0.0.1), lets s3270 connect and takes the logo screen and cursor; the screen, with the
values that name this machine masked, must equal hercules/logo_s3270.txt. Then starts
hercules afresh (a 3270 device stays taken after its client leaves, and the logo names
the device) and lets brisvale-session connect the same way; its screen and cursor must
equal s3270's. The second half is skipped (exit 77) while brisvale-session does not know
the 3270 key names (no 3270 engine yet).

    hercules_logo.py [--session BUILD/bin/brisvale-session] [--store]

--store rewrites hercules/logo_s3270.txt from s3270.
"""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import tn3270_run

HERE = os.path.dirname(os.path.abspath(__file__))
STORED = os.path.join(HERE, "hercules", "logo_s3270.txt")
SKIP_CODE = 77
LOGO_TEXT = "Device number"
# Logo lines whose values describe the machine the test runs on.
MACHINE_LINES = re.compile(r"^( *(Host name|Host OS|Host Architecture|Processors) *: ).*$")


class Hercules:
    def __init__(self, timeout=30.0):
        self.dir = tempfile.mkdtemp(prefix="hercules-")
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        self.port = s.getsockname()[1]
        s.close()
        config = os.path.join(self.dir, "hercules.cnf")
        with open(config, "w") as f:
            f.write("CPUSERIAL 000611\nCPUMODEL 3090\nMAINSIZE 16\nNUMCPU 1\nARCHMODE S/370\n"
                    "CNSLPORT 127.0.0.1:%d\n0010 3270\n" % self.port)
        self.log = os.path.join(self.dir, "hercules.log")
        with open(self.log, "w") as out:
            self.proc = subprocess.Popen(["hercules", "-d", "-f", config], cwd=self.dir, stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=subprocess.STDOUT)
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with open(self.log, errors="replace") as f:
                if "Waiting for console connection" in f.read():
                    return
            if self.proc.poll() is not None:
                break
            time.sleep(0.1)
        self.stop()
        raise RuntimeError("hercules did not open its console port")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def s3270_logo(port, timeout=30.0):
    """s3270's Ascii() rows (trailing blanks removed) and cursor once the logo is there."""
    s3270 = tn3270_run.S3270(2, "IBM-3278-2", "C:N:127.0.0.1:%d" % port, timeout)
    try:
        s3270.command("Wait(%d,3270Mode)" % int(timeout))
        end = time.monotonic() + timeout
        while True:
            rows, _ = s3270.screen()
            if any(LOGO_TEXT in r for r in rows) or time.monotonic() > end:
                break
            time.sleep(0.2)
        time.sleep(0.5)  # the whole logo, not its first part
        rows, cursor = s3270.screen()
        s3270.quit()
        return [l.rstrip() for l in rows], cursor
    finally:
        s3270.close()


def session_logo(session, port, rows, timeout=30.0):
    work = tempfile.mkdtemp(prefix="hercules-bv-")
    try:
        config = os.path.join(work, "hercules.tpx")
        with open(config, "w") as f:
            f.write("node=127.0.0.1\nport=%d\ncommtype=0\nemulate=24\nem3270idx=0\n" % port)
        script = os.path.join(work, "script.txt")
        with open(script, "w") as f:
            f.write("wait %s\nsleep 500\ndump\ndisconnect\n" % LOGO_TEXT)
        r = subprocess.run([session, "--config", config, "--documents", os.path.join(work, "docs"), "--script", script,
                            "--timeout", str(int(timeout * 1000))], capture_output=True, text=True, timeout=timeout * 3)
        if r.returncode != 0:
            raise tn3270_run.RunError("brisvale-session exit %d: %s" % (r.returncode, r.stderr[-2000:]))
        dumps = tn3270_run.parse_dumps(r.stdout, [rows])
        if not dumps:
            raise tn3270_run.RunError("brisvale-session printed no screen")
        return dumps[-1][2], dumps[-1][3]
    finally:
        shutil.rmtree(work, ignore_errors=True)


def masked(rows):
    return [MACHINE_LINES.sub(r"\1*", r) for r in rows]


def screen_text(rows, cursor):
    return "\n".join("|" + r for r in rows) + "\ncursor %d %d\n" % cursor


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--session")
    ap.add_argument("--store", action="store_true")
    args = ap.parse_args()
    for tool in ("hercules", "s3270"):
        if not shutil.which(tool):
            print("FAIL: %s is not installed (scripts/install-deps.sh)" % tool)
            return 1

    herc = Hercules()
    try:
        rows, cursor = s3270_logo(herc.port)
    finally:
        herc.stop()
    if not any(LOGO_TEXT in r for r in rows):
        print("FAIL: s3270 never showed the logo:\n" + "\n".join(rows))
        return 1
    text = screen_text(masked(rows), cursor)
    if args.store:
        os.makedirs(os.path.dirname(STORED), exist_ok=True)
        with open(STORED, "w") as f:
            f.write(text)
        print("wrote %s" % STORED)
        return 0
    with open(STORED) as f:
        stored = f.read()
    if stored != text:
        print("FAIL: s3270's logo screen is not the stored one:\n%s\nstored:\n%s" % (text, stored))
        return 1
    print("s3270 shows the stored logo screen")

    if not args.session or not os.path.exists(args.session):
        print("SKIP: brisvale-session is not built")
        return SKIP_CODE
    if not tn3270_run.session_knows_3270_keys(args.session):
        print("SKIP: brisvale-session does not know the 3270 key names yet (no 3270 engine)")
        return SKIP_CODE
    herc = Hercules()
    try:
        ours, our_cursor = session_logo(args.session, herc.port, len(rows))
    finally:
        herc.stop()
    if (ours, our_cursor) != (rows, cursor):
        print("FAIL: brisvale-session's logo screen differs from s3270's:")
        for n, (a, b) in enumerate(zip(rows, ours)):
            if a != b:
                print("  row %d: s3270 %r, ours %r" % (n, a, b))
        if len(ours) != len(rows):
            print("  s3270 %d rows, ours %d" % (len(rows), len(ours)))
        if our_cursor != cursor:
            print("  cursor: s3270 %d %d, ours %d %d" % (cursor + our_cursor))
        return 1
    print("brisvale-session shows the logo screen as s3270 does")
    return 0


if __name__ == "__main__":
    sys.exit(main())
