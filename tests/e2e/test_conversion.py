"""A passed upload repacked into the board's archive format, given the
board's advertisement file and its archive comment, through whole passes with
the stand-in archivers over Debian's zip, arj and lha; and the upload never
lost when the archiver fails or the disk fills."""

import os
import time
import unittest

from reshaping import (AD_TEXT, COMMENT_TEXT, EXTENSION, FILES, KINDS, ReshapingCase, archive_comment,
                       contents, dos_stamp, kind_of)

# An odd second: the new archive gets the upload's minute with seconds 0.
UPLOAD_TIME = time.mktime((1994, 3, 4, 13, 45, 37, 0, 0, -1))


class Conversion(ReshapingCase):
    def test_each_archive_type_into_each_other_one(self):
        for old in KINDS:
            for new in KINDS:
                if old == new:
                    continue
                with self.subTest(old=old, new=new):
                    self.board.cleanup()
                    self.setUp()
                    self.upload("C:\\UP\\DEMO." + EXTENSION[old], self.make(old), when=UPLOAD_TIME)
                    self.configure(convert_format=EXTENSION[new])
                    self.pass_upload("C:\\UP\\DEMO." + EXTENSION[old])
                    name = "DEMO." + EXTENSION[new]
                    self.assertEqual(self.listing(), [name])
                    path = self.board.host("C:\\UP\\" + name)
                    data = self.board.read("C:\\UP\\" + name)
                    self.assertEqual(kind_of(data), new)
                    self.assertEqual(contents(new, path), FILES)
                    self.assertEqual(dos_stamp(path), (1994, 3, 4, 13, 45, 0))
                    first = self.updesc().split("\r\n")[0]
                    self.assertEqual(first[:12], name.ljust(12))
                    self.assertEqual(first[14:21], "%7d" % len(data))
                    self.assert_success_shown(name)
                    # The work directory is packed with the target's add command.
                    add = {"zip": "PKZIP.EXE -ex -a -k -p -r", "arj": "ARJ.EXE a -y -s1 -r",
                           "lzh": "LHA.EXE a -m -r"}[new]
                    self.assertIn("%s C:\\UP\\%s" % (add, name), self.calls())

    def test_same_type_is_not_converted(self):
        data = self.make("zip")
        self.upload(r"C:\UP\DEMO.ZIP", data)
        self.configure(convert_format="ZIP")
        self.pass_upload(r"C:\UP\DEMO.ZIP")
        self.assertEqual(self.listing(), ["DEMO.ZIP"])
        self.assertEqual(self.board.read(r"C:\UP\DEMO.ZIP"), data)

    def test_a_name_that_already_has_the_targets_extension(self):
        # A ZIP archive uploaded as DEMO.ARJ becomes an ARJ archive of that
        # name; nothing is left beside it.
        self.upload(r"C:\UP\DEMO.ARJ", self.make("zip"))
        self.configure(convert_format="ARJ")
        self.pass_upload(r"C:\UP\DEMO.ARJ")
        self.assertEqual(self.listing(), ["DEMO.ARJ"])
        self.assertEqual(kind_of(self.board.read(r"C:\UP\DEMO.ARJ")), "arj")
        self.assertEqual(contents("arj", self.board.host(r"C:\UP\DEMO.ARJ")), FILES)

    def test_upload_directory_with_a_dot_in_its_name(self):
        self.upload(r"C:\UP.NEW\DEMO.ZIP", self.make("zip"))
        self.configure(convert_format="ARJ")
        self.pass_upload(r"C:\UP.NEW\DEMO.ZIP")
        self.assertEqual(self.listing(r"C:\UP.NEW"), ["DEMO.ARJ"])

    def test_plain_file_packed_with_advertisement_and_comment(self):
        self.upload(r"C:\UP\NOTE.TXT", b"A plain note.\r\n", when=UPLOAD_TIME)
        self.configure(convert_format="ZIP", convert_other="Y", ad_file=r"C:\PCB\BBSAD.TXT",
                       comment_file=r"C:\PCB\CMT.TXT", add_statistics="Y")
        self.pass_upload(r"C:\UP\NOTE.TXT")
        self.assertEqual(self.listing(), ["NOTE.ZIP"])
        path = self.board.host(r"C:\UP\NOTE.ZIP")
        self.assertEqual(contents("zip", path), {"NOTE.TXT": b"A plain note.\r\n", "BBSAD.TXT": AD_TEXT})
        self.assertIn(COMMENT_TEXT.strip(), archive_comment("zip", path))
        self.assertIn("PKZIP.EXE -ex -a -k -p -r C:\\UP\\NOTE.ZIP C:\\UP\\NOTE.TXT", self.calls())
        lines = self.updesc().split("\r\n")
        self.assertEqual(lines[0][:12], "NOTE.ZIP    ")
        self.assertEqual(lines[1], " " * 31 + "| Files:2   Newest:   Oldest:")
        self.assert_success_shown("NOTE.ZIP")

    def test_plain_file_named_like_its_archive(self):
        # Text uploaded as NOTE.ZIP: the ZIP made of it holds it as NOTE.ZIP.
        self.upload(r"C:\UP\NOTE.ZIP", b"Not a ZIP archive.\r\n")
        self.configure(convert_format="ZIP", convert_other="Y")
        self.pass_upload(r"C:\UP\NOTE.ZIP")
        self.assertEqual(self.listing(), ["NOTE.ZIP"])
        self.assertEqual(contents("zip", self.board.host(r"C:\UP\NOTE.ZIP")), {"NOTE.ZIP": b"Not a ZIP archive.\r\n"})

    def test_plain_file_is_not_packed_without_convert_other(self):
        self.upload(r"C:\UP\NOTE.TXT", b"A plain note.\r\n")
        self.configure(convert_format="ZIP", ad_file=r"C:\PCB\BBSAD.TXT")
        self.pass_upload(r"C:\UP\NOTE.TXT")
        self.assertEqual(self.listing(), ["NOTE.TXT"])
        self.assertEqual(self.board.read(r"C:\UP\NOTE.TXT"), b"A plain note.\r\n")
        self.assertEqual(self.calls(), [])

    def test_test_mode_changes_nothing(self):
        data = self.make("zip")
        self.upload(r"C:\UP\DEMO.ZIP", data)
        before = self.updesc()
        self.configure(convert_format="ARJ", ad_file=r"C:\PCB\BBSAD.TXT", comment_file=r"C:\PCB\CMT.TXT",
                       add_statistics="Y")
        self.pass_upload(r"C:\UP\DEMO.ZIP", mode="TEST")
        self.assertEqual(self.listing(), ["DEMO.ZIP"])
        self.assertEqual(self.board.read(r"C:\UP\DEMO.ZIP"), data)
        self.assertEqual(self.updesc(), before)
        self.assertEqual([c for c in self.calls() if not c.startswith("PKUNZIP.EXE")], [])
        self.assert_success_shown("DEMO.ZIP")


