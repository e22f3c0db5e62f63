"""The archiver stand-ins on drive Z: (PKUNZIP.EXE, PKZIP.EXE, ARJ.EXE,
LHA.EXE) run with the command lines the tester builds, on archives made at
test time by the real archivers and on the shared corpus."""

import os
import random
import shutil
import stat
import struct
import subprocess
import tempfile
import time
import unittest
import warnings
import zipfile
import zlib

import sgt_harness
from sgt_harness import DOS_DIR, require_tool

# The shared corpus; SGT_CORPUS_DIR names it where it does not sit beside the
# source tree.
CORPUS_DIR = os.environ.get("SGT_CORPUS_DIR") or sgt_harness.CORPUS_DIR


def corpus(*parts):
    path = os.path.join(CORPUS_DIR, *parts)
    return path if os.path.exists(path) else None


def corpus_dos_path(test, *rel):
    """The corpus file's path on drive D:; the test fails when the corpus
    that sits beside the source tree lacks it."""
    if corpus(*rel) is None:
        test.fail("the corpus is missing %s" % os.path.join(CORPUS_DIR, *rel))
    return "D:\\" + "\\".join(p.upper() for p in rel)


def dos_time(year, month, day, hour=12, minute=0):
    return time.mktime((year, month, day, hour, minute, 0, 0, 0, -1))


class StandInCase(unittest.TestCase):
    """A drive C: in a temporary directory with C:\\UP (uploads) and
    C:\\WORK (the current directory of every run); the corpus is drive D:."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="sgt-standin-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.up = os.path.join(self.root, "UP")
        self.work = os.path.join(self.root, "WORK")
        self.scratch = os.path.join(self.root, "SCRATCH")
        for d in (self.up, self.work, self.scratch):
            os.mkdir(d)

    def run_tool(self, program, tail, cwd=None, extra_env=None, stdin=None):
        path = os.path.join(DOS_DIR, program)
        if not os.path.exists(path):
            self.skipTest("%s is not built" % program)
        env = dict(os.environ)
        drives = "C=" + self.root
        if corpus() is not None:
            drives += ";D=" + corpus()
        env["SGT_DRIVES"] = drives
        env.update(extra_env or {})
        result = subprocess.run([path] + tail.split(), cwd=cwd or self.work, env=env,
                                stdin=stdin if stdin is not None else subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        return result.returncode, result.stdout.decode("latin-1")

    def tree(self, top=None):
        """Every entry below top (default the work directory): relative path
        -> 'd' for a directory, the file's bytes for a file."""
        top = top or self.work
        found = {}
        for dirpath, dirnames, filenames in os.walk(top):
            for name in dirnames + filenames:
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, top)
                st = os.lstat(full)
                self.assertTrue(stat.S_ISREG(st.st_mode) or stat.S_ISDIR(st.st_mode),
                                "%s is neither a file nor a directory" % rel)
                if stat.S_ISREG(st.st_mode):
                    self.assertEqual(st.st_nlink, 1, rel)
                    with open(full, "rb") as f:
                        found[rel] = f.read()
                else:
                    found[rel] = "d"
        return found

    def assert_dos_names(self, top=None):
        legal = set("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'()-@^_`{}~")
        for rel in self.tree(top):
            for part in rel.split(os.sep):
                base, _, ext = part.partition(".")
                self.assertTrue(1 <= len(base) <= 8 and len(ext) <= 3, part)
                self.assertTrue(set(base + ext) <= legal, part)

    def archive(self, kind, name, files, dates=None):
        """A real archive in C:\\UP made from files ({relative name: bytes})."""
        source = tempfile.mkdtemp(dir=self.scratch)
        for rel, data in files.items():
            path = os.path.join(source, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            when = (dates or {}).get(rel)
            if when:
                os.utime(path, (when, when))
        return self._pack(kind, os.path.join(self.up, name), list(files), source)

    def _pack(self, kind, archive_path, names, cwd):
        if kind == "zip":
            cmd = ["zip", "-q", "-X", archive_path] + names
        elif kind == "arj":
            cmd = ["arj", "a", "-y", archive_path] + names
        else:
            cmd = ["jlha", "a", archive_path] + names
        subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return archive_path


# The tester's command lines, by archive type: (program, prefix).
TEST = {"zip": ("PKUNZIP.EXE", "-t"), "arj": ("ARJ.EXE", "t -y"), "lzh": ("LHA.EXE", "t -m")}
EXTRACT = {"zip": ("PKUNZIP.EXE", "-o -d"), "arj": ("ARJ.EXE", "x -y"),
           "lzh": ("LHA.EXE", "x -m1")}
TOOL = {"zip": "zip", "arj": "arj", "lzh": "jlha"}
EXTENSION = {"zip": "ZIP", "arj": "ARJ", "lzh": "LZH"}

SAMPLE = {
    "readme.txt": b"Read me\r\n",
    "Docs/guide.doc": b"guide " * 300,
    "Docs/deeper/notes.txt": b"notes\r\n",
}


def damage(path):
    """Overwrites bytes in the middle of the file's first member data."""
    with open(path, "r+b") as f:
        data = f.read()
        middle = len(data) // 2
        f.seek(middle)
        f.write(bytes((b ^ 0x5A) for b in data[middle:middle + 16]))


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


ADD = {"zip": ("PKZIP.EXE", "-ex -a -k -p -r"), "arj": ("ARJ.EXE", "a -y -s1 -r"),
       "lzh": ("LHA.EXE", "a -m -r")}
DELETE = {"zip": ("PKZIP.EXE", "-d"), "arj": ("ARJ.EXE", "d -y"), "lzh": ("LHA.EXE", "d -m")}


def members(kind, path):
    """Stored member names (files only), as Debian's tools list them."""
    if kind == "zip":
        with zipfile.ZipFile(path) as z:
            return sorted(n for n in z.namelist() if not n.endswith("/"))
    if kind == "arj":
        out = subprocess.run(["arj", "v", path], stdout=subprocess.PIPE, check=True).stdout.decode()
        table = out.split("-" * 12, 1)[1]  # the member table, after the archive comment
        return sorted(line[5:] for line in table.splitlines()
                      if len(line) > 5 and line[:3].isdigit() and line[3:5] == ") ")
    out = subprocess.run(["jlha", "l", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         check=True).stdout.decode()
    lines = out.splitlines()
    rules = [i for i, l in enumerate(lines) if l.startswith("-" * 10)]
    return sorted(l[51:] for l in lines[rules[0] + 1:rules[1]])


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
                # jlha would write DEMO.bak; a file of that name must survive.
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
        require_tool(self, "jlha")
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


def rename_arj_member(path, old, new):
    """Renames a member inside an ARJ archive in place (names of one length),
    with the header's CRC made right again, so that the archive holds a name
    twice as no archiver would write it."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    position = 0
    while True:
        start = data.find(b"\x60\xea", position)
        if start < 0:
            raise AssertionError("no member named %r" % old)
        size = struct.unpack_from("<H", data, start + 2)[0]
        basic = data[start + 4:start + 4 + size]
        first_size = basic[0] if basic else 0
        if size and basic[first_size:first_size + len(old) + 1] == old + b"\0":
            basic[first_size:first_size + len(old)] = new
            data[start + 4:start + 4 + size] = basic
            struct.pack_into("<I", data, start + 4 + size, zlib.crc32(bytes(basic)) & 0xFFFFFFFF)
            break
        position = start + 2
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    unittest.main()
