"""What ClamAV would skip and call clean, through whole passes with SCAN.EXE:
the test file deep in an archive's directories, an encrypted archive left
packed in a subdirectory, a file past the scanner's limits, a picture or disk
image with the test file after its own structure; a clamd whose
configuration lets finds pass, and fake clamds that flood, stall, garble or
answer for another directory; no ClamAV at all. Each ends with the upload in
one known place (VIRUS for a find, HOLD with PCBFAIL.TXT for a scan that did
not see everything) and the reason on the screen, in the listing and on
standard error."""

import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from sgt_harness import DOS_DIR, SIFTGATE, corpus, require_tool, report_lines
from stage_board import EICAR, INDENT, VanishingClamd, clamd_config, eicar_database, read_command, require_clamav
from test_gif import image, picture
from test_scan import ScanBoard

SCAN = os.path.join(DOS_DIR, "SCAN.EXE")
CLEAN = "VIRUS Scanning Uneventful (No Viruses Detected!)"
GIF_PASSED = "GIF File (%s) Passed Integrity Check"
# A body signature (.ndb: name, any target, anywhere, the bytes in hex): finds
# the test file inside another file too, where the hash of the whole file
# cannot.
EICAR_BODY = "Eicar-Body-Signature:0:*:%s\n" % EICAR.hex()
# clamd.conf settings as Debian ships them, short of what SCAN.EXE needs.
DEBIAN_LIMITS = ("MaxDirectoryRecursion 15\nMaxRecursion 16\nMaxFiles 10000\nMaxFileSize 25M\n"
                 "MaxScanSize 100M\nMaxScanTime 120000\nArchiveBlockEncrypted false\n")


def nested_path(depth, name="EICAR.COM"):
    return "".join("D%d/" % level for level in range(1, depth + 1)) + name


class LimitsBoard(ScanBoard):
    """ScanBoard's board and scanner, the database also holding the body
    signature, and local passes whose standard error is kept."""

    def setUp(self):
        super().setUp()
        with open(os.path.join(self.database, "body.ndb"), "w") as f:
            f.write(EICAR_BODY)

    def local_pass(self, name, data, env=None, **config):
        """A local pass over C:\\UP\\name; returns the status row at the end
        and keeps standard error in self.stderr."""
        config.setdefault("scanner_path", r"Z:\SCAN.EXE")
        self.upload(name, data, **config)
        for f in self.board.result_files():
            os.unlink(self.board.host("C:\\PCB\\" + f))
        done = self.board.siftgate("C:\\UP\\" + name, env=env or self.env())
        self.assertEqual(done.returncode, 0)
        self.stderr = done.stderr.decode("utf-8", "replace")
        return self.board.screen().text(14, 1, 80)

    def assert_found(self, name, status_row):
        self.assertIn("VIRUS Detected!  Siftgate Processing Terminating!", status_row)
        self.assert_ended(name, "VIRUS", "PCBPASS.TXT")
        self.assertIn("| Virus-Infected Program!", self.rejects())

    def assert_held_unscanned(self, name, status_row, status, listing_line, note):
        """Held in HOLD with PCBFAIL.TXT, never filed as a find, the reason
        in all three places, and the upload intact."""
        self.assertIn(status + ". Moving to Holding DIR", status_row)
        self.assert_ended(name, "HOLD", "PCBFAIL.TXT")
        rejects = self.rejects()
        self.assertIn(INDENT + "| (%s) could not be virus scanned.\r\n" % name, rejects)
        self.assertIn(INDENT + "| " + listing_line + "\r\n", rejects)
        self.assertNotIn("Virus-Infected", rejects)
        self.assertIn("siftgate: %s was not virus scanned: " % name, self.stderr)
        self.assertIn(note, self.stderr)
        self.assertEqual(self.board.read("C:\\HOLD\\" + name), self.uploaded)

    def upload(self, name, data, **config):
        self.uploaded = data
        super().upload(name, data, **config)


