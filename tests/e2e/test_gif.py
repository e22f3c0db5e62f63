"""The GIF test through whole passes: real pictures of the corpus and pictures
made here as uploads, the operator's minimum resolution, the structure faults
that send an upload to the holding directory with its report, and pictures
inside archives (a sound one, and a member named .GIF that is no picture)."""

import struct
import time
import unittest

from sgt_harness import need_corpus
from tested_files import INDENT, TestedFileCase

FUNCTION = b"Testing GIF File for Integrity"
REPORT_DAMAGED = [INDENT + "| (%s) has failed GIFTEST integrity",
                  INDENT + "| testing!. It has been moved to the holding",
                  INDENT + "| directory."]
REPORT_SMALL = [INDENT + "| (%s) has failed GIF MIN resolution",
                INDENT + "| of %s!. It has been moved to the",
                INDENT + "| holding DIR."]

# A real 1 x 1 image: LZW code size 2, the codes clear, 0, end in one
# sub-block, then the terminator.
PIXEL = b"\x02\x02\x44\x01\x00"


def picture(width=320, height=200, packed=0xF7, aspect=0, blocks=None, signature=b"GIF89a"):
    """A GIF of the given header; blocks default to one 1 x 1 image and the
    trailer. The colour tables are filled with 99h, a byte that starts no
    block."""
    data = signature + struct.pack("<HHBBB", width, height, packed, 0, aspect)
    if packed & 0x80:
        data += b"\x99" * (3 * (2 << (packed & 7)))
    return data + (image() + b";" if blocks is None else blocks)


def image(packed=0x00):
    block = b"," + struct.pack("<HHHHB", 0, 0, 1, 1, packed)
    if packed & 0x80:
        block += b"\x99" * (3 * (2 << (packed & 7)))
    return block + PIXEL


def report_lines(template, name, minimum=""):
    return [template[0] % name, template[1] % minimum if "%s" in template[1] else template[1],
            template[2]]


class GifUploads(TestedFileCase):
    def test_real_pictures_pass(self):
        # Local colour tables, interlace, an animation, and 65535 x 65535,
        # whose resolution number does not fit 32 bits.
        for source in ("pillow/dispose_bgnd.gif", "pillow/hopper_resized.gif", "pillow/chi.gif",
                       "pillow/missing_background.gif", "pygif/max-size.gif",
                       "pygif/no-global-color-table.gif"):
            path = need_corpus(self, "gif", source)
            with self.subTest(source), open(path, "rb") as f:
                self.fresh_board()
                self.upload("PICTURE.GIF", f.read(), min_gif_resolution="1x1x2")
                self.run_pass("PICTURE.GIF")
                self.assert_passed("PICTURE.GIF")

    def test_damaged_corpus_pictures_are_rejected(self):
        for source in ("pillow/iss634.gif", "pillow/decompression_bomb.gif"):
            path = need_corpus(self, "gif", source)
            with self.subTest(source), open(path, "rb") as f:
                self.fresh_board()
                self.upload("BROKEN.GIF", f.read())
                self.run_pass("BROKEN.GIF")
                self.assert_rejected("BROKEN.GIF", report_lines(REPORT_DAMAGED, "BROKEN.GIF"))

    def test_structure_faults(self):
        sound = picture()
        table_end = 13 + 3 * 256
        cases = {
            "sort bit": picture(packed=0xFF),
            "aspect byte": picture(aspect=49),
            "cut inside the colour table": sound[:13 + 100],
            "cut inside the image data": sound[:-3],
            "cut before the trailer": sound[:-1],
            "unknown block": picture(blocks=image() + b"\x00;"),
            "cut inside a local colour table": picture(blocks=image(0x87))[:table_end + 200],
        }
        for what, data in cases.items():
            with self.subTest(what):
                self.fresh_board()
                self.upload("FAULT.GIF", data)
                self.run_pass("FAULT.GIF")
                self.assertTrue(self.board.screen().contains(
                    "(FAULT.GIF) Failed integrity check.  Moving to Holding DIR"))
                self.assert_rejected("FAULT.GIF", report_lines(REPORT_DAMAGED, "FAULT.GIF"))

    def test_minimum_resolution(self):
        self.upload("SMALL.GIF", picture(320, 200, 0xF7), min_gif_resolution="640x480x16")
        self.run_pass("SMALL.GIF")
        self.assertTrue(self.board.screen().contains(
            "(SMALL.GIF) fails minimum GIF resolution of 640x480x16"))
        self.assert_rejected("SMALL.GIF", report_lines(REPORT_SMALL, "SMALL.GIF", "640x480x16"))

    def test_minimum_resolution_as_written_in_the_configuration(self):
        self.upload("SMALL.GIF", picture(320, 200, 0xF7), min_gif_resolution="640X480X16")
        self.run_pass("SMALL.GIF")
        self.assert_rejected("SMALL.GIF", report_lines(REPORT_SMALL, "SMALL.GIF", "640X480X16"))

    def test_resolution_cases(self):
        cases = [
            (320, 200, 0xF7, "320x200x16", True),
            (320, 200, 0xF7, "640x480x16", False),
            (640, 480, 0xF7, "", True),
            (65535, 65535, 0xF0, "640x480x16", True),
            (65535, 65535, 0xF7, "65535x65535x256", True),
            (640, 480, 0xF7, "65535x65535x2", False),
        ]
        for width, height, packed, minimum, passes in cases:
            with self.subTest(width=width, height=height, minimum=minimum):
                self.fresh_board()
                self.upload("RES.GIF", picture(width, height, packed), min_gif_resolution=minimum)
                self.run_pass("RES.GIF")
                if passes:
                    self.assert_passed("RES.GIF")
                else:
                    self.assert_rejected("RES.GIF", report_lines(REPORT_SMALL, "RES.GIF", minimum))

    def test_checked_in_test_mode_too(self):
        self.upload("FAULT.GIF", picture(aspect=1))
        self.run_pass("FAULT.GIF", mode="TEST")
        self.assert_rejected("FAULT.GIF", report_lines(REPORT_DAMAGED, "FAULT.GIF"))

    def test_not_tested_when_gif_uploads_are_not_accepted(self):
        self.upload("FAULT.GIF", picture(aspect=1), accept_gif="N")
        self.run_pass("FAULT.GIF")
        self.assert_passed("FAULT.GIF")
        self.assertFalse(self.board.exists(r"C:\PCB\REJECTS.TXT"))
        # Without other files accepted either, the type decides.
        self.fresh_board()
        self.upload("FAULT.GIF", picture(aspect=1), accept_gif="N", accept_other="N")
        self.run_pass("FAULT.GIF")
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
        self.assertTrue(self.board.exists(r"C:\HOLD\FAULT.GIF"))
        self.assertIn("is not an allowed file type", self.board.read(r"C:\PCB\REJECTS.TXT").decode())

    def test_uploaded_by_joins_the_last_report_line(self):
        self.upload("FAULT.GIF", picture(aspect=1))
        self.run_pass_with_uploader("FAULT.GIF")
        report = report_lines(REPORT_DAMAGED, "FAULT.GIF")
        report[-1] += "   Uploaded By:John Q Public"
        self.assert_rejected("FAULT.GIF", report)

    def test_caller_sees_the_function_and_the_passed_status(self):
        self.upload("PIC.GIF", picture())
        received = self.pass_with_caller("PIC.GIF")
        self.assertIn(FUNCTION, received)
        self.assertIn(b"GIF File (PIC.GIF) Passed Integrity Check", received)
        self.assert_passed("PIC.GIF")


