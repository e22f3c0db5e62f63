"""sgtcheck behind each board, through a double of that board (board_doubles):
each recipe of its page in doc/boards/ and of sgtcheck(1) taken out of the text and run as
the board runs it, on a good ZIP with FILE_ID.DIZ, a damaged and an infected
one, a long name with blanks and $, a conversion, and a tester stopped by
SIGTERM or killed by SIGKILL in the middle of its pass. Whatever happens the
board publishes the good file under its name (Synchronet: with a line of at
most 58 characters) and nothing else; what did not pass is in SiftGate's
holding or virus directory, a killed run's upload after the next run."""

import os
import re
import shutil
import signal
import tempfile
import unittest

import board_doubles
from sgt_harness import SOURCE_DIR, damage_file
from sgtcheck_board import EICAR, SGTCHECK, CheckCase
from test_sgtcheck import MEMBERS, indented_block_after, require_clamscan

LONG_DIZ_LINE = "The Demo of the Year, ninety-three, from the best group of the scene"
DIZ = (LONG_DIZ_LINE + "\r\nsecond line of the DIZ\r\n").encode()
DESCRIPTION = "Caller typed this"
BOARDS = ("synchronet", "mystic", "wwiv", "maximus")


def board_page(name):
    """The text of a board's page, doc/boards/NAME.md."""
    with open(os.path.join(SOURCE_DIR, "doc", "boards", name + ".md")) as f:
        return f.read()


def page_recipes():
    synchronet = indented_block_after(board_page("synchronet"), "**Synchronet** (SCFG")
    mystic = indented_block_after(board_page("mystic"), "**Mystic** (System Configuration")
    wwiv = indented_block_after(board_page("wwiv"), "**WWIV 5**")
    maximus = indented_block_after(board_page("maximus"), "**Maximus**")
    return {
        "synchronet": re.search(r"^Command Line +(.*)$", synchronet, re.M).group(1),
        "mystic": re.search(r"^Command Line +(.*)$", mystic, re.M).group(1),
        "wwiv": re.search(r"^UPLOAD_CMD = (.*)$", wwiv, re.M).group(1),
        "maximus": maximus.strip() + "\n",
    }


def man_recipes():
    with open(os.path.join(SOURCE_DIR, "man", "sgtcheck.1")) as f:
        page = f.read()
    boards = page.split(".SH BOARDS\n", 1)[1].split(".SH ", 1)[0]

    def block(title):
        text = boards.split(".SS %s\n" % title, 1)[1]
        return text.split(".nf\n", 1)[1].split(".fi\n", 1)[0].replace("\\-", "-").replace("\\e", "\\")

    return {
        "synchronet": re.search(r"^Command Line +(.*)$", block("Synchronet"), re.M).group(1),
        "mystic": block("Mystic").strip(),
        "wwiv": re.search(r"^UPLOAD_CMD = (.*)$", block("WWIV"), re.M).group(1),
        "maximus": block("Maximus").strip() + "\n",
    }


class BoardCase(CheckCase):
    def setUp(self):
        super().setUp()
        board = self.board
        self.node = os.path.join(board.root, "node1")
        os.makedirs(self.node)
        board.configure(add_statistics="Y")

    def installed(self, recipe):
        """The recipe with the built program and this board's SGT.CFG."""
        return recipe.replace("/usr/bin/sgtcheck", SGTCHECK).replace("/etc/siftgate/SGT.CFG", self.board.config)

    def environment(self, **extra):
        return self.board.environment(SGT_CLAMAV_DB=self.board.database,
                                      SGT_CLAMD_CONF=os.path.join(self.board.root, "no-clamd.conf"), **extra)

    def run_board(self, name, recipe, upload, kill=None, env=None):
        environment = self.environment(**(env or {}))
        command = self.installed(recipe)
        if name == "synchronet":
            return board_doubles.synchronet(command, upload, DESCRIPTION, self.node, environment, kill=kill)
        if name == "mystic":
            return board_doubles.mystic(command, upload, environment, kill=kill)
        if name == "wwiv":
            return board_doubles.wwiv(command, upload, environment, kill=kill)
        batch = os.path.join(self.board.root, "maxcheck")
        with open(batch, "w") as f:
            f.write(command)
        os.chmod(batch, 0o755)
        return board_doubles.maximus(batch, upload, environment, kill=kill)

    def held(self, directory=r"C:\HOLD"):
        """The held files, SiftGate's own records of them left out."""
        return sorted(n for n in os.listdir(self.board.host(directory)) if n != ".siftgate")

    def area(self):
        """Everything in the file area, hidden entries included."""
        return sorted(os.listdir(self.board.up))

    def slow_scanner(self):
        """A scanner that marks its start and then takes its time: a pass to
        stop in the middle."""
        tool = self.board.host(r"C:\TOOLS\SLOW.EXE")
        os.makedirs(os.path.dirname(tool), exist_ok=True)
        marker = os.path.join(self.board.root, "scanning")
        with open(tool, "w") as f:
            f.write("#!/bin/sh\ntouch '%s'\nsleep 60\nexit 0\n" % marker)
        os.chmod(tool, 0o755)
        self.board.configure(scanner_path=r"C:\TOOLS\SLOW.EXE")
        return lambda: os.path.exists(marker)


