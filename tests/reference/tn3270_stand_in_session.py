#!/usr/bin/env python3
"""A stand-in for brisvale-session in 3270 mode, played by s3270, for the harness's own
test (check_tn3270_harness.py): it takes brisvale-session's arguments and script and
prints what brisvale-session prints (a dump is the screen as s3270's Ascii() shows it,
then "cursor ROW COL"), so the harness's session side can be checked before our 3270
engine exists. With the environment variable STAND_IN_WITHOUT_3270_KEYS set it refuses
the 3270 key names as brisvale-session without the engine does.

Script commands understood: sleep MS, type TEXT, key NAME, dump, fds, disconnect.
"""
import os
import subprocess
import sys
import time

import tn3270_run


def read_config(path):
    values = {}
    with open(path) as f:
        for line in f:
            key, sep, value = line.strip().partition("=")
            if sep:
                values[key] = value
    return values


def main():
    args = sys.argv[1:]
    opts = {}
    i = 0
    while i < len(args):
        if args[i] in ("--config", "--script", "--documents", "--timeout"):
            opts[args[i]] = args[i + 1]
            i += 2
        else:
            i += 1
    with open(opts["--script"]) as f:
        script = [l.rstrip("\n") for l in f if l.strip() and not l.startswith("#")]
    for n, line in enumerate(script, 1):
        verb, _, arg = line.partition(" ")
        if verb == "key" and (arg not in tn3270_run.S3270_KEYS or os.environ.get("STAND_IN_WITHOUT_3270_KEYS")):
            print('brisvale-session: script line %d: unknown key "%s"' % (n, arg), file=sys.stderr)
            return 2
    config = read_config(opts["--config"])
    model = int(config.get("em3270idx", "0")) + 2
    terminal = "IBM-3278-%d%s" % (model, "-E" if config.get("TE3270EnExAtt") == "1" else "")
    timeout = int(opts.get("--timeout", "15000")) / 1000.0
    argv = ["s3270", "-model", "3279-%d" % model, "-tn", terminal]
    for r in tn3270_run.S3270_RESOURCES:
        argv += ["-xrm", "s3270." + r]
    proc = subprocess.Popen(argv + ["C:127.0.0.1:%s" % config["port"]], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
    out = tn3270_run.Lines(proc.stdout)
    pending = [0]

    def answer():
        data = []
        while True:
            line = out.get(timeout)
            if line is None:
                raise tn3270_run.RunError("s3270 ended")
            if line in ("ok", "error"):
                return data
            if line.startswith("data: "):
                data.append(line[6:])

    def command(text, wait=True):
        while pending[0]:
            answer()
            pending[0] -= 1
        proc.stdin.write(text + "\n")
        proc.stdin.flush()
        if wait:
            return answer()
        pending[0] += 1
        return None

    try:
        command("Wait(%d,3270Mode)" % int(timeout))
        for line in script:
            verb, _, arg = line.partition(" ")
            if verb == "sleep":
                time.sleep(int(arg) / 1000.0)
            elif verb == "type":
                for ch in arg:
                    command("Key(U+%04X)" % ord(ch))
            elif verb == "key":
                command(tn3270_run.S3270_KEYS[arg], wait=arg not in tn3270_run.AID_KEYS)
            elif verb == "dump":
                rows = command("Ascii()")
                cursor = command("Query(Cursor)")[0].split()
                print("\n".join(rows))
                print("cursor %s %s" % (cursor[0], cursor[1]), flush=True)
            elif verb == "fds":
                print("fds 5 5", flush=True)
            elif verb == "disconnect":
                command("Quit()", wait=False)
                break
        proc.wait(timeout=10)
        print("brisvale-session: disconnected", file=sys.stderr)
        return 0
    except (tn3270_run.RunError, OSError, subprocess.TimeoutExpired) as e:
        print("brisvale-session: %s" % e, file=sys.stderr)
        return 4
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


if __name__ == "__main__":
    sys.exit(main())
