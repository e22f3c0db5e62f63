"""The scan looks at the upload file itself as well as at what it unpacks
to: the test file in the program in front of a self-extracting ZIP, ARJ or
LZH archive, after an archive's end and in a ZIP comment is found, though
every member is clean; the same archives without it pass. The database
holds a body signature of the test file (found anywhere in a file, as
ClamAV's own databases find it), beside the hash signature of test_scan."""

import os
import subprocess
import unittest

from stage_board import EICAR, EICAR_SIGNATURE
from test_scan import ScanBoard

CLEAN = {"README.TXT": b"Nothing to see here.\r\n", "GAME.DAT": bytes(range(256)) * 4}
MARKS = {"zip": b"PKWARE self-extractor ", "arj": b"RJSX ", "lzh": b"LHA'S SFX "}


def stub(kind, payload):
    """A program header as the self-extractors' start: MZ, the maker's
    mark within the first 60 bytes, then the payload."""
    return b"MZ" + b"\x90" * 10 + MARKS[kind] + b"\x00" * 8 + payload + b"\x00" * 64


class ScanTheUploadItself(ScanBoard):
    def setUp(self):
        super().setUp()
        with open(os.path.join(self.database, "eicar.ndb"), "w") as f:
            f.write("Eicar-Body-Test:0:*:%s\n" % EICAR.hex())
        with open(os.path.join(self.database, "eicar.hdb"), "w") as f:
            f.write(EICAR_SIGNATURE)

    def commented_zip(self, comment):
        data = self.make("zip", CLEAN)
        path = os.path.join(self.scratch, "COMMENT.ZIP")
        with open(path, "wb") as f:
            f.write(data)
        subprocess.run(["zip", "-q", "-z", path], input=comment, check=True)
        with open(path, "rb") as f:
            return f.read()

    def cases(self, payload):
        found = {}
        for kind, extension in (("zip", "EXE"), ("arj", "EXE"), ("lzh", "EXE")):
            found["SFX%s.%s" % (kind.upper(), extension)] = stub(kind, payload) + self.make(kind, CLEAN)
        for kind in ("zip", "arj", "lzh"):
            found["TAIL." + kind.upper()] = self.make(kind, CLEAN) + b"\r\n" + payload + b"\r\n"
        found["COMMENT.ZIP"] = self.commented_zip(b"Call our board! " + payload)
        return found

    def test_the_test_file_outside_every_member_is_found(self):
        for name, data in self.cases(EICAR).items():
            with self.subTest(name=name):
                received = self.scan_pass(name, data)
                self.assert_infected(name, received)
                self.forget(name)

    def test_the_same_archives_without_it_pass_with_their_members(self):
        for name, data in self.cases(b"a harmless line of text").items():
            with self.subTest(name=name):
                received = self.scan_pass(name, data)
                self.assert_clean(name, received)
                self.assertEqual(self.board.read("C:\\UP\\" + name), data)
                self.forget(name)


if __name__ == "__main__":
    unittest.main()
