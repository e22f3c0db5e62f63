"""The archiver stand-ins on the shared corpus of archives."""

import os
import shutil
import unittest

from sgt_harness import require_tool
from stand_ins import StandInCase, corpus_dos_path


class Corpus(StandInCase):
    """Real DOS-era archives from the shared corpus."""

    def test_real_lzh_archives_test_and_extract(self):
        cases = [
            (("lzh", "lha213", "lh5.lzh"), 0, "GPL-2"),
            (("lzh", "lharc113", "lh1.lzh"), 0, "GPL-2"),
            (("lzh", "lha_unix114i", "h2_lh5.lzh"), 0, "GPL-2"),
            (("lzh", "lha_os2_208", "h3_lh5.lzh"), 0, "GPL-2"),
            (("lzh", "lha213", "subdir.lzh"), 0, os.path.join("SUBDIR", "SUBDIR2", "HELLO.TXT")),
            (("lzh", "larc333", "lz5.lzs"), 0, "GPL-2"),
            (("lzh", "lhark04d", "lh7.lzh"), 1, None),
            (("lzh", "regression", "truncated.lzh"), 1, None),
        ]
        for rel, failing, member in cases:
            with self.subTest(archive="/".join(rel)):
                dos = corpus_dos_path(self, *rel)
                code, output = self.run_tool("LHA.EXE", "t -m " + dos)
                if failing:
                    self.assertGreater(code, 0, output)
                    continue
                self.assertEqual(code, 0, output)
                shutil.rmtree(self.work)
                os.mkdir(self.work)
                code, output = self.run_tool("LHA.EXE", "x -m1 " + dos)
                self.assertEqual(code, 0, output)
                self.assertIn(member, self.tree())
                self.assert_dos_names()

    def test_real_zip_and_arj_archives(self):
        cases = [
            ("PKUNZIP.EXE", ("zip", "commons-compress", "SHRUNK.ZIP"), 0),
            ("PKUNZIP.EXE", ("zip", "libarchive", "test_compat_zip_implode.zip"), 0),
            # Info-ZIP unzip cannot decode "reduce": members it cannot check fail the test.
            ("PKUNZIP.EXE", ("zip", "sharpcompress", "Zip.reduce1.zip"), 1),
            ("PKUNZIP.EXE", ("zip", "libarchive", "test_read_format_zip_malformed1.zip"), 1),
            ("ARJ.EXE", ("arj", "commons-compress", "bla.arj"), 0),
            ("ARJ.EXE", ("arj", "sharpcompress", "Arj.method4.arj"), 0),
            ("ARJ.EXE", ("arj", "commons-compress", "zero_sized_headers-fail.arj"), 1),
        ]
        for program, rel, failing in cases:
            with self.subTest(archive="/".join(rel)):
                dos = corpus_dos_path(self, *rel)
                test, extract = ("-t", "-o -d") if program == "PKUNZIP.EXE" else ("t -y", "x -y")
                code, output = self.run_tool(program, test + " " + dos)
                if failing:
                    self.assertGreater(code, 0, output)
                    continue
                self.assertEqual(code, 0, output)
                shutil.rmtree(self.work)
                os.mkdir(self.work)
                code, output = self.run_tool(program, extract + " " + dos)
                self.assertEqual(code, 0, output)
                self.assertTrue(self.tree())
                self.assert_dos_names()

    def test_hostile_archives_never_write_outside_the_target(self):
        cases = [
            ("PKUNZIP.EXE", "-o -d", ("hostile", "snyk", "zip-slip.zip")),
            ("PKUNZIP.EXE", "-o -d", ("hostile", "snyk", "zip-slip-win.zip")),
            ("PKUNZIP.EXE", "-o -d", ("hostile", "libarchive", "test_read_format_zip_symlink.zip")),
            ("LHA.EXE", "x -m1", ("hostile", "lhasa-regression", "abspath.lzh")),
            ("LHA.EXE", "x -m1", ("hostile", "lhasa-regression", "dotdot.lzh")),
            ("LHA.EXE", "x -m1", ("hostile", "lhasa-regression", "symlink2.lzh")),
        ]
        outside = os.path.join(self.root, "OUTSIDE")
        os.mkdir(outside)
        for program, prefix, rel in cases:
            with self.subTest(archive="/".join(rel)):
                dos = corpus_dos_path(self, *rel)
                # The target lies deep enough that "../.." stays inside the tree.
                target = os.path.join(self.root, "OUTSIDE", "A", "B", "WORK")
                os.makedirs(target, exist_ok=True)
                before = set(os.listdir("/tmp"))
                self.run_tool(program, prefix + " " + dos, cwd=target)
                self.assertEqual(set(os.listdir(outside)), {"A"})
                self.assertEqual(set(os.listdir(os.path.join(outside, "A"))), {"B"})
                self.assertEqual(os.listdir(os.path.join(outside, "A", "B")), ["WORK"])
                self.assertFalse({"evil.txt", "absolute_path.txt"} & (set(os.listdir("/tmp")) - before))
                self.tree(target)  # no links, devices or hard links
                self.assert_dos_names(target)
                shutil.rmtree(os.path.join(outside, "A"))

    def test_zip_bomb_stops_at_the_limit_and_leaves_nothing(self):
        dos = corpus_dos_path(self, "hostile", "zip-bomb", "zbsm.zip")
        code, output = self.run_tool("PKUNZIP.EXE", "-o -d " + dos,
                                     extra_env={"SGT_EXTRACT_MAX_BYTES": str(20 << 20)})
        self.assertGreater(code, 0, output)
        self.assertEqual(self.tree(), {})
        self.assertEqual(os.listdir(self.work), [])

    def test_file_count_limit(self):
        require_tool(self, "zip")
        self.archive("zip", "MANY.ZIP", {"f%03d.txt" % i: b"x" for i in range(40)})
        code, output = self.run_tool("PKUNZIP.EXE", "-o -d C:\\UP\\MANY.ZIP",
                                     extra_env={"SGT_EXTRACT_MAX_FILES": "30"})
        self.assertGreater(code, 0, output)
        self.assertEqual(os.listdir(self.work), [])
        code, output = self.run_tool("PKUNZIP.EXE", "-o -d C:\\UP\\MANY.ZIP",
                                     extra_env={"SGT_EXTRACT_MAX_FILES": "40"})
        self.assertEqual(code, 0, output)
        self.assertEqual(len(os.listdir(self.work)), 40)


if __name__ == "__main__":
    unittest.main()
