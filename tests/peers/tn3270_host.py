#!/usr/bin/env python3
"""A scripted TN3270 host for the 3270 tests (standard library only).

Listens on 127.0.0.1 (a free port unless --port is given), prints "PORT <n>" on standard
output, accepts one client, negotiates, then runs the script given with --script, one
step per line:

  tn3270e [FUNCTION ...]   offer TN3270E (first line only); the functions the host agrees
                           to, by number or name (bind-image, data-stream-ctl, responses,
                           scs-ctl-codes, sysreq); none when omitted
  nvt-first                (first line only) negotiate the terminal type and nothing more:
                           the script runs in NVT mode, and BINARY and END-OF-RECORD are
                           its own to ask for (sendraw), as a host that shows NVT text first
  send [type=T] [response=R] HEX
                           send one record (hex, blanks allowed); the host doubles 0xFF,
                           ends it with IAC EOR and puts the TN3270E header in front: its
                           data type T (a number or 3270-data, scs-data, response,
                           bind-image, unbind, nvt-data, request, sscp-lu-data, print-eoj;
                           3270-data when omitted) and response flag R (a number or no,
                           error, always; no when omitted), then the sequence number
  sendraw HEX              send these bytes as they stand (no escaping, no EOR)
  read                     wait for the next inbound record
  expect HEX               wait for the next inbound record; it must be exactly these bytes
  sleep MS                 wait
  go                       wait until a line "go" arrives on standard input (a driver
                           that plays the terminal says so when its keys are in)
  close                    hang up

Without "tn3270e" the host asks for TERMINAL-TYPE, EOR and BINARY (both ways); with
"nvt-first" for TERMINAL-TYPE alone; with "tn3270e"
the host asks DO TN3270E and runs the device-type and functions exchange of RFC 2355
(a client that refuses TN3270E gets the plain negotiation). The host agrees to the
functions the client asks for when it has them all, else asks for the part it has;
with --propose it answers the client's first request with a request for all of its own
functions, whatever the client asked for, as a host that wants them.

--stall-at STAGE stops the negotiation half-way, as a host that hangs: "functions" (TN3270E:
the device type is agreed, the functions request is never answered) or "binary" (TN3270:
the terminal type is known, EOR and BINARY are never asked for). The host prints
"STALLED", then waits for the client to hang up, which ends the run with status 0 and the
line "CLIENT HUNG UP".

Every inbound record (after telnet un-escaping; the TN3270E header removed unless
--with-header) is written to --log as one line of upper-case hex, in the order received,
whether or not the script reads it; a telnet command other than IAC EOR that arrives
between records (IAC IP, IAC BRK, IAC AO ...) is written as the line "IAC XX". After each step the host prints "STEP <n>" (for a
driver that keeps in step with it), "NEGOTIATED <terminal type>" once the client is in
3270 mode, and "DONE" when the script has run. Then it keeps logging records until the
client hangs up or --linger seconds pass.

Exit status 0 when every step held, 1 with a message on standard error otherwise. A
client that sends garbage, stops half-way or hangs up never makes the host crash: the
run ends with status 1 and a message. The whole run is bounded by --timeout seconds.
"""
import argparse
import binascii
import queue
import socket
import sys
import threading
import time

IAC, DONT, DO, WONT, WILL, SB, SE, EOR_CMD = 255, 254, 253, 252, 251, 250, 240, 239
OPT_BINARY, OPT_TTYPE, OPT_EOR, OPT_TN3270E = 0, 24, 25, 40
TT_IS, TT_SEND = 0, 1
# TN3270E sub-negotiation codes (RFC 2355).
E_CONNECT, E_DEVICE_TYPE, E_FUNCTIONS, E_IS, E_REASON, E_REJECT, E_REQUEST, E_SEND = 1, 2, 3, 4, 5, 6, 7, 8
FUNCTION_NAMES = {"bind-image": 0, "data-stream-ctl": 1, "responses": 2, "scs-ctl-codes": 3, "sysreq": 4}
# The data types and response flags of the TN3270E header.
DATA_TYPES = {"3270-data": 0, "scs-data": 1, "response": 2, "bind-image": 3, "unbind": 4, "nvt-data": 5,
              "request": 6, "sscp-lu-data": 7, "print-eoj": 8}
