"""A scanner that SGT.CFG line 16 names but that is not there (a typo, a
drive not in the table): the pass goes on as without a scanner, with the
result file and the upload where they would be, but every pass says it on
standard error and its verdict record's reason is "not_scanned", so that
no hook takes the upload for scanned."""

import json
import os
import unittest

from sgt_harness import BoardTestCase

EICAR = b"X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"


class MissingScanner(BoardTestCase):
    def test_each_missing_scanner_is_told_and_recorded(self):
        verdict = os.path.join(self.board.root, "verdict.json")
        for scanner in (r"Z:\SCANN.EXE", r"Q:\SCAN.EXE", r"C:\PCB", r"C:\NO\SUCH\SCAN.EXE"):
            with self.subTest(scanner=scanner):
                self.board.write(r"C:\UP\EICAR.COM", EICAR)
                self.board.write_updesc("EICAR.COM", "the test file")
                self.board.write_config(scanner_path=scanner)
                for _ in range(2):  # every pass, not the first alone
                    result = self.board.siftgate(r"C:\UP\EICAR.COM", env={"SGT_VERDICT": verdict})
                    self.assertEqual(result.returncode, 0)
                    self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
                    self.assertTrue(self.board.exists(r"C:\UP\EICAR.COM"))
                    err = result.stderr.decode()
                    self.assertIn("EICAR.COM was not virus scanned: the scanner " + scanner, err)
                    self.assertIn("line 16", err)
                    with open(verdict) as f:
                        record = json.load(f)
                    self.assertEqual((record["verdict"], record["reason"]), ("error", "not_scanned"))

    def test_no_scanner_configured_says_nothing(self):
        self.board.write(r"C:\UP\NOTE.TXT", b"a note\r\n")
        self.board.write_updesc("NOTE.TXT", "a note")
        self.board.write_config(scanner_path="")
        result = self.board.siftgate(r"C:\UP\NOTE.TXT")
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
        self.assertNotIn(b"not virus scanned", result.stderr)


if __name__ == "__main__":
    unittest.main()
