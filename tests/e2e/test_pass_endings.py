"""The endings of a SIFTGATE pass that the driver decides by itself: a refused
command line, a missing upload, a configuration without 35 lines, an upload
of a type that is not allowed and the success of an accepted plain file; the
work directory at the end; DOS names reaching host files in any case; and bad
input that must never crash or hang a pass."""

import os
import shutil
import subprocess
import unittest

from sgt_harness import SIFTGATE, Board, BoardTestCase, config_lines

REFUSAL = "Incorrect Configuration File Name!  Aborting SiftGate!"
USAGE = "Use: SIFTGATE SGT.CFG <TESTFILE> <TEST or UPLOAD> <UPDESC File path/name>"
CONFIG_TONES = [(300, 2), (200, 2), (100, 3), (60, 2)]
PASS_BYTES = b" \r\n"
INDENT = " " * 31


def root_results(board):
    """Result files in the root of drive C: (where a pass without a
    configuration writes them)."""
    return sorted(n for n in ("PCBPASS.TXT", "PCBFAIL.TXT") if board.exists("C:\\" + n))


class RefusedCommandLine(BoardTestCase):
    def check_refused(self, *args):
        done = self.board.run(*args)
        self.assertEqual(done.returncode, 0)
        screen = self.board.screen()
        self.assertEqual(screen.row(10), " " * 13 + REFUSAL + " " * (80 - 13 - len(REFUSAL)))
        # Plain result line (no caller data yet): wraps past column 80.
        text = "".join(screen.rows)
        self.assertIn("Result: " + USAGE, text)
        self.assertEqual(root_results(self.board), ["PCBFAIL.TXT"])
        self.assertEqual(self.board.read("C:\\PCBFAIL.TXT"), PASS_BYTES)
        self.assertEqual(self.board.result_files(), [])
        self.assertEqual(self.board.tones(), [])

    def test_first_word_shorter_than_three_characters(self):
        self.board.write(r"C:\UP\A.TXT", "text")
        self.check_refused("X", r"C:\UP\A.TXT", "UPLOAD")
        self.check_refused("XY", r"C:\UP\A.TXT", "UPLOAD", r"C:\PCB\UPDESC", "/L")

    def test_no_blank_in_the_tail(self):
        self.check_refused("SGT.CFG")
        self.check_refused()

    def test_the_usage_colours_and_row(self):
        self.check_refused("X", "Y")
        screen = self.board.screen()
        column = screen.row(10).index("Incorrect") + 1
        self.assertEqual(screen.attribute(10, column), 0x1E)  # bright yellow on blue


class MissingUpload(BoardTestCase):
    def test_pass_file_in_the_root_and_nothing_shown(self):
        self.board.write_config()
        done = self.board.siftgate(r"C:\UP\NOTHERE.ZIP")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(root_results(self.board), ["PCBPASS.TXT"])
        self.assertEqual(self.board.read("C:\\PCBPASS.TXT"), PASS_BYTES)
        self.assertEqual(self.board.result_files(), [])
        self.assertTrue(all(not row.strip() for row in self.board.screen().rows))
        self.assertEqual(done.stdout, b"")

    def test_the_reason_goes_to_standard_error(self):
        # Each cause names the host path looked for and why it is not there;
        # the board sees the same quiet ending whatever the cause.
        self.board.write_config()
        self.board.write(r"C:\UP\long-upload-name.zip", b"PK")
        os.makedirs(self.board.host(r"C:\UP\DIR.ZIP"))
        up = self.board.host(r"C:\UP")
        cases = [
            (r"C:\UP\NOTHERE.ZIP", "upload C:\\UP\\NOTHERE.ZIP not found: looked for host path %s: "
             "no such file" % os.path.join(up, "NOTHERE.ZIP")),
            (r"C:\UP\long-upload-name.zip", "looked for host path %s: the name long-upload-name.zip "
             "is not a DOS 8.3 name" % os.path.join(up, "long-upload-name.zip")),
            (r"C:\UP\DIR.ZIP", "it is a directory"),
            (r"C:\NODIR\A.ZIP", "no such directory C:\\NODIR (host %s)"
             % os.path.join(self.board.c, "NODIR")),
            (r"Q:\UP\A.ZIP", "upload Q:\\UP\\A.ZIP not found: drive Q: is not in the drive "
             "table C=%s;Z=" % self.board.c),
        ]
        for upload, reason in cases:
            with self.subTest(upload=upload):
                for leftover in root_results(self.board):
                    os.unlink(os.path.join(self.board.c, leftover))
                done = self.board.siftgate(upload)
                self.assertIn(reason, done.stderr.decode())
                self.assertEqual(done.stderr.decode().count("\n"), 1)
                self.assertEqual(root_results(self.board), ["PCBPASS.TXT"])
                self.assertTrue(all(not row.strip() for row in self.board.screen().rows))

    def test_a_directory_is_no_upload(self):
        self.board.write_config()
        os.makedirs(self.board.host(r"C:\UP\DIR.ZIP"))
        self.board.siftgate(r"C:\UP\DIR.ZIP")
        self.assertEqual(root_results(self.board), ["PCBPASS.TXT"])

    def test_checked_before_the_configuration(self):
        # No SGT.CFG at all: the missing upload still ends the pass first.
        done = self.board.siftgate(r"C:\UP\NOTHERE.ZIP")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(root_results(self.board), ["PCBPASS.TXT"])
        self.assertEqual(self.board.tones(), [])


