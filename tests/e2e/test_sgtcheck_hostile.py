"""sgtcheck as a hostile uploader and a faulty machine meet it: a FIFO or a
device where a file is named, an upload that is a link or named like a DOS
device, a scanner that is not there, names another run holds already, a
killed run's leftovers beside a live run's, and what a hook reads back (the
log line of every pass, the words of a refusal)."""

import json
import os
import signal
import subprocess
import time
import unittest

from sgtcheck_board import EICAR, SGTCHECK, CheckCase, validate
from test_sgtcheck import MEMBERS, require_clamscan

BOUND = 30  # seconds; a run that blocks fails here instead of at ctest's limit


def own_identity(pid):
    """host_process_identity for a process: boot id and start time."""
    with open("/proc/sys/kernel/random/boot_id") as f:
        boot = f.read().strip()
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return "%s:%s" % (boot, fields[19])


def record(pid, identity, upload, parked, own_parking=True):
    return "pid=%d\nidentity=%s\nupload=%s\nparked=%s\nown_parking=%d\nend\n" % (
        pid, identity, upload, parked, 1 if own_parking else 0)


class Hostile(CheckCase):
    def test_a_fifo_or_a_device_as_a_named_file_never_blocks(self):
        board = self.board
        upload = board.archive("zip", "Some Upload.zip", MEMBERS)
        fifo = os.path.join(board.root, "fifo")
        os.mkfifo(fifo)
        # A character device as the description file is an empty description
        # whose finished text goes through to the device (as for --json); a
        # FIFO is never waited on.
        for option, named, status in (("--config", fifo, 78), ("--description-file", fifo, 64),
                                      ("--config", "/dev/zero", 78), ("--description-file", "/dev/zero", 0)):
            with self.subTest(option=option, named=named):
                words = [option, named] if option != "--config" else []
                if option == "--config":
                    board.config = named
                result = board.sgtcheck(upload, *words, timeout=BOUND)
                board.configure()
                self.assertEqual(status, result.returncode, result.stderr)
                if status != 0:
                    self.assertIn("is not a regular file", result.stderr.decode())
                self.assertEqual(["Some Upload.zip"], os.listdir(board.up))
                self.assertEqual([], board.work_left())

    def test_an_upload_that_is_a_fifo_or_a_directory_is_refused(self):
        board = self.board
        fifo = os.path.join(board.up, "pipe.zip")
        os.mkfifo(fifo)
        os.makedirs(os.path.join(board.up, "folder.zip"))
        for upload in (fifo, os.path.join(board.up, "folder.zip")):
            with self.subTest(upload=upload):
                result = board.sgtcheck(upload, "--board", "synchronet", timeout=BOUND)
                self.assertEqual(64, result.returncode, result.stderr)
                self.assertIn("is not a regular file", result.stderr.decode())
        self.assertEqual(["folder.zip", "pipe.zip"], sorted(os.listdir(board.up)))
        self.assertEqual([], board.work_left())

    def test_an_upload_that_is_a_link_is_refused_and_nothing_moves(self):
        board = self.board
        secret = board.archive("zip", "private.zip", MEMBERS, directory=board.root)
        link = os.path.join(board.up, "free game.zip")
        os.symlink(secret, link)
        status, verdict, stderr = self.check(link)
        self.assertEqual((64, "not_run", "usage"), (status, verdict["verdict"], verdict["reason"]))
        self.assertIsNone(verdict["path"])
        self.assertIn("symbolic link", stderr)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.path.getsize(secret), os.stat(link).st_size)
        self.assertEqual([], os.listdir(board.host(r"C:\HOLD")))
        self.assertEqual([], board.work_left())

    def test_an_upload_named_like_a_device_is_read_under_an_alias(self):
        require_clamscan(self)
        board = self.board
        board.configure(scanner_path=r"Z:\SCAN.EXE")
        for name in ("NUL", "CON", "AUX", "PRN", "COM1.ZIP", "LPT1.ZIP", "NUL.ZIP", "CLOCK$", "COM2.ARJ"):
            with self.subTest(name=name):
                kind = "arj" if name.endswith(".ARJ") else "zip"
                made = board.archive(kind, "made." + kind, {"EICAR.COM": EICAR, "README.TXT": b"hi\r\n"})
                upload = os.path.join(board.up, name)
                os.rename(made, upload)
                status, verdict, stderr = self.check(upload)
                self.assertEqual((2, "infected"), (status, verdict["verdict"]), stderr)
                self.assertEqual(os.path.join(board.host(r"C:\VIRUS"), name), verdict["path"])
                os.unlink(verdict["path"])

    def test_a_missing_scanner_is_not_scanned_and_held(self):
        board = self.board
        for scanner in (r"Z:\SCANN.EXE", r"Q:\SCAN.EXE"):
            with self.subTest(scanner=scanner):
                board.configure(scanner_path=scanner)
                upload = board.archive("zip", "Unscanned One.zip", MEMBERS)
                status, verdict, stderr = self.check(upload)
                self.assertEqual((4, "error", "not_scanned"), (status, verdict["verdict"], verdict["reason"]))
                self.assertIn("was not virus scanned", stderr)
                held = os.path.join(board.host(r"C:\HOLD"), "Unscanned One.zip")
                self.assertEqual(held, verdict["path"])
                self.assertEqual([], os.listdir(board.up))
                self.assertIn(b"was not virus scanned", board.read(r"C:\PCB\REJECTS.TXT"))
                os.unlink(held)
        # No scanner configured at all stays the contract of a board without one.
        board.configure(scanner_path="")
        upload = board.archive("zip", "Plain One.zip", MEMBERS)
        status, verdict, _ = self.check(upload)
        self.assertEqual((0, "passed"), (status, verdict["verdict"]))


