"""Swapping on (SGT.CFG line 18 = Y) through whole passes: good and damaged
ZIP, ARJ and LZH uploads end exactly as with swapping off, and the image goes
to XMS, to EMS 4.0, or (with neither, or EMS 3.2) to the hidden Swap.fil in
the node directory, which exists while each child runs and never after."""

import os
import shutil
import subprocess
import tempfile

import sgt_harness
from sgt_harness import DOS_DIR, SIFTGATE, Board, BoardTestCase, make_archive, require_tool
from test_archives import script

KINDS = {"zip": ("zip", "ZIP", "PKUNZIP.EXE"), "arj": ("arj", "ARJ", "ARJ.EXE"),
         "lzh": (sgt_harness.LZH_PACK, "LZH", "LHA.EXE")}

FILES = {
    "README.TXT": b"An upload for the swapped runs.\r\n" * 30,
    "DATA.BIN": bytes(range(256)) * 64,
    "DOCS/GUIDE.TXT": b"In a subdirectory.\r\n" * 12,
}

# Each archiver is a wrapper that notes, while it runs, what the node
# directory holds and whether the swap file there carries the hidden
# attribute, then runs the stand-in from drive Z:.
WRAPPER = """#!/usr/bin/python3
import os, sys
node = %(node)r
names = sorted(os.listdir(node))
hidden = ""
for n in names:
    if n.upper() == "SWAP.FIL":
        try:
            hidden = "hidden" if os.getxattr(os.path.join(node, n), "user.sgt.dos_attributes")[0] & 2 else "plain"
        except OSError:
            hidden = "unknown"
with open(%(log)r, "a") as log:
    log.write(" ".join(names) + "|" + hidden + "\\n")
os.execv(%(stand_in)r, [%(stand_in)r] + sys.argv[1:])
"""

NO_DRIVERS = {"SGT_XMS_KB": "0", "SGT_EMS_KB": "0"}


class SwapCase(BoardTestCase):
    def setUp(self):
        super().setUp()
        self.scratch = tempfile.mkdtemp(prefix="sgt-swap-")
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def archive(self, kind, damaged=False):
        tool, ext, stand_in = KINDS[kind]
        require_tool(self, tool)
        if not os.path.exists(os.path.join(DOS_DIR, stand_in)):
            self.skipTest("%s is not built" % stand_in)
        work = tempfile.mkdtemp(dir=self.scratch)
        with open(make_archive(kind, os.path.join(work, "up." + kind), FILES, work), "rb") as f:
            data = bytearray(f.read())
        if damaged:
            middle = len(data) // 2
            for i in range(middle - 16, middle + 16):
                data[i] ^= 0x5A
        return bytes(data)

    def prepare(self, board, name, data, swap, node=r"C:\PCB"):
        log = os.path.join(board.root, "runs.txt")
        for _, _, stand_in in KINDS.values():
            script(board, "C:\\TOOLS\\" + stand_in,
                   WRAPPER % {"node": board.host(node), "log": log,
                              "stand_in": os.path.join(DOS_DIR, stand_in)})
        board.write("C:\\UP\\" + name, data)
        board.write_updesc(name, "An upload for the swapped runs")
        board.write_config(zip_dir="C:\\TOOLS\\", arj_dir="C:\\TOOLS\\", lha_dir="C:\\TOOLS\\",
                           swap_enabled="Y" if swap else "N")
        return log

    def outcome(self, board):
        """Everything a pass leaves for PCBoard and the operator to see."""
        def tree(dos_dir):
            top = board.host(dos_dir)
            # (A held upload's record in .siftgate is no file PCBoard sees.)
            return sorted(os.path.relpath(os.path.join(d, f), top)
                          for d, _, files in os.walk(top) for f in files
                          if not os.path.relpath(d, top).startswith(".siftgate"))

        def content(dos_path):
            return board.read(dos_path) if board.exists(dos_path) else None

        return {
            "node": tree(r"C:\PCB"),
            "up": tree(r"C:\UP"),
            "hold": tree(r"C:\HOLD"),
            "work": tree(r"C:\SGTWORK"),
            "rejects": content(r"C:\PCB\REJECTS.TXT"),
            "updesc": content(r"C:\PCB\UPDESC"),
            "pass": content(r"C:\PCB\PCBPASS.TXT"),
            "fail": content(r"C:\PCB\PCBFAIL.TXT"),
        }

    def run_pass(self, name, data, swap, env=None):
        board = Board()
        self.addCleanup(board.cleanup)
        log = self.prepare(board, name, data, swap)
        result = board.siftgate("C:\\UP\\" + name, env=env)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        with open(log) as f:
            runs = [line.rstrip("\n") for line in f]
        return self.outcome(board), runs