class WrongConfiguration(BoardTestCase):
    def setUp(self):
        super().setUp()
        self.board.write(r"C:\UP\A.TXT", "plain text upload\r\n")
        self.board.write_updesc("A.TXT", "A text")
        self.board.write(r"C:\SGTWORK\KEEP.ME", "work file")

    def check_refused(self, config_bytes, reason):
        if config_bytes is not None:
            self.board.write(r"C:\PCB\SGT.CFG", config_bytes)
        done = self.board.siftgate(r"C:\UP\A.TXT")
        self.assertEqual(done.returncode, 0)
        # The reason, for the operator, on standard error only.
        host = self.board.host(r"C:\PCB\SGT.CFG")
        self.assertEqual(done.stderr.decode(), "siftgate: configuration C:\\PCB\\SGT.CFG (host %s) "
                         "refused: %s\n" % (host, reason))
        screen = self.board.screen()
        self.assertEqual(screen.text(12, 23, 60), "Incorrect SIFTGATE configuration file!")
        self.assertEqual(screen.text(13, 19, 62), "Check 'Readme.1st' for upgrade instructions!")
        self.assertEqual(screen.attribute(12, 23), 0x4E)  # yellow on red
        self.assertEqual(self.board.tones(), CONFIG_TONES)
        self.assertEqual(self.board.result_files(), [])
        self.assertEqual(root_results(self.board), [])
        # The work directory and the upload are left alone.
        self.assertTrue(self.board.exists(r"C:\SGTWORK\KEEP.ME"))
        self.assertTrue(self.board.exists(r"C:\UP\A.TXT"))

    def lines(self, count):
        return "".join("N\r\n" for _ in range(count)).encode()

    def test_34_lines(self):
        self.check_refused(self.lines(34), "34 lines instead of 35")

    def test_36_lines_even_an_empty_36th(self):
        self.check_refused(self.lines(35) + b"\r\n", "36 lines instead of 35")

    def test_empty_file(self):
        self.check_refused(b"", "0 lines instead of 35")

    def test_missing_file(self):
        self.check_refused(None, "missing (no such file)")

    def test_unreadable_file(self):
        os.makedirs(self.board.host(r"C:\PCB\SGT.CFG"))
        self.check_refused(None, "unreadable (access denied)")

    def test_unix_line_ends(self):
        self.check_refused(b"N\n" * 35, "Unix line ends (LF without CR); each of its 35 lines must end in CR LF")

    def test_end_of_file_character_after_the_last_line(self):
        self.check_refused(self.lines(35) + b"\x1a", "36 lines instead of 35")

    def test_35_lines_without_a_final_line_end_are_accepted(self):
        self.board.write_config(min_gif_resolution="640x480x16")
        data = self.board.read(r"C:\PCB\SGT.CFG")
        self.board.write(r"C:\PCB\SGT.CFG", data[:-2])
        self.board.siftgate(r"C:\UP\A.TXT")
        self.assertEqual(self.board.tones(), [])
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])


