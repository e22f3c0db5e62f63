"""sgtbridge on the Linux side alone: requests written straight into a spool,
as SIFTGATE.COM or a hostile DOS program inside the emulator could. The bridge
runs passes only with the configurations it was given, never blocks on what
lies in its spool, never writes through a planted link, keeps one bridge to a
spool and one pass to an id, shows that it lives while a pass runs, and costs
little however much junk the spool holds."""

import os
import re
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

from sgt_harness import BIN_DIR, Board, config_lines, make_archive

SGTBRIDGE = os.path.join(BIN_DIR, "sgtbridge")
REAL_TIME = {"SGT_TIMER": "real"}
LIVENESS = re.compile(rb"\ASGTLIVE [0-9A-F]{8}\r\n\Z")
REFUSED = b"SGTANSWER 1\r\nEXIT 1\r\nFAIL 1\r\n"


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def request(directory="\\PCB", drive="C", spool=r"C:\SGTSPOOL",
            tail=r" SGT.CFG C:\UP\A.ZIP UPLOAD C:\PCB\UPDESC /L"):
    return crlf(["SGTSPOOL 1", "DRIVE " + drive, "DIRECTORY " + directory, "PORT 0 0000",
                 "VIDEO 03", "SPOOL " + spool, "TAIL" + tail, "END"])


def cpu_seconds(pid):
    """User and system time of a process, from /proc."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def children(pid):
    found = []
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/children" % (pid, task)) as f:
            found += [int(p) for p in f.read().split()]
    return found


class BridgeCase(unittest.TestCase):

    def setUp(self):
        if not os.path.exists(SGTBRIDGE):
            self.skipTest("sgtbridge is not built")
        self.scratch = tempfile.mkdtemp(prefix="sgt-bridge-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.board = Board(os.path.join(self.scratch, "board"))
        self.spool = os.path.join(self.board.c, "SGTSPOOL")
        os.makedirs(self.spool)
        self.board.write_config()
        self.config = self.board.host(r"C:\PCB\SGT.CFG")

    def start_bridge(self, configs=None, env=None, wait=True, spool=None):
        """sgtbridge on the spool; returns the process and a function giving its log."""
        log_path = os.path.join(self.scratch, "bridge-%d.log" % len(os.listdir(self.scratch)))
        arguments = []
        for config in ([self.config] if configs is None else configs):
            arguments += ["--config", config]
        with open(log_path, "wb") as log:
            bridge = subprocess.Popen([SGTBRIDGE] + arguments + [spool or self.spool],
                                      env=self.board.environment(**(env or {})),
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)

        def stop():
            if bridge.poll() is None:
                bridge.kill()
            bridge.wait(timeout=30)
        self.addCleanup(stop)

        def read_log():
            with open(log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        if wait:
            deadline = time.monotonic() + 10
            while "watching" not in read_log():
                self.assertIsNone(bridge.poll(), read_log())
                self.assertLess(time.monotonic(), deadline, "sgtbridge did not start")
                time.sleep(0.02)
        return bridge, read_log

    def put(self, ident, text):
        temporary = os.path.join(self.spool, ident + ".TMP")
        with open(temporary, "wb") as f:
            f.write(text)
        os.rename(temporary, os.path.join(self.spool, ident + ".REQ"))

    def path(self, ident, extension):
        return os.path.join(self.spool, ident + extension)

    def wait_for(self, path, seconds=20):
        deadline = time.monotonic() + seconds
        while not os.path.exists(path):
            self.assertLess(time.monotonic(), deadline, "no " + path)
            time.sleep(0.01)

    def wait_answer(self, ident, seconds=20):
        path = self.path(ident, ".ANS")
        self.wait_for(path, seconds)
        with open(path, "rb") as f:
            return f.read()

    def upload(self, name="A.ZIP", node=r"C:\PCB"):
        """A small sound ZIP in C:\\UP and its line in the node's UPDESC."""
        make_archive("zip", self.board.host("C:\\UP\\" + name), {"A.TXT": b"a\r\n" * 50},
                     os.path.join(self.scratch, "src-" + name))
        self.board.write_updesc(name, "A test upload", node + r"\UPDESC")

    def long_pass(self, ident, **bridge):
        """A bridge and a pass on the real timer (some seconds of pauses),
        claimed: returns the bridge and its log."""
        self.upload()
        bridge, log = self.start_bridge(env=REAL_TIME, **bridge)
        self.put(ident, request())
        self.wait_for(self.path(ident, ".RUN"))
        return bridge, log