class Recipes(BoardCase):
    def test_the_recipes_fit_their_boards_and_agree(self):
        pages, man = page_recipes(), man_recipes()
        self.assertEqual(pages, man)
        line = pages["synchronet"]
        self.assertLessEqual(len(line), 100)  # LEN_CMD
        self.assertNotIn('"', line)  # no shell
        self.assertIn("%F", line)
        block = indented_block_after(board_page("synchronet"), "**Synchronet** (SCFG")
        working = re.search(r"^Working String +(.*)$", block, re.M).group(1)
        self.assertLess(len(working), 40)
        self.assertRegex(block, r"(?m)^Extension +\*$")  # one entry: a converted upload is tested once
        self.assertRegex(block, r"(?m)^Native Executable +Yes$")
        self.assertIn('"%3"', pages["mystic"])
        self.assertTrue(pages["maximus"].startswith("#!/bin/sh\n"))

    def outcomes(self, recipes):
        require_clamscan(self)
        for name in BOARDS:
            recipe = recipes[name]
            for outcome in ("good", "damaged", "infected", "long"):
                with self.subTest(board=name, outcome=outcome):
                    self.setUp()
                    board = self.board
                    board.configure(add_statistics="Y", scanner_path=r"Z:\SCAN.EXE")
                    files = dict(MEMBERS, **{"FILE_ID.DIZ": DIZ})
                    if outcome == "infected":
                        files["EICAR.COM"] = EICAR
                    own = "Cool $tuff `x` (1994).zip" if outcome == "long" else "GOOD.ZIP"
                    upload = board.archive("zip", own, files)
                    if outcome == "damaged":
                        damage_file(upload)
                    seen = self.run_board(name, recipe, upload)
                    if outcome == "long" and name == "mystic":
                        # sh -c expands $tuff and `x` inside "%3": sgtcheck is
                        # handed a path that does not exist and says so; Mystic
                        # flags the upload failed and publishes nothing.
                        self.assertEqual((None, 64), (seen.path, seen.status), seen.stderr)
                        self.assertEqual([own], self.area())
                        continue
                    if outcome in ("good", "long"):
                        self.assertEqual(upload, seen.path, seen.stderr)
                        self.assertEqual([own], self.area())
                        if name == "synchronet":
                            self.assertEqual(LONG_DIZ_LINE[:58].rstrip(), seen.description)
                        continue
                    self.assertIsNone(seen.path, seen.stderr)
                    self.assertEqual([], self.area())
                    where = r"C:\VIRUS" if outcome == "infected" else r"C:\HOLD"
                    self.assertEqual([own], self.held(where))
                    self.assertEqual([], board.work_left())

    def test_page_recipes_through_their_boards(self):
        self.outcomes(page_recipes())

    def test_man_page_recipes_through_their_boards(self):
        self.outcomes(man_recipes())


class Conversion(BoardCase):
    def test_a_conversion_is_published_once_or_not_made(self):
        recipes = page_recipes()
        for name in BOARDS:
            with self.subTest(board=name):
                self.setUp()
                board = self.board
                board.configure(add_statistics="Y", convert_format="ARJ")
                upload = board.archive("zip", "Demo Disk.zip", dict(MEMBERS, **{"FILE_ID.DIZ": DIZ}))
                seen = self.run_board(name, recipes[name], upload)
                if name == "synchronet":
                    # One entry for every file: the converted upload is tested
                    # once, and Synchronet follows the new name.
                    self.assertEqual(os.path.join(board.up, "Demo Disk.arj"), seen.path, seen.stderr)
                    self.assertEqual(["Demo Disk.arj"], self.area())
                    with open(os.path.join(self.node, "sbbsfile.nam"), "rb") as f:
                        self.assertEqual(b"Demo Disk.arj", f.read())
                    continue
                self.assertEqual(upload, seen.path, seen.stderr)
                self.assertEqual(["Demo Disk.zip"], self.area())
                with open(upload, "rb") as f:
                    self.assertEqual(b"PK", f.read(2))
                self.assertEqual(1, seen.stderr.count("is not made"), seen.stderr)


