"""What the end-to-end tests of the GIF and TeleDisk tests share: a board
whose SGT.CFG a test sets once, an upload with its description, a pass with
or without a caller on the line, and the two outcomes (passed, or held with
the file's report at the end of the reject listing)."""

import os

from caller_terminal import CallerTerminal
import sgt_harness
from sgt_harness import Board, BoardTestCase, make_archive, node_record, require_tool, \
    start_siftgate

INDENT = " " * 31
ARCHIVERS = {"zip": "zip", "arj": "arj", "lzh": sgt_harness.LZH_PACK}


class TestedFileCase(BoardTestCase):
    CONFIG = {}  # SGT.CFG values every pass of the test case starts from

    def setUp(self):
        super().setUp()
        self.board.write_config(**self.CONFIG)

    def fresh_board(self):
        """A new board for the next case of a table."""
        self.board.cleanup()
        self.board = Board()
        self.addCleanup(self.board.cleanup)
        self.board.write_config(**self.CONFIG)

    def configure(self, **values):
        self.board.write_config(**dict(self.CONFIG, **values))

    def upload(self, name, data, **config):
        self.board.write("C:\\UP\\" + name, data)
        self.board.write_updesc(name, "An upload to test")
        if config:
            self.configure(**config)

    def archive_upload(self, name, files, kind="zip"):
        """An archive made by the real archiver, as the upload."""
        require_tool(self, ARCHIVERS[kind])
        work = os.path.join(self.board.root, "src")
        os.makedirs(work, exist_ok=True)
        path = make_archive(kind, os.path.join(work, name), files, work)
        with open(path, "rb") as f:
            self.upload(name, f.read())

    def run_pass(self, name, mode="UPLOAD", local=True):
        done = self.board.siftgate("C:\\UP\\" + name, mode=mode, local=local)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))

    def pass_with_caller(self, name):
        """A pass with a caller on COM1; what the caller received."""
        self.board.write(r"C:\PCB\PCBOARD.SYS", node_record(colour="Y", ansi=1))
        with CallerTerminal() as caller:
            process = start_siftgate(self.board, "C:\\UP\\" + name, env=caller.env())
            _, stderr = process.communicate(timeout=300)
            self.assertEqual(process.returncode, 0, stderr)
            caller.wait_quiet()
            return caller.received_bytes()

    def run_pass_with_uploader(self, name):
        """A pass for a caller named in pcboard.sys, with SRCONFIG asking for
        the uploader's name in reports."""
        self.board.write(r"C:\PCB\PCBOARD.SYS",
                         node_record(connect="Local", full_name="JOHN Q PUBLIC", first_name="JOHN"))
        self.board.write(r"C:\PCB\SRCONFIG", "".join("0\r\n" for _ in range(31)) + "1\r\n")
        self.run_pass(name, local=False)

    def assert_passed(self, name):
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
        self.assertTrue(self.board.exists("C:\\UP\\" + name))
        self.assertFalse(self.board.exists("C:\\HOLD\\" + name))

    def assert_rejected(self, upload, report):
        """The upload in the holding directory, the fail file, and the report
        lines at the end of the reject listing."""
        self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
        self.assertFalse(self.board.exists("C:\\UP\\" + upload))
        self.assertTrue(self.board.exists("C:\\HOLD\\" + upload))
        listing = self.board.read(r"C:\PCB\REJECTS.TXT").decode("cp437")
        self.assertIn(upload, listing.splitlines()[0])
        self.assertTrue(listing.endswith("\r\n".join(report) + "\r\n"), listing)
