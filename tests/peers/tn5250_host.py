#!/usr/bin/env python3
"""A scripted TN5250 host for the 5250 tests (standard library only).

Listens on 127.0.0.1 (--port, 0 for a port the system chooses; see free_port.py), prints
"PORT <n>" on standard output and serves clients one after another. With each client it
negotiates like a TN5250 host: TERMINAL-TYPE (a 5250 display type is required), then
NEW-ENVIRON (the device name of RFC 2877, optional), END-OF-RECORD and BINARY in both
directions (required). A client that offers no 5250 type, refuses EOR or BINARY, sends
garbage or hangs up is dropped and the host waits for the next one.

Once a client is negotiated, the script given with --script runs, one step per line:

  nvt-first                     (first line only) the negotiation stops before
                                END-OF-RECORD and BINARY: the script runs in NVT mode and
                                asks for them itself (raw), as a host that sends NVT text
                                first
  record [op=N] [flags=N] HEX   send one 5250 record: the 10-byte header (length, record
                                type 0x12A0, reserved, variable-header length 4, flags,
                                reserved, operation code; op defaults to 3 put/get,
                                flags to 0), then the data; IAC doubled, ended by IAC EOR
  raw HEX                       send these bytes exactly as they stand
  expect HEX                    the next inbound record (header and data, un-escaped)
                                must be exactly these bytes
  expectdata [op=N] [flags=N] HEX
                                the next inbound record's data must be these bytes (and
                                its operation code and flags the given ones)
  next                          wait for the next inbound record, whatever it holds
  closed                        wait until the client hangs up (records still written down)
  sleep MS                      wait
  close                         hang up

Every inbound record (header and data, telnet escapes removed) is appended to the file
given with --record as one line of hex, as soon as it arrives. The negotiated terminal
type and device name are printed as "TTYPE <name>" and "DEVNAME <name>".

--stall-at binary stops the negotiation half-way, as a host that hangs: END-OF-RECORD is
agreed, BINARY never asked for. The host prints "STALLED" and waits for the client to hang
up, which ends the run with status 0 and the line "CLIENT HUNG UP".

--clients N ends the host after N negotiated clients (default 1). Exit status 0 when the
script held for every one of them, 1 otherwise; bounded by --timeout seconds overall.
"""
import argparse
import binascii
import socket
import sys
import time

IAC, DONT, DO, WONT, WILL, SB, SE, EOR_MARK = 255, 254, 253, 252, 251, 250, 240, 239
OPT_BINARY, OPT_TTYPE, OPT_EOR, OPT_NEW_ENVIRON = 0, 24, 25, 39
TTYPE_IS, TTYPE_SEND = 0, 1
ENV_IS, ENV_SEND, ENV_INFO = 0, 1, 2
ENV_VAR, ENV_VALUE, ENV_ESC, ENV_USERVAR = 0, 1, 2, 3

# The 5250 display types a client may offer.
TERMINAL_TYPES = ("IBM-3179-2", "IBM-3477-FC", "IBM-5555-C01", "IBM-3180-2", "IBM-3196-A1", "IBM-5251-11",
                  "IBM-5291-1", "IBM-5292-2", "IBM-3477-FG")
RECORD_TYPE = 0x12A0
MAX_RECORD = 65536  # an inbound record longer than this is a bad client
MAX_TTYPE_TRIES = 8
NEGOTIATION_TIME = 5.0  # seconds


class BadClient(Exception):
    pass


class Stalled(Exception):
    """The client hung up while the host stalled the negotiation on purpose."""


def escape_iac(data):
    return data.replace(b"\xff", b"\xff\xff")


def build_record(data, opcode=3, flags=0):
    """A TN5250 record: header and data, escaped and ended by IAC EOR."""
    length = 10 + len(data)
    if length > 0xFFFF:
        raise ValueError("record too long")
    header = bytes([length >> 8, length & 0xFF, RECORD_TYPE >> 8, RECORD_TYPE & 0xFF, 0, 0, 4, flags, 0, opcode])
    return escape_iac(header + data) + bytes([IAC, EOR_MARK])


def parse_env_is(payload):
    """The variables of a NEW-ENVIRON IS/INFO payload (after its first byte) as a dict."""
    values, name, value, target, i = {}, None, None, None, 0
    while i < len(payload):
        b = payload[i]
        if b in (ENV_VAR, ENV_USERVAR):
            if name is not None:
                values[name.decode("latin-1")] = None if value is None else value.decode("latin-1")
            name, value, target = bytearray(), None, "name"
        elif b == ENV_VALUE:
            value, target = bytearray(), "value"
        else:
            if b == ENV_ESC and i + 1 < len(payload):
                i += 1
                b = payload[i]
            if target == "name":
                name.append(b)
            elif target == "value":
                value.append(b)
        i += 1
    if name is not None:
        values[name.decode("latin-1")] = None if value is None else value.decode("latin-1")
    return values