RESPONSE_FLAGS = {"no": 0, "error": 1, "always": 2}
STALL_STAGES = ("functions", "binary")


class ScriptError(Exception):
    pass


class Stalled(Exception):
    """The client hung up while the host stalled the negotiation on purpose."""


def parse_hex(text):
    cleaned = "".join(text.split())
    try:
        return binascii.unhexlify(cleaned)
    except (binascii.Error, ValueError) as e:
        raise ScriptError("bad hex %r: %s" % (text, e))


def parse_functions(words):
    out = []
    for w in words:
        w = w.lower()
        if w in FUNCTION_NAMES:
            out.append(FUNCTION_NAMES[w])
        else:
            try:
                out.append(int(w, 0))
            except ValueError:
                raise ScriptError("unknown TN3270E function %r" % w)
    return out


def parse_header_field(word, names, what):
    """A header field of a send step: a name of the table or a number 0-255."""
    value = names.get(word.lower())
    if value is None:
        try:
            value = int(word, 0)
        except ValueError:
            value = -1
    if not 0 <= value <= 255:
        raise ScriptError("unknown %s %r" % (what, word))
    return value


def parse_send(rest, tn3270e):
    """'[type=T] [response=R] HEX' -> (data, data type, response flag)."""
    words = rest.split()
    fields = {"type": 0, "response": 0}
    while words and "=" in words[0]:
        key, _, value = words.pop(0).partition("=")
        if key not in fields:
            raise ScriptError("unknown send field %r" % key)
        if not tn3270e:
            raise ScriptError("%s= needs tn3270e" % key)
        fields[key] = parse_header_field(value, DATA_TYPES if key == "type" else RESPONSE_FLAGS,
                                         "data type" if key == "type" else "response flag")
    return parse_hex(" ".join(words)), fields["type"], fields["response"]


def parse_script(text):
    """Returns (tn3270e functions or None, steps as (verb, argument) pairs, whether the
    host negotiates the terminal type only); the argument of a send is (data, data type,
    response flag)."""
    steps = []
    functions = None
    nvt_first = False
    for number, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        verb, _, rest = line.partition(" ")
        rest = rest.strip()
        if verb in ("tn3270e", "nvt-first"):
            if steps or functions is not None or nvt_first:
                raise ScriptError("line %d: %s must be the first step" % (number, verb))
            if verb == "tn3270e":
                functions = parse_functions(rest.split())
            else:
                nvt_first = True
        elif verb == "send":
            try:
                steps.append((verb, parse_send(rest, functions is not None)))
            except ScriptError as e:
                raise ScriptError("line %d: %s" % (number, e))
        elif verb in ("sendraw", "expect"):
            steps.append((verb, parse_hex(rest)))
        elif verb in ("read", "close", "go"):
            steps.append((verb, None))
        elif verb == "sleep":
            try:
                steps.append((verb, int(rest)))
            except ValueError:
                raise ScriptError("line %d: sleep needs milliseconds" % number)
        else:
            raise ScriptError("line %d: unknown step %r" % (number, verb))
    return functions, steps, nvt_first


def escape_record(data):
    """A record as it travels: 0xFF doubled, IAC EOR at the end."""
    return data.replace(b"\xff", b"\xff\xff") + bytes([IAC, EOR_CMD])


