#!/usr/bin/env python3
"""Checks of the scripted TN5250 host: record framing and escaping, the device-name
parse, the negotiation a client goes through, the records it writes down, and that bad
clients leave it serving the next one."""
import os
import socket
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tn5250_host as host  # noqa: E402

IAC, DONT, DO, WONT, WILL, SB, SE, EOR = 255, 254, 253, 252, 251, 250, 240, 239


class Framing(unittest.TestCase):
    def test_record_header_and_iac_doubling(self):
        framed = host.build_record(bytes([0x04, 0xFF, 0x11]), opcode=1, flags=0x80)
        self.assertEqual(framed, bytes([0x00, 0x0D, 0x12, 0xA0, 0, 0, 4, 0x80, 0, 1, 0x04, 0xFF, 0xFF, 0x11, IAC, EOR]))
        # A length whose low byte is 0xFF is escaped too.
        framed = host.build_record(bytes(255 - 10))
        self.assertEqual(framed[:3], bytes([0x00, 0xFF, 0xFF]))
        self.assertEqual(len(framed), 255 + 1 + 2)

    def test_reader_unescapes_and_splits_records(self):
        r = host.TelnetReader()
        data = bytes([1, IAC, IAC, 2, IAC, EOR, IAC, DO, 25, 3, IAC, SB, 24, 0]) + b"X" + bytes([IAC, SE, IAC, EOR])
        for b in data:  # one byte at a time: state survives the pieces
            r.feed(bytes([b]))
        self.assertEqual(r.take(), [("record", bytes([1, IAC, 2])), ("cmd", DO, 25), ("sb", bytes([24, 0]) + b"X"),
                                    ("record", bytes([3]))])

    def test_reader_bounds_a_record(self):
        r = host.TelnetReader()
        with self.assertRaises(host.BadClient):
            r.feed(bytes(host.MAX_RECORD + 1))

    def test_device_name_parse(self):
        payload = bytes([0]) + b"USER" + bytes([1]) + b"QSECOFR" + bytes([3]) + b"DEVNAME" + bytes([1]) + b"DSP\x02\x0101"
        self.assertEqual(host.parse_env_is(payload), {"USER": "QSECOFR", "DEVNAME": "DSP\x0101"})
        self.assertEqual(host.parse_env_is(bytes([3]) + b"DEVNAME"), {"DEVNAME": None})


class FakeClient:
    """A telnet client that answers the host's requests as told."""

    def __init__(self, port, ttypes=("IBM-3179-2",), devname="BRIS01", refuse=()):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.ttypes = list(ttypes)
        self.devname = devname
        self.refuse = set(refuse)
        self.reader = host.TelnetReader()
        self.records = []
        self.commands = []  # (verb, option) of the host, in order
        self.env_request = None

    def send(self, data):
        self.sock.sendall(data)

    def negotiate(self, until_records=1, until=None):
        """Answers until the given number of records has arrived (or until the host's
        commands satisfy until)."""
        sent_types = 0
        while len(self.records) < until_records and not (until and until(self.commands)):
            data = self.sock.recv(4096)
            if not data:
                return False
            self.reader.feed(data)
            for event in self.reader.take():
                if event[0] == "cmd":
                    _, verb, option = event
                    self.commands.append((verb, option))
                    yes = option not in self.refuse
                    if verb == DO:
                        self.send(bytes([IAC, WILL if yes else WONT, option]))
                    elif verb == WILL:
                        self.send(bytes([IAC, DO if yes else DONT, option]))
                elif event[0] == "sb" and event[1][0] == 24:
                    name = self.ttypes[min(sent_types, len(self.ttypes) - 1)]
                    sent_types += 1
                    self.send(bytes([IAC, SB, 24, 0]) + name.encode() + bytes([IAC, SE]))
                elif event[0] == "sb" and event[1][0] == 39:
                    self.env_request = event[1]
                    self.send(bytes([IAC, SB, 39, 0, 3]) + b"DEVNAME" + bytes([1]) + self.devname.encode() +
                              bytes([IAC, SE]))
                elif event[0] == "record":
                    self.records.append(event[1])
        return True

    def send_record(self, data, opcode=3):
        self.send(host.build_record(data, opcode))

    def close(self):
        self.sock.close()


