"""Archive uploads through a whole pass: integrity test and extraction with the
stand-in archivers over Debian's zip, arj and lha, damaged archives and a
wrong archiver directory going to the holding directory, and the child runner
seen from outside (the window, the time limit, NUL input, the comment batch
file with redirection)."""

import io
import os
import shutil
import stat
import subprocess
import tempfile
import time
import unittest
import zipfile

import sgt_harness
from sgt_harness import DOS_DIR, BoardTestCase, damaged, make_archive, need_corpus, require_tool
from sgt_harness import report_lines

ARCHIVERS = {"zip": ("zip", "ZIP"), "arj": ("arj", "ARJ"), "lzh": (sgt_harness.LZH_PACK, "LZH")}
STAND_INS = {"zip": "PKUNZIP.EXE", "arj": "ARJ.EXE", "lzh": "LHA.EXE",
             1: "PKUNZIP.EXE", 2: "ARJ.EXE", 3: "LHA.EXE"}

FILES = {
    "README.TXT": b"A small upload for the integrity test.\r\n" * 20,
    "DATA.BIN": bytes(range(256)) * 40,
    "DOCS/GUIDE.TXT": b"Stored in a subdirectory.\r\n" * 10,
}

FAILED = "Failed Integrity Test. Moving File to Holding DIR"
REPORT_FIRST = " " * 31 + "| (%s) has failed integrity testing"
REPORT_SECOND = " " * 31 + "| and has been moved to the holding directory."
# An extraction the board could not carry out (its limits, a full work disk).
UNPACK_FAILED = "Archive could not be unpacked within the board's limits"
UNPACK_REPORT_FIRST = "(%s) could not be unpacked within the board's limits"

# Where the archivers are looked for: C:\TOOLS holds, under each stand-in's
# name, a wrapper that runs the stand-in from drive Z: with the command line
# it was given and, after an extraction (PKUNZIP -o, ARJ x, LHA x), lists
# every file in its working directory, the work directory, relative to it.
WRAPPER = """#!/bin/sh
'%(stand_in)s' "$@"
status=$?
case "$1" in
  -o|x) find . -type f | sed 's|^\\./||' | sort > '%(listing)s' ;;
esac
exit $status
"""


def archive_type(data):
    """The upload type of the first 60 bytes: 1 ZIP, 2 ARJ, 3 LZH, else 0."""
    head = data[:60].ljust(60, b" ").upper()
    if head[:2] == b"PK" or b"PKWARE" in head:
        return 1
    if head[1] == 0xEA or b"RJSX" in head:
        return 2
    if head[3:5] == b"LH" or b"LHA'S" in head or b"LHARC" in head:
        return 3
    return 0


def require_stand_in(test, kind):
    """Skips unless the stand-in archiver for the kind is built on drive Z:."""
    name = STAND_INS[kind]
    if not os.path.exists(os.path.join(DOS_DIR, name)):
        test.skipTest("%s is not built" % name)


def script(board, dos_path, body):
    """A host program (shell script) at a DOS path of the board."""
    path = board.write(dos_path, body.encode())
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    return path


