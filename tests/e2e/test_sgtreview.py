"""sgtreview end to end: passes that hold a damaged, an infected, a
not-allowed upload and one under a hostile long name leave their records
beside them; an entry held before records were kept is listed from the
reject listing; the terminal commands re-test, release and delete with their
exit statuses, two releases at once have one winner; and the web page on a
free port (and on a unix socket) shows hostile text escaped under a strict
Content-Security-Policy, refuses a POST without the token and acts with it."""

import concurrent.futures
import http.client
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

from sgt_harness import BIN_DIR, BUILD_DIR, CHROMIUM, SOURCE_DIR, damage_file, headless_chromium
from sgtcheck_board import EICAR, CheckCase
import test_mirror

SGTREVIEW = os.path.join(BIN_DIR, "sgtreview")
MEMBERS = {"README.TXT": b"Read me.\r\n", "DATA.BIN": bytes(range(256)) * 20}
HOSTILE = "<img src=x onerror=alert(1)><script>alert(1).ZIP"
HOSTILE_DESCRIPTION = "RED</b><script>alert(2)</script>"


class ReviewCase(CheckCase):
    def setUp(self):
        super().setUp()
        if not os.path.exists(SGTREVIEW):
            self.skipTest("sgtreview is not built (no cpp-httplib)")
        self.scanning = os.path.exists("/usr/bin/clamscan")
        if self.scanning:
            self.board.configure(scanner_path=r"Z:\SCAN.EXE", accept_other="N")
        else:
            self.board.configure(accept_other="N")
        self.cfg = self.board.config
        self.log = os.path.join(self.board.root, "review.log")

    def env(self):
        return self.board.environment(SGT_CLAMAV_DB=self.board.database, SGT_LOG=self.log,
                                      SGT_CLAMD_CONF=os.path.join(self.board.root, "no-clamd.conf"))

    def review(self, *args, stdin=None):
        return subprocess.run([SGTREVIEW, *args], env=self.env(), capture_output=True, text=True,
                              timeout=300, input=stdin)

    def hold_uploads(self):
        """A damaged, a not-allowed, an infected (when ClamAV is there) and a
        hostile-named upload held by real passes; one entry of an earlier
        release, without a record."""
        board = self.board
        bad = board.archive("zip", "BAD.ZIP", MEMBERS)
        damage_file(bad)
        self.assertEqual(1, self.check(bad)[0])
        plain = os.path.join(board.up, "NOTES.TXT")
        with open(plain, "wb") as f:
            f.write(b"just text\r\n")
        self.assertEqual(3, self.check(plain)[0])
        if self.scanning:
            virus = board.archive("zip", "VIR.ZIP", {"EICAR.COM": EICAR})
            self.assertEqual(2, self.check(virus)[0])
        hostile = board.archive("zip", HOSTILE, MEMBERS)
        damage_file(hostile)
        description = os.path.join(board.root, "desc.txt")
        with open(description, "w") as f:
            f.write(HOSTILE_DESCRIPTION + "\n")
        self.assertEqual(1, self.check(hostile, "--description-file", description)[0])
        # Held by an earlier release: the file and its listing entry only.
        board.archive("zip", "OLD.ZIP", MEMBERS, directory=board.host(r"C:\HOLD"))
        with open(board.host(r"C:\PCB\REJECTS.TXT"), "ab") as f:
            f.write(b"OLD.ZIP          1234  01-02-99  An old \x1b[5mone\r\n"
                    + b" " * 31 + b"| (OLD.ZIP) has failed integrity testing\r\n"
                    + b" " * 31 + b"| and has been moved to the holding directory.\r\n")

    def serve(self, *address):
        process = subprocess.Popen([SGTREVIEW, "serve", self.cfg, *address, "--upload-dir", self.board.up],
                                   env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(process.stderr.close)
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.wait, 10)
        self.addCleanup(process.kill)
        line = process.stdout.readline().strip()
        self.assertTrue(line, process.stderr.read() if process.poll() is not None else "no address")
        return line

    def entries(self):
        result = self.review("list", self.cfg)
        self.assertEqual(0, result.returncode, result.stderr)
        rows = {}
        for line in result.stdout.splitlines():
            fields = line.split("  ")
            rows[fields[3]] = fields
        return rows


