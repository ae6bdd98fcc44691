"""The 3270 case files of tests/reference/tn3270 and their expected files.

A case file NAME.case is one sequential story told by the host and the terminal:

  # comment
  model N                  terminal model 2 to 5 (default 2)
  extended                 the terminal offers IBM-3278-N-E (extended attributes)
  tn3270e [FUNCTION ...]   the host offers TN3270E with these functions (else plain TN3270)
  nvt-first                the host negotiates the terminal type alone; its own steps
                           (sendraw) ask for BINARY and END-OF-RECORD (plain TN3270 only:
                           the case is played over no other transport)
  host STEP                a step of tests/peers/tn3270_host.py (send HEX, sendraw HEX, read,
                           expect HEX, sleep MS); in the bytes of send, sendraw and expect,
                           "TEXT" stands for the text in code page 037, @N for buffer
                           address N in the 12-bit code, @R,C for row R column C of 80
                           columns in it, @@N for address N in the 14-bit form
  type TEXT                the terminal types TEXT, one key per character
  key NAME                 one named key (enter, clear, pa1..pa3, pf1..pf24, tab, backtab,
                           home, newline, eraseeof, eraseinput, insert, delete, reset, dup,
                           fieldmark, sysreq, attn, left, right, up, down)
  dump                     the terminal's screen and cursor are taken
  transport as-written     the case holds only over the transport it names (the harness
                           otherwise also plays it over the other one: TN3270E for a
                           plain case, plain TN3270 for a TN3270E one)
  differs WHAT ... -- WHY  a difference kept on purpose (below)

Each step happens after every step written above it, on either side: the host waits for
the terminal's keys ("go" steps of the host, given by the driver) and the terminal for the
host's records. The story always ends with one more dump, taken after the last host step.

"differs" lines say where our emulation follows the 3270 data stream reference and not
s3270; the expected file then records our value with a note:

  differs record N HEX -- WHY         inbound record N (1-based) is HEX; QUERY stands for
                                      our whole Query Reply list for the case's model
  differs norecord N -- WHY           inbound record N and those after it are not sent
  differs row D R TEXT -- WHY         row R (0-based) of dump D (1-based) reads TEXT
  differs cursor D ROW COL -- WHY     the cursor of dump D

The expected file NAME.expected (written by tn3270_harness.py --regenerate from s3270,
with the kept differences applied) holds:

  dump ROWS COLS           then ROWS lines "|TEXT" (trailing blanks removed)
  cursor ROW COL
  record HEX               every inbound record, in order
  note TEXT                the reason of a kept difference
"""
import copy
import os
import re

KEYS = ["enter", "clear", "pa1", "pa2", "pa3"] + ["pf%d" % i for i in range(1, 25)] + [
    "tab", "backtab", "home", "newline", "eraseeof", "eraseinput", "insert", "delete", "reset", "dup",
    "fieldmark", "sysreq", "attn", "left", "right", "up", "down"]


class CaseError(Exception):
    pass


# The 12-bit address code: each 6-bit half as its graphic character.
ADDRESS_CODES = bytes([0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
                       0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
                       0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
                       0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F])
TOKEN = re.compile(r'"([^"]*)"|(@@?)(\d+)(?:,(\d+))?|([0-9A-Fa-f]+)|(\S)')


# The alternate (largest) screen of each model.
ALTERNATE_SIZES = {2: (24, 80), 3: (32, 80), 4: (43, 80), 5: (27, 132)}


def query_reply(model):
    """Our answer to a Read Partition Query: the replies of a 3278/3279 display with
    colour and highlighting, in the order Usable Area, Alphanumeric Partitions, Character
    Sets, Color, Highlighting, Reply Modes, Implicit Partition, Summary."""
    rows, cols = ALTERNATE_SIZES[model]
    cc, rr, ss = cols.to_bytes(2, "big"), rows.to_bytes(2, "big"), (rows * cols).to_bytes(2, "big")
    replies = [
        b"\x00\x17\x81\x81\x03\x00" + cc + rr + bytes.fromhex("00 00 01 00 60 00 01 00 60 0C 1A") + ss,
        b"\x00\x08\x81\x84\x00" + ss + b"\x00",
        bytes.fromhex("00 1B 81 85 82 00 09 0C 00 00 00 00 07 00 10 00 02 B9 00 25 01 10 F1 03 C3 01 36"),
        # Eight colour pairs, and the count says eight.
        bytes.fromhex("00 16 81 86 00 08 00 F4 F1 F1 F2 F2 F3 F3 F4 F4 F5 F5 F6 F6 F7 F7"),
        bytes.fromhex("00 0D 81 87 04 00 F0 F1 F1 F2 F2 F4 F4"),
        bytes.fromhex("00 07 81 88 00 01 02"),
        bytes.fromhex("00 11 81 A6 00 00 0B 01 00 00 50 00 18") + cc + rr,
        bytes.fromhex("00 0C 81 80 80 81 84 85 86 87 88 A6"),
    ]
    return b"\x88" + b"".join(replies)