class TakenNames(CheckCase):
    """Names another run holds: left alone, and the pass still runs."""

    def run_as_pid(self, upload, prepare, *options, env=None):
        """Runs sgtcheck under a shell that first makes what prepare(pid)
        returns (directories or files named for the pid sgtcheck will have),
        then execs it in its own place."""
        board = self.board
        script = prepare + ' exec "$0" "$@"'
        environment = board.environment(SGT_CLAMAV_DB=board.database)
        environment.update(env or {})
        json_path = os.path.join(board.root, "verdict.json")
        result = subprocess.run(["sh", "-c", script, SGTCHECK, "--config", board.config, "--json", json_path,
                                 *options, upload], env=environment, capture_output=True, timeout=BOUND,
                                stdin=subprocess.DEVNULL)
        with open(json_path) as f:
            return result, validate(self, f.read())

    def test_a_private_directory_name_already_taken(self):
        board = self.board
        work = board.host(r"C:\SGTWORK")
        upload = board.archive("zip", "Mine Too.zip", MEMBERS)
        # The name this run would take first is another run's directory
        # (no record: it cannot be judged, so it is left alone).
        prepare = 'd="%s/S$(printf %%07X $$)"; mkdir "$d" && echo other >"$d/THEIRS";' % work
        result, verdict = self.run_as_pid(upload, prepare)
        self.assertEqual((0, "passed"), (result.returncode, verdict["verdict"]), result.stderr)
        taken = [n for n in os.listdir(work)]
        self.assertEqual(1, len(taken))
        with open(os.path.join(work, taken[0], "THEIRS")) as f:
            self.assertEqual("other\n", f.read())

    def test_an_alias_name_already_taken_in_the_upload_directory(self):
        board = self.board
        upload = board.archive("zip", "Long Name Here.zip", MEMBERS)
        prepare = 'printf theirs >"%s/S$(printf %%07X $$).ZIP";' % board.up
        result, verdict = self.run_as_pid(upload, prepare)
        self.assertEqual((0, "passed", upload), (result.returncode, verdict["verdict"], verdict["path"]),
                         result.stderr)
        others = [n for n in os.listdir(board.up) if n != "Long Name Here.zip"]
        self.assertEqual(1, len(others))
        with open(os.path.join(board.up, others[0]), "rb") as f:
            self.assertEqual(b"theirs", f.read())
        self.assertEqual([], board.work_left())

    def test_the_boards_own_case_is_kept_in_sbbsfile_nam(self):
        board = self.board
        board.configure(convert_format="ARJ")
        node = os.path.join(board.root, "node")
        os.makedirs(node)
        upload = board.archive("zip", "Demo Disk.zip", MEMBERS)
        # Older Synchronet: the name in SBBSFILENAME in its own case.
        status, verdict, stderr = self.check(upload, env={
            "SBBSNODE": node, "SBBSFILENAME": "DEMO DISK.ZIP", "SBBSFILEDESC": "A demo"})
        self.assertEqual((0, "Demo Disk.arj"), (status, verdict["name"]), stderr)
        with open(os.path.join(node, "sbbsfile.nam")) as f:
            self.assertEqual("DEMO DISK.ARJ\n", f.read())
        # Synchronet's profile: sbbsfile.nam written in another case than the file's.
        upload = board.archive("zip", "Other Disk.zip", MEMBERS)
        with open(os.path.join(node, "sbbsfile.nam"), "w") as f:
            f.write("OTHER DISK.ZIP")
        status, verdict, stderr = self.check(upload, "--board", "synchronet", env={"SBBSNODE": node})
        self.assertEqual((0, "Other Disk.arj"), (status, verdict["name"]), stderr)
        with open(os.path.join(node, "sbbsfile.nam")) as f:
            self.assertEqual("OTHER DISK.ARJ", f.read())