class Records(ReviewCase):
    def test_every_held_upload_has_its_record_beside_it(self):
        self.hold_uploads()
        hold = self.board.host(r"C:\HOLD")
        records = os.listdir(os.path.join(hold, ".siftgate"))
        # Named as the pass held it; the hostile one under sgtcheck's alias.
        self.assertIn("BAD.ZIP.json", records)
        self.assertIn("NOTES.TXT.json", records)
        with open(os.path.join(hold, ".siftgate", "BAD.ZIP.json")) as f:
            record = json.load(f)
        self.assertEqual(("rejected", "damaged"), (record["verdict"], record["reason"]))
        self.assertEqual(self.board.up, record["held"]["upload_dir"])
        self.assertEqual(str(os.stat(os.path.join(hold, "BAD.ZIP")).st_ino), record["held"]["inode"])
        # The status screen as the pass left it, its characters and colours.
        screen, colours = record["held"]["screen"], record["held"]["screen_attributes"]
        self.assertEqual((25, 25), (len(screen), len(colours)))
        self.assertEqual({80}, {len(row) for row in screen})
        self.assertEqual({160}, {len(row) for row in colours})
        self.assertIn("SiftGate", "".join(screen))
        # No file of the board's is left behind the rename.
        self.assertEqual([], [n for n in records if not n.endswith(".json")])
        if self.scanning:
            virus = self.board.host(r"C:\VIRUS")
            with open(os.path.join(virus, ".siftgate", "VIR.ZIP.json")) as f:
                self.assertEqual("virus", json.load(f)["held"]["held_in"])


