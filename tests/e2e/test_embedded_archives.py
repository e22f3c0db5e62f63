"""Embedded archives through whole passes over real archives: every ZIP, ARJ
and LZH lying in the work directory is unpacked with its own archiver and
deleted, level after level; archives in subdirectories and names that only
look like archives stay as they are; self-reproducing archives, nested bombs
and archives nested deeper than the bound end their pass with a result file,
within the bound, without filling the disk or writing outside the work
directory.

The virus scanner of the board is a script that copies the work directory
aside, so the tests see what the stage left there for the later stages."""

import io
import os
import shutil
import stat
import subprocess
import tempfile
import time
import zipfile

import random
import re

import sgt_harness
from sgt_harness import (DOS_DIR, SIFTGATE, Board, BoardTestCase, make_archive, need_corpus, require_tool,
                         start_siftgate, report_lines)

WORK = "C:\\SGTWORK"
INDENT = " " * 31
BOUND_STATUS = "Archive could not be unpacked within the board's limits"
BOUND_REPORT = "could not be unpacked within the board's limits"
FAILED_STATUS = "Embedded Archive Failed to Unpack. Moving File to Holding DIR"
TOOL = {"zip": "zip", "arj": "arj", "lzh": sgt_harness.LZH_PACK}
STAND_INS = ("PKUNZIP.EXE", "PKZIP.EXE", "ARJ.EXE", "LHA.EXE")

# Each archiver on C:\TOOLS runs the stand-in of drive Z: and notes its
# command line, and the space left on the work directory's disk afterwards.
WRAPPER = """#!/bin/sh
printf '%%s %%s\\n' "$(basename "$0")" "$*" >> '%(log)s'
'%(stand_in)s' "$@"
status=$?
df -k --output=avail . | tail -1 >> '%(space)s'
exit $status
"""
SCANNER = """#!/bin/sh
rm -rf '%(snapshot)s' && mkdir -p '%(snapshot)s' && cp -a . '%(snapshot)s/'
"""