class FailedConversion(ReshapingCase):
    """The archiver cannot make the new archive: the upload is still in the
    upload directory with its bytes, and the pass names it as it came."""

    def failing_archiver(self, name, body="exit 1"):
        self.script("C:\\TOOLS\\" + name, "#!/bin/sh\n" + body + "\n")

    def assert_upload_kept(self, name, data):
        self.assertEqual(self.listing(), [name])
        self.assertEqual(self.board.read("C:\\UP\\" + name), data)
        first = self.updesc().split("\r\n")[0]
        self.assertEqual(first[:12], name.ljust(12))
        self.assertEqual(first[14:21], "%7d" % len(data))
        self.assert_success_shown(name)

    def test_archiver_fails(self):
        note = b"A plain note.\r\n"
        # what: upload name, its kind (or bytes), the archiver replaced and
        # its body ({up}: the upload directory's host path), SGT.CFG lines.
        cases = {
            "fails": ("DEMO.ZIP", "zip", "ARJ.EXE", "exit 1", {"convert_format": "ARJ"}),
            # A part of an archive at the new name, then a failure.
            "leaves a part": ("DEMO.ZIP", "zip", "ARJ.EXE", "printf part > '{up}/DEMO.ARJ'; exit 7",
                              {"convert_format": "ARJ"}),
            "killed": ("DEMO.ZIP", "zip", "ARJ.EXE", "kill -9 $$", {"convert_format": "ARJ"}),
            "missing": ("DEMO.ARJ", "arj", None, None, {"convert_format": "LZH", "lha_dir": "C:\\NOWHERE\\"}),
            "plain file": ("NOTE.TXT", note, "PKZIP.EXE", "exit 1",
                           {"convert_format": "ZIP", "convert_other": "Y", "ad_file": r"C:\PCB\BBSAD.TXT"}),
            # The upload went aside to free its name, and comes back.
            "same name": ("DEMO.ARJ", "zip", "ARJ.EXE", "exit 1", {"convert_format": "ARJ"}),
        }
        for what, (name, kind, program, body, config) in cases.items():
            with self.subTest(what):
                self.board.cleanup()
                self.setUp()
                data = kind if isinstance(kind, bytes) else self.make(kind)
                self.upload("C:\\UP\\" + name, data)
                if program:
                    self.failing_archiver(program, body.format(up=self.board.host(r"C:\UP")))
                self.configure(**config)
                self.pass_upload("C:\\UP\\" + name)
                self.assert_upload_kept(name, data)

    def test_another_file_at_the_new_name_is_left_alone(self):
        data = self.make("zip")
        self.upload(r"C:\UP\DEMO.ZIP", data)
        earlier = self.make("arj", {"OTHER.TXT": b"someone else's upload\r\n"})
        self.board.write(r"C:\UP\DEMO.ARJ", earlier)
        self.configure(convert_format="ARJ")
        self.pass_upload(r"C:\UP\DEMO.ZIP")
        self.assertEqual(self.listing(), ["DEMO.ARJ", "DEMO.ZIP"])
        self.assertEqual(self.board.read(r"C:\UP\DEMO.ZIP"), data)
        self.assertEqual(self.board.read(r"C:\UP\DEMO.ARJ"), earlier)

    def test_the_advertisement_goes_into_the_upload_as_it_came(self):
        self.upload(r"C:\UP\DEMO.ZIP", self.make("zip"))
        self.failing_archiver("ARJ.EXE")
        self.configure(convert_format="ARJ", ad_file=r"C:\PCB\BBSAD.TXT")
        self.pass_upload(r"C:\UP\DEMO.ZIP")
        self.assertEqual(self.listing(), ["DEMO.ZIP"])
        self.assertEqual(contents("zip", self.board.host(r"C:\UP\DEMO.ZIP")), dict(FILES, **{"BBSAD.TXT": AD_TEXT}))


