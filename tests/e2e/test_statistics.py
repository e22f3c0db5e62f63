"""UPDESC at the end of a passed upload: the current name and size in its
first line, the statistics line, and the success message that thanks the
caller by first name."""

import os
import re
import subprocess
import tempfile
import time
import unittest

from reshaping import INDENT, ReshapingCase
from sgt_harness import node_record

STATISTICS = re.compile(r"^ {31}\| Files:(\d+)   Newest:(.*)   Oldest:(.*)$")


class Statistics(ReshapingCase):
    def statistics(self):
        """The values of the statistics line, the last line of UPDESC."""
        lines = self.updesc().split("\r\n")
        self.assertEqual(lines[-1], "", "UPDESC ends in a line end")
        found = STATISTICS.match(lines[-2])
        self.assertIsNotNone(found, lines)
        return int(found.group(1)), found.group(2), found.group(3)

    def test_plain_file(self):
        self.upload(r"C:\UP\NOTE.TXT", b"A plain note.\r\n")
        self.configure(add_statistics="Y")
        self.pass_upload(r"C:\UP\NOTE.TXT")
        self.assertEqual(self.updesc().split("\r\n")[1:], [INDENT + "| Files:1   Newest:   Oldest:", ""])

    def test_archive_files_counted_with_subdirectories_and_their_dates(self):
        # Three members dated 1991 to 1993, one of them in a subdirectory,
        # converted to ARJ with the advertisement added: four files.
        work = tempfile.mkdtemp(dir=self.scratch)
        dates = {"README.TXT": (1993, 2, 27), "DATA.BIN": (1992, 5, 1), "DOCS/GUIDE.TXT": (1991, 6, 14)}
        for name, (year, month, day) in dates.items():
            path = os.path.join(work, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(name.encode() * 10)
            when = time.mktime((year, month, day, 12, 0, 0, 0, 0, -1))
            os.utime(path, (when, when))
        subprocess.run(["zip", "-q", "-X", "-r", "DEMO.ZIP"] + list(dates), cwd=work, check=True)
        with open(os.path.join(work, "DEMO.ZIP"), "rb") as f:
            self.upload(r"C:\UP\DEMO.ZIP", f.read())
        self.configure(add_statistics="Y", convert_format="ARJ", ad_file=r"C:\PCB\BBSAD.TXT",
                       oldest_date="199001")
        self.pass_upload(r"C:\UP\DEMO.ZIP")
        self.assertEqual(self.statistics(), (4, "02/27/93", "06/14/91"))

    def test_the_advertisement_is_counted(self):
        for kind in ("zip", "lzh"):
            with self.subTest(kind=kind):
                name = "DEMO." + {"zip": "ZIP", "lzh": "LZH"}[kind]
                data = self.make(kind)
                counts = []
                for ad_file in ("", r"C:\PCB\BBSAD.TXT"):
                    self.upload("C:\\UP\\" + name, data)
                    self.configure(add_statistics="Y", ad_file=ad_file)
                    self.pass_upload("C:\\UP\\" + name)
                    counts.append(self.statistics()[0])
                self.assertEqual(counts[1], counts[0] + 1)

    def test_an_advertisement_that_could_not_be_added_is_not_counted(self):
        data = self.make("zip")
        counts = []
        for ad_file in ("", r"C:\PCB\NONE.TXT"):
            self.upload(r"C:\UP\DEMO.ZIP", data)
            self.configure(add_statistics="Y", ad_file=ad_file)
            self.pass_upload(r"C:\UP\DEMO.ZIP")
            counts.append(self.statistics()[0])
        self.assertEqual(counts[1], counts[0])

    def test_no_statistics_line_unless_asked_for(self):
        self.upload(r"C:\UP\DEMO.ZIP", self.make("zip"))
        self.configure(add_statistics="N", ad_file=r"C:\PCB\BBSAD.TXT")
        self.pass_upload(r"C:\UP\DEMO.ZIP")
        self.assertEqual(len(self.updesc().split("\r\n")), 2)


class FirstLine(ReshapingCase):
    def test_size_field_of_a_ten_million_byte_upload(self):
        path = self.upload(r"C:\UP\BIG.DAT", b"")
        with open(path, "r+b") as f:
            f.truncate(10_000_000)
        self.configure()
        self.pass_upload(r"C:\UP\BIG.DAT")
        first = self.updesc().split("\r\n")[0]
        # Seven columns keep the last seven digits; the description stays at
        # column 34.
        self.assertEqual(first, "BIG.DAT       0000000            A demo upload")

    def test_converted_upload_shows_its_new_name_and_size(self):
        self.upload(r"C:\UP\DEMO.ZIP", self.make("zip"))
        self.configure(convert_format="ARJ")
        self.pass_upload(r"C:\UP\DEMO.ZIP")
        first = self.updesc().split("\r\n")[0]
        size = len(self.board.read(r"C:\UP\DEMO.ARJ"))
        self.assertEqual(first, "DEMO.ARJ      %7d            A demo upload" % size)

    def test_missing_updesc_is_created(self):
        self.upload(r"C:\UP\NOTE.TXT", b"A plain note.\r\n")
        os.unlink(self.board.host(r"C:\PCB\UPDESC"))
        self.configure(add_statistics="Y")
        self.pass_upload(r"C:\UP\NOTE.TXT")
        self.assertEqual(self.updesc(), "\r\n" + INDENT + "| Files:1   Newest:   Oldest:\r\n")

    def test_test_mode_leaves_updesc_alone(self):
        self.upload(r"C:\UP\NOTE.TXT", b"A plain note.\r\n")
        before = self.updesc()
        self.configure(add_statistics="Y")
        self.pass_upload(r"C:\UP\NOTE.TXT", mode="TEST")
        self.assertEqual(self.updesc(), before)
        self.assert_success_shown("NOTE.TXT")


def picture(width, height, bits):
    """A GIF89a picture with a global colour table of 2 ** bits entries and
    one image whose data holds the clear and end codes."""
    colours = 1 << bits
    return (b"GIF89a" + width.to_bytes(2, "little") + height.to_bytes(2, "little") +
            bytes([0xF0 | (bits - 1), 0, 0]) + bytes(3 * colours) +
            b"\x2c\0\0\0\0" + width.to_bytes(2, "little") + height.to_bytes(2, "little") +
            b"\0\x08\x03\x00\x03\x02\x00\x3b")


class Resolution(ReshapingCase):
    def test_joined_to_a_short_last_line_or_on_a_line_of_its_own(self):
        cases = {
            40: INDENT + "| " + "x" * 7 + "  Res: 640x480x256",
            57: INDENT + "| " + "x" * 24 + "  Res: 640x480x256",
            58: INDENT + "| " + "x" * 25 + "\r\n" + INDENT + "| Res: 640x480x256",
            60: INDENT + "| " + "x" * 27 + "\r\n" + INDENT + "| Res: 640x480x256",
        }
        for length, last in cases.items():
            with self.subTest(length=length):
                self.upload(r"C:\UP\PIC.GIF", picture(640, 480, 8))
                with open(self.board.host(r"C:\PCB\UPDESC"), "ab") as f:
                    f.write((INDENT + "| " + "x" * (length - 33) + "\r\n").encode())
                self.configure(accept_gif="Y")
                self.pass_upload(r"C:\UP\PIC.GIF")
                self.assertTrue(self.updesc().endswith("\r\n" + last + "\r\n"), self.updesc())

    def test_a_one_line_description_takes_it_on_its_first_line(self):
        self.upload(r"C:\UP\PIC.GIF", picture(320, 200, 4))
        self.configure(accept_gif="Y")
        self.pass_upload(r"C:\UP\PIC.GIF")
        self.assertEqual(self.updesc(), "PIC.GIF       %7d            A demo upload  Res: 320x200x16\r\n"
                         % len(picture(320, 200, 4)))


class SuccessMessage(ReshapingCase):
    def test_thanks_the_caller_by_first_name(self):
        self.upload(r"C:\UP\NOTE.TXT", b"A plain note.\r\n")
        self.configure()
        self.pass_upload(r"C:\UP\NOTE.TXT")
        self.assert_success_shown("NOTE.TXT", "Sysop")
        # A caller named by the node record (at the local console, so no
        # port is opened).
        self.board.write(r"C:\PCB\PCBOARD.SYS", node_record(connect="Local", first_name="MARY",
                                                             full_name="MARY SMITH", ansi=1))
        self.pass_upload(r"C:\UP\NOTE.TXT", local=False)
        self.assert_success_shown("NOTE.TXT", "MARY")


if __name__ == "__main__":
    unittest.main()