def expand_bytes(text, where):
    out = bytearray()
    for m in TOKEN.finditer(text):
        quoted, at, n, col, hexdigits, bad = m.groups()
        if quoted is not None:
            out += quoted.encode("cp037")
        elif at:
            address = int(n) * 80 + int(col) if col is not None else int(n)
            if at == "@@":
                if address >= 1 << 14:
                    raise CaseError("%s: 14-bit address %d out of range" % (where, address))
                out += bytes([address >> 8, address & 0xFF])
            else:
                if address >= 1 << 12:
                    raise CaseError("%s: 12-bit address %d out of range" % (where, address))
                out += bytes([ADDRESS_CODES[address >> 6], ADDRESS_CODES[address & 0x3F]])
        elif hexdigits:
            if len(hexdigits) % 2:
                raise CaseError("%s: odd hex %r" % (where, hexdigits))
            out += bytes.fromhex(hexdigits)
        else:
            raise CaseError("%s: cannot read %r" % (where, bad))
    return out


def expand_host_step(step, where):
    verb, _, rest = step.partition(" ")
    if verb in ("send", "sendraw", "expect"):
        return verb + " " + expand_bytes(rest, where).hex().upper()
    return step


class Case:
    def __init__(self, path):
        self.path = path
        self.name = os.path.splitext(os.path.basename(path))[0]
        self.model = 2
        self.extended = False
        self.tn3270e = None          # None, or the list of function words
        self.nvt_first = False      # the host negotiates the terminal type alone
        self.label = self.name       # the name in reports (says when the transport is flipped)
        self.flippable = True
        self.seq = []                # ("host", step) and ("key"/"type"/"dump", argument) in order
        self.differs = []            # (kind, fields, reason)
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                self._line(line.rstrip("\n"), number)
        self.seq.append(("dump", ""))

    def _line(self, line, number):
        stripped = line.strip()
        if not stripped or stripped.startswith("#"):
            return
        verb, _, rest = stripped.partition(" ")
        where = "%s:%d" % (self.path, number)
        if verb == "model":
            if rest not in ("2", "3", "4", "5"):
                raise CaseError("%s: model must be 2 to 5" % where)
            self.model = int(rest)
        elif verb == "extended":
            self.extended = True
        elif verb == "tn3270e":
            if self.nvt_first:
                raise CaseError("%s: tn3270e and nvt-first exclude each other" % where)
            self.tn3270e = rest.split()
        elif verb == "nvt-first":
            if self.tn3270e is not None:
                raise CaseError("%s: tn3270e and nvt-first exclude each other" % where)
            self.nvt_first = True
            self.flippable = False
        elif verb == "transport":
            if rest != "as-written":
                raise CaseError("%s: transport takes as-written" % where)
            self.flippable = False
        elif verb == "host":
            self.seq.append(("host", expand_host_step(rest, where)))
        elif verb == "type":
            if not rest or "\\" in rest or "^" in rest:  # brisvale-session's type takes \ and ^ as escapes
                raise CaseError("%s: type needs plain text" % where)
            self.seq.append(("type", line.split("type ", 1)[1]))
        elif verb == "key":
            if rest not in KEYS:
                raise CaseError("%s: unknown key %r" % (where, rest))
            self.seq.append(("key", rest))
        elif verb == "dump":
            self.seq.append(("dump", ""))
        elif verb == "differs":
            what, sep, reason = rest.partition(" -- ")
            if not sep or not reason.strip():
                raise CaseError("%s: a kept difference needs its reason after ' -- '" % where)
            fields = what.split(" ")
            if fields[0] not in ("record", "norecord", "row", "cursor"):
                raise CaseError("%s: unknown difference %r" % (where, fields[0]))
            if fields[0] == "record" and len(fields) == 3 and fields[2] == "QUERY":
                fields[2] = query_reply(self.model).hex().upper()
            self.differs.append((fields[0], fields[1:], reason.strip()))
        else:
            raise CaseError("%s: unknown line %r" % (where, verb))

    def other_transport(self):
        """The same case over the other transport (TN3270E without functions, or plain)."""
        other = copy.copy(self)
        other.tn3270e = [] if self.tn3270e is None else None
        other.label = "%s over %s" % (self.name, "TN3270E" if other.tn3270e is not None else "plain TN3270")
        return other

    def timeline(self):
        """The story as the two sides play it: ("host", step) with a "go" step wherever the
        host must wait for the terminal's keys above it, and ("term", verb, argument, n)
        where n is the number of host steps that must have run first."""
        out = []
        steps = 0
        terminal_moved = False
        for item in self.seq:
            if item[0] == "host":
                if terminal_moved:
                    out.append(("host", "go"))
                    steps += 1
                    terminal_moved = False
                out.append(item)
                steps += 1
            else:
                out.append(("term", item[0], item[1], steps))
                terminal_moved = True
        return out

    def host_script(self):
        lines = []
        if self.tn3270e is not None:
            lines.append(" ".join(["tn3270e"] + self.tn3270e))
        elif self.nvt_first:
            lines.append("nvt-first")
        lines += [item[1] for item in self.timeline() if item[0] == "host"]
        return "\n".join(lines) + "\n"

    def terminal_type(self):
        return "IBM-3278-%d%s" % (self.model, "-E" if self.extended else "")


