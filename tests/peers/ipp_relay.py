#!/usr/bin/env python3
"""A relay on loopback between a print client and a print server (IPP over HTTP) that
breaks the connection at a chosen place of a chosen request, as a failing network or
server does.

  ipp_relay.py --to HOST:PORT [--op NAME] [--at PLACE] [--how HOW] [--cuts N] [--then-gone]
               [--random SEED --chance P] [--log FILE]

Prints "PORT n" once it listens on 127.0.0.1. Every request passes, but the first --cuts
(default 1; 0: every one) whose IPP operation is --op (a name such as Send-Document,
"any", or "none": nothing is broken) are broken:
  --at start    the request's HTTP header has reached the server, none of its body
  --at middle   4096 bytes of its body have (the IPP attributes and a piece of the document)
  --at end      all of its body but its end (the last chunk, or the last byte)
  --at answer   the whole request has; the server's answer is not passed on
  --how fin     the client's connection is closed (FIN), and the server's
  --how reset   the client's connection is reset (RST), the server's closed
  --how silent  nothing more is passed either way; the connections stay open
With --then-gone every request after the first break is closed at its start (a server
that has gone). With --random each request is broken with chance P instead, at a place
and in a way (fin or reset) drawn from the seeded generator. The log gets a line per request ("REQUEST n NAME") and per break
("CUT n NAME PLACE HOW BYTES", BYTES: the body bytes passed), flushed at once.

  --job-state STATE [--documents N] [--reasons R]
      every Get-Job-Attributes is answered by the relay, not the server: the job is in
      STATE (pending, held, processing, stopped, canceled, aborted, completed) with the
      reason R (one natural to the state when not given) and N documents (not told when
      N is -1, the default); logged "ANSWERED n STATE N"
  --hold OP --until FILE
      every request OP waits, none of it passed on, until FILE exists ("%d" in FILE: the
      number of the request among those OP, from 1); logged "HOLD n OP k" when it starts
      waiting and "GO n OP k" when it goes on
"""
import argparse
import os
import random
import socket
import struct
import sys
import threading
import time

OPERATIONS = {
    0x0002: "Print-Job", 0x0004: "Validate-Job", 0x0005: "Create-Job", 0x0006: "Send-Document",
    0x0008: "Cancel-Job", 0x0009: "Get-Job-Attributes", 0x000A: "Get-Jobs", 0x000B: "Get-Printer-Attributes",
    0x4001: "CUPS-Get-Default", 0x4002: "CUPS-Get-Printers", 0x4027: "CUPS-Get-Document",
}
MIDDLE = 4096
JOB_STATES = {"pending": (3, "none"), "held": (4, "job-hold-until-specified"), "processing": (5, "job-printing"),
              "stopped": (6, "printer-stopped"), "canceled": (7, "job-canceled-by-user"),
              "aborted": (8, "aborted-by-system"), "completed": (9, "job-completed-successfully")}


def ipp_attribute(tag, name, value):
    return struct.pack(">BH", tag, len(name)) + name + struct.pack(">H", len(value)) + value


# The answer to a Get-Job-Attributes request (its first 8 bytes: version, operation, id).
def job_answer(request, state, reasons, documents):
    out = request[0:2] + struct.pack(">H", 0) + request[4:8]
    out += b"\x01" + ipp_attribute(0x47, b"attributes-charset", b"utf-8")
    out += ipp_attribute(0x48, b"attributes-natural-language", b"en")
    out += b"\x02" + ipp_attribute(0x23, b"job-state", struct.pack(">i", state))
    out += ipp_attribute(0x44, b"job-state-reasons", reasons.encode())
    if documents >= 0:
        out += ipp_attribute(0x21, b"number-of-documents", struct.pack(">i", documents))
    return out + b"\x03"


