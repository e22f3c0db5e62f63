"""A pass's verdict does not depend on what else runs on the machine: while
an inner archive is unpacked, another program fills the same file system
(another node, a build on a shared /tmp) by more than the inner archives'
whole budget; the upload, whose own files stay far within it, passes, and
one that really unpacks past the budget is still held."""

import os
import stat
import unittest

from sgt_harness import BoardTestCase, DOS_DIR, archive_bytes, require_tool

# PKUNZIP.EXE in C:\TOOLS: before it unpacks an inner archive (a name in the
# work directory, not the upload's path), a file of the given size is written
# outside the work directory on the same file system, as another program's.
WRAPPER = """#!/bin/sh
case "$*" in
  *INNER.ZIP*) head -c %(size)d /dev/zero > '%(junk)s' ;;
esac
exec '%(stand_in)s' "$@"
"""


class OtherWritersOnTheDisk(BoardTestCase):
    def setUp(self):
        super().setUp()
        require_tool(self, "zip")
        if not os.path.exists(os.path.join(DOS_DIR, "PKUNZIP.EXE")):
            self.skipTest("PKUNZIP.EXE is not built")
        self.scratch = os.path.join(self.board.root, "scratch")
        os.makedirs(self.scratch)

    def zip_of(self, files):
        return archive_bytes("zip", files, self.scratch)

    def run_with_writer(self, upload, junk_bytes):
        junk = self.board.host(r"C:\OTHER.BIN")
        path = self.board.write(r"C:\TOOLS\PKUNZIP.EXE", WRAPPER % {
            "size": junk_bytes, "junk": junk, "stand_in": os.path.join(DOS_DIR, "PKUNZIP.EXE")})
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        self.board.write(r"C:\UP\UP.ZIP", upload)
        self.board.write_updesc("UP.ZIP", "an upload with an inner archive")
        self.board.write_config(zip_dir="C:\\TOOLS\\")
        done = self.board.siftgate(r"C:\UP\UP.ZIP", env={"SGT_EXTRACT_MAX_BYTES": "2000000"})
        self.assertEqual(done.returncode, 0, done.stderr)
        if os.path.exists(junk):
            os.unlink(junk)
        return done

    def test_another_programs_writes_do_not_count_against_the_upload(self):
        inner = self.zip_of({"IN.TXT": b"inner\r\n" * 100})
        done = self.run_with_writer(self.zip_of({"TOP.TXT": b"top\r\n", "INNER.ZIP": inner}), 8 * 1000 * 1000)
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"], done.stderr)
        self.assertTrue(self.board.exists(r"C:\UP\UP.ZIP"))

    def test_an_upload_past_the_budget_is_still_held(self):
        inner = self.zip_of({"BIG%d.BIN" % i: os.urandom(700 * 1000) for i in range(4)})
        done = self.run_with_writer(self.zip_of({"TOP.TXT": b"top\r\n", "INNER.ZIP": inner}), 0)
        self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"], done.stderr)
        self.assertTrue(self.board.exists(r"C:\HOLD\UP.ZIP"))
        self.assertIn(b"within the board's limits", done.stderr)


if __name__ == "__main__":
    unittest.main()