class Outcome:
    """What a terminal showed and sent: dumps as (rows, cols, lines, cursor) and records."""

    def __init__(self):
        self.dumps = []
        self.records = []
        self.notes = []

    def apply(self, differs):
        for kind, fields, reason in differs:
            if kind == "record":
                n = int(fields[0])
                while len(self.records) < n:
                    self.records.append("")
                self.records[n - 1] = "".join(fields[1:]).upper()
            elif kind == "norecord":
                del self.records[int(fields[0]) - 1:]
            elif kind == "row":
                d, r = int(fields[0]), int(fields[1])
                self.dumps[d - 1][2][r] = " ".join(fields[2:]).rstrip()
            elif kind == "cursor":
                d = int(fields[0])
                rows, cols, lines, _ = self.dumps[d - 1]
                self.dumps[d - 1] = (rows, cols, lines, (int(fields[1]), int(fields[2])))
            self.notes.append(reason)

    def text(self, header=""):
        out = [header] if header else []
        for rows, cols, lines, cursor in self.dumps:
            out.append("dump %d %d" % (rows, cols))
            out.extend("|" + l for l in lines)
            out.append("cursor %d %d" % cursor)
        out.extend("record " + r for r in self.records)
        out.extend("note " + n for n in self.notes)
        return "\n".join(out) + "\n"

    @staticmethod
    def parse(text):
        o = Outcome()
        lines = text.splitlines()
        i = 0
        while i < len(lines):
            line = lines[i]
            if line.startswith("dump "):
                rows, cols = (int(x) for x in line.split()[1:3])
                body = [l[1:] for l in lines[i + 1:i + 1 + rows]]
                cur = lines[i + 1 + rows].split()
                o.dumps.append((rows, cols, body, (int(cur[1]), int(cur[2]))))
                i += rows + 2
                continue
            if line.startswith("record "):
                o.records.append(line.split(" ", 1)[1].strip())
            elif line.startswith("note "):
                o.notes.append(line[5:])
            i += 1
        return o


def differences(expected, got):
    """Human-readable differences between two outcomes (empty when they agree)."""
    out = []
    for n, (e, g) in enumerate(zip(expected.dumps, got.dumps), 1):
        if e[2] != g[2]:
            for r, (le, lg) in enumerate(zip(e[2], g[2])):
                if le != lg:
                    out.append("dump %d row %d: expected %r, got %r" % (n, r, le, lg))
            if len(e[2]) != len(g[2]):
                out.append("dump %d: expected %d rows, got %d" % (n, len(e[2]), len(g[2])))
        if e[3] != g[3]:
            out.append("dump %d: cursor expected %d %d, got %d %d" % (n, e[3][0], e[3][1], g[3][0], g[3][1]))
    if len(expected.dumps) != len(got.dumps):
        out.append("expected %d dumps, got %d" % (len(expected.dumps), len(got.dumps)))
    for n in range(max(len(expected.records), len(got.records))):
        e = expected.records[n] if n < len(expected.records) else "(none)"
        g = got.records[n] if n < len(got.records) else "(none)"
        if e != g:
            out.append("record %d: expected %s, got %s" % (n + 1, e, g))
    return out