def zip_bytes(files):
    """A ZIP archive of files ({name: bytes}) as bytes, made by Python."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            z.writestr(zipfile.ZipInfo(name, (1995, 5, 6, 7, 8, 10)), data)
    return out.getvalue()


def nested_zips(levels, name="NEST%d.ZIP"):
    """A ZIP holding a ZIP ... levels deep, each level with a text file."""
    data = zip_bytes({"LEVEL%d.TXT" % levels: b"the bottom\r\n"})
    for level in range(levels - 1, 0, -1):
        data = zip_bytes({name % (level + 1): data, "LEVEL%d.TXT" % level: b"level\r\n"})
    return data


class EmbeddedCase(BoardTestCase):
    def setUp(self):
        super().setUp()
        for name in STAND_INS:
            if not os.path.exists(os.path.join(DOS_DIR, name)):
                self.skipTest("%s is not built" % name)
        self.scratch = tempfile.mkdtemp(prefix="sgt-embedded-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.log = os.path.join(self.board.root, "archivers.log")
        self.space = os.path.join(self.board.root, "space.log")
        for name in STAND_INS:
            path = self.board.write("C:\\TOOLS\\" + name, WRAPPER % {
                "log": self.log, "space": self.space, "stand_in": os.path.join(DOS_DIR, name)})
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        self.snapshot_dir = os.path.join(self.board.root, "scanned")
        path = self.board.write("C:\\TOOLS\\SCAN.EXE", SCANNER % {"snapshot": self.snapshot_dir})
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)

    def archive(self, kind, files):
        """Archive bytes of kind zip, arj or lzh made by Debian's archivers."""
        require_tool(self, TOOL[kind])
        src = tempfile.mkdtemp(dir=self.scratch)
        path = os.path.join(self.scratch, "made." + kind)
        make_archive(kind, path, files, src)
        with open(path, "rb") as f:
            return f.read()

    def run_pass(self, name, data, mode="UPLOAD", env=None, **config):
        for left in ("C:\\PCB\\PCBPASS.TXT", "C:\\PCB\\PCBFAIL.TXT", "C:\\PCB\\REJECTS.TXT"):
            if self.board.exists(left):
                os.unlink(self.board.host(left))
        for held in os.listdir(self.board.host("C:\\HOLD")):
            if held != ".siftgate":  # the records of held uploads
                os.unlink(os.path.join(self.board.host("C:\\HOLD"), held))
        for log in (self.log, self.space):
            if os.path.exists(log):
                os.unlink(log)
        shutil.rmtree(self.snapshot_dir, ignore_errors=True)
        self.uploaded = (name, data)
        self.board.write("C:\\UP\\" + name, data)
        self.board.write_updesc(name, "An upload holding archives")
        self.board.write_config(work_dir=WORK, zip_dir="C:\\TOOLS\\", arj_dir="C:\\TOOLS\\",
                                lha_dir="C:\\TOOLS\\", scanner_path="C:\\TOOLS\\SCAN.EXE", **config)
        done = self.board.siftgate("C:\\UP\\" + name, mode=mode, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done

    def commands(self):
        with open(self.log) as f:
            return [line.rstrip("\n") for line in f]

    def work_tree(self):
        """The work directory as the virus scan saw it, less the copy of the
        upload file itself that lies there for the scan (which must be there,
        byte for byte, under the upload's name or a spare SGTSCAN.nnn)."""
        root = self.snapshot_dir
        found = {}
        for directory, _, files in os.walk(root):
            for name in files:
                path = os.path.join(directory, name)
                with open(path, "rb") as f:
                    found[os.path.relpath(path, root)] = f.read()
        if found:
            name, data = self.uploaded
            copies = [n for n in (name,) + tuple(sorted(found)) if found.get(n) == data and
                      (n == name or n.startswith("SGTSCAN."))]
            self.assertTrue(copies, "the scan saw no copy of the upload")
            del found[copies[0]]
        return found

    def assertHeld(self, status, reason, name):
        self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
        self.assertTrue(self.board.exists("C:\\HOLD\\" + name))
        self.assertFalse(self.board.exists("C:\\UP\\" + name))
        self.assertIn(status, self.board.screen().row(14))
        listing = self.board.read(r"C:\PCB\REJECTS.TXT").decode("cp437")
        self.assertTrue(listing.endswith(
            report_lines("(%s) %s" % (name, reason)) + "\r\n" +
            INDENT + "| and has been moved to the holding directory.\r\n"), listing)


class EveryLevelUnpacked(EmbeddedCase):
    def test_each_level_with_its_own_archiver_and_deleted(self):
        lzh_in_arj = self.archive("arj", {"INNER.LZH": self.archive("lzh", {"DEEP.TXT": b"deep\r\n"}),
                                          "MID.TXT": b"mid\r\n"})
        cases = [
            # ZIP in ZIP in LZH
            ("OUTER.LZH", self.archive("lzh", {"MID.ZIP": zip_bytes({
                "IN.ZIP": zip_bytes({"DEEP.TXT": b"deep\r\n"}), "MID.TXT": b"mid\r\n"})}),
             ["PKUNZIP.EXE -o -d MID.ZIP", "PKUNZIP.EXE -o -d IN.ZIP"]),
            # ARJ in ZIP
            ("OUTER.ZIP", zip_bytes({"INNER.ARJ": self.archive("arj", {"DEEP.TXT": b"deep\r\n"}),
                                     "MID.TXT": b"mid\r\n"}),
             ["ARJ.EXE x -y INNER.ARJ"]),
            # LZH in ARJ in ZIP: the ARJ's LZH unpacked in the pass after it
            ("OUTER.ZIP", zip_bytes({"MID.ARJ": lzh_in_arj}),
             ["ARJ.EXE x -y MID.ARJ", "LHA.EXE x -m1 INNER.LZH"]),
        ]
        for name, data, unpacked in cases:
            with self.subTest(name=name, unpacked=unpacked):
                self.run_pass(name, data)
                self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
                # The test and the extraction of the upload, then the inner
                # archives in turn, each by its own archiver.
                self.assertEqual(self.commands()[2:], unpacked)
                tree = self.work_tree()
                self.assertEqual(tree.get("DEEP.TXT"), b"deep\r\n")
                self.assertFalse([n for n in tree if n[-4:] in (".ZIP", ".ARJ", ".LZH")], tree)
                self.assertTrue(self.board.exists("C:\\UP\\" + name))

    def test_arj_in_lzh_in_zip(self):
        self.run_pass("UP.ZIP", zip_bytes({"A.LZH": self.archive("lzh", {
            "B.ARJ": self.archive("arj", {"C.TXT": b"c\r\n"})})}))
        self.assertEqual(self.commands()[2:], ["LHA.EXE x -m1 A.LZH", "ARJ.EXE x -y B.ARJ"])
        self.assertEqual(self.work_tree(), {"C.TXT": b"c\r\n"})

    def test_names_an_archiver_could_misread(self):
        # A name that starts with "-" reads as a switch unless it is given
        # as .\NAME; "%" and "&" mean nothing to the shell's /C line.
        for kind, name in (("zip", "-X.ZIP"), ("arj", "-Y.ARJ"), ("lzh", "-Z.LZH"), ("zip", "%PATH%.ZIP"),
                           ("zip", "A&B.ZIP")):
            with self.subTest(name=name):
                inner = (zip_bytes({"IN.TXT": b"in"}) if kind == "zip"
                         else self.archive(kind, {"IN.TXT": b"in"}))
                self.run_pass("UP.ZIP", zip_bytes({name: inner}))
                self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
                self.assertEqual(self.work_tree(), {"IN.TXT": b"in"})

    def test_an_archive_put_over_one_not_yet_opened_never_hides_it(self):
        # A.ZIP holds a B.ZIP of its own; the upload's own B.ZIP lies beside
        # it. Whichever the stage opens first, the contents of both B.ZIPs
        # reach the later checks, or the upload is held.
        done = self.run_pass("UP.ZIP", zip_bytes({
            "A.ZIP": zip_bytes({"B.ZIP": zip_bytes({"NEW.TXT": b"new"})}),
            "B.ZIP": zip_bytes({"OLD.TXT": b"old"})}))
        if self.board.result_files() == ["PCBFAIL.TXT"]:
            self.assertHeld(FAILED_STATUS, "has an archive that won't unpack", "UP.ZIP")
            # Every archive unpacked: standard error says what happened.
            self.assertIn(b"siftgate: UP.ZIP is held: its inner archive A.ZIP put a file named B.ZIP over the "
                          b"inner archive of that name", done.stderr)
        else:
            self.assertEqual(self.work_tree(), {"NEW.TXT": b"new", "OLD.TXT": b"old"})

    def test_test_mode_unpacks_as_well(self):
        self.run_pass("UP.ZIP", zip_bytes({"IN.ZIP": zip_bytes({"A.TXT": b"a"})}), mode="TEST")
        self.assertEqual(self.work_tree(), {"A.TXT": b"a"})
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])

    def test_archives_in_subdirectories_and_lookalike_names_stay(self):
        inner = zip_bytes({"NO.TXT": b"never unpacked"})
        files = {"SUB/IN.ZIP": inner, "A.ZI": b"a", "ZIP.A": b"z", "ZIP": b"z", "LZH.TXT": b"l",
                 "ARJ.AR": b"r", "ZIPPED.ZAP": b"p", "READ.ME": b"r"}
        self.run_pass("UP.ZIP", zip_bytes(files))
        self.assertEqual(self.commands()[2:], [])
        expected = {name.replace("/", os.sep): data for name, data in files.items()}
        self.assertEqual(self.work_tree(), expected)
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])

    def test_a_read_only_inner_archive_is_deleted_once_unpacked(self):
        info = zipfile.ZipInfo("RO.ZIP", (1995, 5, 6, 7, 8, 10))
        info.external_attr = (0o100444 << 16) | 0x01  # read-only, for Unix and for DOS
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w") as z:
            z.writestr(info, zip_bytes({"A.TXT": b"a"}))
        self.run_pass("UP.ZIP", out.getvalue())
        self.assertEqual(self.commands()[2:], ["PKUNZIP.EXE -o -d RO.ZIP"])
        self.assertEqual(self.work_tree(), {"A.TXT": b"a"})

    def test_an_inner_archive_that_will_not_unpack_holds_the_upload(self):
        # A damaged inner archive would take its contents past every later
        # check while the upload, which still holds them, passed.
        self.run_pass("UP.ZIP", zip_bytes({"BAD.ZIP": b"PK\x03\x04 not really an archive",
                                           "A.TXT": b"a"}))
        self.assertHeld(FAILED_STATUS, "has an archive that won't unpack", "UP.ZIP")