class TelnetReader:
    """Splits a byte stream into telnet commands, sub-negotiations and records.

    feed() returns events: ("cmd", verb, option), ("sb", payload), ("record", bytes),
    ("other", command byte). Data after the last IAC EOR stays pending."""

    def __init__(self):
        self.state = "data"
        self.record = bytearray()
        self.sb = bytearray()
        self.verb = 0

    def feed(self, data):
        events = []
        for b in data:
            s = self.state
            if s == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    self.record.append(b)
            elif s == "iac":
                self.state = "data"
                if b == IAC:
                    self.record.append(IAC)
                elif b == EOR_CMD:
                    events.append(("record", bytes(self.record)))
                    self.record = bytearray()
                elif b in (DO, DONT, WILL, WONT):
                    self.verb = b
                    self.state = "option"
                elif b == SB:
                    self.sb = bytearray()
                    self.state = "sb"
                else:
                    events.append(("other", b))
            elif s == "option":
                events.append(("cmd", self.verb, b))
                self.state = "data"
            elif s == "sb":
                if b == IAC:
                    self.state = "sbiac"
                else:
                    self.sb.append(b)
            elif s == "sbiac":
                if b == SE:
                    events.append(("sb", bytes(self.sb)))
                    self.state = "data"
                elif b == IAC:
                    self.sb.append(IAC)
                    self.state = "sb"
                else:  # a broken sub-negotiation: drop it and go on
                    self.state = "data"
        return events