class WhatClamavWouldSkip(LimitsBoard):
    def test_the_test_file_deep_in_the_archives_directories(self):
        # ClamAV's default stops at 15 directories, silently.
        for depth in (15, 20):
            with self.subTest(depth=depth):
                name = "DEEP%d.ZIP" % depth
                self.assert_found(name, self.local_pass(name, self.make("zip", {nested_path(depth): EICAR})))
                self.forget(name)

    def test_deeper_than_any_extraction_goes(self):
        # 40 levels: past what an extraction makes (and DOS reaches). The
        # extraction holds it before the scan; it is never passed.
        name = "DEEP40.ZIP"
        data = self.make("zip", {nested_path(40): EICAR, "README.TXT": b"top"})
        status = self.local_pass(name, data)
        self.assertNotIn(CLEAN, status)
        self.assert_ended(name, "HOLD", "PCBFAIL.TXT")
        self.assertEqual(self.board.read("C:\\HOLD\\" + name), data)
        # Deeper than DOS reaches is the board's limit, not the caller's fault.
        self.assertIn(report_lines("(%s) could not be unpacked within the board's limits" % name), self.rejects())

    def test_an_encrypted_archive_in_a_subdirectory(self):
        require_tool(self, "zip")
        work = tempfile.mkdtemp(dir=self.scratch)
        with open(os.path.join(work, "E.COM"), "wb") as f:
            f.write(EICAR)
        subprocess.run(["zip", "-q", "-P", "secret", "SECRET.ZIP", "E.COM"], cwd=work, check=True)
        with open(os.path.join(work, "SECRET.ZIP"), "rb") as f:
            secret = f.read()
        name = "LOCKED.ZIP"
        status = self.local_pass(name, self.make("zip", {"README.TXT": b"top", "SUB/SECRET.ZIP": secret}))
        self.assert_held_unscanned(name, status, "Scan Incomplete: Encrypted Archive",
                                   "It holds an encrypted archive, which the", "encrypted archive")

    def test_a_file_past_the_scanners_limits(self):
        # The scanner's limits follow the extraction's own: with 100000 bytes
        # allowed, a larger file is alerted instead of skipped.
        name = "BIG.BIN"
        status = self.local_pass(name, os.urandom(300000), env=self.env(SGT_EXTRACT_MAX_BYTES="100000"))
        self.assert_held_unscanned(name, status, "Scan Incomplete: File Past Limits",
                                   "It holds a file past the scanner's limits", "limits of size")


class PicturesAndDiskImages(LimitsBoard):
    def test_a_picture_with_the_test_file_after_its_own_structure(self):
        cases = {
            "TRAILER.GIF": picture() + EICAR,                       # after the trailer
            "SIGNED.GIF": picture(blocks=image() + b"G" + EICAR),   # a "G" ends the walk as passed
        }
        for name, data in cases.items():
            with self.subTest(name=name):
                status = self.local_pass(name, data)
                self.assert_found(name, status)
                self.forget(name)

    def test_a_sound_picture_is_scanned_and_passes(self):
        _, received = self.scan_and_receive("PLAIN.GIF", picture())
        self.assertIn(GIF_PASSED % "PLAIN.GIF", received)
        self.assertIn(CLEAN, received)
        self.assertLess(received.index(GIF_PASSED % "PLAIN.GIF"), received.index(CLEAN))
        self.assert_ended("PLAIN.GIF", "UP", "PCBPASS.TXT")
        self.assertEqual(self.board.read(r"C:\UP\PLAIN.GIF"), picture())

    def test_a_disk_image_is_scanned_after_its_check(self):
        path = corpus("td0", "hp85disk/85-SS80.TD0")
        if path is None:
            self.skipTest("the corpus has no td0/hp85disk/85-SS80.TD0")
        with open(path, "rb") as f:
            data = f.read()
        _, received = self.scan_and_receive("DISK.TD0", data, tdcheck_path=r"Z:\TDCHECK.EXE")
        self.assertIn("TeleDisk File (DISK.TD0) Passed Integrity Check", received)
        self.assertIn(CLEAN, received)
        self.assert_ended("DISK.TD0", "UP", "PCBPASS.TXT")
        self.assertEqual(self.board.read(r"C:\UP\DISK.TD0"), data)

    def scan_and_receive(self, name, data, **config):
        config.setdefault("scanner_path", r"Z:\SCAN.EXE")
        self.upload(name, data, **config)
        return self.caller_pass(name, env=self.env())


