"""A board for sgtcheck: the harness's temporary board, with an upload
directory that holds long host names, the verdict validated against the
schema the repository ships, and the EICAR database for the scanner."""

import json
import os
import subprocess
import unittest

import jsonschema

from sgt_harness import BIN_DIR, SOURCE_DIR, Board, make_archive

SGTCHECK = os.path.join(BIN_DIR, "sgtcheck")
SCHEMA_PATH = os.path.join(SOURCE_DIR, "dist", "verdict.schema.json")
EICAR = b"X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"
EICAR_SIGNATURE = "44d88612fea8a8f36de82e1278abb02f:68:Eicar-Test-Signature\n"
STATUS = {"passed": 0, "rejected": 1, "infected": 2, "not_allowed": 3, "error": 4}

with open(SCHEMA_PATH) as f:
    SCHEMA = json.load(f)
VALIDATOR = jsonschema.Draft7Validator(SCHEMA)
jsonschema.Draft7Validator.check_schema(SCHEMA)


def validate(test, text):
    """The verdict as a dict, after the schema has passed it."""
    verdict = json.loads(text)
    errors = sorted(VALIDATOR.iter_errors(verdict), key=str)
    test.assertEqual([], [e.message for e in errors], text)
    return verdict


class CheckBoard(Board):
    def __init__(self):
        super().__init__()
        self.up = self.host(r"C:\UP")
        self.scratch = os.path.join(self.root, "scratch")
        os.makedirs(self.scratch)
        self.database = os.path.join(self.root, "db")
        os.makedirs(self.database)
        with open(os.path.join(self.database, "eicar.hdb"), "w") as f:
            f.write(EICAR_SIGNATURE)
        self.config = self.write_config()

    def configure(self, **values):
        self.config = self.write_config(**values)

    def archive(self, kind, name, files, directory=None):
        path = os.path.join(directory or self.up, name)
        work = os.path.join(self.scratch, "src-" + str(len(os.listdir(self.scratch))))
        os.makedirs(work)
        make_archive(kind, path, files, work)
        return path

    def sgtcheck(self, upload, *options, env=None, timeout=300):
        environment = self.environment(SGT_CLAMAV_DB=self.database,
                                       SGT_CLAMD_CONF=os.path.join(self.root, "no-clamd.conf"))
        environment.update(env or {})
        return subprocess.run([SGTCHECK, "--config", self.config, *options, upload],
                              env=environment, capture_output=True, timeout=timeout,
                              stdin=subprocess.DEVNULL)

    def work_left(self):
        """What any run left in the configured work directory."""
        return os.listdir(self.host(r"C:\SGTWORK"))


class CheckCase(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(SGTCHECK):
            self.skipTest("sgtcheck is not built")
        self.board = CheckBoard()
        self.addCleanup(self.board.cleanup)

    def check(self, upload, *options, env=None):
        """Runs sgtcheck with --json; returns (exit status, verdict, stderr)."""
        json_path = os.path.join(self.board.root, "verdict.json")
        if os.path.exists(json_path):
            os.unlink(json_path)
        result = self.board.sgtcheck(upload, "--json", json_path, *options, env=env)
        with open(json_path) as f:
            verdict = validate(self, f.read())
        return result.returncode, verdict, result.stderr.decode("utf-8", "replace")
