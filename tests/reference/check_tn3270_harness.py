#!/usr/bin/env python3
"""The 3270 harness's own decisions: case files, the order both sides play in, expected
files, and the session side (skip, pass, fail, kept differences) with a stand-in
brisvale-session played by s3270 (tn3270_stand_in_session.py)."""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import tn3270_case as tc  # noqa: E402
import tn3270_run  # noqa: E402

HARNESS = os.path.join(HERE, "tn3270_harness.py")
STAND_IN = os.path.join(HERE, "tn3270_stand_in_session.py")
CORPUS = os.path.join(HERE, "tn3270")


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


class CaseFiles(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tn3270-case-test-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_bytes_of_host_steps(self):
        for text, want in [
            ('"AB z"', "C1C240A9"),  # code page 037
            ("@0,0 @1,0 @0 @1919", "4040C15040405D7F"),
            ("@63 @64 @4095", "407FC1407F7F"),
            ("@@0 @@1919 @@3563", "0000077F0DEB"),
            ('11 @2,10 "X" 1d', "11C26AE71D"),
        ]:
            self.assertEqual(tc.expand_bytes(text, "t").hex().upper(), want.upper(), text)
        for bad in ("@4096", "@@16384", "ABC", "F1 ;"):
            with self.assertRaises(tc.CaseError, msg=bad):
                tc.expand_bytes(bad, "t")

    def test_timeline_lets_the_host_wait_for_keys_and_the_terminal_for_records(self):
        case = tc.Case(write(os.path.join(self.dir, "t.case"),
                             "tn3270e responses\nhost send F5 C3\ntype ab\nkey enter\nhost read\nhost send F1 C2\n"
                             "dump\n"))
        self.assertEqual(case.timeline(), [
            ("host", "send F5C3"), ("term", "type", "ab", 1), ("term", "key", "enter", 1), ("host", "go"),
            ("host", "read"), ("host", "send F1C2"), ("term", "dump", "", 4), ("term", "dump", "", 4)])
        self.assertEqual(case.host_script(), "tn3270e responses\nsend F5C3\ngo\nread\nsend F1C2\n")
        # brisvale-session: waits for the host's records, "fds" where the host may go on.
        self.assertEqual(tn3270_run.records_before(case), [0, 1, 1, 1, 2])
        self.assertEqual(tn3270_run.session_script(case), "records 1\ntype ab\nkey enter\nfds\nrecords 2\ndump\n"
                                                          "dump\ndisconnect\n")
        self.assertIn("em3270idx=0\nTE3270EnExAtt=0", tn3270_run.session_config(case, 4000))

    def test_a_raw_step_is_expanded_and_counts_the_records_it_ends(self):
        case = tc.Case(write(os.path.join(self.dir, "t.case"),
                             'tn3270e\nhost sendraw 00 00 00 0D 00 F5 "A" FF EF\n'
                             "host sendraw F1 FF FF EF FF EF F1 FF EF\nhost sendraw FF FB 00\n"))
        self.assertEqual(case.host_script(), "tn3270e\nsendraw 0000000D00F5C1FFEF\nsendraw F1FFFFEFFFEFF1FFEF\n"
                                             "sendraw FFFB00\n")
        # A doubled 255 before 239 is data; a telnet command ends no record.
        self.assertEqual(tn3270_run.records_before(case), [0, 1, 3, 3])

    def test_the_other_transport(self):
        plain = tc.Case(write(os.path.join(self.dir, "p.case"), "host send F5 C3\n"))
        e = plain.other_transport()
        self.assertEqual((e.label, e.tn3270e, plain.tn3270e), ("p over TN3270E", [], None))
        self.assertTrue(e.host_script().startswith("tn3270e\nsend"))
        back = e.other_transport()
        self.assertEqual((back.label, back.tn3270e), ("p over plain TN3270", None))
        fixed = tc.Case(write(os.path.join(self.dir, "f.case"), "tn3270e sysreq\ntransport as-written\n"))
        self.assertFalse(fixed.flippable)

    def test_bad_case_lines_are_named(self):
        for text, message in [("key whirl\n", "unknown key"), ("type ^C\n", "plain text"), ("model 6\n", "model must be"),
                              ("differs record 1 7D\n", "needs its reason"), ("host send @9999\n", "out of range"),
                              ("frob\n", "unknown line")]:
            with self.assertRaises(tc.CaseError) as e:
                tc.Case(write(os.path.join(self.dir, "bad.case"), text))
            self.assertIn(message, str(e.exception))
            self.assertIn("bad.case:1", str(e.exception))

    def test_expected_text_round_trip_and_kept_differences(self):
        case = tc.Case(write(os.path.join(self.dir, "d.case"),
                             "host send F5 C3\ndiffers row 1 0 NEW TEXT -- why one\ndiffers cursor 1 0 3 -- why two\n"
                             "differs record 2 7D 40 40 -- why three\ndiffers record 1 QUERY -- why four\n"))
        o = tc.Outcome()
        o.dumps.append((2, 80, ["OLD", ""], (0, 0)))
        o.records = ["6D", "6D", "6D"]
        o.apply(case.differs)
        self.assertEqual(o.dumps[0][2], ["NEW TEXT", ""])
        self.assertEqual(o.dumps[0][3], (0, 3))
        self.assertEqual(o.records[1], "7D4040")
        self.assertTrue(o.records[0].startswith("88001781810300005000180000010060000100600C1A0780"))
        self.assertEqual(o.notes, ["why one", "why two", "why three", "why four"])
        again = tc.Outcome.parse(o.text("# header"))
        self.assertEqual((again.dumps, again.records, again.notes), (o.dumps, o.records, o.notes))
        self.assertEqual(tc.differences(o, again), [])
        again.records[2] = "7D"
        again.dumps[0] = (2, 80, ["NEW TEXT", "x"], (1, 1))
        self.assertEqual(tc.differences(o, again), [
            "dump 1 row 1: expected '', got 'x'", "dump 1: cursor expected 0 3, got 1 1",
            "record 3: expected 6D, got 7D"])

    def test_query_reply_counts_and_sizes(self):
        reply = tc.query_reply(5)
        self.assertEqual(reply[0], 0x88)
        pos, ids = 1, []
        while pos < len(reply):  # every reply's length covers it exactly
            length = int.from_bytes(reply[pos:pos + 2], "big")
            ids.append(reply[pos + 3])
            if reply[pos + 3] == 0x86:
                self.assertEqual(reply[pos + 5], (length - 6) // 2)  # pairs counted right
            if reply[pos + 3] == 0x81:
                self.assertEqual(reply[pos + 6:pos + 10], bytes([0, 132, 0, 27]))
            pos += length
        self.assertEqual(pos, len(reply))
        self.assertEqual(ids, [0x81, 0x84, 0x85, 0x86, 0x87, 0x88, 0xA6, 0x80])


class ReferenceSide(unittest.TestCase):
    def test_every_play_of_a_record_cut_short_shows_the_same_screen(self):
        # s3270 reads past the end of these records; what it finds there must not change
        # the screen from one play to the next (a quarter of the plays hid it all).
        if not shutil.which("s3270"):
            self.skipTest("s3270 is not installed")
        case = tc.Case(os.path.join(CORPUS, "bad_truncated_orders.case"))
        with open(os.path.join(CORPUS, "bad_truncated_orders.expected")) as f:
            expected = tc.Outcome.parse(f.read())

        def play(_):
            o = tn3270_run.run_s3270(case)
            o.apply(case.differs)
            return tc.differences(expected, o)
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            plays = list(pool.map(play, range(16)))
        self.assertEqual([d for d in plays if d], [])


def harness(*args, env=None):
    # The stand-in session starts through "env python3": this interpreter's folder first on
    # PATH, so a version-manager shim there (seconds to start on a loaded machine) is not it.
    path = os.path.dirname(sys.executable) + os.pathsep + os.environ.get("PATH", "")
    r = subprocess.run([sys.executable, HARNESS] + list(args), capture_output=True, text=True, timeout=600,
                       env=dict(os.environ, PATH=path, **(env or {})))
    return r.returncode, r.stdout + r.stderr


class SessionSide(unittest.TestCase):
    def test_skipped_while_the_session_does_not_know_the_3270_keys(self):
        code, out = harness("--session", STAND_IN, "--only", "key_home", env={"STAND_IN_WITHOUT_3270_KEYS": "1"})
        self.assertEqual(code, 77, out)
        self.assertIn("SKIP", out)
        code, out = harness("--session", "/nonexistent/brisvale-session")
        self.assertEqual(code, 77, out)

    def test_a_session_that_plays_like_s3270_passes_plain_tn3270e_and_wide_cases(self):
        for name in ("key_enter_read_modified", "tn3270e_write_read", "model5_typing_132", "cmd_eau_0f"):
            code, out = harness("--session", STAND_IN, "--only", name)
            self.assertEqual(code, 0, out)
            self.assertIn("2 cases, 0 failed", out)  # as written and over the other transport

    def test_kept_differences_fail_a_session_that_plays_like_s3270(self):
        code, out = harness("--session", STAND_IN, "--only", "key_numeric_minus")
        self.assertEqual(code, 1, out)
        self.assertIn("dump 1 row 0: expected ' AMT 12-7', got ' AMT 127'", out)
        self.assertIn("record 1: expected 7D40C91140C5F1F260F7, got 7D40C81140C5F1F2F7", out)
        code, out = harness("--session", STAND_IN, "--only", "sf_query_list_color")
        self.assertEqual(code, 1, out)
        self.assertIn("record 1: expected 8800168186000800F4", out)

    def test_a_wrong_screen_or_record_is_named(self):
        work = tempfile.mkdtemp(prefix="tn3270-corpus-")
        try:
            shutil.copy(os.path.join(CORPUS, "key_home.case"), work)
            with open(os.path.join(CORPUS, "key_home.expected")) as f:
                text = f.read()
            write(os.path.join(work, "key_home.expected"),
                  text.replace("| NAME H", "| NAME Q").replace("record 7D40C71140C6C8", "record 7D40C71140C6D8"))
            code, out = harness("--session", STAND_IN, "--corpus", work)
            self.assertEqual(code, 1, out)
            self.assertIn("dump 1 row 0: expected ' NAME Q", out)
            self.assertIn("record 1: expected 7D40C71140C6D8, got 7D40C71140C6C8", out)
            os.remove(os.path.join(work, "key_home.expected"))
            code, out = harness("--s3270", "--corpus", work)
            self.assertEqual(code, 1, out)
            self.assertIn("no expected file", out)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
