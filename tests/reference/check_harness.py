#!/usr/bin/env python3
"""Checks the differential harness's own decisions on a small made-up corpus, with a
stand-in for brisvale-replay (libvterm behind vterm-replay, optionally spoiled):

- no replay program, or one that refuses the VT emulate indexes: references only, skip;
- a replay that crashes: every recording fails (a crash is never "not there yet");
- a replay that matches the references: pass;
- a replay that differs on one recording: fail, naming it; listed in an exceptions file:
  known difference, pass;
- a recording on which the references disagree never fails, unless a rulings file names
  the reference that is right: then ours is held to that one; a ruling where the
  references agree is reported;
- a recording that asks for the replies (and typed keys) or the renditions fails when ours
  answers otherwise or draws other renditions, and only then;
- a reference that fails to replay fails the test, whatever our engine does;
- a recording with real xterm's screen beside it (NAME.xterm) is held to that screen
  alone: ours passes where it shows xterm's screen and fails, naming real xterm, where
  it shows the references' and xterm's differs.

    check_harness.py --vterm PATH/vterm-replay
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
HARNESS = os.path.join(HERE, "run_harness.py")

RECORDINGS = {
    "plain": ("vt100", b"stock count\r\nbin 12\r\n"),
    "graphics": ("vt220", b"\x1b(0lqk\x1b(B\r\n\x1b[2;5Hx"),
    "spoiled": ("linux", b"\x1b[2J\x1b[3;3Hlabel"),
    # libvterm keeps invalid UTF-8 as U+FFFD, xterm.js drops it: the references disagree.
    "disputed": ("vt220", b"a\xffb"),
    # Compared on what the terminal answers and on the Return key typed in new-line mode.
    "answers": ("vt220", b"\x1b[c\x1b[20h", {"compare": ["replies"], "typed_after": "\\r"}),
    "renditions": ("vt220", b"\x1b[1mbold\x1b[m", {"compare": ["attrs"]}),
}

# A stand-in for brisvale-replay: refuses every emulation when MODE=reject, crashes when
# MODE=crash, otherwise
# prints libvterm's screen, spoiling row 0 of recordings named "spoiled"; MODE=misanswer
# drops the last byte of the replies, MODE=plain prints every cell without renditions.
FAKE = r'''#!PYTHON
import os, subprocess, sys
args = sys.argv[1:]
if os.environ["FAKE_MODE"] == "crash":
    os.abort()
if os.environ["FAKE_MODE"] == "reject":
    sys.stderr.write("brisvale-replay: emulate index 10 (VT100): not available yet\n"); sys.exit(2)
emulate = args[args.index("--emulate") + 1]
rest = [a for i, a in enumerate(args) if a != "--emulate" and (i == 0 or args[i - 1] != "--emulate")]
rest = ["--attrs" if a == "--cells" else a for a in rest]
out = subprocess.run([os.environ["FAKE_VTERM"]] + rest, stdout=subprocess.PIPE, check=True).stdout.decode()
lines = out.split("\n")
if "spoiled" in rest[-1] and os.environ["FAKE_MODE"] == "spoil":
    lines[0] = "spoiled"
for i, line in enumerate(lines):
    if line.startswith("replies ") and os.environ["FAKE_MODE"] == "misanswer":
        lines[i] = line[:-4]
    if line.startswith("attrs "):  # as brisvale-replay's --cells: one run of the plain attribute
        bold = " 0-3:b" in line and os.environ["FAKE_MODE"] != "plain"
        lines[i] = "cells %s line 00 %s" % (line.split()[1], "0-3:ff100000 4-19:ff000000" if bold else "0-19:ff000000")
sys.stdout.write("\n".join(lines))
'''


def harness(args, corpus, replay, mode, exceptions, rulings):
    env = dict(os.environ, FAKE_MODE=mode, FAKE_VTERM=args.vterm)
    vterm = "/bin/false" if mode == "broken" else args.vterm
    # One job: the four recordings go to xterm.js in one batch, so each run starts Node
    # once (a Node start costs seconds on a loaded machine, a replay next to nothing).
    command = [sys.executable, HARNESS, "--vterm", vterm, "--corpus", corpus,
               "--exceptions", exceptions, "--rulings", rulings, "--jobs", "1"]
    if replay:
        command += ["--replay", replay]
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    return done.returncode, done.stdout.decode()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vterm", required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="bv-harness-") as tmp:
        corpus = os.path.join(tmp, "corpus")
        os.makedirs(os.path.join(corpus, "made"))
        for name, (emulation, data, *more) in RECORDINGS.items():
            base = os.path.join(corpus, "made", name)
            with open(base + ".bin", "wb") as f:
                f.write(data)
            with open(base + ".json", "w") as f:
                json.dump(dict({"rows": 4, "cols": 20, "emulation": emulation}, **(more[0] if more else {})), f)
        fake = os.path.join(tmp, "brisvale-replay")
        with open(fake, "w") as f:
            # This interpreter, not the first python3 on PATH (a version-manager shim there
            # takes seconds to start on a loaded machine).
            f.write(FAKE.replace("PYTHON", sys.executable, 1))
        os.chmod(fake, 0o755)
        none = os.path.join(tmp, "none.txt")
        open(none, "w").close()
        listed = os.path.join(tmp, "listed.txt")
        with open(listed, "w") as f:
            f.write("# comment\nmade/spo*   our rule draws labels elsewhere\n")

        rule_vterm, rule_xterm = os.path.join(tmp, "rule_vterm.txt"), os.path.join(tmp, "rule_xterm.txt")
        with open(rule_vterm, "w") as f:
            f.write("made/disputed  libvterm  the manual says so\nmade/plain  xterm.js  a ruling not needed\n")
        with open(rule_xterm, "w") as f:
            f.write("made/disp*  xterm.js  the manual says otherwise\n")
        # (what, replay, mode, exceptions, exit code, texts the output must hold[, rulings])
        checks = [
            ("no replay program", None, "agree", none, 77,
             ["brisvale-replay is not built", "agree on 5, disagree on 1 (0 of them decided by rulings.txt), failed on 0"]),
            ("emulations rejected", fake, "reject", none, 77,
             ["rejects --emulate 10/11/12", "SKIPPED"]),
            ("ours agrees", fake, "agree", none, 0, ["ours: 5 passed, 0 failed"]),
            ("ours differs", fake, "spoil", none, 1,
             ["FAIL made/spoiled (emulate 11, 20x4)", "ours: 4 passed, 1 failed"]),
            ("difference listed", fake, "spoil", listed, 0,
             ["known difference made/spoiled: our rule draws labels elsewhere",
              "ours: 4 passed, 0 failed, 1 known"]),
            ("ours answers otherwise", fake, "misanswer", none, 1,
             ["FAIL made/answers (emulate 12, 20x4)", "replies ours b'\\x1b[?1;2c\\r'", "ours: 4 passed, 1 failed"]),
            ("ours without renditions", fake, "plain", none, 1,
             ["FAIL made/renditions (emulate 12, 20x4)", "attrs  0 ours   []", "ours: 4 passed, 1 failed"]),
            ("ours crashes", fake, "crash", none, 1,
             ["FAIL made/plain (emulate 10, 20x4)", "ours: 0 passed, 5 failed"]),
            ("reference broken", fake, "broken", none, 1,
             ["REFERENCE FAILED made/plain", "fix them first"]),
            ("listed but agrees", fake, "agree", listed, 0, ["exception no longer needed made/spoiled"]),
            ("ruled for the reference ours matches", fake, "agree", none, 0,
             ["disagree on 1 (1 of them decided", "ours: 6 passed, 0 failed",
              "ruling no longer needed made/plain (the references agree): a ruling not needed"], rule_vterm),
            ("ruled for the other reference", fake, "agree", none, 1,
             ["FAIL made/disputed (emulate 12, 20x4)", "ours   'a\ufffdb'\n         xterm.js 'ab'",
              "ours: 5 passed, 1 failed"], rule_xterm),
        ]
        # Two corpora of one recording each with real xterm's screen beside it: the
        # screen the references (and the stand-in) show, and another one.
        held = {}
        for name, screen in (("same", "ab\ncd\n\n\ncursor 1 2\n"), ("other", "ab\n  cd\n\n\ncursor 1 4\n")):
            held[name] = os.path.join(tmp, "held-" + name)
            base = os.path.join(held[name], "made", "margins")
            os.makedirs(os.path.dirname(base))
            with open(base + ".bin", "wb") as f:
                f.write(b"ab\r\ncd")
            with open(base + ".json", "w") as f:
                json.dump({"rows": 4, "cols": 20, "emulation": "vt220"}, f)
            with open(base + ".xterm", "w") as f:
                f.write(screen)
        checks += [
            ("held to real xterm's screen", fake, "agree", none, 0,
             ["failed on 0; 1 held to real xterm's screen", "ours: 1 passed, 0 failed"], none, held["same"]),
            ("real xterm's screen differs", fake, "agree", none, 1,
             ["FAIL made/margins (emulate 12, 20x4): ours differs from real xterm",
              "row  1 ours   'cd'\n         xterm  '  cd'", "ours: 0 passed, 1 failed"], none, held["other"]),
        ]
        passed = failed = 0
        for what, replay, mode, exceptions, want_code, want_texts, *more in checks:
            rules = more[0] if more else none
            code, out = harness(args, more[1] if len(more) > 1 else corpus, replay, mode, exceptions, rules)
            missing = [t for t in want_texts if t not in out]
            if code != want_code or missing:
                print("FAIL %s: exit %d (wanted %d), missing %s\n%s" % (what, code, want_code, missing, out))
                failed += 1
            else:
                passed += 1
    print("harness checks: %d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
