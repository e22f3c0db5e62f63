"""Prohibited file removal through whole passes: names of the operator's list
taken out of each archive type with the upload's own archiver, or out of the
work directory when a conversion will rebuild the archive; whole names only,
upper-cased, no wildcards, no trimming; and an upload or list that cannot be
changed never losing the upload."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

from caller_terminal import CallerTerminal
from sgt_harness import SIFTGATE
from stage_board import EXTENSIONS, KINDS, StageCase, archive_members

DELETING = "Deleting prohibited files from archive"
NONE_FOUND = "No Unwanted files were found!"
FILES = {
    "README.TXT": b"read me\r\n",
    "SETUP.EXE": b"MZ setup",
    "KEEP.TXT": b"keep me",
    "SUB/SETUP.EXE": b"MZ setup in a subdirectory",
    "SUB/README.TXT": b"read me too",
}
# Only "readme.txt" names a file: the others are a wildcard, blanks around a
# name, an empty line and a name without its extension.
LIST = b"readme.txt\r\n*.EXE\r\n SETUP.EXE\r\nSETUP.EXE \r\nSETUP.???\r\n\r\nKEEP\r\n"

# A scanner stand-in that writes down what the work directory holds when the
# scan runs (after this stage) and finds nothing.
LISTING_SCANNER = """#!/bin/sh
find . -type f | sed 's|^\\./||' | sort > '%s'
exit 0
"""


class ProhibitedFiles(StageCase):
    def prohibited_pass(self, kind, files, listing, **config):
        name = "DEMO." + EXTENSIONS[kind]
        self.board.write(r"C:\PCB\NOTWANT.LST", listing)
        config.setdefault("prohibited_list", r"C:\PCB\NOTWANT.LST")
        self.upload(name, self.make(kind, files), **config)
        _, received = self.caller_pass(name)
        self.assert_ended(name, "UP", "PCBPASS.TXT")
        return name, received

    def members(self, kind, name):
        return archive_members(kind, self.board.host("C:\\UP\\" + name))

    def test_each_archive_type_loses_only_the_whole_names_listed(self):
        for kind in KINDS:
            with self.subTest(kind=kind):
                name, received = self.prohibited_pass(kind, FILES, LIST)
                self.assertIn(DELETING, received)
                self.assertIn("1 prohibited file(s) were deleted!", received)
                # The names in the subdirectory stay, whatever the list says.
                self.assertEqual(self.members(kind, name),
                                 ["KEEP.TXT", "SETUP.EXE", "SUB/README.TXT", "SUB/SETUP.EXE"])

    def test_a_name_listed_twice_is_tried_twice_and_counted_once(self):
        # Converting ZIP to ZIP rebuilds nothing: the ZIP itself loses them.
        listing = b"SETUP.EXE\r\nsetup.exe\r\nKEEP.TXT"  # the last line without its end
        name, received = self.prohibited_pass("zip", FILES, listing, convert_format="ZIP")
        self.assertIn("2 prohibited file(s) were deleted!", received)
        self.assertEqual(self.members("zip", name), ["README.TXT", "SUB/README.TXT", "SUB/SETUP.EXE"])

    def test_before_a_rebuild_only_the_work_directory_loses_them(self):
        # A ZIP upload that the board converts to ARJ: the ZIP is left alone
        # and the work directory that the ARJ is packed from lacks the file;
        # a read-only file there cannot be deleted and is not counted.
        seen = os.path.join(self.board.root, "work.txt")
        scanner = self.board.write(r"C:\TOOLS\LISTWORK.EXE", LISTING_SCANNER % seen)
        os.chmod(scanner, 0o755)
        files = dict(FILES, **{"LOCKED.TXT": b"read-only member"})
        data = self.make_with_read_only(files, "LOCKED.TXT")
        self.board.write(r"C:\PCB\NOTWANT.LST", b"SETUP.EXE\r\nLOCKED.TXT\r\n")
        self.upload("DEMO.ZIP", data, prohibited_list=r"C:\PCB\NOTWANT.LST", convert_format="ARJ",
                    scanner_path=r"C:\TOOLS\LISTWORK.EXE")
        _, received = self.caller_pass("DEMO.ZIP")
        self.assertIn("1 prohibited file(s) were deleted!", received)
        # The scan sees the upload's own copy beside its members.
        with open(seen) as f:
            self.assertEqual(f.read().split(), ["DEMO.ZIP", "KEEP.TXT", "LOCKED.TXT", "README.TXT",
                                                "SUB/README.TXT", "SUB/SETUP.EXE"])
        # The ARJ packed from that directory replaces the ZIP; the copy the
        # scan saw is not in it.
        self.assertFalse(self.board.exists(r"C:\UP\DEMO.ZIP"))
        self.assertEqual(self.members("arj", "DEMO.ARJ"), ["KEEP.TXT", "LOCKED.TXT", "README.TXT",
                                                           "SUB/README.TXT", "SUB/SETUP.EXE"])

    def make_with_read_only(self, files, read_only):
        """A ZIP whose member read_only carries no write permission."""
        work = tempfile.mkdtemp(dir=self.scratch)
        for n, data in files.items():
            path = os.path.join(work, n)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        os.chmod(os.path.join(work, read_only), 0o444)
        subprocess.run(["zip", "-q", "-X", "-r", "A.ZIP"] + list(files), cwd=work, check=True)
        with open(os.path.join(work, "A.ZIP"), "rb") as f:
            return f.read()

    def test_a_read_only_upload_and_list_keep_the_upload_whole(self):
        # A read-only upload cannot be opened for reading and writing, so it
        # is not taken for an archive: nothing is deleted, nothing is lost.
        list_path = self.board.write(r"C:\PCB\NOTWANT.LST", b"README.TXT\r\n")
        os.chmod(list_path, 0o444)
        data = self.make("zip", FILES)
        self.upload("DEMO.ZIP", data, prohibited_list=r"C:\PCB\NOTWANT.LST")
        os.chmod(self.board.host(r"C:\UP\DEMO.ZIP"), 0o444)
        _, received = self.caller_pass("DEMO.ZIP")
        self.assertNotIn(DELETING, received)
        self.assert_ended("DEMO.ZIP", "UP", "PCBPASS.TXT")
        self.assertEqual(self.board.read(r"C:\UP\DEMO.ZIP"), data)
        self.assertFalse(os.stat(self.board.host(r"C:\UP\DEMO.ZIP")).st_mode & stat.S_IWUSR)

    def test_an_archive_on_a_full_disk_keeps_every_member(self):
        # The upload directory is a file system with no room left: the
        # archiver cannot write the changed archive, the deletion fails and
        # is not counted, and the upload stays as it was.
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare to mount a small file system")
        if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
            self.skipTest("cannot make a mount namespace here")
        for kind in KINDS:
            with self.subTest(kind=kind):
                name = "DEMO." + EXTENSIONS[kind]
                data = self.make(kind, FILES)
                self.upload(name, b"", prohibited_list=r"C:\PCB\NOTWANT.LST")
                self.board.write(r"C:\PCB\NOTWANT.LST", b"README.TXT\r\n")
                source = os.path.join(self.scratch, "upload-" + kind)
                with open(source, "wb") as f:
                    f.write(data)
                after = os.path.join(self.scratch, "after-" + kind)
                up = self.board.host(r"C:\UP")
                script = ('mount -t tmpfs -o size=64k tmpfs "$1" && cp "$2" "$1/%s" && '
                          '(dd if=/dev/zero of="$1/FILL" bs=1k 2>/dev/null; true) && '
                          'shift 3 && "$@"; cp "%s/%s" "%s"' % (name, up, name, after))
                args = ["unshare", "-m", "sh", "-c", script, "sh", up, source, "unused", SIFTGATE,
                        "SGT.CFG", "C:\\UP\\" + name, "UPLOAD", r"C:\PCB\UPDESC"]
                with CallerTerminal() as caller:
                    done = subprocess.run(args, cwd=self.board.host(r"C:\PCB"),
                                          env=self.board.environment(**caller.env()),
                                          capture_output=True, timeout=300)
                    self.assertEqual(done.returncode, 0, done.stderr[-2000:])
                    caller.wait_quiet(quiet=0.3)
                    received = bytes(caller.received_bytes()).decode("cp437")
                with open(after, "rb") as f:
                    self.assertEqual(f.read(), data)
                self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
                self.assertIn(DELETING, received)
                self.assertIn(NONE_FOUND, received)

    def test_a_list_that_cannot_be_opened_shows_only_the_none_found_line(self):
        name, received = self.prohibited_pass("arj", FILES, b"README.TXT\r\n",
                                              prohibited_list=r"C:\PCB\MISSING.LST")
        self.assertNotIn(DELETING, received)
        self.assertIn(NONE_FOUND, received)
        self.assertIn("README.TXT", self.members("arj", name))

    def test_no_list_configured_and_test_mode_skip_the_stage(self):
        name, received = self.prohibited_pass("lzh", FILES, b"README.TXT\r\n", prohibited_list="")
        self.assertNotIn(DELETING, received)
        self.assertNotIn(NONE_FOUND, received)
        self.board.write(r"C:\PCB\NOTWANT.LST", b"README.TXT\r\n")
        self.board.write_config(prohibited_list=r"C:\PCB\NOTWANT.LST")
        _, received = self.caller_pass(name, mode="TEST")
        self.assertNotIn(DELETING, received)
        self.assertIn("README.TXT", self.members("lzh", name))


if __name__ == "__main__":
    unittest.main()