class NotAllowedEnding(BoardTestCase):
    def setUp(self):
        super().setUp()
        self.upload = b"neither archive nor picture\r\n" * 100
        self.board.write(r"C:\UP\NOTES.TXT", self.upload)
        self.board.write_updesc("NOTES.TXT", "Some notes")
        self.board.write(r"C:\PCB\PCBFAIL.TXT", PASS_BYTES)

    def expected_entry(self, size, name="NOTES.TXT"):
        first = "%-12s  %7d            %s" % (name, size, "Some notes")
        return (first + "\r\n" + INDENT + "| (" + name + ") is not an allowed file type.\r\n" +
                INDENT + "| It has been moved to the holding directory.\r\n").encode()

    def test_moved_to_holding_with_its_entry_filed(self):
        self.board.write(r"C:\PCB\REJECTS.TXT", b"EARLIER ENTRY\r\n")
        self.board.write_config(accept_other="N")
        done = self.board.siftgate(r"C:\UP\NOTES.TXT")
        self.assertEqual(done.returncode, 0)
        self.assertFalse(self.board.exists(r"C:\UP\NOTES.TXT"))
        self.assertEqual(self.board.read(r"C:\HOLD\NOTES.TXT"), self.upload)
        self.assertEqual(self.board.read(r"C:\PCB\REJECTS.TXT"),
                         b"EARLIER ENTRY\r\n" + self.expected_entry(len(self.upload)))
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
        self.assertEqual(self.board.read(r"C:\PCB\PCBPASS.TXT"), PASS_BYTES)
        # UPDESC itself keeps its blank size field.
        self.assertNotIn(str(len(self.upload)).encode(), self.board.read(r"C:\PCB\UPDESC"))
        text = "".join(self.board.screen().rows)
        self.assertIn("Ensure future U/L's are of an acceptable file format", text)

    def test_listing_created_when_missing(self):
        self.board.write_config(accept_other="N")
        self.board.siftgate(r"C:\UP\NOTES.TXT")
        self.assertEqual(self.board.read(r"C:\PCB\REJECTS.TXT"), self.expected_entry(len(self.upload)))

    def test_holding_directory_equal_to_the_upload_directory(self):
        self.board.write_config(accept_other="N", holding_dir=r"c:\up")
        self.board.siftgate(r"C:\UP\NOTES.TXT")
        self.assertEqual(self.board.read(r"C:\UP\NOTES.TXT"), self.upload)
        self.assertEqual(self.board.read(r"C:\PCB\REJECTS.TXT"), self.expected_entry(len(self.upload)))
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])

    def test_same_directory_under_another_spelling_keeps_the_upload(self):
        # C:\UP\..\UP is the upload directory too: a copy onto itself would
        # empty the upload before deleting it.
        self.board.write_config(accept_other="N", holding_dir=r"C:\UP\..\UP")
        self.board.siftgate(r"C:\UP\NOTES.TXT")
        self.assertEqual(self.board.read(r"C:\UP\NOTES.TXT"), self.upload)

    def test_missing_holding_directory_leaves_the_upload_and_files_the_entry(self):
        self.board.write_config(accept_other="N", holding_dir=r"C:\NOSUCH")
        self.board.siftgate(r"C:\UP\NOTES.TXT")
        self.assertEqual(self.board.read(r"C:\UP\NOTES.TXT"), self.upload)
        self.assertEqual(self.board.read(r"C:\PCB\REJECTS.TXT"), self.expected_entry(len(self.upload)))
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])

    def test_no_listing_configured(self):
        self.board.write_config(accept_other="N", reject_listing="")
        self.board.siftgate(r"C:\UP\NOTES.TXT")
        self.assertTrue(self.board.exists(r"C:\HOLD\NOTES.TXT"))
        self.assertFalse(self.board.exists(r"C:\PCB\REJECTS.TXT"))

    def test_missing_updesc_is_created_and_the_report_still_filed(self):
        os.unlink(self.board.host(r"C:\PCB\UPDESC"))
        self.board.write_config(accept_other="N")
        self.board.siftgate(r"C:\UP\NOTES.TXT")
        self.assertEqual(self.board.read(r"C:\PCB\UPDESC"), b"")
        self.assertEqual(self.board.read(r"C:\PCB\REJECTS.TXT"),
                         (INDENT + "| (NOTES.TXT) is not an allowed file type.\r\n" + INDENT +
                          "| It has been moved to the holding directory.\r\n").encode())

    def test_bare_updesc_name_means_the_node_directory(self):
        self.board.write(r"C:\UP\UPDESC", "WRONG FILE, NOT THIS ONE")
        self.board.write_config(accept_other="N")
        self.board.siftgate(r"C:\UP\NOTES.TXT", updesc="UPDESC", cwd=self.board.host(r"C:\UP"),
                            config=r"C:\PCB\SGT.CFG")
        self.assertEqual(self.board.read(r"C:\PCB\REJECTS.TXT"), self.expected_entry(len(self.upload)))

    def test_size_field_of_a_large_upload_keeps_the_last_seven_digits(self):
        with open(self.board.host(r"C:\UP\NOTES.TXT"), "wb") as f:
            f.truncate(12345678)
        self.board.write_config(accept_other="N")
        self.board.siftgate(r"C:\UP\NOTES.TXT")
        entry = self.board.read(r"C:\PCB\REJECTS.TXT")
        self.assertEqual(entry[14:21], b"2345678")
        self.assertEqual(os.path.getsize(self.board.host(r"C:\HOLD\NOTES.TXT")), 12345678)

    def test_twelve_character_name_gives_a_76_character_report_line(self):
        self.board.write(r"C:\UP\ABCDEFGH.TXT", "x")
        self.board.write_updesc("ABCDEFGH.TXT", "Twelve")
        self.board.write_config(accept_other="N")
        self.board.siftgate(r"C:\UP\ABCDEFGH.TXT")
        lines = self.board.read(r"C:\PCB\REJECTS.TXT").split(b"\r\n")
        self.assertEqual(lines[1], (INDENT + "| (ABCDEFGH.TXT) is not an allowed file type.").encode())
        self.assertEqual(len(lines[1]), 76)

    def test_an_allowed_type_is_not_moved(self):
        # A TeleDisk image with its flag on and no checker configured.
        self.board.write(r"C:\UP\DISK.TD0", b"TD\x00" + bytes(100))
        self.board.write_config(accept_other="N", accept_teledisk="Y", tdcheck_path="")
        self.board.siftgate(r"C:\UP\DISK.TD0", mode="TEST")
        self.assertTrue(self.board.exists(r"C:\UP\DISK.TD0"))
        self.assertFalse(self.board.exists(r"C:\HOLD\DISK.TD0"))
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])


