"""Shared pieces of the end-to-end tests of what a pass does with the files an
archive holds (file ages, prohibited files, virus scan): archive uploads made
by the real archivers, a pass with a caller on COM1 whose line shows every
status text, what the archive holds afterwards, the EICAR test file with a
one-signature ClamAV database, and a private clamd."""

import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time

from caller_terminal import CallerTerminal
import sgt_harness
from sgt_harness import DOS_DIR, BoardTestCase, make_archive, node_record, require_tool, start_siftgate

KINDS = {"zip": "zip", "arj": "arj", "lzh": sgt_harness.LZH_PACK}  # kind: the tool that makes it
EXTENSIONS = {"zip": "ZIP", "arj": "ARJ", "lzh": "LZH"}
INDENT = " " * 31
CALLER = "John Public"

# The standard anti-virus test file, and a ClamAV hash signature (.hdb:
# md5:size:name) that finds it and nothing else.
EICAR = b"X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"
EICAR_SIGNATURE = "44d88612fea8a8f36de82e1278abb02f:68:Eicar-Test-Signature\n"
CLAMSCAN = "/usr/bin/clamscan"
CLAMDSCAN = "/usr/bin/clamdscan"
CLAMD = "/usr/sbin/clamd"


def eicar_database(directory):
    """A database directory holding only the EICAR signature; its path."""
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "eicar.hdb"), "w") as f:
        f.write(EICAR_SIGNATURE)
    return directory


# The limits and alerts SCAN.EXE asks of a clamd before it trusts one: past
# everything an extraction may leave, alerts where ClamAV would skip.
TRUSTED_LIMITS = ("MaxDirectoryRecursion 64\nMaxRecursion 32\nMaxFiles 20000\nMaxFileSize 1024M\n"
                  "MaxScanSize 2048M\nMaxScanTime 0\nAlertExceedsMax yes\nAlertEncryptedArchive yes\n")


def clamd_config(path, socket_path, database, extra="", limits=TRUSTED_LIMITS):
    """A clamd.conf for a private daemon: its own socket, database and files,
    and the limits SCAN.EXE needs (limits="" leaves clamd's defaults)."""
    base = os.path.dirname(path)
    with open(path, "w") as f:
        f.write("LocalSocket %s\nDatabaseDirectory %s\nForeground yes\nLogFile %s\n"
                "TemporaryDirectory %s\n%s%s"
                % (socket_path, database, os.path.join(base, "clamd.log"), base, limits, extra))
    return path


def read_command(connection):
    """One command as clamd reads it: up to its NUL (z-commands) or line
    feed (n-commands), however many reads it takes to arrive."""
    command = b""
    while not command.endswith((b"\0", b"\n")) and len(command) < 65536:
        chunk = connection.recv(4096)
        if not chunk:
            break
        command += chunk
    return command


