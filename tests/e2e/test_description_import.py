"""The description import through whole passes over real archives: the
archive's FILE_ID.DIZ (before DESC.SDI) replaces the caller's description in
UPDESC, a long UPDESC becomes a FILE_ID.DIZ added to the upload with its own
archiver, and description files of any bytes never break a pass."""

import os
import random
import shutil
import subprocess
import tempfile
import zipfile

import sgt_harness
from sgt_harness import DOS_DIR, BoardTestCase, make_archive, require_tool

TOOL = {"zip": "zip", "arj": "arj", "lzh": sgt_harness.LZH_PACK}
EXTENSION = {"zip": "ZIP", "arj": "ARJ", "lzh": "LZH"}
INDENT = " " * 31 + "| "


def head(name, description):
    """UPDESC's first line as the harness writes it, without its line end."""
    return "%-12s  %7s            %s" % (name, "", description)


def imported(first_line, lines, marker=False):
    """UPDESC as the import writes it from a description file's lines, after
    the first line's 33 columns: the first line (with the marker rule), then
    at most 25 more as continuation lines."""
    first = lines[0] if lines else ""
    if marker:
        first = "/" + first[:45]
        if first.startswith("//"):
            first = first[1:]
    text = first_line[:33] + first + "\r\n"
    for line in lines[1:26]:
        text += INDENT + line + "\r\n"
    return text


def member_bytes(kind, path, name):
    """A member of an archive, read back with Debian's own tools."""
    if kind == "zip":
        with zipfile.ZipFile(path) as z:
            return z.read(name)
    out = tempfile.mkdtemp(prefix="sgt-member-")
    try:
        if kind == "arj":
            subprocess.run(["arj", "e", "-y", path, out + "/", name], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        else:
            sgt_harness.lzh_extract(path, out)
        with open(sgt_harness.extracted_path(out, name), "rb") as f:
            return f.read()
    finally:
        shutil.rmtree(out, ignore_errors=True)


class DescriptionCase(BoardTestCase):
    def setUp(self):
        super().setUp()
        for name in ("PKUNZIP.EXE", "PKZIP.EXE", "ARJ.EXE", "LHA.EXE"):
            if not os.path.exists(os.path.join(DOS_DIR, name)):
                self.skipTest("%s is not built" % name)
        self.scratch = tempfile.mkdtemp(prefix="sgt-description-")
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def upload(self, kind, files, name=None):
        require_tool(self, TOOL[kind])
        name = name or "DEMO." + EXTENSION[kind]
        src = tempfile.mkdtemp(dir=self.scratch)
        make_archive(kind, self.board.host("C:\\UP\\" + name), files, src)
        return name

    def pass_upload(self, name, mode="UPLOAD", **config):
        self.board.write_config(**config)
        done = self.board.siftgate("C:\\UP\\" + name, mode=mode)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.board.result_files(), ["PCBPASS.TXT"])
        return self.board.read(r"C:\PCB\UPDESC").decode("cp437")

    def assertDescription(self, updesc, expected):
        # Columns 1 to 21 (name and size) are the description update's, later
        # in the pass; everything from column 22 on is this stage's.
        self.assertEqual(updesc[21:], expected[21:])
        self.assertEqual(updesc[:12], expected[:12])


