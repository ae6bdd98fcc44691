#!/usr/bin/env python3
"""A stand-in for brisvale-session in 3270 mode, played by s3270, for the harness's own
test (check_tn3270_harness.py): it takes brisvale-session's arguments and script and
prints what brisvale-session prints (a dump is the screen as s3270's Ascii() shows it,
then "cursor ROW COL"), so the harness's session side can be checked before our 3270
engine exists. With the environment variable STAND_IN_WITHOUT_3270_KEYS set it refuses
the 3270 key names as brisvale-session without the engine does.

Script commands understood: sleep MS, records N, type TEXT, key NAME, dump, fds, disconnect.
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
    s3270 = tn3270_run.S3270(model, terminal, "C:127.0.0.1:%s" % config["port"], timeout)
    try:
        s3270.command("Wait(%d,3270Mode)" % int(timeout))
        for line in script:
            verb, _, arg = line.partition(" ")
            if verb == "sleep":
                time.sleep(int(arg) / 1000.0)
            elif verb == "records":
                s3270.wait_records(int(arg))
            elif verb == "type":
                s3270.type(arg)
            elif verb == "key":
                s3270.key(arg)
            elif verb == "dump":
                rows, cursor = s3270.screen()
                print("\n".join(rows))
                print("cursor %d %d" % cursor, flush=True)
            elif verb == "fds":
                print("fds 5 5", flush=True)
            elif verb == "disconnect":
                break
        s3270.quit()
        print("brisvale-session: disconnected", file=sys.stderr)
        return 0
    except (tn3270_run.RunError, OSError, subprocess.TimeoutExpired) as e:
        print("brisvale-session: %s" % e, file=sys.stderr)
        return 4
    finally:
        s3270.close()


if __name__ == "__main__":
    sys.exit(main())
