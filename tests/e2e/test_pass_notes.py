"""What a pass tells the operator about how it was started: a pass without
pcboard.sys and without "/L" says so on standard error (it would otherwise
quietly show the plain screen to no caller); a hook's pass with nobody to
watch (sgtcheck with no --screen and no caller's channel) skips the pauses on
the real timer, while every status text still reaches the pause log and the
verdict (how fast it is, bench/run_sgtcheck_real_timer.sh measures)."""

import json
import os
import unittest

from sgt_harness import BoardTestCase, node_record, require_tool
from sgtcheck_board import CheckCase

NOTE = b"no pcboard.sys in the node directory"


class NodeRecord(BoardTestCase):
    def test_a_pass_without_pcboard_sys_says_so_unless_local(self):
        for local, record, told in ((False, None, True), (True, None, False),
                                    (False, node_record(), False)):
            with self.subTest(local=local, record=record is not None):
                self.board.write(r"C:\UP\NOTE.TXT", b"a note\r\n")
                self.board.write_updesc("NOTE.TXT", "a note")
                self.board.write_config()
                path = self.board.host(r"C:\PCB\PCBOARD.SYS")
                if record is None and os.path.exists(path):
                    os.unlink(path)
                if record is not None:
                    # Nobody logged in: no caller's line is opened.
                    self.board.write(r"C:\PCB\PCBOARD.SYS", node_record(full_name=" "))
                done = self.board.siftgate(r"C:\UP\NOTE.TXT", local=local)
                self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
                self.assertEqual(NOTE in done.stderr, told, done.stderr)
                if told:
                    self.assertIn(b"SGT.CFG line 1", done.stderr)
                    self.assertIn(b"/L", done.stderr)


class UnseenPauses(CheckCase):
    def test_a_hook_on_the_real_timer_still_logs_every_status(self):
        require_tool(self, "zip")
        upload = self.board.archive("zip", "small.zip", {"README.TXT": b"read me\r\n",
                                                        "DATA.TXT": b"data\r\n" * 50,
                                                        "FILE_ID.DIZ": b"Three small files\r\n"})
        pauses = os.path.join(self.board.root, "pauses.txt")
        verdict = os.path.join(self.board.root, "verdict.json")
        done = self.board.sgtcheck(upload, "--json", verdict, timeout=120,
                                   env={"SGT_TIMER": "real", "SGT_PAUSE_LOG": pauses})
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn(NOTE, done.stderr)
        with open(verdict) as f:
            self.assertEqual(json.load(f)["verdict"], "passed")
        with open(pauses, encoding="cp437") as f:
            log = f.read().splitlines()
        for line in ("function Testing archive for integrity", "status Archive Integrity Check Successful",
                     "status Files Uncompressed Successfully", "function Checking for Embedded Archives"):
            self.assertIn(line, log)
        self.assertIn("pause 18", log)
        self.assertTrue(any(line.startswith("status Testing of (") for line in log), log)


if __name__ == "__main__":
    unittest.main()