class ArchiveCase(BoardTestCase):
    def setUp(self):
        super().setUp()
        self.scratch = tempfile.mkdtemp(prefix="sgt-archives-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.listing = os.path.join(self.board.root, "extracted.txt")
        for name in ("PKUNZIP.EXE", "ARJ.EXE", "LHA.EXE"):
            script(self.board, "C:\\TOOLS\\" + name,
                   WRAPPER % {"stand_in": os.path.join(DOS_DIR, name), "listing": self.listing})

    def make(self, kind, name, files=FILES):
        tool = ARCHIVERS[kind][0]
        require_tool(self, tool)
        work = tempfile.mkdtemp(dir=self.scratch)
        path = make_archive(kind, os.path.join(work, name), files, work)
        with open(path, "rb") as f:
            return f.read()

    def upload(self, name, data, **config):
        self.board.write("C:\\UP\\" + name, data)
        self.board.write_updesc(name, "An upload for the integrity test")
        values = {"zip_dir": "C:\\TOOLS\\", "arj_dir": "C:\\TOOLS\\", "lha_dir": "C:\\TOOLS\\"}
        values.update(config)
        self.board.write_config(**values)

    def reset_results(self):
        """Forgets what an earlier pass in the same test left behind."""
        for dos_path in (r"C:\PCB\PCBPASS.TXT", r"C:\PCB\PCBFAIL.TXT", r"C:\PCB\REJECTS.TXT"):
            if self.board.exists(dos_path):
                os.unlink(self.board.host(dos_path))
        if os.path.exists(self.listing):
            os.unlink(self.listing)

    def extracted(self):
        if not os.path.exists(self.listing):
            return None
        with open(self.listing) as f:
            return [line.strip() for line in f if line.strip()]

    def pass_upload(self, name, env=None, timeout=300):
        result = self.board.siftgate("C:\\UP\\" + name, env=env, timeout=timeout)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        return result

    def assert_passed(self, name):
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
        self.assertTrue(self.board.exists("C:\\UP\\" + name))
        self.assertFalse(self.board.exists("C:\\HOLD\\" + name))

    def assert_failed_integrity(self, name):
        screen = self.board.screen()
        self.assertTrue(screen.contains(FAILED), str(screen))
        self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
        self.assertEqual(self.board.read(r"C:\PCB\PCBFAIL.TXT"), b" \r\n")
        self.assertTrue(self.board.exists("C:\\HOLD\\" + name))
        self.assertFalse(self.board.exists("C:\\UP\\" + name))
        rejects = self.board.read(r"C:\PCB\REJECTS.TXT").decode("cp437")
        self.assertIn(name, rejects.splitlines()[0])
        self.assertIn(REPORT_FIRST % name + "\r\n" + REPORT_SECOND + "\r\n", rejects)
        self.assertIsNone(self.extracted(), "a damaged archive is never extracted")


class GoodArchives(ArchiveCase):
    def test_archives_made_by_the_real_archivers_pass(self):
        for kind, (tool, ext) in ARCHIVERS.items():
            with self.subTest(kind=kind):
                require_tool(self, tool)
                require_stand_in(self, kind)
                self.reset_results()
                name = "GOOD." + ext
                self.upload(name, self.make(kind, "good." + kind))
                self.pass_upload(name)
                self.assert_passed(name)
                self.assertEqual(sorted(self.extracted() or []), sorted(FILES))

    def test_self_extracting_archives(self):
        # A DOS self-extractor is a program stub with the archive appended;
        # the stub's copyright text in its first 60 bytes ("PKWARE", "RJSX",
        # "LHA's SFX") is what classifies it. Debian's own stubs are Linux
        # programs, so the stub here is a minimal DOS header carrying that
        # text, and zip -A fixes the ZIP's offsets as for a real one.
        stubs = {"zip": b"PKSFX (R) Copyright PKWARE Inc.", "arj": b"RJSX",
                 "lzh": b"LHA's SFX 2.13S (c) Yoshi"}
        for kind, (tool, _) in ARCHIVERS.items():
            with self.subTest(kind=kind):
                require_tool(self, tool)
                require_stand_in(self, kind)
                self.reset_results()
                stub = (b"MZ" + b"\0" * 26 + stubs[kind]).ljust(512, b"\0")
                exe = os.path.join(self.scratch, "SFX%s.EXE" % kind.upper())
                with open(exe, "wb") as f:
                    f.write(stub + self.make(kind, "sfx." + kind))
                if kind == "zip":
                    subprocess.run(["zip", "-A", exe], check=True, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
                with open(exe, "rb") as f:
                    data = f.read()
                name = os.path.basename(exe)
                self.upload(name, data)
                self.pass_upload(name)
                self.assert_passed(name)
                self.assertEqual(sorted(self.extracted() or []), sorted(FILES))

    def test_archive_with_backslash_names_passes(self):
        # Archivers of the DOS era store "DIR\\FILE"; unzip warns (its code 1)
        # and still extracts everything, so the upload passes.
        require_stand_in(self, "zip")
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as z:
            z.writestr("ARC\\TEST.TXT", "made on DOS\r\n")
        self.upload("DOSPATH.ZIP", buffer.getvalue())
        self.pass_upload("DOSPATH.ZIP")
        self.assert_passed("DOSPATH.ZIP")

    def test_corpus_archives_follow_the_debian_tools_verdict(self):
        # Real archives of the DOS era and later: the ones Debian's own tool
        # tests clean pass, the others go to the holding directory. Encrypted
        # and multi-volume archives need more than a test command line.
        testers = {1: ["unzip", "-tqq"], 2: ["arj", "t", "-y"], 3: ["lhasa", "t"]}
        extensions = {1: "ZIP", 2: "ARJ", 3: "LZH"}
        checked = 0
        for folder in ("zip", "arj", "lzh"):
            base = need_corpus(self, folder)
            for root, _, names in os.walk(base):
                for n in sorted(names):
                    if "encrypted" in n.lower() or "split" in n.lower():
                        continue
                    path = os.path.join(root, n)
                    with open(path, "rb") as f:
                        data = f.read()
                    kind = archive_type(data)
                    if kind == 0 or shutil.which(testers[kind][0]) is None:
                        continue
                    if not os.path.exists(os.path.join(DOS_DIR, STAND_INS[kind])):
                        continue
                    good = subprocess.run(testers[kind] + [path], stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                          timeout=60).returncode == 0
                    checked += 1
                    with self.subTest(archive=path, good=good):
                        name = "CORPUS." + extensions[kind]
                        self.reset_results()
                        for leftover in ("C:\\UP\\" + name, "C:\\HOLD\\" + name):
                            if self.board.exists(leftover):
                                os.unlink(self.board.host(leftover))
                        self.upload(name, data)
                        self.pass_upload(name)
                        if good:
                            self.assert_passed(name)
                        else:
                            self.assert_failed_integrity(name)
        if checked == 0:
            self.skipTest("the stand-in archivers are not built")


class DamagedArchives(ArchiveCase):
    def damage(self, data):
        return damaged(data)

    def test_damaged_archives_go_to_holding(self):
        for kind, (tool, ext) in ARCHIVERS.items():
            with self.subTest(kind=kind):
                require_tool(self, tool)
                require_stand_in(self, kind)
                self.reset_results()
                name = "BAD." + ext
                self.upload(name, self.damage(self.make(kind, "bad." + kind)))
                self.pass_upload(name)
                self.assert_failed_integrity(name)

    def test_wrong_archiver_directory_counts_as_damaged(self):
        self.upload("DEMO.ZIP", self.make("zip", "demo.zip"), zip_dir="C:\\NOWHERE\\")
        self.pass_upload("DEMO.ZIP")
        self.assert_failed_integrity("DEMO.ZIP")

    def test_uploaded_by_line_is_filed_when_the_flag_is_set(self):
        require_stand_in(self, "zip")
        # The local caller data decide the flag; the two lines above are filed
        # in every case and nothing but the optional third line follows them.
        self.upload("DEMO.ZIP", self.damage(self.make("zip", "demo.zip")))
        self.pass_upload("DEMO.ZIP")
        rejects = self.board.read(r"C:\PCB\REJECTS.TXT").decode("cp437")
        tail = rejects.split(REPORT_SECOND, 1)[1]
        self.assertTrue(tail == "\r\n" or tail.startswith("\r\n" + " " * 31 + "| Uploaded By:"), repr(tail))


class FailedExtraction(ArchiveCase):
    """An archive that tests sound but cannot be unpacked whole is held like a
    damaged one: the later stages (the virus scan among them) would otherwise
    look at part of it while the caller is told it passed."""

    def test_extraction_past_the_limits_goes_to_holding(self):
        require_stand_in(self, "zip")
        self.upload("DEMO.ZIP", self.make("zip", "demo.zip"))
        self.pass_upload("DEMO.ZIP", env={"SGT_EXTRACT_MAX_FILES": "1"})
        screen = self.board.screen()
        self.assertTrue(screen.contains(UNPACK_FAILED), str(screen))
        self.assertFalse(screen.contains("Files Uncompressed Successfully"), str(screen))
        self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
        self.assertTrue(self.board.exists(r"C:\HOLD\DEMO.ZIP"))
        rejects = self.board.read(r"C:\PCB\REJECTS.TXT").decode("cp437")
        self.assertIn(report_lines(UNPACK_REPORT_FIRST % "DEMO.ZIP") + "\r\n" + REPORT_SECOND + "\r\n", rejects)

    def test_lzh_with_a_name_written_twice_goes_to_holding(self):
        # lhasa writes README.TXT as readme.txt, over the member of that name:
        # the scan would never see the first of them.
        require_stand_in(self, "lzh")
        require_tool(self, "lhasa")
        self.upload("TWICE.LZH", self.make("lzh", "twice.lzh",
                                           {"README.TXT": b"first\r\n", "readme.txt": b"second\r\n"}))
        self.pass_upload("TWICE.LZH")
        screen = self.board.screen()
        self.assertTrue(screen.contains(FAILED), str(screen))
        self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
        self.assertTrue(self.board.exists(r"C:\HOLD\TWICE.LZH"))


class ChildRunner(ArchiveCase):
    """Fake archivers in C:\\TOOLS stand for PKUNZIP.EXE to show how the
    runner treats a child."""

    def fake_pkunzip(self, test_body, extract_body="exit 0"):
        script(self.board, r"C:\TOOLS\PKUNZIP.EXE",
               "#!/bin/sh\nif [ \"$1\" = -t ]; then\n%s\nelse\n%s\nfi\n" % (test_body, extract_body))

    def test_chatty_child_stays_inside_the_window(self):
        # Forty lines, each longer than the window is wide: whatever scrolled
        # or wrapped stayed inside rows 19-24 and went with the blanking after
        # the run, so rows 1-17 are exactly what a silent child leaves.
        self.upload("DEMO.ZIP", self.make("zip", "demo.zip"), zip_dir="C:\\TOOLS\\")
        self.fake_pkunzip("exit 0")
        self.pass_upload("DEMO.ZIP")
        quiet = self.board.screen()
        long_text = "".join(chr(ord("a") + i % 26) for i in range(120))
        self.fake_pkunzip("i=0; while [ $i -lt 40 ]; do echo \"child$i %s\"; i=$((i+1)); done; exit 0"
                          % long_text)
        self.pass_upload("DEMO.ZIP")
        chatty = self.board.screen()
        for row in range(1, 18):
            self.assertNotIn("child", chatty.row(row), str(chatty))
            self.assertNotIn(long_text[:20], chatty.row(row), str(chatty))
            self.assertEqual(chatty.row(row), quiet.row(row), "row %d" % row)
            self.assertEqual(chatty.attributes[row - 1], quiet.attributes[row - 1], "row %d" % row)
        self.assert_passed("DEMO.ZIP")

    def test_hung_child_is_ended_after_the_time_limit(self):
        self.upload("DEMO.ZIP", self.make("zip", "demo.zip"), zip_dir="C:\\TOOLS\\")
        self.fake_pkunzip("sleep 600")
        start = time.monotonic()
        self.pass_upload("DEMO.ZIP", env={"SGT_CHILD_TIMEOUT": "2"}, timeout=120)
        self.assertLess(time.monotonic() - start, 60)
        self.assert_failed_integrity("DEMO.ZIP")

    def test_child_waiting_for_input_gets_end_of_file(self):
        self.upload("DEMO.ZIP", self.make("zip", "demo.zip"), zip_dir="C:\\TOOLS\\")
        self.fake_pkunzip("cat >/dev/null; read answer && exit 1; exit 0")
        start = time.monotonic()
        self.pass_upload("DEMO.ZIP", env={"SGT_CHILD_TIMEOUT": "60"}, timeout=120)
        self.assertLess(time.monotonic() - start, 30)
        self.assert_passed("DEMO.ZIP")

    def test_comment_batch_file_with_redirection(self):
        # The archive-comment step's batch file, as the pass writes it into the
        # node directory, run by the shell as shell_prefix + its path: PKZIP
        # reads the comment from "<" and its own output goes to NUL.
        require_tool(self, "unzip")
        if not os.path.exists(os.path.join(DOS_DIR, "PKZIP.EXE")):
            self.skipTest("PKZIP.EXE is not built")
        self.board.write(r"C:\UP\DEMO.ZIP", self.make("zip", "demo.zip"))
        self.board.write(r"C:\PCB\CMT.TXT", "Checked by the board's upload tester\r\n")
        self.board.write(r"C:\PCB\SGTCMT.BAT",
                         "Z:\\PKZIP.EXE  -z -k C:\\UP\\DEMO.ZIP < C:\\PCB\\CMT.TXT > NUL\r\n")
        result = self.board.run("/C", r"C:\PCB\SGTCMT.BAT", program=os.path.join(DOS_DIR, "COMMAND.COM"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, b"", "PKZIP's own output went to NUL")
        comment = subprocess.run(["unzip", "-z", self.board.host(r"C:\UP\DEMO.ZIP")],
                                 capture_output=True).stdout.decode("cp437")
        self.assertIn("Checked by the board's upload tester", comment)
        # A comment file that is not there: the shell reports it and fails.
        self.board.write(r"C:\PCB\SGTCMT.BAT",
                         "Z:\\PKZIP.EXE  -z -k C:\\UP\\DEMO.ZIP < C:\\PCB\\NONE.TXT > NUL\r\n")
        result = self.board.run("/C", r"C:\PCB\SGTCMT.BAT", program=os.path.join(DOS_DIR, "COMMAND.COM"))
        self.assertGreater(result.returncode, 0)
        self.assertIn(b"File not found", result.stdout)

if __name__ == "__main__":
    unittest.main()
