"""The virus scan through whole passes, with SCAN.EXE on ClamAV and a database
holding only the EICAR signature: the test file inside every archive type, in
a subdirectory and in an archive inside the archive, and as a plain upload;
archives of a type the board does not take; the same with a clamd of the
test's own answering and with none; and scanner faults (a scanner that cannot
run, a missing database, a clamd gone mid-scan), each held in the holding
directory (not as a find) with the reason on the status line, in the listing
and on standard error."""

import os
import re
import shutil
import tempfile
import unittest

from stage_board import (CALLER, EICAR, EXTENSIONS, INDENT, KINDS, PrivateClamd, StageCase,
                         VanishingClamd, clamd_config, eicar_database, require_clamav)
from sgt_harness import DOS_DIR, require_tool

ALERT = "Virus Alert!"
CLEAN = "VIRUS Scanning Uneventful (No Viruses Detected!)"
MOVING = "Moving to VIRUS Holding Directory"
TERMINATING = "VIRUS Detected!  Siftgate Processing Terminating!"
NOT_ALLOWED = "Archive type not allowed!  Scanning will be performed"
REPORT = re.compile(re.escape(INDENT) + r"\| \d\d:\d\d \(\d\d/\d\d/\d\d\)  '" + CALLER +
                    r"' U/L'd a\r\n" + re.escape(INDENT) + r"\| Virus-Infected Program!\r\n\Z")
CLEAN_FILES = {"README.TXT": b"Nothing to see here.\r\n", "SUB/DATA.BIN": bytes(range(256))}


class ScanBoard(StageCase):
    """A board whose scanner is SCAN.EXE with the EICAR database; no clamd
    answers unless a class starts one (clamd)."""

    clamd = None

    def setUp(self):
        super().setUp()
        require_clamav(self)
        self.database = eicar_database(os.path.join(self.scratch, "db"))
        # A clamd configuration whose socket nobody listens on.
        self.no_clamd = clamd_config(os.path.join(self.scratch, "clamd.conf"),
                                     os.path.join(self.scratch, "nobody.sock"), self.database)

    def env(self, **extra):
        values = {"SGT_CLAMAV_DB": self.database,
                  "SGT_CLAMD_CONF": self.clamd.config if self.clamd else self.no_clamd}
        values.update(extra)
        return values

    def scan_pass(self, name, data, mode="UPLOAD", env=None, **config):
        config.setdefault("scanner_path", r"Z:\SCAN.EXE")
        self.upload(name, data, **config)
        _, received = self.caller_pass(name, mode=mode, env=env or self.env())
        return received

    def assert_infected(self, name, received):
        for text in (ALERT, MOVING, TERMINATING):
            self.assertIn(text, received)
        self.assertNotIn(CLEAN, received)
        self.assert_ended(name, "VIRUS", "PCBPASS.TXT")
        self.assertRegex(self.rejects(), REPORT)
        self.assertTrue(self.rejects().startswith(name))

    def assert_clean(self, name, received, where="UP"):
        self.assertIn(CLEAN, received)
        self.assertNotIn(ALERT, received)
        self.assert_ended(name, where, "PCBPASS.TXT")

    def forget(self, name):
        for directory in ("UP", "HOLD", "VIRUS"):
            path = self.board.host("C:\\%s\\%s" % (directory, name))
            if os.path.exists(path):
                os.unlink(path)
        if self.board.exists(r"C:\PCB\REJECTS.TXT"):
            os.unlink(self.board.host(r"C:\PCB\REJECTS.TXT"))



