"""Runs a 3270 case against the scripted host with s3270 or brisvale-session.

Both runners start tests/peers/tn3270_host.py with the case's host script, let the
terminal play the case's terminal steps in order (each after the host steps above it),
and return an Outcome: the dumps and every inbound record the host logged.
"""
import os
import queue
import re
import shutil
import subprocess
import tempfile
import threading
import time

from tn3270_case import Outcome

HERE = os.path.dirname(os.path.abspath(__file__))
HOST = os.path.join(HERE, "..", "peers", "tn3270_host.py")
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else "python3"

# s3270 as a colour model offering the 3278 terminal type, with a real terminal's habits:
# code page 037, no blank fill, numeric lock, and no delay before the keyboard unlocks.
S3270_RESOURCES = ["codePage: cp037", "blankFill: false", "numericLock: true", "unlockDelay: false"]
S3270_KEYS = {"enter": "Enter", "clear": "Clear", "tab": "Tab", "backtab": "BackTab", "home": "Home",
              "newline": "Newline", "eraseeof": "EraseEOF", "eraseinput": "EraseInput", "insert": "Insert",
              "delete": "Delete", "reset": "Reset", "dup": "Dup", "fieldmark": "FieldMark",
              "sysreq": "SysReq", "attn": "Attn", "left": "Left", "right": "Right", "up": "Up",
              "down": "Down"}
S3270_KEYS.update({"pa%d" % i: "PA(%d)" % i for i in range(1, 4)})
S3270_KEYS.update({"pf%d" % i: "PF(%d)" % i for i in range(1, 25)})
# A record cut short inside an order (a Start Field Extended without its pairs, a Repeat
# to Address without its character) has s3270 read on past its end, in its receive buffer,
# whatever that memory held before: bytes of the heap that differ from one run to the next
# (a quarter of the plays of such a case hid the whole screen behind a non-display field
# made of them). glibc's allocator gives s3270 its memory zeroed instead, so every play of
# a case shows the same screen.
S3270_ENVIRONMENT = {"MALLOC_PERTURB_": "255"}
# Keys after which s3270 waits for the host to unlock the keyboard before it answers.
AID_KEYS = {"enter", "clear", "pa1", "pa2", "pa3", "sysreq"} | {"pf%d" % i for i in range(1, 25)}


class RunError(Exception):
    pass


class Lines:
    """Lines of a pipe, read by a thread, handed out with a time limit."""

    def __init__(self, pipe):
        self.q = queue.Queue()
        threading.Thread(target=self._pump, args=(pipe,), daemon=True).start()

    def _pump(self, pipe):
        for line in iter(pipe.readline, ""):
            self.q.put(line.rstrip("\n"))
        self.q.put(None)

    def get(self, timeout):
        try:
            return self.q.get(timeout=max(0.01, timeout))
        except queue.Empty:
            raise RunError("timed out")


