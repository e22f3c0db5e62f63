"""The archiver stand-ins test and extract: PKUNZIP.EXE, ARJ.EXE and LHA.EXE with the
command lines the tester builds, on archives made at test time by the real archivers."""

import os
import random
import shutil
import subprocess
import tempfile
import unittest

from sgt_harness import require_tool
from stand_ins import EXTENSION, EXTRACT, SAMPLE, TEST, TOOL, StandInCase, corpus_dos_path, damage, dos_time


class TestAndExtract(StandInCase):
    """Integrity test and extraction as the tester's first stage runs them."""

    def test_good_archives_pass_the_test_and_extract_under_dos_names(self):
        for kind in ("zip", "arj", "lzh"):
            with self.subTest(kind=kind):
                require_tool(self, TOOL[kind])
                shutil.rmtree(self.work)
                os.mkdir(self.work)
                when = dos_time(1993, 5, 17, 10, 30)
                path = self.archive(kind, "DEMO." + EXTENSION[kind], SAMPLE,
                                    dates={r: when for r in SAMPLE})
                program, prefix = TEST[kind]
                code, output = self.run_tool(program, prefix + " C:\\UP\\DEMO." + EXTENSION[kind])
                self.assertEqual(code, 0, output)
                program, prefix = EXTRACT[kind]
                code, output = self.run_tool(program, prefix + " C:\\UP\\DEMO." + EXTENSION[kind])
                self.assertEqual(code, 0, output)
                found = self.tree()
                self.assertEqual(found["README.TXT"], SAMPLE["readme.txt"])
                self.assertEqual(found[os.path.join("DOCS", "GUIDE.DOC")], SAMPLE["Docs/guide.doc"])
                self.assertEqual(found[os.path.join("DOCS", "DEEPER", "NOTES.TXT")], b"notes\r\n")
                self.assert_dos_names()
                # Dates survive to the minute (DOS keeps two-second steps).
                mtime = os.stat(os.path.join(self.work, "README.TXT")).st_mtime
                self.assertLess(abs(mtime - when), 3)
                self.assertFalse([n for n in os.listdir(self.work) if n.startswith(".")])
                os.unlink(path)

    def test_damaged_and_missing_archives_fail_the_test(self):
        for kind in ("zip", "arj", "lzh"):
            with self.subTest(kind=kind):
                require_tool(self, TOOL[kind])
                data = {"big.txt": bytes(range(256)) * 400}
                path = self.archive(kind, "BAD." + EXTENSION[kind], data)
                damage(path)
                program, prefix = TEST[kind]
                code, output = self.run_tool(program, prefix + " C:\\UP\\BAD." + EXTENSION[kind])
                self.assertGreater(code, 0, output)
                code, output = self.run_tool(program, prefix + " C:\\UP\\NONE." + EXTENSION[kind])
                self.assertGreater(code, 0, output)
                code, output = self.run_tool(program, prefix + " Q:\\UP\\NONE." + EXTENSION[kind])
                self.assertGreater(code, 0, output)

    def test_existing_files_are_overwritten(self):
        for kind in ("zip", "arj", "lzh"):
            with self.subTest(kind=kind):
                require_tool(self, TOOL[kind])
                with open(os.path.join(self.work, "README.TXT"), "wb") as f:
                    f.write(b"old contents")
                self.archive(kind, "NEW." + EXTENSION[kind], {"readme.txt": b"new"})
                program, prefix = EXTRACT[kind]
                code, output = self.run_tool(program, prefix + " C:\\UP\\NEW." + EXTENSION[kind])
                self.assertEqual(code, 0, output)
                self.assertEqual(self.tree(), {"README.TXT": b"new"})

    def test_embedded_archives_named_relative_to_the_work_directory(self):
        for kind in ("zip", "arj", "lzh"):
            with self.subTest(kind=kind):
                require_tool(self, TOOL[kind])
                shutil.rmtree(self.work)
                os.mkdir(self.work)
                made = self.archive(kind, "INNER." + EXTENSION[kind], {"inner.txt": b"i"})
                shutil.move(made, os.path.join(self.work, "INNER." + EXTENSION[kind]))
                program, prefix = EXTRACT[kind]
                code, output = self.run_tool(program, prefix + " INNER." + EXTENSION[kind])
                self.assertEqual(code, 0, output)
                self.assertEqual(self.tree()["INNER.TXT"], b"i")

    def test_command_line_variants(self):
        """Target directories, extraction without paths and without
        overwriting, as the DOS archivers take them."""
        other = os.path.join(self.root, "OTHER")
        cases = [
            ("zip", "PKUNZIP.EXE", "-o C:\\UP\\V.ZIP", self.work, {"A.TXT", "B.TXT"}),
            ("zip", "PKUNZIP.EXE", "-o -d C:\\UP\\V C:\\OTHER\\", other, {"A.TXT", "SUB"}),
            ("zip", "PKUNZIP.EXE", "-d C:\\UP\\V.ZIP", self.work, {"A.TXT", "SUB"}),
            ("arj", "ARJ.EXE", "e -y C:\\UP\\V.ARJ", self.work, {"A.TXT", "B.TXT"}),
            ("arj", "ARJ.EXE", "x C:\\UP\\V C:\\OTHER\\ -y", other, {"A.TXT", "SUB"}),
            ("lzh", "LHA.EXE", "e C:\\UP\\V.LZH", self.work, {"A.TXT", "B.TXT"}),
            ("lzh", "LHA.EXE", "x -m C:\\UP\\V C:\\OTHER\\", other, {"A.TXT", "SUB"}),
        ]
        for kind, program, tail, where, names in cases:
            with self.subTest(tail=tail):
                require_tool(self, TOOL[kind])
                for d in (self.work, other):
                    shutil.rmtree(d, ignore_errors=True)
                    os.mkdir(d)
                with open(os.path.join(self.work, "A.TXT"), "wb") as f:
                    f.write(b"old")
                self.archive(kind, "V." + EXTENSION[kind], {"a.txt": b"new", "sub/b.txt": b"b"})
                code, output = self.run_tool(program, tail)
                self.assertEqual(code, 0, output)
                self.assertEqual(set(os.listdir(where)), names)
                with open(os.path.join(self.work, "A.TXT"), "rb") as f:
                    kept = "-d C" in tail and "-o" not in tail
                    self.assertEqual(f.read(), b"old" if kept or where != self.work else b"new")

    def test_named_members_as_dos_names_them(self):
        """Members named after the archive are found without regard to case,
        with their directories; one that is not there is a failure, after
        the others were extracted."""
        for kind in ("zip", "arj", "lzh"):
            require_tool(self, TOOL[kind])
            path = self.archive(kind, "N." + EXTENSION[kind],
                                {"readme.txt": b"r", "Sub/Notes.txt": b"n", "other.txt": b"o"})
            program, prefix = EXTRACT[kind]
            cases = [
                ("README.TXT", 0, {"README.TXT"}),
                ("SUB\\NOTES.TXT", 0, {os.path.join("SUB", "NOTES.TXT")}),
                ("README.TXT NOSUCH.TXT", 1, {"README.TXT"}),
                ("NOSUCH.TXT", 1, set()),
            ]
            for names, failing, expected in cases:
                with self.subTest(kind=kind, names=names):
                    shutil.rmtree(self.work)
                    os.mkdir(self.work)
                    code, output = self.run_tool(program, "%s C:\\UP\\N.%s %s"
                                                 % (prefix, EXTENSION[kind], names))
                    if failing:
                        self.assertGreater(code, 0, output)
                    else:
                        self.assertEqual(code, 0, output)
                    self.assertEqual({k for k, v in self.tree().items() if v != "d"}, expected)
            os.unlink(path)

    def test_zip_member_named_with_its_directory(self):
        self.archive("zip", "N.ZIP", {"Sub/Notes.txt": b"n", "other.txt": b"o"})
        code, output = self.run_tool("PKUNZIP.EXE", "-o -d C:\\UP\\N.ZIP SUB\\NOTES.TXT")
        self.assertEqual(code, 0, output)
        self.assertEqual(self.tree(), {"SUB": "d", os.path.join("SUB", "NOTES.TXT"): b"n"})

    def test_names_become_legal_and_clashing_names_are_both_kept(self):
        files = {
            "Long File Name.text": b"1",
            "long file name.text2": b"2",
            "README.TXT": b"upper",
            "readme.txt": b"lower",
            "a+b=c;d,e[f].txt": b"3",
            "nul.txt": b"device",
            ".profile": b"dot",
            "inner.v2.zip": b"zip",
        }
        require_tool(self, "zip")
        self.archive("zip", "NAMES.ZIP", files)
        code, output = self.run_tool("PKUNZIP.EXE", "-o -d C:\\UP\\NAMES.ZIP")
        self.assertEqual(code, 0, output)
        found = self.tree()
        self.assert_dos_names()
        self.assertEqual(sorted(found.values()), sorted(files.values()))
        self.assertEqual(found["README.TXT"], b"upper")
        self.assertEqual(found["INNER_V2.ZIP"], b"zip")
        self.assertEqual(found["_NUL.TXT"], b"device")
        self.assertEqual(found["PROFILE"], b"dot")

    def test_self_extracting_arj_made_by_arj(self):
        require_tool(self, "arj")
        source = tempfile.mkdtemp(dir=self.scratch)
        with open(os.path.join(source, "a.txt"), "wb") as f:
            f.write(b"inside the sfx")
        subprocess.run(["arj", "a", "-je", "-y", os.path.join(self.up, "SFX"), "a.txt"], cwd=source,
                       check=True, stdout=subprocess.DEVNULL)
        made = [n for n in os.listdir(self.up) if n.upper().startswith("SFX")]
        self.assertEqual(len(made), 1, made)
        os.rename(os.path.join(self.up, made[0]), os.path.join(self.up, "SFX.EXE"))
        code, output = self.run_tool("ARJ.EXE", "t -y C:\\UP\\SFX.EXE")
        self.assertEqual(code, 0, output)
        code, output = self.run_tool("ARJ.EXE", "x -y C:\\UP\\SFX.EXE")
        self.assertEqual(code, 0, output)
        self.assertEqual(self.tree(), {"A.TXT": b"inside the sfx"})

    def test_encrypted_members_fail_without_a_question(self):
        require_tool(self, "zip")
        source = tempfile.mkdtemp(dir=self.scratch)
        with open(os.path.join(source, "secret.txt"), "wb") as f:
            f.write(b"secret")
        subprocess.run(["zip", "-q", "-P", "pass", os.path.join(self.up, "ENC.ZIP"), "secret.txt"],
                       cwd=source, check=True)
        code, output = self.run_tool("PKUNZIP.EXE", "-t C:\\UP\\ENC.ZIP")
        self.assertGreater(code, 0, output)
        # (An empty password passes the check byte once in 256 tries; the
        # member then fails its CRC, so the result is a failure either way.)
        code, output = self.run_tool("PKUNZIP.EXE", "-o -d C:\\UP\\ENC.ZIP")
        self.assertGreater(code, 0, output)
        self.assertNotIn(b"secret", self.tree().values())
        dos = corpus_dos_path(self, "arj", "sharpcompress", "Arj.encrypted.arj")
        code, output = self.run_tool("ARJ.EXE", "t -y " + dos)
        self.assertGreater(code, 0, output)

    def test_self_extracting_lzh_archives(self):
        for rel in (("lzh", "lha213", "sfx.exe"), ("lzh", "lha255e", "sfx.exe"),
                    ("lzh", "lharc113", "sfx.com")):
            with self.subTest(archive="/".join(rel)):
                dos = corpus_dos_path(self, *rel)
                shutil.rmtree(self.work)
                os.mkdir(self.work)
                code, output = self.run_tool("LHA.EXE", "t -m " + dos)
                self.assertEqual(code, 0, output)
                code, output = self.run_tool("LHA.EXE", "x -m1 " + dos)
                self.assertEqual(code, 0, output)
                self.assertIn("GPL-2", self.tree())

    def test_self_extracting_zip_made_by_zip(self):
        require_tool(self, "zip")
        data = random.Random(1).randbytes(10000)  # stored as it is: damage hits it
        path = self.archive("zip", "SFX.ZIP", {"a.txt": data})
        sfx = os.path.join(self.up, "SFX.EXE")
        with open(sfx, "wb") as out, open(path, "rb") as f:
            out.write(b"MZ" + b"\0" * 510 + f.read())
        # Not adjusted first (unzip warns about the bytes in front), then
        # adjusted as zip -A does.
        for adjust in (False, True):
            if adjust:
                subprocess.run(["zip", "-A", "-q", sfx], check=True)
            code, output = self.run_tool("PKUNZIP.EXE", "-t C:\\UP\\SFX.EXE")
            self.assertEqual(code, 0, output)
            code, output = self.run_tool("PKUNZIP.EXE", "-o -d C:\\UP\\SFX.EXE")
            self.assertLessEqual(code, 1, output)
            self.assertEqual(self.tree(), {"A.TXT": data})
        # Damage after the program still fails.
        damage(sfx)
        code, output = self.run_tool("PKUNZIP.EXE", "-t C:\\UP\\SFX.EXE")
        self.assertGreater(code, 0, output)


if __name__ == "__main__":
    unittest.main()
