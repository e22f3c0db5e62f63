"""Bounds measured where the files land, and honest words when the board's own
limits strike: a small file system mounted on the work directory (inner
archives that would fill it, an archive larger than it), the node directory's
disk too small for the swap file, archives nested past the bound; lines of a
description file that would fill the disk, and a missing UPDESC; QSPDRCVT on
a list it cannot read. Each pass ends with the upload in one known place, a
result file, and the reason on standard error."""

import io
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from sgt_harness import BIN_DIR, DOS_DIR, SIFTGATE, BoardTestCase, report_lines

WORK = r"C:\SGTWORK"
INDENT = " " * 31
BOARD_STATUS = "Archive could not be unpacked within the board's limits"
BOARD_REPORT = "could not be unpacked within the board's limits"
QSPDRCVT = os.path.join(BIN_DIR, "qspdrcvt")
NO_DRIVERS = {"SGT_XMS_KB": "0", "SGT_EMS_KB": "0"}


def zip_bytes(files):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            z.writestr(zipfile.ZipInfo(name, (1995, 5, 6, 7, 8, 10)), data,
                       compress_type=zipfile.ZIP_DEFLATED)
    return out.getvalue()


def can_mount(test):
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        test.skipTest("needs root and unshare to mount a small file system")
    if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        test.skipTest("cannot make a mount namespace here")


