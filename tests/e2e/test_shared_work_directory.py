"""Two nodes whose SGT.CFG name one work directory: a pass holds the work
directory locked from the moment it enters it to its end, so a second pass
that starts meanwhile waits for it instead of emptying it under the first
one's scan or packing the first caller's files into its own upload; one that
waits in vain holds its upload as the board's limit, with the reason, and
touches nothing of the other pass's."""

import fcntl
import os
import subprocess
import time
import unittest

from sgt_harness import BoardTestCase, archive_bytes, require_tool, start_siftgate
from stage_board import EICAR, archive_members, eicar_database, require_clamav
from sgt_harness import report_lines

INDENT = " " * 31


class SharedWorkDirectory(BoardTestCase):
    def setUp(self):
        super().setUp()
        require_tool(self, "zip")
        require_tool(self, "arj")
        for node in ("PCB1", "PCB2"):
            os.makedirs(self.board.host("C:\\" + node), exist_ok=True)
        self.scratch = os.path.join(self.board.root, "scratch")
        os.makedirs(self.scratch)

    def zip_of(self, files):
        return archive_bytes("zip", files, self.scratch)

    def node(self, number, upload, data, **config):
        """SGT.CFG and UPDESC of node number, which differ from the other
        node's only in line 1; the upload in C:\\UP."""
        node = "C:\\PCB%d" % number
        self.board.write("C:\\UP\\" + upload, data)
        self.board.write_updesc(upload, "node %d's upload" % number, dos_path=node + "\\UPDESC")
        self.board.write_config(node + "\\SGT.CFG", node_dir=node, **config)
        return node

    def start(self, number, upload, env):
        node = "C:\\PCB%d" % number
        return start_siftgate(self.board, "C:\\UP\\" + upload, config=node + "\\SGT.CFG",
                              updesc=node + "\\UPDESC", local=True, env=env)

    def wait_for(self, condition, seconds, what):
        deadline = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > deadline:
                self.fail("gave up waiting: " + what)
            time.sleep(0.02)

    def test_a_second_node_waits_while_the_first_extracts_and_scans(self):
        require_clamav(self)
        database = eicar_database(os.path.join(self.scratch, "db"))
        scan = {"SGT_CLAMAV_DB": database,
                "SGT_CLAMD_CONF": os.path.join(self.scratch, "no-clamd.conf")}
        infected = self.zip_of({"PRIVATE.TXT": b"node 1's caller only\r\n", "README.TXT": b"one\r\n",
                                "EICAR.COM": EICAR})
        clean = self.zip_of({"README.TXT": b"two\r\n", "TOOL.DOC": b"node 2's own\r\n"})
        self.node(1, "EICAR.ZIP", infected, scanner_path=r"Z:\SCAN.EXE", convert_format="ARJ")
        self.node(2, "CLEAN.ZIP", clean, scanner_path=r"Z:\SCAN.EXE", convert_format="ARJ")
        # Node 1 on the real timer, so that it is still at work (its pauses
        # take their time) when node 2 starts, the moment node 1's files are
        # in the work directory.
        first = self.start(1, "EICAR.ZIP", dict(scan, SGT_TIMER="real"))
        work = self.board.host(r"C:\SGTWORK")
        try:
            self.wait_for(lambda: os.path.exists(os.path.join(work, "PRIVATE.TXT")), 60,
                          "node 1's extraction")
            second = self.start(2, "CLEAN.ZIP", scan)
            out2, err2 = second.communicate(timeout=300)
            out1, err1 = first.communicate(timeout=300)
        finally:
            for p in (first,):
                if p.poll() is None:
                    p.kill()
        self.assertEqual((first.returncode, second.returncode), (0, 0), err1 + err2)
        # Node 1's find is a find: its scan saw its own files.
        self.assertTrue(self.board.exists(r"C:\VIRUS\EICAR.ZIP"), err1)
        self.assertFalse(self.board.exists(r"C:\UP\EICAR.ZIP"))
        self.assertFalse(self.board.exists(r"C:\UP\EICAR.ARJ"))
        self.assertEqual(self.board.result_files(r"C:\PCB1"), ["PCBPASS.TXT"])
        # Node 2's archive holds its caller's files and nothing of node 1's.
        self.assertEqual(self.board.result_files(r"C:\PCB2"), ["PCBPASS.TXT"])
        arj = self.board.host(r"C:\UP\CLEAN.ARJ")
        self.assertEqual(archive_members("arj", arj), ["README.TXT", "TOOL.DOC"])
        listing = subprocess.run(["arj", "p", "-y", arj, "README.TXT"], capture_output=True).stdout
        self.assertIn(b"two", listing)
        self.assertNotIn(b"one", listing)
        self.assertIn(b"waited", err2)
        self.assertEqual(os.listdir(work), [])

    def test_a_pass_that_waits_in_vain_holds_its_upload_and_touches_nothing(self):
        upload = self.zip_of({"README.TXT": b"clean\r\n"})
        node = self.node(2, "LATE.ZIP", upload)
        work = self.board.host(r"C:\SGTWORK")
        with open(os.path.join(work, "BUSY.TXT"), "wb") as f:
            f.write(b"another pass's file\r\n")
        # The lock another pass would hold, taken by the test itself.
        holder = os.open(work, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(holder, fcntl.LOCK_EX)
            started = time.monotonic()
            process = self.start(2, "LATE.ZIP", {"SGT_WORK_WAIT": "1"})
            _, err = process.communicate(timeout=120)
            waited = time.monotonic() - started
        finally:
            os.close(holder)
        self.assertGreaterEqual(waited, 1.0)
        self.assertEqual(self.board.result_files(node), ["PCBFAIL.TXT"])
        self.assertTrue(self.board.exists(r"C:\HOLD\LATE.ZIP"))
        self.assertFalse(self.board.exists(r"C:\UP\LATE.ZIP"))
        self.assertEqual(os.listdir(work), ["BUSY.TXT"])
        rejects = self.board.read(r"C:\PCB\REJECTS.TXT").decode("cp437")
        self.assertIn(report_lines("(LATE.ZIP) could not be unpacked within the board's limits") + "\r\n", rejects)
        for line in rejects.split("\r\n"):
            self.assertLessEqual(len(line), 80, line)
        self.assertIn(b"another pass has been working in it", err)
        self.assertIn(b"SGT_WORK_WAIT", err)

        # Let go, the same upload passes.
        os.rename(self.board.host(r"C:\HOLD\LATE.ZIP"), self.board.host(r"C:\UP\LATE.ZIP"))
        os.unlink(os.path.join(work, "BUSY.TXT"))
        process = self.start(2, "LATE.ZIP", {"SGT_WORK_WAIT": "1"})
        _, err = process.communicate(timeout=120)
        self.assertEqual(self.board.result_files(node), ["PCBPASS.TXT"], err)
        self.assertTrue(self.board.exists(r"C:\UP\LATE.ZIP"))


if __name__ == "__main__":
    unittest.main()
