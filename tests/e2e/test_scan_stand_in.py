"""SCAN.EXE on its own: the command lines it takes, what it does when a
daemon answers with errors (it hands the files over itself), and results
for targets that are not there."""

import os
import shutil
import subprocess
import tempfile
import unittest

from sgt_harness import DOS_DIR
from stage_board import EICAR, VanishingClamd, clamd_config, eicar_database, require_clamav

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

    def scan(self, *words, clamd_conf=None):
        env = dict(os.environ, SGT_DRIVES="C=" + os.path.join(self.root, "c"),
                   SGT_CLAMAV_DB=self.database, SGT_CLAMD_CONF=clamd_conf or self.no_clamd)
        done = subprocess.run([SCAN, *words], env=env, capture_output=True, timeout=300)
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
                              ((host + "/SUB/A.TXT: Test.Sig FOUND\0").encode(), 1)):
            with self.subTest(reply=reply):
                clamd = VanishingClamd(contscan_reply=reply)
                self.addCleanup(clamd.stop)
                self.assertEqual(self.scan(r"C:\WORK\*.*", clamd_conf=clamd.config)[0], result)
                self.assertEqual(clamd.commands[0], b"zCONTSCAN")


if __name__ == "__main__":
    unittest.main()
