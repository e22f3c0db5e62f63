"""What the end-to-end tests of the archiver stand-ins on drive Z: (PKUNZIP.EXE,
PKZIP.EXE, ARJ.EXE, LHA.EXE) share: the case that runs one on a temporary
board, the command lines the tester builds, and archives made or damaged at
test time (test_stand_ins_*.py)."""

import os
import shutil
import stat
import struct
import subprocess
import tempfile
import time
import unittest
import zipfile
import zlib

import sgt_harness
from sgt_harness import DOS_DIR

# The shared corpus; SGT_CORPUS_DIR names it where it does not sit beside the
# source tree.
CORPUS_DIR = os.environ.get("SGT_CORPUS_DIR") or sgt_harness.CORPUS_DIR


def corpus(*parts):
    path = os.path.join(CORPUS_DIR, *parts)
    return path if os.path.exists(path) else None


def corpus_dos_path(test, *rel):
    """The corpus file's path on drive D:; the test fails when the corpus
    that sits beside the source tree lacks it."""
    sgt_harness.need_corpus(test, *rel)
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
            cmd = [sgt_harness.LZH_PACK, archive_path] + names
        subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return archive_path


# The tester's command lines, by archive type: (program, prefix).
TEST = {"zip": ("PKUNZIP.EXE", "-t"), "arj": ("ARJ.EXE", "t -y"), "lzh": ("LHA.EXE", "t -m")}
EXTRACT = {"zip": ("PKUNZIP.EXE", "-o -d"), "arj": ("ARJ.EXE", "x -y"),
           "lzh": ("LHA.EXE", "x -m1")}
TOOL = {"zip": "zip", "arj": "arj", "lzh": sgt_harness.LZH_PACK}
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
    out = subprocess.run([sgt_harness.LZH_PACK, "-l", path], stdout=subprocess.PIPE,
                         check=True).stdout.decode()
    return sorted(out.splitlines())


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

