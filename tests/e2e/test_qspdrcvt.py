"""QSPDRCVT run as a program on lists in a temporary drive tree."""

import os
import subprocess
import tempfile
import unittest

from sgt_harness import BIN_DIR

QSPDRCVT = os.path.join(BIN_DIR, "qspdrcvt")
ZEROS = b"\0" * 9


def record(v1, v2, v3, v3_flag, v6, v7, v8, v9):
    return (v1.ljust(8)[:8] + v2.ljust(12)[:12] + v3.ljust(3)[:3] + v3_flag + v6.ljust(24)[:24]
            + v7 + v8 + v9).encode("ascii") + ZEROS


class QspdrcvtTest(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.TemporaryDirectory(prefix="sgt-qspdrcvt-")
        self.c = os.path.join(self.tree.name, "c")
        os.makedirs(os.path.join(self.c, "LISTS"))

    def tearDown(self):
        self.tree.cleanup()

    def run_converter(self, *args, cwd=None):
        env = dict(os.environ, SGT_DRIVES="C=" + self.c, SGT_TIMER="fast")
        return subprocess.run([QSPDRCVT, *args], cwd=cwd or self.c, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)

    def write(self, relative, data):
        with open(os.path.join(self.c, relative), "wb") as f:
            f.write(data)

    def read(self, relative):
        with open(os.path.join(self.c, relative), "rb") as f:
            return f.read()

    def test_converts_the_list_in_place(self):
        self.write("LISTS/SPEED.LST",
                   b"ABC,XYZ,20,0,0,Some text,1,Y,0\r\n"
                   b"\"A,B\",LONGER THAN TWELVE,1000,5,5,\"quoted, text\",0,,1\r\n"
                   b"LAST,ENTRY,1,2,3,4,5,6\r\n")
        # An old temporary file must not leak into the result.
        self.write("LISTS/QSDRCVT.$$$", b"#" * 5000)
        result = self.run_converter(r"C:\LISTS\SPEED.LST", cwd=os.path.join(self.c, "LISTS"))
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(self.read("LISTS/SPEED.LST"),
                         record("ABC", "XYZ", "20", "Y", "Some text", "Y", "Y", "N")
                         + record("A,B", "LONGER THAN TWELVE", "100", "Y", "quoted, text", "N", " ", "Y"))
        self.assertFalse(os.path.exists(os.path.join(self.c, "LISTS", "QSDRCVT.$$$")))

    def test_case_of_the_name_is_found_on_the_host(self):
        self.write("LISTS/lower.lst", b"a,b,1,2,3,c,1,d,1\r\n")
        result = self.run_converter(r"  LISTS\LOWER.LST")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(len(self.read("LISTS/lower.lst")), 60)

    def test_missing_input_gives_the_message(self):
        result = self.run_converter("NOSUCH.LST")
        self.assertEqual(result.stderr, b"\r\nError opening `NOSUCH.LST'.\r\n")
        self.assertEqual(result.stdout, b"")
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(os.listdir(self.c), ["LISTS"])

    def test_hostile_input_ends_cleanly(self):
        cases = {
            "no_line_ends": b"A,B,1,2,3,T,1,X,1," * 1000,
            "open_quote": b"A,B,1,2,3,T,1,X,1\r\n\"never closed,B,1,2,3",
            "nul_bytes": b"A\0,B,1,2,3,T\0,1,\0,1\r\n" * 10,
            "commas": b"," * (10 * 1024 * 1024),
            "big_numbers": b"A,B,99999999999999999999,1,1,T,70000,X,-99999\r\n",
        }
        expected_records = {"no_line_ends": 1000, "open_quote": 1, "nul_bytes": 10,
                            "commas": 10 * 1024 * 1024 // 9, "big_numbers": 1}
        for name, data in cases.items():
            with self.subTest(name):
                self.write("LIST.TXT", data)
                result = self.run_converter("LIST.TXT")
                self.assertEqual(result.returncode, 0)
                self.assertEqual(len(self.read("LIST.TXT")), 60 * expected_records[name])


if __name__ == "__main__":
    unittest.main()
