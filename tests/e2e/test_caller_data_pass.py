"""Who the caller is, as a whole pass learns it: "/L", pcboard.sys saying
Local or naming nobody, and node records that are short, empty or garbage.
A caller's terminal sits on COM1 throughout, so that a port opened where none
should be shows up as bytes on the line."""

import os
import random
import unittest

from caller_terminal import CallerTerminal
from sgt_harness import BoardTestCase, node_record, start_siftgate


class CallerDataPassTest(BoardTestCase):
    UPLOAD = r"C:\UP\NOTES.TXT"

    def setUp(self):
        super().setUp()
        self.board.write_config()
        self.board.write(self.UPLOAD, b"Plain text upload\r\n")
        self.board.write_updesc("NOTES.TXT", "Some notes")
        # SRCONFIG asks for "Uploaded By" lines in the reports.
        self.board.write(r"C:\PCB\SRCONFIG", "".join("0\r\n" for _ in range(31)) + "1\r\n")

    def run_pass(self, local=False):
        """One pass with a caller on COM1; returns (local screen, bytes the
        caller got)."""
        for f in self.board.result_files():
            os.unlink(self.board.host("C:\\PCB\\" + f))
        # A rejected upload went to the holding directory: a fresh one each time.
        self.board.write(self.UPLOAD, b"Plain text upload\r\n")
        self.board.write_updesc("NOTES.TXT", "Some notes")
        with CallerTerminal() as caller:
            process = start_siftgate(self.board, self.UPLOAD, local=local, env=caller.env())
            _, stderr = process.communicate(timeout=300)
            self.assertEqual(process.returncode, 0, stderr)
            caller.wait_quiet(quiet=0.3)
            self.assertEqual(len(self.board.result_files()), 1, self.board.result_files())
            return self.board.screen(), bytes(caller.received_bytes())

    def test_local_run_ignores_the_node_record(self):
        # A remote caller without colour or ANSI on COM1 in the record.
        self.board.write(r"C:\PCB\PCBOARD.SYS", node_record(colour="N", ansi=0))
        screen, received = self.run_pass(local=True)
        self.assertEqual(received, b"")
        # The framed screen in colour: the title box is light magenta on blue.
        self.assertEqual(screen.row(2)[33:47], "SiftGate v4.50")
        self.assertEqual(screen.attribute(1, 32), 0x1D)

    def test_local_run_rejection_names_no_uploader(self):
        self.board.write(r"C:\PCB\PCBOARD.SYS", node_record())
        self.board.write_config(accept_other="N")
        self.run_pass(local=True)
        self.assertNotIn(b"Uploaded By", self.board.read(r"C:\PCB\REJECTS.TXT"))

    def test_node_record_saying_local_opens_no_port_but_names_the_caller(self):
        self.board.write(r"C:\PCB\PCBOARD.SYS", node_record(connect="Local", full_name="MARY SMITH"))
        self.board.write_config(accept_other="N")
        _, received = self.run_pass()
        self.assertEqual(received, b"")
        self.assertIn(b"| Uploaded By:Mary Smith", self.board.read(r"C:\PCB\REJECTS.TXT"))

    def test_name_outside_a_to_z_is_no_caller(self):
        for name in ("1ST CALLER", "mary smith", "", "ÄRNI"):
            with self.subTest(name=name):
                self.board.write(r"C:\PCB\PCBOARD.SYS", node_record(full_name=name))
                self.board.write_config(accept_other="N")
                screen, received = self.run_pass()
                self.assertEqual(received, b"")
                # No caller name: the report has no "Uploaded By" line.
                self.assertNotIn(b"Uploaded By", self.board.read(r"C:\PCB\REJECTS.TXT"))
                os.unlink(self.board.host(r"C:\PCB\REJECTS.TXT"))

    def test_short_empty_and_garbage_node_records_never_stop_the_pass(self):
        rng = random.Random(4)
        records = {
            "empty": b"",
            "cut after the name": node_record()[:110],
            "cut inside the name": node_record()[:90],
            "one byte": b"J",
            "garbage": bytes(rng.randrange(256) for _ in range(145)),
            "long garbage": bytes(rng.randrange(256) for _ in range(4000)),
            "all zero": bytes(145),
        }
        for what, record in records.items():
            with self.subTest(what):
                self.board.write(r"C:\PCB\PCBOARD.SYS", record)
                self.board.write(r"C:\PCB\SRCONFIG", bytes(rng.randrange(256) for _ in range(3000)))
                screen, _ = self.run_pass()
                self.assertIn("NOTES.TXT", str(screen))


if __name__ == "__main__":
    unittest.main()
