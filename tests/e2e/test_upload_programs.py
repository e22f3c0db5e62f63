"""Programs an upload carries never run on the host. With the archivers'
lines of SGT.CFG left empty, the bundled COMMAND.COM would find a bare
PKUNZIP.EXE or ARJ.EXE in the current directory (the work directory) before
the one on drive Z:; an upload carrying executable files under those names
must not get them run, through siftgate or sgtcheck. Such a command is
refused as the board's fault with the reason, the members land without any
execute bit, and the upload is held whole."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest
import zipfile

from sgt_harness import DOS_DIR, BoardTestCase, require_tool
from sgtcheck_board import SGTCHECK, CheckBoard

UNPACK_FAILED = "Archive could not be unpacked within the board's limits"
REFUSED = b"which holds files of uploads; no program is started from there or below it"


def program(marker):
    """A shell script that leaves a marker file when it runs."""
    return ("#!/bin/sh\necho \"$0 $*\" >> '%s'\nexit 0\n" % marker).encode()


def hostile_zip(path, members):
    """A ZIP whose members keep Unix modes (executable scripts among them)."""
    with zipfile.ZipFile(path, "w") as z:
        for name, (data, mode) in members.items():
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.create_system = 3
            info.external_attr = (stat.S_IFREG | mode) << 16
            z.writestr(info, data)
    with open(path, "rb") as f:
        return f.read()


# A scanner that records every file of the work directory that any execute
# bit would let the host run, then passes.
SCANNER = "#!/bin/sh\nfind \"$PWD\" -type f -perm /111 >> '%s'\nls -l >> '%s.ls'\nexit 0\n"


class ProgramsFromUploads(BoardTestCase):
    def setUp(self):
        super().setUp()
        require_tool(self, "zip")
        if not os.path.exists(os.path.join(DOS_DIR, "PKUNZIP.EXE")):
            self.skipTest("PKUNZIP.EXE is not built")
        self.scratch = tempfile.mkdtemp(prefix="sgt-programs-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.marker = os.path.join(self.scratch, "ran")
        self.found = os.path.join(self.scratch, "executables")
        tools = self.board.host(r"C:\TOOLS")
        os.makedirs(tools)
        scanner = os.path.join(tools, "SCAN.EXE")
        with open(scanner, "w") as f:
            f.write(SCANNER % (self.found, self.found))
        os.chmod(scanner, 0o755)
        inner = os.path.join(self.scratch, "inner.zip")
        with zipfile.ZipFile(inner, "w") as z:
            z.writestr("INNER.TXT", "inner\r\n")
        with open(inner, "rb") as f:
            self.inner = f.read()

    def members(self, *names, inner=False):
        found = {name: (program(self.marker), 0o755) for name in names}
        found["README.TXT"] = (b"read me\r\n", 0o644)
        if inner:
            found["INNER.ZIP"] = (self.inner, 0o644)
        return found

    def run_pass(self, name, members, **config):
        data = hostile_zip(os.path.join(self.scratch, name), members)
        self.board.write("C:\\UP\\" + name, data)
        self.board.write_updesc(name, "A hostile upload")
        self.board.write_config(zip_dir="", arj_dir="", lha_dir="", scanner_path=r"C:\TOOLS\SCAN.EXE",
                                **config)
        return data, self.board.siftgate("C:\\UP\\" + name)

    def assert_refused(self, name, data, done, program_name):
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(os.path.exists(self.marker), "the upload's program ran")
        self.assertEqual(self.board.read("C:\\HOLD\\" + name), data)
        self.assertFalse(self.board.exists("C:\\UP\\" + name))
        self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
        self.assertTrue(self.board.screen().contains(UNPACK_FAILED), str(self.board.screen()))
        self.assertIn(program_name.encode() + b" would be started from the work directory C:\\SGTWORK",
                      done.stderr)
        self.assertIn(REFUSED, done.stderr)
        self.assertIn(b"SGT.CFG", done.stderr)
        self.assertEqual(os.listdir(self.board.host(r"C:\SGTWORK")), [])

    def test_an_inner_archive_never_runs_the_uploads_pkunzip(self):
        data, done = self.run_pass("INNER.ZIP", self.members("PKUNZIP.EXE", inner=True))
        self.assert_refused("INNER.ZIP", data, done, "PKUNZIP.EXE")

    def test_conversion_never_runs_the_uploads_arj(self):
        data, done = self.run_pass("CONV.ZIP", self.members("PKUNZIP.EXE", "ARJ.EXE"), convert_format="ARJ")
        self.assert_refused("CONV.ZIP", data, done, "ARJ.EXE")
        # The scanner saw every member in the work directory, none of them
        # executable on the host.
        with open(self.found + ".ls") as f:
            listing = f.read()
        self.assertIn("PKUNZIP.EXE", listing)
        self.assertIn("ARJ.EXE", listing)
        with open(self.found) as f:
            self.assertEqual(f.read(), "")
        # Nothing of the half-made conversion is left in the upload directory.
        self.assertEqual(os.listdir(self.board.host(r"C:\UP")), [])

    def test_the_comment_batch_never_runs_the_uploads_pkzip(self):
        # The archive comment goes through a batch file and the shell; the
        # batch names PKZIP.EXE bare, which the work directory holds.
        self.board.write(r"C:\PCB\CMT.TXT", b"Tested by the board\r\n")
        data, done = self.run_pass("CMT.ZIP", self.members("PKZIP.EXE"), comment_file=r"C:\PCB\CMT.TXT")
        self.assert_refused("CMT.ZIP", data, done, "PKZIP.EXE")

    def test_without_such_files_empty_lines_still_find_the_stand_ins(self):
        members = self.members(inner=True)
        self.board.write(r"C:\PCB\CMT.TXT", b"Tested by the board\r\n")
        data, done = self.run_pass("PLAIN.ZIP", members, convert_format="ARJ", comment_file=r"C:\PCB\CMT.TXT")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"], done.stderr)
        self.assertTrue(self.board.exists(r"C:\UP\PLAIN.ARJ"))
        self.assertNotIn(REFUSED, done.stderr)

    def test_the_same_through_sgtcheck(self):
        if not os.path.exists(SGTCHECK):
            self.skipTest("sgtcheck is not built")
        board = CheckBoard()
        self.addCleanup(board.cleanup)
        tools = board.host(r"C:\TOOLS")
        os.makedirs(tools)
        for case, names, config in (("inner", ("PKUNZIP.EXE",), {}),
                                    ("conversion", ("PKUNZIP.EXE", "ARJ.EXE"), {"convert_format": "ARJ"})):
            with self.subTest(case):
                upload = os.path.join(board.up, "hostile %s.zip" % case)
                hostile_zip(upload, self.members(*names, inner=case == "inner"))
                board.configure(zip_dir="", arj_dir="", lha_dir="", **config)
                done = board.sgtcheck(upload)
                self.assertNotEqual(done.returncode, 0, done.stderr)
                self.assertFalse(os.path.exists(self.marker), "the upload's program ran")
                self.assertIn(REFUSED, done.stderr)
                self.assertEqual(board.work_left(), [])


if __name__ == "__main__":
    unittest.main()