class ScanPasses(ScanBoard):
    """The scan with no clamd answering: clamscan loads the database."""

    def test_the_test_file_in_each_archive_type_is_held_as_infected(self):
        for kind in KINDS:
            with self.subTest(kind=kind):
                name = "EICAR." + EXTENSIONS[kind]
                received = self.scan_pass(name, self.make(kind, dict(CLEAN_FILES, **{"EICAR.COM": EICAR})))
                self.assert_infected(name, received)
                self.forget(name)

    def test_a_clean_archive_of_each_type_passes(self):
        for kind in KINDS:
            with self.subTest(kind=kind):
                name = "CLEAN." + EXTENSIONS[kind]
                self.assert_clean(name, self.scan_pass(name, self.make(kind, CLEAN_FILES)))
                self.forget(name)

    def test_the_test_file_below_the_top_level_and_inside_inner_archives(self):
        require_tool(self, "zip")
        require_tool(self, "arj")
        inner_zip = self.make("zip", {"EICAR.COM": EICAR})
        inner_arj = self.make("arj", {"DEEP/EICAR.COM": EICAR})
        middle_zip = self.make("zip", {"MIDDLE.TXT": b"middle", "INNER.ZIP": inner_zip})
        cases = {
            "LEVELS.LZH": ("lzh", {"README.TXT": b"top", "MIDDLE.ZIP": middle_zip}),
            "SUBDIR.ZIP": ("zip", {"README.TXT": b"top", "SUB/DEEP/EICAR.COM": EICAR}),
            "NESTED.LZH": ("lzh", {"README.TXT": b"top", "INNER.ZIP": inner_zip}),
            "PACKED.ZIP": ("zip", {"README.TXT": b"top", "SUB/INNER.ARJ": inner_arj}),
        }
        for name, (kind, files) in cases.items():
            with self.subTest(name=name):
                self.assert_infected(name, self.scan_pass(name, self.make(kind, files)))
                self.forget(name)

    def test_a_type_the_board_does_not_take_is_still_scanned(self):
        refused = {"accept_arj": "N", "accept_other": "N"}
        received = self.scan_pass("BAD.ARJ", self.make("arj", {"EICAR.COM": EICAR}), **refused)
        self.assertIn(NOT_ALLOWED, received)
        self.assert_infected("BAD.ARJ", received)
        received = self.scan_pass("GOOD.ARJ", self.make("arj", CLEAN_FILES), **refused)
        self.assertIn(NOT_ALLOWED, received)
        self.assert_clean("GOOD.ARJ", received, where="HOLD")
        self.assertIn("is not an allowed file type.", self.rejects())

    def test_a_plain_upload_is_scanned_in_upload_and_test_runs(self):
        for mode in ("UPLOAD", "TEST"):
            with self.subTest(mode=mode):
                self.assert_infected("EICAR.COM", self.scan_pass("EICAR.COM", EICAR, mode=mode))
                self.forget("EICAR.COM")
                received = self.scan_pass("PROGRAM.EXE", b"MZ a harmless program", mode=mode)
                self.assert_clean("PROGRAM.EXE", received)
                self.assertEqual(self.board.read(r"C:\UP\PROGRAM.EXE"), b"MZ a harmless program")


class ScanPassesThroughClamd(ScanPasses):
    """The same passes with a clamd of the test's own answering: clamdscan
    hands the files to it."""

    @classmethod
    def setUpClass(cls):
        if not os.path.exists("/usr/sbin/clamd"):
            raise unittest.SkipTest("clamd is not installed")
        cls.class_directory = tempfile.mkdtemp(prefix="sgt-scan-clamd-")
        cls.clamd = PrivateClamd(eicar_database(os.path.join(cls.class_directory, "db")))

    @classmethod
    def tearDownClass(cls):
        cls.clamd.stop()
        shutil.rmtree(cls.class_directory, ignore_errors=True)

    def env(self, **extra):
        # clamscan would find nothing with this database: only the daemon's
        # signatures can make a find.
        return super().env(SGT_CLAMAV_DB=os.path.join(self.scratch, "no-such-db"), **extra)

    def assert_infected(self, name, received):
        super().assert_infected(name, received)
        with open(os.path.join(self.clamd.directory, "clamd.log")) as f:
            self.assertIn("Eicar-Test-Signature", f.read())


