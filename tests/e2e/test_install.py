"""The installation as a system operator gets it: `cmake --install` into a
temporary prefix and the Debian package unpacked into a temporary root, each
running a whole pass from the installed programs alone (drive Z: found beside
them, the build tree hidden and named in no installed file); the package
checked by lintian; and --help and --version answered without touching a board."""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

import sgt_harness
from sgt_harness import BUILD_DIR, Board


def build_setting(name):
    """A cached CMake setting of the build under test ("" when not set)."""
    try:
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith(name + ":"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return ""


# The sanitizer build links the sanitizers' runtimes and leaves out the
# release hardening, which they do not work with.
SANITIZED = build_setting("SGT_SANITIZE") == "ON"

PASS_BYTES = b" \r\n"
DIZ = b"The demo board, packed for the installation test\r\n"


def run(cmd, **kwargs):
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=600, **kwargs)


def run_step(cmd, **kwargs):
    """A step of a test's set-up: its failure fails the test with its output."""
    done = run(cmd, **kwargs)
    if done.returncode != 0:
        raise AssertionError("%s failed:\n%s%s" % (" ".join(cmd[:2]), done.stdout.decode(errors="replace"),
                                                   done.stderr.decode(errors="replace")))
    return done


def build_tree_hidden():
    """A command prefix that runs a program with the build tree hidden under an
    empty file system (a private mount namespace: nothing else sees it), or []
    where that cannot be done (not root, no unshare)."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return []
    if run(["unshare", "-m", "true"]).returncode != 0:
        return []
    script = 'mount -t tmpfs tmpfs "$1" && shift && exec "$@"'
    return ["unshare", "-m", "sh", "-c", script, "sh", os.path.realpath(BUILD_DIR)]


def program_environment(board):
    """The board's settings and nothing that names the build or source tree."""
    env = board.environment()
    for name in ("SGT_BUILD_DIR", "SGT_SOURCE_DIR", "COMSPEC"):
        env.pop(name, None)
    return env


class InstalledPass:
    """A whole pass run by the siftgate of an installation: the sample SGT.CFG
    of that installation on a fresh board, a ZIP upload tested and extracted
    by the installed PKUNZIP.EXE through the installed COMMAND.COM."""

    def check_configuration_check(self, root, prefix):
        """The installed siftgate --check over the installed sample on a board
        without virus signatures: that fault in plain words, exit code 1."""
        siftgate = os.path.join(root, prefix.lstrip("/"), "bin", "siftgate")
        share = os.path.join(root, prefix.lstrip("/"), "share")
        board = Board()
        self.addCleanup(board.cleanup)
        with open(os.path.join(share, "doc", "siftgate", "examples", "SGT.CFG"), "rb") as f:
            board.write(r"C:\PCB\SGT.CFG", f.read())
        empty = os.path.join(board.root, "no-signatures")
        os.makedirs(empty)
        env = program_environment(board)
        env["SGT_CLAMAV_DB"] = empty
        done = run(build_tree_hidden() + [siftgate, "--check", "SGT.CFG"], cwd=board.host(r"C:\PCB"), env=env)
        text = done.stdout.decode(errors="replace")
        self.assertEqual(done.returncode, 1, text)
        self.assertIn("no signature database in " + empty, text)
        self.assertIn("no pass can run as configured", text)

    def check_pass(self, root, prefix):
        bin_dir = os.path.join(root, prefix.lstrip("/"), "bin")
        share = os.path.join(root, prefix.lstrip("/"), "share")
        siftgate = os.path.join(bin_dir, "siftgate")
        self.assertTrue(os.access(siftgate, os.X_OK), siftgate)
        board = Board()
        self.addCleanup(board.cleanup)
        with open(os.path.join(share, "doc", "siftgate", "examples", "SGT.CFG"), "rb") as f:
            sample = f.read()
        lines = sample.split(b"\r\n")
        self.assertEqual(lines[-1], b"", "the sample ends with CR LF")
        self.assertEqual(len(lines) - 1, 35)
        self.assertNotIn(b"\n", b"".join(lines))
        # The scanner line names Z:\SCAN.EXE; this pass tests the archive path
        # alone, so the scan (ClamAV and its signatures) is left out.
        lines[15] = b""
        board.write(r"C:\PCB\SGT.CFG", b"\r\n".join(lines))
        with zipfile.ZipFile(board.host(r"C:\UP\DEMO.ZIP"), "w") as z:
            z.writestr("README.TXT", "SiftGate demo board\r\n")
            z.writestr("FILE_ID.DIZ", DIZ)
        board.write_updesc("DEMO.ZIP", "The caller's description")
        # The build tree is hidden while the pass runs, where this machine
        # allows it: the installation alone must do.
        done = run(build_tree_hidden() + [siftgate, "SGT.CFG", r"C:\UP\DEMO.ZIP", "UPLOAD",
                                          r"C:\PCB\UPDESC", "/L"],
                   cwd=board.host(r"C:\PCB"), env=program_environment(board))
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        self.assertEqual(board.result_files(), ["PCBPASS.TXT"], str(board.screen()))
        self.assertEqual(board.read(r"C:\PCB\PCBPASS.TXT"), PASS_BYTES)
        # The test and the extraction ran (a Z: without PKUNZIP.EXE fails the
        # integrity test), and the archive's FILE_ID.DIZ replaced the caller's
        # description.
        self.assertIn(DIZ.rstrip(), board.read(r"C:\PCB\UPDESC"))
        self.assertTrue(board.exists(r"C:\UP\DEMO.ZIP"))
        self.assertEqual(os.listdir(board.host(r"C:\SGTWORK")), [])

    def check_no_build_path(self, tree):
        """No installed file names the build tree, so nothing can reach it."""
        needle = os.path.realpath(BUILD_DIR).encode()
        for folder, _, names in os.walk(tree):
            for name in names:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    self.assertNotIn(needle, f.read(), path)