class Terminal(ReviewCase):
    def test_list_show_retest_release_delete(self):
        self.hold_uploads()
        rows = self.entries()
        self.assertEqual(["damaged"], [rows["BAD.ZIP"][2]])
        self.assertEqual("not_allowed", rows["NOTES.TXT"][1])
        self.assertIn("(held before records were kept)", rows["OLD.ZIP"])
        if self.scanning:
            self.assertEqual("infected", rows["VIR.ZIP"][1])
            self.assertIn("Eicar", rows["VIR.ZIP"][2])
        # The hostile name is found by the record's inode after sgtcheck's rename.
        self.assertEqual("rejected", rows[HOSTILE][1])

        shown = self.review("show", self.cfg, rows[HOSTILE][0])
        self.assertEqual(0, shown.returncode)
        self.assertIn(HOSTILE_DESCRIPTION, shown.stdout)
        self.assertIn("(%s) has failed integrity testing" % HOSTILE, shown.stdout)
        shown = self.review("show", self.cfg, rows["OLD.ZIP"][0])
        # An ANSI sequence in a description cannot reach the sysop's terminal.
        self.assertNotIn("\x1b", shown.stdout)
        self.assertIn("An old ^[[5mone", shown.stdout)
        self.assertIn("README.TXT", shown.stdout)  # unzip's listing

        # Re-test: the damaged one fails again, the old one passes; nothing moves.
        listing_before = self.board.read(r"C:\PCB\REJECTS.TXT")
        self.assertEqual(1, self.review("retest", self.cfg, rows["BAD.ZIP"][0]).returncode)
        retest = self.review("retest", self.cfg, rows["OLD.ZIP"][0])
        self.assertEqual(0, retest.returncode, retest.stdout + retest.stderr)
        self.assertIn("passed", retest.stdout)
        self.assertEqual(listing_before, self.board.read(r"C:\PCB\REJECTS.TXT"))
        self.assertTrue(os.path.exists(self.board.host(r"C:\HOLD\OLD.ZIP")))

        # Release: refused without a passing re-test; the old entry needs its directory.
        self.assertEqual(1, self.review("release", self.cfg, rows["BAD.ZIP"][0]).returncode)
        self.assertEqual(64, self.review("release", self.cfg, rows["OLD.ZIP"][0]).returncode)
        released = self.review("release", self.cfg, rows["OLD.ZIP"][0], "--upload-dir", self.board.up)
        self.assertEqual(0, released.returncode, released.stderr)
        self.assertTrue(os.path.exists(os.path.join(self.board.up, "OLD.ZIP")))
        self.assertIn(b"| (OLD.ZIP) was released by the sysop", self.board.read(r"C:\PCB\REJECTS.TXT"))
        self.assertNotIn("OLD.ZIP", self.entries())
        if self.scanning:
            self.assertEqual(1, self.review("release", self.cfg, rows["VIR.ZIP"][0]).returncode)
            self.assertEqual(64, self.review("release", self.cfg, rows["VIR.ZIP"][0], "--force").returncode)

        # Nothing is ever written over in the upload directory.
        with open(os.path.join(self.board.up, "BAD.ZIP"), "wb") as f:
            f.write(b"a new upload of that name")
        taken = self.review("release", self.cfg, rows["BAD.ZIP"][0], "--force", "--reason", "checked")
        self.assertEqual(73, taken.returncode)
        with open(os.path.join(self.board.up, "BAD.ZIP"), "rb") as f:
            self.assertEqual(b"a new upload of that name", f.read())

        # Delete: asks, needs a reason, is logged.
        self.assertEqual(64, self.review("delete", self.cfg, rows["NOTES.TXT"][0], "--yes").returncode)
        self.assertEqual(1, self.review("delete", self.cfg, rows["NOTES.TXT"][0], "--reason", "junk",
                                        stdin="no\n").returncode)
        deleted = self.review("delete", self.cfg, rows["NOTES.TXT"][0], "--reason", "junk", stdin="yes\n")
        self.assertEqual(0, deleted.returncode, deleted.stderr)
        self.assertFalse(os.path.exists(self.board.host(r"C:\HOLD\NOTES.TXT")))
        self.assertEqual(66, self.review("show", self.cfg, rows["NOTES.TXT"][0]).returncode)
        with open(self.log) as f:
            log = f.read()
        self.assertIn("review=released", log)
        self.assertIn("review=deleted", log)

    def test_ids_from_outside_reach_nothing_else(self):
        self.hold_uploads()
        outside = os.path.join(self.board.root, "outside.zip")
        with open(outside, "wb") as f:
            f.write(b"PK")
        link = self.board.host(r"C:\HOLD\LINK.ZIP")
        os.symlink(outside, link)
        for name in ("../outside.zip", ".siftgate", "LINK.ZIP", "NOSUCH.ZIP"):
            ident = "h" + name.encode().hex()
            with self.subTest(name=name):
                result = self.review("delete", self.cfg, ident, "--reason", "x", "--yes")
                self.assertEqual(66, result.returncode)
        self.assertTrue(os.path.exists(outside))
        self.assertTrue(os.path.islink(link))
        self.assertEqual(66, self.review("show", self.cfg, "x/../../etc").returncode)

    def test_a_planted_record_reaches_the_terminal_as_text_and_releases_nowhere_else(self):
        board = self.board
        bad = board.archive("zip", "BAD.ZIP", MEMBERS)
        damage_file(bad)
        self.assertEqual(1, self.check(bad)[0])
        records = board.host(r"C:\HOLD\.siftgate")
        with open(os.path.join(records, "BAD.ZIP.json")) as f:
            planted = json.load(f)
        escape = "\x1b]0;owned\x07\x1b[2J"
        planted["verdict"] = escape + "rejected"
        planted["reason"] = escape + "damaged"
        outside = os.path.join(board.root, "outside")
        os.makedirs(outside)
        planted["held"]["upload_dir"] = outside
        with open(os.path.join(records, "BAD.ZIP.json"), "w") as f:
            json.dump(planted, f)
        st = os.stat(board.host(r"C:\HOLD\BAD.ZIP"))
        retest = dict(planted, verdict=escape + "passed", reason=escape)
        retest["held"] = dict(planted["held"], held_in="retest", device=str(st.st_dev), inode=str(st.st_ino),
                              time=int(st.st_mtime))
        with open(os.path.join(records, "BAD.ZIP.retest.json"), "w") as f:
            json.dump(retest, f)
        ident = self.entries()["BAD.ZIP"][0]
        for args in (["list", self.cfg], ["show", self.cfg, ident]):
            with self.subTest(args[0]):
                result = self.review(*args)
                self.assertEqual(0, result.returncode, result.stderr)
                self.assertNotIn("\x1b", result.stdout)
                self.assertNotIn("\x07", result.stdout)
        result = self.review("release", self.cfg, ident, "--force", "--reason", "x")
        self.assertEqual(1, result.returncode, result.stdout)
        self.assertEqual([], os.listdir(outside))
        self.assertNotIn("\x1b", result.stdout + result.stderr)
        # A run's parking directory in the work directory (as a record of a
        # parked upload once named), or a holding directory: SiftGate's own.
        parking = os.path.join(board.host(r"C:\SGTWORK"), "S0000123", "UP")
        os.makedirs(parking)
        for directory in (parking, board.host(r"C:\VIRUS")):
            with self.subTest(directory):
                planted["held"]["upload_dir"] = directory
                with open(os.path.join(records, "BAD.ZIP.json"), "w") as f:
                    json.dump(planted, f)
                result = self.review("release", self.cfg, ident, "--force", "--reason", "x")
                self.assertEqual(1, result.returncode, result.stdout)
                self.assertIn("one of SiftGate's own", result.stderr)
                self.assertFalse(os.path.exists(os.path.join(directory, "BAD.ZIP")))

    def test_two_releases_at_once_have_one_winner(self):
        board = self.board
        for i in range(5):
            bad = board.archive("zip", "RACE%d.ZIP" % i, MEMBERS)
            damage_file(bad)
            self.assertEqual(1, self.check(bad)[0])
        ids = [fields[0] for name, fields in self.entries().items()]
        for ident in ids:
            with concurrent.futures.ThreadPoolExecutor(2) as pool:
                results = list(pool.map(lambda _: self.review("release", self.cfg, ident, "--force",
                                                              "--reason", "race"), range(2)))
            codes = sorted(r.returncode for r in results)
            self.assertEqual(0, codes[0])
            self.assertIn(codes[1], (66, 75), [r.stderr for r in results])
        self.assertEqual(sorted("RACE%d.ZIP" % i for i in range(5)),
                         sorted(n for n in os.listdir(board.up) if n.startswith("RACE")))
        self.assertEqual({}, {k: v for k, v in self.entries().items() if k.startswith("RACE")})

    def test_an_upload_parked_for_its_pass_goes_back_to_its_own_directory_and_name(self):
        """Under a board profile the pass sees the upload in a parking
        directory (under an alias for a long name): the record names the
        upload's own directory and name all the same."""
        board = self.board
        cases = [("synchronet", "BSYN.ZIP"), ("mystic", "Long Name (1999).zip"), (None, "Generic Long.zip")]
        for profile, name in cases:
            bad = board.archive("zip", name, MEMBERS)
            damage_file(bad)
            args = ["--board", profile] if profile else []
            env = {"SBBSNODE": board.root} if profile == "synchronet" else None
            self.assertEqual(1, self.check(bad, *args, env=env)[0])
        rows = self.entries()
        for profile, name in cases:
            with self.subTest(name):
                show = self.review("show", self.cfg, rows[name][0])
                self.assertIn("uploaded as: %s in %s\n" % (name, board.up), show.stdout)
                result = self.review("release", self.cfg, rows[name][0], "--force", "--reason", "checked")
                self.assertEqual(0, result.returncode, result.stderr)
                self.assertTrue(os.path.isfile(os.path.join(board.up, name)))

    def test_a_log_fifo_nobody_reads_holds_neither_a_hook_run_nor_an_action(self):
        board = self.board
        bad = board.archive("zip", "BAD.ZIP", MEMBERS)
        damage_file(bad)
        self.assertEqual(1, self.check(bad)[0])
        ident = self.entries()["BAD.ZIP"][0]
        fifo = os.path.join(board.root, "log.fifo")
        os.mkfifo(fifo)
        env = self.board.environment(SGT_CLAMAV_DB=self.board.database, SGT_LOG=fifo,
                                     SGT_CLAMD_CONF=os.path.join(self.board.root, "no-clamd.conf"))
        from sgtcheck_board import SGTCHECK
        cases = [
            ("sgtcheck", [SGTCHECK, "--config", self.cfg, board.archive("zip", "GOOD.ZIP", MEMBERS)], 0),
            ("sgtreview", [SGTREVIEW, "delete", self.cfg, ident, "--reason", "bad", "--yes"], 0),
        ]
        for name, args, status in cases:
            with self.subTest(name):
                try:
                    result = subprocess.run(args, env=env, capture_output=True, timeout=30)
                except subprocess.TimeoutExpired:
                    self.fail("%s waits on the log FIFO" % name)
                self.assertEqual(status, result.returncode, result.stderr)

    def test_a_fifo_as_sgt_cfg_is_refused_at_once(self):
        fifo = os.path.join(self.board.root, "SGT.FIFO")
        os.mkfifo(fifo)
        from sgtcheck_board import SGTCHECK
        cases = [
            ("sgtreview", [SGTREVIEW, "list", fifo]),
            ("sweep", [SGTCHECK, "--sweep", "--config", fifo, self.board.up]),
        ]
        for name, args in cases:
            with self.subTest(name):
                try:
                    result = subprocess.run(args, env=self.env(), capture_output=True, timeout=30)
                except subprocess.TimeoutExpired:
                    self.fail("%s waits on a FIFO as SGT.CFG" % name)
                self.assertEqual(78, result.returncode, result.stderr)

    def test_a_retest_leaves_a_killed_hook_runs_upload_to_the_board(self):
        from test_sgtcheck_hostile import record
        board = self.board
        bad = board.archive("zip", "BAD.ZIP", MEMBERS)
        damage_file(bad)
        self.assertEqual(1, self.check(bad)[0])
        work = board.host(r"C:\SGTWORK")
        leftover = os.path.join(work, "S7777777")
        os.makedirs(os.path.join(leftover, "UP"))
        board.archive("zip", "S0000001.ZIP", MEMBERS, directory=os.path.join(leftover, "UP"))
        with open(os.path.join(leftover, "SGTCHECK.RUN"), "w") as f:
            f.write(record(4, "x:1", os.path.join(board.up, "Killed Upload.zip"),
                           os.path.join(leftover, "UP", "S0000001.ZIP")))
        ident = self.entries()["BAD.ZIP"][0]
        self.assertEqual(1, self.review("retest", self.cfg, ident).returncode)
        self.assertTrue(os.path.exists(os.path.join(leftover, "UP", "S0000001.ZIP")))

    def test_a_fifo_as_the_reject_listing_or_the_dir_file_holds_no_action(self):
        """Nobody reads them: the action ends at once and says what it could
        not write, and the upload is released or deleted all the same."""
        board = self.board
        for name in ("ONE.ZIP", "TWO.ZIP", "SIX.ZIP"):
            bad = board.archive("zip", name, MEMBERS)
            damage_file(bad)
            self.assertEqual(1, self.check(bad)[0])
        ids = {name: fields[0] for name, fields in self.entries().items()}
        listing = board.host(r"C:\PCB\REJECTS.TXT")
        os.unlink(listing)
        os.mkfifo(listing)
        dir_file = os.path.join(board.root, "DIR1")
        os.mkfifo(dir_file)
        cases = [
            ("ONE.ZIP", ["release", self.cfg, ids["ONE.ZIP"], "--force", "--reason", "ok",
                         "--upload-dir", board.up], 0, "the reject listing could not be marked"),
            ("TWO.ZIP", ["release", self.cfg, ids["TWO.ZIP"], "--force", "--reason", "ok",
                         "--upload-dir", board.up, "--dir-file", dir_file], 0,
             "its description could not be written"),
            ("SIX.ZIP", ["delete", self.cfg, ids["SIX.ZIP"], "--reason", "bad"], 0,
             "the reject listing could not be marked"),
        ]
        for name, args, status, words in cases:
            with self.subTest(name):
                try:
                    result = subprocess.run([SGTREVIEW, *args], env=self.env(), capture_output=True,
                                            text=True, timeout=20, input="yes\n")
                except subprocess.TimeoutExpired:
                    self.fail("the action waits on a FIFO")
                self.assertEqual(status, result.returncode, result.stderr)
                self.assertIn(words, result.stdout + result.stderr)
        self.assertTrue(os.path.exists(os.path.join(board.up, "ONE.ZIP")))
        self.assertTrue(os.path.exists(os.path.join(board.up, "TWO.ZIP")))
        self.assertFalse(os.path.exists(board.host(r"C:\HOLD\SIX.ZIP")))


