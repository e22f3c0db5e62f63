"""UPDESC at the end of a passed upload: the current name and size in its
first line, the statistics line, and the success message that thanks the
caller by first name."""

import os
import re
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
