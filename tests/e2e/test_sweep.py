"""sgtcheck --sweep over trees of real archives: what each file gets, what a
dry run leaves alone, what a second sweep skips, a sweep killed half way,
shards merged, and the reports."""

import hashlib
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import time
import unittest

import jsonschema

from sgt_harness import SOURCE_DIR, require_tool
from sgtcheck_board import EICAR, SGTCHECK, CheckBoard

README = b"Hello from the archive\r\n"
with open(os.path.join(SOURCE_DIR, "dist", "sweep.schema.json")) as f:
    SCHEMA = json.load(f)
jsonschema.Draft7Validator.check_schema(SCHEMA)
VALIDATOR = jsonschema.Draft7Validator(SCHEMA)


def unescape(roff):
    return roff.replace("\\e", "\\").replace("\\-", "-")


def tree_digest(root):
    """Every entry under root with its kind, bytes and mode: what a dry run
    must not change."""
    entries = []
    for directory, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(dirs + files):
            path = os.path.join(directory, name)
            st = os.lstat(path)
            data = b""
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    data = f.read()
            entries.append((os.path.relpath(path, root), st.st_mode, st.st_mtime_ns,
                            hashlib.sha256(data).hexdigest()))
    return entries


class Sweep(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(SGTCHECK):
            self.skipTest("sgtcheck is not built")
        self.board = CheckBoard()
        self.addCleanup(self.board.cleanup)
        self.tree = os.path.join(self.board.root, "files")
        os.makedirs(os.path.join(self.tree, "sub"))
        self.db = os.path.join(self.board.root, "sweep.db")
        require_tool(self, "clamscan")
        self.board.configure(scanner_path=r"Z:\SCAN.EXE", accept_other="N")

    def make_tree(self):
        b = self.board
        b.archive("zip", "GOOD.ZIP", {"README.TXT": README}, self.tree)
        # The same program repacked by another board: another packer and that
        # board's advertisement beside it.
        b.archive("arj", "REPACK.ARJ", {"README.TXT": README, "OTHERBBS.TXT": b"Call Other BBS!\r\n"},
                  os.path.join(self.tree, "sub"))
        with open(os.path.join(self.tree, "BROKEN.ZIP"), "wb") as f:
            f.write(b"PK\x03\x04 not really a zip")
        b.archive("zip", "VIRUS.ZIP", {"EICAR.COM": EICAR}, self.tree)
        with open(os.path.join(self.tree, "NOTES.DOC"), "wb") as f:
            f.write(b"plain text\r\n")
        with open(os.path.join(self.tree, "FILES.BBS"), "wb") as f:
            f.write(b"GOOD.ZIP     A good program\r\n"
                    b"             | its second line\r\n"
                    b"GONE.ZIP     Listed, never uploaded\r\n"
                    b"VIRUS.ZIP    Not what it says\r\n")
        # A link is never swept, whatever it points to.
        outside = os.path.join(self.board.root, "private.txt")
        with open(outside, "wb") as f:
            f.write(b"secret\r\n")
        os.symlink(outside, os.path.join(self.tree, "LINKED.ZIP"))

    def sweep(self, *options, env=None, roots=None):
        environment = self.board.environment(SGT_CLAMAV_DB=self.board.database,
                                             SGT_CLAMD_CONF=os.path.join(self.board.root, "no-clamd.conf"))
        environment.update(env or {})
        return subprocess.run([SGTCHECK, "--sweep", "--config", self.board.config, "--ad", "OTHERBBS.TXT",
                               *options, *(roots or [self.tree])],
                              env=environment, capture_output=True, timeout=300, stdin=subprocess.DEVNULL)

    def report(self, path):
        with open(path, encoding="utf-8") as f:
            lines = [json.loads(line) for line in f]
        for line in lines:
            self.assertEqual([], [e.message for e in VALIDATOR.iter_errors(line)], line)
        files = {os.path.relpath(line["path"], self.tree): line for line in lines if "path" in line}
        missing = [line["listed_missing"] for line in lines if "listed_missing" in line]
        return files, missing

    def db_rows(self, db=None):
        with sqlite3.connect(db or self.db) as c:
            return sorted(c.execute("SELECT path, verdict, reason, hash, members FROM files"))

    def test_each_file_gets_its_verdict_and_a_dry_run_changes_nothing(self):
        self.make_tree()
        before = tree_digest(self.board.root)
        report = os.path.join(self.board.root, "..", os.path.basename(self.board.root) + ".ndjson")
        self.addCleanup(lambda: os.path.exists(report) and os.unlink(report))
        result = self.sweep("--db", self.db, "--report", report, "--jobs", "3")
        self.assertEqual(result.returncode, 1, result.stderr)
        files, missing = self.report(report)
        self.assertEqual(sorted(files), ["BROKEN.ZIP", "GOOD.ZIP", "NOTES.DOC", "VIRUS.ZIP", "sub/REPACK.ARJ"])
        expected = {
            "GOOD.ZIP": ("passed", None, 0, True),
            "sub/REPACK.ARJ": ("passed", None, 0, None),
            "BROKEN.ZIP": ("rejected", "damaged", 1, False),
            "VIRUS.ZIP": ("infected", "virus", 2, True),
            "NOTES.DOC": ("not_allowed", "not_allowed", 3, False),
        }
        for name, (verdict, reason, status, listed) in expected.items():
            with self.subTest(name):
                self.assertEqual((files[name]["verdict"], files[name]["reason"], files[name]["exit_status"],
                                  files[name]["listed"]), (verdict, reason, status, listed))
        self.assertEqual(files["GOOD.ZIP"]["description"], "A good program")
        self.assertIn("Eicar", files["VIRUS.ZIP"]["signature"])
        self.assertEqual(files["sub/REPACK.ARJ"]["duplicate_of"], os.path.join(self.tree, "GOOD.ZIP"))
        self.assertIsNone(files["GOOD.ZIP"]["duplicate_of"])
        self.assertEqual(missing, ["GONE.ZIP"])
        # Nothing of the board or the tree moved; the sweep's own files are
        # gone, the database and the report excepted.
        # (The harness's screen dump and tone log are the passes' own, and
        # each pass makes and removes its private directory in the work
        # directory, which only moves that directory's time.)
        def unchanged(entries):
            return [e[:2] + (None,) + e[3:] if e[0] == os.path.join("c", "SGTWORK") else e for e in entries
                    if not e[0].startswith("sweep.db") and e[0] not in ("screen.txt", "tones.txt")]
        self.assertEqual(unchanged(tree_digest(self.board.root)), unchanged(before))
        self.assertEqual(len(self.db_rows()), 5)

    def test_a_second_sweep_tests_only_what_changed(self):
        self.make_tree()
        report = os.path.join(self.board.root, "r.ndjson")
        self.sweep("--db", self.db, "--report", report)
        os.unlink(report)
        second = self.sweep("--db", self.db, "--report", report)
        files, _ = self.report(report)
        self.assertEqual({name: f["tested"] for name, f in files.items()}, {name: False for name in files})
        self.assertIn("5 known unchanged", second.stderr.decode())
        # A file changed, then new signatures: the file, then everything.
        os.unlink(report)
        self.board.archive("zip", "GOOD.ZIP", {"README.TXT": README, "NEW.TXT": b"new\r\n"}, self.tree)
        os.utime(os.path.join(self.tree, "GOOD.ZIP"), (1, 1))
        self.sweep("--db", self.db, "--report", report)
        files, _ = self.report(report)
        self.assertEqual(sorted(n for n, f in files.items() if f["tested"]), ["GOOD.ZIP"])
        os.unlink(report)
        with open(os.path.join(self.board.database, "eicar.hdb"), "a") as f:
            f.write("0123456789abcdef0123456789abcdef:5:Other-Test-Signature\n")
        self.sweep("--db", self.db, "--report", report)
        files, _ = self.report(report)
        self.assertTrue(all(f["tested"] for f in files.values()))

    def finished_passes(self):
        """Rows in the database and verdicts waiting in the spool."""
        try:
            rows = len(self.db_rows())
        except sqlite3.OperationalError:  # made, its table not yet
            rows = 0
        spool = self.db + ".spool"
        # A verdict is whole once renamed to its own name (V<pid>-<job>).
        waiting = [n for n in os.listdir(spool) if re.fullmatch(r"V\d+-\d+", n)] if os.path.isdir(spool) else []
        return rows + len(waiting)

    def test_a_sweep_killed_half_way_resumes_with_one_row_each_and_none_tested_twice(self):
        total = 120
        for i in range(total):
            self.board.archive("zip", "F%03d.ZIP" % i, {"README.TXT": README + b"%d" % i}, self.tree)
        environment = self.board.environment(SGT_CLAMAV_DB=self.board.database,
                                             SGT_CLAMD_CONF=os.path.join(self.board.root, "no-clamd.conf"))
        sweep = subprocess.Popen([SGTCHECK, "--sweep", "--config", self.board.config, "--db", self.db,
                                  "--jobs", "1", self.tree], env=environment, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while self.finished_passes() < 10 and sweep.poll() is None and time.monotonic() < deadline:
            time.sleep(0.005)
        sweep.send_signal(signal.SIGKILL)
        sweep.wait()
        finished = self.finished_passes()
        self.assertLess(finished, total, "the sweep ended before it could be killed")
        report = os.path.join(self.board.root, "r.ndjson")
        result = self.sweep("--db", self.db, "--report", report)
        self.assertEqual(result.returncode, 0, result.stderr)
        files, _ = self.report(report)
        self.assertEqual(len(files), total)
        self.assertEqual(len(self.db_rows()), total)
        self.assertEqual(sum(1 for f in files.values() if f["tested"]), total - finished)
        self.assertTrue(all(f["verdict"] == "passed" for f in files.values()))
        # The killed sweep's scratch directory went with the next one.
        self.assertEqual([n for n in os.listdir(self.board.root) if ".sweep-" in n], [])

    def test_a_sweep_started_beside_a_running_one_leaves_its_spool_alone(self):
        """Two sweeps on one database: the second takes in only what dead
        sweeps left, never the files of a job the first still runs."""
        total = 30
        for i in range(total):
            self.board.archive("zip", "F%03d.ZIP" % i, {"README.TXT": README + b"%d" % i}, self.tree)
        empty = os.path.join(self.board.root, "empty")
        os.makedirs(empty)
        environment = self.board.environment(SGT_CLAMAV_DB=self.board.database,
                                             SGT_CLAMD_CONF=os.path.join(self.board.root, "no-clamd.conf"))
        first = subprocess.Popen([SGTCHECK, "--sweep", "--config", self.board.config, "--db", self.db,
                                  "--jobs", "1", self.tree], env=environment, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: first.poll() is None and first.kill())
        spool = self.db + ".spool"
        deadline = time.monotonic() + 120
        others = 0
        while first.poll() is None and others < 8 and time.monotonic() < deadline:
            if os.path.isdir(spool) and any(n.startswith("K") for n in os.listdir(spool)):
                result = self.sweep("--db", self.db, roots=[empty])
                self.assertEqual(result.returncode, 0, result.stderr)
                others += 1
            time.sleep(0.01)
        self.assertEqual(first.wait(timeout=120), 0)
        self.assertGreater(others, 0, "the first sweep ended before another could start")
        with sqlite3.connect(self.db) as c:
            rows = list(c.execute("SELECT path, size, verdict, hash FROM files"))
        self.assertEqual(len(rows), total)
        for path, size, verdict, digest in rows:
            with self.subTest(path):
                self.assertEqual((size, verdict), (os.path.getsize(path), "passed"))
                self.assertRegex(digest, "^[0-9a-f]{64}$")

    def test_a_file_swapped_for_a_fifo_or_a_link_after_the_walk_is_neither_waited_on_nor_followed(self):
        for i in range(20):
            self.board.archive("zip", "F%03d.ZIP" % i, {"README.TXT": README + b"%d" % i}, self.tree)
        secret = os.path.join(self.board.root, "secret.txt")
        with open(secret, "wb") as f:
            f.write(b"the sysop's own\r\n")
        for name in ("Y.ZIP", "Z.ZIP"):
            self.board.archive("zip", name, {"README.TXT": README + name.encode()}, self.tree)
        environment = self.board.environment(SGT_CLAMAV_DB=self.board.database,
                                             SGT_CLAMD_CONF=os.path.join(self.board.root, "no-clamd.conf"))
        sweep = subprocess.Popen([SGTCHECK, "--sweep", "--config", self.board.config, "--db", self.db,
                                  "--jobs", "1", self.tree], env=environment, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(lambda: sweep.poll() is None and sweep.kill())
        # The jobs start once the walk is done: then the last two files change.
        spool = self.db + ".spool"
        deadline = time.monotonic() + 60
        while not (os.path.isdir(spool) and any(n.startswith("K") for n in os.listdir(spool))):
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.005)
        link, fifo = os.path.join(self.tree, "Y.ZIP"), os.path.join(self.tree, "Z.ZIP")
        os.unlink(link)
        os.symlink(secret, link)
        os.unlink(fifo)
        os.mkfifo(fifo)
        try:
            _, errors = sweep.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            self.fail("the sweep waits on a FIFO")
        self.assertEqual(sweep.returncode, 4, errors)
        with open(secret, "rb") as f:
            secret_hash = hashlib.sha256(f.read()).hexdigest()
        with sqlite3.connect(self.db) as c:
            rows = {os.path.basename(p.decode()): (v, h) for p, v, h in c.execute("SELECT path, verdict, hash FROM files")}
        self.assertEqual(len(rows), 22)
        for name in ("Y.ZIP", "Z.ZIP"):
            with self.subTest(name):
                self.assertNotEqual(rows[name][0], "passed")
                self.assertNotEqual(rows[name][1], secret_hash)
        self.assertEqual(sum(1 for v, _ in rows.values() if v == "passed"), 20)

    def test_a_dry_run_leaves_a_killed_hook_runs_upload_to_the_board(self):
        """What a board's hook left when it was killed is the board's to take
        back: a dry run's passes work in their own scratch drive and never
        hold it where the scratch goes with the job."""
        from test_sgtcheck_hostile import record
        self.make_tree()
        work = self.board.host(r"C:\SGTWORK")
        leftover = os.path.join(work, "S7777777")
        os.makedirs(os.path.join(leftover, "UP"))
        self.board.archive("zip", "S0000001.ZIP", {"README.TXT": README}, os.path.join(leftover, "UP"))
        with open(os.path.join(leftover, "SGTCHECK.RUN"), "w") as f:
            f.write(record(4, "x:1", os.path.join(self.board.up, "Killed Upload.zip"),
                           os.path.join(leftover, "UP", "S0000001.ZIP")))
        before = sorted(os.listdir(work))
        result = self.sweep("--db", self.db)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(sorted(os.listdir(work)), before)
        self.assertTrue(os.path.exists(os.path.join(leftover, "UP", "S0000001.ZIP")))
        # The board's next run takes it back.
        upload = self.board.archive("zip", "NEXT.ZIP", {"README.TXT": README})
        environment = self.board.environment(SGT_CLAMAV_DB=self.board.database,
                                             SGT_CLAMD_CONF=os.path.join(self.board.root, "no-clamd.conf"))
        done = subprocess.run([SGTCHECK, "--config", self.board.config, upload], env=environment,
                              capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("Killed Upload.zip", os.listdir(self.board.host(r"C:\HOLD")))

    def test_a_full_scratch_disk_is_the_reason_and_no_pass_runs_without_its_copy(self):
        """The database, its spool and a dry run's scratch on a small tmpfs
        that a copy fills: the big file's row says so; the small one passes."""
        from test_bounds import can_mount
        can_mount(self)
        self.board.archive("zip", "BIG.ZIP", {"DATA.BIN": os.urandom(3 << 20)}, self.tree)
        self.board.archive("zip", "SMALL.ZIP", {"README.TXT": README}, self.tree)
        small = os.path.join(self.board.root, "small")
        os.makedirs(small)
        report = os.path.join(self.board.root, "r.ndjson")
        environment = self.board.environment(SGT_CLAMAV_DB=self.board.database,
                                             SGT_CLAMD_CONF=os.path.join(self.board.root, "no-clamd.conf"))
        script = 'mount -t tmpfs -o size=2m tmpfs "$1" && shift && exec "$@"'
        done = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", small, SGTCHECK, "--sweep", "--config",
                               self.board.config, "--db", os.path.join(small, "s.db"), "--report", report,
                               "--jobs", "1", self.tree], env=environment, capture_output=True, timeout=300)
        self.assertEqual(done.returncode, 4, done.stderr)
        files, _ = self.report(report)
        self.assertEqual((files["SMALL.ZIP"]["verdict"], files["BIG.ZIP"]["verdict"]), ("passed", "not_run"))
        self.assertIn("the disk is full", files["BIG.ZIP"]["reason"])

    # A local user's swap, made at the worst moment: the dead sweep's
    # directory in the temporary directory becomes a link to another
    # directory just before the sweep opens or moves it.
    SWAPPER = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
static int done;
static void swap(const char* path) {
  const char* at = getenv("SWAP_AT");
  if (done || !at || strcmp(path, at) != 0) return;
  done = 1;
  char aside[4096];
  snprintf(aside, sizeof aside, "%s.aside", at);
  rename(at, aside);
  symlink(getenv("SWAP_TO"), at);
}
#define OPEN(name) int name(const char* path, int flags, ...) { \
  va_list a; va_start(a, flags); mode_t mode = va_arg(a, mode_t); va_end(a); swap(path); \
  int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #name); \
  return real(path, flags, mode); }