@unittest.skipUnless(shutil.which("cmake"), "cmake is not installed")
class CmakeInstall(unittest.TestCase, InstalledPass):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(sgt_harness.SIFTGATE):
            raise unittest.SkipTest("siftgate is not built")
        cls.scratch = tempfile.mkdtemp(prefix="sgt-install-")
        # Installed into one prefix, then moved: the installation must work
        # wherever it is put.
        first = os.path.join(cls.scratch, "first")
        run_step(["cmake", "--install", BUILD_DIR, "--prefix", first, "--strip"])
        cls.prefix = os.path.join(cls.scratch, "moved")
        os.rename(first, cls.prefix)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_layout(self):
        for path in ["bin/siftgate", "bin/qspdrcvt", "bin/sgtcheck", "share/man/man1/sgtcheck.1.gz",
                     "share/siftgate/verdict.schema.json", "lib/siftgate/dos/COMMAND.COM",
                     "lib/siftgate/dos/PKUNZIP.EXE", "share/man/man1/siftgate.1.gz",
                     "share/man/man1/qspdrcvt.1.gz", "share/man/man5/sgt.cfg.5.gz",
                     "share/doc/siftgate/examples/SGT.CFG", "share/doc/siftgate/copyright",
                     "share/doc/siftgate/Readme.1st"]:
            with self.subTest(path=path):
                self.assertTrue(os.path.isfile(os.path.join(self.prefix, path)))
        if os.path.exists(os.path.join(BUILD_DIR, "bin", "sgtcfg")):
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, "bin", "sgtcfg")))
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, "share/man/man1/sgtcfg.1.gz")))
            # The help texts are data, beside bin/ and on drive Z:, not a program in bin/.
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, "share/siftgate/SGTCFG.HLP")))
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, "lib/siftgate/dos/SGTCFG.HLP")))
            self.assertFalse(os.path.exists(os.path.join(self.prefix, "bin/SGTCFG.HLP")))
        built = sorted(os.listdir(sgt_harness.DOS_DIR))
        self.assertEqual(sorted(os.listdir(os.path.join(self.prefix, "lib/siftgate/dos"))), built)

    def test_a_pass_from_the_moved_installation(self):
        self.check_no_build_path(self.prefix)
        self.check_pass("/", self.prefix)

    @unittest.skipUnless(os.path.exists("/usr/bin/clamscan"), "clamscan is not installed")
    def test_the_installed_check_names_what_is_missing(self):
        self.check_configuration_check("/", self.prefix)

    def test_help_and_version_touch_no_board_file(self):
        board = Board()
        self.addCleanup(board.cleanup)
        board.write(r"C:\PCB\SGT.CFG", b"")
        before = sorted(os.walk(board.root))
        for program, usage in (("siftgate", b"Usage: siftgate CONFIG FILE TEST|UPLOAD UPDESC [/L]\n"),
                               ("qspdrcvt", b"Usage: qspdrcvt FILE\n"),
                               ("sgtcheck", b"Usage: sgtcheck [options] UPLOAD\n")):
            path = os.path.join(self.prefix, "bin", program)
            for word, start in (("--help", usage), ("--version", b"%s (SiftGate) " % program.encode())):
                with self.subTest(program=program, word=word):
                    done = run([path, word], cwd=board.host(r"C:\PCB"), env=program_environment(board))
                    self.assertEqual(done.returncode, 0)
                    self.assertTrue(done.stdout.startswith(start), done.stdout)
                    self.assertEqual(done.stderr, b"")
                    self.assertEqual(sorted(os.walk(board.root)), before)
        with open(os.path.join(os.path.dirname(__file__), "..", "..", "common", "version.h")) as f:
            release = f.read().split('SiftGateVersion = "')[1].split('"')[0]
        done = run([os.path.join(self.prefix, "bin", "siftgate"), "--version"])
        first, rest = done.stdout.split(b"\n", 1)
        self.assertEqual(first, b"siftgate (SiftGate) %s" % release.encode())
        # The screens' "v4.50" is explained beside the release.
        self.assertIn(b"v4.50", rest)
        self.assertIn(release.encode(), rest)


