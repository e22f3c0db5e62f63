"""What a sysop must be able to trust, through whole passes: links where the
board's directories should be (a work directory linked to the board's root or
out of the drive table, a holding or virus directory linked into the work
directory, a reject listing linked out of every drive), a pass killed while
its conversion builds the new archive, a command line refused with no drive
table, SGTCFG saving to a DOS device, and a swap file that cannot be read
back. Each ends with the upload whole in one known place and nothing outside
the board touched."""

import os
import shutil
import signal
import subprocess
import tempfile
import time

from reshaping import DOS_DIR, WRAPPER, ReshapingCase, kind_of
from sgt_harness import SIFTGATE, BoardTestCase, make_archive, report_lines, require_tool, start_siftgate
from test_archives import script
from test_hostile import wait_until
from test_sgtcfg import SgtcfgCase

FILES = {"README.TXT": b"The upload the links must not cost.\r\n" * 20}
EARLIER_ENTRY = b"EARLIER.ZIP     1234  an earlier reject\r\n"


def snapshot(top):
    """Every entry below top, links not followed: relative path -> bytes for
    files, ("link", target) for links, "dir" for directories."""
    found = {}
    for directory, subdirectories, files in os.walk(top):
        for name in subdirectories + files:
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, top)
            if os.path.islink(path):
                found[relative] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                found[relative] = "dir"
            else:
                with open(path, "rb") as f:
                    found[relative] = f.read()
    return found


