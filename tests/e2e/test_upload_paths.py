"""Upload paths siftgate refuses to read as they stand: a name that DOS takes
for a device in every directory (NUL.ZIP would be the NUL device: nothing
read, nothing found, passed), and an upload that is a symbolic link (an
SFTP uploader can make "free game.zip" point at a private file of the
board's). Neither is ever read; the pass ends with PCBFAIL.TXT and the reason
on standard error, and no verdict names a path outside the board's
directories."""

import json
import os
import shutil
import tempfile
import unittest
import zipfile

from sgt_harness import DOS_DIR, BoardTestCase

EICAR = b"X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"
DEVICES = ["NUL", "CON", "AUX", "PRN", "COM1.ZIP", "LPT1.ZIP", "NUL.ZIP", "CLOCK$", "COM2.ARJ", "nul.zip"]


class UploadPaths(BoardTestCase):
    def setUp(self):
        super().setUp()
        if not os.path.exists(os.path.join(DOS_DIR, "PKUNZIP.EXE")):
            self.skipTest("PKUNZIP.EXE is not built")
        self.scratch = tempfile.mkdtemp(prefix="sgt-paths-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        archive = os.path.join(self.scratch, "eicar.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("EICAR.COM", EICAR)
        with open(archive, "rb") as f:
            self.data = f.read()
        self.verdict = os.path.join(self.scratch, "verdict.json")

    def clear(self):
        for f in ("PCBPASS.TXT", "PCBFAIL.TXT", "REJECTS.TXT"):
            if self.board.exists("C:\\PCB\\" + f):
                os.unlink(self.board.host("C:\\PCB\\" + f))
        if os.path.exists(self.verdict):
            os.unlink(self.verdict)

    def run_pass(self, dos_path):
        self.board.write_updesc(os.path.basename(dos_path.replace("\\", "/")), "An odd upload")
        self.board.write_config()
        done = self.board.siftgate(dos_path, env={"SGT_VERDICT": self.verdict}, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.verdict) as f:
            return done, json.load(f)

    def test_a_device_name_is_never_taken_for_the_upload(self):
        up = self.board.host(r"C:\UP")
        for name in DEVICES:
            with self.subTest(name):
                self.clear()
                with open(os.path.join(up, name), "wb") as f:
                    f.write(self.data)
                done, verdict = self.run_pass("C:\\UP\\" + name)
                self.assertIn(b"names the DOS device " + name.split(".")[0].upper().encode(), done.stderr)
                self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
                self.assertEqual(verdict["verdict"], "not_run")
                self.assertEqual(verdict["reason"], "missing")
                # The file is left as it came, where it came.
                with open(os.path.join(up, name), "rb") as f:
                    self.assertEqual(f.read(), self.data)
                os.unlink(os.path.join(up, name))

    def test_a_fifo_upload_is_never_opened(self):
        fifo = self.board.host(r"C:\UP") + "/PIPE.ZIP"
        os.mkfifo(fifo)
        done, verdict = self.run_pass(r"C:\UP\PIPE.ZIP")
        self.assertIn(b"is no plain file on the host", done.stderr)
        self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
        self.assertEqual(verdict["verdict"], "not_run")
        self.assertTrue(os.path.exists(fifo))

    def test_a_linked_upload_is_held_as_a_link_and_never_followed(self):
        private = os.path.join(self.scratch, "private.txt")
        with open(private, "wb") as f:
            f.write(self.data)
        link = self.board.host(r"C:\UP") + "/FREE.ZIP"
        os.symlink(private, link)
        done, verdict = self.run_pass(r"C:\UP\FREE.ZIP")
        self.assertIn(b"is a symbolic link, which is never followed", done.stderr)
        self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
        held = self.board.host(r"C:\HOLD") + "/FREE.ZIP"
        self.assertTrue(os.path.islink(held))
        self.assertEqual(os.readlink(held), private)
        self.assertFalse(os.path.lexists(link))
        with open(private, "rb") as f:
            self.assertEqual(f.read(), self.data)
        self.assertIn("(FREE.ZIP) is a link, not a file", self.board.read(r"C:\PCB\REJECTS.TXT").decode("cp437"))
        self.assertEqual(verdict["verdict"], "rejected")
        self.assertEqual(verdict["path"], held)
        self.assertNotIn(self.scratch, json.dumps(verdict))
        self.assertEqual(os.listdir(self.board.host(r"C:\SGTWORK")), [])

    def test_a_link_that_cannot_be_moved_stays_untouched(self):
        private = os.path.join(self.scratch, "private.txt")
        with open(private, "wb") as f:
            f.write(self.data)
        link = self.board.host(r"C:\UP") + "/FREE.ZIP"
        os.symlink(private, link)
        self.board.write(r"C:\HOLD\FREE.ZIP", b"held before")
        done, verdict = self.run_pass(r"C:\UP\FREE.ZIP")
        self.assertIn(b"could not be moved to the holding directory", done.stderr)
        self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
        self.assertTrue(os.path.islink(link))
        self.assertEqual(self.board.read(r"C:\HOLD\FREE.ZIP"), b"held before")
        self.assertEqual(verdict["verdict"], "not_run")
        self.assertNotIn(self.scratch, json.dumps(verdict))


if __name__ == "__main__":
    unittest.main()