class GifMembers(TestedFileCase):
    def test_a_small_picture_inside_an_archive_passes(self):
        self.archive_upload("PICS.ZIP", {"README.TXT": b"Pictures\r\n", "PIC.GIF": picture()})
        received = self.pass_with_caller("PICS.ZIP")
        self.assertIn(b"GIF File (PIC.GIF) Passed Integrity Check", received)
        self.assert_passed("PICS.ZIP")

    def test_two_hundred_pictures_on_the_real_timer_hold_the_node_a_minute(self):
        # Each picture's line pauses 24 ticks: over four minutes for 200. A
        # pass bounds its pauses to a minute together, and the last line
        # still gets its own 45 ticks once the bound is spent. The pass's own
        # work is measured on the fast timer and taken off.
        # The least of two fast passes: a moment of load on the machine makes
        # the estimate of the work too large, never too small.
        self.archive_upload("PICS.ZIP", {"P%03d.GIF" % i: picture() for i in range(200)})
        work = None
        for _ in range(2):
            started = time.monotonic()
            self.run_pass("PICS.ZIP")
            took = time.monotonic() - started
            work = took if work is None else min(work, took)
            self.assert_passed("PICS.ZIP")
        started = time.monotonic()
        done = self.board.siftgate(r"C:\UP\PICS.ZIP", env={"SGT_TIMER": "real"}, timeout=400)
        waited = time.monotonic() - started - work
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        self.assert_passed("PICS.ZIP")
        # 1092 ticks less what the pauses' starts inside a tick lose (about
        # 60 s), then 45 ticks (2.5 s): 62.4 s measured, 60.0 without the
        # last line's wait.
        self.assertGreater(waited, 61.2)
        self.assertLess(waited, 75)

    def test_pictures_with_and_without_a_global_table(self):
        self.archive_upload("PICS.ARJ", {"PIC0.GIF": picture(), "PIC1.GIF": picture(packed=0x07)},
                            kind="arj")
        self.run_pass("PICS.ARJ")
        self.assert_passed("PICS.ARJ")

    def test_a_member_named_gif_that_is_no_picture_rejects_the_upload(self):
        self.archive_upload("LOGOS.ZIP", {"README.TXT": b"Logos\r\n", "LOGO.GIF": b"Not a picture\r\n"})
        self.run_pass("LOGOS.ZIP")
        self.assert_rejected("LOGOS.ZIP", report_lines(REPORT_DAMAGED, "LOGO.GIF"))

    def test_a_member_below_the_minimum_rejects_the_upload(self):
        self.archive_upload("PICS.LZH", {"TINY.GIF": picture(16, 16, 0xF1)}, kind="lzh")
        self.configure(min_gif_resolution="320x200x16")
        self.run_pass("PICS.LZH")
        self.assert_rejected("PICS.LZH", report_lines(REPORT_SMALL, "TINY.GIF", "320x200x16"))

    def test_members_are_not_tested_when_gif_uploads_are_not_accepted(self):
        self.archive_upload("LOGOS.ZIP", {"LOGO.GIF": b"Not a picture\r\n"})
        self.configure(accept_gif="N")
        self.run_pass("LOGOS.ZIP")
        self.assert_passed("LOGOS.ZIP")


if __name__ == "__main__":
    unittest.main()