class LinkedBoard(BoardTestCase):
    """A board with earlier rejects in HOLD and VIRUS and in the reject
    listing, and a ZIP upload in C:\\UP."""

    def setUp(self):
        super().setUp()
        require_tool(self, "zip")
        self.scratch = tempfile.mkdtemp(prefix="sgt-trust-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        made = tempfile.mkdtemp(dir=self.scratch)
        with open(make_archive("zip", os.path.join(made, "a.zip"), FILES, made), "rb") as f:
            self.data = f.read()
        self.board.write(r"C:\HOLD\OLD.ZIP", b"an earlier reject")
        self.board.write(r"C:\VIRUS\OLDV.ZIP", b"an earlier infected upload")
        self.board.write(r"C:\PCB\REJECTS.TXT", EARLIER_ENTRY)
        self.board.write(r"C:\UP\DEMO.ZIP", self.data)
        self.board.write_updesc("DEMO.ZIP", "A demo upload")
        self.board.write_config()

    def relink(self, dos_dir, target):
        """Makes the board directory a symbolic link to the host path target."""
        path = self.board.host(dos_dir)
        shutil.rmtree(path, ignore_errors=True)
        os.symlink(target, path)

    def outside(self):
        """A host directory outside every drive, with a file in it."""
        directory = tempfile.mkdtemp(dir=self.scratch)
        with open(os.path.join(directory, "KEEP.TXT"), "wb") as f:
            f.write(b"outside the drive table\r\n")
        os.makedirs(os.path.join(directory, "SUB"))
        return directory

    def assert_kept(self, before, after, changed=()):
        """Everything of before is in after as it was, but the paths changed."""
        for path, content in before.items():
            if path in changed:
                continue
            self.assertIn(path, after, "%s is gone" % path)
            self.assertEqual(after[path], content, "%s changed" % path)

    def assert_refused(self, done, reason):
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
        self.assertIn(b"is not used: ", done.stderr)
        self.assertIn(reason, done.stderr)


class LinkedWorkDirectory(LinkedBoard):
    def test_a_work_directory_linked_to_the_boards_root(self):
        # rmdir C/SGTWORK; ln -s C C/SGTWORK: emptying it would empty the board.
        self.relink(r"C:\SGTWORK", self.board.c)
        before = snapshot(self.board.c)
        done = self.board.siftgate(r"C:\UP\DEMO.ZIP")
        self.assert_refused(done, b"symbolic link")
        after = snapshot(self.board.c)
        self.assert_kept(before, after, changed={"UP/DEMO.ZIP", "PCB/REJECTS.TXT"})
        self.assertEqual(self.board.read(r"C:\HOLD\DEMO.ZIP"), self.data)
        self.assertFalse(self.board.exists(r"C:\UP\DEMO.ZIP"))
        self.assertTrue(self.board.read(r"C:\PCB\REJECTS.TXT").startswith(EARLIER_ENTRY))
        self.assertIn(report_lines("(DEMO.ZIP) was not tested: the work directory is unusable").encode(),
                      self.board.read(r"C:\PCB\REJECTS.TXT"))

    def test_a_work_directory_linked_out_of_the_drive_table(self):
        for through in ("SGTWORK", "LINKED\\SGTWORK"):
            with self.subTest(work_dir=through):
                elsewhere = self.outside()
                outside_before = snapshot(elsewhere)
                if through == "SGTWORK":
                    self.relink(r"C:\SGTWORK", elsewhere)
                else:
                    # A directory on the way is the link.
                    os.symlink(os.path.dirname(elsewhere), self.board.host(r"C:\LINKED"))
                    os.rename(elsewhere, os.path.join(os.path.dirname(elsewhere), "SGTWORK"))
                    elsewhere = os.path.join(os.path.dirname(elsewhere), "SGTWORK")
                self.board.write(r"C:\UP\DEMO.ZIP", self.data)
                if self.board.exists(r"C:\HOLD\DEMO.ZIP"):
                    os.unlink(self.board.host(r"C:\HOLD\DEMO.ZIP"))
                self.board.write_config(work_dir="C:\\" + through)
                done = self.board.siftgate(r"C:\UP\DEMO.ZIP")
                self.assert_refused(done, b"symbolic link")
                self.assertEqual(snapshot(elsewhere), outside_before)
                self.assertEqual(self.board.read(r"C:\HOLD\DEMO.ZIP"), self.data)
                self.assertEqual(self.board.read(r"C:\HOLD\OLD.ZIP"), b"an earlier reject")

    def test_a_work_directory_swapped_for_a_link_before_it_is_emptied(self):
        # The board's scanner, the last program to run in the work directory,
        # puts it aside and a link out of the drives in its place: the end of
        # the pass empties neither, and says so.
        elsewhere = self.outside()
        outside_before = snapshot(elsewhere)
        aside = self.board.host(r"C:\ENTERED")
        script(self.board, r"C:\TOOLS\SCAN.EXE",
               "#!/bin/sh\nmv \"$(pwd -P)\" '%s' && ln -s '%s' '%s'\n"
               % (aside, elsewhere, self.board.host(r"C:\SGTWORK")))
        self.board.write_config(scanner_path=r"C:\TOOLS\SCAN.EXE")
        done = self.board.siftgate(r"C:\UP\DEMO.ZIP")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
        self.assertIn(b"is not emptied: it no longer reaches the directory this pass entered", done.stderr)
        self.assertIn(b"symbolic link", done.stderr)
        self.assertEqual(snapshot(elsewhere), outside_before)
        self.assertIn("README.TXT", os.listdir(aside))


class DirectoriesLinkedIntoTheWorkDirectory(LinkedBoard):
    def test_holding_and_virus_directories_linked_inside_it(self):
        # HOLD -> SGTWORK/REALHOLD: emptying the work directory would take the
        # earlier rejects; the work directory is not used, the upload is held
        # where the holding directory really is, and nothing there goes.
        for dos_dir, real in ((r"C:\HOLD", "REALHOLD"), (r"C:\VIRUS", "REALVIRUS")):
            with self.subTest(directory=dos_dir):
                inside = os.path.join(self.board.host(r"C:\SGTWORK"), real)
                os.makedirs(inside, exist_ok=True)
                with open(os.path.join(inside, "EARLIER.ZIP"), "wb") as f:
                    f.write(b"held before")
                self.relink(dos_dir, inside)
                self.board.write(r"C:\UP\DEMO.ZIP", self.data)
                for name in self.board.result_files():
                    os.unlink(self.board.host("C:\\PCB\\" + name))
                done = self.board.siftgate(r"C:\UP\DEMO.ZIP")
                what = b"the holding directory" if real == "REALHOLD" else b"the virus holding directory"
                self.assert_refused(done, what)
                with open(os.path.join(inside, "EARLIER.ZIP"), "rb") as f:
                    self.assertEqual(f.read(), b"held before")
                held = self.board.host(r"C:\HOLD\DEMO.ZIP")
                with open(held, "rb") as f:
                    self.assertEqual(f.read(), self.data)
                self.assertFalse(self.board.exists(r"C:\UP\DEMO.ZIP"))
                os.unlink(held)
                # Put back for the next case.
                os.unlink(self.board.host(dos_dir))
                os.makedirs(self.board.host(dos_dir))


class ListingLinkedOutOfTheDrives(LinkedBoard):
    def test_the_entry_is_not_written_through_and_standard_error_says_so(self):
        elsewhere = os.path.join(self.outside(), "LISTING.TXT")
        with open(elsewhere, "wb") as f:
            f.write(b"someone else's file\r\n")
        os.unlink(self.board.host(r"C:\PCB\REJECTS.TXT"))
        os.symlink(elsewhere, self.board.host(r"C:\PCB\REJECTS.TXT"))
        self.board.write(r"C:\UP\NOTE.TXT", "a plain note\r\n")
        self.board.write_updesc("NOTE.TXT", "A plain note")
        self.board.write_config(accept_other="N")
        done = self.board.siftgate(r"C:\UP\NOTE.TXT")
        self.assertEqual(done.returncode, 0)
        with open(elsewhere, "rb") as f:
            self.assertEqual(f.read(), b"someone else's file\r\n")
        self.assertTrue(os.path.islink(self.board.host(r"C:\PCB\REJECTS.TXT")))
        self.assertIn(b"outside every mapped drive", done.stderr)
        self.assertIn(b"NOTE.TXT is filed nowhere", done.stderr)
        # The upload itself is held as usual.
        self.assertEqual(self.board.read(r"C:\HOLD\NOTE.TXT"), b"a plain note\r\n")
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])

        # A link that leads to nothing yet: the file is not made where it points.
        nowhere = os.path.join(os.path.dirname(elsewhere), "NEW.TXT")
        os.unlink(self.board.host(r"C:\PCB\REJECTS.TXT"))
        os.symlink(nowhere, self.board.host(r"C:\PCB\REJECTS.TXT"))
        self.board.write(r"C:\UP\NOTE1.TXT", "a note\r\n")
        self.board.write_updesc("NOTE1.TXT", "A note")
        done = self.board.siftgate(r"C:\UP\NOTE1.TXT")
        self.assertFalse(os.path.exists(nowhere))
        self.assertIn(b"leads to no file", done.stderr)
        self.assertEqual(self.board.read(r"C:\HOLD\NOTE1.TXT"), b"a note\r\n")

        # A link that stays on the board's drives is the sysop's own: written.
        self.board.write(r"C:\PCB\LISTS\REAL.TXT", EARLIER_ENTRY)
        os.unlink(self.board.host(r"C:\PCB\REJECTS.TXT"))
        os.symlink(self.board.host(r"C:\PCB\LISTS\REAL.TXT"), self.board.host(r"C:\PCB\REJECTS.TXT"))
        self.board.write(r"C:\UP\NOTE2.TXT", "another note\r\n")
        self.board.write_updesc("NOTE2.TXT", "Another note")
        done = self.board.siftgate(r"C:\UP\NOTE2.TXT")
        listing = self.board.read(r"C:\PCB\LISTS\REAL.TXT")
        self.assertTrue(listing.startswith(EARLIER_ENTRY))
        self.assertIn(b"(NOTE2.TXT) is not an allowed file type.", listing)
        self.assertNotIn(b"outside every mapped drive", done.stderr)