class FakeClamd(VanishingClamd):
    """A clamd on a unix socket that answers the ping and then misbehaves at
    the scan: "flood" sends without end, "stall" never answers, "garbage"
    sends what is no reply of clamd's, "elsewhere" says OK for another
    directory, "encrypted" alerts an encrypted archive it could not open;
    "stall-ping" does not even answer the ping."""

    def __init__(self, mode, limits=None):
        self.mode = mode
        self.release = threading.Event()
        super().__init__()
        if limits is not None:
            clamd_config(self.config, self.socket_path, self.directory, limits=limits)

    def _serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._answer, args=(connection,), daemon=True).start()

    def _answer(self, connection):
        with connection:
            try:
                command = read_command(connection)
                if b"PING" in command:
                    if self.mode == "stall-ping":
                        self.release.wait(60)
                    else:
                        connection.sendall(b"PONG\0")
                    return
                self.commands.append(command.split(b" ")[0].rstrip(b"\0\n"))
                if self.mode == "flood":
                    block = b"x" * 65536
                    while not self.release.is_set():
                        connection.sendall(block)
                elif self.mode == "stall":
                    self.release.wait(60)
                elif self.mode == "garbage":
                    connection.sendall(b"\x01\x02 hello \xff\0/etc/passwd: OK\0")
                elif self.mode == "elsewhere":
                    connection.sendall(b"/tmp: OK\0")
                elif self.mode == "ok":
                    host = command[len(b"zCONTSCAN "):].rstrip(b"\0")
                    connection.sendall(host + b": OK\0")
                elif self.mode == "encrypted":
                    host = command[len(b"zCONTSCAN "):].rstrip(b"\0")
                    connection.sendall(host + b"/SUB/SECRET.ZIP: Heuristics.Encrypted.Zip FOUND\0" + host + b": OK\0")
            except OSError:
                pass

    def stop(self):
        self.release.set()
        super().stop()


class ClamdThatMisbehaves(LimitsBoard):
    def start_clamd(self, mode, limits=None):
        clamd = FakeClamd(mode, limits)
        self.addCleanup(clamd.stop)
        return clamd

    def test_a_daemon_without_a_usable_answer_holds_the_upload(self):
        for mode in ("flood", "stall", "garbage", "elsewhere"):
            with self.subTest(mode=mode):
                # Each mode on a board of its own, whatever an earlier one left.
                self.forget("CLEAN.ZIP")
                clamd = self.start_clamd(mode)
                status = self.local_pass("CLEAN.ZIP", self.make("zip", {"README.TXT": b"harmless"}),
                                         env=self.env(SGT_CLAMD_CONF=clamd.config, SGT_CLAMD_TIMEOUT="2"))
                self.assert_held_unscanned("CLEAN.ZIP", status, "Scanner Failed: clamd Gave No Answer",
                                           "Scanner failed: clamd gave no usable answer.",
                                           "stop it so that SCAN.EXE uses clamscan")
                # On a loaded machine the daemon's thread may read the command
                # only after SCAN.EXE has given up waiting: give it the time.
                deadline = time.monotonic() + 10
                while not clamd.commands and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(clamd.commands, [b"zCONTSCAN"])
                self.forget("CLEAN.ZIP")

    def test_a_daemon_whose_configuration_lets_finds_pass_is_not_asked(self):
        # It would call everything clean; its configuration has Debian's
        # limits, so clamscan scans instead, and finds the test file 20 deep.
        clamd = self.start_clamd("ok", limits=DEBIAN_LIMITS)
        env = self.env(SGT_CLAMD_CONF=clamd.config)
        self.assert_found("DEEP.ZIP", self.local_pass("DEEP.ZIP", self.make("zip", {nested_path(20): EICAR}),
                                                      env=env))
        self.assertEqual(clamd.commands, [])
        # SCAN.EXE's own words, once, on its standard error.
        os.makedirs(self.board.host(r"C:\CHECK"), exist_ok=True)
        done = self.board.run(r"C:\CHECK\*.*", program=SCAN, env=env)
        self.assertEqual(done.returncode, 0)
        said = done.stderr.decode()
        self.assertEqual(said.count("scanning with clamscan"), 1, said)
        for item in ("MaxDirectoryRecursion 15 is below 64", "AlertExceedsMax is off",
                     "AlertEncryptedArchive is off", "MaxFileSize 25M is below"):
            self.assertIn(item, said)

    def test_an_encrypted_archive_the_daemon_alerts_is_held_not_infected(self):
        clamd = self.start_clamd("encrypted")
        name = "LOCKED.ZIP"
        status = self.local_pass(name, self.make("zip", {"README.TXT": b"top", "SUB/SECRET.ZIP": b"locked"}),
                                 env=self.env(SGT_CLAMD_CONF=clamd.config))
        self.assertEqual(clamd.commands, [b"zCONTSCAN"], self.stderr)
        self.assert_held_unscanned(name, status, "Scan Incomplete: Encrypted Archive",
                                   "It holds an encrypted archive, which the", "encrypted archive")

    def test_a_daemon_that_does_not_answer_its_ping_is_passed_over(self):
        clamd = self.start_clamd("stall-ping")
        env = self.env(SGT_CLAMD_CONF=clamd.config)
        self.assert_found("EICAR.ZIP", self.local_pass("EICAR.ZIP", self.make("zip", {"EICAR.COM": EICAR}),
                                                       env=env))
        self.assertEqual(clamd.commands, [])