def pcboard_sys(full_name, first_name, connect="Local", colour="Y", ansi=1, port="0"):
    """The first 145 bytes of PCBoard's node file with the fields the tester
    reads; everything else blank."""
    record = bytearray(b" " * 145)

    def put(offset, text, length):
        record[offset:offset + length] = text.ljust(length)[:length].encode("cp437")

    put(11, colour, 1)
    put(18, connect, 5)
    put(25, first_name, 15)
    put(84, full_name, 25)
    put(125, port, 1)
    record[128] = ansi
    return bytes(record)


class NotAllowedWithUploader(BoardTestCase):
    """A local caller named in pcboard.sys, with SRCONFIG asking for the
    uploader's name in the reports."""

    def test_uploaded_by_line_follows_the_report(self):
        self.board.write(r"C:\UP\NOTES.TXT", "notes\r\n")
        self.board.write_updesc("NOTES.TXT", "Some notes")
        self.board.write(r"C:\PCB\PCBOARD.SYS", pcboard_sys("JOHN  Q PUBLIC", "JOHN"))
        self.board.write(r"C:\PCB\SRCONFIG", "".join("0\r\n" for _ in range(31)) + "1\r\n")
        self.board.write_config(accept_other="N")
        done = self.board.siftgate(r"C:\UP\NOTES.TXT", local=False)
        self.assertEqual(done.returncode, 0)
        listing = self.board.read(r"C:\PCB\REJECTS.TXT").decode("cp437")
        self.assertTrue(listing.endswith(
            INDENT + "| It has been moved to the holding directory.\r\n" +
            INDENT + "| Uploaded By:John  Q Public\r\n"), listing)
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])