class HostProcess:
    def __init__(self, case, workdir, timeout):
        self.script = os.path.join(workdir, "host.txt")
        self.log = os.path.join(workdir, "inbound.txt")
        with open(self.script, "w") as f:
            f.write(case.host_script())
        self.proc = subprocess.Popen([PYTHON, HOST, "--script", self.script, "--log", self.log,
                                      "--timeout", str(timeout), "--linger", str(timeout)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        self.out = Lines(self.proc.stdout)
        self.step = 0
        self.done = False
        line = self.out.get(15)
        if not line or not line.startswith("PORT "):
            raise RunError("host did not start: %r" % line)
        self.port = int(line.split()[1])

    def go(self):
        """Lets the host past its next "go" step."""
        try:
            self.proc.stdin.write("go\n")
            self.proc.stdin.flush()
        except OSError:
            pass  # the host has ended; finish() reports why

    def wait_step(self, k, timeout):
        end = time.monotonic() + timeout
        while self.step < k:
            line = self.out.get(end - time.monotonic())
            if line is None:
                raise RunError("host ended before step %d: %s" % (k, self.error()))
            if line.startswith("STEP "):
                self.step = int(line.split()[1])
            elif line == "DONE":
                self.done = True

    def error(self):
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            return "(still running)"
        return self.proc.stderr.read().strip()

    def finish(self):
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        err = self.proc.stderr.read().strip()
        records = []
        if os.path.exists(self.log):
            with open(self.log) as f:
                records = [l.strip() for l in f if l.strip()]
        return self.proc.returncode, err, records


class S3270:
    """s3270 driven through its script actions on standard input.

    command() sends one action and returns ("ok" or "error", data lines). An attention
    key is sent with wait=False: s3270 answers it only once the host has unlocked the
    keyboard, so its answer is collected before the next action."""

    def __init__(self, model, terminal, target, timeout, trace=None):
        argv = ["s3270", "-model", "3279-%d" % model, "-tn", terminal]
        for r in S3270_RESOURCES:
            argv += ["-xrm", "s3270." + r]
        if trace:
            argv += ["-trace", "-tracefile", trace]
        self.timeout = timeout
        self.pending = 0
        self.proc = subprocess.Popen(argv + [target], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, bufsize=1,
                                     env=dict(os.environ, **S3270_ENVIRONMENT))
        self.out = Lines(self.proc.stdout)

    def _answer(self):
        data = []
        while True:
            line = self.out.get(self.timeout)
            if line is None:
                raise RunError("s3270 ended")
            if line in ("ok", "error"):
                return line, data
            if line.startswith("data: "):
                data.append(line[6:])

    def command(self, text, wait=True):
        while self.pending:
            self._answer()
            self.pending -= 1
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()
        if not wait:
            self.pending += 1
            return None
        return self._answer()

    def type(self, text):
        for ch in text:  # one key at a time, as a person types
            self.command("Key(U+%04X)" % ord(ch))

    def key(self, name):
        self.command(S3270_KEYS[name], wait=name not in AID_KEYS)

    def records(self):
        """The host records s3270 has taken in so far (its receive counter)."""
        _, data = self.command("Query(StatsRx)")
        words = data[0].split() if data else []
        if len(words) < 2 or words[0] != "records":
            raise RunError("s3270 has no record count: %r" % data)
        return int(words[1])

    def wait_records(self, count):
        """Until s3270 has taken in the host's first count records: a record is drawn as
        it is taken in, so the screen then shows it."""
        end = time.monotonic() + self.timeout
        while self.records() < count:
            if time.monotonic() > end:
                raise RunError("s3270 took in %d of %d host records" % (self.records(), count))
            time.sleep(0.02)

    def screen(self):
        """Ascii() rows as s3270 prints them, and the cursor (row, column)."""
        _, rows = self.command("Ascii()")
        _, cur = self.command("Query(Cursor)")
        r, c = (int(x) for x in cur[0].split()[:2])
        return rows, (r, c)

    def quit(self):
        try:  # not behind a pending answer: Quit is taken as soon as s3270 reads it
            self.proc.stdin.write("Quit()\n")
            self.proc.stdin.flush()
            self.proc.wait(timeout=10)
        except (OSError, RunError, subprocess.TimeoutExpired):
            pass
        self.close()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def records_in_step(step):
    """How many records a host step sends: one for send, the IAC EORs of a sendraw."""
    verb, _, rest = step.partition(" ")
    if verb == "send":
        return 1
    if verb != "sendraw":
        return 0
    data, count, i = bytes.fromhex(rest), 0, 0
    while i + 1 < len(data):
        if data[i] == 0xFF:
            count += data[i + 1] == 0xEF
            i += 2
        else:
            i += 1
    return count


def records_before(case):
    """The number of records the host has sent once its first k steps have run, by k."""
    counts = [0]
    for item in case.timeline():
        if item[0] == "host":
            counts.append(counts[-1] + records_in_step(item[1]))
    return counts


def run_s3270(case, timeout=30.0):
    work = tempfile.mkdtemp(prefix="tn3270-s3270-")
    host = None
    s3270 = None
    try:
        host = HostProcess(case, work, timeout)
        # C: no waiting for a first input field before taking commands; N: no TN3270E.
        target = "C:%s127.0.0.1:%d" % ("" if case.tn3270e is not None else "N:", host.port)
        trace = None
        if os.environ.get("TN3270_TRACE_DIR"):  # s3270's own trace, to see why a case stalls
            trace = os.path.join(os.environ["TN3270_TRACE_DIR"], case.name + ".trace")
        s3270 = S3270(case.model, case.terminal_type(), target, timeout, trace)
        status, _ = s3270.command("Wait(%d,3270Mode)" % int(timeout))
        if status != "ok":
            raise RunError("s3270 never reached 3270 mode: %s" % host.error())
        outcome = Outcome()
        sent = records_before(case)
        for item in case.timeline():
            if item[0] == "host":
                if item[1] == "go":
                    host.go()
                continue
            _, verb, arg, k = item
            if k > host.step:
                host.wait_step(k, timeout)
                s3270.wait_records(sent[k])
            if verb == "type":
                s3270.type(arg)
            elif verb == "key":
                s3270.key(arg)
            elif verb == "dump":
                rows, cursor = s3270.screen()
                cols = max(len(l) for l in rows)
                outcome.dumps.append((len(rows), cols, [l.rstrip() for l in rows], cursor))
        s3270.quit()
        s3270 = None
        code, err, records = host.finish()
        host = None
        if code != 0:
            raise RunError("host: %s" % err)
        outcome.records = records
        return outcome
    finally:
        if s3270:
            s3270.close()
        if host:
            host.proc.kill()
            host.proc.wait()
        shutil.rmtree(work, ignore_errors=True)


def session_config(case, port):
    return ("node=127.0.0.1\nport=%d\ncommtype=0\nemulate=24\nem3270idx=%d\nTE3270EnExAtt=%d\n"
            % (port, case.model - 2, 1 if case.extended else 0))


def session_script(case):
    """The brisvale-session script of a case. Where the host must wait for the keys, the
    script prints its descriptor count ("fds"), which the runner takes as the sign; where
    the terminal must wait for the host, it waits for the records the host has sent by
    then ("records N")."""
    lines = []
    done = 0
    sent = records_before(case)
    for item in case.timeline():
        if item[0] == "host":
            if item[1] == "go":
                lines.append("fds")
            continue
        _, verb, arg, k = item
        if k > done:
            if sent[k] > sent[done]:
                lines.append("records %d" % sent[k])
            done = k
        if verb == "type":
            lines.append("type " + arg)
        elif verb == "key":
            lines.append("key " + arg)
        else:
            lines.append("dump")
    lines.append("disconnect")
    return "\n".join(lines) + "\n"


CURSOR = re.compile(r"^cursor (\d+) (\d+)$")


def parse_dumps(text, rows_each):
    """The dumps of brisvale-session's output: the rows printed before each cursor line."""
    lines = text.splitlines()
    dumps = []
    for i, line in enumerate(lines):
        m = CURSOR.match(line)
        if not m:
            continue
        rows = rows_each[len(dumps)] if len(dumps) < len(rows_each) else 24
        body = [l.rstrip() for l in lines[max(0, i - rows):i]]
        dumps.append((len(body), max([len(l) for l in body] + [0]), body, (int(m.group(1)), int(m.group(2)))))
    return dumps


def session_knows_3270_keys(session):
    """True when brisvale-session accepts the 3270 key names (the 3270 engine is in)."""
    work = tempfile.mkdtemp(prefix="tn3270-probe-")
    try:
        script = os.path.join(work, "probe.txt")
        with open(script, "w") as f:
            f.write("key pa1\nkey eraseeof\nkey fieldmark\n")
        config = os.path.join(work, "probe.tpx")
        with open(config, "w") as f:
            f.write("node=127.0.0.1\nport=1\ncommtype=0\nemulate=24\n")
        r = subprocess.run([session, "--config", config, "--documents", work, "--script", script,
                            "--timeout", "2000"], capture_output=True, text=True, timeout=60)
        return "unknown key" not in (r.stdout + r.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_session(case, session, rows_each, timeout=30.0):
    work = tempfile.mkdtemp(prefix="tn3270-bv-")
    host = None
    try:
        host = HostProcess(case, work, timeout)
        config = os.path.join(work, "case.tpx")
        with open(config, "w") as f:
            f.write(session_config(case, host.port))
        script = os.path.join(work, "case.txt")
        with open(script, "w") as f:
            f.write(session_script(case))
        proc = subprocess.Popen([session, "--config", config, "--documents", os.path.join(work, "docs"),
                                 "--script", script, "--timeout", str(int(timeout * 1000))],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        err_lines = []
        threading.Thread(target=lambda: err_lines.extend(proc.stderr), daemon=True).start()
        out = Lines(proc.stdout)
        printed = []
        end = time.monotonic() + timeout * 4
        try:
            while True:
                line = out.get(end - time.monotonic())
                if line is None:
                    break
                printed.append(line)
                if line.startswith("fds "):
                    host.go()
            proc.wait(timeout=max(1, end - time.monotonic()))
        except (RunError, subprocess.TimeoutExpired):
            proc.kill()
            proc.wait()
            raise RunError("brisvale-session did not finish")
        code, err, records = host.finish()
        host = None
        outcome = Outcome()
        outcome.dumps = parse_dumps("\n".join(printed), rows_each)
        outcome.records = records
        if proc.returncode != 0:
            raise RunError("brisvale-session exit %d: %s" % (proc.returncode, "".join(err_lines)[-2000:]))
        if code != 0:
            raise RunError("host: %s" % err)
        return outcome
    finally:
        if host:
            host.proc.kill()
            host.proc.wait()
        shutil.rmtree(work, ignore_errors=True)
