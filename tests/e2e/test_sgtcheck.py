"""sgtcheck end to end: uploads under long host names with blanks and
parentheses through every outcome and archive type, with and without a
conversion; the exit status, where the upload is and under which name, the
verdict (validated against the shipped schema), the description file and
Synchronet's sbbsfile.nam/sbbsfile.des; eight runs at once; refusals; and
siftgate's own verdict file and log line, which leave PCBoard's view as it was."""

import concurrent.futures
import json
import os
import shutil
import stat
import subprocess
import unittest

from sgt_harness import BIN_DIR, SIFTGATE, SOURCE_DIR, damage_file, make_archive
from sgtcheck_board import EICAR, STATUS, CheckCase, validate

MEMBERS = {"README.TXT": b"Read me.\r\n", "DATA.BIN": os.urandom(6000)}
DIZ = b"Demo of the year\r\nby the demo group\r\n"
LONG = "My Upload (2026)"
CONVERTED = {"zip": "arj", "arj": "zip", "lzh": "zip"}
ACCEPT = {"zip": "accept_zip", "arj": "accept_arj", "lzh": "accept_lha"}


def require_clamscan(test):
    if not os.path.exists("/usr/bin/clamscan"):
        test.skipTest("clamscan is not installed")


class Outcomes(CheckCase):
    """Each outcome of each archive type under a long name."""

    def run_case(self, kind, outcome, convert):
        board = self.board
        config = {"convert_format": CONVERTED[kind].upper() if convert else "NONE",
                  "add_statistics": "Y", "scanner_path": r"Z:\SCAN.EXE"}
        env = {}
        files = dict(MEMBERS, **{"FILE_ID.DIZ": DIZ})
        if outcome == "infected":
            files["EICAR.COM"] = EICAR
        if outcome == "not_allowed":
            config.update({ACCEPT[kind]: "N", "accept_other": "N", "convert_format": "NONE"})
        if outcome == "error":
            env["SGT_CLAMAV_DB"] = os.path.join(board.root, "no-such-database")
        board.configure(**config)
        name = "%s.%s" % (LONG, kind)
        upload = board.archive(kind, name, files)
        if outcome == "rejected":
            damage_file(upload)
        description = os.path.join(board.root, "desc.txt")
        with open(description, "w", encoding="utf-8") as f:
            f.write("Caller’s own words\n")
        sbbs = os.path.join(board.root, "sbbsnode")
        os.makedirs(sbbs, exist_ok=True)
        for leftover in ("sbbsfile.nam", "sbbsfile.des"):
            if os.path.exists(os.path.join(sbbs, leftover)):
                os.unlink(os.path.join(sbbs, leftover))
        env.update(SBBSNODE=sbbs, SBBSFILENAME=name, SBBSFILEDESC="Caller’s own words")
        status, verdict, stderr = self.check(upload, "--description-file", description,
                                             "--caller", "John Public", env=env)

        self.assertEqual(STATUS[outcome], status, stderr)
        self.assertEqual(outcome, verdict["verdict"])
        self.assertFalse(os.path.exists(upload) and outcome != "passed")
        self.assertEqual([], board.work_left())
        with open(description, encoding="utf-8") as f:
            described = f.read()
        if outcome == "passed":
            new_name = "%s.%s" % (LONG, CONVERTED[kind]) if convert else name
            self.assertEqual(os.path.join(board.up, new_name), verdict["path"])
            self.assertEqual(new_name, verdict["name"])
            self.assertEqual([new_name], os.listdir(board.up))
            self.assertIsNone(verdict["reason"])
            self.assertEqual(["Demo of the year", "by the demo group"], verdict["description"][:2])
            self.assertTrue(verdict["description"][2].startswith("Files:3   Newest:"))
            self.assertEqual("\n".join(verdict["description"]) + "\n", described)
            with open(os.path.join(sbbs, "sbbsfile.nam")) as f:
                self.assertEqual(new_name + "\n", f.read())
            with open(os.path.join(sbbs, "sbbsfile.des"), encoding="utf-8") as f:
                self.assertEqual("Demo of the year", f.readline().rstrip("\n"))
            return
        # Held: the file is in a holding directory under its own name, the
        # caller's description file and Synchronet's files untouched.
        self.assertEqual("Caller’s own words\n", described)
        self.assertFalse(os.path.exists(os.path.join(sbbs, "sbbsfile.nam")))
        held = {"rejected": ["HOLD"], "infected": ["VIRUS"], "not_allowed": ["HOLD"],
                "error": ["HOLD", "VIRUS"]}[outcome]
        self.assertIn(os.path.basename(os.path.dirname(verdict["path"])), held)
        self.assertEqual(name, verdict["name"])
        self.assertTrue(os.path.isfile(verdict["path"]))
        self.assertTrue(verdict["report"])
        self.assertNotIn("S0", " ".join(verdict["report"]))  # the alias stays inside the pass
        reason = {"rejected": "damaged", "infected": "virus", "not_allowed": "not_allowed",
                  "error": "scanner_failed"}[outcome]
        self.assertEqual(reason, verdict["reason"])
        if outcome == "infected":
            self.assertIn("Eicar-Test-Signature", verdict["signature"])
        else:
            self.assertIsNone(verdict["signature"])
        if outcome == "error":
            # The pass's own reason for the operator, then sgtcheck's verdict.
            lines = stderr.strip().splitlines()
            self.assertEqual(2, len(lines), stderr)
            self.assertEqual(1, sum("was not virus scanned: the scanner has no virus signature database" in l
                                    for l in lines), stderr)
            self.assertEqual(1, sum(l.startswith("sgtcheck: ") for l in lines), stderr)

    def test_every_outcome_of_every_archive_type(self):
        require_clamscan(self)
        for kind in ("zip", "arj", "lzh"):
            for outcome in ("passed", "rejected", "infected", "not_allowed", "error"):
                for convert in (False, True):
                    if convert and outcome == "not_allowed":
                        continue  # a conversion makes every type allowed
                    with self.subTest(kind=kind, outcome=outcome, convert=convert):
                        self.setUp()
                        self.run_case(kind, outcome, convert)

    def test_a_dos_name_and_a_plain_file_keep_their_names(self):
        board = self.board
        upload = board.archive("zip", "DEMO.ZIP", MEMBERS)
        status, verdict, _ = self.check(upload)
        self.assertEqual((0, "DEMO.ZIP", upload), (status, verdict["name"], verdict["path"]))
        plain = os.path.join(board.up, "notes for (everyone).txt")
        with open(plain, "wb") as f:
            f.write(b"just text\r\n")
        status, verdict, _ = self.check(plain)
        self.assertEqual((0, plain), (status, verdict["path"]))
        self.assertEqual(sorted(["DEMO.ZIP", "notes for (everyone).txt"]), sorted(os.listdir(board.up)))

    def test_a_description_in_code_page_437_comes_back_in_it(self):
        board = self.board
        board.configure(add_statistics="Y")
        upload = board.archive("zip", "café demo.zip", MEMBERS)
        description = os.path.join(board.root, "desc.txt")
        with open(description, "wb") as f:
            f.write("Caf\x82 \xb0\xb1\xb2 box\r\n".encode("latin-1"))
        status, verdict, _ = self.check(upload, "--description-file", description)
        self.assertEqual(0, status)
        self.assertEqual("Café ░▒▓ box", verdict["description"][0])
        with open(description, "rb") as f:
            lines = f.read().split(b"\r\n")
        self.assertEqual(b"Caf\x82 \xb0\xb1\xb2 box", lines[0])
        self.assertTrue(lines[1].startswith(b"Files:2"))

    def test_a_pass_that_changes_nothing_leaves_the_description_file_alone(self):
        board = self.board
        upload = board.archive("zip", "quiet one.zip", MEMBERS)
        description = os.path.join(board.root, "desc.txt")
        with open(description, "w") as f:
            f.write("Nothing to add\n")
        os.utime(description, (1000000000, 1000000000))
        status, verdict, _ = self.check(upload, "--description-file", description)
        self.assertEqual((0, ["Nothing to add"]), (status, verdict["description"]))
        self.assertEqual(1000000000, int(os.stat(description).st_mtime))


