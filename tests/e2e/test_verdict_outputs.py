"""Where a pass's outputs go when they name no plain file: the verdict on
standard output (`-`, /dev/stdout, /dev/fd/1), a FIFO with and without a reader, a
character device; a link is replaced and never written through; a socket is
refused. The devices are tried in a private mount namespace over a scratch
/dev of their own, never on the machine's /dev."""

import json
import os
import shutil
import socket
import stat
import subprocess
import threading
import unittest

from sgt_harness import SIFTGATE
from sgtcheck_board import SGTCHECK, CheckCase, validate

def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


FILES = {"README.TXT": b"Read me.\r\n", "FILE_ID.DIZ": b"A demo of the year\r\n"}


class VerdictOutputs(CheckCase):
    def upload(self):
        return self.board.archive("zip", "Demo Upload.zip", FILES)

    def test_standard_output_gets_the_verdict(self):
        # Only "-" here: the names under /dev are tried in the scratch /dev
        # below, so that a fault can never replace the machine's own.
        result = self.board.sgtcheck(self.upload(), "--json", "-", timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(validate(self, result.stdout.decode("utf-8"))["verdict"], "passed")

    def test_a_fifo_is_written_through_and_never_waited_on_for_ever(self):
        upload = self.upload()
        fifo = os.path.join(self.board.root, "verdict.fifo")
        os.mkfifo(fifo)
        got = []

        def reader():
            with open(fifo, "rb") as f:
                got.append(f.read())

        listening = threading.Thread(target=reader, daemon=True)
        listening.start()
        result = self.board.sgtcheck(upload, "--json", fifo, timeout=120)
        listening.join(30)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(validate(self, got[0].decode("utf-8"))["verdict"], "passed")
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        # Nobody reading: the pass ends (bounded by the time-out) and says so.
        result = self.board.sgtcheck(self.upload(), "--json", fifo, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"the verdict could not be written to " + fifo.encode(), result.stderr)
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))

    def test_a_link_is_replaced_and_a_socket_refused(self):
        upload = self.upload()
        target = os.path.join(self.board.root, "someone-elses.txt")
        with open(target, "w") as f:
            f.write("keep me\n")
        link = os.path.join(self.board.root, "verdict.json")
        os.symlink(target, link)
        result = self.board.sgtcheck(upload, "--json", link, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.islink(link))
        with open(link) as f:
            self.assertEqual(validate(self, f.read())["verdict"], "passed")
        with open(target) as f:
            self.assertEqual(f.read(), "keep me\n")

        path = os.path.join(self.board.root, "verdict.sock")
        server = socket.socket(socket.AF_UNIX)
        self.addCleanup(server.close)
        server.bind(path)
        result = self.board.sgtcheck(self.upload(), "--json", path, timeout=120)
        self.assertIn(b"could not be written", result.stderr)
        self.assertTrue(stat.S_ISSOCK(os.lstat(path).st_mode))

    def test_a_name_that_is_not_utf8_comes_back_exactly(self):
        plain = self.board.archive("zip", "cafe.zip", FILES)
        latin1 = os.fsencode(self.board.up) + b"/caf\xe9.zip"
        os.rename(plain, latin1)
        json_path = os.path.join(self.board.root, "verdict.json")
        result = self.board.sgtcheck(latin1, "--json", json_path, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        verdict = validate(self, read(json_path))
        self.assertEqual(verdict["verdict"], "passed")
        self.assertIn("\ufffd", verdict["name"])
        self.assertEqual(bytes.fromhex(verdict["name_bytes"]), b"caf\xe9.zip")
        self.assertEqual(bytes.fromhex(verdict["path_bytes"]), os.path.realpath(latin1))
        self.assertTrue(os.path.exists(bytes.fromhex(verdict["path_bytes"])))

    def test_devices_are_written_through_in_a_scratch_dev(self):
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare for a private /dev")
        if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
            self.skipTest("cannot make a mount namespace here")
        upload = self.upload()
        out = os.path.join(self.board.root, "out")
        os.makedirs(out)
        description = os.path.join(self.board.root, "desc.txt")
        with open(description, "w") as f:
            f.write("An upload\n")
        # Inside the namespace: a tmpfs over /dev with the few entries a pass
        # needs, the runs, then what became of the entries.
        script = r"""
set -e
mount --make-rprivate / 2>/dev/null || true
mount -t tmpfs tmpfs /dev
mknod -m 666 /dev/null c 1 3
mknod -m 666 /dev/zero c 1 5
ln -s /proc/self/fd /dev/fd
ln -s /proc/self/fd/1 /dev/stdout
ln -s /proc/self/fd/2 /dev/stderr
out=$1; shift
"$@" --json /dev/stdout "$UPLOAD" > "$out/stdout.json" 2> "$out/1.err" || echo "$?" > "$out/1.status"
"$@" --json /proc/self/fd/1 "$UPLOAD" > "$out/fd1.json" 2> "$out/5.err" || echo "$?" > "$out/5.status"
"$@" --json /dev/fd/1 "$UPLOAD" | cat > "$out/pipe.json"
"$@" --json /dev/zero "$UPLOAD" > /dev/null 2> "$out/2.err" || echo "$?" > "$out/2.status"
"$@" --description-file /dev/null --json "$out/3.json" "$UPLOAD" 2> "$out/3.err" || echo "$?" > "$out/3.status"
SGT_VERDICT=/dev/zero "$SIFTGATE" SGT.CFG 'C:\UP\NONE.ZIP' UPLOAD 'C:\PCB\UPDESC' /L > /dev/null 2> "$out/4.err" || true
stat -c '%n %F' /dev/stdout /dev/zero /dev/null > "$out/kinds"
"""
        env = self.board.environment(SGT_CLAMAV_DB=self.board.database,
                                     SGT_CLAMD_CONF=os.path.join(self.board.root, "no-clamd.conf"),
                                     UPLOAD=upload, SIFTGATE=SIFTGATE)
        done = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", out, SGTCHECK,
                               "--config", self.board.config],
                              cwd=self.board.host(r"C:\PCB"), env=env, capture_output=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        for n in (1, 2, 3, 5):
            self.assertFalse(os.path.exists(os.path.join(out, "%d.status" % n)),
                             read(os.path.join(out, "%d.err" % n)))
            self.assertNotIn("could not be written", read(os.path.join(out, "%d.err" % n)))
        for name in ("stdout.json", "fd1.json", "pipe.json"):
            self.assertEqual(validate(self, read(os.path.join(out, name)))["verdict"], "passed", name)
        with open(os.path.join(out, "3.json")) as f:
            self.assertEqual(validate(self, f.read())["verdict"], "passed")
        self.assertNotIn("could not be written", read(os.path.join(out, "4.err")))
        with open(os.path.join(out, "kinds")) as f:
            kinds = f.read().splitlines()
        self.assertEqual(kinds, ["/dev/stdout symbolic link", "/dev/zero character special file",
                                 "/dev/null character special file"])
        # And the machine's own /dev is as it was.
        self.assertTrue(os.path.islink("/dev/stdout"))
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/zero").st_mode))


if __name__ == "__main__":
    unittest.main()
