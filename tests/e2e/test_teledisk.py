"""TeleDisk images: TDCHECK.EXE on its own (the corpus images, damaged copies
of them, its command line) and the TeleDisk test through whole passes, with
the upload itself and with images inside archives."""

import os
import unittest

from sgt_harness import DOS_DIR, need_corpus
from tested_files import INDENT, TestedFileCase

TDCHECK = os.path.join(DOS_DIR, "TDCHECK.EXE")
REPORT = [INDENT + "| (%s) has failed TDCHECK integrity",
          INDENT + "| testing!. It has been moved to the holding",
          INDENT + "| directory."]
IMAGES = {  # corpus file: (compression, tracks, sectors)
    "fluxfox/sector_test/sector_test_360k.td0": ("advanced", 80, 720),
    "fluxfox/transylvania/Transylvania.td0": ("advanced", 82, 738),
    "hp85disk/85-SS80.TD0": ("normal", 162, 1996),
}


def corpus_image(test, name):
    path = need_corpus(test, "td0", name)
    with open(path, "rb") as f:
        return f.read()


def flipped(data, at=5):
    return data[:at] + bytes([data[at] ^ 0x01]) + data[at + 1:]


def report_lines(name):
    return [REPORT[0] % name, REPORT[1], REPORT[2]]


class TeleDiskCase(TestedFileCase):
    CONFIG = {"tdcheck_path": r"Z:\TDCHECK.EXE"}

    def setUp(self):
        if not os.path.exists(TDCHECK):
            self.skipTest("TDCHECK.EXE is not built")
        super().setUp()

    def tdcheck(self, *args):
        done = self.board.run(*args, program=TDCHECK)
        return done.returncode, done.stdout.decode("cp437").strip()


