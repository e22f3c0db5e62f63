"""siftgate --check SGT.CFG: a sound board passes with exit code 0, each fault
a sysop can make is named on its own line with exit code 1, and the check
touches no file of the board."""

import os
import shutil
import unittest

import sgt_harness
from sgt_harness import BoardTestCase
from stage_board import eicar_database

CLAMSCAN = "/usr/bin/clamscan"


def snapshot(root):
    """Every entry below root with its kind, size and time."""
    seen = []
    for top, directories, files in os.walk(root):
        for name in sorted(directories + files):
            path = os.path.join(top, name)
            info = os.lstat(path)
            seen.append((path, info.st_mode, info.st_size, info.st_mtime_ns))
    return sorted(seen)


@unittest.skipUnless(os.path.exists(sgt_harness.SIFTGATE), "siftgate is not built")
class ConfigCheck(BoardTestCase):
    def setUp(self):
        super().setUp()
        self.database = eicar_database(os.path.join(self.board.root, "db"))

    def check(self, env=None, **config):
        self.board.write_config(**config)
        before = snapshot(self.board.c)
        done = self.board.run("--check", "SGT.CFG", env={"SGT_CLAMAV_DB": self.database, **(env or {})})
        self.assertEqual(snapshot(self.board.c), before, "the check changed a board file")
        return done.returncode, done.stdout.decode("utf-8", "replace")

    def test_a_sound_board_can_run_a_pass(self):
        if not os.path.exists(CLAMSCAN):
            self.skipTest("clamscan is not installed")
        code, text = self.check(scanner_path="Z:\\SCAN.EXE")
        self.assertEqual(code, 0, text)
        self.assertNotIn("FAULT", text)
        self.assertIn("35 lines with CR LF", text)
        self.assertIn("clamscan loads the signature database " + self.database, text)
        self.assertTrue(text.rstrip().endswith("a pass can run: 0 faults"), text)

    def test_each_fault_is_named(self):
        root = self.board.c
        outside = os.path.join(self.board.root, "elsewhere")
        os.makedirs(outside)
        cases = [  # what the sysop did (a function), config lines, env, the words of the finding
            (lambda: shutil.rmtree(os.path.join(root, "HOLD")), {}, {},
             r"line 3 (Holding Directory for Non-virus Rejects) C:\HOLD (host %s/HOLD) is not there" % root),
            (lambda: (shutil.rmtree(os.path.join(root, "SGTWORK")),
                      os.symlink(outside, os.path.join(root, "SGTWORK"))), {}, {},
             "is reached through a symbolic link"),
            (None, {"work_dir": "C:\\"}, {}, "is a drive's root"),
            (None, {"work_dir": r"C:\PCB\WORK", "node_dir": r"C:\PCB"}, {},
             "overlap: emptying the work directory would take the other with it"),
            (None, {"zip_dir": "C:\\NONE\\"}, {}, r"C:\NONE\PKUNZIP.EXE is not there"),
            (None, {"tdcheck_path": r"C:\NONE\TDCHECK.EXE", "accept_teledisk": "Y"}, {},
             r"C:\NONE\TDCHECK.EXE is not there"),
            (None, {"holding_dir": r"D:\HOLD"}, {}, r"D:\HOLD: its drive is not in the drive table"),
            (None, {"scanner_path": r"C:\NONE\SCAN.EXE"}, {}, r"C:\NONE\SCAN.EXE is not there"),
            (None, {"scanner_path": "Z:\\SCAN.EXE"}, {"SGT_CLAMAV_DB": os.path.join(self.board.root, "nodb")},
             "no signature database in"),
        ]
        for make_fault, config, env, words in cases:
            with self.subTest(words=words):
                self.board.cleanup()
                self.board = sgt_harness.Board(self.board.root)
                os.makedirs(outside, exist_ok=True)
                if make_fault:
                    make_fault()
                os.makedirs(os.path.join(self.board.root, "nodb"), exist_ok=True)
                code, text = self.check(env=env, **config)
                self.assertEqual(code, 1, text)
                self.assertIn(words, text)
                fault = [line for line in text.splitlines() if words in line]
                self.assertTrue(fault and fault[0].startswith("FAULT"), text)

    def test_a_drive_table_typo_is_a_fault_with_the_reason(self):
        root = self.board.c
        cases = [  # SGT_DRIVES, the words of the fault
            ("C:" + root, 'SGT_DRIVES entry "C:%s" is not LETTER=DIRECTORY' % root),
            ("C=%s,D=%s" % (root, self.board.root), "(entries are separated by ';', not ',')"),
            ("C=%s;D=%s/none" % (root, self.board.root),
             "SGT_DRIVES maps drive D: to %s/none, which is not a directory" % self.board.root),
        ]
        for drives, words in cases:
            with self.subTest(drives=drives):
                code, text = self.check(env={"SGT_DRIVES": drives})
                self.assertEqual(code, 1, text)
                fault = [line for line in text.splitlines() if words in line]
                self.assertTrue(fault and fault[0].startswith("FAULT"), text)
                self.assertNotIn("ok     drive table", text)

    def test_what_only_looks_like_a_fault_is_none(self):
        # C:\WORKS begins like C:\WORK but lies beside it, not inside it.
        os.makedirs(os.path.join(self.board.c, "WORKS"))
        code, text = self.check(work_dir=r"C:\WORK", holding_dir=r"C:\WORKS")
        self.assertNotIn("overlap", text)
        self.assertIn(r"line 3 (Holding Directory for Non-virus Rejects) C:\WORKS", text)
        self.assertNotIn("FAULT  line 3", text)

    def test_a_reject_listing_linked_outside_the_drives_is_a_fault(self):
        outside = os.path.join(self.board.root, "elsewhere")
        os.makedirs(outside)
        with open(os.path.join(outside, "LIST.TXT"), "w") as f:
            f.write("not the board's\n")
        os.symlink(os.path.join(outside, "LIST.TXT"), os.path.join(self.board.c, "PCB", "REJ.LST"))
        code, text = self.check(reject_listing=r"C:\PCB\REJ.LST")
        self.assertEqual(code, 1, text)
        self.assertIn("FAULT  line 23 (reject listing) C:\\PCB\\REJ.LST is a link to a file outside every drive",
                      text)

    @unittest.skipUnless(os.path.exists(CLAMSCAN), "clamscan is not installed")
    def test_a_junk_signature_database_is_named_as_such(self):
        junk = os.path.join(self.board.root, "junk.cvd")
        with open(junk, "wb") as f:
            f.write(b"this is no signature database\n" * 40)
        code, text = self.check(scanner_path="Z:\\SCAN.EXE", env={"SGT_CLAMAV_DB": junk})
        self.assertEqual(code, 1, text)
        self.assertIn("FAULT  scanner: clamscan cannot scan with the signature database " + junk, text)
        self.assertIn("not a CVD file", text)
        self.assertNotIn("loads the signature database", text)

    def test_a_refused_configuration_is_one_fault_with_the_reason(self):
        self.board.write(r"C:\PCB\SGT.CFG", "".join(l + "\n" for l in sgt_harness.config_lines()))
        done = self.board.run("--check", "SGT.CFG")
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"FAULT", done.stdout)
        self.assertIn(b"Unix line ends", done.stderr)

    def test_a_bad_command_line_is_a_usage_error(self):
        done = self.board.run("--check")
        self.assertEqual(done.returncode, 64)
        self.assertIn(b"--check takes one CONFIG", done.stderr)


if __name__ == "__main__":
    unittest.main()
