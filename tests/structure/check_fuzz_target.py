#!/usr/bin/env python3
"""What scripts/fuzz_target.sh counts as a finding, on a real libFuzzer target built here
(fuzz_stall_target.cpp): a unit over the time limit only when it is slow again alone; a
sanitizer's report and an out-of-memory always; nothing when nothing was found."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SCRIPT = os.path.join(ROOT, "scripts", "fuzz_target.sh")
SKIP_CODE = 77


class FuzzTarget(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="fuzz-target-check-")
        cls.target = os.path.join(cls.dir, "fuzz_stall")
        subprocess.run(["clang++", "-std=c++20", "-g", "-O1", "-fsanitize=fuzzer,address,undefined",
                        os.path.join(HERE, "fuzz_stall_target.cpp"), "-o", cls.target], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def run_on(self, limit="2", **env):
        """fuzz_target.sh over a seed corpus of one unit with a unit time limit of limit seconds,
        the stall file there: (exit status, log)."""
        work = tempfile.mkdtemp(dir=self.dir)
        os.mkdir(os.path.join(work, "seeds"))
        with open(os.path.join(work, "seeds", "unit"), "w") as f:
            f.write("unit")
        stall = os.path.join(work, "stall")
        open(stall, "w").close()
        log = os.path.join(work, "log")
        r = subprocess.run(["bash", SCRIPT, self.target, "2", os.path.join(work, "seeds"), log], timeout=300,
                           env=dict(os.environ, FUZZ_UNIT_LIMIT=limit, STALL_FILE=stall, **env))
        with open(log) as f:
            return r.returncode, f.read()

    def test_what_counts_as_a_finding(self):
        # The large allocation runs under a generous unit limit: a busy machine can take
        # seconds to hand the sanitizer 3 GiB, which must read as too much memory, not time.
        for env, limit, finding, says in [
            ({"UNIT_DOES": "stall", "STALL_ONCE": "1"}, "2", False,
             "not a finding: the unit over the time limit of 2 s took"),
            ({"UNIT_DOES": "stall"}, "2", True, "ERROR: libFuzzer: timeout"),
            ({"UNIT_DOES": "read-freed"}, "2", True, "heap-use-after-free"),
            ({"UNIT_DOES": "ask-too-much"}, "60", True, "out-of-memory"),
            ({}, "2", False, "Done"),
        ]:
            with self.subTest(env=env):
                code, log = self.run_on(limit, **env)
                self.assertEqual(code, 1 if finding else 0, log[-3000:])
                self.assertIn(says, log)
                if finding:
                    self.assertNotIn("not a finding", log)

if __name__ == "__main__":
    if not shutil.which("clang++"):
        print("SKIP: no clang++ (scripts/install-deps.sh installs it)")
        sys.exit(SKIP_CODE)
    unittest.main()