class Bounds(EmbeddedCase):
    def assertNothingOutsideTheWorkDirectory(self, before):
        after = set()
        for directory, _, files in os.walk(self.board.c):
            for name in files:
                after.add(os.path.relpath(os.path.join(directory, name), self.board.c))
        grown = {p for p in after - before
                 if not p.startswith("SGTWORK" + os.sep) and not p.startswith("HOLD" + os.sep)
                 and p not in ("PCB/PCBPASS.TXT", "PCB/PCBFAIL.TXT", "PCB/REJECTS.TXT",
                               "PCB/UPDESC", "PCB/SGT.CFG", "UP/UP.ZIP")}
        self.assertEqual(grown, set())

    def snapshot(self):
        return {os.path.relpath(os.path.join(d, n), self.board.c)
                for d, _, files in os.walk(self.board.c) for n in files}

    def test_eight_levels_are_unpacked_and_nine_are_held(self):
        self.run_pass("UP.ZIP", nested_zips(9))
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
        self.assertEqual(len(self.commands()) - 2, 8)
        self.assertEqual(self.work_tree()["LEVEL9.TXT"], b"the bottom\r\n")
        self.run_pass("UP.ZIP", nested_zips(10))
        self.assertHeld(BOUND_STATUS, BOUND_REPORT, "UP.ZIP")

    def test_self_reproducing_and_recursive_archives_end_within_the_bound(self):
        for name in ("zip-quine/zipquine.zip", "zip-quine/Ouroboros.zip", "zip-bomb/Challenge9.zip"):
            with self.subTest(name):
                path = need_corpus(self, "hostile", *name.split("/"))
                before = self.snapshot()
                with open(path, "rb") as f:
                    data = f.read()
                started = time.monotonic()
                self.run_pass("UP.ZIP", data)
                self.assertLess(time.monotonic() - started, 120)
                self.assertEqual(len(self.board.result_files()), 1)
                unpacked = [c for c in self.commands() if " -o -d " in c][1:]
                self.assertLessEqual(len(unpacked), 1000)
                self.assertNothingOutsideTheWorkDirectory(before)
                if name.endswith("Challenge9.zip"):
                    # Nine copies on every level, eight levels deep.
                    self.assertHeld(BOUND_STATUS, BOUND_REPORT, "UP.ZIP")
                if name.endswith("zipquine.zip"):
                    # It unpacks itself over itself; once deleted it is gone.
                    self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
                    self.assertEqual(len(unpacked), 1)

    def test_what_all_inner_archives_may_unpack_together(self):
        # Ten inner archives of 100,000 bytes each against a bound of 350,000.
        inner = {"IN%d.ZIP" % i: zip_bytes({"DATA%d.BIN" % i: bytes(100000)}) for i in range(10)}
        self.run_pass("UP.ZIP", zip_bytes(inner), env={"SGT_EXTRACT_MAX_BYTES": "350000"})
        self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
        # Three of them fit; the fourth archiver is given what is left and
        # refuses, which holds the upload.
        self.assertLessEqual(len(self.commands()) - 2, 4)
        self.assertFalse(os.path.exists(self.snapshot_dir))

    def test_the_files_of_all_inner_archives_add_up(self):
        # Each inner archive adds its files to the count and, once unpacked
        # and deleted, takes itself off it: ten of ten files come to 90 more
        # than the limit of 50 allows; ten of five come to 40, within 45.
        for per_archive, limit, held in ((10, 50, True), (5, 45, False)):
            with self.subTest(files=per_archive, limit=limit):
                inner = {"IN%d.ZIP" % i: zip_bytes({"F%d_%d.TXT" % (i, k): b"x\r\n" for k in range(per_archive)})
                         for i in range(10)}
                self.run_pass("UP.ZIP", zip_bytes(inner), env={"SGT_EXTRACT_MAX_FILES": str(limit)})
                if held:
                    self.assertHeld(BOUND_STATUS, BOUND_REPORT, "UP.ZIP")
                else:
                    self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
                    self.assertEqual(len([n for n in self.work_tree() if n.endswith(".TXT")]), 50)

    def test_nested_bomb_on_a_small_disk_never_fills_it(self):
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare to mount a small file system")
        if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
            self.skipTest("cannot make a mount namespace here")
        # 64 MB of zeros, twice nested, on a work disk of 4 MB.
        bomb = zip_bytes({"BOMB.ZIP": zip_bytes({"ZEROS.BIN": bytes(64 << 20)})})
        self.board.write("C:\\UP\\UP.ZIP", bomb)
        self.board.write_updesc("UP.ZIP", "A bomb")
        self.board.write_config(work_dir=WORK, zip_dir="C:\\TOOLS\\")
        work = self.board.host(WORK)
        script = 'mount -t tmpfs -o size=4m tmpfs "$1" && shift && exec "$@"'
        done = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", work, SIFTGATE, "SGT.CFG", r"C:\UP\UP.ZIP", "UPLOAD", r"C:\PCB\UPDESC", "/L"],
                              cwd=self.board.host(r"C:\PCB"), env=self.board.environment(),
                              capture_output=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
        self.assertTrue(self.board.exists(r"C:\HOLD\UP.ZIP"))
        with open(self.space) as f:
            left = [int(line) for line in f if line.strip().isdigit()]
        self.assertTrue(left)
        self.assertGreater(min(left), 1024, left)