class DiskFull(ReshapingCase):
    """The upload directory on a small file system: the upload fits, a
    second archive of its size does not."""

    def assert_same_files(self, found, expected):
        # Names first, then the bytes without a diff of them (which would
        # take minutes for a file of this size).
        self.assertEqual(sorted(found), sorted(expected))
        for name, data in expected.items():
            self.assertTrue(found[name] == data, "%s changed" % name)

    def big_upload(self, kind):
        return self.make(kind, {"RANDOM.BIN": os.urandom(300 * 1024)})

    def test_disk_fills_during_the_conversion(self):
        for old, new in (("zip", "arj"), ("arj", "lzh"), ("lzh", "zip")):
            with self.subTest(old=old, new=new):
                data = self.big_upload(old)
                name = "DEMO." + EXTENSION[old]
                self.upload("C:\\UP\\" + name, b"")
                self.configure(convert_format=EXTENSION[new])
                left = self.run_with_small_disk(r"C:\UP", "480k", "C:\\UP\\" + name, {name: data})
                self.assert_same_files(left, {name: data})
                first = self.updesc().split("\r\n")[0]
                self.assertEqual(first[:12], name.ljust(12))

    def test_disk_fills_while_the_advertisement_is_added(self):
        for kind in KINDS:
            with self.subTest(kind=kind):
                data = self.big_upload(kind)
                name = "DEMO." + EXTENSION[kind]
                self.upload("C:\\UP\\" + name, b"")
                self.configure(ad_file=r"C:\PCB\BBSAD.TXT", add_statistics="Y")
                left = self.run_with_small_disk(r"C:\UP", "480k", "C:\\UP\\" + name, {name: data})
                self.assert_same_files(left, {name: data})