class Configurations(BridgeCase):
    """Only the SGT.CFG files the bridge was given: a DOS program that writes
    its own configuration cannot make a pass run its programs."""

    def test_a_configuration_the_bridge_was_not_given_is_refused_and_nothing_runs(self):
        marker = os.path.join(self.scratch, "MARKER")
        program = self.board.host(r"C:\SGTWORK\X.EXE")
        self.board.write(r"C:\SGTWORK\X.EXE", ("#!/bin/sh\ntouch %s\n" % marker).encode())
        os.chmod(program, 0o755)
        self.board.write_config(r"C:\PCB\MY.CFG", scanner_path=r"C:\SGTWORK\X.EXE")
        self.board.write_config(r"C:\MY.CFG", scanner_path=r"C:\SGTWORK\X.EXE")
        os.symlink(self.board.host(r"C:\PCB\MY.CFG"), os.path.join(self.board.host(r"C:\PCB"), "LINK.CFG"))
        self.upload()
        _, log = self.start_bridge()
        cases = ["MY.CFG", r"C:\PCB\MY.CFG", r"..\MY.CFG", r"\MY.CFG", "LINK.CFG", "my.cfg", "NOSUCH.CFG",
                 r"Q:\SGT.CFG"]
        for number, config in enumerate(cases):
            with self.subTest(config):
                ident = "%08X" % (0xCF600000 + number)
                self.put(ident, request(tail=" %s C:\\UP\\A.ZIP UPLOAD C:\\PCB\\UPDESC /L" % config))
                answer = self.wait_answer(ident)
                self.assertTrue(answer.startswith(REFUSED), answer)
                self.assertIn(b"is not one sgtbridge takes", answer)
                self.assertRegex(log(), r"refused .*%s\.REQ: its configuration %s" % (ident, re.escape(config.upper())))
        self.assertNotIn(" upload ", log())
        self.assertFalse(os.path.exists(marker))
        self.assertEqual(self.board.result_files(), [])

    def test_the_configuration_it_was_given_is_taken_however_dos_names_it(self):
        _, log = self.start_bridge()
        for number, config in enumerate(["SGT.CFG", "sgt.cfg", r"C:\PCB\SGT.CFG", r"\PCB\SGT.CFG",
                                         r"..\PCB\SGT.CFG", r"C:SGT.CFG"]):
            with self.subTest(config):
                ident = "%08X" % (0xCF610000 + number)
                self.put(ident, request(tail=" %s C:\\UP\\NONE.ZIP UPLOAD C:\\PCB\\UPDESC /L" % config))
                answer = self.wait_answer(ident)
                self.assertTrue(answer.startswith(b"SGTANSWER 1\r\nEXIT 0\r\nFAIL 0\r\n"), answer)
                self.assertIn("(%s) upload C:\\UP\\NONE.ZIP" % ident, log())

    def test_a_link_the_sysop_made_to_a_configuration_outside_the_drives_is_taken(self):
        outside = os.path.join(self.scratch, "etc-SGT.CFG")
        os.rename(self.config, outside)
        os.symlink(outside, self.config)
        self.upload()
        _, log = self.start_bridge(configs=[outside])
        self.put("CF620000", request())
        self.assertTrue(self.wait_answer("CF620000").startswith(b"SGTANSWER 1\r\nEXIT 0\r\n"))
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
        os.unlink(self.board.host(r"C:\PCB\PCBPASS.TXT"))
        # The emulator replaces the link with a file of its own: refused.
        os.unlink(self.config)
        self.board.write_config()
        self.put("CF620001", request(tail=r" SGT.CFG C:\UP\NONE.ZIP UPLOAD C:\PCB\UPDESC /L"))
        self.assertTrue(self.wait_answer("CF620001").startswith(REFUSED))

    def test_it_refuses_to_start_without_configurations_or_drives(self):
        cases = [
            ({}, [], "no configuration is named"),
            ({"SGT_DRIVES": ""}, [self.config], "SGT_DRIVES is not set"),
            ({"SGTBRIDGE_CONFIGS": self.config, "SGT_DRIVES": ""}, [], "SGT_DRIVES is not set"),
        ]
        for env, configs, reason in cases:
            with self.subTest(reason, env=env):
                arguments = [a for c in configs for a in ("--config", c)]
                run = subprocess.run([SGTBRIDGE] + arguments + [self.spool], env=self.board.environment(**env),
                                     stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn(reason, run.stderr)
        # The list of the service's settings is taken as --config is.
        _, log = self.start_bridge(configs=[], env={"SGTBRIDGE_CONFIGS": "/nonexistent " + self.config})
        self.assertIn("configurations /nonexistent " + self.config, log())
        self.put("CF630000", request(tail=r" SGT.CFG C:\UP\NONE.ZIP UPLOAD C:\PCB\UPDESC /L"))
        self.assertTrue(self.wait_answer("CF630000").startswith(b"SGTANSWER 1\r\nEXIT 0\r\n"))


class Requests(BridgeCase):
    """The edges of what a request may name."""

    def test_a_link_to_a_sibling_of_the_drive_root_is_outside_the_drive_table(self):
        sibling = self.board.c + "X"
        os.makedirs(sibling)
        self.addCleanup(shutil.rmtree, sibling, True)
        os.symlink(sibling, os.path.join(self.board.c, "OUT2"))
        shutil.copy(self.config, os.path.join(sibling, "SGT.CFG"))
        _, log = self.start_bridge(configs=[self.config, os.path.join(sibling, "SGT.CFG")])
        self.put("D1200000", request("\\OUT2"))
        answer = self.wait_answer("D1200000")
        self.assertTrue(answer.startswith(REFUSED), answer)
        self.assertIn(b"the current directory C:\\OUT2 is outside the drive table", answer)
        self.assertEqual(os.listdir(sibling), ["SGT.CFG"])

    def test_a_tail_of_126_bytes_is_taken_and_one_of_127_refused(self):
        _, log = self.start_bridge()
        head = r" SGT.CFG C:\UP\NONE.ZIP UPLOAD C:\PCB\UPDESC /L"
        for length, taken in ((126, True), (127, False)):
            with self.subTest(length):
                ident = "D1260%03d" % length
                self.put(ident, request(tail=head + " " * (length - len(head) - 2) + "/L"))
                answer = self.wait_answer(ident)
                if taken:
                    self.assertTrue(answer.startswith(b"SGTANSWER 1\r\nEXIT 0\r\n"), answer)
                else:
                    self.assertTrue(answer.startswith(REFUSED), answer)
                    self.assertIn(b"longer than DOS allows", answer)

    def test_at_most_32_passes_at_once_and_the_33rd_waits_its_turn(self):
        configs = []
        for index in range(33):
            node = r"C:\N%02d" % index
            config = self.board.host(node + r"\SGT.CFG")
            self.board.write_config(node + r"\SGT.CFG", node_dir=node, work_dir=r"C:\W%02d" % index,
                                    reject_listing=node + r"\REJECTS.TXT")
            self.upload("A%02d.ZIP" % index, node)
            configs.append(config)
        _, log = self.start_bridge(configs=configs, env=REAL_TIME)
        idents = ["E3300%03d" % index for index in range(33)]
        for index, ident in enumerate(idents):
            self.put(ident, request(r"\N%02d" % index,
                                    tail=r" SGT.CFG C:\UP\A%02d.ZIP UPLOAD C:\N%02d\UPDESC /L" % (index, index)))
        most, waited = 0, False
        deadline = time.monotonic() + 240
        while not all(os.path.exists(self.path(i, ".ANS")) for i in idents):
            self.assertLess(time.monotonic(), deadline, log())
            names = os.listdir(self.spool)
            running = sum(name.endswith(".RUN") for name in names)
            most = max(most, running)
            if running == 32 and any(name.endswith(".REQ") for name in names):
                waited = True
            time.sleep(0.005)
        self.assertLessEqual(most, 32)
        self.assertTrue(waited, "the 33rd request was never seen waiting")
        self.assertRegex(log(), r"request .*\.REQ waits: 32 passes are running")
        # The one that waited is taken when a pass ends; on a machine so busy
        # that this took longer than a DOS side waits, it is refused as stale.
        stale = 0
        for index, ident in enumerate(idents):
            with open(self.path(ident, ".ANS"), "rb") as f:
                answer = f.read()
            if answer.startswith(REFUSED) and b"stale" in answer:
                stale += 1
                continue
            self.assertTrue(answer.startswith(b"SGTANSWER 1\r\nEXIT 0\r\nFAIL 0\r\n"), ident)
            self.assertEqual(self.board.result_files(r"C:\N%02d" % index), ["PCBPASS.TXT"])
        self.assertLessEqual(stale, 1)

    def test_a_request_under_the_id_of_a_running_pass_is_removed_and_never_run(self):
        bridge, log = self.long_pass("BEEF0001")
        self.put("BEEF0001", request(tail=r" SGT.CFG C:\UP\OTHER.ZIP UPLOAD C:\PCB\UPDESC /L"))
        deadline = time.monotonic() + 10
        while os.path.exists(self.path("BEEF0001", ".REQ")):
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.01)
        self.assertIn("BEEF0001.REQ: a pass with this id is running", log())
        answer = self.wait_answer("BEEF0001", 120)
        self.assertTrue(answer.startswith(b"SGTANSWER 1\r\nEXIT 0\r\nFAIL 0\r\n"), answer)
        self.assertEqual(log().count(" upload "), 1, log())
        self.assertIn("upload C:\\UP\\A.ZIP: PCBPASS", log())

    def test_a_request_whose_claim_fails_gets_no_pass_and_no_answer(self):
        # A fault at the host seam: every rename onto an ID.RUN fails as a
        # broken disk's would.
        compiler = shutil.which("cc") or shutil.which("gcc")
        if compiler is None:
            self.skipTest("no C compiler for the fault")
        source = os.path.join(self.scratch, "fault.c")
        with open(source, "w") as f:
            f.write(CLAIM_FAULT)
        library = os.path.join(self.scratch, "fault.so")
        subprocess.run([compiler, "-shared", "-fPIC", "-o", library, source], check=True)
        # A sanitizer build wants its runtime first; the fault library may follow it.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        _, log = self.start_bridge(env={"LD_PRELOAD": library, "ASAN_OPTIONS": asan})
        self.put("D0D00001", request(tail=r" SGT.CFG C:\UP\NONE.ZIP UPLOAD C:\PCB\UPDESC /L"))
        deadline = time.monotonic() + 10
        while "cannot take" not in log():
            self.assertLess(time.monotonic(), deadline, log())
            time.sleep(0.02)
        self.assertRegex(log(), r"cannot take .*D0D00001\.REQ \(Input/output error\): it waits unanswered")
        time.sleep(6)  # past a whole look of the spool
        # (SGTBRIDG.LIV is the bridge's own sign of life for SIFTGATE /CHECK.)
        self.assertEqual(sorted(n for n in os.listdir(self.spool) if n != "SGTBRIDG.LIV"), ["D0D00001.REQ"])
        self.assertNotIn(" upload ", log())
        self.assertEqual(self.board.result_files(), [])
        self.assertEqual(log().count("cannot take"), 1, "logged once, not at every look")


