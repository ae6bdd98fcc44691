#!/usr/bin/env python3
"""The loopback telnet host of the application benchmarks (standard library only).

Listens on 127.0.0.1 on a free port, prints "PORT <n>", accepts one client, says it will
echo (IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD) and prints "CONNECTED". Then:

  echo_host.py                 echoes every data byte at once, a backspace or delete as
                               "\\b \\b" (as a terminal line discipline rubs a character out)
  echo_host.py --send FILE     first writes the file and prints "SENT <seconds>" (first
                               byte to last write accepted by the socket), then echoes as
                               above; with --go PATH it waits for PATH to exist before it
                               writes, and with --times PATH it writes "START s END s" there
                               (the monotonic clock) when done

Telnet commands from the client are read and dropped; no option is agreed to but the two
above. Ends when the client hangs up or after --timeout seconds.
"""
import argparse
import os
import socket
import sys
import time

IAC, WILL, WONT, DO, DONT, SB, SE = 255, 251, 252, 253, 254, 250, 240
ECHO, SGA = 1, 3


class TelnetReader:
    """Strips telnet commands from what arrives; a command may span reads."""

    def __init__(self):
        self.state = 0  # 0 data, 1 after IAC, 2 option byte, 3 in SB, 4 IAC in SB

    def data(self, chunk):
        out = bytearray()
        for b in chunk:
            if self.state == 0:
                if b == IAC:
                    self.state = 1
                else:
                    out.append(b)
            elif self.state == 1:
                if b == IAC:
                    out.append(b)
                    self.state = 0
                elif b in (WILL, WONT, DO, DONT):
                    self.state = 2
                elif b == SB:
                    self.state = 3
                else:
                    self.state = 0
            elif self.state == 2:
                self.state = 0
            elif self.state == 3:
                if b == IAC:
                    self.state = 4
            else:
                self.state = 0 if b == SE else 3
        return bytes(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--send")
    ap.add_argument("--go")
    ap.add_argument("--times")
    ap.add_argument("--timeout", type=float, default=600.0)
    args = ap.parse_args()
    payload = open(args.send, "rb").read() if args.send else None

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    listener.settimeout(args.timeout)
    conn, _ = listener.accept()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    conn.settimeout(args.timeout)
    conn.sendall(bytes([IAC, WILL, ECHO, IAC, WILL, SGA]))
    print("CONNECTED", flush=True)
    reader = TelnetReader()
    if payload is not None:
        while args.go and not os.path.exists(args.go):
            time.sleep(0.01)
        start = time.monotonic()
        conn.sendall(payload)
        end = time.monotonic()
        print("SENT %.6f" % (end - start), flush=True)
        if args.times:
            with open(args.times + ".part", "w") as f:
                f.write("START %.6f END %.6f\n" % (start, end))
            os.rename(args.times + ".part", args.times)
    while True:
        try:
            chunk = conn.recv(4096)
        except (socket.timeout, OSError):
            break
        if not chunk:
            break
        data = reader.data(chunk)
        if data:
            conn.sendall(b"".join(b"\b \b" if b in (0x08, 0x7F) else bytes([b]) for b in data))
    return 0


if __name__ == "__main__":
    sys.exit(main())
