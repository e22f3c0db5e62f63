"""SCAN.EXE on its own: the command lines it takes, what it does when a
daemon answers with errors (it hands the files over itself), and results
for targets that are not there."""

import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from sgt_harness import DOS_DIR
from stage_board import EICAR, VanishingClamd, clamd_config, eicar_database, read_command, require_clamav

SCAN = os.path.join(DOS_DIR, "SCAN.EXE")


class ScanStandIn(unittest.TestCase):
    def setUp(self):
        require_clamav(self)
        self.root = tempfile.mkdtemp(prefix="sgt-scan-stand-in-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.database = eicar_database(os.path.join(self.root, "db"))
        self.no_clamd = clamd_config(os.path.join(self.root, "clamd.conf"),
                                     os.path.join(self.root, "nobody.sock"), self.database)
        os.makedirs(os.path.join(self.root, "c", "WORK", "SUB"))
        with open(os.path.join(self.root, "c", "WORK", "SUB", "A.TXT"), "wb") as f:
            f.write(b"harmless")

    def environment(self, clamd_conf=None, **extra):
        return dict(os.environ, SGT_DRIVES="C=" + os.path.join(self.root, "c"),
                    SGT_CLAMAV_DB=self.database, SGT_CLAMD_CONF=clamd_conf or self.no_clamd, **extra)

    def scan(self, *words, clamd_conf=None, **extra):
        done = subprocess.run([SCAN, *words], env=self.environment(clamd_conf, **extra), capture_output=True,
                              timeout=300)
        self.stderr = done.stderr.decode(errors="replace")
        return done.returncode, done.stdout.decode("cp437")

    def test_results_of_each_command_line(self):
        with open(os.path.join(self.root, "c", "WORK", "E.COM"), "wb") as f:
            f.write(EICAR)
        cases = [
            ((r"C:\WORK\*.*", "/A", "/SUB", "/NOMEM"), 1),
            ((r"C:\WORK\*.*",), 1),
            ((r"C:\WORK\SUB\*.*",), 0),
            ((r"C:\WORK\SUB",), 0),
            ((r"C:\WORK\E.COM",), 1),
            ((r"C:\WORK\SUB\A.TXT", "/A"), 0),
            ((r"C:\NOWHERE\*.*",), 21),
            ((r"Q:\WORK\*.*",), 21),
            (("/A", "/SUB"), 21),
            ((r"C:\WORK\*.*", r"C:\WORK\SUB\*.*"), 21),
        ]
        for words, result in cases:
            with self.subTest(words=words):
                self.assertEqual(self.scan(*words)[0], result)
        _, output = self.scan(r"C:\WORK\*.*")
        self.assertIn(r"C:\WORK\E.COM: Eicar-Test-Signature", output)

    def test_an_error_from_the_daemon_has_the_files_handed_over(self):
        # The daemon says it could not open a file (it runs as another user):
        # clamdscan then opens the files and passes them; this daemon drops
        # that too, and the result stays an error.
        host = os.path.join(self.root, "c", "WORK")
        reply = (host + "/SUB/A.TXT: Access denied. ERROR\0" + host + ": OK\0").encode()
        clamd = VanishingClamd(contscan_reply=reply)
        self.addCleanup(clamd.stop)
        result, _ = self.scan(r"C:\WORK\*.*", clamd_conf=clamd.config)
        self.assertEqual(result, 20)
        self.assertEqual(clamd.commands[0], b"zCONTSCAN")
        self.assertGreater(len(clamd.commands), 1)

    def test_a_daemon_answering_ok_gives_clean_and_one_without_it_an_error(self):
        # Without the final OK of the scanned directory the daemon failed (25).
        host = os.path.join(self.root, "c", "WORK")
        for reply, result in (((host + ": OK\0").encode(), 0), (b"", 25),
                              ((host + "/SUB: OK\0").encode(), 25),
                              ((host + "/SUB/A.TXT: Test.Sig FOUND\0").encode(), 1),
                              # An encrypted archive it could not look into is
                              # no find: the upload is held, not filed as infected.
                              ((host + "/SUB/E.ZIP: Heuristics.Encrypted.Zip FOUND\0" + host + ": OK\0").encode(),
                               23)):
            with self.subTest(reply=reply):
                clamd = VanishingClamd(contscan_reply=reply)
                self.addCleanup(clamd.stop)
                self.assertEqual(self.scan(r"C:\WORK\*.*", clamd_conf=clamd.config)[0], result)
                self.assertEqual(clamd.commands[0], b"zCONTSCAN")

    def test_a_reply_too_long_is_refused_for_its_size_at_once(self):
        # 17 MiB of reply: refused when it passes the 16 MiB bound, long before
        # the five minutes it is given.
        clamd = VanishingClamd(contscan_reply=b"x" * (17 << 20))
        self.addCleanup(clamd.stop)
        started = time.monotonic()
        result, _ = self.scan(r"C:\WORK\*.*", clamd_conf=clamd.config, SGT_CLAMD_TIMEOUT="300")
        self.assertEqual(result, 25)
        self.assertLess(time.monotonic() - started, 60)
        self.assertIn("sent more than 16777216 bytes", self.stderr)

    def test_a_timeout_past_what_a_wait_holds_is_not_wrapped(self):
        # 4294968 seconds in milliseconds wraps 32 bits to 704: the setting
        # is refused for the default, and a daemon that stalls is waited for.
        clamd = StallingClamd()
        self.addCleanup(clamd.stop)
        scan = subprocess.Popen([SCAN, r"C:\WORK\*.*"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=self.environment(clamd.config, SGT_CLAMD_TIMEOUT="4294968"))
        self.addCleanup(scan.wait)
        self.addCleanup(scan.kill)
        deadline = time.monotonic() + 30
        while not clamd.scans and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(clamd.scans)
        time.sleep(3)
        self.assertIsNone(scan.poll())
        clamd.release.set()  # closes the scan's connection: no answer
        self.assertEqual(scan.wait(timeout=60), 25)


class StallingClamd(VanishingClamd):
    """Answers the ping, then holds a scan's connection open unanswered
    until released."""

    def __init__(self):
        self.release = threading.Event()
        super().__init__()

    def _serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with connection:
                command = read_command(connection)
                if b"PING" in command:
                    connection.sendall(b"PONG\0")
                    continue
                self.commands.append(command.split(b" ")[0].rstrip(b"\0\n"))
                self.release.wait(120)

    def stop(self):
        self.release.set()
        super().stop()


if __name__ == "__main__":
    unittest.main()