class ImportFromTheArchive(DescriptionCase):
    def test_file_id_before_desc_sdi_in_every_archive_type(self):
        for kind in ("zip", "arj", "lzh"):
            with self.subTest(kind=kind):
                name = self.upload(kind, {"FILE_ID.DIZ": b"From the DIZ\r\nIts second line\r\n",
                                          "DESC.SDI": b"From the SDI\r\n", "PROG.EXE": b"MZ" * 50})
                first = head(name, "What the caller typed")
                self.board.write_updesc(name, "What the caller typed")
                updesc = self.pass_upload(name)
                self.assertDescription(updesc, imported(first, ["From the DIZ", "Its second line"]))

    def test_desc_sdi_alone_and_the_screen(self):
        name = self.upload("arj", {"DESC.SDI": b"From the SDI\r\n", "PROG.EXE": b"MZ" * 50})
        first = head(name, "What the caller typed")
        self.board.write_updesc(name, "What the caller typed")
        updesc = self.pass_upload(name)
        self.assertDescription(updesc, imported(first, ["From the SDI"]))

    def test_a_description_in_a_subdirectory_is_not_taken(self):
        name = self.upload("zip", {"DOCS/FILE_ID.DIZ": b"Deep down\r\n", "PROG.EXE": b"MZ" * 50})
        self.board.write_updesc(name, "What the caller typed")
        before = self.board.read(r"C:\PCB\UPDESC").decode("cp437")
        self.assertDescription(self.pass_upload(name), before)

    def test_forty_lines_give_twenty_six(self):
        lines = ["Line %d of the description" % i for i in range(1, 41)]
        name = self.upload("lzh", {"FILE_ID.DIZ": "".join(l + "\r\n" for l in lines).encode()})
        first = head(name, "x")
        self.board.write_updesc(name, "x")
        updesc = self.pass_upload(name)
        self.assertEqual(updesc.count("\r\n"), 26)
        self.assertDescription(updesc, imported(first, lines))

    def test_marker_cases(self):
        sixty = "D" * 60
        cases = [("/ caller", ["Plain first line"], True),
                 ("/ caller", ["/Marked already"], True),
                 ("/ caller", [sixty, "second"], True),
                 ("/HELP ME with this", [sixty], False)]
        for caller, lines, marker in cases:
            with self.subTest(caller=caller, first=lines[0]):
                name = self.upload("zip", {"FILE_ID.DIZ": "".join(l + "\r\n" for l in lines).encode()})
                first = head(name, caller)
                self.board.write_updesc(name, caller)
                updesc = self.pass_upload(name)
                self.assertDescription(updesc, imported(first, lines, marker))
                self.assertEqual(updesc[33:34], "D" if caller.startswith("/HELP ME") else "/")
                self.assertNotEqual(updesc[33:35], "//")

    def test_test_mode_leaves_updesc_alone(self):
        name = self.upload("zip", {"FILE_ID.DIZ": b"From the DIZ\r\n"})
        self.board.write_updesc(name, "What the caller typed")
        before = self.board.read(r"C:\PCB\UPDESC")
        self.pass_upload(name, mode="TEST")
        self.assertEqual(self.board.read(r"C:\PCB\UPDESC"), before)