class AtOnce(CheckCase):
    def test_eight_runs_at_once_over_eight_uploads_of_the_same_long_name(self):
        board = self.board
        # One long name in eight spellings that DOS cannot tell apart.
        names = []
        for i in range(8):
            spelled = "".join(c.upper() if (i >> (k % 3)) & 1 else c
                              for k, c in enumerate("my upload (2026)")) + (".zip" if i < 4 else ".ZIP")
            names.append(spelled)
        self.assertEqual(8, len(set(names)))
        uploads = []
        for i, name in enumerate(names):
            path = board.archive("zip", name, {"README.TXT": ("upload %d\r\n" % i).encode(),
                                               "DATA.BIN": os.urandom(4000)})
            if i % 2:
                damage_file(path)
            uploads.append(path)
        json_paths = [os.path.join(board.root, "v%d.json" % i) for i in range(8)]
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            results = list(pool.map(lambda i: board.sgtcheck(uploads[i], "--json", json_paths[i]),
                                    range(8)))
        for i, result in enumerate(results):
            with open(json_paths[i]) as f:
                verdict = validate(self, f.read())
            want = "rejected" if i % 2 else "passed"
            self.assertEqual((STATUS[want], want), (result.returncode, verdict["verdict"]), names[i])
            self.assertEqual(names[i], verdict["name"])
            where = board.host(r"C:\HOLD") if i % 2 else board.up
            self.assertEqual(os.path.join(where, names[i]), verdict["path"])
        self.assertEqual(sorted(names[0::2]), sorted(os.listdir(board.up)))
        self.assertEqual(sorted(names[1::2]),
                         sorted(n for n in os.listdir(board.host(r"C:\HOLD")) if n != ".siftgate"))
        self.assertEqual([], board.work_left())


