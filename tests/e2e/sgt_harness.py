"""Shared pieces of the end-to-end tests: a sample board in a temporary
directory tree seen as DOS drives, SGT.CFG, running the built programs with
SGT_TIMER=fast, and reading SGT_SCREEN_DUMP and SGT_TONE_LOG."""

import os
import shutil
import subprocess
import tempfile
import textwrap
import time
import unittest

BUILD_DIR = os.environ.get(
    "SGT_BUILD_DIR",
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build"))
SOURCE_DIR = os.environ.get(
    "SGT_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BIN_DIR = os.path.join(BUILD_DIR, "bin")
DOS_DIR = os.path.join(BUILD_DIR, "dos")
SIFTGATE = os.path.join(BIN_DIR, "siftgate")
# LZH archives are made by the project's own writer (Debian's only other LZH
# archiver, jlha, needs a Java runtime); lhasa reads them back.
LZH_PACK = os.path.join(BIN_DIR, "sgt_lzh_pack")
LHASA = "/usr/bin/lhasa"
CORPUS_DIR = os.environ.get(
    "SGT_CORPUS_DIR", os.path.normpath(os.path.join(SOURCE_DIR, "..", "shared", "corpus")))

# The 35 lines of SGT.CFG in file order, by name; None marks the spare lines.
CONFIG_NAMES = [
    "node_dir", "work_dir", "holding_dir", "virus_holding_dir", "zip_dir", "accept_zip",
    "lha_dir", "accept_lha", "arj_dir", "accept_arj", None, "accept_gif", None,
    "tdcheck_path", "accept_teledisk", "scanner_path", "scan_options", "swap_enabled",
    "oldest_date", "accept_other", "ad_file", "prohibited_list", "reject_listing",
    "port_base", "port_irq", "overage_percent", "make_file_id", "convert_format",
    "convert_other", "comment_file", "footer_file", None, "sysop_name", "add_statistics",
    "min_gif_resolution",
]
assert len(CONFIG_NAMES) == 35

DEFAULT_CONFIG = {
    "node_dir": r"C:\PCB",
    "work_dir": r"C:\SGTWORK",
    "holding_dir": r"C:\HOLD",
    "virus_holding_dir": r"C:\VIRUS",
    "zip_dir": "Z:\\",
    "accept_zip": "Y",
    "lha_dir": "Z:\\",
    "accept_lha": "Y",
    "arj_dir": "Z:\\",
    "accept_arj": "Y",
    "accept_gif": "Y",
    "tdcheck_path": "",
    "accept_teledisk": "Y",
    "scanner_path": "",
    "scan_options": "",
    "swap_enabled": "N",
    "oldest_date": "198001",
    "accept_other": "Y",
    "ad_file": "",
    "prohibited_list": "",
    "reject_listing": r"C:\PCB\REJECTS.TXT",
    "port_base": "",
    "port_irq": "0",
    "overage_percent": "100",
    "make_file_id": "N",
    "convert_format": "NONE",
    "convert_other": "N",
    "comment_file": "",
    "footer_file": "",
    "sysop_name": "SYSOP",
    "add_statistics": "N",
    "min_gif_resolution": "",
}
SPARE_LINES = {10: " ", 12: " ", 31: "000"}  # 0-based index of lines 11, 13, 32


def config_lines(**values):
    """The 35 lines of an SGT.CFG, defaults overridden by keyword."""
    unknown = set(values) - set(DEFAULT_CONFIG)
    if unknown:
        raise KeyError("no such SGT.CFG line: %s" % ", ".join(sorted(unknown)))
    merged = dict(DEFAULT_CONFIG, **values)
    return [SPARE_LINES[i] if name is None else merged[name]
            for i, name in enumerate(CONFIG_NAMES)]


def report_lines(text):
    """Report lines of the reject listing as a pass files them: 31 blanks,
    "| " and the text, broken at blanks so that no line passes 80 columns;
    joined by CR LF, the last without."""
    return "\r\n".join(" " * 31 + "| " + line for line in
                        textwrap.wrap(text, 80 - 31 - 2, break_long_words=False, break_on_hyphens=False))


class ScreenDump:
    """The local screen as SGT_SCREEN_DUMP wrote it: 25 rows of 80 characters
    and their attributes. Rows and columns are 1-based as on the status screen."""

    def __init__(self, text):
        lines = text.split("\n")
        if len(lines) < 51 or lines[25] != "--":
            raise ValueError("not a screen dump")
        self.rows = lines[:25]
        self.attributes = [[int(line[i:i + 2], 16) for i in range(0, 160, 2)]
                           for line in lines[26:51]]

    def row(self, row):
        return self.rows[row - 1]

    def text(self, row, first, last):
        return self.rows[row - 1][first - 1:last]

    def attribute(self, row, column):
        return self.attributes[row - 1][column - 1]

    def contains(self, needle):
        return any(needle in r for r in self.rows)

    def __str__(self):
        return "\n".join(self.rows)


class Board:
    """A PCBoard node in a temporary directory: drive C: holds PCB (node
    directory), UP (uploads), SGTWORK, HOLD and VIRUS."""

    def __init__(self, root=None):
        self.root = root or tempfile.mkdtemp(prefix="sgt-board-")
        self.c = os.path.join(self.root, "c")
        for d in ("PCB", "UP", "SGTWORK", "HOLD", "VIRUS"):
            os.makedirs(os.path.join(self.c, d), exist_ok=True)
        self.dump_path = os.path.join(self.root, "screen.txt")
        self.tone_path = os.path.join(self.root, "tones.txt")
        self.drives = {"C": self.c}

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def host(self, dos_path):
        """Host path of a C: path such as r"C:\\PCB\\UPDESC" (as the test wrote it)."""
        drive, rest = dos_path[0].upper(), dos_path[2:].lstrip("\\")
        return os.path.join(self.drives[drive], *[p for p in rest.split("\\") if p])

    def write(self, dos_path, data):
        path = self.host(dos_path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("cp437"))
        return path

    def read(self, dos_path):
        with open(self.host(dos_path), "rb") as f:
            return f.read()

    def exists(self, dos_path):
        return os.path.exists(self.host(dos_path))

    def write_config(self, dos_path=r"C:\PCB\SGT.CFG", lines=None, **values):
        lines = config_lines(**values) if lines is None else lines
        return self.write(dos_path, "".join(line + "\r\n" for line in lines))

    def write_updesc(self, name, description, dos_path=r"C:\PCB\UPDESC"):
        """UPDESC as PCBoard writes it: name in columns 1-12, the size field in
        columns 15-21 left blank, the description from column 34."""
        line = "%-12s  %7s            %s" % (name, "", description)
        return self.write(dos_path, line + "\r\n")

    def environment(self, **extra):
        env = dict(os.environ)
        env["SGT_DRIVES"] = ";".join("%s=%s" % kv for kv in sorted(self.drives.items()))
        env["SGT_TIMER"] = "fast"
        env["SGT_SCREEN_DUMP"] = self.dump_path
        env["SGT_TONE_LOG"] = self.tone_path
        env.pop("COMSPEC", None)
        env.update({k: str(v) for k, v in extra.items()})
        return env

    def run(self, *args, program=SIFTGATE, cwd=None, timeout=300, env=None, stdin=None):
        """Runs a program (SIFTGATE by default) with the board's drives;
        returns the CompletedProcess. The host cwd defaults to the node
        directory, so "SGT.CFG" without a path resolves there."""
        for f in (self.dump_path, self.tone_path):
            if os.path.exists(f):
                os.unlink(f)
        return subprocess.run([program, *args], cwd=cwd or self.host(r"C:\PCB"),
                              env=self.environment(**(env or {})), timeout=timeout,
                              stdin=stdin if stdin is not None else subprocess.DEVNULL,
                              capture_output=True)

    def siftgate(self, upload, mode="UPLOAD", updesc=r"C:\PCB\UPDESC", config="SGT.CFG",
                 local=True, **kwargs):
        args = [config, upload, mode, updesc] + (["/L"] if local else [])
        return self.run(*args, **kwargs)

    def screen(self):
        with open(self.dump_path, encoding="utf-8") as f:
            return ScreenDump(f.read())

    def tones(self):
        if not os.path.exists(self.tone_path):
            return []
        with open(self.tone_path) as f:
            return [tuple(int(x) for x in line.split()) for line in f if line.strip()]

    def result_files(self, node=r"C:\PCB"):
        """Which of PCBPASS.TXT and PCBFAIL.TXT the pass left in the node directory."""
        return sorted(n for n in ("PCBPASS.TXT", "PCBFAIL.TXT")
                      if self.exists(node + "\\" + n))


class BoardTestCase(unittest.TestCase):
    """A test case with a fresh board for each test (self.board)."""

    def setUp(self):
        if not os.path.exists(SIFTGATE):
            self.skipTest("siftgate is not built")
        self.board = Board()
        self.addCleanup(self.board.cleanup)


CHROMIUM = "/usr/bin/chromium"


def headless_chromium(profile, *args):
    """Debian's Chromium without a window, a profile of the test's own and no
    network beyond loopback (every other host name resolves to nothing);
    returns what it printed (the DOM, for --dump-dom)."""
    command = [CHROMIUM, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
               "--user-data-dir=" + profile, "--disable-background-networking", "--disable-sync",
               "--disable-component-update", "--disable-default-apps",
               "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", *args]
    done = subprocess.run(command, capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
    return done.stdout.decode("utf-8", "replace")


def require_tool(test, name):
    if shutil.which(name) is None:
        test.skipTest("%s is not installed" % name)


def make_archive(kind, archive_path, files, cwd, dates=None):
    """Makes a real archive of kind zip, arj or lzh from files ({name: bytes})
    written into cwd, with Debian's archivers (LZH: the project's writer). dates ({name: (year, month,
    day)}) gives members their own time stamps (noon, local time). Returns the
    archive path."""
    for name, data in files.items():
        path = os.path.join(cwd, name)
        os.makedirs(os.path.dirname(path) or cwd, exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        if dates and name in dates:
            stamp = time.mktime(tuple(dates[name]) + (12, 0, 0, 0, 0, -1))
            os.utime(path, (stamp, stamp))
    names = list(files)
    if os.path.exists(archive_path):
        os.unlink(archive_path)
    if kind == "zip":
        cmd = ["zip", "-q", "-X", archive_path] + names
    elif kind == "arj":
        cmd = ["arj", "a", "-y", "-i", archive_path] + names
    elif kind == "lzh":
        cmd = [LZH_PACK, archive_path] + names
    else:
        raise ValueError(kind)
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return archive_path


def archive_bytes(kind, files, scratch):
    """The bytes of an archive of kind made by the real archiver from files
    ({name: bytes}), in a directory of its own under scratch."""
    work = os.path.join(scratch, "archive%d" % len(os.listdir(scratch)))
    os.makedirs(work)
    with open(make_archive(kind, os.path.join(work, "A." + kind.upper()), files, work), "rb") as f:
        return f.read()


def lzh_extract(archive, out):
    """Extracts an LZH archive into out with lhasa, which writes a DOS
    archive's upper-case names in lower case (and selects members only under
    that spelling: find them afterwards with extracted_path)."""
    subprocess.run([LHASA, "xqfw=" + out, archive], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def extracted_path(out, name):
    """The path of an extracted member, its name matched without regard to case."""
    here = out
    for part in name.replace("\\", "/").split("/"):
        found = [n for n in os.listdir(here) if n.lower() == part.lower()]
        here = os.path.join(here, found[0] if found else part)
    return here


def damaged(data):
    """The archive with 32 bytes in the middle of its compressed data turned
    over, away from the headers at both ends: still recognised, but its check
    values no longer agree."""
    data = bytearray(data)
    middle = len(data) // 2
    for i in range(middle - 16, middle + 16):
        data[i] ^= 0x5A
    return bytes(data)


def damage_file(path):
    """The archive at path damaged in place, as damaged() does."""
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(damaged(data))


def corpus(*parts):
    """Path inside the shared corpus, or None when the corpus is absent."""
    path = os.path.join(CORPUS_DIR, *parts)
    return path if os.path.exists(path) else None


def need_corpus(test, *parts):
    """Path inside the shared corpus for a test that reads it. Without the
    corpus the test is skipped with a line that says how to get it, or fails
    when SGT_REQUIRE_CORPUS=1 (as CI sets); a corpus that lacks the file
    fails the test."""
    if not os.path.isdir(CORPUS_DIR):
        note = ("the corpus is not at %s: set SGT_CORPUS_DIR to a copy of shared/corpus"
                " (SGT_REQUIRE_CORPUS=1 makes this a failure)" % CORPUS_DIR)
        if os.environ.get("SGT_REQUIRE_CORPUS") == "1":
            test.fail(note)
        print("SKIPPED: " + note, flush=True)
        test.skipTest(note)
    path = os.path.join(CORPUS_DIR, *parts)
    if not os.path.exists(path):
        test.fail("the corpus at %s has no %s" % (CORPUS_DIR, "/".join(parts)))
    return path


def start_siftgate(board, upload, mode="UPLOAD", updesc=r"C:\PCB\UPDESC", config="SGT.CFG",
                   local=False, env=None):
    """Starts SIFTGATE on the board without waiting for it (for tests that act
    while the pass runs, such as a caller hanging up); returns the Popen. Wait
    for it with communicate() or wait()."""
    for f in (board.dump_path, board.tone_path):
        if os.path.exists(f):
            os.unlink(f)
    args = [config, upload, mode, updesc] + (["/L"] if local else [])
    return subprocess.Popen([SIFTGATE, *args], cwd=board.host(r"C:\PCB"),
                            env=board.environment(**(env or {})), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def node_record(colour="Y", connect="38400", first_name="JOHN", full_name="JOHN PUBLIC",
                com_port="1", ansi=1, length=145):
    """A pcboard.sys record: 145 blanks with the fields SIFTGATE reads (colour
    at offset 11, connect text at 18, first name at 25, full name at 84, COM
    port digit at 125, ANSI byte at 128), cut to length."""
    record = bytearray(b" " * 145)
    record[11:12] = colour.encode("cp437")
    record[18:18 + len(connect)] = connect.encode("cp437")
    record[25:25 + len(first_name)] = first_name.encode("cp437")
    record[84:84 + len(full_name)] = full_name.encode("cp437")
    record[125:126] = com_port.encode("cp437")
    record[128] = ansi
    return bytes(record[:length])