class DeadRuns(CheckCase):
    """Leftovers in the work directory: only a dead run's are taken."""

    def leftover(self, name, pid, identity, upload_name):
        work = self.board.host(r"C:\SGTWORK")
        directory = os.path.join(work, name)
        os.makedirs(os.path.join(directory, "UP"))
        parked = os.path.join(directory, "UP", "S0000001.ZIP")
        self.board.archive("zip", "S0000001.ZIP", MEMBERS, directory=os.path.join(directory, "UP"))
        with open(os.path.join(directory, "SGTCHECK.RUN"), "w") as f:
            f.write(record(pid, identity, os.path.join(self.board.up, upload_name), parked))
        return directory

    def test_a_live_run_is_left_alone_a_reused_pid_is_not(self):
        board = self.board
        live = self.leftover("S1111111", os.getpid(), own_identity(os.getpid()), "Live One.zip")
        # The same pid, but another process's start time: its run is dead.
        reused = self.leftover("S2222222", os.getpid(), own_identity(os.getpid()) + "0", "Reused One.zip")
        gone = self.leftover("S3333333", 999999999 // 1000, "x:1", "Gone One.zip")
        # A run that died while it held a dead run's upload: claimed again.
        reclaimed = self.leftover("K6666666", 5, "x:1", "Twice Dead.zip")
        # A record cut short is not acted on.
        cut = self.leftover("S4444444", 4, "x:1", "Cut One.zip")
        with open(os.path.join(cut, "SGTCHECK.RUN"), "r+") as f:
            f.truncate(20)
        upload = board.archive("zip", "FRESH.ZIP", MEMBERS)
        status, verdict, stderr = self.check(upload)
        self.assertEqual(0, status, stderr)
        self.assertTrue(os.path.isdir(live) and os.path.isdir(cut))
        self.assertFalse(os.path.exists(reused) or os.path.exists(gone) or os.path.exists(reclaimed))
        self.assertEqual(["Gone One.zip", "Reused One.zip", "Twice Dead.zip"],
                         sorted(os.listdir(board.host(r"C:\HOLD"))))
        self.assertEqual(3, stderr.count("was left untested by a run that was killed"), stderr)
        listing = board.read(r"C:\PCB\REJECTS.TXT").decode("cp437")
        self.assertEqual(3, listing.count("was not tested: its test was killed"))

    def test_a_run_killed_after_its_pass_held_the_alias_gives_the_held_upload_its_name(self):
        """Killed between the pass's hold (under the alias it was tested as)
        and the name given back: the next run finds the held file by its
        record and names it (and its record) as the board knew it."""
        board = self.board
        work = board.host(r"C:\SGTWORK")
        directory = os.path.join(work, "S0000123")
        parking = os.path.join(directory, "UP")
        os.makedirs(parking)
        # What that pass did: held the alias, with its record beside it.
        alias = board.archive("zip", "S0000123.ZIP", MEMBERS, directory=parking)
        with open(alias, "r+b") as f:
            f.seek(40)
            f.write(b"\xff" * 64)
        status, _, stderr = self.check(alias)
        self.assertEqual(1, status, stderr)
        hold = board.host(r"C:\HOLD")
        with open(os.path.join(hold, ".siftgate", "S0000123.ZIP.json")) as f:
            self.assertEqual(parking, json.load(f)["held"]["upload_dir"])
        with open(os.path.join(directory, "SGTCHECK.RUN"), "w") as f:
            f.write(record(4, "x:1", os.path.join(board.up, "Long Name (1999).zip"),
                           os.path.join(parking, "S0000123.ZIP")))
        status, _, stderr = self.check(board.archive("zip", "FRESH.ZIP", MEMBERS))
        self.assertEqual(0, status, stderr)
        self.assertIn("Long Name (1999).zip was held as %s by a run that was killed (pid 4)"
                      % os.path.join(hold, "S0000123.ZIP"), stderr)
        self.assertEqual(["Long Name (1999).zip"], [n for n in os.listdir(hold) if n != ".siftgate"])
        with open(os.path.join(hold, ".siftgate", "S0000123.ZIP.json")) as f:
            held = json.load(f)["held"]
        self.assertEqual((board.up, "Long Name (1999).zip"), (held["upload_dir"], held["upload_name"]))
        self.assertFalse(os.path.exists(directory))

    def test_a_directory_claimed_by_a_live_run_is_left_to_it(self):
        """K and a live claimant's pid: that run's, whatever its record still
        says while the claimant rewrites it."""
        claimed = self.leftover("K%07X" % os.getpid(), 4, "x:1", "Being Held.zip")
        status, _, stderr = self.check(self.board.archive("zip", "FRESH.ZIP", MEMBERS))
        self.assertEqual(0, status, stderr)
        self.assertTrue(os.path.isfile(os.path.join(claimed, "UP", "S0000001.ZIP")))
        self.assertEqual([], os.listdir(self.board.host(r"C:\HOLD")))

    def test_two_runs_at_once_take_a_dead_runs_upload_once(self):
        board = self.board
        self.leftover("S5555555", 4, "x:1", "Dead One.zip")
        uploads = [board.archive("zip", "UP%d.ZIP" % i, MEMBERS) for i in range(4)]
        processes = [subprocess.Popen([SGTCHECK, "--config", board.config, u], env=board.environment(),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for u in uploads]
        errors = [p.communicate(timeout=BOUND)[1].decode() for p in processes]
        self.assertEqual([0] * 4, [p.returncode for p in processes], errors)
        self.assertEqual(["Dead One.zip"], os.listdir(board.host(r"C:\HOLD")))
        self.assertEqual(1, "".join(errors).count("was left untested"))
        self.assertEqual([], board.work_left())


class KilledGeneric(CheckCase):
    def test_an_alias_left_by_a_killed_run_is_held_by_the_next(self):
        board = self.board
        tool = board.host(r"C:\TOOLS\SLOW.EXE")
        os.makedirs(os.path.dirname(tool))
        marker = os.path.join(board.root, "scanning")
        with open(tool, "w") as f:
            f.write("#!/bin/sh\ntouch '%s'\nsleep 60\n" % marker)
        os.chmod(tool, 0o755)
        board.configure(scanner_path=r"C:\TOOLS\SLOW.EXE")
        upload = board.archive("zip", "My Upload (2026).zip", MEMBERS)
        process = subprocess.Popen([SGTCHECK, "--config", board.config, upload], env=board.environment(),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            for _ in range(3000):
                if os.path.exists(marker):
                    break
                time.sleep(0.01)
            process.kill()
            process.wait(timeout=BOUND)
        finally:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
        self.assertEqual(1, len([n for n in os.listdir(board.up) if n.startswith("S")]))
        board.configure()
        status, verdict, stderr = self.check(board.archive("zip", "NEXT.ZIP", MEMBERS))
        self.assertEqual(0, status, stderr)
        self.assertEqual(["NEXT.ZIP"], os.listdir(board.up))
        self.assertEqual(["My Upload (2026).zip"], os.listdir(board.host(r"C:\HOLD")))
        self.assertIn("My Upload (2026).zip was left untested by a run that was killed", stderr)
        self.assertEqual([], board.work_left())


class WhatAHookReads(CheckCase):
    def test_one_log_line_per_pass_that_ran(self):
        require_clamscan(self)
        board = self.board
        board.configure(scanner_path=r"Z:\SCAN.EXE")
        log = os.path.join(board.root, "sgt.log")
        good = board.archive("zip", "Good One.zip", MEMBERS)
        bad = board.archive("zip", "Bad One.zip", {"EICAR.COM": EICAR})
        for upload in (good, bad):
            self.check(upload, env={"SGT_LOG": log})
        with open(log) as f:
            lines = f.read().splitlines()
        self.assertEqual(2, len(lines), lines)
        self.assertIn("verdict=passed", lines[0])
        self.assertIn("verdict=infected", lines[1])
        self.assertIn("virus=Eicar-Test-Signature", lines[1])

    def test_the_words_of_a_refusal(self):
        board = self.board
        upload = board.archive("zip", "a b.zip", MEMBERS)
        unix = os.path.join(board.root, "UNIX.CFG")
        with open(board.config, "rb") as f:
            text = f.read()
        with open(unix, "wb") as f:
            f.write(text.replace(b"\r\n", b"\n"))
        board.config = unix
        result = board.sgtcheck(upload)
        self.assertEqual(78, result.returncode)
        self.assertIn("Unix line ends (LF without CR); each of its 35 lines must end in CR LF",
                      result.stderr.decode())
        json_path = os.path.join(board.root, "v.json")
        node = os.path.join(board.root, "node")
        subprocess.run([SGTCHECK, "--json", json_path, "--bogus", upload], env=board.environment(SBBSNODE=node),
                       capture_output=True, timeout=BOUND)
        with open(json_path) as f:
            verdict = validate(self, f.read())
        self.assertEqual(("not_run", "usage", "sgtcheck", node),
                         (verdict["verdict"], verdict["reason"], verdict["program"], verdict["node"]))

    def test_an_infected_upload_without_a_caller_names_no_empty_caller(self):
        require_clamscan(self)
        board = self.board
        board.configure(scanner_path=r"Z:\SCAN.EXE")
        upload = board.archive("zip", "Sick One.zip", {"EICAR.COM": EICAR})
        status, verdict, stderr = self.check(upload)
        self.assertEqual(2, status, stderr)
        report = "\n".join(verdict["report"])
        self.assertNotIn("'' U/L'd", report)
        self.assertNotIn(b"'' U/L'd", board.read(r"C:\PCB\REJECTS.TXT"))


if __name__ == "__main__":
    unittest.main()