class Kills(BoardCase):
    def test_a_stopped_tester_holds_the_upload_and_publishes_nothing(self):
        recipes = page_recipes()
        for name in BOARDS:
            for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT):
                if name != "synchronet" and sig != signal.SIGTERM:
                    continue
                with self.subTest(board=name, signal=sig):
                    self.setUp()
                    ready = self.slow_scanner()
                    upload = self.board.archive("zip", "Slow One (1995).zip", MEMBERS)
                    seen = self.run_board(name, recipes[name], upload, kill=(sig, ready))
                    if name in ("synchronet", "maximus"):
                        self.assertEqual(4, seen.seen_status, seen.stderr)  # the tester's own status
                    self.assertIsNone(seen.path)
                    self.assertEqual([], self.area())
                    self.assertEqual(["Slow One (1995).zip"], self.held())
                    self.assertEqual([], self.board.work_left())

    def test_a_killed_tester_leaves_nothing_to_publish_and_the_next_run_holds_it(self):
        recipes = page_recipes()
        for name in BOARDS:
            with self.subTest(board=name):
                self.setUp()
                board = self.board
                ready = self.slow_scanner()
                upload = board.archive("zip", "Killed One (1995).zip", MEMBERS)
                seen = self.run_board(name, recipes[name], upload, kill=(signal.SIGKILL, ready))
                self.assertEqual(-signal.SIGKILL, seen.seen_status)  # the tester, or the shell that ran it
                # Synchronet reads the killed tester as 0, yet finds no file.
                self.assertIsNone(seen.path)
                self.assertEqual([], [n for n in self.area() if not n.startswith(".")])
                self.assertEqual([], self.held())
                # The next run, over another upload, holds the killed run's.
                board.configure(add_statistics="Y")
                good = board.archive("zip", "NEXT.ZIP", MEMBERS)
                after = self.run_board(name, recipes[name], good)
                self.assertEqual(good, after.path, after.stderr)
                self.assertEqual(["NEXT.ZIP"], self.area())
                self.assertEqual(["Killed One (1995).zip"], self.held())
                self.assertIn("Killed One (1995).zip was left untested by a run that was killed", after.stderr)
                listing = board.read(r"C:\PCB\REJECTS.TXT").decode("cp437")
                self.assertIn("| (Killed One (1995).zip) was not tested: its test was killed", listing)
                self.assertEqual([], board.work_left())


