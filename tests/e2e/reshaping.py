"""Shared pieces of the tests of a passed upload's last stages (conversion,
advertisement, comment, description): uploads made by the real archivers,
archives read back with Debian's tools, logging wrappers around the stand-in
archivers, and passes run with a small file system mounted over a directory."""

import os
import shutil
import stat
import subprocess
import tempfile
import time

import sgt_harness
from sgt_harness import DOS_DIR, SIFTGATE, BoardTestCase, make_archive, require_tool

KINDS = ("zip", "arj", "lzh")
EXTENSION = {"zip": "ZIP", "arj": "ARJ", "lzh": "LZH"}
TOOL = {"zip": "zip", "arj": "arj", "lzh": sgt_harness.LZH_PACK}
STAND_IN = {"zip": ("PKZIP.EXE", "PKUNZIP.EXE"), "arj": ("ARJ.EXE",), "lzh": ("LHA.EXE",)}

FILES = {
    "README.TXT": b"The demo upload.\r\n" * 30,
    "DATA.BIN": bytes(range(256)) * 8,
    "DOCS/GUIDE.TXT": b"Stored in a subdirectory.\r\n" * 5,
}
AD_TEXT = b"Called from The Demo Board, 555-1234\r\n"
COMMENT_TEXT = b"Checked by The Demo Board\r\n"
INDENT = " " * 31

# A wrapper in C:\TOOLS under a stand-in's name: it appends its command line
# to a log and runs the stand-in from drive Z: with it.
WRAPPER = """#!/bin/sh
printf '%%s %%s\\n' '%(name)s' "$*" >> '%(log)s'
exec '%(stand_in)s' "$@"
"""


def kind_of(data):
    """The archive kind of an archive's first bytes, or None."""
    if data[:4] == b"PK\x03\x04":
        return "zip"
    if data[:2] == b"\x60\xea":
        return "arj"
    if len(data) > 7 and data[2:4] == b"-l" and data[6:7] == b"-":
        return "lzh"
    return None


def contents(kind, path):
    """Every file of an archive, extracted by Debian's tools: relative path
    (with "/") -> bytes."""
    out = tempfile.mkdtemp(prefix="sgt-read-")
    try:
        if kind == "zip":
            cmd = ["unzip", "-qq", "-o", path, "-d", out]
        elif kind == "arj":
            cmd = ["arj", "x", "-y", path, out + "/"]
        else:
            cmd = ["lhasa", "xqf", path]
        subprocess.run(cmd, cwd=out, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        found = {}
        for top, _, names in os.walk(out):
            for name in names:
                full = os.path.join(top, name)
                with open(full, "rb") as f:
                    found[os.path.relpath(full, out).replace(os.sep, "/").upper()] = f.read()
        return found
    finally:
        shutil.rmtree(out, ignore_errors=True)


def archive_comment(kind, path):
    """The archive comment as Debian's tools show it."""
    if kind == "zip":
        return subprocess.run(["unzip", "-z", path], capture_output=True).stdout
    return subprocess.run(["arj", "l", path], capture_output=True).stdout


def dos_stamp(path):
    """The host file's local modification time as (Y, M, D, h, m, s)."""
    return time.localtime(os.stat(path).st_mtime)[:6]


class ReshapingCase(BoardTestCase):
    """A board whose archiver directories are C:\\TOOLS\\, where logging
    wrappers run the stand-ins; the log is self.log_path."""

    def setUp(self):
        super().setUp()
        self.scratch = tempfile.mkdtemp(prefix="sgt-reshape-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.log_path = os.path.join(self.board.root, "archivers.log")
        for names in STAND_IN.values():
            for name in names:
                stand_in = os.path.join(DOS_DIR, name)
                if not os.path.exists(stand_in):
                    self.skipTest("%s is not built" % name)
                self.script("C:\\TOOLS\\" + name,
                            WRAPPER % {"name": name, "log": self.log_path, "stand_in": stand_in})
        self.board.write(r"C:\PCB\BBSAD.TXT", AD_TEXT)
        self.board.write(r"C:\PCB\CMT.TXT", COMMENT_TEXT)

    def script(self, dos_path, body):
        path = self.board.write(dos_path, body.encode())
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
        return path

    def make(self, kind, files=FILES):
        """The bytes of a real archive of the files."""
        require_tool(self, TOOL[kind])
        work = tempfile.mkdtemp(dir=self.scratch)
        with open(make_archive(kind, os.path.join(work, "made." + kind), files, work), "rb") as f:
            return f.read()

    def configure(self, **values):
        settings = {"zip_dir": "C:\\TOOLS\\", "arj_dir": "C:\\TOOLS\\", "lha_dir": "C:\\TOOLS\\"}
        settings.update(values)
        self.board.write_config(**settings)

    def upload(self, dos_path, data, description="A demo upload", when=None):
        path = self.board.write(dos_path, data)
        if when is not None:
            os.utime(path, (when, when))
        self.board.write_updesc(dos_path.rsplit("\\", 1)[1], description)
        return path

    def pass_upload(self, dos_path, mode="UPLOAD", **kwargs):
        for name in self.board.result_files():
            os.unlink(self.board.host("C:\\PCB\\" + name))
        if os.path.exists(self.log_path):
            os.unlink(self.log_path)
        done = self.board.siftgate(dos_path, mode=mode, **kwargs)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
        return done

    def calls(self):
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path) as f:
            return [line.rstrip("\n") for line in f]

    def updesc(self):
        return self.board.read(r"C:\PCB\UPDESC").decode("cp437")

    def listing(self, dos_dir=r"C:\UP"):
        return sorted(os.listdir(self.board.host(dos_dir)))

    def success_line(self, name, first_name="Sysop"):
        return "Testing of (%s) is Successful!  Thanks %s" % (name, first_name)

    def assert_success_shown(self, name, first_name="Sysop"):
        screen = self.board.screen()
        self.assertTrue(screen.contains(self.success_line(name, first_name)), str(screen))

    def run_with_small_disk(self, dos_dir, size, dos_upload, files):
        """A pass with a tmpfs of the size mounted over the board directory,
        which first gets the files ({name: bytes}) written into it. Returns
        the directory's files afterwards ({name: bytes}), copied out before
        the mount goes. Skips where no mount namespace can be made."""
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare to mount a small file system")
        if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
            self.skipTest("cannot make a mount namespace here")
        staged = tempfile.mkdtemp(dir=self.scratch)
        kept = tempfile.mkdtemp(dir=self.scratch)
        for name, data in files.items():
            with open(os.path.join(staged, name), "wb") as f:
                f.write(data)
        script = ('mount -t tmpfs -o size="$SIZE" tmpfs "$MOUNTED" && cp -p "$STAGED"/* "$MOUNTED"/ && '
                  '"$@"; status=$?; cp -p "$MOUNTED"/* "$KEPT"/ 2>/dev/null; exit $status')
        args = ["unshare", "-m", "sh", "-c", script, "sh", SIFTGATE, "SGT.CFG", dos_upload, "UPLOAD",
                r"C:\PCB\UPDESC", "/L"]
        env = self.board.environment(SIZE=size, MOUNTED=self.board.host(dos_dir), STAGED=staged, KEPT=kept)
        done = subprocess.run(args, cwd=self.board.host(r"C:\PCB"), env=env, capture_output=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        found = {}
        for name in os.listdir(kept):
            with open(os.path.join(kept, name), "rb") as f:
                found[name] = f.read()
        return found