class DiskFullWhileMoving(BoardTestCase):
    """The holding directory on a file system too small for the upload: the
    copy fails and the upload stays where it was."""

    def test_upload_is_never_lost(self):
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare to mount a small file system")
        probe = subprocess.run(["unshare", "-m", "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("cannot make a mount namespace here")
        upload = os.urandom(256 * 1024)
        self.board.write(r"C:\UP\BIG.DAT", upload)
        self.board.write_updesc("BIG.DAT", "Too big for the holding disk")
        self.board.write_config(accept_other="N")
        hold = self.board.host(r"C:\HOLD")
        script = ('mount -t tmpfs -o size=64k tmpfs "$1" && shift && exec "$@"')
        args = ["unshare", "-m", "sh", "-c", script, "sh", hold, SIFTGATE, "SGT.CFG",
                r"C:\UP\BIG.DAT", "UPLOAD", r"C:\PCB\UPDESC", "/L"]
        done = subprocess.run(args, cwd=self.board.host(r"C:\PCB"), env=self.board.environment(),
                              capture_output=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.board.read(r"C:\UP\BIG.DAT"), upload)
        # Outside the namespace the holding directory is the board's own, empty.
        self.assertEqual(os.listdir(hold), [])
        self.assertIn(b"BIG.DAT", self.board.read(r"C:\PCB\REJECTS.TXT"))
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])


class SuccessfulPlainFile(BoardTestCase):
    def test_accepted_other_file_passes(self):
        self.board.write(r"C:\UP\README.TXT", "just text\r\n")
        self.board.write_updesc("README.TXT", "A readme")
        self.board.write(r"C:\PCB\PCBFAIL.TXT", PASS_BYTES)
        self.board.write_config(accept_other="Y")
        for mode in ("UPLOAD", "TEST"):
            done = self.board.siftgate(r"C:\UP\README.TXT", mode=mode)
            self.assertEqual(done.returncode, 0)
            self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
            self.assertEqual(self.board.read(r"C:\UP\README.TXT"), b"just text\r\n")
            self.assertFalse(self.board.exists(r"C:\PCB\REJECTS.TXT"))
            self.assertEqual(self.board.tones(), [])

    def test_convert_other_lets_any_type_through(self):
        self.board.write(r"C:\UP\README.TXT", "just text\r\n")
        self.board.write_config(accept_other="N", convert_format="ZIP", convert_other="Y")
        self.board.siftgate(r"C:\UP\README.TXT", mode="TEST")
        self.assertTrue(self.board.exists(r"C:\UP\README.TXT"))
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])