class OtherDisk(BoardCase):
    """The work directory on another file system than the file area: the
    upload waits in a dot directory beside itself, where a rename reaches."""

    def setUp(self):
        super().setUp()
        if not os.path.isdir("/dev/shm") or os.stat("/dev/shm").st_dev == os.stat(self.board.root).st_dev:
            self.skipTest("no second file system at /dev/shm")
        other = tempfile.mkdtemp(prefix="sgt-other-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, other, True)
        os.makedirs(os.path.join(other, "SGTWORK"))
        self.board.drives["D"] = other
        self.board.configure(add_statistics="Y", work_dir=r"D:\SGTWORK")

    def test_a_pass_a_kill_and_the_next_run(self):
        board = self.board
        recipe = page_recipes()["synchronet"]
        good = board.archive("zip", "Far Away.zip", dict(MEMBERS, **{"FILE_ID.DIZ": DIZ}))
        seen = self.run_board("synchronet", recipe, good)
        self.assertEqual(good, seen.path, seen.stderr)
        self.assertEqual(["Far Away.zip"], self.area())
        self.assertEqual([], os.listdir(board.host(r"D:\SGTWORK")))
        ready = self.slow_scanner()
        board.configure(add_statistics="Y", work_dir=r"D:\SGTWORK", scanner_path=r"C:\TOOLS\SLOW.EXE")
        killed = board.archive("zip", "Killed Far.zip", MEMBERS)
        seen = self.run_board("synchronet", recipe, killed, kill=(signal.SIGKILL, ready))
        self.assertIsNone(seen.path)
        hidden = [n for n in self.area() if n.startswith(".sgtcheck-")]
        self.assertEqual(1, len(hidden), self.area())
        board.configure(add_statistics="Y", work_dir=r"D:\SGTWORK")
        after = self.run_board("synchronet", recipe, board.archive("zip", "NEXT.ZIP", MEMBERS))
        self.assertIsNotNone(after.path, after.stderr)
        self.assertEqual(["Far Away.zip", "NEXT.ZIP"], self.area())
        self.assertEqual(["Killed Far.zip"], self.held())
        self.assertEqual([], os.listdir(board.host(r"D:\SGTWORK")))


class Synchronet(BoardCase):
    def test_every_refusal_keeps_the_upload_from_synchronets_delete(self):
        board = self.board
        cases = [
            ("unknown option", "--bogus %F", None, 64),
            ("missing configuration", "--config /nonexistent/SGT.CFG %F", None, 78),
            ("short configuration", "%F", "short", 78),
        ]
        for title, tail, config, status in cases:
            with self.subTest(case=title):
                self.setUp()
                board = self.board
                if config == "short":
                    with open(board.config, "wb") as f:
                        f.write(b"C:\\PCB\r\n" * 30)
                upload = board.archive("zip", "Kept Safe.zip", MEMBERS)
                recipe = "/usr/bin/sgtcheck --board synchronet --config /etc/siftgate/SGT.CFG " + tail
                if "--config /nonexistent" in tail:
                    recipe = "/usr/bin/sgtcheck --board synchronet " + tail
                seen = self.run_board("synchronet", recipe, upload)
                self.assertEqual(status, seen.status, seen.stderr)
                self.assertIsNone(seen.path)
                kept = [os.path.join(board.host(r"C:\HOLD"), n) for n in self.held()] + \
                       [os.path.join(board.up, n) for n in self.area()]
                self.assertEqual(1, len(kept), (kept, seen.stderr))
                self.assertIn("is kept as " + kept[0], seen.stderr)
                if status == 64:
                    self.assertEqual(r"Kept Safe.zip", os.path.basename(kept[0]))  # SGT.CFG was read
                else:
                    self.assertEqual(".Kept Safe.zip.sgtcheck-kept", os.path.basename(kept[0]))

    def test_the_name_from_sbbsfile_nam_and_the_one_line_description(self):
        board = self.board
        # A %f path with a blank goes through sh -c: $tuff is expanded away,
        # and sgtcheck takes the name Synchronet wrote.
        upload = board.archive("zip", "Big $tuff.zip", dict(MEMBERS, **{"FILE_ID.DIZ": DIZ}))
        recipe = "/usr/bin/sgtcheck --config /etc/siftgate/SGT.CFG %f"  # the board from SBBSCTRL
        seen = self.run_board("synchronet", recipe, upload)
        self.assertEqual(upload, seen.path, seen.stderr)
        with open(os.path.join(self.node, "sbbsfile.des"), "rb") as f:
            line = f.read()
        self.assertEqual(LONG_DIZ_LINE[:58].rstrip().encode(), line)
        # No DIZ: the caller's own words come back (code page 437 kept).
        plain = board.archive("zip", "PLAIN.ZIP", MEMBERS)
        board.configure(add_statistics="N")
        environment = self.environment()
        seen = board_doubles.synchronet(self.installed(recipe), plain, "Caf\u00e9 des Arts", self.node,
                                        environment)
        self.assertEqual(plain, seen.path, seen.stderr)
        with open(os.path.join(self.node, "sbbsfile.des"), "rb") as f:
            self.assertEqual(b"Caf\x82 des Arts", f.read())
        # Code page 437 that reads as UTF-8 too stays what it is.
        other = board.archive("zip", "OTHER.ZIP", MEMBERS)
        seen = board_doubles.synchronet(self.installed(recipe), other, "\u251c\u2310 box", self.node, environment)
        self.assertEqual(other, seen.path, seen.stderr)
        with open(os.path.join(self.node, "sbbsfile.des"), "rb") as f:
            self.assertEqual(b"\xc3\xa9 box", f.read())

    def test_the_description_file_as_percent_s_holds_the_one_line(self):
        board = self.board
        upload = board.archive("zip", "With Diz.zip", dict(MEMBERS, **{"FILE_ID.DIZ": DIZ}))
        recipe = page_recipes()["synchronet"] + " --description-file %s"
        self.assertLessEqual(len(recipe), 100)
        seen = self.run_board("synchronet", recipe, upload)
        self.assertEqual(upload, seen.path, seen.stderr)
        with open(os.path.join(self.node, "sbbsfile.des"), "rb") as f:
            self.assertEqual(LONG_DIZ_LINE[:58].rstrip().encode(), f.read())

    def test_a_link_is_refused_and_nothing_moves(self):
        board = self.board
        secret = os.path.join(board.root, "secret.zip")
        board.archive("zip", "secret.zip", MEMBERS, directory=board.root)
        link = os.path.join(board.up, "free game.zip")
        os.symlink(secret, link)
        seen = self.run_board("synchronet", page_recipes()["synchronet"], link)
        self.assertEqual(64, seen.seen_status, seen.stderr)
        self.assertIn("symbolic link", seen.stderr)
        self.assertTrue(os.path.isfile(secret))
        self.assertEqual([], self.held())


class Presence(BoardCase):
    """WWIV and Maximus: only whether the file is there counts."""

    def test_the_pass_holds_no_handle_of_the_board_and_has_its_own_time_limit(self):
        board = self.board
        tool = board.host(r"C:\TOOLS\FDS.EXE")
        os.makedirs(os.path.dirname(tool))
        fds = os.path.join(board.root, "fds")
        with open(tool, "w") as f:
            # Its own descriptors and those of the sgtcheck that runs it.
            f.write("#!/bin/sh\np=$$\n"
                    "while [ \"$p\" -gt 1 ] && [ \"$(cat /proc/$p/comm)\" != sgtcheck ]; do\n"
                    "  p=$(cut -d' ' -f4 /proc/$p/stat)\ndone\n"
                    "ls -l /proc/$$/fd/ /proc/$p/fd/ >'%s'\nexit 0\n" % fds)
        os.chmod(tool, 0o755)
        board.configure(scanner_path=r"C:\TOOLS\FDS.EXE")
        upload = board.archive("zip", "fdcheck.zip", MEMBERS)
        log = os.path.join(board.root, "hook.log")
        # The BBS's own terminal: a pipe nobody writes, as standard input and output.
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        self.addCleanup(os.close, write_end)
        seen = board_doubles.wwiv(self.installed(page_recipes()["wwiv"]), upload,
                                  self.environment(SGT_LOG=log), on_screen=read_end)
        self.assertEqual(upload, seen.path, seen.stderr)
        with open(fds) as f:
            listing = f.read()
        self.assertNotIn("socket:", listing, "the caller's socket is inherited")
        self.assertNotIn("pipe:[%d]" % os.fstat(read_end).st_ino, listing, "the board's terminal is still held")
        self.assertIn("0 -> /dev/null", listing)
        self.assertIn("2 -> " + log, listing)
        with open(log) as f:
            self.assertIn("verdict=passed", f.read())
        # The time limit: a scanner that takes longer is stopped, the upload held.
        self.setUp()
        self.slow_scanner()
        upload = self.board.archive("zip", "SLOW.ZIP", MEMBERS)
        seen = self.run_board("maximus", page_recipes()["maximus"], upload, env={"SGT_CHECK_TIMEOUT": "1"})
        self.assertEqual((4, None), (seen.seen_status, seen.path), seen.stderr)
        self.assertEqual(["SLOW.ZIP"], self.held())

    def test_a_refusal_leaves_nothing_in_the_area(self):
        board = self.board
        for title, recipe, status, where in (
                ("no configuration", "/usr/bin/sgtcheck --board wwiv --config /nonexistent.cfg '%2' '%3'", 78,
                 "up"),
                ("unquoted words", "/usr/bin/sgtcheck --board wwiv --config /etc/siftgate/SGT.CFG %2 %3 x", 64,
                 "hold")):
            with self.subTest(case=title):
                self.setUp()
                board = self.board
                upload = board.archive("zip", "refused.zip", MEMBERS)
                seen = self.run_board("wwiv", recipe, upload)
                self.assertEqual(status, seen.status, seen.stderr)
                self.assertIsNone(seen.path, seen.stderr)
                if where == "hold":
                    self.assertEqual([], self.area())
                    self.assertEqual(["refused.zip"], self.held())
                else:
                    self.assertEqual([".refused.zip.sgtcheck-kept"], self.area())

    def test_wwiv_finds_the_name_without_regard_to_case(self):
        board = self.board
        upload = board.archive("zip", "MIXED.ZIP", MEMBERS)
        bad = board.archive("zip", "BROKEN.ZIP", MEMBERS)
        damage_file(bad)
        seen = self.run_board("wwiv", page_recipes()["wwiv"], upload)
        self.assertEqual(upload, seen.path, seen.stderr)
        seen = self.run_board("wwiv", page_recipes()["wwiv"], bad)
        self.assertIsNone(seen.path, seen.stderr)
        self.assertEqual(["MIXED.ZIP"], self.area())
        self.assertEqual(["BROKEN.ZIP"], self.held())


if __name__ == "__main__":
    unittest.main()
