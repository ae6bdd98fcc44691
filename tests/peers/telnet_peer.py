#!/usr/bin/env python3
"""A scripted telnet host for the connection tests (standard library only).

Listens on 127.0.0.1 on a free port, prints "PORT <n>" on standard output, accepts one
client and runs the script given with --script, one step per line:

  send HEX          send these bytes (hex, blanks allowed)
  sendtext TEXT     send the text (UTF-8)
  split HEX         send the bytes one at a time, 30 ms apart (split across reads)
  expect HEX        the next bytes received must be exactly these
  expecttext TEXT   read until the text has arrived (anything before it is skipped)
  starttls          wrap the connection in TLS as the server (--cert/--key)
  sleep MS          wait
  close             hang up at once
  reset             hang up with a TCP reset
  tlsclose          end the TLS session (close notify), then hang up
  expecteof         wait until the client closes
  nothingfor MS     nothing may arrive for this long
  waitfile PATH     read nothing until the file exists (a host that stops reading)
  readuntil PATH    read what comes until the file exists
  digestall         read to the end; print "DIGEST <count> <sha256 hex>" of what came

With --record FILE every byte received is added to FILE as it comes, so a test reads
what the host has received at any moment.

Exit status 0 when every step held, 1 with a message on standard error otherwise. The
whole run is bounded by --timeout seconds.
"""
import argparse
import binascii
import hashlib
import os
import socket
import ssl
import struct
import sys
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", required=True)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--timeout", type=float, default=20.0)
    ap.add_argument("--record")
    args = ap.parse_args()
    steps = [l.rstrip("\n") for l in open(args.script, encoding="utf-8") if l.strip() and not l.startswith("#")]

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
    pending = b""
    record = open(args.record, "ab", buffering=0) if args.record else None

    def remaining():
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("time limit")
        return left

    def receive(within=None):
        """What comes next; with `within` (seconds), b"" when nothing came in that time."""
        conn.settimeout(min(within, remaining()) if within else remaining())
        try:
            data = conn.recv(4096)
        except socket.timeout:
            if within:
                return b""
            raise
        except ConnectionResetError:  # a client that closes with unread data resets
            data = b""
        if not data:
            raise EOFError("client closed")
        if record:
            record.write(data)
        return data

    try:
        for number, step in enumerate(steps, 1):
            verb, _, rest = step.partition(" ")
            if verb == "send":
                conn.sendall(binascii.unhexlify(rest.replace(" ", "")))
            elif verb == "sendtext":
                conn.sendall(rest.encode())
            elif verb == "split":
                for b in binascii.unhexlify(rest.replace(" ", "")):
                    conn.sendall(bytes([b]))
                    time.sleep(0.03)
            elif verb == "expect":
                want = binascii.unhexlify(rest.replace(" ", ""))
                while len(pending) < len(want):
                    pending += receive()
                got, pending = pending[: len(want)], pending[len(want):]
                if got != want:
                    raise AssertionError("step %d: expected %s, got %s (then %s)" % (
                        number, want.hex(" "), got.hex(" "), pending.hex(" ")))
            elif verb == "expecttext":
                want = rest.encode()
                while want not in pending:
                    pending += receive()
                pending = pending[pending.index(want) + len(want):]
            elif verb == "starttls":
                if pending:
                    raise AssertionError("step %d: plain bytes before TLS: %s" % (number, pending.hex(" ")))
                context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                context.load_cert_chain(args.cert, args.key)
                conn.settimeout(remaining())
                conn = context.wrap_socket(conn, server_side=True)
            elif verb == "sleep":
                time.sleep(int(rest) / 1000.0)
            elif verb == "close":
                conn.close()
                return 0
            elif verb == "reset":
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                conn.close()
                return 0
            elif verb == "tlsclose":
                conn.settimeout(1.0)
                try:
                    conn = conn.unwrap()  # waits a moment for the client's own close notify
                except (OSError, ssl.SSLError):
                    pass
                conn.close()
                return 0
            elif verb == "expecteof":
                try:
                    while True:
                        pending += receive()
                except EOFError:
                    pass
            elif verb == "waitfile":
                while not os.path.exists(rest):
                    remaining()
                    time.sleep(0.01)
            elif verb == "readuntil":
                while not os.path.exists(rest):
                    pending += receive(0.05)
            elif verb == "digestall":
                digest = hashlib.sha256(pending)
                count = len(pending)
                pending = b""
                try:
                    while True:
                        data = receive()
                        digest.update(data)
                        count += len(data)
                except EOFError:
                    pass
                print("DIGEST %d %s" % (count, digest.hexdigest()), flush=True)
            elif verb == "nothingfor":
                conn.settimeout(int(rest) / 1000.0)
                try:
                    data = conn.recv(4096)
                    if data:
                        raise AssertionError("step %d: unexpected %s" % (number, data.hex(" ")))
                except socket.timeout:
                    pass
            else:
                raise AssertionError("step %d: unknown step %r" % (number, step))
    except (AssertionError, EOFError, TimeoutError, OSError, ssl.SSLError) as error:
        print("FAIL: %s" % error, file=sys.stderr, flush=True)
        return 1
    finally:
        try:
            conn.close()
        except OSError:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