class HostRun:
    """The host's main in a thread, its standard output captured."""

    def __init__(self, steps, clients=1, extra=()):
        self.extra = list(extra)
        self.dir = tempfile.TemporaryDirectory()
        self.script = os.path.join(self.dir.name, "script")
        self.record = os.path.join(self.dir.name, "inbound")
        with open(self.script, "w", encoding="utf-8") as f:
            f.write("\n".join(steps) + "\n")
        self.port = free_port()
        self.result = None
        self.thread = threading.Thread(target=self.run, args=(clients,), daemon=True)
        self.thread.start()
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:  # until it listens
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                break
            except OSError:
                time.sleep(0.02)

    def run(self, clients):
        self.result = host.main(["--script", self.script, "--record", self.record, "--port", str(self.port),
                                 "--clients", str(clients), "--timeout", "15"] + self.extra)

    def finish(self):
        self.thread.join(20)
        return self.result

    def __del__(self):
        self.dir.cleanup()

    def inbound(self):
        with open(self.record, encoding="ascii") as f:
            return [bytes.fromhex(l) for l in f.read().split()]

    def wait_inbound(self, count, limit=15):
        """Until the host has written down count inbound records."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            try:
                if len(self.inbound()) >= count:
                    return
            except OSError:
                pass
            time.sleep(0.02)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Sessions(unittest.TestCase):
    def test_negotiation_records_and_expectations(self):
        # The first connect of HostRun's readiness probe is a bad client already: it
        # hangs up at once, and the host serves the real one after it.
        run = HostRun(["record 04 40", "record op=1 04 11 00 18 ff", "expectdata op=3 01 01 f1", "close"])
        client = FakeClient(run.port, ttypes=("VT100", "IBM-3477-FC"))
        self.assertTrue(client.negotiate(until_records=2))
        self.assertEqual(client.records[0], bytes([0, 12, 0x12, 0xA0, 0, 0, 4, 0, 0, 3, 0x04, 0x40]))
        self.assertEqual(client.records[1][9], 1)
        self.assertEqual(client.records[1][10:], bytes([0x04, 0x11, 0x00, 0x18, 0xFF]))
        # The device name is asked for by its RFC 2877 name.
        self.assertIn(b"DEVNAME", client.env_request)
        client.send_record(bytes([1, 1, 0xF1, 0xFF]))  # a record holding IAC travels escaped
        client.send_record(bytes([1, 1, 0xF1]))
        client.negotiate(until_records=3)  # until the host hangs up
        client.close()
        self.assertEqual(run.finish(), 1)  # the first inbound record was not the expected one
        self.assertEqual(run.inbound()[0], bytes([0, 14, 0x12, 0xA0, 0, 0, 4, 0, 0, 3, 1, 1, 0xF1, 0xFF]))

    def test_a_matching_reply_passes(self):
        run = HostRun(["record 04 52 00 00", "expect 00 0d 12 a0 00 00 04 00 00 03 01 01 f1", "closed"])
        client = FakeClient(run.port)
        client.negotiate()
        client.send_record(bytes([1, 1, 0xF1]))
        client.send_record(bytes([0, 0, 0xF3]))  # after the expectation: written down until the client hangs up
        run.wait_inbound(2)  # taken in before the hang-up (which may reset what is unread)
        client.close()
        self.assertEqual(run.finish(), 0)
        self.assertEqual(len(run.inbound()), 2)

    def test_bad_clients_are_dropped_and_the_next_is_served(self):
        run = HostRun(["record 04 40", "next"])
        bad = [FakeClient(run.port, ttypes=("VT220",)),           # no 5250 type at all
               FakeClient(run.port, refuse=(host.OPT_BINARY,)),   # no BINARY
               FakeClient(run.port, refuse=(host.OPT_EOR,))]      # no EOR
        for client in bad:
            self.assertFalse(client.negotiate())  # the host hangs up on it
            client.close()
        garbage = socket.create_connection(("127.0.0.1", run.port), timeout=5)
        garbage.sendall(bytes([IAC, SB]) + bytes(5000))  # an endless subnegotiation
        garbage.close()
        good = FakeClient(run.port, refuse=(host.OPT_NEW_ENVIRON,))  # the device name is optional
        self.assertTrue(good.negotiate())
        good.send_record(bytes([0, 0, 0xF3]))
        self.assertEqual(run.finish(), 0)
        good.close()
        self.assertEqual(run.inbound(), [bytes([0, 13, 0x12, 0xA0, 0, 0, 4, 0, 0, 3, 0, 0, 0xF3])])

    def test_a_stalled_negotiation_ends_when_the_client_hangs_up(self):
        run = HostRun(["record 04 40"], extra=["--stall-at", "binary"])
        client = FakeClient(run.port)
        # Up to END-OF-RECORD both ways; then the host asks nothing more and sends nothing.
        self.assertTrue(client.negotiate(until=lambda commands: (WILL, host.OPT_EOR) in commands))
        client.close()
        self.assertEqual(run.finish(), 0)
        self.assertNotIn((DO, host.OPT_BINARY), client.commands)
        self.assertEqual(client.records, [])

    def test_nvt_first_leaves_end_of_record_and_binary_to_the_script(self):
        run = HostRun(["nvt-first", "raw 41 42 0d 00 0a", "raw ff fd 19 ff fb 19 ff fd 00 ff fb 00", "record 04 40",
                       "closed"])
        client = FakeClient(run.port)
        self.assertTrue(client.negotiate())
        client.close()
        self.assertEqual(run.finish(), 0)
        # The terminal type and the device name first, then what the script sent: the
        # text, the options it asks for, the record (this client's reader takes every data
        # byte for a record's).
        self.assertEqual(client.commands, [(DO, 24), (DO, 39), (DO, 25), (WILL, 25), (DO, 0), (WILL, 0)])
        self.assertEqual(client.records, [b"AB\r\x00\n" + bytes([0, 12, 0x12, 0xA0, 0, 0, 4, 0, 0, 3, 0x04, 0x40])])


if __name__ == "__main__":
    unittest.main()
