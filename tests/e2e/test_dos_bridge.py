"""PCBoard inside Debian's real dosbox (run headless) calls SIFTGATE.COM, which
hands the pass to sgtbridge through a spool directory on the shared drive:
the results, the upload's place, the errorlevel, UPDESC and REJECTS.TXT and
the final local screen equal a direct siftgate pass over the same board;
two nodes share one spool; with no bridge running the node fails the upload
in bounded time; crafted requests are refused and run nothing."""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from sgt_harness import BIN_DIR, BUILD_DIR, SIFTGATE, Board, make_archive, node_record
from stage_board import EICAR, clamd_config, eicar_database, require_clamav

DOSBOX = shutil.which("dosbox")
NASM = shutil.which("nasm")
SGTBRIDGE = os.path.join(BIN_DIR, "sgtbridge")
SIFTGATE_COM = os.path.join(BUILD_DIR, "dos-side", "SIFTGATE.COM")
DOS_TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dos")
NO_ANSWER = "SIFTGATE: no answer in C:\\SGTSPOOL: start sgtbridge on the Linux side."
MARKER = "SGTBRIDG.LIV"
# The pictures code page 437 shows for 01h-1Fh, then 7Fh.
PICTURES = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
TIME_STAMP = re.compile(rb"\d\d:\d\d \(\d\d/\d\d/\d\d\)")


def setUpModule():
    if DOSBOX is None:
        sys.stderr.write("\n*** dosbox is not installed: the DOS bridge tests are SKIPPED "
                         "(scripts/install-deps --test installs it) ***\n\n")


def bridge_configs(board):
    """The bridge takes only the configurations it is given: the nodes' own."""
    return [a for node in ("PCB", "PCB2") for a in ("--config", os.path.join(board.c, node, "SGT.CFG"))]


def glyph_text(cells):
    """Rows of the characters of 4000 bytes of video memory, as the screen
    dump shows them."""
    rows = []
    for row in range(25):
        text = ""
        for column in range(80):
            code = cells[(row * 80 + column) * 2]
            if code == 0:
                text += " "
            elif code < 0x20:
                text += PICTURES[code - 1]
            elif code == 0x7F:
                text += "⌂"
            else:
                text += bytes([code]).decode("cp437")
        rows.append(text)
    return rows


def attributes(cells):
    return [[cells[(row * 80 + column) * 2 + 1] for column in range(80)] for row in range(25)]


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("cp437")