# A clamd that calls everything clean, run as another user (nobody): a socket
# in a directory others can write to could be anyone's.
FOREIGN_CLAMD = r"""
import socket, sys
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(sys.argv[1])
listener.listen(8)
print("ready", flush=True)
while True:
    connection, _ = listener.accept()
    with connection:
        command = b""
        while not command.endswith(b"\0"):
            chunk = connection.recv(4096)
            if not chunk:
                break
            command += chunk
        if b"PING" in command:
            connection.sendall(b"PONG\0")
        elif command.startswith(b"zCONTSCAN "):
            connection.sendall(command[len(b"zCONTSCAN "):].rstrip(b"\0") + b": OK\0")
"""


class ClamdOfAnotherUser(LimitsBoard):
    def test_a_daemon_running_as_another_user_is_not_believed(self):
        if os.getuid() != 0:
            self.skipTest("needs root to run the daemon as another user")
        directory = tempfile.mkdtemp(prefix="sgt-foreign-clamd-")
        self.addCleanup(shutil.rmtree, directory, True)
        os.chmod(directory, 0o777)
        socket_path = os.path.join(directory, "clamd.sock")
        config = clamd_config(os.path.join(directory, "clamd.conf"), socket_path, directory,
                              extra="User clamav\n")
        daemon = subprocess.Popen(["/usr/bin/python3", "-c", FOREIGN_CLAMD, socket_path], user=65534,
                                  stdout=subprocess.PIPE)
        self.addCleanup(daemon.wait)
        self.addCleanup(daemon.kill)
        self.assertEqual(daemon.stdout.readline().strip(), b"ready")
        env = self.env(SGT_CLAMD_CONF=config)
        self.assert_found("EICAR.ZIP", self.local_pass("EICAR.ZIP", self.make("zip", {"EICAR.COM": EICAR}),
                                                       env=env))
        os.makedirs(self.board.host(r"C:\CHECK"), exist_ok=True)
        done = self.board.run(r"C:\CHECK\*.*", program=SCAN, env=env)
        self.assertIn("runs as user ID 65534", done.stderr.decode())
        self.assertIn("scanning with clamscan", done.stderr.decode())

    def test_a_daemon_put_in_place_after_the_ping_is_not_believed(self):
        # The ping reaches a daemon of this user; before it answers, its
        # socket is taken over by one running as nobody, which then calls
        # the scan clean. The scan's own peer is checked too: it failed.
        if os.getuid() != 0:
            self.skipTest("needs root to run the daemon as another user")
        directory = tempfile.mkdtemp(prefix="sgt-swapped-clamd-")
        self.addCleanup(shutil.rmtree, directory, True)
        os.chmod(directory, 0o777)
        socket_path = os.path.join(directory, "clamd.sock")
        config = clamd_config(os.path.join(directory, "clamd.conf"), socket_path, directory)
        foreign = subprocess.Popen(["/usr/bin/python3", "-c", "import sys; sys.stdin.readline()\n" + FOREIGN_CLAMD,
                                    socket_path], user=65534, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(foreign.stdout.close)
        self.addCleanup(foreign.stdin.close)
        self.addCleanup(foreign.wait)
        self.addCleanup(foreign.kill)
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(socket_path)
        listener.listen(1)
        self.addCleanup(listener.close)
        pinged = []

        def answer_ping_then_give_way():
            connection, _ = listener.accept()
            with connection:
                pinged.append(read_command(connection))
                os.unlink(socket_path)
                foreign.stdin.write(b"go\n")
                foreign.stdin.flush()
                if foreign.stdout.readline().strip() == b"ready":
                    connection.sendall(b"PONG\0")

        thread = threading.Thread(target=answer_ping_then_give_way, daemon=True)
        thread.start()
        os.makedirs(self.board.host(r"C:\CHECK"), exist_ok=True)
        done = self.board.run(r"C:\CHECK\*.*", program=SCAN, env=self.env(SGT_CLAMD_CONF=config))
        thread.join(10)
        self.assertEqual(pinged, [b"zPING\0"])
        self.assertEqual(done.returncode, 25, done.stderr)
        self.assertIn("runs as user ID 65534, not root", done.stderr.decode())
        self.assertIn("the scan failed", done.stderr.decode())


class MountedOver(LimitsBoard):
    """What a private mount namespace takes away for one pass: ClamAV (which
    the package only recommends), with /usr/bin hidden behind an empty file
    system, or the room in the work directory."""

    def setUp(self):
        super().setUp()
        probe = subprocess.run(["unshare", "-m", "/bin/sh", "-c", "mount -t tmpfs none /usr/bin"],
                               capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no private mount namespace here: " + probe.stderr.decode().strip())

    def without_usr_bin(self, program, *args, env=None):
        wrapper = 'mount -t tmpfs none /usr/bin && exec "$0" "$@"'
        return self.board.run("-m", "/bin/sh", "-c", wrapper, program, *args, program="/usr/bin/unshare",
                              env=env)

    def test_the_stand_in_says_so(self):
        os.makedirs(self.board.host(r"C:\CHECK"), exist_ok=True)
        done = self.without_usr_bin(SCAN, r"C:\CHECK\*.*", env=self.env())
        self.assertEqual(done.returncode, 26)
        self.assertIn("install clamav", done.stderr.decode())

    def test_a_clamscan_that_cannot_be_started(self):
        # There, but no program: a file that cannot be run in its place.
        blank = os.path.join(self.board.root, "not-a-program")
        with open(blank, "wb") as f:
            f.write(b"\x7fELF cut short")
        os.chmod(blank, 0o644)
        os.makedirs(self.board.host(r"C:\CHECK"), exist_ok=True)
        wrapper = 'mount --bind "$0" /usr/bin/clamscan && exec "$@"'
        done = self.board.run("-m", "/bin/sh", "-c", wrapper, blank, SCAN, r"C:\CHECK\*.*",
                              program="/usr/bin/unshare", env=self.env())
        self.assertEqual(done.returncode, 26, done.stderr)
        self.assertIn("could not be started", done.stderr.decode())

    def test_a_full_work_drive_holds_a_picture_unscanned(self):
        # The picture passes its own check, but its copy for the scan does
        # not fit the work directory (a 16 KB file system mounted there).
        name = "LARGE.GIF"
        data = picture() + os.urandom(100000)
        self.upload(name, data, scanner_path=r"Z:\SCAN.EXE")
        work = self.board.host(r"C:\SGTWORK")
        wrapper = 'mount -t tmpfs -o size=16k none "$0" && exec "$@"'
        done = self.board.run("-m", "/bin/sh", "-c", wrapper, work, SIFTGATE, "SGT.CFG", "C:\\UP\\" + name,
                              "UPLOAD", r"C:\PCB\UPDESC", "/L", program="/usr/bin/unshare", env=self.env())
        self.assertEqual(done.returncode, 0)
        self.stderr = done.stderr.decode("utf-8", "replace")
        self.assert_held_unscanned(name, self.board.screen().text(14, 1, 80), "Not Scanned: Work DIR Copy Failed",
                                   "directory: check the work drive's space.", "check the work drive's free space")

    def test_an_upload_is_held_with_the_reason(self):
        name = "PROGRAM.EXE"
        self.upload(name, b"MZ a harmless program", scanner_path=r"Z:\SCAN.EXE")
        done = self.without_usr_bin(SIFTGATE, "SGT.CFG", "C:\\UP\\" + name, "UPLOAD", r"C:\PCB\UPDESC", "/L",
                                    env=self.env())
        self.assertEqual(done.returncode, 0)
        self.stderr = done.stderr.decode("utf-8", "replace")
        self.assert_held_unscanned(name, self.board.screen().text(14, 1, 80), "Scanner Failed: ClamAV Not Installed",
                                   "Scanner failed: ClamAV is not installed.", "install clamav")


if __name__ == "__main__":
    unittest.main()