class BoundsCase(BoardTestCase):
    def setUp(self):
        super().setUp()
        if not os.path.exists(os.path.join(DOS_DIR, "PKUNZIP.EXE")):
            self.skipTest("the stand-ins are not built")

    def pass_on_small_disk(self, dos_dir, size, name, data, env=None, **config):
        """One pass with dos_dir a tmpfs of size, in a mount namespace of its
        own; what the pass left in that directory is copied out before the
        namespace goes. Returns (the finished process, the names left there)."""
        can_mount(self)
        self.board.write("C:\\UP\\" + name, data)
        self.board.write_updesc(name, "An upload for a small disk")
        self.board.write_config(work_dir=WORK, **config)
        directory = self.board.host(dos_dir)
        os.makedirs(directory, exist_ok=True)
        seen = os.path.join(self.board.root, "seen")
        os.makedirs(seen)
        script = ('mount -t tmpfs -o size=%s tmpfs "$1" && dir=$1 && seen=$2 && shift 2 && '
                  '"$@"; status=$?; cp -a "$dir"/. "$seen"/; exit $status') % size
        args = ["unshare", "-m", "sh", "-c", script, "sh", directory, seen, SIFTGATE, "SGT.CFG",
                "C:\\UP\\" + name, "UPLOAD", r"C:\PCB\UPDESC", "/L"]
        done = subprocess.run(args, cwd=self.board.host(r"C:\PCB"),
                              env=self.board.environment(**(env or {})), capture_output=True,
                              timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done, sorted(os.listdir(seen))

    def assertHeldByTheBoard(self, done, name, reason):
        """The upload whole in the holding directory, the board's words on the
        screen and in the listing, the reason on standard error."""
        self.assertTrue(self.board.exists("C:\\HOLD\\" + name))
        self.assertFalse(self.board.exists("C:\\UP\\" + name))
        self.assertIn(BOARD_STATUS, self.board.screen().row(14))
        listing = self.board.read(r"C:\PCB\REJECTS.TXT").decode("cp437")
        self.assertTrue(listing.endswith(
            report_lines("(%s) %s" % (name, BOARD_REPORT)) + "\r\n" +
            INDENT + "| and has been moved to the holding directory.\r\n"), listing)
        self.assertNotIn("won't unpack", listing)
        self.assertNotIn("integrity", listing)
        stderr = done.stderr.decode(errors="replace")
        self.assertIn("siftgate: %s could not be unpacked within the board's limits: " % name, stderr)
        self.assertIn(reason, stderr)


class WorkDirectoryOnItsOwnDisk(BoundsCase):
    """A 50 MB file system mounted on the work directory, the drive root on a
    large disk: half of the work directory's free space is the bound."""

    def test_inner_archives_are_bounded_by_the_work_directorys_own_disk(self):
        cases = {
            "one of 40 MB": {"BIG.ZIP": zip_bytes({"ZEROS.BIN": bytes(40 << 20)})},
            "two of 30 MB": {"ONE.ZIP": zip_bytes({"ONE.BIN": bytes(30 << 20)}),
                             "TWO.ZIP": zip_bytes({"TWO.BIN": bytes(30 << 20)})},
        }
        for label, inner in cases.items():
            with self.subTest(label):
                self.setUp_board()
                upload = zip_bytes(dict(inner, **{"README.TXT": b"inner archives\r\n"}))
                done, left = self.pass_on_small_disk(WORK, "50m", "UP.ZIP", upload)
                self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
                self.assertEqual(self.board.read(r"C:\HOLD\UP.ZIP"), upload)
                self.assertHeldByTheBoard(done, "UP.ZIP", "extraction limits")
                self.assertIn("half the space free on the disk of the work directory", done.stderr.decode())
                self.assertEqual(left, [], "the work directory is emptied")

    def test_an_archive_larger_than_the_work_disk_is_the_boards_failure(self):
        upload = zip_bytes({"ZEROS.BIN": bytes(12 << 20), "README.TXT": b"x\r\n"})
        done, left = self.pass_on_small_disk(WORK, "4m", "UP.ZIP", upload)
        self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
        self.assertEqual(self.board.read(r"C:\HOLD\UP.ZIP"), upload)
        self.assertHeldByTheBoard(done, "UP.ZIP", "disk of the work directory")
        self.assertEqual(left, [])

    def test_within_the_bound_the_upload_passes(self):
        upload = zip_bytes({"IN.ZIP": zip_bytes({"DATA.BIN": bytes(5 << 20)}), "README.TXT": b"x\r\n"})
        done, _ = self.pass_on_small_disk(WORK, "50m", "UP.ZIP", upload)
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"], done.stderr)
        self.assertTrue(self.board.exists(r"C:\UP\UP.ZIP"))

    def setUp_board(self):
        """A fresh board for each case of a table."""
        from sgt_harness import Board
        self.board = Board()
        self.addCleanup(self.board.cleanup)


class SwapFileOnAFullNodeDisk(BoundsCase):
    def test_no_room_for_the_swap_file_is_the_boards_failure(self):
        upload = zip_bytes({"README.TXT": b"a sound archive\r\n"})
        self.board.write_config(node_dir=r"C:\NODE", work_dir=WORK, swap_enabled="Y")
        done, left = self.pass_on_small_disk(r"C:\NODE", "64k", "DEMO.ZIP", upload, env=NO_DRIVERS,
                                             node_dir=r"C:\NODE", swap_enabled="Y")
        self.assertEqual(left, ["PCBFAIL.TXT"])
        self.assertEqual(self.board.read(r"C:\HOLD\DEMO.ZIP"), upload)
        self.assertHeldByTheBoard(done, "DEMO.ZIP", "the swap file")
        self.assertIn("node directory's disk full", done.stderr.decode())


class NestedPastTheBound(BoundsCase):
    def test_nesting_past_the_bound_is_the_boards_limit(self):
        data = zip_bytes({"LEVEL10.TXT": b"the bottom\r\n"})
        for level in range(9, 0, -1):
            data = zip_bytes({"NEST%d.ZIP" % (level + 1): data, "LEVEL%d.TXT" % level: b"level\r\n"})
        self.board.write(r"C:\UP\UP.ZIP", data)
        self.board.write_updesc("UP.ZIP", "Archives in archives")
        self.board.write_config(work_dir=WORK)
        done = self.board.siftgate(r"C:\UP\UP.ZIP")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
        self.assertHeldByTheBoard(done, "UP.ZIP", "more than 8 levels deep")


class DescriptionBounds(BoundsCase):
    def run_diz(self, diz, updesc):
        upload = zip_bytes({"FILE_ID.DIZ": diz, "PROG.EXE": b"MZ" + bytes(100)})
        self.board.write(r"C:\UP\UP.ZIP", upload)
        if updesc is None:
            if self.board.exists(r"C:\PCB\UPDESC"):
                os.unlink(self.board.host(r"C:\PCB\UPDESC"))
        else:
            self.board.write_updesc("UP.ZIP", updesc)
        self.board.write_config(work_dir=WORK)
        done = self.board.siftgate(r"C:\UP\UP.ZIP")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
        return self.board.read(r"C:\PCB\UPDESC").decode("cp437"), len(upload)

    def test_lines_of_30_mb_give_a_description_of_bounded_size(self):
        line = b"D" * (30 << 20)
        text, _ = self.run_diz(b"".join(line + b"\r\n" for _ in range(30)), "The caller's words")
        lines = text.split("\r\n")
        self.assertEqual(lines[-1], "")
        self.assertEqual(len(lines) - 1, 26)
        self.assertEqual(lines[0][33:], "D" * 255)
        for continuation in lines[1:-1]:
            self.assertEqual(continuation, INDENT + "| " + "D" * 255)
        self.assertLess(len(text), 26 * 300)

    def test_a_missing_updesc_keeps_the_imported_description_whole(self):
        for label, updesc in (("missing", None), ("short first line", "")):
            with self.subTest(label):
                text, size = self.run_diz(b"An archive's own description\r\nand its second line\r\n", updesc)
                first, second = text.split("\r\n")[:2]
                self.assertEqual(first[:12], "UP.ZIP      ")
                self.assertEqual(first[14:21].strip(), str(size))
                self.assertEqual(first[21:33].strip(), "")
                self.assertEqual(first[33:], "An archive's own description")
                self.assertEqual(second, INDENT + "| and its second line")


class ListConverterInput(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(QSPDRCVT):
            self.skipTest("qspdrcvt is not built")
        self.tree = tempfile.mkdtemp(prefix="sgt-bounds-")
        self.addCleanup(shutil.rmtree, self.tree, True)

    def run_converter(self, *args):
        env = dict(os.environ, SGT_DRIVES="C=" + self.tree, SGT_TIMER="fast")
        return subprocess.run([QSPDRCVT, *args], cwd=self.tree, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)

    def write(self, name, data):
        with open(os.path.join(self.tree, name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.tree, name), "rb") as f:
            return f.read()

    def test_a_list_of_plain_words_is_left_as_it_was(self):
        words = b"apples\r\npears plums\r\ncherries\r\n"
        self.write("WORDS.LST", words)
        done = self.run_converter("WORDS.LST")
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(done.stdout, b"")
        self.assertIn(b"`WORDS.LST' holds no entry of nine comma-separated values", done.stderr)
        self.assertIn(b"it is unchanged", done.stderr)
        self.assertEqual(self.read("WORDS.LST"), words)
        self.assertEqual(os.listdir(self.tree), ["WORDS.LST"])

        # Converted once, the list is records; converted again, it stays.
        self.write("LIST.LST", b"ABC,XYZ,20,0,0,Some text,1,Y,0\r\n")
        self.assertEqual(self.run_converter("LIST.LST").returncode, 0)
        records = self.read("LIST.LST")
        self.assertEqual(len(records), 60)
        again = self.run_converter("LIST.LST")
        self.assertNotEqual(again.returncode, 0)
        self.assertEqual(self.read("LIST.LST"), records)

    def test_a_dropped_last_entry_is_told(self):
        self.write("CUT.LST", b"ABC,XYZ,20,0,0,Some text,1,Y,0\r\nLAST,ENTRY,1,2\r\n")
        done = self.run_converter("CUT.LST")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr,
                         b"\r\nThe last entry of `CUT.LST' has 4 of its nine values; it was dropped.\r\n")
        self.assertEqual(len(self.read("CUT.LST")), 60)

    def test_no_argument_gives_a_usage_line(self):
        done = self.run_converter()
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stdout, b"")
        self.assertIn(b"Usage: qspdrcvt FILE", done.stderr)
        self.assertNotIn(b"Error opening", done.stderr)
        self.assertEqual(os.listdir(self.tree), [])


if __name__ == "__main__":
    unittest.main()