class ResultFileLinkedOut(LinkedBoard):
    def test_a_result_file_that_is_a_link_is_replaced_not_written_through(self):
        for name in ("PCBPASS.TXT", "PCBFAIL.TXT"):
            with self.subTest(name=name):
                elsewhere = os.path.join(self.outside(), "KEEP.TXT")
                node = self.board.host("C:\\PCB\\" + name)
                if os.path.lexists(node):
                    os.unlink(node)
                os.symlink(elsewhere, node)
                self.board.write(r"C:\UP\DEMO.ZIP", self.data if name == "PCBPASS.TXT" else b"PK\3\4 no zip")
                self.board.siftgate(r"C:\UP\DEMO.ZIP")
                with open(elsewhere, "rb") as f:
                    self.assertEqual(f.read(), b"outside the drive table\r\n")
                self.assertFalse(os.path.islink(node))
                self.assertEqual(self.board.result_files(), [name])


class CommandLineWithoutDrives(BoardTestCase):
    def root_state(self):
        try:
            info = os.lstat("/PCBFAIL.TXT")
            return (info.st_ino, info.st_mtime_ns, info.st_size)
        except FileNotFoundError:
            return None

    def test_no_arguments_with_sgt_drives_unset_writes_nothing_into_the_hosts_root(self):
        cwd = tempfile.mkdtemp(prefix="sgt-trust-cwd-")
        self.addCleanup(shutil.rmtree, cwd, True)
        env = {k: v for k, v in os.environ.items() if not k.startswith("SGT_")}
        env["SGT_TIMER"] = "fast"
        for args in ([], ["SGT.CFG"]):
            with self.subTest(args=args):
                before = self.root_state()
                done = subprocess.run([SIFTGATE, *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(self.root_state(), before, "a result file was written into /")
                self.assertEqual(os.listdir(cwd), [])
                self.assertIn(b"usage: siftgate SGT.CFG FILE TEST|UPLOAD UPDESC [/L]", done.stderr)
                self.assertIn(b"SGT_DRIVES is not set", done.stderr)
                self.assertIn(b"PCBFAIL.TXT is not written", done.stderr)

    def test_with_a_drive_table_the_fail_file_goes_to_the_current_drives_root(self):
        done = self.board.run()
        self.assertEqual(done.returncode, 0)
        self.assertEqual(self.board.read("C:\\PCBFAIL.TXT"), b" \r\n")
        self.assertIn(b"usage: siftgate", done.stderr)
        self.assertNotIn(b"SGT_DRIVES", done.stderr)


class KilledConversion(ReshapingCase):
    """SIGKILL while a conversion to the upload's own name builds the new
    archive: the upload's name holds the whole upload throughout; a pass over
    another upload leaves what the killed one left alone, and the next pass
    over the same upload builds under its private name afresh."""

    def test_sigkill_while_the_new_archive_is_built_then_the_next_pass(self):
        data = self.make("zip")
        self.upload(r"C:\UP\DEMO.ARJ", data)
        self.configure(convert_format="ARJ")
        started = os.path.join(self.scratch, "packing")
        # The real ARJ stand-in builds the new archive; then the archiver
        # hangs, as one the child time limit has not yet ended would.
        self.script(r"C:\TOOLS\ARJ.EXE",
                    "#!/bin/sh\n'%s' \"$@\"; status=$?\n"
                    "[ \"$1\" = a ] && { echo $$ > '%s'; exec sleep 60; }\nexit $status\n"
                    % (os.path.join(DOS_DIR, "ARJ.EXE"), started))
        tester = start_siftgate(self.board, r"C:\UP\DEMO.ARJ", local=True)
        self.addCleanup(lambda: tester.poll() is None and tester.kill())
        self.assertTrue(wait_until(lambda: os.path.exists(started) and os.path.getsize(started) > 0, 120),
                        "the conversion never started")
        tester.send_signal(signal.SIGKILL)
        tester.communicate(timeout=60)
        with open(started) as f:
            hanging = int(f.read())
        os.kill(hanging, signal.SIGKILL)
        # The upload under its own name, whole; the new archive under its
        # private name beside it.
        self.assertEqual(self.listing(), [".sgt-new-DEMO.ARJ", "DEMO.ARJ"])
        self.assertEqual(self.board.read(r"C:\UP\DEMO.ARJ"), data)
        self.assertEqual(self.board.result_files(), [])

        # The next pass, an hour and more later, over another upload.
        leftover = self.board.host(r"C:\UP\.sgt-new-DEMO.ARJ")
        old = time.time() - 2 * 3600
        os.utime(leftover, (old, old))
        self.script(r"C:\TOOLS\ARJ.EXE", WRAPPER % {"name": "ARJ.EXE", "log": self.log_path,
                                                    "stand_in": os.path.join(DOS_DIR, "ARJ.EXE")})
        self.upload(r"C:\UP\OTHER.ZIP", self.make("zip"))
        done = self.pass_upload(r"C:\UP\OTHER.ZIP")
        self.assertEqual(self.listing(), [".sgt-new-DEMO.ARJ", "DEMO.ARJ", "OTHER.ARJ"])
        self.assertEqual(self.board.read(r"C:\UP\DEMO.ARJ"), data)
        self.assertEqual(kind_of(self.board.read(r"C:\UP\OTHER.ARJ")), "arj")
        self.assertNotIn(b"sgt-new", done.stderr)
        self.assertEqual(os.listdir(self.board.host(r"C:\SGTWORK")), [])
        # The same upload again: its own private name is built afresh and
        # renamed over it.
        self.pass_upload(r"C:\UP\DEMO.ARJ")
        self.assertEqual(self.listing(), ["DEMO.ARJ", "OTHER.ARJ"])
        self.assertEqual(kind_of(self.board.read(r"C:\UP\DEMO.ARJ")), "arj")

    def test_an_upload_left_aside_by_a_killed_pass_is_told_not_moved(self):
        # An earlier release moved the upload aside to DEMO.$$0 to free its
        # name; killed then, only DEMO.$$0 was left. It may as well be a
        # caller's own file: a pass over another upload leaves it alone and
        # says nothing; one over an upload of its stem names it on standard
        # error, and still leaves it as it is.
        data = self.make("zip")
        self.board.write(r"C:\UP\DEMO.$$0", data)
        self.upload(r"C:\UP\OTHER.ZIP", self.make("zip"))
        self.configure(convert_format="ARJ")
        done = self.pass_upload(r"C:\UP\OTHER.ZIP")
        self.assertEqual(self.listing(), ["DEMO.$$0", "OTHER.ARJ"])
        self.assertNotIn(b"DEMO.$$0", done.stderr)
        self.upload(r"C:\UP\DEMO.ZIP", self.make("zip"))
        done = self.pass_upload(r"C:\UP\DEMO.ZIP")
        self.assertEqual(self.listing(), ["DEMO.$$0", "DEMO.ARJ", "OTHER.ARJ"])
        self.assertEqual(self.board.read(r"C:\UP\DEMO.$$0"), data)
        self.assertIn(b"C:\\UP\\DEMO.$$0", done.stderr)
        self.assertIn(b"is left as it is", done.stderr)

class SwapFileOverwritten(BoardTestCase):
    def test_the_fail_file_is_written_before_the_fatal_ending(self):
        require_tool(self, "zip")
        stand_in = os.path.join(DOS_DIR, "PKUNZIP.EXE")
        if not os.path.exists(stand_in):
            self.skipTest("PKUNZIP.EXE is not built")
        scratch = tempfile.mkdtemp(prefix="sgt-trust-swap-")
        self.addCleanup(shutil.rmtree, scratch, True)
        with open(make_archive("zip", os.path.join(scratch, "a.zip"), FILES, scratch), "rb") as f:
            data = f.read()
        self.board.write(r"C:\UP\DEMO.ZIP", data)
        self.board.write_updesc("DEMO.ZIP", "A demo upload")
        # A pass file of an earlier pass must not stand for this one.
        self.board.write(r"C:\PCB\PCBPASS.TXT", " \r\n")
        # While SIFTGATE is swapped out, the archiver overwrites the swap file
        # with as many other bytes.
        node = self.board.host(r"C:\PCB")
        script(self.board, r"C:\TOOLS\PKUNZIP.EXE",
               "#!/bin/sh\nfor f in '%s'/[Ss][Ww][Aa][Pp].[Ff][Ii][Ll]; do\n"
               "  size=$(stat -c %%s \"$f\"); head -c \"$size\" /dev/urandom > \"$f\"\ndone\n"
               "exec '%s' \"$@\"\n" % (node, stand_in))
        self.board.write_config(zip_dir="C:\\TOOLS\\", swap_enabled="Y")
        done = self.board.siftgate(r"C:\UP\DEMO.ZIP", env={"SGT_XMS_KB": "0", "SGT_EMS_KB": "0"})
        self.assertEqual(done.returncode, 255)
        self.assertTrue(done.stderr.endswith(b"\r\nSWAP: Unable to reload program.\r\n"), done.stderr)
        self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
        self.assertEqual(self.board.read(r"C:\PCB\PCBFAIL.TXT"), b" \r\n")
        self.assertEqual(self.board.read(r"C:\UP\DEMO.ZIP"), data)
        self.assertNotIn("SWAP.FIL", [n.upper() for n in os.listdir(node)])


class DeviceNameInSgtcfg(SgtcfgCase):
    def test_saving_to_nul_writes_no_host_file(self):
        self.start("'C:\\NUL.CFG'")
        self.past_intro()
        self.leave_and_answer("S")
        self.wait_text("Configuration saved to")
        names = [name.upper() for _, _, files in os.walk(self.board.root) for name in files]
        self.assertNotIn("NUL.CFG", names)
        self.assertNotIn("SGTCFG.$$$", names)