def clamd_answers(config):
    return subprocess.run([CLAMDSCAN, "--config-file=" + config, "--ping", "1"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


class PrivateClamd:
    """A clamd of the test's own, on a socket in a private directory with the
    given database. stop() ends it (and only it)."""

    def __init__(self, database, extra=""):
        self.directory = tempfile.mkdtemp(prefix="sgt-clamd-")
        self.config = clamd_config(os.path.join(self.directory, "clamd.conf"),
                                   os.path.join(self.directory, "clamd.sock"), database, extra)
        self.process = subprocess.Popen([CLAMD, "--config-file=" + self.config],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 60
        while not clamd_answers(self.config):
            if self.process.poll() is not None or time.time() > deadline:
                self.stop()
                raise RuntimeError("the private clamd did not start")
            time.sleep(0.1)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.directory, ignore_errors=True)


class VanishingClamd:
    """A clamd that answers the ping and goes away at the first scan: each
    connection is read, PING answered with PONG, a CONTSCAN given the replies
    of contscan_reply (none by default) and anything else dropped unanswered.
    commands lists what each scan connection asked first."""

    def __init__(self, contscan_reply=b""):
        self.directory = tempfile.mkdtemp(prefix="sgt-fake-clamd-")
        self.socket_path = os.path.join(self.directory, "clamd.sock")
        self.config = clamd_config(os.path.join(self.directory, "clamd.conf"), self.socket_path,
                                   self.directory)
        self.contscan_reply = contscan_reply
        self.commands = []
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.socket_path)
        self.listener.listen(16)
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    @property
    def scans(self):
        return len(self.commands)

    def _serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with connection:
                try:
                    command = read_command(connection)
                    if b"PING" in command:
                        connection.sendall(b"PONG\0" if command.startswith(b"z") else b"PONG\n")
                        continue
                    self.commands.append(command.split(b" ")[0].rstrip(b"\0\n"))
                    if command.startswith(b"zCONTSCAN "):
                        connection.sendall(self.contscan_reply)
                except OSError:
                    pass

    def stop(self):
        self.listener.close()
        shutil.rmtree(self.directory, ignore_errors=True)


def require_clamav(test):
    for tool in (CLAMSCAN, CLAMDSCAN, CLAMD):
        if not os.path.exists(tool):
            test.skipTest("%s is not installed" % tool)
    if not os.path.exists(os.path.join(DOS_DIR, "SCAN.EXE")):
        test.skipTest("SCAN.EXE is not built")


def archive_members(kind, host_path):
    """The files an archive holds, as relative paths with "/", upper-cased,
    sorted: the archive extracted by Debian's own tool into a scratch
    directory."""
    scratch = tempfile.mkdtemp(prefix="sgt-members-")
    try:
        copy = os.path.join(scratch, "A." + EXTENSIONS[kind])
        shutil.copyfile(host_path, copy)
        out = os.path.join(scratch, "out")
        os.makedirs(out)
        command = {"zip": ["unzip", "-qq", copy, "-d", out],
                   "arj": ["arj", "x", "-y", copy, out + "/"],
                   "lzh": [sgt_harness.LHASA, "xqfw=" + out, copy]}[kind]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        found = []
        for top, _, names in os.walk(out):
            for n in names:
                found.append(os.path.relpath(os.path.join(top, n), out).upper())
        return sorted(found)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


class StageCase(BoardTestCase):
    """A board with a remote caller (John Public, ANSI, "Uploaded By" lines
    asked for by SRCONFIG) and archive uploads made by the real archivers."""

    def setUp(self):
        super().setUp()
        self.scratch = tempfile.mkdtemp(prefix="sgt-stage-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.board.write(r"C:\PCB\PCBOARD.SYS", node_record(full_name=CALLER.upper()))
        self.board.write(r"C:\PCB\SRCONFIG", "".join("0\r\n" for _ in range(31)) + "1\r\n")

    def make(self, kind, files, dates=None):
        """Archive bytes of kind from files ({name: bytes}), members dated by dates."""
        require_tool(self, KINDS[kind])
        work = tempfile.mkdtemp(dir=self.scratch)
        path = make_archive(kind, os.path.join(work, "A." + EXTENSIONS[kind]), files, work, dates)
        with open(path, "rb") as f:
            return f.read()

    def upload(self, name, data, description="An upload of the stage tests", **config):
        """The upload in C:\\UP, its UPDESC, and SGT.CFG with config's lines."""
        self.board.write("C:\\UP\\" + name, data)
        self.board.write_updesc(name, description)
        self.board.write_config(**config)

    def caller_pass(self, name, mode="UPLOAD", env=None):
        """One pass over C:\\UP\\name with the caller on COM1; returns
        (local screen, what the caller received as code page 437 text)."""
        for f in self.board.result_files():
            os.unlink(self.board.host("C:\\PCB\\" + f))
        with CallerTerminal() as caller:
            process = start_siftgate(self.board, "C:\\UP\\" + name, mode=mode,
                                     env=dict(env or {}, **caller.env()))
            _, stderr = process.communicate(timeout=600)
            self.assertEqual(process.returncode, 0, stderr)
            caller.wait_quiet(quiet=0.3)
            self.assertEqual(len(self.board.result_files()), 1, self.board.result_files())
            return self.board.screen(), bytes(caller.received_bytes()).decode("cp437")

    def rejects(self):
        if not self.board.exists(r"C:\PCB\REJECTS.TXT"):
            return ""
        return self.board.read(r"C:\PCB\REJECTS.TXT").decode("cp437")

    def assert_ended(self, name, where, result_file):
        """The upload lies in where (UP, HOLD or VIRUS) only, and the pass
        wrote result_file."""
        self.assertEqual(self.board.result_files(), [result_file])
        for directory in ("UP", "HOLD", "VIRUS"):
            self.assertEqual(self.board.exists("C:\\%s\\%s" % (directory, name)), directory == where,
                             "%s in %s" % (name, directory))
        self.assertEqual(os.listdir(self.board.host(r"C:\SGTWORK")), [])