class NoInnerArchiveSkipped(BoardTestCase):
    """Two hundred inner ZIPs, each holding one file of its own name, through
    passes that run side by side and so meet a loaded machine: the statistics
    line counts every file only when every inner archive was opened, and a
    few files older than the oldest date allowed, planted in one inner
    archive picked at random, fail the pass only when that archive was
    opened."""

    INNER = 200
    PARALLEL = 8
    ROUNDS = 10
    STATISTICS = re.compile(r"\| Files:(\d+) ")

    def setUp(self):
        super().setUp()
        if not os.path.exists(os.path.join(DOS_DIR, "PKUNZIP.EXE")):
            self.skipTest("PKUNZIP.EXE is not built")

    def nest(self, old):
        """The upload; the inner archive numbered old (None: none) holds a
        file dated before the oldest date allowed."""
        inner = {}
        for i in range(self.INNER):
            out = io.BytesIO()
            with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
                z.writestr(zipfile.ZipInfo("U%d.TXT" % i, (1995, 5, 6, 7, 8, 10)), b"file %d\r\n" % i)
                if i == old:
                    # Three old files of 203: one per cent, past the none allowed.
                    for k in range(3):
                        z.writestr(zipfile.ZipInfo("OLD%d.TXT" % k, (1990, 1, 2, 3, 4, 6)), b"old\r\n")
            inner["IN%d.ZIP" % i] = out.getvalue()
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
            for name, data in inner.items():
                z.writestr(zipfile.ZipInfo(name, (1995, 5, 6, 7, 8, 10)), data)
        return out.getvalue()

    def test_every_inner_archive_is_opened_under_load(self):
        chance = random.Random()
        seed = chance.randrange(1 << 30)
        chance.seed(seed)
        clean = self.nest(None)
        for round_number in range(self.ROUNDS):
            passes = []
            for k in range(self.PARALLEL):
                board = self.board if k == 0 else Board()
                if k > 0:
                    self.addCleanup(board.cleanup)
                old = chance.randrange(self.INNER) if k % 2 else None
                board.write("C:\\UP\\NEST.ZIP", clean if old is None else self.nest(old))
                board.write_updesc("NEST.ZIP", "Two hundred archives")
                board.write_config(add_statistics="Y", oldest_date="199301", overage_percent="0")
                for left in ("C:\\PCB\\PCBPASS.TXT", "C:\\PCB\\PCBFAIL.TXT"):
                    if board.exists(left):
                        os.unlink(board.host(left))
                passes.append((board, old, start_siftgate(board, "C:\\UP\\NEST.ZIP", local=True)))
            for board, old, running in passes:
                _, err = running.communicate(timeout=300)
                where = "round %d, seed %d, old file in %s" % (round_number, seed, old)
                self.assertEqual(running.returncode, 0, err)
                if old is None:
                    # What the pass said, should it have held a clean upload.
                    said = where + "\n" + err.decode("utf-8", "replace") + (
                        board.read(r"C:\PCB\REJECTS.TXT").decode("cp437") if board.exists(r"C:\PCB\REJECTS.TXT")
                        else "")
                    self.assertEqual(board.result_files(), ["PCBPASS.TXT"], said)
                    updesc = board.read(r"C:\PCB\UPDESC").decode("cp437")
                    self.assertEqual(self.STATISTICS.search(updesc).group(1), str(self.INNER), where)
                else:
                    self.assertEqual(board.result_files(), ["PCBFAIL.TXT"], where)
                    listing = board.read(r"C:\PCB\REJECTS.TXT").decode("cp437")
                    self.assertIn("(NEST.ZIP) has failed age restraints!", listing, where)


if __name__ == "__main__":
    import unittest
    unittest.main()
