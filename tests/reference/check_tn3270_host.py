#!/usr/bin/env python3
"""The scripted TN3270 host (tests/peers/tn3270_host.py) against hand-played clients:
record escaping both ways, the plain and the TN3270E negotiation, the log, "go" and
"expect", and clients that misbehave."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "peers"))
import tn3270_host as th  # noqa: E402

HOST = os.path.join(HERE, "..", "peers", "tn3270_host.py")
IAC, SB, SE, DO, WILL, WONT, EOR = 255, 250, 240, 253, 251, 252, 239


class Escaping(unittest.TestCase):
    def test_records_double_ff_and_end_with_iac_eor(self):
        for data, wire in [
            (b"\xf5\xc3", b"\xf5\xc3\xff\xef"),
            (b"\xff", b"\xff\xff\xff\xef"),
            (b"\x40\xff\xef\x40", b"\x40\xff\xff\xef\x40\xff\xef"),  # FF EF in data is no record end
            (b"", b"\xff\xef"),
        ]:
            self.assertEqual(th.escape_record(data), wire)

    def test_reader_undoes_escaping_and_splits_whatever_the_pieces(self):
        wire = (bytes([IAC, WILL, 24]) + bytes([IAC, SB, 24, 0]) + b"IBM-3278-2" + bytes([IAC, SE])
                + b"\x7d\xff\xff\xef\x40" + bytes([IAC, EOR]) + b"\x60" + bytes([IAC, EOR])
                + bytes([IAC, 0xF3]) + b"\x01")
        want = [("cmd", WILL, 24), ("sb", bytes([24, 0]) + b"IBM-3278-2"), ("record", b"\x7d\xff\xef\x40"),
                ("record", b"\x60"), ("other", 0xF3)]
        for size in (1, 2, 3, 7, len(wire)):
            reader = th.TelnetReader()
            events = []
            for i in range(0, len(wire), size):
                events += reader.feed(wire[i:i + size])
            self.assertEqual(events, want, "pieces of %d" % size)
            self.assertEqual(bytes(reader.record), b"\x01")  # no EOR yet: pending

    def test_reader_keeps_doubled_iac_inside_a_subnegotiation_and_survives_a_broken_one(self):
        reader = th.TelnetReader()
        events = reader.feed(bytes([IAC, SB, 40, IAC, IAC, 1, IAC, SE]))
        self.assertEqual(events, [("sb", bytes([40, IAC, 1]))])
        events = reader.feed(bytes([IAC, SB, 24, 0, IAC, 0x41]) + b"\x7d" + bytes([IAC, EOR]))
        self.assertEqual(events, [("record", b"\x7d")])

    def test_script_errors_name_the_line(self):
        for text, message in [("send 0G", "bad hex"), ("jump", "unknown step"), ("send F1\ntn3270e", "first step"),
                              ("tn3270e frobnicate", "unknown TN3270E function"), ("sleep soon", "milliseconds"),
                              ("send type=nvt-data 48", "line 1: type= needs tn3270e"),
                              ("tn3270e\nsend type=bogus 48", "unknown data type"),
                              ("tn3270e\nsend response=300 48", "unknown response flag"),
                              ("tn3270e\nsend seq=1 48", "unknown send field"),
                              ("send F1\nnvt-first", "nvt-first must be the first step"),
                              ("nvt-first\ntn3270e", "tn3270e must be the first step")]:
            with self.assertRaises(th.ScriptError) as e:
                th.parse_script(text)
            self.assertIn(message, str(e.exception))
        functions, steps, nvt_first = th.parse_script("# c\ntn3270e responses 4\nsend F5 C3\ngo\nread\nexpect 7D\n")
        self.assertEqual(functions, [2, 4])
        self.assertFalse(nvt_first)
        self.assertEqual([v for v, _ in steps], ["send", "go", "read", "expect"])
        self.assertEqual(steps[0][1], (b"\xf5\xc3", 0, 0))
        _, steps, _ = th.parse_script("tn3270e\nsend type=nvt-data response=always 48 49\nsend type=2 response=1 00\n")
        self.assertEqual([a for _, a in steps], [(b"HI", 5, 2), (b"\x00", 2, 1)])
        functions, steps, nvt_first = th.parse_script("nvt-first\nsendraw 41\n")
        self.assertEqual((functions, [v for v, _ in steps], nvt_first), (None, ["sendraw"], True))


class HostRun:
    """The host as a process with one script, and a socket to play the client on."""

    def __init__(self, script, extra=()):
        self.dir = tempfile.mkdtemp(prefix="tn3270-host-test-")
        path = os.path.join(self.dir, "script.txt")
        with open(path, "w") as f:
            f.write(script)
        self.log = os.path.join(self.dir, "log.txt")
        self.proc = subprocess.Popen([sys.executable, HOST, "--script", path, "--log", self.log, "--timeout", "10",
                                      "--linger", "2"] + list(extra),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.proc.stdout.readline().decode()
        assert line.startswith("PORT "), line
        self.sock = socket.create_connection(("127.0.0.1", int(line.split()[1])), timeout=5)
        self.buffer = b""

    def expect(self, data):
        while len(self.buffer) < len(data):
            chunk = self.sock.recv(4096)
            if not chunk:
                raise AssertionError("host closed; had %r, wanted %r" % (self.buffer, data))
            self.buffer += chunk
        got, self.buffer = self.buffer[:len(data)], self.buffer[len(data):]
        assert got == data, "got %s, wanted %s" % (got.hex(), data.hex())

    def send(self, data):
        self.sock.sendall(data)

    def finish(self):
        self.sock.close()
        out, err = self.proc.communicate(timeout=20)
        log = []
        if os.path.exists(self.log):
            with open(self.log) as f:
                log = f.read().splitlines()
        shutil.rmtree(self.dir, ignore_errors=True)
        return self.proc.returncode, out.decode(), err.decode(), log

    def plain_negotiation(self, name=b"IBM-3278-2"):
        self.expect(bytes([IAC, DO, 24]))
        self.send(bytes([IAC, WILL, 24]))
        self.expect(bytes([IAC, SB, 24, 1, IAC, SE]))
        self.send(bytes([IAC, SB, 24, 0]) + name + bytes([IAC, SE]))
        self.expect(bytes([IAC, DO, 25, IAC, WILL, 25, IAC, DO, 0, IAC, WILL, 0]))
        self.send(bytes([IAC, WILL, 25, IAC, DO, 25, IAC, WILL, 0, IAC, DO, 0]))

    def e_negotiation(self, name=b"IBM-3278-2"):
        """TN3270E up to the functions request (none asked for)."""
        self.expect(bytes([IAC, DO, 40]))
        self.send(bytes([IAC, WILL, 40]))
        self.expect(bytes([IAC, SB, 40, 8, 2, IAC, SE]))
        self.send(bytes([IAC, SB, 40, 2, 7]) + name + bytes([IAC, SE]))
        self.expect(bytes([IAC, SB, 40, 2, 4]) + name + bytes([1]) + b"BRISLU01" + bytes([IAC, SE]))


class Sessions(unittest.TestCase):
    def test_plain_session_escapes_both_ways_and_logs_every_record(self):
        run = HostRun("send F5 C3 FF 40\nread\ngo\nsend F1 C2\n")
        run.plain_negotiation()
        run.expect(b"\xf5\xc3\xff\xff\x40\xff\xef")
        # Two records in one piece, the first with a data byte FF followed by EF.
        run.send(b"\x7d\xff\xff\xef\x40\xff\xef" + b"\x6d\xff\xef")
        time.sleep(0.3)
        run.proc.stdin.write(b"go\n")
        run.proc.stdin.flush()
        run.expect(b"\xf1\xc2\xff\xef")
        run.send(bytes([IAC, 0xF3]))
        time.sleep(0.2)
        status, out, err, log = run.finish()
        self.assertEqual(status, 0, err)
        self.assertIn("NEGOTIATED IBM-3278-2", out)
        self.assertIn("DONE", out)
        self.assertEqual(log, ["7DFFEF40", "6D", "IAC F3"])

    def test_tn3270e_device_type_functions_and_headers(self):
        run = HostRun("tn3270e responses\nsend F5 C3\nexpect 7D 40 40\n")
        run.e_negotiation(b"IBM-3278-2-E")
        # Asking for more than the host allows: the host answers with its own request.
        run.send(bytes([IAC, SB, 40, 3, 7, 0, 2, 4, IAC, SE]))
        run.expect(bytes([IAC, SB, 40, 3, 7, 2, IAC, SE]))
        run.send(bytes([IAC, SB, 40, 3, 4, 2, IAC, SE]))
        run.expect(bytes([0, 0, 0, 0, 0, 0xF5, 0xC3, IAC, EOR]))
        run.send(bytes([0, 0, 0, 0, 1, 0x7D, 0x40, 0x40, IAC, EOR]))
        status, out, err, log = run.finish()
        self.assertEqual(status, 0, err)
        self.assertIn("NEGOTIATED IBM-3278-2-E functions 2", out)
        self.assertEqual(log, ["7D4040"])

    def test_tn3270e_log_keeps_the_header_when_asked(self):
        run = HostRun("tn3270e\nsend F1 C2\nread\n", extra=["--with-header"])
        run.e_negotiation()
        run.send(bytes([IAC, SB, 40, 3, 7, IAC, SE]))
        run.expect(bytes([IAC, SB, 40, 3, 4, IAC, SE]))
        run.expect(bytes([0, 0, 0, 0, 0, 0xF1, 0xC2, IAC, EOR]))
        run.send(bytes([0, 0, 0, 0, 7, 0x6D, IAC, EOR]))
        status, out, err, log = run.finish()
        self.assertEqual(status, 0, err)
        self.assertIn("functions -", out)
        self.assertEqual(log, ["00000000076D"])

    def test_tn3270e_header_types_and_response_flags(self):
        run = HostRun("tn3270e\nsend type=nvt-data response=always 48 49\nsend F1 C2\n")
        run.e_negotiation()
        run.send(bytes([IAC, SB, 40, 3, 7, IAC, SE]))
        run.expect(bytes([IAC, SB, 40, 3, 4, IAC, SE]))
        run.expect(bytes([5, 0, 2, 0, 0, 0x48, 0x49, IAC, EOR, 0, 0, 0, 0, 1, 0xF1, 0xC2, IAC, EOR]))
        status, _, err, _ = run.finish()
        self.assertEqual(status, 0, err)

    def test_host_that_proposes_its_functions(self):
        run = HostRun("tn3270e responses bind-image\n", extra=["--propose"])
        run.e_negotiation()
        run.send(bytes([IAC, SB, 40, 3, 7, IAC, SE]))          # the client asks for nothing
        run.expect(bytes([IAC, SB, 40, 3, 7, 2, 0, IAC, SE]))  # the host wants its own
        run.send(bytes([IAC, SB, 40, 3, 7, 2, IAC, SE]))       # the client asks for one of them
        run.expect(bytes([IAC, SB, 40, 3, 4, 2, IAC, SE]))
        status, out, err, _ = run.finish()
        self.assertEqual(status, 0, err)
        self.assertIn("functions 2", out)

    def test_stalled_negotiation_waits_for_the_client_to_hang_up(self):
        for stage in ("functions", "binary"):
            with self.subTest(stage):
                run = HostRun("tn3270e\nsend F5 C3\n" if stage == "functions" else "send F5 C3\n",
                              extra=["--stall-at", stage])
                if stage == "functions":
                    run.e_negotiation()
                    run.send(bytes([IAC, SB, 40, 3, 7, IAC, SE]))
                else:
                    run.expect(bytes([IAC, DO, 24]))
                    run.send(bytes([IAC, WILL, 24]))
                    run.expect(bytes([IAC, SB, 24, 1, IAC, SE]))
                    run.send(bytes([IAC, SB, 24, 0]) + b"IBM-3278-2" + bytes([IAC, SE]))
                line = run.proc.stdout.readline().decode()
                self.assertEqual(line.strip(), "STALLED")
                run.sock.settimeout(0.3)
                with self.assertRaises(socket.timeout):  # nothing more comes
                    run.sock.recv(100)
                status, out, err, log = run.finish()
                self.assertEqual(status, 0, err)
                self.assertIn("CLIENT HUNG UP", out)
                self.assertEqual(log, [])

    def test_nvt_first_leaves_binary_and_eor_to_the_script(self):
        # NVT text first, then the script's own BINARY and END-OF-RECORD, then a record.
        run = HostRun("nvt-first\nsendraw 4D 45 4E 55 0D 00 0A\nsendraw FF FD 19 FF FB 19 FF FD 00 FF FB 00\n"
                      "send F5 C3\nread\n")
        run.expect(bytes([IAC, DO, 24]))
        run.send(bytes([IAC, WILL, 24]))
        run.expect(bytes([IAC, SB, 24, 1, IAC, SE]))
        run.send(bytes([IAC, SB, 24, 0]) + b"IBM-3278-2" + bytes([IAC, SE]))
        run.expect(b"MENU\r\x00\n" + bytes([IAC, DO, 25, IAC, WILL, 25, IAC, DO, 0, IAC, WILL, 0]))
        run.expect(b"\xf5\xc3\xff\xef")
        run.send(bytes([IAC, WILL, 25, IAC, DO, 25, IAC, WILL, 0, IAC, DO, 0]) + b"\x7d\xff\xef")
        status, out, err, log = run.finish()
        self.assertEqual(status, 0, err)
        self.assertIn("TERMINAL TYPE IBM-3278-2", out)
        self.assertNotIn("NEGOTIATED", out)
        self.assertEqual(log, ["7D"])

    def test_refused_tn3270e_falls_back_to_plain(self):
        run = HostRun("tn3270e\nsend F5 C3\n")
        run.expect(bytes([IAC, DO, 40]))
        run.send(bytes([IAC, WONT, 40]))
        run.plain_negotiation()
        run.expect(b"\xf5\xc3\xff\xef")
        status, out, err, _ = run.finish()
        self.assertEqual(status, 0, err)

    def test_expect_mismatch_fails_with_both_records(self):
        run = HostRun("send F5 C3\nexpect 7D 40 40\n")
        run.plain_negotiation()
        run.expect(b"\xf5\xc3\xff\xef")
        run.send(b"\x6d\xff\xef")
        status, _, err, log = run.finish()
        self.assertEqual(status, 1)
        self.assertIn("expected 7D4040, got 6D", err)
        self.assertEqual(log, ["6D"])

    def test_bad_clients_end_the_run_with_a_message_not_a_crash(self):
        cases = [
            ("hangs up at once", b"", "client closed"),
            ("garbage instead of telnet", b"\x00\x01garbage\xff", "client closed"),
            ("refuses the terminal type", bytes([IAC, WONT, 24]), "refuses TERMINAL-TYPE"),
            ("short TN3270E header", None, "shorter than its header"),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                if data is None:
                    run = HostRun("tn3270e\nread\n")
                    run.e_negotiation()
                    run.send(bytes([IAC, SB, 40, 3, 7, IAC, SE]))
                    run.send(bytes([0, 0, IAC, EOR]))
                    time.sleep(0.3)
                else:
                    run = HostRun("send F5 C3\nread\n")
                    run.send(data)
                status, _, err, _ = run.finish()
                self.assertEqual(status, 1, err)
                self.assertIn(message, err)
                self.assertNotIn("Traceback", err)


if __name__ == "__main__":
    unittest.main()