OPEN(open)
OPEN(open64)
int rename(const char* from, const char* to) {
  swap(from);
  int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  return real(from, to);
}
"""

    def test_a_dead_sweeps_directory_swapped_for_a_link_takes_nothing_with_it(self):
        if shutil.which("cc") is None:
            self.skipTest("no C compiler for the swapping library")
        source = os.path.join(self.board.root, "swap.c")
        library = os.path.join(self.board.root, "swap.so")
        with open(source, "w") as f:
            f.write(self.SWAPPER)
        subprocess.run(["cc", "-shared", "-fPIC", "-o", library, source, "-ldl"], check=True, timeout=60)
        temporary = os.path.join(self.board.root, "tmp")
        victim = os.path.join(self.board.root, "victim")
        dead = os.path.join(temporary, "sgtcheck.sweep-999999")
        os.makedirs(os.path.join(dead, "J0"))
        # A process id of 7 digits (pid_max goes to 2^22): its sweep is as dead.
        long_dead = os.path.join(temporary, "sgtcheck.sweep-4194301")
        os.makedirs(os.path.join(long_dead, "J0"))
        os.makedirs(victim)
        with open(os.path.join(victim, "keep.txt"), "w") as f:
            f.write("the sysop's own\n")
        self.board.archive("zip", "GOOD.ZIP", {"README.TXT": README}, self.tree)
        result = self.sweep(env={"TMPDIR": temporary, "LD_PRELOAD": library, "SWAP_AT": dead,
                                 "SWAP_TO": victim, "ASAN_OPTIONS": "verify_asan_link_order=0:detect_leaks=0"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.listdir(victim), ["keep.txt"])
        self.assertTrue(os.path.islink(dead) or not os.path.lexists(dead))
        self.assertFalse(os.path.lexists(long_dead))

    def test_the_records_of_held_uploads_are_not_swept(self):
        """A tree that holds a holding directory (or an upload directory a
        release wrote a description into): SiftGate's records stay out of the
        rows, and --move never holds them."""
        self.board.archive("zip", "GOOD.ZIP", {"README.TXT": README}, self.tree)
        records = os.path.join(self.tree, "sub", ".siftgate")
        os.makedirs(records)
        with open(os.path.join(records, "OLD.ZIP.json"), "w") as f:
            f.write('{"verdict":"rejected","reason":"damaged"}\n')
        with open(os.path.join(records, "OLD.ZIP.UPDESC"), "wb") as f:
            f.write(b"OLD.ZIP           12  01-02-99  old\r\n")
        for mode in ("--dry-run", "--move"):
            with self.subTest(mode):
                report = os.path.join(self.board.root, "r%s.ndjson" % mode)
                result = self.sweep(mode, "--report", report)
                self.assertEqual(result.returncode, 0, result.stderr)
                files, _ = self.report(report)
                self.assertEqual(sorted(files), ["GOOD.ZIP"])
                self.assertEqual(sorted(os.listdir(records)), ["OLD.ZIP.UPDESC", "OLD.ZIP.json"])

    def test_the_sweeps_own_files_in_the_tree_are_not_swept(self):
        """The database, its spool and scratch and the reports inside the
        swept tree: --move never holds the open database."""
        self.board.archive("zip", "GOOD.ZIP", {"README.TXT": README}, self.tree)
        db = os.path.join(self.tree, "sweep.db")
        report = os.path.join(self.tree, "sweep.ndjson")
        with open(report, "w") as f:
            f.write("an old report\n")
        result = self.sweep("--move", "--db", db, "--report", report, "--csv", os.path.join(self.tree, "r.csv"))
        self.assertEqual(result.returncode, 0, result.stderr)
        files, _ = self.report(report)
        self.assertEqual(sorted(files), ["GOOD.ZIP"])
        self.assertEqual(self.db_rows(db)[0][:2], (os.path.join(self.tree, "GOOD.ZIP").encode(), "passed"))
        self.assertEqual([n for n in os.listdir(self.board.host(r"C:\HOLD")) if n != ".siftgate"], [])

    def test_the_boards_work_directory_in_the_tree_is_not_swept(self):
        """A live hook run's parked upload in the work directory is that
        run's: a sweep of the board's whole drive leaves it where it is."""
        work = self.board.host(r"C:\SGTWORK")
        parking = os.path.join(work, "S0000123", "UP")
        os.makedirs(parking)
        self.board.archive("zip", "S0000123.ZIP", {"README.TXT": README}, parking)
        with open(os.path.join(parking, "NOTES.DOC"), "wb") as f:
            f.write(b"not allowed\r\n")
        report = os.path.join(self.board.root, "r.ndjson")
        result = self.sweep("--move", "--report", report, roots=[os.path.dirname(work)])
        files, _ = self.report(report)
        self.assertEqual([p for p in files if "SGTWORK" in p], [])
        self.assertEqual(sorted(os.listdir(parking)), ["NOTES.DOC", "S0000123.ZIP"])

    def test_two_shards_merged_give_the_rows_of_one_sweep(self):
        self.make_tree()
        for i in range(10):
            self.board.archive("zip", "S%02d.ZIP" % i, {"X.TXT": b"%d" % i}, self.tree)
        whole = os.path.join(self.board.root, "whole.db")
        self.sweep("--db", whole)
        shards = [os.path.join(self.board.root, "shard%d.db" % k) for k in (1, 2)]
        for k, db in enumerate(shards, 1):
            self.sweep("--db", db, "--shard", "%d/2" % k)
        self.assertTrue(all(self.db_rows(db) for db in shards))
        merged = os.path.join(self.board.root, "merged.db")
        result = subprocess.run([SGTCHECK, "--merge", merged, *shards], capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.db_rows(merged), self.db_rows(whole))

    def test_the_man_pages_recipes_for_many_hosts_run_in_their_local_form(self):
        """GNU parallel with local job slots instead of ssh logins, and the
        Slurm script with the array variables set, as a scheduler would."""
        require_tool(self, "parallel")
        self.make_tree()
        with open(os.path.join(SOURCE_DIR, "man", "sgtcheck-sweep.1")) as f:
            page = f.read()
        section = re.search(r"^\.SH MANY HOSTS\n(.*?)^\.SH ", page, re.S | re.M).group(1)
        parallel, slurm = [unescape(block) for block in re.findall(r"^\.nf\n(.*?)^\.fi$", section, re.S | re.M)]
        shards = os.path.join(self.board.root, "shards")
        os.makedirs(shards)

        def local(text):
            return (text.replace("/etc/siftgate/SGT.CFG", self.board.config).replace("/srv/sweep", shards)
                    .replace("/srv/cdroms", self.tree))

        environment = self.board.environment(SGT_CLAMAV_DB=self.board.database,
                                             SGT_CLAMD_CONF=os.path.join(self.board.root, "no-clamd.conf"))
        environment["PATH"] = os.path.dirname(SGTCHECK) + ":" + environment["PATH"]
        parallel = local(parallel).replace("--sshlogin host1,host2,host3,host4 ", "")
        done = subprocess.run(["bash", "-c", parallel], env=environment, capture_output=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        whole = os.path.join(self.board.root, "whole.db")
        self.sweep("--db", whole)
        # (The recipes name no other board's advertisement: member sets aside.)
        def verdicts(db):
            return [row[:4] for row in self.db_rows(db)]
        self.assertEqual(verdicts(os.path.join(shards, "all.db")), verdicts(whole))

        script = os.path.join(self.board.root, "sweep.sh")
        with open(script, "w") as f:
            f.write(local(slurm))
        for task in ("1", "2"):
            done = subprocess.run(["sh", script], capture_output=True, timeout=300,
                                  env=dict(environment, SLURM_ARRAY_TASK_ID=task, SLURM_ARRAY_TASK_COUNT="2"))
            self.assertIn(done.returncode, (0, 1), done.stderr)
        merged = os.path.join(self.board.root, "slurm.db")
        subprocess.run([SGTCHECK, "--merge", merged, os.path.join(shards, "shard1.db"),
                        os.path.join(shards, "shard2.db")], check=True, timeout=60)
        self.assertEqual(verdicts(merged), verdicts(whole))

    def test_move_holds_what_fails_as_uploads_are_held(self):
        self.make_tree()
        result = self.sweep("--move")
        self.assertEqual(result.returncode, 1, result.stderr)
        def held(directory):  # SiftGate's records of held uploads left out
            return sorted(n for n in os.listdir(self.board.host(directory)) if n != ".siftgate")
        self.assertEqual(held(r"C:\HOLD"), ["BROKEN.ZIP", "NOTES.DOC"])
        self.assertEqual(held(r"C:\VIRUS"), ["VIRUS.ZIP"])
        self.assertTrue(os.path.exists(os.path.join(self.tree, "GOOD.ZIP")))

    def test_the_html_and_csv_reports_keep_hostile_names_as_text(self):
        hostile = '<img src=x onerror=alert(1)>=SUM(A1).ZIP'
        self.board.archive("zip", hostile, {"README.TXT": README}, self.tree)
        html = os.path.join(self.board.root, "r.html")
        csv = os.path.join(self.board.root, "r.csv")
        self.sweep("--html", html, "--csv", csv)
        with open(html, encoding="utf-8") as f:
            page = f.read()
        self.assertNotIn("<img", page)
        self.assertIn("&lt;img src=x onerror=alert(1)&gt;=SUM(A1).ZIP", page)
        self.assertIn("Content-Security-Policy", page)
        with open(csv, encoding="utf-8") as f:
            rows = f.read().splitlines()
        self.assertEqual(rows[0], "path,size,verdict,reason,signature,exit_status,duplicate_of,listed,tested")
        self.assertEqual(len(rows), 2)

    def test_refusals(self):
        cases = [
            (["--jobs", "0"], 64, "--jobs takes a number"),
            (["--shard", "3/2"], 64, "--shard takes K/N"),
            (["--bogus"], 64, "unknown option --bogus"),
        ]
        for options, status, words in cases:
            with self.subTest(options):
                result = self.sweep(*options)
                self.assertEqual(result.returncode, status)
                self.assertIn(words, result.stderr.decode())
        result = self.sweep(roots=[os.path.join(self.board.root, "nowhere")])
        self.assertEqual(result.returncode, 64)


if __name__ == "__main__":
    unittest.main()
