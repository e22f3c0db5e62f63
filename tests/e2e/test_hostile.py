"""A pass tried as a hostile uploader and a faulty machine would try it: a work
directory that cannot be used, leftovers under names DOS cannot see, children
that leave their process group or outlive a killed tester, link members, two
rejects of one name, a node directory that cannot be written, a full work
disk, and archivers looked for in PATH. Every case ends with the upload intact
in one known place, the work directory empty on the host, no process of the
pass left and the right result file."""

import contextlib
import os
import re
import signal
import shutil
import stat
import subprocess
import tempfile
import time
import unittest
import zipfile

from sgt_harness import DOS_DIR, BoardTestCase, make_archive, require_tool, start_siftgate
from sgt_harness import report_lines

INDENT = " " * 31
FAILED = "Failed Integrity Test. Moving File to Holding DIR"
UNPACK_FAILED = "Archive could not be unpacked within the board's limits"
WORK_UNUSABLE = "Work Directory unusable. Moving File to Holding DIR"
STOPPED = "SiftGate was stopped. Moving File to Holding DIR"
SECOND_LINE = INDENT + "| and has been moved to the holding directory."


def script(path, body):
    with open(path, "w") as f:
        f.write(body)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    return path


def processes_with(marker):
    """Process ids whose command line holds the marker."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if marker.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


def wait_until(condition, seconds=30.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


@contextlib.contextmanager
def small_tmpfs(test, path, size):
    """A tmpfs of the size mounted at path (root only), unmounted afterwards."""
    if os.geteuid() != 0 or shutil.which("mount") is None:
        test.skipTest("mounting a tmpfs needs root")
    os.makedirs(path, exist_ok=True)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s" % size, "tmpfs", path],
                      capture_output=True).returncode != 0:
        test.skipTest("cannot mount a tmpfs here")
    try:
        yield path
    finally:
        subprocess.run(["umount", "-l", path], capture_output=True)


class HostileCase(BoardTestCase):
    def setUp(self):
        super().setUp()
        require_tool(self, "zip")
        if not os.path.exists(os.path.join(DOS_DIR, "PKUNZIP.EXE")):
            self.skipTest("PKUNZIP.EXE is not built")
        self.scratch = tempfile.mkdtemp(prefix="sgt-hostile-")
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def zip_of(self, files, name="demo.zip", options=()):
        work = tempfile.mkdtemp(dir=self.scratch)
        for member, data in files.items():
            path = os.path.join(work, member)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if isinstance(data, tuple):  # ("link", target)
                os.symlink(data[1], path)
            else:
                with open(path, "wb") as f:
                    f.write(data)
        archive = os.path.join(work, name)
        subprocess.run(["zip", "-q", "-r", *options, archive, *files], cwd=work, check=True)
        with open(archive, "rb") as f:
            return f.read()

    def upload(self, name, data, **config):
        self.board.write("C:\\UP\\" + name, data)
        self.board.write_updesc(name, "A hostile upload")
        self.board.write_config(**config)

    def work_entries(self, dos_dir=r"C:\SGTWORK"):
        path = self.board.host(dos_dir)
        return sorted(os.listdir(path)) if os.path.isdir(path) else None

    def rejects(self):
        return self.board.read(r"C:\PCB\REJECTS.TXT").decode("cp437")

    def assert_held(self, name, data, status, first_line_tail, result=None):
        """The upload is in C:\\HOLD, byte for byte, and only there; the fail
        file is the one result; the status line and the report say why."""
        if result is not None:
            self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.board.read("C:\\HOLD\\" + name), data)
        self.assertFalse(self.board.exists("C:\\UP\\" + name))
        self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
        screen = self.board.screen()
        self.assertTrue(screen.contains(status), str(screen))
        self.assertIn(report_lines("(%s) %s" % (name, first_line_tail)) + "\r\n" + SECOND_LINE, self.rejects())


class UnusableWorkDirectory(HostileCase):
    """An archive holding SGT.CFG and PKUNZIP.EXE, with a work directory that
    cannot be made or entered: nothing is extracted anywhere."""

    def test_nothing_is_extracted_outside_an_entered_work_directory(self):
        planted = self.zip_of({"SGT.CFG": b"planted\r\n", "PKUNZIP.EXE": b"#!/bin/sh\nexit 0\n",
                               "PCBPASS.TXT": b" \r\n"})
        cases = [("missing parent", r"C:\NO\SUCH\WORK", "cannot be made or entered"),
                 ("unmapped drive", r"Q:\WORK", "not in the drive table"),
                 ("a drive root", "C:\\", "root of drive C:")]
        for what, work_dir, reason in cases:
            with self.subTest(what):
                for f in ("PCBPASS.TXT", "PCBFAIL.TXT", "REJECTS.TXT"):
                    if self.board.exists("C:\\PCB\\" + f):
                        os.unlink(self.board.host("C:\\PCB\\" + f))
                for held in os.listdir(self.board.host(r"C:\HOLD")):
                    if held != ".siftgate":  # the records of held uploads
                        os.unlink(os.path.join(self.board.host(r"C:\HOLD"), held))
                self.upload("PLANT.ZIP", planted, work_dir=work_dir)
                config = self.board.read(r"C:\PCB\SGT.CFG")
                done = self.board.siftgate(r"C:\UP\PLANT.ZIP")
                self.assert_held("PLANT.ZIP", planted, WORK_UNUSABLE,
                                 "was not tested: the work directory is unusable", done)
                self.assertEqual(self.board.read(r"C:\PCB\SGT.CFG"), config)
                for where in (r"C:\PCB", "C:\\", r"C:\UP", r"C:\HOLD"):
                    self.assertFalse(self.board.exists(where + "\\PKUNZIP.EXE"), where)
                self.assertFalse(os.path.exists(self.board.host(r"C:\NO")))
                self.assertIn(reason.encode(), done.stderr)
                self.assertIn(b"PLANT.ZIP is held, not tested", done.stderr)


class Leftovers(HostileCase):
    """After every pass that used it, the work directory is empty on the host,
    whatever the names in it."""

    def test_directories_only_odd_names_and_private_directories_are_removed(self):
        # Left by an earlier pass that was ended from outside: names DOS
        # cannot show, a stand-in's private directory, a read-only tree, a
        # link to a file outside (which must survive).
        outside = self.board.write(r"C:\KEEP\OUTSIDE.TXT", "outside")
        work = self.board.host(r"C:\SGTWORK")
        os.makedirs(os.path.join(work, ".sgt-abc123", "deep"))
        with open(os.path.join(work, "a name DOS cannot show.txt"), "w") as f:
            f.write("left")
        os.makedirs(os.path.join(work, "LOCKED"))
        with open(os.path.join(work, "LOCKED", "IN.TXT"), "w") as f:
            f.write("left")
        os.chmod(os.path.join(work, "LOCKED"), 0o500)
        os.symlink(outside, os.path.join(work, "LINK.TXT"))
        os.symlink(os.path.dirname(outside), os.path.join(work, "DIRLINK"))
        # The upload itself holds nothing but directories.
        data = self.zip_of({"TOP/SUB/DEEP.TXT": b"deep\r\n", "OTHER/X.BIN": b"x" * 100})
        self.upload("DIRS.ZIP", data)
        done = self.board.siftgate(r"C:\UP\DIRS.ZIP")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
        self.assertEqual(self.board.read(r"C:\UP\DIRS.ZIP"), data)
        self.assertEqual(self.work_entries(), [])
        self.assertEqual(self.board.read(r"C:\KEEP\OUTSIDE.TXT"), b"outside")

    def test_a_child_ended_by_the_time_limit_leaves_nothing(self):
        # A fake PKUNZIP that writes names DOS cannot see, then hangs.
        tools = self.board.host(r"C:\TOOLS")
        os.makedirs(tools)
        script(os.path.join(tools, "PKUNZIP.EXE"),
               "#!/bin/sh\n[ \"$1\" = -t ] && exit 0\n"
               "mkdir -p '.sgt-private/sub' 'Long Directory'\n"
               "echo x > 'Long Directory/long file name.text'\necho y > .hidden\nexec sleep 600\n")
        data = self.zip_of({"A.TXT": b"a"})
        self.upload("HANG.ZIP", data, zip_dir="C:\\TOOLS\\")
        done = self.board.siftgate(r"C:\UP\HANG.ZIP", env={"SGT_CHILD_TIMEOUT": "2"}, timeout=120)
        self.assert_held("HANG.ZIP", data, FAILED, "has failed integrity testing", done)
        self.assertEqual(self.work_entries(), [])


class ChildrenEndWithThePass(HostileCase):
    def test_a_grandchild_that_calls_setsid_is_ended(self):
        # sleep takes a fraction: the marker makes the sleepers this test's own.
        marker = "1000.0%d" % os.getpid()
        tools = self.board.host(r"C:\TOOLS")
        os.makedirs(tools)
        # One grandchild leaves the group quietly; one keeps the output pipe
        # open; one sits below a shell that leaves too.
        script(os.path.join(tools, "PKUNZIP.EXE"),
               "#!/bin/sh\nsetsid sleep %s </dev/null >/dev/null 2>&1 &\n"
               "setsid sleep %s1 &\n"
               "setsid sh -c 'sleep %s2; true' </dev/null >/dev/null 2>&1 &\nexit 0\n" % (marker, marker, marker))
        data = self.zip_of({"A.TXT": b"a"})
        self.upload("SETSID.ZIP", data, zip_dir="C:\\TOOLS\\")
        start = time.monotonic()
        done = self.board.siftgate(r"C:\UP\SETSID.ZIP", timeout=120)
        self.assertEqual(done.returncode, 0)
        self.assertLess(time.monotonic() - start, 60)
        self.assertEqual(processes_with(marker), [])
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
        self.assertEqual(self.work_entries(), [])

    def big_zip(self):
        # 600 MB of zeros: a few hundred kilobytes to upload, seconds to unpack.
        work = tempfile.mkdtemp(dir=self.scratch)
        big = os.path.join(work, "ZEROS.BIN")
        with open(big, "wb") as f:
            f.truncate(600 * 1024 * 1024)
        archive = os.path.join(work, "big.zip")
        subprocess.run(["zip", "-q", "-1", archive, "ZEROS.BIN"], cwd=work, check=True)
        os.unlink(big)
        with open(archive, "rb") as f:
            return f.read()

    def start_extraction(self, data):
        self.upload("BIG.ZIP", data)
        archive = self.board.host(r"C:\UP\BIG.ZIP")
        tester = start_siftgate(self.board, r"C:\UP\BIG.ZIP", local=True)
        self.addCleanup(lambda: tester.poll() is None and tester.kill())
        work = self.board.host(r"C:\SGTWORK")

        def unpacking():
            return any(os.path.getsize(os.path.join(d, f)) > 10 * 1024 * 1024
                       for d, _, fs in os.walk(work) for f in fs)
        self.assertTrue(wait_until(unpacking, 60), "the extraction never started")
        self.assertNotEqual(processes_with(archive), [])
        return tester, archive

    def test_sigterm_in_the_middle_of_an_extraction(self):
        data = self.big_zip()
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig):
                for f in ("PCBPASS.TXT", "PCBFAIL.TXT", "REJECTS.TXT"):
                    if self.board.exists("C:\\PCB\\" + f):
                        os.unlink(self.board.host("C:\\PCB\\" + f))
                if self.board.exists(r"C:\HOLD\BIG.ZIP"):
                    os.unlink(self.board.host(r"C:\HOLD\BIG.ZIP"))
                tester, archive = self.start_extraction(data)
                tester.send_signal(sig)
                _, err = tester.communicate(timeout=60)
                self.assertEqual(tester.returncode, 0)
                self.assertEqual(processes_with(archive), [], "unzip outlived the pass")
                self.assertEqual(self.work_entries(), [])
                self.assertEqual(self.board.read(r"C:\HOLD\BIG.ZIP"), data)
                self.assertFalse(self.board.exists(r"C:\UP\BIG.ZIP"))
                self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
                self.assertIn(INDENT + "| (BIG.ZIP) was not tested: SiftGate was stopped\r\n" + SECOND_LINE,
                              self.rejects())
                self.assertIn(b"stopped by signal %d" % sig, err)
                self.assertTrue(self.board.screen().contains(STOPPED))

    def test_sigkill_in_the_middle_of_an_extraction(self):
        # Nothing can finish a pass that is killed outright, but nothing it
        # started goes on writing, and the next pass starts clean.
        data = self.big_zip()
        tester, archive = self.start_extraction(data)
        tester.kill()
        tester.communicate(timeout=60)
        self.assertTrue(wait_until(lambda: processes_with(archive) == [], 10), "unzip outlived the pass")
        self.assertEqual(self.board.read(r"C:\UP\BIG.ZIP"), data)
        small = self.zip_of({"README.TXT": b"small\r\n"})
        self.upload("SMALL.ZIP", small)
        tools = self.board.host(r"C:\TOOLS")
        os.makedirs(tools)
        # The extraction lists the work directory as it finds it.
        listing = os.path.join(self.scratch, "seen.txt")
        script(os.path.join(tools, "PKUNZIP.EXE"),
               "#!/bin/sh\n[ \"$1\" = -t ] || ls -A > '%s'\nexec '%s' \"$@\"\n"
               % (listing, os.path.join(DOS_DIR, "PKUNZIP.EXE")))
        self.board.write_config(zip_dir="C:\\TOOLS\\")
        done = self.board.siftgate(r"C:\UP\SMALL.ZIP")
        self.assertEqual(done.returncode, 0)
        with open(listing) as f:
            self.assertEqual(f.read(), "", "the next pass saw the killed pass's files")
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
        self.assertEqual(self.work_entries(), [])


class StopDuringConversion(HostileCase):
    """A stop while the conversion's archiver runs: the half-made archive is
    removed and the upload held as it came, also when the new archive takes
    the upload's own name (it is then made under a private name beside the
    upload, which keeps its name throughout)."""

    def test_the_upload_is_held_as_it_came(self):
        data = self.zip_of({"README.TXT": b"text\r\n"})
        for name, new_name in (("DEMO.ZIP", "DEMO.ARJ"), ("DEMO.ARJ", ".sgt-new-DEMO.ARJ")):
            with self.subTest(upload=name):
                for d in ("UP", "HOLD", "TOOLS"):
                    shutil.rmtree(self.board.host("C:\\" + d), True)
                    os.makedirs(self.board.host("C:\\" + d))
                for f in ("PCBPASS.TXT", "PCBFAIL.TXT", "REJECTS.TXT"):
                    if self.board.exists("C:\\PCB\\" + f):
                        os.unlink(self.board.host("C:\\PCB\\" + f))
                started = os.path.join(self.scratch, "packing")
                if os.path.exists(started):
                    os.unlink(started)
                # The target archiver writes part of the new archive where it
                # is told to make it, then hangs.
                script(os.path.join(self.board.host(r"C:\TOOLS"), "ARJ.EXE"),
                       "#!/bin/sh\nprintf 'half an archive' > '%s'\ntouch '%s'\nexec sleep 60\n"
                       % (os.path.join(self.board.host(r"C:\UP"), new_name), started))
                self.upload(name, data, arj_dir="C:\\TOOLS\\", convert_format="ARJ")
                tester = start_siftgate(self.board, "C:\\UP\\" + name, local=True)
                self.addCleanup(lambda: tester.poll() is None and tester.kill())
                self.assertTrue(wait_until(lambda: os.path.exists(started), 60), "the conversion never started")
                tester.send_signal(signal.SIGTERM)
                tester.communicate(timeout=60)
                self.assertEqual(tester.returncode, 0)
                self.assertEqual(self.board.read("C:\\HOLD\\" + name), data)
                self.assertEqual(os.listdir(self.board.host(r"C:\UP")), [])
                self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
                self.assertEqual(self.work_entries(), [])


class LinkMembers(HostileCase):
    def test_a_zip_with_links_is_held(self):
        data = self.zip_of({"README.TXT": b"text\r\n", "PASSWD": ("link", "/etc/passwd"),
                            "SELF.TXT": ("link", "README.TXT")}, options=("-y",))
        with zipfile.ZipFile(self.board.write(r"C:\SCRATCH\CHECK.ZIP", data)) as z:
            self.assertEqual(len(z.namelist()), 3)
        self.upload("LINKS.ZIP", data)
        done = self.board.siftgate(r"C:\UP\LINKS.ZIP")
        self.assert_held("LINKS.ZIP", data, FAILED, "has failed integrity testing", done)
        self.assertEqual(self.work_entries(), [])


class LongMemberNames(HostileCase):
    """A sound ZIP whose member names are longer than the host allows (more
    than 255 bytes) is no damaged archive: such members land under their 8.3
    names like every other member."""

    def long_zip(self):
        path = os.path.join(self.scratch, "long.zip")
        with zipfile.ZipFile(path, "w") as z:
            z.writestr(zipfile.ZipInfo("A" * 300 + ".TXT", date_time=(1995, 6, 15, 12, 30, 0)), b"long one\r\n")
            z.writestr("dir" + "D" * 260 + "/inner.txt", b"in a long directory\r\n")
            z.writestr("dir" + "D" * 260 + "/odd[1]*?.txt", b"odd name\r\n")
            z.writestr("short.txt", b"short\r\n")
        with open(path, "rb") as f:
            return f.read()

    def test_they_land_under_their_dos_names_and_the_pass_passes(self):
        data = self.long_zip()
        self.upload("LONG.ZIP", data)
        done = self.board.siftgate(r"C:\UP\LONG.ZIP")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"], str(self.board.screen()))
        self.assertEqual(self.board.read(r"C:\UP\LONG.ZIP"), data)
        self.assertEqual(self.work_entries(), [])
        # What the extraction leaves, seen directly.
        os.makedirs(self.board.host(r"C:\OUT"))
        done = self.board.run("-o", "-d", r"C:\UP\LONG.ZIP", "C:\\OUT\\",
                              program=os.path.join(DOS_DIR, "PKUNZIP.EXE"))
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(self.board.read(r"C:\OUT\AAAAAAAA.TXT"), b"long one\r\n")
        self.assertEqual(time.localtime(os.path.getmtime(self.board.host(r"C:\OUT\AAAAAAAA.TXT")))[:5],
                         (1995, 6, 15, 12, 30))
        self.assertEqual(self.board.read(r"C:\OUT\DIRDDDDD\INNER.TXT"), b"in a long directory\r\n")
        self.assertEqual(self.board.read(r"C:\OUT\DIRDDDDD\ODD_1___.TXT"), b"odd name\r\n")
        self.assertEqual(self.board.read(r"C:\OUT\SHORT.TXT"), b"short\r\n")


class TwoRejectsOfOneName(HostileCase):
    def test_the_second_never_writes_over_the_first(self):
        first, second, third = b"PK\x03\x04first damaged", b"PK\x03\x04second damaged", b"PK\x03\x04third"
        for n, data in enumerate((first, second, third)):
            self.upload("BAD.ZIP", data)
            done = self.board.siftgate(r"C:\UP\BAD.ZIP")
            self.assertEqual(done.returncode, 0)
            self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
            self.assertFalse(self.board.exists(r"C:\UP\BAD.ZIP"))
        self.assertEqual(self.board.read(r"C:\HOLD\BAD.ZIP"), first)
        self.assertEqual(self.board.read(r"C:\HOLD\BAD~1.ZIP"), second)
        self.assertEqual(self.board.read(r"C:\HOLD\BAD~2.ZIP"), third)
        entries = self.rejects()
        self.assertEqual(entries.count("| (BAD.ZIP) has failed integrity testing"), 3)
        self.assertIn(SECOND_LINE + "\r\n" + report_lines("Held as BAD~1.ZIP: a file named BAD.ZIP was held before.") +
                      "\r\n",
                      entries)
        self.assertIn(INDENT + "| Held as BAD~2.ZIP:", entries)
        self.assertEqual(self.work_entries(), [])


class ResultFiles(HostileCase):
    def test_exactly_one_result_file(self):
        damaged, sound = b"PK\x03\x04damaged", self.zip_of({"A.TXT": b"a\r\n"})
        # A stale pass file before a failing pass; a stale fail file before a
        # passing one.
        self.board.write(r"C:\PCB\PCBPASS.TXT", " \r\n")
        self.upload("BAD.ZIP", damaged)
        self.board.siftgate(r"C:\UP\BAD.ZIP")
        self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
        self.upload("GOOD.ZIP", sound)
        self.board.siftgate(r"C:\UP\GOOD.ZIP")
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])

    def test_a_read_only_node_directory_is_told_on_standard_error(self):
        node = self.board.host(r"C:\PCB")
        saved = os.path.join(self.scratch, "pcb")
        shutil.copytree(node, saved)
        with small_tmpfs(self, node, "1m"):
            for f in os.listdir(saved):
                shutil.copy(os.path.join(saved, f), node)
            damaged = b"PK\x03\x04damaged"
            self.board.write(r"C:\UP\BAD.ZIP", damaged)
            self.board.write_updesc("BAD.ZIP", "A damaged upload")
            self.board.write_config(reject_listing=r"C:\HOLD\REJECTS.TXT")
            self.board.write(r"C:\PCB\PCBPASS.TXT", " \r\n")
            subprocess.run(["mount", "-o", "remount,ro", node], check=True)
            done = self.board.siftgate(r"C:\UP\BAD.ZIP")
            self.assertEqual(done.returncode, 0)
            self.assertEqual(self.board.read(r"C:\HOLD\BAD.ZIP"), damaged)
            self.assertIn(b"stale result file C:\\PCB\\PCBPASS.TXT", done.stderr)
            self.assertIn(b"could not be deleted", done.stderr)
            self.assertIn(b"result file C:\\PCB\\PCBFAIL.TXT", done.stderr)
            self.assertIn(b"could not be written", done.stderr)
            self.assertEqual(self.work_entries(), [])

    def test_a_failed_move_to_holding_says_where_the_upload_is(self):
        damaged = b"PK\x03\x04damaged"
        self.upload("BAD.ZIP", damaged, holding_dir=r"C:\NOHOLD")
        done = self.board.siftgate(r"C:\UP\BAD.ZIP")
        self.assertEqual(self.board.read(r"C:\UP\BAD.ZIP"), damaged)
        self.assertIn(b"the upload is still at C:\\UP\\BAD.ZIP", done.stderr)
        self.assertIn(b"(BAD.ZIP) has failed integrity testing", self.board.read(r"C:\PCB\REJECTS.TXT"))
        self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])


class FullWorkDisk(HostileCase):
    def test_an_extraction_that_fills_the_work_disk_is_the_boards_limit(self):
        data = self.zip_of({"BIG.BIN": os.urandom(3 * 1024 * 1024), "SMALL.TXT": b"small\r\n"})
        with small_tmpfs(self, self.board.host(r"C:\SGTWORK"), "2m"):
            self.upload("FULL.ZIP", data)
            done = self.board.siftgate(r"C:\UP\FULL.ZIP")
            self.assert_held("FULL.ZIP", data, UNPACK_FAILED,
                             "could not be unpacked within the board's limits", done)
            self.assertEqual(self.work_entries(), [])


class ArchiversByTheirOwnPaths(HostileCase):
    """A directory early in PATH holding programs under the archivers' names
    (and Debian's alternatives name "lha") changes nothing."""

    def test_path_never_chooses_the_archiver(self):
        fake = os.path.join(self.scratch, "fakebin")
        os.makedirs(fake)
        marker = os.path.join(self.scratch, "ran")
        for name in ("unzip", "zip", "zipinfo", "arj", "lhasa", "jlha", "lha", "java", "sh"):
            script(os.path.join(fake, name), "#!/bin/sh\necho %s >> '%s'\nexit 3\n" % (name, marker))
        env = {"PATH": fake + ":" + os.environ.get("PATH", "/usr/bin:/bin")}
        kinds = [("zip", "PKZIP.EXE -a", "PKUNZIP.EXE -t", "PKUNZIP.EXE -o -d", "ZIP")]
        if shutil.which("arj"):
            kinds.append(("arj", "ARJ.EXE a", "ARJ.EXE t", "ARJ.EXE x", "ARJ"))
        if shutil.which("lhasa"):
            kinds.append(("lzh", "LHA.EXE a", "LHA.EXE t", "LHA.EXE x", "LZH"))
        command = os.path.join(DOS_DIR, "COMMAND.COM")
        self.board.write(r"C:\SRC\FILE.TXT", "text\r\n")
        for kind, add, test, extract, ext in kinds:
            with self.subTest(kind):
                archive = "C:\\OUT\\NEW." + ext
                os.makedirs(self.board.host(r"C:\OUT"), exist_ok=True)
                os.makedirs(self.board.host("C:\\X" + ext), exist_ok=True)
                for line in ("Z:\\%s %s FILE.TXT" % (add, archive),
                             "Z:\\%s %s" % (test, archive),
                             "Z:\\%s %s C:\\X%s\\" % (extract, archive, ext)):
                    done = self.board.run("/C", line, program=command, env=env,
                                          cwd=self.board.host(r"C:\SRC"))
                    self.assertEqual(done.returncode, 0, (line, done.stdout, done.stderr))
                self.assertEqual(self.board.read("C:\\X%s\\FILE.TXT" % ext), b"text\r\n")
        self.assertFalse(os.path.exists(marker), open(marker).read() if os.path.exists(marker) else "")

    def test_no_stand_in_names_an_alternative(self):
        # Every host program the stand-ins start is named by an absolute path
        # that is a program of its own, not an update-alternatives link.
        header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dos_tools",
                              "shared", "host_tools.h")
        with open(header) as f:
            paths = [line.split('"')[1] for line in f if line.startswith("constexpr const char*")]
        self.assertTrue(paths)
        for path in paths:
            self.assertTrue(os.path.isabs(path), path)
            if os.path.lexists(path):
                self.assertNotIn("/etc/alternatives", os.path.realpath(path), path)
                self.assertFalse(os.path.islink(path), path)
        sources = os.path.join(os.path.dirname(header), "..")
        for root, _, files in os.walk(sources):
            for name in files:
                if name.endswith(".cpp"):
                    with open(os.path.join(root, name)) as f:
                        text = f.read()
                    for word in ('{"unzip"', '{"zip"', '{"arj"', '{"lha"', '{"lhasa"', '{"jlha"',
                                 '{"clamscan"', '{"clamdscan"'):
                        self.assertNotIn(word, text, name)

    def test_no_test_calls_the_lha_alternative(self):
        # Debian's "lha" is jlha or lhasa, whichever the machine got first:
        # the tests call each by its own name.
        here = os.path.dirname(os.path.abspath(__file__))
        for name in sorted(os.listdir(here)):
            if name.endswith(".py") and name != os.path.basename(__file__):
                with open(os.path.join(here, name)) as f:
                    self.assertIsNone(re.search(r"""["']lha["']""", f.read()), name)


if __name__ == "__main__":
    unittest.main()