class SameOutcome(SwapCase):
    def test_good_and_damaged_archives_end_as_with_swapping_off(self):
        for kind, (_, ext, _) in KINDS.items():
            for damaged in (False, True):
                with self.subTest(kind=kind, damaged=damaged):
                    data = self.archive(kind, damaged)
                    name = ("BAD." if damaged else "GOOD.") + ext
                    off, off_runs = self.run_pass(name, data, swap=False)
                    on, on_runs = self.run_pass(name, data, swap=True, env=NO_DRIVERS)
                    self.assertEqual(on, off)
                    in_xms, _ = self.run_pass(name, data, swap=True, env={"SGT_XMS_KB": "4096"})
                    self.assertEqual(in_xms, off)
                    self.assertEqual(len(on_runs), len(off_runs))
                    self.assertEqual(off["pass" if damaged else "fail"], None)
                    self.assertEqual(on["hold"], [name] if damaged else [])
                    # With no XMS or EMS every child ran with the hidden swap
                    # file beside it, and none outlived the pass.
                    self.assertTrue(on_runs)
                    for run in on_runs:
                        names, hidden = run.split("|")
                        self.assertIn("SWAP.FIL", names.split())
                        self.assertIn(hidden, ("hidden", "unknown"))
                    self.assertNotIn("SWAP.FIL", [n.upper() for n in on["node"]])
                    for run in off_runs:
                        self.assertNotIn("SWAP.FIL", run.split("|")[0].split())


class WhereTheImageGoes(SwapCase):
    def test_xms_and_ems_40_take_the_image_and_ems_32_falls_through_to_the_disk(self):
        data = self.archive("zip")
        cases = [
            ({"SGT_XMS_KB": "4096", "SGT_EMS_KB": "0"}, False),
            ({"SGT_XMS_KB": "0", "SGT_EMS_KB": "4096", "SGT_EMS_VERSION": "4.0"}, False),
            ({"SGT_XMS_KB": "0", "SGT_EMS_KB": "4096", "SGT_EMS_VERSION": "3.2"}, True),
            ({}, False),  # the defaults: an XMS driver
        ]
        for env, on_disk in cases:
            with self.subTest(env=env):
                outcome, runs = self.run_pass("DEMO.ZIP", data, swap=True, env=env)
                self.assertEqual(outcome["pass"], b" \r\n")
                self.assertTrue(runs)
                for run in runs:
                    self.assertEqual("SWAP.FIL" in run.split("|")[0].split(), on_disk, run)
                self.assertNotIn("SWAP.FIL", [n.upper() for n in outcome["node"]])

    def test_missing_archiver_fails_the_test_without_a_swap_file(self):
        board = Board()
        self.addCleanup(board.cleanup)
        self.prepare(board, "DEMO.ZIP", self.archive("zip"), swap=True)
        board.write_config(zip_dir="C:\\NOWHERE\\", swap_enabled="Y")
        result = board.siftgate(r"C:\UP\DEMO.ZIP", env=NO_DRIVERS)
        self.assertEqual(result.returncode, 0)
        outcome = self.outcome(board)
        self.assertEqual(outcome["hold"], ["DEMO.ZIP"])
        self.assertNotIn("SWAP.FIL", [n.upper() for n in outcome["node"]])


class ReloadFailure(SwapCase):
    def test_a_swap_file_gone_under_the_child_ends_the_pass(self):
        board = Board()
        self.addCleanup(board.cleanup)
        self.prepare(board, "DEMO.ZIP", self.archive("zip"), swap=True)
        # The archiver takes the swap file away while SIFTGATE is swapped out.
        script(board, r"C:\TOOLS\PKUNZIP.EXE",
               "#!/bin/sh\nrm -f '%s'/*.FIL '%s'/*.fil\n" % ((board.host(r"C:\PCB"),) * 2))
        result = board.siftgate(r"C:\UP\DEMO.ZIP", env=NO_DRIVERS)
        self.assertEqual(result.returncode, 255)
        self.assertEqual(result.stderr, b"\r\nSWAP: Unable to reload program.\r\n")
        # Nothing of the pass ran after that but the fail file, so that
        # PCBoard sees the upload failed; the upload is where it was.
        self.assertEqual(board.result_files(), ["PCBFAIL.TXT"])
        self.assertTrue(board.exists(r"C:\UP\DEMO.ZIP"))
        self.assertNotIn("SWAP.FIL", [n.upper() for n in os.listdir(board.host(r"C:\PCB"))])


