#!/usr/bin/env python3
"""Writes a file to standard output (a terminal's pseudo-terminal) as `cat` does, once
the file GO exists, and then writes "START s END s" (the monotonic clock: the first byte
and the last write accepted) to TIMES; for the xterm column of app_throughput.sh.

  pty_writer.py FILE GO TIMES
"""
import os
import sys
import time

path, go, times = sys.argv[1:4]
data = open(path, "rb").read()
while not os.path.exists(go):
    time.sleep(0.01)
start = time.monotonic()
view = memoryview(data)
while view:
    view = view[os.write(1, view[:65536]):]
end = time.monotonic()
with open(times + ".part", "w") as f:
    f.write("START %.6f END %.6f\n" % (start, end))
os.rename(times + ".part", times)