class Advertisement(ReshapingCase):
    def test_added_to_each_archive_type(self):
        for kind in KINDS:
            with self.subTest(kind=kind):
                name = "DEMO." + EXTENSION[kind]
                self.upload("C:\\UP\\" + name, self.make(kind))
                # Leading blanks of the line are not part of the path.
                self.configure(ad_file=r"  C:\PCB\BBSAD.TXT")
                self.pass_upload("C:\\UP\\" + name)
                self.assertEqual(contents(kind, self.board.host("C:\\UP\\" + name)),
                                 dict(FILES, **{"BBSAD.TXT": AD_TEXT}))
                first = self.updesc().split("\r\n")[0]
                self.assertEqual(first[14:21], "%7d" % len(self.board.read("C:\\UP\\" + name)))

    def test_added_after_a_conversion(self):
        for new in KINDS:
            with self.subTest(new=new):
                old = "arj" if new == "zip" else "zip"
                self.upload("C:\\UP\\DEMO." + EXTENSION[old], self.make(old))
                self.configure(convert_format=EXTENSION[new], ad_file=r"C:\PCB\BBSAD.TXT")
                self.pass_upload("C:\\UP\\DEMO." + EXTENSION[old])
                name = "DEMO." + EXTENSION[new]
                self.assertEqual(self.listing(), [name])
                self.assertEqual(contents(new, self.board.host("C:\\UP\\" + name)),
                                 dict(FILES, **{"BBSAD.TXT": AD_TEXT}))
                os.unlink(self.board.host("C:\\UP\\" + name))

    def test_missing_advertisement_file_changes_nothing(self):
        data = self.make("zip")
        self.upload(r"C:\UP\DEMO.ZIP", data)
        self.configure(ad_file=r"C:\PCB\NONE.TXT")
        self.pass_upload(r"C:\UP\DEMO.ZIP")
        self.assertEqual(self.board.read(r"C:\UP\DEMO.ZIP"), data)

    def test_a_picture_gets_none(self):
        self.upload(r"C:\UP\PIC.GIF", b"GIF89a" + b"\0" * 60)
        self.configure(accept_gif="N", convert_format="ZIP", convert_other="Y", ad_file=r"C:\PCB\BBSAD.TXT")
        self.pass_upload(r"C:\UP\PIC.GIF")
        self.assertEqual(self.listing(), ["PIC.GIF"])
        self.assertEqual(self.calls(), [])