class Web(ReviewCase):
    def test_the_page_shows_hostile_text_as_text_and_acts_only_with_the_token(self):
        self.hold_uploads()
        url = self.serve("--listen", "127.0.0.1:0")
        match = re.fullmatch(r"http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})", url)
        self.assertTrue(match, url)
        base, token = "http://127.0.0.1:%s" % match.group(1), match.group(2)
        with urllib.request.urlopen(url, timeout=30) as response:
            page = response.read().decode()
            csp = response.headers["Content-Security-Policy"]
        self.assertIn("default-src 'none'", csp)
        self.assertIn("script-src 'self'", csp)
        self.assertNotIn("<script>alert", page)
        self.assertNotIn("<img src=x", page)
        self.assertIn("&lt;img src=x onerror=alert(1)&gt;&lt;script&gt;alert(1).ZIP", page)
        for words in ("damaged", "not_allowed", "held before records were kept") + (
                ("infected", "Eicar") if self.scanning else ()):
            self.assertIn(words, page)
        hostile_id = "h" + HOSTILE.encode().hex()
        with urllib.request.urlopen(base + "/entry?id=%s&token=%s" % (hostile_id, token), timeout=30) as r:
            entry = r.read().decode()
        self.assertNotIn("<script>alert(2)", entry)
        self.assertIn("RED&lt;/b&gt;&lt;script&gt;alert(2)&lt;/script&gt;", entry)
        old_id = "h" + b"OLD.ZIP".hex()
        with urllib.request.urlopen(base + "/entry?id=%s&token=%s" % (old_id, token), timeout=30) as r:
            entry = r.read().decode()
        self.assertNotIn("\x1b", entry)
        self.assertIn("An old \u241b[5mone", entry)

        def post(path, **fields):
            data = urllib.parse.urlencode(fields).encode()
            try:
                with urllib.request.urlopen(base + path, data=data, timeout=300) as r:
                    return r.status, r.read().decode()
            except urllib.error.HTTPError as e:
                return e.code, e.read().decode()

        def get_status(path):
            try:
                with urllib.request.urlopen(base + path, timeout=30) as r:
                    return r.status
            except urllib.error.HTTPError as e:
                return e.code

        notes_id = "h" + b"NOTES.TXT".hex()
        self.assertEqual(403, get_status("/"))
        self.assertEqual(403, get_status("/?token=" + "0" * 32))
        self.assertEqual(403, post("/delete", id=notes_id, reason="x", confirm="yes")[0])
        self.assertEqual(403, post("/delete", id=notes_id, reason="x", confirm="yes", token="0" * 32)[0])
        self.assertEqual(405, get_status("/delete?id=%s&reason=x&confirm=yes&token=%s" % (notes_id, token)))
        self.assertTrue(os.path.exists(self.board.host(r"C:\HOLD\NOTES.TXT")))
        # With the token: re-test, release, delete.
        status, body = post("/retest", id=old_id, token=token)
        self.assertEqual(200, status)
        self.assertIn("re-test of OLD.ZIP: passed", body)
        status, body = post("/release", id=old_id, token=token)
        self.assertEqual(200, status, body)
        self.assertTrue(os.path.exists(os.path.join(self.board.up, "OLD.ZIP")))
        self.assertEqual(422, post("/delete", id=notes_id, reason="junk", token=token)[0])
        status, body = post("/delete", id=notes_id, reason="junk", confirm="yes", token=token)
        self.assertEqual(200, status, body)
        self.assertFalse(os.path.exists(self.board.host(r"C:\HOLD\NOTES.TXT")))

    def test_a_unix_socket(self):
        self.hold_uploads()
        path = os.path.join(self.board.root, "review.sock")
        line = self.serve("--socket", path)
        self.assertTrue(line.startswith("unix:%s /?token=" % path), line)
        token = line.rsplit("token=", 1)[1]
        self.assertEqual(0o660, os.stat(path).st_mode & 0o777)

        class UnixConnection(http.client.HTTPConnection):
            def connect(self):
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.settimeout(30)
                self.sock.connect(path)

        connection = UnixConnection("localhost")
        self.addCleanup(connection.close)
        connection.request("GET", "/?token=" + token)
        response = connection.getresponse()
        self.assertEqual(200, response.status)
        self.assertIn("BAD.ZIP", response.read().decode())

    def test_a_socket_left_by_a_stopped_server_is_taken_over_a_live_ones_is_not(self):
        path = os.path.join(self.board.root, "review.sock")
        for stop in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(stop):
                first = subprocess.Popen([SGTREVIEW, "serve", self.cfg, "--socket", path], env=self.env(),
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                self.assertTrue(first.stdout.readline().startswith("unix:"))
                # A second server beside a live one is refused.
                beside = subprocess.run([SGTREVIEW, "serve", self.cfg, "--socket", path], env=self.env(),
                                        capture_output=True, text=True, timeout=30)
                self.assertEqual(70, beside.returncode)
                first.send_signal(stop)
                first.communicate(timeout=30)
                again = subprocess.Popen([SGTREVIEW, "serve", self.cfg, "--socket", path], env=self.env(),
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                line = again.stdout.readline()
                again.kill()
                _, errors = again.communicate(timeout=30)
                self.assertTrue(line.startswith("unix:"), errors)
        # Anything but a socket under that name stays as it is.
        os.unlink(path)
        with open(path, "w") as f:
            f.write("not a socket\n")
        result = subprocess.run([SGTREVIEW, "serve", self.cfg, "--socket", path], env=self.env(),
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(70, result.returncode)
        with open(path) as f:
            self.assertEqual("not a socket\n", f.read())


ARTIFACTS = os.environ.get("SGT_ARTIFACT_DIR", os.path.join(BUILD_DIR, "Testing", "artifacts"))


class Browser(ReviewCase):
    """The page in Debian's headless Chromium, which reaches nothing beyond
    loopback: what its DOM holds after the page's own script ran, and a
    screenshot kept as an artifact."""

    def chromium(self, *args):
        return headless_chromium(os.path.join(self.board.root, "chromium-profile"), *args)

    def test_the_page_in_chromium(self):
        if not os.path.exists(CHROMIUM):
            self.skipTest("chromium is not installed")
        self.hold_uploads()
        url = self.serve("--listen", "127.0.0.1:0")
        dom = self.chromium("--dump-dom", url)
        self.assertIn("Held uploads", dom)
        self.assertIn("&lt;img src=x onerror=alert(1)&gt;&lt;script&gt;alert(1).ZIP", dom)
        self.assertNotIn("<img", dom)
        self.assertEqual(1, dom.count("<script"))  # the page's own review.js
        for words in ("damaged", "not_allowed", "held before records were kept") + (
                ("infected",) if self.scanning else ()):
            self.assertIn(words, dom)
        base, token = url.split("/?token=")
        entry = "%s/entry?id=%s&token=%s" % (base, "h" + HOSTILE.encode().hex(), token)
        dom = self.chromium("--dump-dom", entry)
        self.assertIn("RED&lt;/b&gt;&lt;script&gt;alert(2)&lt;/script&gt;", dom)
        self.assertEqual(1, dom.count("<script"))
        self.assertIn('action="/delete"', dom)
        self.assertIn("Status screen at the end of the pass", dom)
        self.assertRegex(dom, r'<span class="f\d+ b\d">[^<]*SiftGate')
        os.makedirs(ARTIFACTS, exist_ok=True)
        for name, address in (("sgtreview-list.png", url), ("sgtreview-entry.png", entry)):
            shot = os.path.join(ARTIFACTS, name)
            if os.path.exists(shot):
                os.unlink(shot)
            self.chromium("--window-size=1200,900", "--screenshot=" + shot, address)
            with open(shot, "rb") as f:
                self.assertEqual(b"\x89PNG", f.read(4))


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class InTmux(ReviewCase):
    """The terminal face in a real terminal (tmux): the same words and
    outcomes, a delete confirmed at its prompt, and a description's ANSI
    sequence that clears no screen."""

    def test_list_show_retest_release_delete_in_a_terminal(self):
        self.hold_uploads()
        with open(self.board.host(r"C:\PCB\REJECTS.TXT"), "ab") as f:
            f.write(b"CLEAR.ZIP           1  01-02-99  \x1b[2J\x1b[HWIPED\r\n"
                    + b" " * 31 + b"| (CLEAR.ZIP) has failed integrity testing\r\n")
        with open(self.board.host(r"C:\HOLD\CLEAR.ZIP"), "wb") as f:
            f.write(b"not a zip")
        env = self.env()
        env["PATH"] = BIN_DIR + ":/usr/bin:/bin"
        env["PS1"] = "$ "
        tmux = test_mirror.Tmux("bash --norc --noprofile", env)
        self.addCleanup(tmux.close)

        def run(command, expect):
            tmux.run("send-keys", "-t", "m", "-l", command)
            tmux.keys("Enter")
            tmux.wait_for(lambda: any(expect in row for row in tmux.screen()), repr(expect))

        run("clear; sgtreview list %s | cut -c1-70" % self.cfg, "CLEAR.ZIP")
        run("sgtreview show %s h%s; echo shown $?" % (self.cfg, b"CLEAR.ZIP".hex()), "shown 0")
        screen = "\n".join(tmux.screen())
        self.assertIn("^[[2J^[[HWIPED", screen)
        self.assertIn("rejected  damaged  BAD.ZIP", screen)  # the list is still there: nothing cleared it
        run("clear; sgtreview retest %s h%s; echo retest $?" % (self.cfg, b"OLD.ZIP".hex()), "retest 0")
        run("sgtreview release %s h%s --upload-dir %s; echo release $?" % (
            self.cfg, b"OLD.ZIP".hex(), self.board.up), "release 0")
        self.assertIn("released OLD.ZIP to " + os.path.join(self.board.up, "OLD.ZIP"), "\n".join(tmux.screen()))
        run("clear; sgtreview delete %s h%s --reason junk" % (self.cfg, b"CLEAR.ZIP".hex()), "Type yes:")
        run("yes", "deleted CLEAR.ZIP")
        run("echo delete $?", "delete 0")
        self.assertFalse(os.path.exists(self.board.host(r"C:\HOLD\CLEAR.ZIP")))


class Completion(ReviewCase):
    def complete(self, words):
        script = os.path.join(SOURCE_DIR, "dist", "bash-completion", "sgtreview")
        program = 'source %s\nCOMP_WORDS=(%s)\nCOMP_CWORD=%d\n_sgtreview\nprintf "%%s\\n" "${COMPREPLY[@]}"\n' % (
            script, " ".join("'%s'" % w for w in words), len(words) - 1)
        env = self.env()
        env["PATH"] = BIN_DIR + ":" + env.get("PATH", "/usr/bin:/bin")
        done = subprocess.run(["bash", "-c", program], capture_output=True, text=True, timeout=60, env=env,
                              cwd=self.board.root)
        self.assertEqual(0, done.returncode, done.stderr)
        return sorted(line for line in done.stdout.splitlines() if line)

    def test_commands_options_and_ids(self):
        bad = self.board.archive("zip", "BAD.ZIP", MEMBERS)
        damage_file(bad)
        self.assertEqual(1, self.check(bad)[0])
        self.assertEqual(["release", "retest"], self.complete(["sgtreview", "re"]))
        self.assertEqual(["--reason"], self.complete(["sgtreview", "release", "x", "--rea"]))
        self.assertEqual(["h" + b"BAD.ZIP".hex()], self.complete(["sgtreview", "show", self.cfg, "h"]))


if __name__ == "__main__":
    unittest.main()