class Relay:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.requests = 0
        self.cut = 0
        self.gone = False
        self.log = open(args.log, "a") if args.log else None
        self.random = random.Random(args.random) if args.random is not None else None
        self.counts = {}  # requests of each operation so far

    # The number of this request among those of its operation, from 1.
    def count(self, name):
        with self.lock:
            self.counts[name] = self.counts.get(name, 0) + 1
            return self.counts[name]

    def note(self, line):
        with self.lock:
            if self.log:
                self.log.write(line + "\n")
                self.log.flush()

    # Whether this request (its number and operation) is to be broken, and how.
    def rule(self, name):
        with self.lock:
            self.requests += 1
            n = self.requests
            if self.gone:
                return n, ("start", "fin")
            if self.random:
                if self.random.random() >= self.args.chance:
                    return n, None
                return n, (self.random.choice(["start", "middle", "end", "answer"]),
                           self.random.choice(["fin", "reset"]))
            if self.args.op in ("any", name) and (self.args.cuts == 0 or self.cut < self.args.cuts):
                self.cut += 1
                if self.args.then_gone:
                    self.gone = True
                return n, (self.args.at, self.args.how)
            return n, None


class Connection:
    """One client connection and its own to the server; the client's bytes are read as
    HTTP requests so a break falls at its place."""

    def __init__(self, relay, client):
        self.relay = relay
        self.client = client
        host, port = relay.args.to.rsplit(":", 1)
        self.server = socket.create_connection((host, int(port)))
        self.broken = threading.Event()
        self.answering = None  # the break waiting for the server's answer
        self.sendLock = threading.Lock()

    def run(self):
        threading.Thread(target=self.answers, daemon=True).start()
        try:
            self.requests()
        except OSError:
            pass
        if not self.broken.is_set():
            self.close("fin")

    def close(self, how):
        if how == "silent":
            self.broken.set()
            return  # both stay open, nothing passes: the client's close ends it
        if how == "reset":
            self.client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.broken.set()
        # A socket another thread is reading from is closed only once that read returns:
        # the shutdown ends the read at once (for a reset, of the receiving side alone, so
        # the close sends the reset and no FIN before it).
        for s in (self.client, self.server):
            try:
                s.shutdown(socket.SHUT_RDWR if how == "fin" or s is self.server else socket.SHUT_RD)
            except OSError:
                pass
            s.close()

    def answers(self):
        try:
            while True:
                data = self.server.recv(65536)
                if not data or self.broken.is_set():
                    break
                if self.answering:
                    n, name, (at, how), passed = self.answering
                    self.relay.note("CUT %d %s %s %s %d" % (n, name, at, how, passed))
                    self.close(how)
                    return
                self.client.sendall(data)
        except OSError:
            pass
        if not self.broken.is_set():
            self.close("fin")

    # The client's bytes, exactly: reads until n bytes are there.
    def take(self, buf, n):
        while len(buf) < n:
            data = self.client.recv(65536)
            if not data:
                raise OSError("client closed")
            buf += data
        return buf

    def line(self, buf):
        while b"\r\n" not in buf:
            data = self.client.recv(65536)
            if not data:
                raise OSError("client closed")
            buf += data
        at = buf.index(b"\r\n") + 2
        return buf[:at], buf[at:]

    def forward(self, data):
        if not self.broken.is_set():
            self.server.sendall(data)

    def requests(self):
        buf = b""
        while not self.broken.is_set():
            while b"\r\n\r\n" not in buf:
                data = self.client.recv(65536)
                if not data:
                    return
                buf += data
            end = buf.index(b"\r\n\r\n") + 4
            header, buf = buf[:end], buf[end:]
            fields = {}
            for l in header.decode("latin-1").split("\r\n")[1:]:
                if ":" in l:
                    k, v = l.split(":", 1)
                    fields[k.strip().lower()] = v.strip()
            chunked = "chunked" in fields.get("transfer-encoding", "").lower()
            length = int(fields.get("content-length", "0") or 0)
            if not chunked and length == 0:
                self.forward(header)
                continue
            buf = self.body(buf, chunked, length, header)

    # The body's bytes as pieces, each ("data", bytes of the body) or ("frame", bytes of
    # chunk framing); the last piece is the end of the request.
    def body(self, buf, chunked, length, header):
        body = b""        # the body's bytes so far (for the operation)
        passed = 0        # body bytes passed to the server
        name, n, cut = None, 0, None
        answer = False    # the relay answers it: nothing of it is passed on
        pending = [("frame", header, False)]  # pieces held until the operation is known
        args = self.relay.args

        def piece(kind, data, last):
            nonlocal name, n, cut, passed, body, answer
            if kind == "data":
                body += data if len(body) < 8 else b""
            pending.append((kind, data, last))
            if name is None:
                if len(body) < 8 and not last:
                    return
                op = struct.unpack(">H", body[2:4])[0] if len(body) >= 4 else -1
                name = OPERATIONS.get(op, "op-%04x" % op)
                n, cut = self.relay.rule(name)
                self.relay.note("REQUEST %d %s" % (n, name))
                answer = args.job_state is not None and name == "Get-Job-Attributes"
                if args.hold == name:
                    self.hold(n, name, args.until)
            if answer:
                pending.clear()
                if last:
                    state, reasons = JOB_STATES[args.job_state]
                    reasons = args.reasons or reasons
                    reply = job_answer(body, state, reasons, args.documents)
                    with self.sendLock:
                        self.client.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n"
                                            b"Content-Length: %d\r\n\r\n" % len(reply) + reply)
                    self.relay.note("ANSWERED %d %s %d" % (n, args.job_state, args.documents))
                return
            while pending:
                k, d, end = pending.pop(0)
                at, how = cut if cut else (None, None)
                if at == "start" and k == "data":
                    return self.cutNow(n, name, at, how, passed)
                if at == "middle" and k == "data" and passed + len(d) > MIDDLE:
                    take = MIDDLE - passed
                    if take > 0:
                        self.forwardData(d[:take], chunked)
                        passed += take
                    return self.cutNow(n, name, at, how, passed)
                if at == "end" and end:
                    if k == "data" and len(d) > 1:  # a body with a length: all but its last byte
                        self.forward(d[:-1])
                        passed += len(d) - 1
                    return self.cutNow(n, name, at, how, passed)
                if at == "answer" and end:
                    self.answering = (n, name, cut, passed + (len(d) if k == "data" else 0))
                self.forward(d)
                if k == "data":
                    passed += len(d)

        if not chunked:
            got = 0
            while got < length and not self.broken.is_set():
                if not buf:
                    buf = self.client.recv(65536)
                    if not buf:
                        raise OSError("client closed")
                d, buf = buf[: length - got], buf[length - got:]
                got += len(d)
                piece("data", d, got == length)
            return buf
        while not self.broken.is_set():
            size_line, buf = self.line(buf)
            size = int(size_line.split(b";")[0].strip(), 16)
            if size == 0:
                trailer, buf = self.line(buf)  # the empty line that ends the body
                piece("frame", size_line + trailer, True)
                return buf
            buf = self.take(buf, size + 2)
            d, buf = buf[:size], buf[size + 2:]
            piece("frame", size_line, False)
            piece("data", d, False)
            piece("frame", b"\r\n", False)
        return buf

    # Waits until the file exists before the request goes on.
    def hold(self, n, name, until):
        k = self.relay.count(name)
        gate = until.replace("%d", str(k))
        self.relay.note("HOLD %d %s %d" % (n, name, k))
        while not os.path.exists(gate) and not self.broken.is_set():
            time.sleep(0.02)
        self.relay.note("GO %d %s %d" % (n, name, k))

    def forwardData(self, data, chunked):
        # A piece of a chunk's data is passed as it stands: the server sees a chunk cut short.
        self.forward(data)

    def cutNow(self, n, name, at, how, passed):
        self.relay.note("CUT %d %s %s %s %d" % (n, name, at, how, passed))
        self.close(how)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--to", required=True)
    p.add_argument("--op", default="any")
    p.add_argument("--at", default="start", choices=["start", "middle", "end", "answer"])
    p.add_argument("--how", default="fin", choices=["fin", "reset", "silent"])
    p.add_argument("--cuts", type=int, default=1)
    p.add_argument("--then-gone", action="store_true")
    p.add_argument("--random", type=int)
    p.add_argument("--chance", type=float, default=0.2)
    p.add_argument("--log")
    p.add_argument("--job-state", choices=sorted(JOB_STATES))
    p.add_argument("--documents", type=int, default=-1)
    p.add_argument("--reasons")
    p.add_argument("--hold")
    p.add_argument("--until")
    args = p.parse_args()
    relay = Relay(args)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        try:
            c = Connection(relay, client)
        except OSError:
            client.close()
            continue
        threading.Thread(target=c.run, daemon=True).start()


if __name__ == "__main__":
    main()