class Refusals(CheckCase):
    """Never 0, one line on standard error, the upload where it was."""

    def assert_refused(self, result, status, upload=None):
        self.assertEqual(status, result.returncode)
        self.assertEqual(1, len(result.stderr.decode().strip().splitlines()), result.stderr)
        self.assertTrue(result.stderr.decode().startswith("sgtcheck: "))
        if upload:
            self.assertTrue(os.path.exists(upload))

    def test_bad_arguments(self):
        upload = self.board.archive("zip", "a b.zip", MEMBERS)
        for words in (["--bogus", upload], [], [upload, upload], ["--json"], ["--caller="]):
            with self.subTest(words=words):
                result = subprocess.run([os.path.join(os.path.dirname(SIFTGATE), "sgtcheck"), *words],
                                        capture_output=True, env=self.board.environment())
                self.assert_refused(result, 64, upload)

    def test_a_missing_or_refused_configuration(self):
        board = self.board
        upload = board.archive("zip", "a b.zip", MEMBERS)
        short = os.path.join(board.root, "SHORT.CFG")
        with open(short, "wb") as f:
            f.write(b"C:\\PCB\r\n" * 34)
        for config in (os.path.join(board.root, "none.cfg"), short, board.root):
            with self.subTest(config=config):
                board.config = config
                json_path = os.path.join(board.root, "v.json")
                result = board.sgtcheck(upload, "--json", json_path)
                self.assert_refused(result, 78, upload)
                with open(json_path) as f:
                    verdict = validate(self, f.read())
                self.assertEqual(("not_run", "config"), (verdict["verdict"], verdict["reason"]))
        self.assertEqual(["a b.zip"], os.listdir(board.up))

    def test_an_upload_that_does_not_exist(self):
        result = self.board.sgtcheck(os.path.join(self.board.up, "nothing here.zip"))
        self.assert_refused(result, 64)

    def test_an_upload_that_vanishes_during_the_pass(self):
        board = self.board
        tool = board.host(r"C:\TOOLS\VANISH.EXE")
        os.makedirs(os.path.dirname(tool))
        with open(tool, "w") as f:
            f.write("#!/bin/sh\nrm -f '%s'/*\nexit 0\n" % board.up)
        os.chmod(tool, 0o755)
        board.configure(scanner_path=r"C:\TOOLS\VANISH.EXE")
        upload = board.archive("zip", "here and gone.zip", MEMBERS)
        status, verdict, stderr = self.check(upload)
        self.assertEqual((4, "error", "vanished"), (status, verdict["verdict"], verdict["reason"]))
        self.assertIn("vanished", stderr)
        self.assertEqual([], board.work_left())