class Host:
    def __init__(self, conn, functions, log, with_header, deadline, out=sys.stdout, propose=False, stall_at=None,
                 nvt_first=False):
        self.conn = conn
        self.offer_e = functions is not None
        self.nvt_first = nvt_first
        self.functions = functions or []
        self.propose = propose
        self.stall_at = stall_at
        self.log = log
        self.with_header = with_header
        self.deadline = deadline
        self.out = out
        self.reader = TelnetReader()
        self.events = []
        self.records = queue.Queue()
        self.tn3270e = False
        self.terminal = ""
        self.seq = 0
        self.closed = False
        self.go_lines = queue.Queue()

    def listen_for_go(self, stream):
        def pump():
            for line in stream:
                self.go_lines.put(line)
            self.go_lines.put(None)
        threading.Thread(target=pump, daemon=True).start()

    def say(self, text):
        print(text, file=self.out, flush=True)

    def remaining(self):
        left = self.deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("time limit")
        return left

    def send(self, data):
        self.conn.sendall(data)

    def pump(self, timeout):
        """Reads once; queues the events. False when the client has gone."""
        self.conn.settimeout(max(0.01, min(timeout, self.remaining())))
        try:
            data = self.conn.recv(4096)
        except socket.timeout:
            return True
        except OSError:
            data = b""
        if not data:
            self.closed = True
            return False
        self.events.extend(self.reader.feed(data))
        return True

    def next_event(self, what):
        while not self.events:
            if not self.pump(5.0) and not self.events:
                raise EOFError("client closed while the host waited for %s" % what)
        return self.events.pop(0)

    def note_record(self, data):
        line = binascii.hexlify(data).decode().upper()
        if self.log:
            self.log.write(line + "\n")
            self.log.flush()
        self.records.put(data)

    def take_record(self, raw):
        if self.tn3270e and not self.with_header:
            if len(raw) < 5:
                raise ScriptError("TN3270E record shorter than its header: %s" % raw.hex())
            raw = raw[5:]
        self.note_record(raw)

    # --- negotiation -------------------------------------------------------------------
    def negotiate(self):
        if self.offer_e:
            self.send(bytes([IAC, DO, OPT_TN3270E]))
            while True:
                ev = self.next_event("the answer to DO TN3270E")
                if ev[0] == "cmd" and ev[2] == OPT_TN3270E:
                    if ev[1] == WILL:
                        self.negotiate_e()
                        return
                    break  # refused: plain TN3270
                self.stray(ev)
        self.negotiate_plain()

    def stall(self, stage):
        """Stops negotiating, as a hung host: takes what the client sends until it hangs up."""
        if self.stall_at != stage:
            return
        self.say("STALLED")
        while self.pump(self.remaining()):
            self.events.clear()
        raise Stalled()

    def stray(self, ev):
        # A record or command before the client is in 3270 mode is kept but not acted on.
        if ev[0] == "record":
            self.take_record(ev[1])

    def negotiate_plain(self):
        self.send(bytes([IAC, DO, OPT_TTYPE]))
        wanted = {(WILL, OPT_TTYPE)}
        got_type = False
        asked = False
        while not got_type:
            ev = self.next_event("the terminal type")
            if ev[0] == "cmd" and ev[2] == OPT_TTYPE:
                if ev[1] != WILL:
                    raise ScriptError("client refuses TERMINAL-TYPE")
                if not asked:
                    self.send(bytes([IAC, SB, OPT_TTYPE, TT_SEND, IAC, SE]))
                    asked = True
            elif ev[0] == "sb" and ev[1][:2] == bytes([OPT_TTYPE, TT_IS]):
                self.terminal = ev[1][2:].decode("ascii", "replace")
                got_type = True
            else:
                self.stray(ev)
        self.stall("binary")
        if self.nvt_first:
            self.say("TERMINAL TYPE %s" % self.terminal)
            return
        self.send(bytes([IAC, DO, OPT_EOR, IAC, WILL, OPT_EOR, IAC, DO, OPT_BINARY, IAC, WILL, OPT_BINARY]))
        wanted = {(WILL, OPT_EOR), (DO, OPT_EOR), (WILL, OPT_BINARY), (DO, OPT_BINARY)}
        while wanted:
            ev = self.next_event("EOR and BINARY")
            if ev[0] == "cmd":
                if (ev[1], ev[2]) in wanted:
                    wanted.discard((ev[1], ev[2]))
                elif ev[1] in (WONT, DONT) and ev[2] in (OPT_EOR, OPT_BINARY):
                    raise ScriptError("client refuses option %d" % ev[2])
            else:
                self.stray(ev)
        self.say("NEGOTIATED %s" % self.terminal)

    def sb_e(self, *parts):
        body = bytearray([IAC, SB, OPT_TN3270E])
        for p in parts:
            body.extend(p if isinstance(p, (bytes, bytearray)) else bytes([p]))
        body.extend([IAC, SE])
        self.send(bytes(body))

    def negotiate_e(self):
        self.sb_e(E_SEND, E_DEVICE_TYPE)
        while True:
            ev = self.next_event("the TN3270E device type")
            if ev[0] == "sb" and ev[1][:3] == bytes([OPT_TN3270E, E_DEVICE_TYPE, E_REQUEST]):
                body = ev[1][3:]
                name = body.split(bytes([E_CONNECT]))[0]
                self.terminal = name.decode("ascii", "replace")
                self.sb_e(E_DEVICE_TYPE, E_IS, name, E_CONNECT, b"BRISLU01")
                break
            self.stray(ev)
        self.stall("functions")
        agreed = None
        proposed = False
        while agreed is None:
            ev = self.next_event("the TN3270E functions")
            if ev[0] == "sb" and ev[1][:2] == bytes([OPT_TN3270E, E_FUNCTIONS]) and len(ev[1]) >= 3:
                kind, asked = ev[1][2], list(ev[1][3:])
                if kind == E_REQUEST and self.propose and not proposed:
                    self.sb_e(E_FUNCTIONS, E_REQUEST, bytes(self.functions))
                    proposed = True
                elif kind == E_REQUEST:
                    if set(asked) <= set(self.functions):
                        self.sb_e(E_FUNCTIONS, E_IS, bytes(asked))
                        agreed = asked
                    else:
                        mine = [f for f in asked if f in self.functions]
                        self.sb_e(E_FUNCTIONS, E_REQUEST, bytes(mine))
                elif kind == E_IS:
                    agreed = asked
            else:
                self.stray(ev)
        self.tn3270e = True
        self.say("NEGOTIATED %s functions %s" % (self.terminal, " ".join("%d" % f for f in agreed) or "-"))

    # --- steps -------------------------------------------------------------------------
    def send_record(self, data, data_type=0, response=0):
        if self.tn3270e:
            data = bytes([data_type, 0, response, (self.seq >> 8) & 0xFF, self.seq & 0xFF]) + data
            self.seq = (self.seq + 1) & 0xFFFF
        self.send(escape_record(data))

    def drain(self):
        """Turns queued events into records (answering nothing once negotiated)."""
        while self.events:
            ev = self.events.pop(0)
            if ev[0] == "record":
                self.take_record(ev[1])
            elif ev[0] == "other":
                self.note_command(ev[1])

    def note_command(self, command):
        """A telnet command in the data (IAC IP for Attn, IAC BRK ...) is logged as a line
        "IAC XX" among the records; it is not a record and "read" does not take it."""
        if self.log:
            self.log.write("IAC %02X\n" % command)
            self.log.flush()

    def wait_record(self):
        while True:
            self.drain()
            try:
                return self.records.get_nowait()
            except queue.Empty:
                pass
            if not self.pump(0.2) and not self.events:
                raise EOFError("client closed while the host waited for a record")

    def run(self, steps):
        for number, (verb, arg) in enumerate(steps, 1):
            if verb == "send":
                self.send_record(*arg)
            elif verb == "sendraw":
                self.send(arg)
            elif verb == "read":
                self.wait_record()
            elif verb == "expect":
                got = self.wait_record()
                if got != arg:
                    raise ScriptError("step %d: expected %s, got %s" % (number, arg.hex().upper(), got.hex().upper()))
            elif verb == "sleep":
                end = time.monotonic() + arg / 1000.0
                while time.monotonic() < end:
                    self.pump(end - time.monotonic())
                    self.drain()
            elif verb == "go":
                while True:
                    try:
                        line = self.go_lines.get_nowait()
                    except queue.Empty:
                        self.pump(0.05)
                        self.drain()
                        continue
                    if line is None:
                        raise ScriptError("step %d: standard input ended before \"go\"" % number)
                    if line.strip() == "go":
                        break
            elif verb == "close":
                self.conn.close()
                self.closed = True
                self.say("STEP %d" % number)
                return
            self.drain()
            self.say("STEP %d" % number)

    def linger(self, seconds):
        end = min(self.deadline, time.monotonic() + seconds)
        while not self.closed and time.monotonic() < end:
            try:
                self.pump(end - time.monotonic())
            except TimeoutError:
                break
            self.drain()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", required=True)
    ap.add_argument("--log")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--with-header", action="store_true")
    ap.add_argument("--timeout", type=float, default=30.0)
    ap.add_argument("--linger", type=float, default=10.0)
    ap.add_argument("--propose", action="store_true")
    ap.add_argument("--stall-at", choices=STALL_STAGES)
    args = ap.parse_args()
    try:
        functions, steps, nvt_first = parse_script(open(args.script, encoding="utf-8").read())
    except (OSError, ScriptError) as e:
        sys.exit("FAIL: %s" % e)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(1)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    deadline = time.monotonic() + args.timeout
    listener.settimeout(args.timeout)
    try:
        conn, _ = listener.accept()
    except socket.timeout:
        sys.exit("FAIL: no client")
    listener.close()
    log = open(args.log, "w") if args.log else None
    host = Host(conn, functions, log, args.with_header, deadline, propose=args.propose, stall_at=args.stall_at,
                nvt_first=nvt_first)
    if any(verb == "go" for verb, _ in steps):
        host.listen_for_go(sys.stdin)
    status = 0
    try:
        host.negotiate()
        host.run(steps)
        host.say("DONE")
        host.linger(args.linger)
    except Stalled:
        host.say("CLIENT HUNG UP")
    except (ScriptError, EOFError, TimeoutError, OSError) as e:
        print("FAIL: %s" % e, file=sys.stderr, flush=True)
        status = 1
    finally:
        try:
            host.drain()
        except ScriptError as e:
            print("FAIL: %s" % e, file=sys.stderr, flush=True)
            status = 1
        try:
            conn.close()
        except OSError:
            pass
        if log:
            log.close()
    sys.exit(status)


if __name__ == "__main__":
    main()
