"""What the caller reads and for how long: the function and status lines of
whole passes, and the pause after each, in order (SGT_PAUSE_LOG), for a
typical pass of each kind: a good ZIP with a FILE_ID.DIZ and an inner archive,
a damaged ARJ, an infected ZIP, a GIF picture, and an ARJ repacked as a ZIP
with a comment."""

import os
import unittest

from sgt_harness import BoardTestCase, damaged, make_archive, require_tool
from stage_board import EICAR, clamd_config, eicar_database, require_clamav
from test_gif import picture

DESCRIPTION = "An upload of the status line tests"


class StatusLines(BoardTestCase):
    def setUp(self):
        super().setUp()
        self.scratch = os.path.join(self.board.root, "scratch")
        os.makedirs(self.scratch)
        self.log = os.path.join(self.scratch, "pauses.txt")

    def archive(self, kind, files, name="A"):
        require_tool(self, {"zip": "zip", "arj": "arj", "lzh": "jlha"}[kind])
        work = os.path.join(self.scratch, name)
        os.makedirs(work, exist_ok=True)
        path = make_archive(kind, os.path.join(work, name + "." + kind.upper()), files, work)
        with open(path, "rb") as f:
            return f.read()

    def run_pass(self, name, data, env=None, **config):
        """One local pass over C:\\UP\\name; the log as (what, text) pairs."""
        self.board.write("C:\\UP\\" + name, data)
        self.board.write_updesc(name, DESCRIPTION)
        self.board.write_config(**config)
        if os.path.exists(self.log):
            os.unlink(self.log)
        done = self.board.siftgate("C:\\UP\\" + name, env=dict(env or {}, SGT_PAUSE_LOG=self.log))
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.log, encoding="cp437") as f:
            return [tuple(line.rstrip("\n").split(" ", 1)) for line in f]

    def check(self, name, data, expected, env=None, **config):
        self.assertEqual(self.run_pass(name, data, env=env, **config), expected)

    def test_typical_passes(self):
        inner = self.archive("zip", {"INNER.TXT": b"inside the inner archive\r\n"}, "INNER")
        good = self.archive("zip", {"FILE_ID.DIZ": b"A good upload\r\nwith two lines\r\n",
                                    "README.TXT": b"read me\r\n", "INNER.ZIP": inner}, "GOOD")
        broken = damaged(self.archive("arj", {"DATA.TXT": bytes(range(256)) * 64}, "BROKEN"))
        plain = self.archive("arj", {"DATA.TXT": b"repacked\r\n"}, "PLAIN")
        self.board.write(r"C:\PCB\CMT.TXT", b"The board's comment\r\n")
        cases = [
            ("GOOD.ZIP", good, {}, GOOD_ZIP),
            ("BROKEN.ARJ", broken, {}, DAMAGED_ARJ),
            ("PICTURE.GIF", picture(), {}, GIF),
            ("PLAIN.ARJ", plain, {"convert_format": "ZIP", "comment_file": r"C:\PCB\CMT.TXT"}, CONVERSION),
        ]
        for name, data, config, expected in cases:
            with self.subTest(name=name):
                self.check(name, data, expected, **config)

    def test_infected_zip(self):
        require_clamav(self)
        database = eicar_database(os.path.join(self.scratch, "db"))
        nobody = clamd_config(os.path.join(self.scratch, "clamd.conf"),
                              os.path.join(self.scratch, "nobody.sock"), database)
        infected = self.archive("zip", {"README.TXT": b"read me\r\n", "EICAR.COM": EICAR}, "SICK")
        self.check("SICK.ZIP", infected, INFECTED_ZIP,
                   env={"SGT_CLAMAV_DB": database, "SGT_CLAMD_CONF": nobody}, scanner_path=r"Z:\SCAN.EXE")


# The function lines ("function"), status lines ("status") and pauses in
# ticks ("pause") of each pass, in the order the caller meets them.
START = [("pause", "18")]
ARCHIVE_TESTED = [
    ("function", "Testing archive for integrity"), ("status", "Archive Integrity Check Successful"),
    ("function", "Uncompressing File"), ("status", "Files Uncompressed Successfully"), ("pause", "18"),
]
NO_MORE_EMBEDDED = [("function", "Checking for Embedded Archives"), ("pause", "18")]
AGES = [("status", "Checking Files for Age Constraints")]
ERASING = [("function", "Erasing Work Directory Contents"), ("pause", "45")]


def success(name):
    return [("status", "Testing of (%s) is Successful!  Thanks Sysop" % name)] + ERASING


GOOD_ZIP = START + ARCHIVE_TESTED + [
    ("function", "Replacing Description with 'FILE_ID.DIZ'"), ("pause", "9"),
    ("status", "Description has Been Replaced"), ("pause", "9"),
    ("function", "Checking for Embedded Archives"), ("pause", "18"),
    ("status", "Embedded Archive Found"),
    ("function", "Extracting Files From Embedded Archive"), ("pause", "18"),
] + NO_MORE_EMBEDDED + AGES + success("GOOD.ZIP")
DAMAGED_ARJ = START + [
    ("function", "Testing archive for integrity"),
    ("status", "Failed Integrity Test. Moving File to Holding DIR"), ("pause", "12"),
] + ERASING
INFECTED_ZIP = START + ARCHIVE_TESTED + NO_MORE_EMBEDDED + AGES + [
    ("function", "Scanning for Viruses"),
    ("status", "Virus Alert!"), ("pause", "36"),
    ("function", "Moving to VIRUS Holding Directory"),
    ("status", "VIRUS Detected!  Siftgate Processing Terminating!"), ("pause", "18"),
] + ERASING
GIF = START + [
    ("function", "Testing GIF File for Integrity"),
    ("status", "GIF File (PICTURE.GIF) Passed Integrity Check"), ("pause", "24"),
] + success("PICTURE.GIF")
CONVERSION = START + ARCHIVE_TESTED + NO_MORE_EMBEDDED + AGES + [
    ("function", "Converting File to (PLAIN.ZIP)"),
    ("status", "Compressing (PLAIN.ZIP) in Progress!"),
    ("status", "File Successfully Converted"), ("pause", "18"),
    ("function", "Adding Comment to Archive"),
    ("status", "Comment successfully added to archive"), ("pause", "24"),
] + success("PLAIN.ZIP")

if __name__ == "__main__":
    unittest.main()
