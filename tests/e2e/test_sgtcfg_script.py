"""sgtcfg without the form: --print and --set, as configuration management
calls them, with the form's own rules and a file left as it was on any
refusal; unknown options refused."""

import os
import subprocess
import threading
import time
import unittest

import sgt_harness

SGTCFG = os.path.join(sgt_harness.BIN_DIR, "sgtcfg")


@unittest.skipUnless(os.path.exists(SGTCFG), "sgtcfg is not built")
class ScriptModeCase(sgt_harness.BoardTestCase):
    def setUp(self):
        super().setUp()
        self.board.write_config()

    def sgtcfg(self, *args):
        return self.board.run(*args, program=SGTCFG)

    def printed(self, config="SGT.CFG"):
        result = self.sgtcfg("--print", config)
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = [line.split("\t") for line in result.stdout.decode("cp437").splitlines()]
        self.assertEqual([int(r[0]) for r in rows], list(range(1, 36)))
        return {int(r[0]): (r[1], r[2]) for r in rows}

    def test_print_gives_every_line_with_its_label(self):
        rows = self.printed()
        self.assertEqual(rows[2], ("SIFTGATE Work Directory", r"C:\SGTWORK"))
        self.assertEqual(rows[33][0], "SysOp's Name")
        self.assertEqual(rows[32][1], "000")
        self.assertEqual(rows[23][0], "(Reject listing)")

    def test_accepted_values_are_kept_as_the_form_keeps_them(self):
        cases = [  # assignment, line, stored value
            (r"2=c:\bbs\work\ ", 2, r"C:\BBS\WORK"),       # upper case, backslash and blanks off
            (r"5=c:\pkware", 5, "C:\\PKWARE\\"),           # a program directory gets its backslash
            ("35=640x480x256", 35, "640x480x256"),          # the resolution keeps its case
            ("35=", 35, ""),
            ("33=the sysop", 33, "THE SYSOP"),
            (r"23=c:\pcb\rej.txt", 23, r"C:\PCB\REJ.TXT"),
            ("19=199207", 19, "199207"),
            ("19=", 19, ""),
        ]
        for assignment, line, stored in cases:
            with self.subTest(assignment):
                result = self.sgtcfg("--set", assignment, "SGT.CFG")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.printed()[line][1], stored)
        # Missing directories are made as the form makes them.
        self.assertTrue(os.path.isdir(self.board.host(r"C:\BBS\WORK")))
        self.assertTrue(os.path.isdir(self.board.host(r"C:\PKWARE")))
        self.assertTrue(self.board.read(r"C:\PCB\SGT.CFG").endswith(b"\r\n"))

    def test_a_refused_value_leaves_the_file_and_the_disk_untouched(self):
        before = self.board.read(r"C:\PCB\SGT.CFG")
        cases = [  # assignments, words on standard error
            ([r"2=C:\A"], "MUST be at least 5 characters"),
            ([r"3=WORKDIR"], "format 'C:\\WORKDIR'"),
            (["35=640x480"], "two x"),
            (["20=YES"], "longer than the field's 1 characters"),
            (["11=X"], "line 11"),
            (["32=123"], "line 32"),
            (["36=X"], "36=X"),
            ([r"2=C:\NEWDIR", "35=1x2x3x4"], "two x"),  # one refusal stops the whole set
            (["001=X"], "001=X"),
            # A line end or another control character would split the line:
            # every pass would then refuse a 36-line SGT.CFG.
            (["2=C:\\WORK\rX"], "control character (code 13)"),
            (["17=/A\n/B"], "control character (code 10)"),
            (["21=C:\\AD\r\n.TXT"], "control character (code 13)"),
            (["23=C:\\PCB\\REJ\n.TXT"], "control character (code 10)"),
            (["24=1016\r"], "control character (code 13)"),
            (["33=THE\nSYSOP"], "control character (code 10)"),
            (["33=THE\tSYSOP"], "control character (code 9)"),
            (["23=C:\\" + "X" * 5000], "longer than a DOS path's 79 characters"),
            (["33=" + "X" * 26], "longer than the field's 25 characters"),
            (["19=1990"], "six digits YYYYMM"),
            (["19=ABCDEF"], "six digits YYYYMM"),
            (["19=199213"], "six digits YYYYMM"),
            # A drive the table does not map holds no directory.
            ([r"4=Q:\VIRUSES"], "drive Q: is not in the drive table"),
            ([r"5=Q:\PKWARE"], "drive Q: is not in the drive table"),
            ([r"3=C:\PCB\SGT.CFG"], "a file of that name is there"),
        ]
        for assignments, words in cases:
            with self.subTest(assignments):
                result = self.sgtcfg("--set", *assignments, "SGT.CFG")
                self.assertEqual(result.returncode, 1)
                self.assertIn(words, result.stderr.decode("cp437"))
                self.assertNotIn(b"Created", result.stdout)
                self.assertEqual(self.board.read(r"C:\PCB\SGT.CFG"), before)
        self.assertFalse(os.path.exists(self.board.host(r"C:\NEWDIR")))

    def test_a_directory_that_cannot_be_made_stops_the_save(self):
        before = self.board.read(r"C:\PCB\SGT.CFG")
        locked = self.board.host(r"C:\LOCKED")
        os.mkdir(locked, 0o500)
        self.addCleanup(os.chmod, locked, 0o700)
        if os.access(locked, os.W_OK):
            self.skipTest("running as root: permissions do not stop mkdir")
        result = self.sgtcfg("--set", r"3=C:\LOCKED\HOLD", "SGT.CFG")
        self.assertEqual(result.returncode, 1)
        self.assertIn(r"C:\LOCKED\HOLD could not be created", result.stderr.decode())
        self.assertNotIn(b"Created!", result.stdout)
        self.assertEqual(self.board.read(r"C:\PCB\SGT.CFG"), before)

    def test_a_missing_program_is_a_warning_only(self):
        result = self.sgtcfg("--set", r"16=C:\NONE\SCAN.EXE", "SGT.CFG")
        self.assertEqual(result.returncode, 0)
        self.assertIn("not located", result.stderr.decode())
        self.assertEqual(self.printed()[16][1], r"C:\NONE\SCAN.EXE")

    def test_a_new_file_is_told_and_made(self):
        result = self.sgtcfg("--set", "33=NEW SYSOP", "NEW.CFG")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("new file", result.stderr.decode())
        data = self.board.read(r"C:\PCB\NEW.CFG")
        self.assertEqual(data.count(b"\r\n"), 35)
        self.assertEqual(self.printed("NEW.CFG")[33][1], "NEW SYSOP")

    def test_bad_command_lines_are_refused_with_the_usage(self):
        for args in (["--bogus"], ["--print"], ["--print", "A", "B"], ["--set", "SGT.CFG"],
                     ["--set", "2=C:\\WORKX"], ["--set", "WORK", "SGT.CFG"]):
            with self.subTest(args):
                result = self.sgtcfg(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"Usage: sgtcfg", result.stderr)
                self.assertFalse(os.path.exists(self.board.host(r"C:\PCB\--BOGUS")))

    def test_saves_at_once_never_leave_the_file_missing_or_part_written(self):
        # Two sgtcfg --set loops at once and a reader looking all the time: a
        # pass starting at any moment must find a whole SGT.CFG.
        path = self.board.host(r"C:\PCB\SGT.CFG")
        stop = threading.Event()
        looks = {"all": 0, "missed": 0, "bad": 0}

        def reader():
            while not stop.is_set():
                looks["all"] += 1
                try:
                    with open(path, "rb") as f:
                        data = f.read()
                except FileNotFoundError:
                    looks["missed"] += 1
                    continue
                if data.count(b"\r\n") != 35:
                    looks["bad"] += 1

        def saver(name, results):
            for i in range(25):
                results.append(self.sgtcfg("--set", "33=%s %d" % (name, i), "SGT.CFG").returncode)

        watching = threading.Thread(target=reader)
        watching.start()
        results = []
        savers = [threading.Thread(target=saver, args=(n, results)) for n in ("FIRST", "SECOND")]
        deadline = time.monotonic() + 120
        for t in savers:
            t.start()
        for t in savers:
            t.join(max(1, deadline - time.monotonic()))
        stop.set()
        watching.join(10)
        self.assertEqual(results, [0] * 50)
        self.assertGreater(looks["all"], 50)
        self.assertEqual(looks["missed"], 0, looks)
        self.assertEqual(looks["bad"], 0, looks)
        self.assertEqual(sorted(os.listdir(self.board.host(r"C:\PCB"))),
                         sorted(n for n in os.listdir(self.board.host(r"C:\PCB")) if not n.startswith(".sgt-")))
        self.assertRegex(self.printed()[33][1], r"^(FIRST|SECOND) 24$")

    def test_a_drive_table_typo_is_told_at_start(self):
        # C: given with a colon is left out (and is not the host's root
        # instead): the program says so, and the file cannot be found.
        table = "C:" + self.board.c
        result = self.board.run("--print", r"C:\PCB\SGT.CFG", program=SGTCFG,
                                env={"SGT_DRIVES": table})
        self.assertEqual(result.returncode, 1)
        self.assertIn(('sgtcfg: SGT_DRIVES entry "%s" is not LETTER=DIRECTORY' % table).encode(),
                      result.stderr)
        # siftgate runs no pass then: nothing of the board can be reached, and
        # its result file would land on Z:, the stand-ins' folder.
        stand_ins = sorted(os.listdir(os.path.join(sgt_harness.BUILD_DIR, "dos")))
        done = self.board.siftgate(r"C:\UP\NONE.ZIP", env={"SGT_DRIVES": table})
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"siftgate: SGT_DRIVES maps no drive", done.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(sgt_harness.BUILD_DIR, "dos"))), stand_ins)
        self.assertEqual(self.board.result_files(), [])

    def test_print_of_a_missing_file_fails(self):
        result = self.sgtcfg("--print", "NONE.CFG")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot be read", result.stderr)


if __name__ == "__main__":
    unittest.main()