class WorkDirectoryAtTheEnd(BoardTestCase):
    def setUp(self):
        super().setUp()
        self.board.write(r"C:\UP\README.TXT", "just text\r\n")

    def entries(self, dos_dir):
        path = self.board.host(dos_dir)
        return sorted(os.listdir(path)) if os.path.isdir(path) else None

    def test_erased_and_recreated_empty(self):
        self.board.write(r"C:\SGTWORK\OLD.TXT", "left over")
        self.board.write(r"C:\SGTWORK\SUB\DEEP.TXT", "left over")
        self.board.write_config()
        self.board.siftgate(r"C:\UP\README.TXT")
        self.assertEqual(self.entries(r"C:\SGTWORK"), [])
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])

    def test_created_when_missing(self):
        os.rmdir(self.board.host(r"C:\SGTWORK"))
        self.board.write_config()
        self.board.siftgate(r"C:\UP\README.TXT")
        self.assertEqual(self.entries(r"C:\SGTWORK"), [])

    def test_a_tree_without_files_is_emptied_too(self):
        self.board.write(r"C:\SGTWORK\SUB\DEEP.TXT", "left over")
        os.makedirs(self.board.host(r"C:\SGTWORK\EMPTY"))
        self.board.write_config()
        self.board.siftgate(r"C:\UP\README.TXT")
        self.assertEqual(self.entries(r"C:\SGTWORK"), [])

    def test_a_short_work_directory_is_emptied_too(self):
        self.board.write(r"C:\WK\OLD.TXT", "left over")
        self.board.write_config(work_dir=r"C:\WK")
        self.board.siftgate(r"C:\UP\README.TXT")
        self.assertEqual(self.entries(r"C:\WK"), [])
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])

    def test_a_drive_root_under_a_long_name_is_not_used(self):
        self.board.write_config(work_dir=r"C:\SGTWORK\..")
        done = self.board.siftgate(r"C:\UP\README.TXT")
        self.assertTrue(self.board.exists(r"C:\HOLD\README.TXT"))
        self.assertTrue(self.board.exists(r"C:\PCB\SGT.CFG"))
        self.assertEqual(self.board.result_files(), ["PCBFAIL.TXT"])
        self.assertIn(b"root of drive C:", done.stderr)

    def test_not_used_when_it_holds_the_upload_or_a_holding_directory(self):
        # A board whose holding directory is the work directory (or lies in
        # it), or whose uploads arrive there: emptying it would take the
        # held uploads with it, and the stages would take them in. Nothing
        # is extracted or erased there; the upload is held untested.
        cases = [
            ("holding is the work directory", dict(holding_dir=r"c:\sgtwork"), r"C:\UP\README.TXT",
             r"C:\SGTWORK\README.TXT"),
            ("holding inside the work directory", dict(holding_dir=r"C:\SGTWORK\HOLD"),
             r"C:\UP\README.TXT", r"C:\SGTWORK\HOLD\README.TXT"),
            ("holding under another spelling", dict(holding_dir=r"C:\UP\..\SGTWORK"),
             r"C:\UP\README.TXT", r"C:\SGTWORK\README.TXT"),
            ("upload in the work directory", dict(accept_other="Y"), r"C:\SGTWORK\README.TXT",
             r"C:\HOLD\README.TXT"),
            ("node directory in the work directory", dict(node_dir=r"C:\SGTWORK\PCB"),
             r"C:\UP\README.TXT", r"C:\HOLD\README.TXT"),
        ]
        for name, config, upload, place in cases:
            with self.subTest(name):
                for d in ("SGTWORK", "HOLD"):
                    shutil.rmtree(self.board.host("C:\\" + d), ignore_errors=True)
                    os.makedirs(self.board.host("C:\\" + d))
                os.makedirs(self.board.host(r"C:\SGTWORK\HOLD"), exist_ok=True)
                os.makedirs(self.board.host(r"C:\SGTWORK\PCB"), exist_ok=True)
                self.board.write(r"C:\SGTWORK\OLD.TXT", "left over")
                node = config.get("node_dir", r"C:\PCB")
                for f in ("PCBPASS.TXT", "PCBFAIL.TXT"):
                    if self.board.exists(node + "\\" + f):
                        os.unlink(self.board.host(node + "\\" + f))
                self.board.write(upload, "just text\r\n")
                self.board.write_config(**dict(dict(accept_other="N"), **config))
                done = self.board.siftgate(upload)
                self.assertEqual(self.board.read(place), b"just text\r\n")
                self.assertEqual(self.board.result_files(node), ["PCBFAIL.TXT"])
                self.assertEqual(self.board.read(r"C:\SGTWORK\OLD.TXT"), b"left over")
                self.assertIn(b"WORK DIRECTORY C:\\SGTWORK", done.stderr.upper())
                self.assertIn(b"is not used: it holds", done.stderr)

    def test_untouched_when_the_pass_ends_early(self):
        self.board.write(r"C:\SGTWORK\OLD.TXT", "stays")
        self.board.write_config()
        self.board.siftgate(r"C:\UP\NOTHERE.TXT")
        self.assertEqual(self.entries(r"C:\SGTWORK"), ["OLD.TXT"])