class TdcheckProgram(TeleDiskCase):
    def test_real_images_are_sound(self):
        for name, (compression, tracks, sectors) in IMAGES.items():
            with self.subTest(name):
                base = os.path.basename(name)
                self.board.write("C:\\IMG\\" + base, corpus_image(self, name))
                code, line = self.tdcheck("C:\\IMG\\" + base)
                self.assertEqual(code, 0, line)
                self.assertEqual(line, "TDCHECK: %s: sound TeleDisk 2.1 image, %s compression, "
                                 "%d tracks, %d sectors" % (base.upper(), compression, tracks, sectors))

    def test_damaged_copies_fail(self):
        for name in IMAGES:
            data = corpus_image(self, name)
            cases = {
                "flipped header byte": (flipped(data, 5), "image header CRC is wrong"),
                "flipped signature": (flipped(data, 0), "no TeleDisk signature"),
                "cut in half": (data[:len(data) // 2], "the image ends inside"),
                "cut to its header": (data[:12], "the image ends "),
                "cut inside its header": (data[:7], "the image ends inside its header"),
            }
            for what, (damaged, finding) in cases.items():
                with self.subTest(name=name, damage=what):
                    self.board.write(r"C:\IMG\DAMAGED.TD0", damaged)
                    code, line = self.tdcheck(r"C:\IMG\DAMAGED.TD0")
                    self.assertEqual(code, 1, line)
                    self.assertTrue(line.startswith("TDCHECK: DAMAGED.TD0: " + finding), line)

    def test_command_line(self):
        self.board.write(r"C:\IMG\DISK.TD0", corpus_image(self, "hp85disk/85-SS80.TD0"))
        # The extension may be left out; the name is resolved like any DOS path.
        self.assertEqual(self.tdcheck(r"C:\IMG\DISK")[0], 0)
        self.assertEqual(self.tdcheck(r"c:\img\disk.td0")[0], 0)
        code, line = self.tdcheck(r"C:\IMG\NOTHERE.TD0")
        self.assertEqual(code, 3)
        self.assertIn("cannot be opened", line)
        self.assertEqual(self.tdcheck()[0], 4)
        self.assertEqual(self.tdcheck(r"C:\IMG\DISK.TD0", "EXTRA")[0], 4)
        os.makedirs(self.board.host(r"C:\IMG\DIR.TD0"))
        self.assertEqual(self.tdcheck(r"C:\IMG\DIR.TD0")[0], 3)

    def test_old_advanced_compression_is_not_passed(self):
        data = bytearray(corpus_image(self, "fluxfox/sector_test/sector_test_360k.td0"))
        data[4] = 15  # TeleDisk 1.5
        header_crc = 0
        for b in data[:10]:
            header_crc ^= b << 8
            for _ in range(8):
                header_crc = ((header_crc << 1) ^ 0xA097) & 0xFFFF if header_crc & 0x8000 \
                    else (header_crc << 1) & 0xFFFF
        data[10:12] = header_crc.to_bytes(2, "little")
        self.board.write(r"C:\IMG\OLD.TD0", bytes(data))
        code, line = self.tdcheck(r"C:\IMG\OLD.TD0")
        self.assertEqual(code, 2, line)
        self.assertIn("TeleDisk 1.5 images is not checked", line)


class TeleDiskUploads(TeleDiskCase):
    def test_sound_images_pass(self):
        for name in IMAGES:
            with self.subTest(name):
                self.fresh_board()
                self.upload("DISK.TD0", corpus_image(self, name))
                self.run_pass("DISK.TD0")
                self.assert_passed("DISK.TD0")

    def test_caller_sees_the_function_and_the_passed_status(self):
        self.upload("DISK1.TD0", corpus_image(self, "fluxfox/sector_test/sector_test_360k.td0"))
        received = self.pass_with_caller("DISK1.TD0")
        self.assertIn(b"Testing TeleDisk File (DISK1.TD0) for Integrity", received)
        self.assertIn(b"TeleDisk File (DISK1.TD0) Passed Integrity Check", received)
        self.assert_passed("DISK1.TD0")

    def test_damaged_images_are_rejected(self):
        data = corpus_image(self, "fluxfox/transylvania/Transylvania.td0")
        for what, damaged in {"flipped header byte": flipped(data, 8),
                              "cut off": data[:60000]}.items():
            with self.subTest(what):
                self.fresh_board()
                self.upload("GAME.TD0", damaged)
                self.run_pass("GAME.TD0")
                self.assertTrue(self.board.screen().contains(
                    "(GAME.TD0) failed Integrity Check.  Moving to Holding DIR."))
                self.assert_rejected("GAME.TD0", report_lines("GAME.TD0"))

    def test_checked_with_siftgate_swapped_out(self):
        # The checker's result comes back through the swap executor too.
        data = corpus_image(self, "hp85disk/85-SS80.TD0")
        for damaged in (False, True):
            with self.subTest(damaged=damaged):
                self.fresh_board()
                self.upload("DISK.TD0", flipped(data) if damaged else data, swap_enabled="Y")
                self.run_pass("DISK.TD0")
                if damaged:
                    self.assert_rejected("DISK.TD0", report_lines("DISK.TD0"))
                else:
                    self.assert_passed("DISK.TD0")

    def test_checked_in_test_mode_too(self):
        self.upload("GAME.TD0", flipped(corpus_image(self, "hp85disk/85-SS80.TD0"), 3))
        self.run_pass("GAME.TD0", mode="TEST")
        self.assert_rejected("GAME.TD0", report_lines("GAME.TD0"))

    def test_not_checked_without_a_checker_configured(self):
        self.upload("GAME.TD0", b"TD\x00" + bytes(100), tdcheck_path="")
        self.run_pass("GAME.TD0")
        self.assert_passed("GAME.TD0")
        self.assertFalse(self.board.exists(r"C:\PCB\REJECTS.TXT"))

    def test_a_missing_checker_fails_the_image(self):
        self.upload("GAME.TD0", corpus_image(self, "hp85disk/85-SS80.TD0"))
        self.configure(tdcheck_path=r"C:\NOWHERE\TDCHECK.EXE")
        self.run_pass("GAME.TD0")
        self.assert_rejected("GAME.TD0", report_lines("GAME.TD0"))

    def test_uploaded_by_joins_the_last_report_line(self):
        self.upload("GAME.TD0", flipped(corpus_image(self, "hp85disk/85-SS80.TD0")))
        self.run_pass_with_uploader("GAME.TD0")
        report = report_lines("GAME.TD0")
        report[-1] += "   Uploaded By:John Q Public"
        self.assert_rejected("GAME.TD0", report)


class TeleDiskMembers(TeleDiskCase):
    def test_each_image_of_an_archive_is_checked(self):
        self.archive_upload("DISKS.ZIP", {
            "DISK1.TD0": corpus_image(self, "fluxfox/sector_test/sector_test_360k.td0"),
            "DISK2.TD0": corpus_image(self, "hp85disk/85-SS80.TD0"),
            "README.TXT": b"Two disks\r\n"})
        received = self.pass_with_caller("DISKS.ZIP")
        for name in (b"DISK1.TD0", b"DISK2.TD0"):
            self.assertIn(b"Testing TeleDisk File (" + name + b") for Integrity", received)
            self.assertIn(b"TeleDisk File (" + name + b") Passed Integrity Check", received)
        self.assert_passed("DISKS.ZIP")

    def test_a_damaged_member_rejects_the_upload_even_when_images_are_not_accepted(self):
        image = corpus_image(self, "fluxfox/transylvania/Transylvania.td0")
        self.archive_upload("GAMES.ARJ", {"ABC.TD0": image[:5000]}, kind="arj")
        self.configure(accept_teledisk="N")
        self.run_pass("GAMES.ARJ")
        self.assert_rejected("GAMES.ARJ", report_lines("ABC.TD0"))

    def test_members_are_not_checked_without_a_checker(self):
        self.archive_upload("GAMES.LZH", {"ABC.TD0": b"TD\x00 not an image"}, kind="lzh")
        self.configure(tdcheck_path="")
        self.run_pass("GAMES.LZH")
        self.assert_passed("GAMES.LZH")


if __name__ == "__main__":
    unittest.main()