@unittest.skipUnless(shutil.which("cpack") and shutil.which("dpkg-deb"), "cpack or dpkg-deb is missing")
class DebianPackage(unittest.TestCase, InstalledPass):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(sgt_harness.SIFTGATE):
            raise unittest.SkipTest("siftgate is not built")
        cls.scratch = tempfile.mkdtemp(prefix="sgt-deb-")
        config = os.path.join(BUILD_DIR, "CPackConfig.cmake")
        run_step(["cpack", "-G", "DEB", "--config", config, "-B", cls.scratch], cwd=cls.scratch)
        packages = glob.glob(os.path.join(cls.scratch, "siftgate_*.deb"))
        if len(packages) != 1:
            raise AssertionError("cpack made %r" % packages)
        cls.package = packages[0]
        cls.root = os.path.join(cls.scratch, "root")
        run_step(["dpkg-deb", "-x", cls.package, cls.root])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_a_pass_from_the_unpacked_package(self):
        self.check_no_build_path(self.root)
        self.check_pass(self.root, "/usr")

    def test_control_names_the_archivers(self):
        done = run(["dpkg-deb", "-f", self.package, "Package", "Depends"])
        fields = done.stdout.decode()
        self.assertIn("Package: siftgate", fields)
        for archiver in ("zip", "unzip", "arj", "lhasa", "libc6"):
            self.assertRegex(fields, r"(: |, )%s\b" % archiver)
        # LHA.EXE makes LZH archives itself: no Java runtime comes along.
        self.assertNotIn("jlha", fields)
        self.assertNotIn("java", fields.lower())

    def test_control_suggests_the_scanner_daemon(self):
        done = run(["dpkg-deb", "-f", self.package, "Recommends", "Suggests"])
        self.assertIn("Recommends: clamav", done.stdout.decode())
        self.assertIn("Suggests: clamav-daemon", done.stdout.decode())

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    def test_lintian_finds_no_error(self):
        done = run(["lintian", "--no-tag-display-limit", self.package])
        errors = [line for line in done.stdout.decode().splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], done.stdout.decode())

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    @unittest.skipIf(SANITIZED, "a sanitizer build is not hardened as a release is")
    def test_lintian_finds_no_error_warning_or_info(self):
        # Overridden tags (dist/lintian-overrides, each with its reason) are
        # not shown; anything else is a fault of the package.
        done = run(["lintian", "--no-tag-display-limit", "--display-info", self.package])
        tags = [line for line in done.stdout.decode().splitlines() if line[:2] in ("E:", "W:", "I:")]
        self.assertEqual(tags, [], done.stdout.decode())

    @unittest.skipIf(SANITIZED, "a sanitizer build is not hardened as a release is")
    def test_programs_are_hardened_and_carry_no_compiler_notes(self):
        for program in ("siftgate", "sgtcfg", "qspdrcvt"):
            path = os.path.join(self.root, "usr", "bin", program)
            if not os.path.exists(path):
                continue
            with self.subTest(program=program):
                headers = run(["readelf", "-d", "-S", "-W", path]).stdout.decode()
                self.assertIn("BIND_NOW", headers)
                self.assertIn("GNU_RELRO", run(["readelf", "-l", "-W", path]).stdout.decode())
                self.assertNotIn(".comment", headers)
                symbols = run(["readelf", "--dyn-syms", "-W", path]).stdout.decode()
                self.assertIn("__stack_chk_fail", symbols)


if __name__ == "__main__":
    unittest.main()
