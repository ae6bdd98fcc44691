#!/usr/bin/env python3
"""A scripted TN3270 host (standard library only).

Listens on 127.0.0.1 on a free port, prints "PORT <n>" on standard output, accepts one
client, negotiates TERMINAL-TYPE (printing "TERMINAL <type>"), END-OF-RECORD and
BINARY in both directions, or TN3270E when started with --tn3270e (printing "DEVICE
<type>"), then runs the script given with --script, one step per line:

  record HEX        send one host record (HEX without the TN3270E header; data bytes
                    0xFF are doubled and IAC EOR ends it)
  inbound           wait for the next record from the client and print "INBOUND <hex>"
                    (the TN3270E header, when there is one, is printed apart as
                    "HEADER <hex>")
  expect HEX        as inbound, and the record must be exactly HEX
  sleep MS          wait
  close             hang up

Every record the client sends is printed once. Exit status 0 when every step held, 1
with a message on standard error otherwise. The whole run is bounded by --timeout.
"""
import argparse
import binascii
import socket
import sys
import time

IAC, DONT, DO, WONT, WILL, SB, SE, EOR = 255, 254, 253, 252, 251, 250, 240, 239
BINARY, TTYPE, OPT_EOR, TN3270E = 0, 24, 25, 40


class Host:
    def __init__(self, conn, deadline):
        self.conn = conn
        self.deadline = deadline
        self.buf = b""
        self.records = []
        self.current = bytearray()
        self.subs = []

    def fill(self):
        left = self.deadline - time.monotonic()
        if left <= 0:
            sys.exit("FAIL: timed out")
        self.conn.settimeout(left)
        try:
            data = self.conn.recv(4096)
        except socket.timeout:
            sys.exit("FAIL: timed out")
        if not data:
            sys.exit("FAIL: the client hung up")
        self.buf += data
        self.parse()

    # Splits what came into telnet commands, subnegotiations and record bytes.
    def parse(self):
        b = self.buf
        i = 0
        while i < len(b):
            c = b[i]
            if c != IAC:
                self.current.append(c)
                i += 1
                continue
            if i + 1 >= len(b):
                break
            cmd = b[i + 1]
            if cmd == IAC:
                self.current.append(IAC)
                i += 2
            elif cmd == EOR:
                self.records.append(bytes(self.current))
                self.current = bytearray()
                i += 2
            elif cmd in (DO, DONT, WILL, WONT):
                if i + 2 >= len(b):
                    break
                i += 3
            elif cmd == SB:
                end = b.find(bytes([IAC, SE]), i + 2)
                if end < 0:
                    break
                self.subs.append(b[i + 2:end].replace(bytes([IAC, IAC]), bytes([IAC])))
                i = end + 2
            else:
                i += 2
        self.buf = b[i:]

    def sub(self):
        while not self.subs:
            self.fill()
        return self.subs.pop(0)

    def record(self):
        while not self.records:
            self.fill()
        return self.records.pop(0)

    def send(self, data):
        self.conn.sendall(data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", required=True)
    ap.add_argument("--tn3270e", action="store_true")
    ap.add_argument("--timeout", type=float, default=20.0)
    args = ap.parse_args()
    steps = [l.strip() for l in open(args.script, encoding="utf-8") if l.strip() and not l.startswith("#")]

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    deadline = time.monotonic() + args.timeout
    listener.settimeout(args.timeout)
    try:
        conn, _ = listener.accept()
    except socket.timeout:
        sys.exit("FAIL: no client")
    h = Host(conn, deadline)
    header = b""
    if args.tn3270e:
        h.send(bytes([IAC, DO, TN3270E, IAC, SB, TN3270E, 8, 2, IAC, SE]))  # SEND DEVICE-TYPE
        req = h.sub()  # TN3270E DEVICE-TYPE REQUEST type [CONNECT name]
        device = req[3:].split(b"\x01")[0].decode("ascii", "replace")
        print("DEVICE %s" % device, flush=True)
        h.send(bytes([IAC, SB, TN3270E, 2, 4]) + device.encode() + bytes([1]) + b"TERM0001" + bytes([IAC, SE]))
        h.sub()  # FUNCTIONS REQUEST
        h.send(bytes([IAC, SB, TN3270E, 3, 4, IAC, SE]))  # FUNCTIONS IS (none)
        header = bytes(5)
    else:
        h.send(bytes([IAC, DO, TTYPE, IAC, SB, TTYPE, 1, IAC, SE]))
        ttype = h.sub()[2:].decode("ascii", "replace")
        print("TERMINAL %s" % ttype, flush=True)
        h.send(bytes([IAC, DO, OPT_EOR, IAC, WILL, OPT_EOR, IAC, DO, BINARY, IAC, WILL, BINARY]))
        time.sleep(0.2)

    def inbound():
        r = h.record()
        if args.tn3270e:
            print("HEADER %s" % binascii.hexlify(r[:5]).decode().upper(), flush=True)
            r = r[5:]
        text = binascii.hexlify(r).decode().upper()
        print("INBOUND %s" % text, flush=True)
        return text

    for step in steps:
        verb, _, arg = step.partition(" ")
        if verb == "record":
            data = header + binascii.unhexlify(arg.replace(" ", ""))
            h.send(data.replace(bytes([IAC]), bytes([IAC, IAC])) + bytes([IAC, EOR]))
        elif verb == "inbound":
            inbound()
        elif verb == "expect":
            got = inbound()
            want = arg.replace(" ", "").upper()
            if got != want:
                sys.exit("FAIL: expected %s, got %s" % (want, got))
        elif verb == "sleep":
            time.sleep(int(arg) / 1000.0)
        elif verb == "close":
            conn.close()
            return
        else:
            sys.exit("FAIL: unknown step %s" % step)
    time.sleep(0.3)
    conn.close()


if __name__ == "__main__":
    main()