class DiskFullForTheSwapFile(SwapCase):
    """The node directory on a file system too small for the image: the swap
    file cannot be written, nothing is run, the archive counts as failed, and
    no part of the swap file is left."""

    def test_nothing_runs_and_no_swap_file_is_left(self):
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare to mount a small file system")
        if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
            self.skipTest("cannot make a mount namespace here")
        data = self.archive("zip")
        # A file system large enough for the image is the control: the same
        # pass then runs the archiver with its swap file beside it.
        for size, room in (("64k", False), ("1m", True)):
            with self.subTest(size=size):
                board = Board()
                self.addCleanup(board.cleanup)
                log = self.prepare(board, "DEMO.ZIP", data, swap=True, node=r"C:\NODE")
                board.write_config(node_dir=r"C:\NODE", zip_dir="C:\\TOOLS\\", swap_enabled="Y")
                node = board.host(r"C:\NODE")
                os.makedirs(node)
                seen = os.path.join(board.root, "node-after")
                os.makedirs(seen)
                # Inside the namespace the node directory is a small file
                # system; what the pass left there is copied out before the
                # namespace goes.
                script = ('mount -t tmpfs -o size=%s tmpfs "$1" && node=$1 && seen=$2 && shift 2 && '
                          '"$@"; status=$?; cp -a "$node"/. "$seen"/; exit $status') % size
                args = ["unshare", "-m", "sh", "-c", script, "sh", node, seen, SIFTGATE, "SGT.CFG",
                        r"C:\UP\DEMO.ZIP", "UPLOAD", r"C:\PCB\UPDESC", "/L"]
                done = subprocess.run(args, cwd=board.host(r"C:\PCB"),
                                      env=board.environment(**NO_DRIVERS), capture_output=True,
                                      timeout=300)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(sorted(os.listdir(seen)), ["PCBPASS.TXT" if room else "PCBFAIL.TXT"])
                self.assertEqual(board.exists(r"C:\HOLD\DEMO.ZIP"), not room)
                if room:
                    with open(log) as f:
                        self.assertIn("SWAP.FIL", f.read())
                else:
                    self.assertFalse(os.path.exists(log), "no archiver may run without its swap copy")

    def test_no_room_to_convert_is_the_conversions_failure(self):
        """A plain upload packed anew with no room for the swap copy: the
        conversion fails as a conversion does (the upload passes unchanged,
        "File Conversion Failed!"), as with swapping off; no board limit."""
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare to mount a small file system")
        if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
            self.skipTest("cannot make a mount namespace here")
        board = Board()
        self.addCleanup(board.cleanup)
        board.write(r"C:\UP\NOTE.TXT", b"A note for the board.\r\n")
        board.write_updesc("NOTE.TXT", "A note")
        board.write_config(node_dir=r"C:\NODE", swap_enabled="Y", convert_format="ZIP", convert_other="Y")
        node = board.host(r"C:\NODE")
        os.makedirs(node)
        seen = os.path.join(board.root, "node-after")
        os.makedirs(seen)
        pauses = os.path.join(board.root, "pauses.txt")
        script = ('mount -t tmpfs -o size=64k tmpfs "$1" && node=$1 && seen=$2 && shift 2 && '
                  '"$@"; status=$?; cp -a "$node"/. "$seen"/; exit $status')
        args = ["unshare", "-m", "sh", "-c", script, "sh", node, seen, SIFTGATE, "SGT.CFG",
                r"C:\UP\NOTE.TXT", "UPLOAD", r"C:\PCB\UPDESC", "/L"]
        done = subprocess.run(args, cwd=board.host(r"C:\PCB"),
                              env=board.environment(SGT_PAUSE_LOG=pauses, **NO_DRIVERS),
                              capture_output=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(os.listdir(seen)), ["PCBPASS.TXT"])
        self.assertEqual(board.read(r"C:\UP\NOTE.TXT"), b"A note for the board.\r\n")
        self.assertFalse(board.exists(r"C:\UP\NOTE.ZIP"))
        self.assertEqual(os.listdir(board.host(r"C:\HOLD")), [])
        with open(pauses, encoding="cp437") as f:
            lines = f.read()
        self.assertIn("status File Conversion Failed!", lines)
        self.assertNotIn("board's limits", lines + done.stderr.decode())


if __name__ == "__main__":
    import unittest
    unittest.main()