class TelnetReader:
    """Splits the bytes of a client into telnet commands, subnegotiations and records."""

    def __init__(self):
        self.state = "data"
        self.record = bytearray()
        self.sb = bytearray()
        self.events = []  # ("cmd", verb, option), ("sb", bytes), ("record", bytes)

    def feed(self, data):
        for b in data:
            s = self.state
            if s == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    self.record.append(b)
                    if len(self.record) > MAX_RECORD:
                        raise BadClient("record longer than %d bytes" % MAX_RECORD)
            elif s == "iac":
                self.state = "data"
                if b == IAC:
                    self.record.append(IAC)
                elif b == EOR_MARK:
                    self.events.append(("record", bytes(self.record)))
                    self.record = bytearray()
                elif b in (DO, DONT, WILL, WONT):
                    self.state = ("opt", b)
                elif b == SB:
                    self.sb = bytearray()
                    self.state = "sb"
            elif isinstance(s, tuple):
                self.events.append(("cmd", s[1], b))
                self.state = "data"
            elif s == "sb":
                if b == IAC:
                    self.state = "sbiac"
                else:
                    self.sb.append(b)
                    if len(self.sb) > 4096:
                        raise BadClient("endless subnegotiation")
            elif s == "sbiac":
                if b == SE:
                    self.events.append(("sb", bytes(self.sb)))
                    self.state = "data"
                else:
                    self.sb.append(b)  # IAC IAC inside, or a sloppy client
                    self.state = "sb"

    def take(self):
        events, self.events = self.events, []
        return events


class Client:
    def __init__(self, conn, deadline, record_file):
        self.conn = conn
        self.deadline = deadline
        self.reader = TelnetReader()
        self.queue = []
        self.record_file = record_file
        self.options = {}  # option -> WILL/WONT as the client answered

    def remaining(self):
        left = self.deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("time limit")
        return left

    def pump(self):
        self.conn.settimeout(min(self.remaining(), 5.0))
        try:
            data = self.conn.recv(4096)
        except socket.timeout:
            return
        except ConnectionResetError:
            data = b""
        if not data:
            raise EOFError("client closed")
        self.reader.feed(data)
        for event in self.reader.take():
            if event[0] == "record":
                self.log(event[1])
            self.queue.append(event)

    def log(self, record):
        if self.record_file:
            with open(self.record_file, "a", encoding="ascii") as f:
                f.write(record.hex() + "\n")

    def next_event(self, want):
        while True:
            for i, event in enumerate(self.queue):
                if event[0] in want:
                    return self.queue.pop(i)
            self.pump()

    def send(self, data):
        self.conn.sendall(data)

    def ask(self, verb, option):
        """DO or WILL an option; the client's answer (WILL/WONT or DO/DONT)."""
        self.send(bytes([IAC, verb, option]))
        while True:
            event = self.next_event(("cmd",))
            if event[2] == option:
                return event[1]
            self.refuse(event)

    def refuse(self, event):
        """Answers an unsolicited option request of the client with a refusal."""
        _, verb, option = event
        if verb == DO:
            self.send(bytes([IAC, WONT, option]))
        elif verb == WILL:
            self.send(bytes([IAC, DONT, option]))

    def stall(self, overall_deadline):
        """Stops negotiating, as a hung host: takes what the client sends until it hangs up."""
        print("STALLED", flush=True)
        self.deadline = overall_deadline
        try:
            while True:
                self.pump()
                self.queue.clear()
        except EOFError:
            raise Stalled()

    def negotiate(self, stall_at=None, overall_deadline=None, nvt_first=False):
        if self.ask(DO, OPT_TTYPE) != WILL:
            raise BadClient("no TERMINAL-TYPE")
        terminal, seen = None, []
        for _ in range(MAX_TTYPE_TRIES):
            self.send(bytes([IAC, SB, OPT_TTYPE, TTYPE_SEND, IAC, SE]))
            sb = self.next_event(("sb",))[1]
            if len(sb) < 2 or sb[0] != OPT_TTYPE or sb[1] != TTYPE_IS:
                raise BadClient("bad TERMINAL-TYPE answer %s" % sb.hex())
            name = sb[2:].decode("latin-1").upper()
            if name in TERMINAL_TYPES:
                terminal = name
                break
            if name in seen:  # the client has gone through its list
                break
            seen.append(name)
        if not terminal:
            raise BadClient("no 5250 terminal type among %s" % seen)
        print("TTYPE %s" % terminal, flush=True)

        if self.ask(DO, OPT_NEW_ENVIRON) == WILL:
            # Ask for the device name as RFC 2877 names it, and for everything else.
            self.send(bytes([IAC, SB, OPT_NEW_ENVIRON, ENV_SEND, ENV_USERVAR]) + b"DEVNAME" +
                      bytes([ENV_VAR, ENV_USERVAR, IAC, SE]))
            sb = self.next_event(("sb",))[1]
            if len(sb) < 2 or sb[0] != OPT_NEW_ENVIRON or sb[1] not in (ENV_IS, ENV_INFO):
                raise BadClient("bad NEW-ENVIRON answer %s" % sb.hex())
            devname = parse_env_is(sb[2:]).get("DEVNAME")
            if devname:
                print("DEVNAME %s" % devname, flush=True)

        if nvt_first:
            return
        for option in (OPT_EOR, OPT_BINARY):
            if option == OPT_BINARY and stall_at == "binary":
                self.stall(overall_deadline)
            if self.ask(DO, option) != WILL:
                raise BadClient("client refuses option %d" % option)
            if self.ask(WILL, option) != DO:
                raise BadClient("client refuses our option %d" % option)

    def next_record(self):
        return self.next_event(("record",))[1]