CLAIM_FAULT = r"""
#define _GNU_SOURCE
#include <errno.h>
#include <string.h>
static int claim(const char* to) {
  size_t n = strlen(to);
  return n > 4 && strcmp(to + n - 4, ".RUN") == 0;
}
int renameat2(int a, const char* from, int b, const char* to, unsigned flags) {
  (void)a; (void)from; (void)b; (void)flags;
  if (claim(to)) { errno = EIO; return -1; }
  errno = ENOSYS;
  return -1;
}
int link(const char* from, const char* to) {
  (void)from;
  if (claim(to)) { errno = EIO; return -1; }
  errno = EPERM;
  return -1;
}
"""


class Hazards(BridgeCase):
    """What a hostile DOS side can leave in the spool."""

    def test_fifos_in_the_spool_block_nothing_and_a_stop_is_honoured(self):
        for name in ("F1F00000.AN$", "F1F00000.LI$", "F1F00006.ANS", "F1F00001.TMP", "F1F00002.SCR", "F1F00003.LIV",
                     "F1F00004.RUN", "F1F00005.LI$", "JUNK"):
            os.mkfifo(os.path.join(self.spool, name))
        bridge, log = self.start_bridge()
        self.put("F1F00000", b"not a request")
        answer = self.wait_answer("F1F00000", 10)
        self.assertTrue(answer.startswith(REFUSED), answer)
        self.assertTrue(stat.S_ISREG(os.lstat(self.path("F1F00000", ".ANS")).st_mode))
        bridge.send_signal(signal.SIGTERM)
        self.assertEqual(bridge.wait(timeout=10), 0, log())

    def test_a_hard_link_planted_as_an_answer_is_never_written_through(self):
        victim = os.path.join(self.scratch, "victim")
        with open(victim, "wb") as f:
            f.write(b"the sysop's file\n")
        for name in ("4A4A0000.AN$", "4A4A0001.ANS", "4A4A0002.LI$"):
            os.link(victim, os.path.join(self.spool, name))
        _, log = self.start_bridge()
        for ident in ("4A4A0000", "4A4A0001", "4A4A0002"):
            self.put(ident, b"not a request")
            deadline = time.monotonic() + 10
            # Logged before the answer is written; ID.RUN goes after it.
            while ("%s.REQ: the request is not" % ident not in log()
                   or os.path.exists(self.path(ident, ".RUN"))):
                self.assertLess(time.monotonic(), deadline, log())
                time.sleep(0.01)
            with open(self.path(ident, ".ANS"), "rb") as f:
                self.assertTrue(f.read().startswith(REFUSED), ident)
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"the sysop's file\n")
        self.assertEqual(os.stat(victim).st_nlink, 1)

    def test_a_second_bridge_on_the_spool_refuses_to_start_and_names_the_first(self):
        first, log = self.start_bridge()
        for spool in (self.spool, self.spool + "/", os.path.join(self.board.c, ".", "SGTSPOOL")):
            with self.subTest(spool):
                second = subprocess.run([SGTBRIDGE, "--config", self.config, spool],
                                        env=self.board.environment(), stdin=subprocess.DEVNULL,
                                        capture_output=True, text=True, timeout=30)
                self.assertEqual(second.returncode, 2, second.stderr)
                self.assertIn("is watched by another sgtbridge (process %d)" % first.pid, second.stderr)
        self.put("2B000001", b"not a request")
        self.assertTrue(self.wait_answer("2B000001").startswith(REFUSED))
        self.assertIsNone(first.poll())

    def test_a_spool_it_cannot_write_stops_it_at_start_with_the_reason(self):
        command = [SGTBRIDGE, "--config", self.config, self.spool]
        if os.geteuid() == 0:
            # Root writes anywhere: the bridge runs as nobody instead.
            setpriv = shutil.which("setpriv")
            if setpriv is None:
                self.skipTest("setpriv is not installed")
            command = [setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"] + command
            os.chmod(self.scratch, 0o755)
        os.chmod(self.spool, 0o555)
        self.addCleanup(os.chmod, self.spool, 0o755)
        run = subprocess.run(command, env=self.board.environment(),
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 2)
        self.assertIn("cannot write the spool %s (Permission denied)" % self.spool, run.stderr)


class WhileAPassRuns(BridgeCase):

    def test_the_bridge_shows_it_lives_until_the_answer(self):
        bridge, log = self.long_pass("11FE0001")
        seen = []
        changes = []
        last_change = time.monotonic()
        while not os.path.exists(self.path("11FE0001", ".ANS")):
            try:
                with open(self.path("11FE0001", ".LIV"), "rb") as f:
                    text = f.read()
            except FileNotFoundError:
                text = None
            now = time.monotonic()
            if text is not None and (not seen or text != seen[-1]):
                self.assertRegex(text, LIVENESS)
                seen.append(text)
                changes.append(now - last_change)
                last_change = now
            time.sleep(0.02)
        counters = [int(text[8:16], 16) for text in seen]
        self.assertGreaterEqual(len(counters), 3, log())
        self.assertEqual(counters, sorted(set(counters)))
        # Rewritten twice a second: even on a busy machine far inside the
        # DOS side's 10 seconds.
        self.assertLess(max(changes[1:]), 2.5)
        self.assertFalse(os.path.exists(self.path("11FE0001", ".LIV")))
        self.assertFalse(os.path.exists(self.path("11FE0001", ".RUN")))

    def test_a_killed_bridge_stops_showing_it_lives(self):
        bridge, log = self.long_pass("11FE0002")
        self.wait_for(self.path("11FE0002", ".LIV"))
        bridge.send_signal(signal.SIGKILL)
        bridge.wait(timeout=10)
        with open(self.path("11FE0002", ".LIV"), "rb") as f:
            before = f.read()
        time.sleep(1.5)
        with open(self.path("11FE0002", ".LIV"), "rb") as f:
            self.assertEqual(f.read(), before)

    def test_a_pass_whose_siftgate_is_killed_is_answered_as_stopped(self):
        bridge, log = self.long_pass("5160000A")
        # The claim (ID.RUN) comes a moment before the pass is started.
        deadline = time.monotonic() + 10
        while not children(bridge.pid) and time.monotonic() < deadline:
            time.sleep(0.01)
        passes = children(bridge.pid)
        self.assertEqual(len(passes), 1)
        os.kill(passes[0], signal.SIGKILL)
        answer = self.wait_answer("5160000A")
        self.assertTrue(answer.startswith(b"SGTANSWER 1\r\nEXIT 137\r\nFAIL 1\r\n"), answer)
        self.assertIn(b"the pass on the Linux side was stopped", answer)
        self.assertRegex(log(), r"\(5160000A\) upload C:\\UP\\A.ZIP: PCBFAIL \(the pass was stopped: the DOS side writes it\), "
                         r"exit 137 \(signal\)")

    def test_a_spool_of_junk_costs_little_while_a_pass_runs(self):
        for index in range(5000):
            name = "%08X%s" % (0x70000000 + index, (".TMP", ".ANS", ".SCR", ".TXT", ".REQ")[index % 5])
            if name.endswith(".REQ"):
                name = "junk%05d.req" % index  # not an id: never a request
            with open(os.path.join(self.spool, name), "wb") as f:
                f.write(b"junk")
        bridge, log = self.long_pass("C0570001")
        started, cpu = time.monotonic(), cpu_seconds(bridge.pid)
        self.wait_answer("C0570001", 120)
        wall, used = time.monotonic() - started, cpu_seconds(bridge.pid) - cpu
        self.assertGreater(wall, 1.0, "the pass was too short to measure")
        # Reading every junk file each relay loop costs most of a core.
        self.assertLess(used, 0.25 * wall, "%.2f s of CPU in %.2f s" % (used, wall))
        self.assertIn("upload C:\\UP\\A.ZIP: PCBPASS", log())


class Journal(BridgeCase):

    def test_the_line_of_a_pass_carries_its_verdict(self):
        self.upload()
        good = self.board.read(r"C:\UP\A.ZIP")
        bad = bytearray(good)
        for i in range(45, 70):
            bad[i] ^= 0xFF
        self.board.write(r"C:\UP\B.ZIP", bytes(bad))
        _, log = self.start_bridge()
        self.put("10600001", request(tail=r" SGT.CFG C:\UP\A.ZIP UPLOAD C:\PCB\UPDESC /L"))
        self.wait_answer("10600001")
        self.assertRegex(log(), r"\(10600001\) upload C:\\UP\\A.ZIP: PCBPASS, exit 0, verdict passed, ")
        os.unlink(self.board.host(r"C:\PCB\PCBPASS.TXT"))
        self.put("10600002", request(tail=r" SGT.CFG C:\UP\B.ZIP UPLOAD C:\PCB\UPDESC /L"))
        self.wait_answer("10600002")
        self.assertRegex(log(), r"\(10600002\) upload C:\\UP\\B.ZIP: PCBFAIL, exit 0, verdict rejected \(damaged\), ")


if __name__ == "__main__":
    unittest.main()