class NamesInAnyCase(BoardTestCase):
    """Host files and directories in lower or mixed case are reached by DOS
    names in upper case (the tail is upper-cased) and the reverse."""

    def test_lower_case_host_tree(self):
        board = Board()
        self.addCleanup(board.cleanup)
        for d in ("PCB", "UP", "SGTWORK", "HOLD", "VIRUS"):
            os.rename(os.path.join(board.c, d), os.path.join(board.c, d.lower()))
        lines = [line + "\r\n" for line in config_lines(
            accept_other="N", node_dir=r"c:\Pcb", holding_dir=r"C:\hold",
            reject_listing=r"c:\PCB\rejects.txt")]
        with open(os.path.join(board.c, "pcb", "sgt.cfg"), "w", newline="") as f:
            f.write("".join(lines))
        with open(os.path.join(board.c, "up", "notes.txt"), "wb") as f:
            f.write(b"notes\r\n")
        with open(os.path.join(board.c, "pcb", "updesc"), "wb") as f:
            f.write(b"NOTES.TXT                       Mixed case\r\n")
        done = board.run("sgt.cfg", r"c:\up\notes.txt", "upload", r"C:\pcb\UpDesc", "/l",
                         cwd=os.path.join(board.c, "pcb"))
        self.assertEqual(done.returncode, 0)
        self.assertEqual(os.listdir(os.path.join(board.c, "up")), [])
        self.assertEqual([n for n in os.listdir(os.path.join(board.c, "hold")) if n != ".siftgate"],
                         ["NOTES.TXT"])
        with open(os.path.join(board.c, "pcb", "rejects.txt"), "rb") as f:
            listing = f.read()
        self.assertTrue(listing.startswith(b"NOTES.TXT           7"))
        self.assertIn("PCBPASS.TXT", [n.upper() for n in os.listdir(os.path.join(board.c, "pcb"))])
        # No second node directory under another spelling.
        self.assertEqual(sorted(os.listdir(board.c)), ["hold", "pcb", "sgtwork", "up", "virus"])


class BadInput(BoardTestCase):
    """Bytes of any kind in the configuration, UPDESC or upload end the pass
    normally."""

    def run_pass(self, timeout=120):
        done = self.board.siftgate(r"C:\UP\JUNK.BIN", timeout=timeout)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        return done

    def test_binary_upload_and_updesc_without_line_ends(self):
        self.board.write(r"C:\UP\JUNK.BIN", os.urandom(200000))
        self.board.write(r"C:\PCB\UPDESC", os.urandom(3 * 1024 * 1024).replace(b"\r", b"x").replace(b"\n", b"y"))
        self.board.write_config(accept_other="N")
        self.run_pass()
        self.assertTrue(self.board.exists(r"C:\HOLD\JUNK.BIN"))
        listing = self.board.read(r"C:\PCB\REJECTS.TXT")
        self.assertEqual(len(listing), 3 * 1024 * 1024 + len(
            INDENT + "| (JUNK.BIN) is not an allowed file type.\r\n" + INDENT +
            "| It has been moved to the holding directory.\r\n"))
        self.assertEqual(listing[14:21], b" 200000")

    def test_tiny_updesc_is_filed_unchanged(self):
        self.board.write(r"C:\UP\JUNK.BIN", b"\x00")
        self.board.write(r"C:\PCB\UPDESC", b"SHORT")
        self.board.write_config(accept_other="N")
        self.run_pass()
        self.assertTrue(self.board.read(r"C:\PCB\REJECTS.TXT").startswith(b"SHORT" + INDENT.encode()))

    def test_binary_configuration_of_35_lines(self):
        self.board.write(r"C:\UP\JUNK.BIN", b"x")
        junk = [os.urandom(300).replace(b"\r", b"") for _ in range(35)]
        self.board.write(r"C:\PCB\SGT.CFG", b"\r\n".join(junk))
        self.run_pass()
        self.assertEqual(self.board.tones(), [])

    def test_configuration_with_huge_lines(self):
        self.board.write(r"C:\UP\JUNK.BIN", b"x")
        self.board.write(r"C:\PCB\SGT.CFG", b"\r\n".join([b"Y" * 2000000] * 35))
        self.run_pass()

    def test_configuration_without_any_line_end(self):
        self.board.write(r"C:\UP\JUNK.BIN", b"x")
        self.board.write(r"C:\PCB\SGT.CFG", os.urandom(4 * 1024 * 1024).replace(b"\r", b""))
        self.run_pass()
        self.assertEqual(self.board.tones(), CONFIG_TONES)


if __name__ == "__main__":
    unittest.main()