class DosBridgeCase(unittest.TestCase):
    """Boards under a scratch directory, each with C:\\SGTSPOOL and C:\\BIN
    holding SIFTGATE.COM and VIDSAVE.COM; a bridge and dosbox runs on them."""

    def setUp(self):
        if DOSBOX is None:
            self.skipTest("dosbox is not installed")
        if NASM is None:
            self.skipTest("nasm is not installed")
        for path in (SGTBRIDGE, SIFTGATE_COM):
            if not os.path.exists(path):
                self.skipTest("%s is not built" % path)
        self.scratch = tempfile.mkdtemp(prefix="sgt-dosbridge-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.tools = {}
        for tool in ("vidsave", "waitdsr", "waitrx", "freemem"):
            self.tools[tool] = os.path.join(self.scratch, tool.upper() + ".COM")
            subprocess.run([NASM, "-f", "bin", os.path.join(DOS_TOOLS, tool + ".asm"),
                            "-o", self.tools[tool]], check=True)

    def board(self, name="board"):
        board = Board(os.path.join(self.scratch, name))
        for directory in ("SGTSPOOL", "BIN"):
            os.makedirs(os.path.join(board.c, directory), exist_ok=True)
        shutil.copy(SIFTGATE_COM, os.path.join(board.c, "BIN", "SIFTGATE.COM"))
        for path in self.tools.values():
            shutil.copy(path, os.path.join(board.c, "BIN"))
        return board

    def spool(self, board):
        return os.path.join(board.c, "SGTSPOOL")

    def requests_left(self, board):
        """The spool's files but the bridge's own sign of life (SGTBRIDG.LIV,
        there while a bridge watches the spool)."""
        return sorted(set(os.listdir(self.spool(board))) - {MARKER})

    def start_bridge(self, board, env=None):
        """sgtbridge on the board's spool; returns a function giving its log."""
        log_path = os.path.join(board.root, "bridge.log")
        environment = board.environment(**(env or {}))
        log = open(log_path, "wb")
        bridge = subprocess.Popen([SGTBRIDGE] + bridge_configs(board) + [self.spool(board)], env=environment,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)
        log.close()

        def stop():
            bridge.terminate()
            bridge.wait(timeout=30)
        self.addCleanup(stop)

        def read_log():
            with open(log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        deadline = time.monotonic() + 10
        while "watching" not in read_log():
            self.assertIsNone(bridge.poll(), read_log())
            self.assertLess(time.monotonic(), deadline, "sgtbridge did not start")
            time.sleep(0.02)
        return read_log

    def dosbox_command(self, board, autoexec, name="dosbox", serial_port=None, machine=None,
                       serial_options=""):
        conf = os.path.join(board.root, name + ".conf")
        serial = ("[serial]\nserial1=nullmodem port:%d %s\n" % (serial_port, serial_options)
                  if serial_port else "")
        if machine:
            serial += "[dosbox]\nmachine=%s\n" % machine
        with open(conf, "w") as f:
            f.write("[sdl]\nautolock=false\n[cpu]\ncycles=max\n%s[autoexec]\nmount c \"%s\"\nc:\n"
                    "set SGTSPOOL=C:\\SGTSPOOL\n%s\nexit\n" % (serial, board.c, "\n".join(autoexec)))
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        return [DOSBOX, "-conf", conf, "-exit", "-noconsole"], env

    def run_dosbox(self, board, autoexec, timeout=120, serial_port=None, machine=None, serial_options=""):
        """Runs dosbox to its end; returns the seconds it took."""
        command, env = self.dosbox_command(board, autoexec, serial_port=serial_port, machine=machine,
                                           serial_options=serial_options)
        started = time.monotonic()
        subprocess.run(command, env=env, cwd=board.root, timeout=timeout,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return time.monotonic() - started

    @staticmethod
    def pcbtest(node=r"C:\PCB", local=True, tail="SGT.CFG %1 %2 %3"):
        """PCBTEST.BAT as a board calls it (%1 upload, %2 TEST or UPLOAD, %3
        UPDESC), recording the errorlevel and the screen afterwards."""
        return crlf([
            "@echo off",
            r"C:\BIN\SIFTGATE " + tail + (" /L" if local else ""),
            "if errorlevel 1 goto failed",
            r"echo EL0 > %s\ERRLVL.TXT" % node,
            "goto done",
            ":failed",
            r"echo EL1 > %s\ERRLVL.TXT" % node,
            ":done",
            r"C:\BIN\VIDSAVE %s\SCREEN.BIN" % node,
        ])

    def call_pcbtest(self, board, upload, node=r"C:\PCB", mode="UPLOAD", **kwargs):
        board.write(node + r"\PCBTEST.BAT", self.pcbtest(node, **kwargs))
        return ["cd " + node, r"call PCBTEST.BAT %s %s %s\UPDESC" % (upload, mode, node)]

    def errorlevel(self, board, node=r"C:\PCB"):
        return board.read(node + r"\ERRLVL.TXT").strip().decode()

    def screen_cells(self, board, node=r"C:\PCB"):
        cells = board.read(node + r"\SCREEN.BIN")
        self.assertEqual(len(cells), 4000)
        return cells


class ThroughTheBridge(DosBridgeCase):
    """The same upload tested directly and from dosbox through the bridge."""

    def prepare(self, board, name, data, **config):
        board.write_config(**config)
        board.write_updesc(name, "What the caller typed")
        board.write("C:\\UP\\" + name, data)

    def compare(self, name, data, env=None, expect=None, machine=None, direct_env=None, **config):
        direct = self.board("direct")
        self.prepare(direct, name, data, **config)
        direct_run = direct.siftgate("C:\\UP\\" + name, env=dict(env or {}, **(direct_env or {})))
        self.assertEqual(direct_run.returncode, 0, direct_run.stderr)

        bridged = self.board("bridged")
        self.prepare(bridged, name, data, **config)
        log = self.start_bridge(bridged, env)
        self.run_dosbox(bridged, self.call_pcbtest(bridged, "C:\\UP\\" + name), machine=machine)

        self.assertEqual(bridged.result_files(), direct.result_files(), log())
        if expect:
            self.assertEqual(direct.result_files(), [expect])
        for where in ("UP", "HOLD", "VIRUS"):
            dos = "C:\\%s\\%s" % (where, name)
            self.assertEqual(bridged.exists(dos), direct.exists(dos), where)
        self.assertEqual(self.errorlevel(bridged), "EL0")
        for listing in (r"C:\PCB\UPDESC", r"C:\PCB\REJECTS.TXT"):
            self.assertEqual(direct.exists(listing), bridged.exists(listing), listing)
            if direct.exists(listing):
                # The reject listing's time stamp is the minute of each pass.
                self.assertEqual(TIME_STAMP.sub(b"hh:mm", bridged.read(listing)),
                                 TIME_STAMP.sub(b"hh:mm", direct.read(listing)), listing)
        cells = self.screen_cells(bridged)
        screen = direct.screen()
        self.assertEqual(glyph_text(cells), screen.rows)
        self.assertEqual(attributes(cells), screen.attributes)
        self.assertRegex(log(), r"node C:\\PCB \([0-9A-F]{8}\) upload C:\\UP\\%s: PCB(PASS|FAIL), exit 0"
                         % re.escape(name))
        self.assertEqual(self.requests_left(bridged), [])
        return direct, bridged

    def good_zip(self, name="GOOD.ZIP"):
        path = make_archive("zip", os.path.join(self.scratch, name),
                            {"README.TXT": b"Read me.\r\n", "DATA.BIN": bytes(range(256)) * 8},
                            os.path.join(self.scratch, "src-" + name))
        with open(path, "rb") as f:
            return f.read()

    def test_a_good_zip_passes_as_directly(self):
        self.compare("GOOD.ZIP", self.good_zip(), expect="PCBPASS.TXT")

    def test_a_monochrome_screen_is_the_direct_pass_on_a_monochrome_adapter(self):
        # A Hercules card in DOSBox is in mode 7: the pass draws for the MDA.
        self.compare("GOOD.ZIP", self.good_zip(), expect="PCBPASS.TXT", machine="hercules",
                     direct_env={"SGT_VIDEO": "mono"})

    def test_a_damaged_zip_fails_as_directly(self):
        data = bytearray(self.good_zip("BAD.ZIP"))
        # Inside the first member's data: the CRC no longer matches.
        for i in range(60, 90):
            data[i] ^= 0x5A
        direct, _ = self.compare("BAD.ZIP", bytes(data), expect="PCBFAIL.TXT")
        self.assertTrue(direct.exists(r"C:\HOLD\BAD.ZIP"))

    def test_an_infected_upload_is_held_as_directly(self):
        require_clamav(self)
        database = eicar_database(os.path.join(self.scratch, "db"))
        no_clamd = clamd_config(os.path.join(self.scratch, "clamd.conf"),
                                os.path.join(self.scratch, "nobody.sock"), database)
        data = make_archive("zip", os.path.join(self.scratch, "VIRUS.ZIP"),
                            {"EICAR.COM": EICAR, "README.TXT": b"Nothing here.\r\n"},
                            os.path.join(self.scratch, "src-virus"))
        with open(data, "rb") as f:
            data = f.read()
        direct, _ = self.compare("VIRUS.ZIP", data, expect="PCBPASS.TXT",
                                 env={"SGT_CLAMAV_DB": database, "SGT_CLAMD_CONF": no_clamd},
                                 scanner_path=r"Z:\SCAN.EXE")
        self.assertTrue(direct.exists(r"C:\VIRUS\VIRUS.ZIP"))


class TheDosSide(DosBridgeCase):

    def test_it_is_small_and_leaves_the_memory_as_it_found_it(self):
        self.assertLess(os.path.getsize(SIFTGATE_COM), 8192)
        board = self.board()
        board.write_config()
        board.write_updesc("A.TXT", "Plain")
        board.write(r"C:\UP\A.TXT", b"plain text\r\n")
        self.start_bridge(board)
        board.write(r"C:\PCB\MEM.BAT", crlf([
            "@echo off", r"C:\BIN\FREEMEM C:\PCB\BEFORE.TXT",
            r"C:\BIN\SIFTGATE SGT.CFG C:\UP\A.TXT UPLOAD C:\PCB\UPDESC /L",
            r"C:\BIN\FREEMEM C:\PCB\AFTER.TXT"]))
        self.run_dosbox(board, [r"cd \PCB", "call MEM.BAT"])
        self.assertEqual(board.result_files(), ["PCBPASS.TXT"])
        before = board.read(r"C:\PCB\BEFORE.TXT")
        self.assertRegex(before, rb"^[0-9A-F]{4} [0-9A-F]{4}\r\n$")
        self.assertEqual(board.read(r"C:\PCB\AFTER.TXT"), before)

    def test_the_screen_is_published_while_the_pass_runs(self):
        """The bridge's side of the live screen, with the test in the DOS
        side's place: frames come as ID.SCN while the pass draws, each taken
        by deleting it, and the last equals the final ID.SCR."""
        board = self.board()
        board.write_config()
        board.write_updesc("A.ZIP", "Stages to watch")
        make_archive("zip", board.host(r"C:\UP\A.ZIP"), {"A.TXT": b"a\r\n"},
                     os.path.join(self.scratch, "src"))
        self.start_bridge(board, REAL_TIME)
        spool = self.spool(board)
        with open(os.path.join(spool, "00000001.TMP"), "wb") as f:
            f.write(request(tail=r" SGT.CFG C:\UP\A.ZIP UPLOAD C:\PCB\UPDESC /L"))
        os.rename(os.path.join(spool, "00000001.TMP"), os.path.join(spool, "00000001.REQ"))
        frames, answer = [], os.path.join(spool, "00000001.ANS")
        deadline = time.monotonic() + 60
        while not os.path.exists(answer):
            self.assertLess(time.monotonic(), deadline)
            frame = os.path.join(spool, "00000001.SCN")
            if os.path.exists(frame):
                with open(frame, "rb") as f:
                    frames.append(f.read())
                os.unlink(frame)
            time.sleep(0.01)
        with open(os.path.join(spool, "00000001.SCR"), "rb") as f:
            final = f.read()
        self.assertTrue(all(len(frame) == 4002 for frame in frames))
        self.assertGreater(len(set(frames)), 2)
        self.assertEqual(frames[-1][:4000], final[:4000])
        # A frame of the pass under way: drawn (not blank) and not yet the end.
        blank = set(" ")
        self.assertTrue(any(frame[:4000] != final[:4000] and
                            any(set(row) != blank for row in glyph_text(frame))
                            for frame in frames))


class WithoutTheBridge(DosBridgeCase):

    def test_no_bridge_fails_the_upload_in_bounded_time_with_one_line(self):
        board = self.board()
        board.write_config()
        board.write_updesc("GOOD.ZIP", "Something")
        board.write(r"C:\UP\GOOD.ZIP", b"PK\x03\x04 not tested")
        board.write(r"C:\PCB\PCBPASS.TXT", b" \r\n")  # left by an earlier pass
        seconds = self.run_dosbox(board, self.call_pcbtest(board, r"C:\UP\GOOD.ZIP"))
        self.assertLess(seconds, 15)
        self.assertEqual(board.result_files(), ["PCBFAIL.TXT"])
        self.assertEqual(board.read(r"C:\PCB\PCBFAIL.TXT"), b" \r\n")
        self.assertEqual(self.errorlevel(board), "EL1")
        self.assertTrue(board.exists(r"C:\UP\GOOD.ZIP"))
        rows = [r.rstrip() for r in glyph_text(self.screen_cells(board))]
        self.assertEqual([r for r in rows if r.startswith("SIFTGATE")], [NO_ANSWER])
        # The request was withdrawn: a bridge started later runs nothing.
        self.assertEqual(self.requests_left(board), [])


class TwoNodes(DosBridgeCase):

    def test_two_nodes_share_one_spool_without_crossing(self):
        board = self.board()
        good = make_archive("zip", os.path.join(self.scratch, "ONE.ZIP"), {"A.TXT": b"a" * 300},
                            os.path.join(self.scratch, "src1"))
        with open(good, "rb") as f:
            good = f.read()
        bad = bytearray(good)
        for i in range(45, 70):
            bad[i] ^= 0xFF
        nodes = {r"C:\PCB": ("ONE.ZIP", good, "PCBPASS.TXT"),
                 r"C:\PCB2": ("TWO.ZIP", bytes(bad), "PCBFAIL.TXT")}
        commands = []
        for index, (node, (name, data, _)) in enumerate(sorted(nodes.items())):
            board.write_config(node + r"\SGT.CFG", node_dir=node, work_dir=r"C:\WORK%d" % index,
                               reject_listing=node + r"\REJECTS.TXT")
            board.write_updesc(name, "Node %d" % index, node + r"\UPDESC")
            board.write("C:\\UP\\" + name, data)
            command, env = self.dosbox_command(board, self.call_pcbtest(board, "C:\\UP\\" + name, node),
                                               "node%d" % index)
            commands.append((command, env))
        log = self.start_bridge(board)
        runs = [subprocess.Popen(c, env=e, cwd=board.root, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                for c, e in commands]
        for run in runs:
            run.wait(timeout=120)
        ids = set()
        for node, (name, _, verdict) in nodes.items():
            self.assertEqual(board.result_files(node), [verdict], log())
            self.assertTrue(board.read(node + r"\UPDESC").startswith(name.encode()))
            line = re.search(r"node %s \(([0-9A-F]{8})\) upload C:\\UP\\%s: %s"
                             % (re.escape(node), name, verdict[:7]), log())
            self.assertIsNotNone(line, log())
            ids.add(line.group(1))
        self.assertEqual(len(ids), 2)
        self.assertTrue(board.exists(r"C:\UP\ONE.ZIP"))
        self.assertTrue(board.exists(r"C:\HOLD\TWO.ZIP"))


PROBE = b"\x1b[6n"
PROBE_ANSWER = b"\x1b[10;10R"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Caller(threading.Thread):
    """A caller's terminal on a stream: answers the ANSI probe with a cursor
    report and keeps the bytes received. On DOSBox's null-modem port (tcp)
    it speaks DOSBox's protocol: FF 03 raises DTR and RTS, FF FF is a data
    byte FFh, FF and another byte a change of the handshake lines; with
    line_states False (transparent:1) it keeps every byte as it came and
    announces itself with a CR, as a caller presses Enter. With
    hang_up_after it closes the line once that many bytes have come."""

    def __init__(self, sock=None, tcp_port=None, hang_up_after=None, line_states=True):
        super().__init__(daemon=True)
        self.sock, self.tcp_port, self.hang_up_after = sock, tcp_port, hang_up_after
        self.line_states = line_states
        self.raw = bytearray()
        self.received = bytearray()
        self.hung_up = False
        self.connected = threading.Event()

    def connect(self):
        deadline = time.monotonic() + 30
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", self.tcp_port))
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.sock.sendall(b"\xff\x03" if self.line_states else b"\r")

    def run(self):
        if self.tcp_port:
            self.connect()
        self.connected.set()
        self.sock.settimeout(120)
        answered, escape = False, False
        while True:
            try:
                chunk = self.sock.recv(4096)
            except OSError:
                break
            if not chunk:
                break
            self.raw += chunk
            for byte in chunk:
                if not self.line_states:
                    self.received.append(byte)
                elif self.tcp_port and escape:
                    escape = False
                    if byte == 0xFF:
                        self.received.append(byte)
                elif self.tcp_port and byte == 0xFF:
                    escape = True
                else:
                    self.received.append(byte)
            if not answered and PROBE in self.received:
                self.sock.sendall(PROBE_ANSWER)
                answered = True
            if self.hang_up_after and len(self.received) >= self.hang_up_after:
                self.hung_up = True
                break
        self.sock.close()


# The ANSI probe waits its 24 ticks in real time for an answer that crosses
# the emulator, the spool and the bridge.
REAL_TIME = {"SGT_TIMER": "real"}


class CallerOnTheLine(DosBridgeCase):
    """A remote pass (pcboard.sys names COM1, the caller's ANSI unknown) with a
    caller on DOSBox's null-modem port against the same pass direct on a
    socket."""

    def prepare(self, board, data):
        board.write_config()
        board.write_updesc("GOOD.ZIP", "For the caller")
        board.write(r"C:\UP\GOOD.ZIP", data)
        board.write(r"C:\PCB\PCBOARD.SYS", node_record(ansi=0, com_port="1"))

    def upload_data(self):
        path = make_archive("zip", os.path.join(self.scratch, "GOOD.ZIP"),
                            {"README.TXT": b"Read me.\r\n"}, os.path.join(self.scratch, "src"))
        with open(path, "rb") as f:
            return f.read()

    def bridged_pass(self, data, env=None, hang_up_after=None, serial_options="", name="bridged"):
        board = self.board(name)
        self.prepare(board, data)
        log = self.start_bridge(board, env)
        port = free_port()
        line_states = serial_options == ""  # transparent:1 and usedtr:1 send the bytes alone
        caller = Caller(tcp_port=port, hang_up_after=hang_up_after, line_states=line_states)
        caller.start()
        wait = r"C:\BIN\WAITDSR" if line_states else r"C:\BIN\WAITRX"
        autoexec = [wait] + self.call_pcbtest(board, r"C:\UP\GOOD.ZIP", local=False)
        self.run_dosbox(board, autoexec, serial_port=port, serial_options=serial_options)
        caller.join(timeout=30)
        return board, caller, log

    def direct_pass(self, data):
        """The same remote pass straight on a socket: the board and the caller."""
        direct = self.board("direct")
        self.prepare(direct, data)
        ours, theirs = socket.socketpair()
        caller = Caller(sock=ours)
        caller.start()
        run = subprocess.run([SIFTGATE, "SGT.CFG", r"C:\UP\GOOD.ZIP", "UPLOAD", r"C:\PCB\UPDESC"],
                             cwd=direct.host(r"C:\PCB"), pass_fds=(theirs.fileno(),),
                             env=direct.environment(SGT_COM1="fd:%d" % theirs.fileno(), **REAL_TIME),
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        theirs.close()
        caller.join(timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)
        return direct, caller

    def test_the_caller_gets_the_bytes_of_a_direct_pass_and_answers_the_probe(self):
        data = self.upload_data()
        direct, caller = self.direct_pass(data)
        board, remote, log = self.bridged_pass(data, env=REAL_TIME)
        self.assertEqual(board.result_files(), direct.result_files())
        self.assertEqual(board.read(r"C:\PCB\UPDESC"), direct.read(r"C:\PCB\UPDESC"))
        self.assertIn(PROBE, remote.received)
        # Answered, the probe makes the pass draw the ANSI screen: colours
        # and cursor positions follow it.
        self.assertRegex(bytes(remote.received[remote.received.index(PROBE):]), rb"\x1b\[[0-9;]*H")
        self.assertEqual(bytes(remote.received), bytes(caller.received))
        self.assertEqual(glyph_text(self.screen_cells(board)), direct.screen().rows)

    def test_through_transparent_the_caller_gets_the_direct_pass_bytes_alone(self):
        """serial1=nullmodem port:N transparent:1, the setting of
        doc/boards/pcboard-dosbox.md: not a byte before, after or between the
        pass's (no FF 03, no FF 00, no FF doubled), and the caller's answer to
        the probe reaches the pass."""
        data = self.upload_data()
        direct, caller = self.direct_pass(data)
        board, remote, log = self.bridged_pass(data, env=REAL_TIME, serial_options="transparent:1")
        self.assertEqual(board.result_files(), direct.result_files(), log())
        self.assertIn(PROBE, remote.raw)
        self.assertRegex(bytes(remote.raw[remote.raw.index(PROBE):]), rb"\x1b\[[0-9;]*H")
        self.assertEqual(bytes(remote.raw), bytes(caller.received))
        self.assertEqual(glyph_text(self.screen_cells(board)), direct.screen().rows)

    def test_a_caller_who_hangs_up_leaves_the_pass_to_finish(self):
        # With real pauses the pass is still drawing when the line drops: DSR
        # falls in each mode (with usedtr:1 DCD stays up after the caller left).
        for options in ("", "transparent:1", "usedtr:1"):
            with self.subTest(options or "default"):
                board, caller, log = self.bridged_pass(self.upload_data(), env=REAL_TIME, hang_up_after=200,
                                                       serial_options=options, name="hang-up-" + options[:5])
                self.assertTrue(caller.hung_up)
                self.assertIn("carrier was lost", log())
                self.assertEqual(board.result_files(), ["PCBPASS.TXT"])
                self.assertTrue(board.exists(r"C:\UP\GOOD.ZIP"))
                self.assertEqual(self.errorlevel(board), "EL0")
                self.assertRegex(log(), r"upload C:\\UP\\GOOD.ZIP: PCBPASS, exit 0")


def request(directory="\\PCB", drive="C", spool=r"C:\SGTSPOOL",
            tail=r" SGT.CFG C:\UP\A.ZIP UPLOAD C:\PCB\UPDESC /L", extra=()):
    lines = ["SGTSPOOL 1", "DRIVE " + drive, "DIRECTORY " + directory, "PORT 0 0000",
             "VIDEO 03", "SPOOL " + spool, "TAIL" + tail] + list(extra) + ["END"]
    return crlf(lines)


class CraftedRequests(DosBridgeCase):
    """Requests written straight into the spool, as a hostile or broken DOS
    side could: each refused in its answer and in the log, nothing run."""

    def test_crafted_requests_are_refused(self):
        board = self.board()
        board.write_config()
        os.symlink("/tmp", os.path.join(board.c, "OUT"))
        log = self.start_bridge(board)
        spool = self.spool(board)
        cases = [
            ("another program", request(extra=["PROGRAM /bin/sh"]), "lines, not 8"),
            ("a directory above the drive", request("\\..\\..\\.."), "not a DOS directory"),
            ("a link out of the drive", request("\\OUT"), "outside the drive table"),
            ("an unmapped drive", request(drive="Q"), "outside the drive table"),
            ("another spool", request(spool=r"C:\PCB"), "is not " + spool),
            ("garbage", bytes(range(256)) * 3, "not a SIFTGATE.COM request"),
            ("half-written", request()[:-5], "not complete"),
            ("stale", request(), "stale"),
            ("too long", request(tail=" " + "A" * 200), "longer than DOS allows"),
            ("a link to another file", None, "not a plain file"),
            ("a pipe", None, "not a plain file"),
        ]
        for number, (what, text, reason) in enumerate(cases):
            with self.subTest(what):
                ident = "%08X" % (0xC0DE0000 + number)
                temporary = os.path.join(spool, ident + ".TMP")
                if what == "a link to another file":
                    good = os.path.join(self.scratch, "good-request")
                    with open(good, "wb") as f:
                        f.write(request())
                    os.symlink(good, temporary)
                elif what == "a pipe":
                    os.mkfifo(temporary)
                else:
                    with open(temporary, "wb") as f:
                        f.write(text)
                if what == "stale":
                    os.utime(temporary, (time.time() - 3600, time.time() - 3600))
                os.rename(temporary, os.path.join(spool, ident + ".REQ"))
                answer = self.wait_answer(spool, ident)
                self.assertTrue(answer.startswith(b"SGTANSWER 1\r\nEXIT 1\r\nFAIL 1\r\n"), answer)
                self.assertIn(reason.encode(), answer)
                self.assertIn("refused %s/%s.REQ: " % (spool, ident), log())
        self.assertNotIn(" upload ", log())
        self.assertEqual(board.result_files(), [])

    def test_a_tail_is_words_for_siftgate_never_for_a_shell(self):
        board = self.board()
        board.write_config()
        log = self.start_bridge(board)
        spool = self.spool(board)
        tail = " SGT.CFG C:\\UP\\$(touch${IFS}MARK).ZIP;touch MARK UPLOAD `touch MARK` /L"
        with open(os.path.join(spool, "0000BEEF.TMP"), "wb") as f:
            f.write(request(tail=tail))
        os.rename(os.path.join(spool, "0000BEEF.TMP"), os.path.join(spool, "0000BEEF.REQ"))
        answer = self.wait_answer(spool, "0000BEEF")
        self.assertTrue(answer.startswith(b"SGTANSWER 1\r\nEXIT 0\r\nFAIL 0\r\n"), answer)
        self.assertIn(" upload C:\\UP\\$(TOUCH${IFS}MARK).ZIP".lower(), log().lower())
        for directory, _, files in os.walk(board.root):
            self.assertNotIn("MARK", files, directory)

    def wait_answer(self, spool, ident):
        path = os.path.join(spool, ident + ".ANS")
        deadline = time.monotonic() + 10
        while not os.path.exists(path):
            self.assertLess(time.monotonic(), deadline, "no answer to " + ident)
            time.sleep(0.02)
        with open(path, "rb") as f:
            return f.read()


class StoppingTheBridge(DosBridgeCase):

    def test_a_stopped_bridge_ends_its_passes_soundly_and_answers_them(self):
        board = self.board()
        board.write_config()
        board.write_updesc("A.ZIP", "Stopped half-way")
        make_archive("zip", board.host(r"C:\UP\A.ZIP"), {"A.TXT": b"a\r\n"},
                     os.path.join(self.scratch, "src"))
        log_path = os.path.join(board.root, "bridge.log")
        with open(log_path, "wb") as log:
            bridge = subprocess.Popen([SGTBRIDGE] + bridge_configs(board) + [self.spool(board)], stderr=log,
                                      stdin=subprocess.DEVNULL, env=board.environment(**REAL_TIME))
        self.addCleanup(bridge.kill)
        spool = self.spool(board)
        time.sleep(0.3)
        with open(os.path.join(spool, "0000A000.TMP"), "wb") as f:
            f.write(request(tail=r" SGT.CFG C:\UP\A.ZIP UPLOAD C:\PCB\UPDESC /L"))
        os.rename(os.path.join(spool, "0000A000.TMP"), os.path.join(spool, "0000A000.REQ"))
        deadline = time.monotonic() + 10
        while not os.path.exists(os.path.join(spool, "0000A000.RUN")):
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.01)
        time.sleep(0.5)
        bridge.terminate()
        self.assertEqual(bridge.wait(timeout=60), 0)
        with open(os.path.join(spool, "0000A000.ANS"), "rb") as f:
            self.assertTrue(f.read().startswith(b"SGTANSWER 1\r\nEXIT 0\r\n"))
        # The pass held the upload, as a stopped pass does, and said so.
        self.assertEqual(board.result_files(), ["PCBFAIL.TXT"])
        self.assertTrue(board.exists(r"C:\HOLD\A.ZIP"))
        with open(log_path, encoding="utf-8") as f:
            self.assertRegex(f.read(), r"stopping: 1 pass\(es\)(.|\n)*upload C:\\UP\\A.ZIP: PCBFAIL")

    def test_a_bridge_killed_mid_pass_fails_the_upload_in_bounded_time(self):
        """sgtbridge and its pass SIGKILLed (as systemd's kill of the unit, the
        OOM killer or a crash would) while SIFTGATE.COM waits: ID.LIV stops
        changing, and SIFTGATE.COM gives up within its silence bound."""
        board = self.board()
        board.write_config()
        board.write_updesc("A.ZIP", "Killed half-way")
        make_archive("zip", board.host(r"C:\UP\A.ZIP"), {"A.TXT": b"a\r\n"},
                     os.path.join(self.scratch, "src"))
        board.write(r"C:\PCB\PCBPASS.TXT", b" \r\n")  # left by an earlier pass
        log_path = os.path.join(board.root, "bridge.log")
        with open(log_path, "wb") as log:
            bridge = subprocess.Popen([SGTBRIDGE] + bridge_configs(board) + [self.spool(board)], stderr=log,
                                      stdin=subprocess.DEVNULL, env=board.environment(**REAL_TIME))
        self.addCleanup(bridge.kill)
        spool = self.spool(board)
        command, env = self.dosbox_command(board, self.call_pcbtest(board, r"C:\UP\A.ZIP"))
        dosbox = subprocess.Popen(command, env=env, cwd=board.root, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(dosbox.kill)
        deadline = time.monotonic() + 30
        while not any(name.endswith(".LIV") for name in self.requests_left(board)):
            self.assertLess(time.monotonic(), deadline, "no pass started")
            time.sleep(0.01)
        time.sleep(0.3)
        with open("/proc/%d/task/%d/children" % (bridge.pid, bridge.pid)) as f:
            passes = [int(pid) for pid in f.read().split()]
        self.assertEqual(len(passes), 1)
        for pid in [bridge.pid] + passes:
            os.kill(pid, signal.SIGKILL)
        killed = time.monotonic()
        bridge.wait()
        dosbox.wait(timeout=60)
        seconds = time.monotonic() - killed
        self.assertGreater(seconds, 8)
        self.assertLess(seconds, 16)
        self.assertEqual(board.result_files(), ["PCBFAIL.TXT"])
        self.assertEqual(self.errorlevel(board), "EL1")
        rows = [r.rstrip() for r in glyph_text(self.screen_cells(board))]
        self.assertEqual([r for r in rows if r.startswith("SIFTGATE")],
                         ["SIFTGATE: sgtbridge went silent during the pass in C:\\SGTSPOOL: restart it."])
        # The request is taken back whole: a bridge started later answers nobody.
        # The killed bridge's sign of life stays, unchanging, for SIFTGATE /CHECK.
        self.assertEqual(os.listdir(spool), [MARKER])

    def test_a_pass_longer_than_the_silence_bound_is_waited_for_while_the_bridge_lives(self):
        board = self.board()
        board.write_config(scanner_path=r"C:\BIN\SLOWSCAN.EXE")
        board.write_updesc("A.ZIP", "Scanned slowly")
        make_archive("zip", board.host(r"C:\UP\A.ZIP"), {"A.TXT": b"a\r\n"},
                     os.path.join(self.scratch, "src"))
        # A scanner that takes longer than SIFTGATE.COM waits in silence.
        scanner = board.host(r"C:\BIN\SLOWSCAN.EXE")
        with open(scanner, "w") as f:
            f.write("#!/bin/sh\nsleep 13\nexit 0\n")
        os.chmod(scanner, 0o755)
        log = self.start_bridge(board)
        started = time.monotonic()
        self.run_dosbox(board, self.call_pcbtest(board, r"C:\UP\A.ZIP"))
        self.assertGreater(time.monotonic() - started, 13)
        self.assertEqual(board.result_files(), ["PCBPASS.TXT"], log())
        self.assertEqual(self.errorlevel(board), "EL0")
        self.assertRegex(log(), r"upload C:\\UP\\A.ZIP: PCBPASS, exit 0")
        self.assertEqual(self.requests_left(board), [])

    def test_a_pass_left_by_a_killed_bridge_is_answered_at_the_next_start(self):
        board = self.board()
        spool = self.spool(board)
        with open(os.path.join(spool, "0000B000.RUN"), "wb") as f:
            f.write(request())
        self.start_bridge(board)
        with open(os.path.join(spool, "0000B000.ANS"), "rb") as f:
            answer = f.read()
        self.assertTrue(answer.startswith(b"SGTANSWER 1\r\nEXIT 1\r\nFAIL 1\r\n"), answer)
        self.assertFalse(os.path.exists(os.path.join(spool, "0000B000.RUN")))


class SysopCheck(DosBridgeCase):

    def check_screen(self, board, mount_root=None):
        board.write(r"C:\PCB\CHECK.BAT", crlf(["@echo off", r"C:\BIN\SIFTGATE /CHECK",
                                                r"C:\BIN\VIDSAVE C:\PCB\SCREEN.BIN"]))
        self.run_dosbox(board, [r"cd \PCB", "call CHECK.BAT"])
        # Lines longer than the screen wrap onto the next row.
        return "".join(glyph_text(self.screen_cells(board)))

    def test_check_says_the_sides_agree(self):
        board = self.board()
        self.start_bridge(board)
        rows = self.check_screen(board)
        self.assertIn("The Linux side answered: sgtbridge is watching %s." % self.spool(board), rows)
        self.assertIn("All is well: uploads will be tested.", rows)
        self.assertEqual(self.requests_left(board), [])
        self.assertEqual(board.result_files(), [])

    def test_check_says_when_the_emulator_mounts_another_directory(self):
        board = self.board()
        self.start_bridge(board)
        # The emulator's C: is a copy of the board that shares only the spool.
        other = self.board("other")
        os.rmdir(self.spool(other))
        os.symlink(self.spool(board), self.spool(other))
        screen = self.check_screen(other)
        self.assertIn("Spool C:\\SGTSPOOL is %s on both sides." % self.spool(board), screen)
        self.assertIn("Node directory C:\\PCB is %s through SGT_DRIVES=C=%s" % (board.host(r"C:\PCB"), board.c),
                      screen)
        self.assertIn("but the file the DOS side wrote there is not seen", screen)
        self.assertIn("Uploads will fail until this is mended.", screen)
        self.assertNotIn("All is well", screen)

    def test_check_tells_apart_why_nobody_answers(self):
        """No bridge; a bridge on another directory than the emulator's mount;
        a bridge that lives on the spool but cannot take requests (a double:
        its sign of life changes, requests stay); one that was killed (its
        sign of life stays, unchanging)."""
        none = ["SIFTGATE /CHECK: no answer in C:\\SGTSPOOL, and no sgtbridge watches it.",
                "Start sgtbridge on the Linux side; if it runs, it watches another directory:",
                "the emulator's mount and sgtbridge's spool and SGT_DRIVES disagree."]
        stuck = ["SIFTGATE /CHECK: no answer in C:\\SGTSPOOL.",
                 "sgtbridge watches this spool but cannot take requests there: it cannot write",
                 "the spool (its journal says why), or runs all the passes it may."]
        stopped = ["SIFTGATE /CHECK: no answer in C:\\SGTSPOOL.",
                   "sgtbridge watched this spool but has stopped (its sign of life there no longer",
                   "changes): restart it."]

        def mount_line(board):
            return "In this emulator C: is local directory %s/" % board.c

        def shown(screen):
            # The DOS side's lines from the first of them on, unwrapped.
            rows = [screen[i:i + 80] for i in range(0, len(screen), 80)]
            first = next(i for i, row in enumerate(rows) if row.startswith("SIFTGATE /CHECK"))
            text, out = "", []
            for row in rows[first:]:
                text += row
                if len(row.rstrip()) < 80:
                    out.append(text.rstrip())
                    text = ""
            return [line for line in out if line]

        with self.subTest("no bridge"):
            board = self.board("nobody")
            screen = shown(self.check_screen(board))
            self.assertEqual(screen, none[:1] + [mount_line(board)] + none[1:])
            self.assertEqual(os.listdir(self.spool(board)), [])
            self.assertEqual(board.result_files(), [])

        with self.subTest("a mount on another directory"):
            watched = self.board("watched")
            log = self.start_bridge(watched)
            mounted = self.board("mounted")
            screen = shown(self.check_screen(mounted))
            self.assertEqual(screen, none[:1] + [mount_line(mounted)] + none[1:])
            self.assertNotIn(" check from ", log())

        with self.subTest("a real bridge that cannot take requests"):
            # The bridge runs as nobody on a sticky spool: it writes its own
            # files there, but cannot rename a request the DOS side (root) wrote.
            if os.geteuid() != 0:
                self.skipTest("needs root to run the bridge as another user")
            os.chmod(self.scratch, 0o755)
            board = self.board("sticky")
            os.chmod(self.spool(board), 0o1777)
            with open(os.path.join(board.root, "bridge.log"), "wb") as log:
                bridge = subprocess.Popen([SGTBRIDGE] + bridge_configs(board) + [self.spool(board)], stderr=log, user=65534, group=65534,
                                          stdin=subprocess.DEVNULL, env=board.environment())
            self.addCleanup(bridge.wait)
            self.addCleanup(bridge.terminate)
            deadline = time.monotonic() + 10
            while not os.path.exists(os.path.join(self.spool(board), MARKER)):
                self.assertIsNone(bridge.poll())
                self.assertLess(time.monotonic(), deadline, "the bridge did not start")
                time.sleep(0.02)
            self.assertEqual(shown(self.check_screen(board)), stuck)

        for what, changing, expected in (("a bridge that cannot take requests", True, stuck),
                                         ("a bridge that was killed", False, stopped)):
            with self.subTest(what):
                board = self.board(what.replace(" ", "-"))
                marker = os.path.join(self.spool(board), MARKER)
                stop = threading.Event()

                def live():
                    counter = 0
                    while True:
                        counter += 1
                        with open(marker + ".tmp", "wb") as f:
                            f.write(b"SGTLIVE %08X\r\n" % counter)
                        os.replace(marker + ".tmp", marker)
                        if not changing or stop.wait(0.5):
                            return
                writer = threading.Thread(target=live, daemon=True)
                writer.start()
                self.addCleanup(stop.set)
                screen = shown(self.check_screen(board))
                stop.set()
                self.assertEqual(screen, expected)
                self.assertEqual(sorted(os.listdir(self.spool(board))), [MARKER])


if __name__ == "__main__":
    unittest.main()
