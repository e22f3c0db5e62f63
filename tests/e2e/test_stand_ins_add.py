"""The archiver stand-ins add, delete and comment: PKZIP.EXE, ARJ.EXE and LHA.EXE with
the command lines the tester builds."""

import os
import random
import shutil
import stat
import subprocess
import unittest
import zipfile

from sgt_harness import require_tool
from stand_ins import (ADD, DELETE, EXTENSION, EXTRACT, TEST, TOOL, StandInCase, corpus, corpus_dos_path, dos_time,
                       members)


class AddDeleteComment(StandInCase):
    """Adding files, packing the whole work directory, deleting members and
    setting comments, as the description, conversion, advertisement,
    prohibited-file and comment stages run them."""

    def fill_work(self):
        files = {"FILE_ID.DIZ": b"A fine upload\r\n", "PROG.EXE": b"MZ" + b"\0" * 100,
                 os.path.join("SUB", "DATA.DAT"): b"data", os.path.join("SUB", "DEEP", "X.TXT"): b"x"}
        for rel, data in files.items():
            path = os.path.join(self.work, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        return files

    def test_conversion_packs_the_whole_directory_with_subdirectories(self):
        for kind in ("zip", "arj", "lzh"):
            with self.subTest(kind=kind):
                require_tool(self, TOOL[kind])
                shutil.rmtree(self.work)
                os.mkdir(self.work)
                self.fill_work()
                program, prefix = ADD[kind]
                code, output = self.run_tool(program, prefix + " C:\\UP\\DEMO." + EXTENSION[kind])
                self.assertEqual(code, 0, output)
                path = os.path.join(self.up, "DEMO." + EXTENSION[kind])
                self.assertEqual(members(kind, path),
                                 ["FILE_ID.DIZ", "PROG.EXE", "SUB/DATA.DAT", "SUB/DEEP/X.TXT"])
                # And it extracts again into the same tree.
                shutil.rmtree(self.work)
                os.mkdir(self.work)
                program, prefix = EXTRACT[kind]
                code, output = self.run_tool(program, prefix + " C:\\UP\\DEMO." + EXTENSION[kind])
                self.assertEqual(code, 0, output)
                self.assertEqual(self.tree()[os.path.join("SUB", "DEEP", "X.TXT")], b"x")

    def test_adding_a_named_file_stores_it_without_its_path_and_keeps_the_date(self):
        for kind in ("zip", "arj", "lzh"):
            with self.subTest(kind=kind):
                require_tool(self, TOOL[kind])
                path = self.archive(kind, "UP." + EXTENSION[kind], {"readme.txt": b"r"})
                old = dos_time(1994, 3, 4)
                os.utime(path, (old, old))
                with open(os.path.join(self.work, "FILE_ID.DIZ"), "wb") as f:
                    f.write(b"desc")
                program, prefix = ADD[kind]
                code, output = self.run_tool(
                    program, prefix + " C:\\UP\\UP.%s C:\\WORK\\FILE_ID.DIZ" % EXTENSION[kind])
                self.assertEqual(code, 0, output)
                self.assertIn("FILE_ID.DIZ", members(kind, path))
                if kind != "lzh":  # LHA's add line asks for no date keeping
                    self.assertLess(abs(os.stat(path).st_mtime - old), 3)

    def test_adding_a_missing_file_fails(self):
        for kind in ("zip", "arj", "lzh"):
            with self.subTest(kind=kind):
                require_tool(self, TOOL[kind])
                self.archive(kind, "UP." + EXTENSION[kind], {"readme.txt": b"r"})
                program, prefix = ADD[kind]
                code, output = self.run_tool(
                    program, prefix + " C:\\UP\\UP.%s C:\\WORK\\NONE.TXT" % EXTENSION[kind])
                self.assertGreater(code, 0, output)
                code, output = self.run_tool(
                    program, prefix + " Q:\\UP\\UP.%s C:\\WORK\\NONE.TXT" % EXTENSION[kind])
                self.assertGreater(code, 0, output)

    def test_deleting_members_as_dos_names_them(self):
        for kind in ("zip", "arj", "lzh"):
            with self.subTest(kind=kind):
                require_tool(self, TOOL[kind])
                path = self.archive(kind, "DEL." + EXTENSION[kind],
                                    {"setup.exe": b"s", "keep.txt": b"k", "sub/setup.exe": b"t",
                                     "Long Name.txt": b"l"})
                program, prefix = DELETE[kind]
                code, output = self.run_tool(program, prefix + " C:\\UP\\DEL.%s SETUP.EXE" % EXTENSION[kind])
                self.assertEqual(code, 0, output)
                # The member in the subdirectory stays, as the tester only
                # lists the top level.
                self.assertNotIn("setup.exe", members(kind, path))
                self.assertIn("sub/setup.exe", members(kind, path))
                code, output = self.run_tool(program, prefix + " C:\\UP\\DEL.%s LONG_NAM.TXT" % EXTENSION[kind])
                self.assertEqual(code, 0, output)
                self.assertEqual(members(kind, path), ["keep.txt", "sub/setup.exe"])
                code, output = self.run_tool(program, prefix + " C:\\UP\\DEL.%s SETUP.EXE" % EXTENSION[kind])
                self.assertGreater(code, 0, output)
                code, output = self.run_tool(program, prefix + " C:\\UP\\NONE.%s SETUP.EXE" % EXTENSION[kind])
                self.assertGreater(code, 0, output)

    def test_changes_leave_nothing_beside_the_archive(self):
        for kind in ("zip", "arj", "lzh"):
            with self.subTest(kind=kind):
                require_tool(self, TOOL[kind])
                shutil.rmtree(self.up)
                os.mkdir(self.up)
                name = "DEMO." + EXTENSION[kind]
                path = self.archive(kind, name, {"readme.txt": b"r", "setup.exe": b"s"})
                # A file named as an archiver's backup (DEMO.bak) must survive.
                with open(os.path.join(self.up, "DEMO.bak"), "wb") as f:
                    f.write(b"someone else's")
                with open(os.path.join(self.work, "FILE_ID.DIZ"), "wb") as f:
                    f.write(b"desc")
                program, prefix = ADD[kind]
                code, output = self.run_tool(program, prefix + " C:\\UP\\%s C:\\WORK\\FILE_ID.DIZ" % name)
                self.assertEqual(code, 0, output)
                program, prefix = DELETE[kind]
                code, output = self.run_tool(program, prefix + " C:\\UP\\%s SETUP.EXE" % name)
                self.assertEqual(code, 0, output)
                self.assertEqual(sorted(os.listdir(self.up)), sorted(["DEMO.bak", name]))
                with open(os.path.join(self.up, "DEMO.bak"), "rb") as f:
                    self.assertEqual(f.read(), b"someone else's")
                self.assertEqual(members(kind, path), ["FILE_ID.DIZ", "readme.txt"])

    def test_a_failed_change_leaves_the_archive_as_it_was(self):
        for kind in ("zip", "arj", "lzh"):
            with self.subTest(kind=kind):
                require_tool(self, TOOL[kind])
                shutil.rmtree(self.up)
                os.mkdir(self.up)
                path = self.archive(kind, "SAME." + EXTENSION[kind], {"readme.txt": b"r"})
                with open(path, "rb") as f:
                    before = f.read()
                program, prefix = ADD[kind]
                code, output = self.run_tool(
                    program, prefix + " C:\\UP\\SAME.%s C:\\WORK\\NONE.TXT" % EXTENSION[kind])
                self.assertGreater(code, 0, output)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), before)
                self.assertEqual(os.listdir(self.up), ["SAME." + EXTENSION[kind]])

    def test_lha_writes_archives_that_lhasa_tests_and_extracts(self):
        """LHA.EXE's own writer: a new archive of mixed, repetitive, random
        and empty files at header level 1 as LHA 2.x writes it, an
        advertisement added to a real LHA 2.13 self-extracting archive with
        the program in front kept, and a member replaced in place."""
        require_tool(self, "lhasa")
        rng = random.Random(4)
        files = {"EMPTY.TXT": b"", "NOISE.BIN": bytes(rng.getrandbits(8) for _ in range(40000)),
                 "TEXT.TXT": b"".join(b"line %d of the upload\r\n" % (i % 97) for i in range(20000)),
                 os.path.join("SUB", "DEEP", "ABCDEFGH.XYZ"): b"z" * 100000}
        for rel, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(self.work, rel)), exist_ok=True)
            with open(os.path.join(self.work, rel), "wb") as f:
                f.write(data)
        code, output = self.run_tool("LHA.EXE", "a -m -r C:\\UP\\NEW.LZH")
        self.assertEqual(code, 0, output)
        path = os.path.join(self.up, "NEW.LZH")
        with open(path, "rb") as f:
            head = f.read(64)
        self.assertEqual(head[20], 1)  # header level 1
        self.assertEqual(subprocess.run(["lhasa", "t", path], stdout=subprocess.DEVNULL).returncode, 0)
        shutil.rmtree(self.work)
        os.mkdir(self.work)
        code, output = self.run_tool("LHA.EXE", "x -m1 C:\\UP\\NEW.LZH")
        self.assertEqual(code, 0, output)
        self.assertEqual({k: v for k, v in self.tree().items() if v != "d"}, files)

        sfx = os.path.join(self.up, "SFX.EXE")
        corpus_dos_path(self, "lzh", "lha213", "sfx.exe")
        shutil.copyfile(corpus("lzh", "lha213", "sfx.exe"), sfx)
        with open(sfx, "rb") as f:
            before = f.read()
        stub = before.index(b"-lh5-") - 2
        with open(os.path.join(self.work, "AD.TXT"), "wb") as f:
            f.write(b"Call our board\r\n")
        code, output = self.run_tool("LHA.EXE", "a -m -r C:\\UP\\SFX.EXE C:\\WORK\\AD.TXT")
        self.assertEqual(code, 0, output)
        with open(sfx, "rb") as f:
            after = f.read()
        self.assertEqual(after[:stub], before[:stub])
        self.assertEqual(members("lzh", sfx), ["AD.TXT", "GPL-2"])
        code, output = self.run_tool("LHA.EXE", "t -m C:\\UP\\SFX.EXE")
        self.assertEqual(code, 0, output)
        # Adding AD.TXT again replaces it where it stands.
        with open(os.path.join(self.work, "AD.TXT"), "wb") as f:
            f.write(b"Call our board today\r\n")
        code, output = self.run_tool("LHA.EXE", "a -m -r C:\\UP\\SFX.EXE C:\\WORK\\AD.TXT")
        self.assertEqual(code, 0, output)
        self.assertEqual(members("lzh", sfx), ["AD.TXT", "GPL-2"])
        out = subprocess.run(["lhasa", "p", sfx, "ad.txt"], stdout=subprocess.PIPE).stdout
        self.assertIn(b"Call our board today", out)

    def test_a_read_only_archive_is_not_changed(self):
        for kind in ("zip", "arj", "lzh"):
            with self.subTest(kind=kind):
                require_tool(self, TOOL[kind])
                path = self.archive(kind, "RO." + EXTENSION[kind], {"readme.txt": b"r"})
                with open(os.path.join(self.work, "AD.TXT"), "wb") as f:
                    f.write(b"ad")
                os.chmod(path, 0o444)
                program, prefix = ADD[kind]
                code, output = self.run_tool(program, prefix + " C:\\UP\\RO.%s C:\\WORK\\AD.TXT" % EXTENSION[kind])
                self.assertGreater(code, 0, output)
                self.assertEqual(members(kind, path), ["readme.txt"])
                os.chmod(path, 0o640)
                code, output = self.run_tool(program, prefix + " C:\\UP\\RO.%s C:\\WORK\\AD.TXT" % EXTENSION[kind])
                self.assertEqual(code, 0, output)
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o640)

    def test_uploads_without_an_extension(self):
        for kind in ("zip", "arj", "lzh"):
            with self.subTest(kind=kind):
                require_tool(self, TOOL[kind])
                shutil.rmtree(self.up)
                os.mkdir(self.up)
                shutil.rmtree(self.work)
                os.mkdir(self.work)
                made = self.archive(kind, "MADE." + EXTENSION[kind], {"readme.txt": b"r"})
                path = os.path.join(self.up, "DEMO")
                os.rename(made, path)
                program, prefix = TEST[kind]
                code, output = self.run_tool(program, prefix + " C:\\UP\\DEMO")
                self.assertEqual(code, 0, output)
                program, prefix = EXTRACT[kind]
                code, output = self.run_tool(program, prefix + " C:\\UP\\DEMO")
                self.assertEqual(code, 0, output)
                self.assertEqual(self.tree(), {"README.TXT": b"r"})
                program, prefix = ADD[kind]
                code, output = self.run_tool(program, prefix + " C:\\UP\\DEMO C:\\WORK\\README.TXT")
                self.assertEqual(code, 0, output)
                self.assertEqual(os.listdir(self.up), ["DEMO"])

    def test_arj_comment_lines_are_not_members(self):
        require_tool(self, "arj")
        path = self.archive("arj", "FAKE.ARJ", {"keep.txt": b"k"})
        with open(os.path.join(self.root, "CMT.TXT"), "wb") as f:
            f.write(b"001) SETUP.EXE\r\n")
        code, output = self.run_tool("ARJ.EXE", "c -zC:\\CMT.TXT C:\\UP\\FAKE.ARJ")
        self.assertEqual(code, 0, output)
        code, output = self.run_tool("ARJ.EXE", "d -y C:\\UP\\FAKE.ARJ SETUP.EXE")
        self.assertGreater(code, 0, output)
        self.assertEqual(members("arj", path), ["keep.txt"])

    def test_zip_comment_from_standard_input(self):
        require_tool(self, "zip")
        path = self.archive("zip", "CMT.ZIP", {"a.txt": b"a"})
        old = dos_time(1995, 6, 7)
        os.utime(path, (old, old))
        comment = os.path.join(self.root, "CMT.TXT")
        with open(comment, "wb") as f:
            f.write(b"Uploaded to The Board\r\nCall 555-1234\r\n")
        with open(comment, "rb") as stdin:
            code, output = self.run_tool("PKZIP.EXE", "-z -k C:\\UP\\CMT.ZIP", stdin=stdin)
        self.assertEqual(code, 0, output)
        with zipfile.ZipFile(path) as z:
            self.assertIn(b"Call 555-1234", z.comment)
            self.assertEqual(z.read("a.txt"), b"a")
        self.assertLess(abs(os.stat(path).st_mtime - old), 3)
        code, output = self.run_tool("PKZIP.EXE", "-z -k C:\\UP\\NONE.ZIP")
        self.assertGreater(code, 0, output)

    def test_arj_comment_from_a_file(self):
        require_tool(self, "arj")
        path = self.archive("arj", "CMT.ARJ", {"a.txt": b"a"})
        with open(os.path.join(self.root, "CMT.TXT"), "wb") as f:
            f.write(b"Uploaded to The Board\r\n")
        code, output = self.run_tool("ARJ.EXE", "c -zC:\\CMT.TXT C:\\UP\\CMT.ARJ")
        self.assertEqual(code, 0, output)
        listing = subprocess.run(["arj", "l", path], stdout=subprocess.PIPE).stdout
        self.assertIn(b"Uploaded to The Board", listing)
        code, output = self.run_tool("ARJ.EXE", "c -zC:\\NONE.TXT C:\\UP\\CMT.ARJ")
        self.assertGreater(code, 0, output)

    def test_bad_command_lines_fail(self):
        for program, tail in (("PKZIP.EXE", "-q C:\\UP\\X.ZIP"), ("PKZIP.EXE", ""),
                              ("PKUNZIP.EXE", "-q C:\\UP\\X.ZIP"), ("PKUNZIP.EXE", ""),
                              ("ARJ.EXE", "q C:\\UP\\X.ARJ"), ("ARJ.EXE", "x -hack C:\\UP\\X.ARJ"),
                              ("LHA.EXE", "q C:\\UP\\X.LZH"), ("LHA.EXE", "")):
            with self.subTest(program=program, tail=tail):
                code, output = self.run_tool(program, tail)
                self.assertGreater(code, 0, output)


if __name__ == "__main__":
    unittest.main()
