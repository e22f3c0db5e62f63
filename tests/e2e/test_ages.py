"""File age constraints through whole passes: the members' own time stamps
against the oldest month of SGT.CFG and the allowed share of older files,
for every archive type, files at every depth counted, and a failing pass
ending in the holding directory with PCBFAIL.TXT, its report and two bells."""

import os
import re
import unittest

from stage_board import CALLER, INDENT, KINDS, EXTENSIONS, StageCase

CHECKING = "Checking Files for Age Constraints"
OLD = (1992, 12, 15)  # before January 1993: overage
NEW = (1993, 1, 1)    # January 1993 itself, whatever the day: not overage

# Ten files, three of them overage, one at each level of the tree: 30 %.
FILES = {
    "README.TXT": b"read me\r\n",
    "A.TXT": b"a", "B.TXT": b"b", "C.TXT": b"c", "D.TXT": b"d",
    "OLD.TXT": b"old",
    "SUB/NEW.TXT": b"new",
    "SUB/OLD.TXT": b"old",
    "SUB/DEEP/NEW.TXT": b"new",
    "SUB/DEEP/OLD.TXT": b"old",
}
DATES = {name: OLD if name.endswith("OLD.TXT") else NEW for name in FILES}


class AgeTable(StageCase):
    def age_pass(self, kind, percent, oldest="199301", mode="UPLOAD", files=FILES, dates=DATES):
        name = "AGES." + EXTENSIONS[kind]
        self.upload(name, self.make(kind, files, dates), oldest_date=oldest, overage_percent=percent)
        return name, self.caller_pass(name, mode=mode)

    def assert_failed_age(self, name, received):
        self.assertIn("(%s) has failed age Constraints!" % name, received)
        self.assertIn("\a\a", received)  # to the caller only
        self.assert_ended(name, "HOLD", "PCBFAIL.TXT")
        report = (INDENT + "| (%s) has failed age restraints!\r\n" % name +
                  INDENT + "| Uploaded by:" + CALLER + "\r\n")
        self.assertTrue(self.rejects().endswith(report), repr(self.rejects()))
        self.assertTrue(self.rejects().startswith(name))

    def test_every_archive_type_dated_from_its_members_at_every_depth(self):
        for kind in KINDS:
            with self.subTest(kind=kind):
                # 3 of 10 is 30 %: not greater than 30.
                name, (screen, received) = self.age_pass(kind, "30")
                self.assertIn(CHECKING, received)
                self.assertNotIn("\a", received)
                self.assert_ended(name, "UP", "PCBPASS.TXT")
                # 29: the deep files tip it (without them 2 of 8 would pass).
                os.unlink(self.board.host("C:\\UP\\" + name))
                name, (screen, received) = self.age_pass(kind, "29")
                self.assert_failed_age(name, received)
                os.unlink(self.board.host("C:\\HOLD\\" + name))
                os.unlink(self.board.host(r"C:\PCB\REJECTS.TXT"))

    def test_the_statistics_line_gets_the_count_and_the_newest_and_oldest_dates(self):
        # The archive's FILE_ID.DIZ, older than everything, is imported: it
        # counts as a file but its date is never the oldest. A later file of
        # the same day number as the newest (31 January, 1 February) leaves
        # the first one's text.
        files = dict(FILES, **{"FILE_ID.DIZ": b"The archive's own description\r\n",
                               "SUB/DEEP/JAN.TXT": b"j", "SUB/DEEP/FEB.TXT": b"f"})
        dates = dict(DATES, **{"FILE_ID.DIZ": (1985, 3, 3), "SUB/DEEP/JAN.TXT": (1999, 1, 31),
                               "SUB/DEEP/FEB.TXT": (1999, 2, 1)})
        name = "STATS.ZIP"
        self.upload(name, self.make("zip", files, dates), oldest_date="199301", overage_percent="30",
                    add_statistics="Y")
        self.caller_pass(name)
        self.assert_ended(name, "UP", "PCBPASS.TXT")
        updesc = self.board.read(r"C:\PCB\UPDESC").decode("cp437")
        self.assertIn("The archive's own description", updesc)
        # JAN.TXT or FEB.TXT, whichever the walk met first, gives the newest.
        self.assertRegex(updesc, re.escape(INDENT) + r"\| Files:13   Newest:(01/31/99|02/01/99)"
                         r"   Oldest:12/15/92\r\n$")

    def test_empty_oldest_date_and_full_percentage_never_fail(self):
        for oldest, percent in (("", "0"), ("199301", "100"), ("199301", "250")):
            with self.subTest(oldest=oldest, percent=percent):
                name, _ = self.age_pass("zip", percent, oldest=oldest,
                                        dates={n: OLD for n in FILES})
                self.assert_ended(name, "UP", "PCBPASS.TXT")

    def test_empty_percentage_fails_a_single_old_file(self):
        dates = dict({n: NEW for n in FILES}, **{"SUB/DEEP/OLD.TXT": OLD})
        name, (_, received) = self.age_pass("arj", "", dates=dates)
        self.assert_failed_age(name, received)

    def test_the_upload_file_date_does_not_count(self):
        # Old members in a brand-new archive file fail; new members in an
        # archive file dated long ago pass.
        name, (_, received) = self.age_pass("lzh", "0", dates={n: OLD for n in FILES})
        self.assert_failed_age(name, received)
        os.unlink(self.board.host("C:\\HOLD\\" + name))
        data = self.make("lzh", FILES, {n: NEW for n in FILES})
        self.upload(name, data, oldest_date="199301", overage_percent="0")
        os.utime(self.board.host("C:\\UP\\" + name), (315532800, 315532800))  # 1980
        self.caller_pass(name)
        self.assert_ended(name, "UP", "PCBPASS.TXT")

    def test_files_of_an_inner_archive_are_dated_once_it_is_unpacked(self):
        inner = self.make("zip", {"OLD1.TXT": b"1", "OLD2.TXT": b"2", "OLD3.TXT": b"3"},
                          {"OLD1.TXT": OLD, "OLD2.TXT": OLD, "OLD3.TXT": OLD})
        outer = {"NEW.TXT": b"new", "INNER.ZIP": inner}
        name, (_, received) = self.age_pass("arj", "50", files=outer,
                                            dates={"NEW.TXT": NEW, "INNER.ZIP": NEW})
        self.assert_failed_age(name, received)  # 3 of the 4 files are old: 75 %

    def test_test_mode_does_not_check_ages(self):
        name, (_, received) = self.age_pass("zip", "0", mode="TEST", dates={n: OLD for n in FILES})
        self.assertNotIn(CHECKING, received)
        self.assert_ended(name, "UP", "PCBPASS.TXT")

    def test_a_plain_file_is_not_dated(self):
        self.upload("OLD.TXT", b"an old plain file", oldest_date="199301", overage_percent="0")
        os.utime(self.board.host(r"C:\UP\OLD.TXT"), (315532800, 315532800))
        _, received = self.caller_pass("OLD.TXT")
        self.assertNotIn(CHECKING, received)
        self.assert_ended("OLD.TXT", "UP", "PCBPASS.TXT")


if __name__ == "__main__":
    unittest.main()