class FileIdFromUpdesc(DescriptionCase):
    CALLER = [head("%s", "A long description of the upload, typed by the caller"),
              INDENT + "and its second line",
              INDENT + "and a third, with odd bytes: \u00c7\u25a0"]

    def test_made_and_added_in_every_archive_type(self):
        for kind in ("zip", "arj", "lzh"):
            with self.subTest(kind=kind):
                name = self.upload(kind, {"PROG.EXE": b"MZ" * 50})
                lines = [self.CALLER[0] % name] + self.CALLER[1:]
                self.board.write(r"C:\PCB\UPDESC", "".join(l + "\r\n" for l in lines))
                updesc = self.pass_upload(name, make_file_id="Y")
                diz = [l[33:] for l in lines]
                self.assertEqual(member_bytes(kind, self.board.host("C:\\UP\\" + name), "FILE_ID.DIZ"),
                                 "".join(l + "\r\n" for l in diz).encode("cp437"))
                self.assertDescription(updesc, imported(lines[0], diz))

    def test_not_made_from_forty_bytes_or_when_not_asked(self):
        for text, make in (("x" * 38 + "\r\n", "Y"), (head("DEMO.ZIP", "Long enough") + "\r\n", "N")):
            with self.subTest(make=make):
                name = self.upload("zip", {"PROG.EXE": b"MZ" * 50})
                self.board.write(r"C:\PCB\UPDESC", text)
                self.pass_upload(name, make_file_id=make)
                with zipfile.ZipFile(self.board.host(r"C:\UP\DEMO.ZIP")) as z:
                    self.assertEqual(z.namelist(), ["PROG.EXE"])

    def test_not_made_for_an_upload_that_is_no_archive_or_in_test_mode(self):
        line = head("README.TXT", "A long description of the upload, typed by the caller")
        for name, data, mode in (("README.TXT", b"just text\r\n", "UPLOAD"),
                                 ("DEMO.ZIP", None, "TEST")):
            with self.subTest(name=name, mode=mode):
                if data is None:
                    self.upload("zip", {"PROG.EXE": b"MZ" * 50})
                else:
                    self.board.write("C:\\UP\\" + name, data)
                self.board.write(r"C:\PCB\UPDESC", line + "\r\n")
                updesc = self.pass_upload(name, mode=mode, make_file_id="Y")
                self.assertEqual(updesc[21:], line[21:] + "\r\n")
                if data is None:
                    with zipfile.ZipFile(self.board.host(r"C:\UP\DEMO.ZIP")) as z:
                        self.assertEqual(z.namelist(), ["PROG.EXE"])

    def test_an_add_that_fails_still_imports(self):
        # The ZIP directory holds PKUNZIP but no PKZIP: the test and the
        # extraction run, the add fails, and UPDESC is still rewritten.
        path = self.board.write(r"C:\TOOLS\PKUNZIP.EXE",
                                "#!/bin/sh\nexec '%s' \"$@\"\n" % os.path.join(DOS_DIR, "PKUNZIP.EXE"))
        os.chmod(path, 0o755)
        name = self.upload("zip", {"PROG.EXE": b"MZ" * 50})
        line = head(name, "A long description of the upload, typed by the caller")
        self.board.write(r"C:\PCB\UPDESC", line + "\r\n")
        updesc = self.pass_upload(name, make_file_id="Y", zip_dir="C:\\TOOLS\\")
        with zipfile.ZipFile(self.board.host("C:\\UP\\" + name)) as z:
            self.assertEqual(z.namelist(), ["PROG.EXE"])
        self.assertDescription(updesc, imported(line, [line[33:]]))


class AnyBytes(DescriptionCase):
    def test_description_files_and_updesc_of_any_bytes(self):
        rng = random.Random(1993)
        megabyte = bytes(rng.randrange(256) for _ in range(1 << 20)).replace(b"\r", b"").replace(b"\n", b"")
        cases = {
            "binary": bytes(rng.randrange(256) for _ in range(5000)),
            "no line end": b"A" * 3000,
            "megabyte lines": megabyte + b"\r\n" + megabyte,
            "nul bytes": b"\0" * 100 + b"\r\n\0\r\n",
            "ctrl-z first": b"\x1a\r\nhidden\r\n",
        }
        for label, diz in cases.items():
            with self.subTest(label):
                name = self.upload("zip", {"FILE_ID.DIZ": diz})
                self.board.write(r"C:\PCB\UPDESC", diz[:2000])
                self.pass_upload(name)
                # And an UPDESC of those bytes made into a FILE_ID.DIZ.
                name = self.upload("zip", {"PROG.EXE": b"MZ"})
                self.board.write(r"C:\PCB\UPDESC", diz)
                self.pass_upload(name, make_file_id="Y")

    def test_megabyte_first_line_is_cut_at_its_width(self):
        line = b"L" * (1 << 20)
        name = self.upload("zip", {"FILE_ID.DIZ": line + b"\r\n"})
        first = head(name, "x")
        self.board.write_updesc(name, "x")
        updesc = self.pass_upload(name)
        self.assertDescription(updesc, first[:33] + line[:255].decode() + "\r\n")


if __name__ == "__main__":
    import unittest
    unittest.main()