class Comment(ReshapingCase):
    def test_zip_and_arj_get_the_comment(self):
        for kind in ("zip", "arj"):
            with self.subTest(kind=kind):
                name = "DEMO." + EXTENSION[kind]
                self.upload("C:\\UP\\" + name, self.make(kind))
                self.configure(comment_file=r"C:\PCB\CMT.TXT")
                self.pass_upload("C:\\UP\\" + name)
                path = self.board.host("C:\\UP\\" + name)
                self.assertIn(COMMENT_TEXT.strip(), archive_comment(kind, path))
                self.assertEqual(contents(kind, path), FILES)
                self.assertFalse(self.board.exists(r"C:\PCB\SGTCMT.BAT"))
                # The size in UPDESC is the size with the comment.
                first = self.updesc().split("\r\n")[0]
                self.assertEqual(first[14:21], "%7d" % len(self.board.read("C:\\UP\\" + name)))

    def test_converted_upload_gets_the_targets_comment(self):
        self.upload(r"C:\UP\DEMO.LZH", self.make("lzh"))
        self.configure(convert_format="ARJ", comment_file=r"C:\PCB\CMT.TXT")
        self.pass_upload(r"C:\UP\DEMO.LZH")
        self.assertIn(COMMENT_TEXT.strip(), archive_comment("arj", self.board.host(r"C:\UP\DEMO.ARJ")))
        self.assertIn("ARJ.EXE c -zC:\\PCB\\CMT.TXT C:\\UP\\DEMO.ARJ", self.calls())

    def test_lzh_is_never_commented(self):
        data = self.make("lzh")
        self.upload(r"C:\UP\DEMO.LZH", data)
        self.configure(comment_file=r"C:\PCB\CMT.TXT")
        self.pass_upload(r"C:\UP\DEMO.LZH")
        self.assertEqual(self.board.read(r"C:\UP\DEMO.LZH"), data)
        # Nor an upload converted to LZH.
        self.upload(r"C:\UP\DEMO.ARJ", self.make("arj"))
        os.unlink(self.board.host(r"C:\UP\DEMO.LZH"))
        self.configure(convert_format="LZH", comment_file=r"C:\PCB\CMT.TXT")
        self.pass_upload(r"C:\UP\DEMO.ARJ")
        self.assertEqual(self.listing(), ["DEMO.LZH"])
        self.assertEqual([c for c in self.calls() if "-z" in c], [])
        self.assertFalse(self.board.exists(r"C:\PCB\SGTCMT.BAT"))

    def test_missing_comment_file_skips_the_step(self):
        data = self.make("zip")
        self.upload(r"C:\UP\DEMO.ZIP", data)
        self.configure(comment_file=r"C:\PCB\NONE.TXT")
        self.pass_upload(r"C:\UP\DEMO.ZIP")
        self.assertEqual(self.board.read(r"C:\UP\DEMO.ZIP"), data)
        self.assertEqual([c for c in self.calls() if "-z" in c], [])



class BesideTheUpload(ReshapingCase):
    """Files beside the upload are no part of the pass: a caller's GAME.$$1
    and OTHER.$$0, another pass's private entries, young or old, stay as they
    are while the upload is converted; the one beside an upload of its own
    stem is told on standard error."""

    def test_nothing_beside_the_upload_is_renamed_or_removed(self):
        beside = {"GAME.$$1": b"a caller's own file\r\n", "OTHER.$$0": b"another caller's\r\n",
                  ".sgt-new-OLD.ARJ": b"another pass's archive", ".sgt-new-NEW.ARJ": b"a young one"}
        for name, data in beside.items():
            self.board.write("C:\\UP\\" + name, data)
        old = time.time() - 3 * 3600
        os.utime(self.board.host("C:\\UP\\.sgt-new-OLD.ARJ"), (old, old))
        self.upload(r"C:\UP\GAME.ZIP", self.make("zip"))
        self.configure(convert_format="ARJ")
        done = self.pass_upload(r"C:\UP\GAME.ZIP")
        self.assertEqual(sorted(os.listdir(self.board.host(r"C:\UP"))), sorted(list(beside) + ["GAME.ARJ"]))
        for name, data in beside.items():
            self.assertEqual(self.board.read("C:\\UP\\" + name), data, name)
        err = done.stderr.decode()
        self.assertIn("GAME.$$1", err)
        self.assertIn("left as it is", err)
        self.assertNotIn("OTHER.$$0", err)


if __name__ == "__main__":
    unittest.main()
