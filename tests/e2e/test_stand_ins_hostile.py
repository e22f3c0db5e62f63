"""The archiver stand-ins on archives made to hurt: names and members no archiver
would write."""

import os
import shutil
import stat
import unittest
import warnings
import zipfile

import sgt_harness
from sgt_harness import require_tool
from stand_ins import StandInCase, rename_arj_member


class HostileMade(StandInCase):
    """Hostile archives written at test time."""

    def test_zip_with_link_and_member_written_through_it(self):
        outside = os.path.join(self.root, "OUTSIDE")
        os.mkdir(outside)
        path = os.path.join(self.up, "LINK.ZIP")
        with zipfile.ZipFile(path, "w") as z:
            link = zipfile.ZipInfo("escape")
            link.create_system = 3
            link.external_attr = (stat.S_IFLNK | 0o777) << 16
            z.writestr(link, outside)
            z.writestr("escape/owned.txt", b"owned")
            z.writestr("../../up.txt", b"up")
            z.writestr("/abs.txt", b"abs")
            z.writestr("C:\\DOS\\drive.txt", b"drive")
            z.writestr("ok.txt", b"ok")
        code, output = self.run_tool("PKUNZIP.EXE", "-o -d C:\\UP\\LINK.ZIP")
        self.assertEqual(os.listdir(outside), [])
        self.assertFalse(os.path.exists(os.path.join(self.root, "up.txt")))
        found = self.tree()
        self.assertEqual(found["OK.TXT"], b"ok")
        self.assertEqual(found[os.path.join("DOS", "DRIVE.TXT")], b"drive")
        self.assertEqual(found["UP.TXT"], b"up")
        self.assertEqual(found["ABS.TXT"], b"abs")
        self.assert_dos_names()

    def test_members_with_control_characters_and_blanks(self):
        path = os.path.join(self.up, "CTRL.ZIP")
        with zipfile.ZipFile(path, "w") as z:
            z.writestr("bell\x07name.txt", b"1")
            z.writestr("two words.t t", b"2")
            z.writestr("tab\there.txt", b"3")
        code, output = self.run_tool("PKUNZIP.EXE", "-o -d C:\\UP\\CTRL.ZIP")
        self.assertEqual(code, 0, output)
        self.assert_dos_names()
        self.assertEqual(sorted(self.tree().values()), [b"1", b"2", b"3"])

    # A name stored twice is written twice by the archiver and only the last
    # copy stays: the later stages (the virus scan among them) would see part
    # of the archive while the extraction reported success. The extraction
    # keeps what it could and reports a failure.
    def test_lzh_names_written_over_each_other_are_reported(self):
        require_tool(self, sgt_harness.LZH_PACK)
        require_tool(self, "lhasa")
        # lhasa writes a name stored in upper case in lower case.
        self.archive("lzh", "TWICE.LZH", {"README.TXT": b"first", "readme.txt": b"second",
                                          "Other.txt": b"other"})
        code, output = self.run_tool("LHA.EXE", "t -m C:\\UP\\TWICE.LZH")
        self.assertEqual(code, 0, output)
        code, output = self.run_tool("LHA.EXE", "x -m1 C:\\UP\\TWICE.LZH")
        self.assertGreater(code, 0, output)
        self.assertIn("stored more than once", output)
        found = self.tree()
        self.assertEqual(found["OTHER.TXT"], b"other")
        self.assertIn(found["README.TXT"], (b"first", b"second"))
        # Names that differ in case but not only in it both arrive.
        shutil.rmtree(self.work)
        os.mkdir(self.work)
        self.archive("lzh", "MIXED.LZH", {"ReadMe.txt": b"first", "readme.txt": b"second"})
        code, output = self.run_tool("LHA.EXE", "x -m1 C:\\UP\\MIXED.LZH")
        self.assertEqual(code, 0, output)
        self.assertEqual(sorted(self.tree().values()), [b"first", b"second"])

    def test_arj_name_stored_twice_is_reported(self):
        require_tool(self, "arj")
        path = self.archive("arj", "TWICE.ARJ", {"a.txt": b"first", "b.txt": b"other"})
        rename_arj_member(path, b"b.txt", b"a.txt")
        code, output = self.run_tool("ARJ.EXE", "t -y C:\\UP\\TWICE.ARJ")
        self.assertEqual(code, 0, output)
        code, output = self.run_tool("ARJ.EXE", "x -y C:\\UP\\TWICE.ARJ")
        self.assertGreater(code, 0, output)
        self.assertIn("stored more than once", output)
        self.assertIn(self.tree()["A.TXT"], (b"first", b"other"))

    def test_zip_name_stored_twice_is_reported(self):
        path = os.path.join(self.up, "TWICE.ZIP")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # zipfile warns of the duplicate name
            with zipfile.ZipFile(path, "w") as z:
                z.writestr("a.txt", b"first")
                z.writestr("a.txt", b"second")
        code, output = self.run_tool("PKUNZIP.EXE", "-o -d C:\\UP\\TWICE.ZIP")
        self.assertGreater(code, 0, output)
        self.assertIn("stored more than once", output)
        self.assertIn(self.tree()["A.TXT"], (b"first", b"second"))


if __name__ == "__main__":
    unittest.main()