class ScannerFaults(ScanBoard):
    """A scanner that cannot give an answer: the upload is held, never passed
    as clean, and never filed as infected: it goes to the holding directory
    with PCBFAIL.TXT and the reason where the sysop looks."""

    def clean_upload(self):
        return self.make("zip", CLEAN_FILES)

    def assert_not_scanned(self, name, received, status, listing, note):
        self.assertIn(status + ". Moving to Holding DIR", received)
        for text in (ALERT, TERMINATING, CLEAN):
            self.assertNotIn(text, received)
        self.assert_ended(name, "HOLD", "PCBFAIL.TXT")
        rejects = self.rejects()
        self.assertIn("| (%s) could not be virus scanned.\r\n" % name, rejects)
        self.assertIn(listing, rejects)
        self.assertIn("| It has been moved to the holding directory.", rejects)
        self.assertNotIn("Virus-Infected", rejects)
        self.assertIn("siftgate: %s was not virus scanned: " % name, self.stderr)
        self.assertIn(note, self.stderr)

    def local_pass(self, name, data, mode="UPLOAD", env=None, **config):
        """A local pass, its standard error kept for the checks above; returns
        the status row of the screen at the end."""
        config.setdefault("scanner_path", r"Z:\SCAN.EXE")
        self.upload(name, data, **config)
        for f in self.board.result_files():
            os.unlink(self.board.host("C:\\PCB\\" + f))
        done = self.board.siftgate("C:\\UP\\" + name, mode=mode, env=env or self.env())
        self.assertEqual(done.returncode, 0)
        self.stderr = done.stderr.decode("utf-8", "replace")
        return self.board.screen().text(14, 1, 80)

    def test_no_signature_database(self):
        empty = os.path.join(self.scratch, "empty-db")
        os.makedirs(empty)
        for database in (os.path.join(self.scratch, "gone"), empty):
            with self.subTest(database=database):
                received = self.local_pass("CLEAN.ZIP", self.clean_upload(), env=self.env(SGT_CLAMAV_DB=database))
                self.assert_not_scanned("CLEAN.ZIP", received, "Scanner Failed: No Signature Database",
                                        "| Run freshclam or set SGT_CLAMAV_DB.",
                                        "run freshclam, or set SGT_CLAMAV_DB")
                self.forget("CLEAN.ZIP")

    def test_a_scanner_that_cannot_start(self):
        self.board.write(r"C:\TOOLS\SCAN.EXE", b"not a program")
        received = self.local_pass("CLEAN.ZIP", self.clean_upload(), scanner_path=r"C:\TOOLS\SCAN.EXE")
        self.assert_not_scanned("CLEAN.ZIP", received, "Scanner Failed: Not Started",
                                "(DOS error 5): check SGT.CFG line 16.", "could not be started (DOS error 5)")

    def test_a_clamd_that_goes_away_mid_scan(self):
        clamd = VanishingClamd()
        self.addCleanup(clamd.stop)
        received = self.local_pass("CLEAN.ZIP", self.clean_upload(),
                                  env=self.env(SGT_CLAMD_CONF=clamd.config))
        self.assert_not_scanned("CLEAN.ZIP", received, "Scanner Failed: clamd Gave No Answer",
                                "| Check clamd, or stop it to use clamscan.", "clamd gave no usable answer")
        self.assertGreater(clamd.scans, 0)

    def test_a_plain_upload_named_through_a_parent_is_copied_into_the_work_directory(self):
        # DOS takes "/" in paths: the name after the last backslash still
        # climbs out of the work directory; the copy must not land (and be
        # deleted) beside it.
        self.board.write(r"C:\PROGRAM.EXE", b"the board's own file")
        os.makedirs(self.board.host(r"C:\UP\SUB"))
        self.board.write(r"C:\UP\PROGRAM.EXE", b"MZ a harmless program")
        self.board.write_updesc("PROGRAM.EXE", "A program")
        self.board.write_config(scanner_path=r"Z:\SCAN.EXE")
        for f in self.board.result_files():
            os.unlink(self.board.host("C:\\PCB\\" + f))
        done = self.board.siftgate(r"C:\UP\SUB\../PROGRAM.EXE", env=self.env())
        self.assertEqual(done.returncode, 0)
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
        self.assertEqual(self.board.read(r"C:\PROGRAM.EXE"), b"the board's own file")
        self.assertEqual(self.board.read(r"C:\UP\PROGRAM.EXE"), b"MZ a harmless program")

    def test_both_command_line_forms_reach_the_stand_in(self):
        # Wrappers that note their command line and run SCAN.EXE with it: one
        # whose path holds SCAN.EXE gets the /A /SUB tail, the other not.
        noted = os.path.join(self.board.root, "args.txt")
        body = "#!/bin/sh\necho \"$@\" > '%s'\nexec '%s' \"$@\"\n" % (noted, os.path.join(DOS_DIR, "SCAN.EXE"))
        for scanner, expected in ((r"C:\TOOLS\VSCAN.EXE", r"C:\SGTWORK\*.* /A /SUB /NOMEM"),
                                  (r"C:\TOOLS\CHECK.COM", r"C:\SGTWORK\*.* /NOMEM")):
            with self.subTest(scanner=scanner):
                os.chmod(self.board.write(scanner, body), 0o755)
                received = self.scan_pass("EICAR.ZIP", self.make("zip", {"EICAR.COM": EICAR}),
                                          scanner_path=scanner, scan_options="/NOMEM")
                self.assert_infected("EICAR.ZIP", received)
                with open(noted) as f:
                    self.assertEqual(f.read().strip(), expected)
                self.forget("EICAR.ZIP")



if __name__ == "__main__":
    unittest.main()