class SiftgateVerdict(CheckCase):
    """siftgate itself: SGT_VERDICT and SGT_LOG, PCBoard's view unchanged."""

    def test_an_infected_upload_is_one_log_line_with_the_virus_name(self):
        require_clamscan(self)
        board = self.board
        # The scanner's output is read on both ways of running it.
        for swap in ("N", "Y"):
            with self.subTest(swap=swap):
                board.configure(scanner_path=r"Z:\SCAN.EXE", swap_enabled=swap)
                board.archive("zip", "VIR.ZIP", {"EICAR.COM": EICAR})
                board.write_updesc("VIR.ZIP", "Totally harmless")
                verdict_path = os.path.join(board.root, "verdict.json")
                log = os.path.join(board.root, "sgt-%s.log" % swap)
                result = board.siftgate(r"C:\UP\VIR.ZIP", env={
                    "SGT_VERDICT": verdict_path, "SGT_LOG": log, "SGT_CLAMAV_DB": board.database,
                    "SGT_CLAMD_CONF": os.path.join(board.root, "no-clamd.conf")})
                self.assertEqual(0, result.returncode)
                self.assertEqual(["PCBPASS.TXT"], board.result_files())
                with open(verdict_path) as f:
                    verdict = validate(self, f.read())
                self.assertEqual(("infected", "virus"), (verdict["verdict"], verdict["reason"]))
                held = os.path.join(board.host(r"C:\VIRUS"), verdict["name"])
                self.assertEqual(held, verdict["path"])
                with open(log) as f:
                    lines = f.read().splitlines()
                self.assertEqual(1, len(lines))
                for field in ("verdict=infected", "reason=virus", "virus=Eicar-Test-Signature",
                              "to=" + held, "node=" + board.host(r"C:\PCB"),
                              "upload=" + board.host(r"C:\UP\VIR.ZIP")):
                    self.assertIn(field, lines[0])
                # The reject listing does not carry the name; the verdict and the log do.
                self.assertNotIn(b"Eicar", board.read(r"C:\PCB\REJECTS.TXT"))

    def test_each_ending_of_siftgate_has_its_verdict(self):
        board = self.board
        board.archive("zip", "GOOD.ZIP", MEMBERS)
        bad = board.archive("zip", "BAD.ZIP", MEMBERS)
        damage_file(bad)
        board.write_updesc("X.ZIP", "Words")
        cases = [
            ([r"SGT.CFG", r"C:\UP\GOOD.ZIP", "UPLOAD", r"C:\PCB\UPDESC", "/L"], "passed", None, "passed"),
            ([r"SGT.CFG", r"C:\UP\BAD.ZIP", "UPLOAD", r"C:\PCB\UPDESC", "/L"], "rejected", "damaged", "held"),
            ([r"SGT.CFG", r"C:\UP\NONE.ZIP", "UPLOAD", r"C:\PCB\UPDESC", "/L"], "not_run", "missing", "refused"),
            ([r"NO.CFG", r"C:\UP\GOOD.ZIP", "UPLOAD", r"C:\PCB\UPDESC", "/L"], "not_run", "config", "refused"),
            (["X", r"C:\UP\GOOD.ZIP", "UPLOAD"], "not_run", "usage", "refused"),
        ]
        log = os.path.join(board.root, "sgt.log")
        for args, want, reason, word in cases:
            with self.subTest(args=args):
                verdict_path = os.path.join(board.root, "verdict.json")
                if os.path.exists(verdict_path):
                    os.unlink(verdict_path)
                result = board.run(*args, env={"SGT_VERDICT": verdict_path, "SGT_LOG": log})
                self.assertEqual(0, result.returncode)
                with open(verdict_path) as f:
                    verdict = validate(self, f.read())
                self.assertEqual((want, reason), (verdict["verdict"], verdict["reason"]))
                with open(log) as f:
                    self.assertIn(" verdict=%s " % (word if " " not in word else '"%s"' % word),
                                  f.read().splitlines()[-1])
        with open(log) as f:
            self.assertEqual(len(cases), len(f.read().splitlines()))