def parse_fields(rest):
    """'op=N flags=N HEX' -> (settings, bytes)."""
    settings, words = {}, rest.split()
    while words and "=" in words[0]:
        key, _, value = words.pop(0).partition("=")
        settings[key] = int(value, 0)
    return settings, binascii.unhexlify("".join(words))


def run_script(client, steps):
    for number, step in enumerate(steps, 1):
        verb, _, rest = step.partition(" ")
        if verb == "record":
            settings, data = parse_fields(rest)
            client.send(build_record(data, settings.get("op", 3), settings.get("flags", 0)))
        elif verb == "raw":
            client.send(binascii.unhexlify(rest.replace(" ", "")))
        elif verb == "expect":
            want = binascii.unhexlify(rest.replace(" ", ""))
            got = client.next_record()
            if got != want:
                raise AssertionError("step %d: expected %s, got %s" % (number, want.hex(" "), got.hex(" ")))
        elif verb == "expectdata":
            settings, want = parse_fields(rest)
            got = client.next_record()
            if len(got) < 10 or got[2:4] != b"\x12\xa0":
                raise AssertionError("step %d: not a 5250 record: %s" % (number, got.hex(" ")))
            problems = []
            if got[10:] != want:
                problems.append("data %s" % got[10:].hex(" "))
            if "op" in settings and got[9] != settings["op"]:
                problems.append("op %d" % got[9])
            if "flags" in settings and got[7] != settings["flags"]:
                problems.append("flags %02x" % got[7])
            if problems:
                raise AssertionError("step %d: expected %s, got %s" % (number, want.hex(" "), ", ".join(problems)))
        elif verb == "next":
            client.next_record()
        elif verb == "closed":
            try:
                while True:
                    client.pump()
            except EOFError:
                return
        elif verb == "sleep":
            time.sleep(int(rest) / 1000.0)
        elif verb == "close":
            return
        else:
            raise AssertionError("step %d: unknown step %r" % (number, step))


def read_script(path):
    if not path:
        return []
    with open(path, encoding="utf-8") as f:
        return [l.strip() for l in f if l.strip() and not l.lstrip().startswith("#")]


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--script")
    ap.add_argument("--record")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--clients", type=int, default=1)
    ap.add_argument("--timeout", type=float, default=30.0)
    ap.add_argument("--stall-at", choices=("binary",))
    args = ap.parse_args(argv)
    steps = read_script(args.script)
    nvt_first = bool(steps) and steps[0] == "nvt-first"
    if nvt_first:
        steps = steps[1:]

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(4)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    try:
        return serve(listener, args, steps, nvt_first)
    finally:
        listener.close()


def serve(listener, args, steps, nvt_first=False):
    deadline = time.monotonic() + args.timeout
    served, failed = 0, False
    while served < args.clients:
        left = deadline - time.monotonic()
        if left <= 0:
            print("FAIL: time limit with %d of %d clients served" % (served, args.clients), file=sys.stderr, flush=True)
            return 1
        listener.settimeout(left)
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            continue
        # A client that stalls in the negotiation holds the host for a few seconds at most.
        client = Client(conn, min(deadline, time.monotonic() + NEGOTIATION_TIME), args.record)
        negotiated = False
        try:
            client.negotiate(args.stall_at, deadline, nvt_first)
            negotiated = True
            client.deadline = deadline
            served += 1
            run_script(client, steps)
        except Stalled:
            print("CLIENT HUNG UP", flush=True)
            return 0
        except (BadClient, EOFError, OSError, ValueError) as error:
            if negotiated:
                failed = True
            print("%s: %s" % ("FAIL" if negotiated else "DROPPED", error), file=sys.stderr, flush=True)
        except (AssertionError, TimeoutError) as error:
            failed = failed or negotiated
            print("%s: %s" % ("FAIL" if negotiated else "DROPPED", error), file=sys.stderr, flush=True)
        finally:
            try:
                conn.close()
            except OSError:
                pass
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