def indented_block_after(text, opening):
    """The indented lines that follow the paragraph starting with opening."""
    lines = text.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith(opening))
    while lines[start].strip():
        start += 1
    block = []
    for line in lines[start + 1:]:
        if line and not line.startswith("    "):
            break
        block.append(line[4:])
    return "\n".join(block) + "\n"


class Recipes(CheckCase):
    """The man page's EXAMPLES and the recipes of the README and doc/, run as written on a
    scratch home (the sample SGT.CFG taken from the source tree)."""

    def run_script(self, script):
        home = os.path.join(self.board.root, "home")
        os.makedirs(home, exist_ok=True)
        sample = os.path.join(SOURCE_DIR, "dist", "SGT.CFG")
        for installed in ("/usr/share/doc/siftgate/examples/SGT.CFG",
                          "/usr/local/share/doc/siftgate/examples/SGT.CFG"):
            script = script.replace(installed, sample)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("SGT_", "SBBS"))}
        env.update(HOME=home, SGT_TIMER="fast", PATH=BIN_DIR + os.pathsep + env["PATH"])
        result = subprocess.run(["bash", "-c", script], env=env, capture_output=True, timeout=300,
                                cwd=home, stdin=subprocess.DEVNULL)
        return home, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")

    def test_the_man_page_examples(self):
        with open(os.path.join(SOURCE_DIR, "man", "sgtcheck.1")) as f:
            page = f.read()
        examples = page.split(".SH EXAMPLES\n", 1)[1].split(".nf\n", 1)[1].split(".fi\n", 1)[0]
        script = examples.replace("\\-", "-").replace("\\e", "\\")
        home, out, err = self.run_script(script)
        self.assertIn("exit status 0\n", out, err)
        self.assertIn("exit status 1\n", out, err)
        verdict = validate(self, out[out.index("{"):out.index("}\n") + 2])
        self.assertEqual(("passed", "My Upload (2026).zip"), (verdict["verdict"], verdict["name"]))
        self.assertTrue(out.rstrip().endswith("held"), out)
        self.assertEqual([], os.listdir(os.path.join(home, "bbs", "SGTWORK")))

    def test_the_worked_example_and_the_hook_contract(self):
        with open(os.path.join(SOURCE_DIR, "doc", "first-pass.md")) as f:
            worked = indented_block_after(f.read(), "A board on the same host runs SiftGate")
        with open(os.path.join(SOURCE_DIR, "doc", "boards", "other-hooks.md")) as f:
            hook = indented_block_after(f.read(), "Try the hook contract")
        home, out, err = self.run_script(worked + hook)
        self.assertIn("exit status 0\n", out, err)
        self.assertIn("exit status 1\n", out, err)
        self.assertIn("Demo Disk (1993).zip\n", out)
        self.assertTrue(os.path.isfile(os.path.join(home, "bbs", "UP", "Demo Disk (1993).zip")))
        self.assertTrue(os.path.isfile(os.path.join(home, "bbs", "HOLD", "broken upload.zip")))
        verdict = validate(self, out[out.index("{"):out.index("}\n") + 2])
        self.assertEqual(("rejected", "damaged"), (verdict["verdict"], verdict["reason"]))

    def test_the_readme_first_pass(self):
        with open(os.path.join(SOURCE_DIR, "README.md")) as f:
            first = indented_block_after(f.read(), "A board in `~/bbs` (drive C:)")
        home, out, err = self.run_script(first)
        node = os.path.join(home, "bbs", "PCB")
        self.assertIn("PCBPASS.TXT\n", out, err)
        self.assertFalse(os.path.exists(os.path.join(node, "PCBFAIL.TXT")))
        self.assertTrue(os.path.isfile(os.path.join(home, "bbs", "UP", "DEMO.ZIP")))
        with open(os.path.join(node, "UPDESC"), "rb") as f:
            self.assertIn(b"My first upload", f.read())


if __name__ == "__main__":
    unittest.main()
